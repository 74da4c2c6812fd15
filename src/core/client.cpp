#include "tessary/client.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/text.hpp"
#include "core/url.hpp"

namespace tessary {

Transport::~Transport() = default;
RateLimiter::~RateLimiter() = default;

const std::string* HTTPResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (core::EqualFoldASCII(key, name)) return &value;
  }
  return nullptr;
}

namespace {

// The transport of a Client built without one; shared so that such clients reuse connections.
const Transport& SharedDefaultTransport() {
  static const std::shared_ptr<Transport> transport = NewCurlTransport();
  return *transport;
}

// One attempt of `request` (its URL already escaped for the wire). A status of 400 or above
// becomes an HTTPError for the URL as requested, or a RateLimitError for a 429 with a numeric
// "Retry-After".
Result<std::string> DoRequest(const Transport& transport, const Context& ctx, std::string_view url,
                              const HTTPRequest& request) {
  const std::uint64_t max_body = request.MaxBodyBytes;
  auto response = transport.RoundTrip(ctx, request);
  if (!response) return std::unexpected(response.error());
  // Checked here too, for transports that do not stop a transfer at the limit themselves.
  if (max_body != 0 && response->Body.size() > max_body) {
    return std::unexpected(MakeError(BodyTooLargeError(max_body, std::string(url))));
  }
  if (response->StatusCode < 400) return std::move(response->Body);
  if (response->StatusCode == 429) {
    if (const std::string* retry_after = response->Header("Retry-After")) {
      if (auto seconds = core::ParseInt64(*retry_after)) {
        return std::unexpected(MakeError(RateLimitError(*seconds)));
      }
    }
  }
  return std::unexpected(
      MakeError(HTTPError(response->StatusCode, std::string(url), std::move(response->Body))));
}

// BaseDelay × 2^(attempt − 1). The power is taken in floating point and truncated, as the
// documented schedule says; products beyond the 64-bit range saturate instead of overflowing.
std::chrono::nanoseconds BackoffDelay(std::chrono::nanoseconds base, int attempt) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const double power = std::pow(2.0, attempt - 1);
  const std::int64_t factor =
      power >= 9223372036854775808.0 ? kMax : static_cast<std::int64_t>(power);
  std::int64_t delay = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(base.count()), factor, &delay)) {
    delay = base.count() < 0 ? std::numeric_limits<std::int64_t>::min() : kMax;
  }
  return std::chrono::nanoseconds(delay);
}

bool Retryable(const Error& err) {
  // The same body would be too large again.
  if (err.As<BodyTooLargeError>() != nullptr) return false;
  const HTTPError* http = err.As<HTTPError>();
  if (http == nullptr) return true;  // transport failures, rate limits, bad URLs
  if (http->StatusCode == 404) return false;
  return http->StatusCode == 429 || http->StatusCode >= 500;
}

// The retry loop around `request`: back-off before each retry, the rate limiter before every
// attempt, and an end at the first error that would come again.
Result<std::string> Send(const Client& client, const Context& ctx, std::string_view url,
                         const HTTPRequest& request) {
  const Transport& transport = client.HTTPClient ? *client.HTTPClient : SharedDefaultTransport();
  // A negative MaxRetries would allow no attempt at all; it is read as "no retries".
  const int max_retries = client.MaxRetries < 0 ? 0 : client.MaxRetries;
  std::optional<Error> last_error;
  for (int attempt = 0; attempt <= max_retries; ++attempt) {
    if (attempt > 0 && !ctx.WaitFor(BackoffDelay(client.BaseDelay, attempt))) {
      return std::unexpected(ctx.Err().value_or(ErrCanceled));
    }
    if (client.RateLimiter) {
      if (auto waited = client.RateLimiter->Wait(ctx); !waited) {
        return std::unexpected(waited.error());
      }
    }
    auto body = DoRequest(transport, ctx, url, request);
    if (body) return body;
    last_error = body.error();
    if (!Retryable(*last_error)) break;
  }
  return std::unexpected(*last_error);
}

// The request every call starts from: the URL as sent on the wire and the two fixed headers.
HTTPRequest BaseRequest(const Client& client, std::string_view url) {
  HTTPRequest request;
  request.URL = core::EscapeForWire(url);
  request.Headers = {{"User-Agent", client.UserAgent}, {"Accept", "application/json"}};
  request.MaxBodyBytes = client.MaxBodyBytes;
  return request;
}

}  // namespace

Result<std::string> Client::GetBody(const Context& ctx, std::string_view url) const {
  return Send(*this, ctx, url, BaseRequest(*this, url));
}

Result<std::string> Client::PostForm(const Context& ctx, std::string_view url,
                                     const Headers& fields, const Headers& headers) const {
  HTTPRequest request = BaseRequest(*this, url);
  request.Method = "POST";
  for (const auto& [name, value] : fields) {
    if (&name != &fields.front().first) request.Body += '&';
    request.Body += core::EscapeQueryValue(name);
    request.Body += '=';
    request.Body += core::EscapeQueryValue(value);
  }
  request.Headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.Headers.insert(request.Headers.end(), headers.begin(), headers.end());
  return Send(*this, ctx, url, request);
}

Result<std::string> Client::GetText(const Context& ctx, std::string_view url) const {
  return GetBody(ctx, url);
}

Client DefaultClient() {
  Client client;
  CurlOptions curl;
  curl.Timeout = std::chrono::seconds(30);
  client.HTTPClient = NewCurlTransport(curl);
  client.UserAgent = "tessary/1.0";
  client.MaxRetries = 5;
  client.BaseDelay = std::chrono::milliseconds(50);
  return client;
}

}  // namespace tessary
