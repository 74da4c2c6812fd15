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

// One attempt: a GET with the two fixed headers. A status of 400 or above becomes an HTTPError for
// the URL as requested, or a RateLimitError for a 429 with a numeric "Retry-After".
Result<std::string> DoRequest(const Transport& transport, const Context& ctx, std::string_view url,
                              const std::string& user_agent, std::uint64_t max_body) {
  HTTPRequest request;
  request.URL = core::EscapeForWire(url);
  request.Headers = {{"User-Agent", user_agent}, {"Accept", "application/json"}};
  request.MaxBodyBytes = max_body;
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

}  // namespace

Result<std::string> Client::GetBody(const Context& ctx, std::string_view url) const {
  const Transport& transport = HTTPClient ? *HTTPClient : SharedDefaultTransport();
  // A negative MaxRetries would allow no attempt at all; it is read as "no retries".
  const int max_retries = MaxRetries < 0 ? 0 : MaxRetries;
  std::optional<Error> last_error;
  for (int attempt = 0; attempt <= max_retries; ++attempt) {
    if (attempt > 0 && !ctx.WaitFor(BackoffDelay(BaseDelay, attempt))) {
      return std::unexpected(ctx.Err().value_or(ErrCanceled));
    }
    if (RateLimiter) {
      if (auto waited = RateLimiter->Wait(ctx); !waited) return std::unexpected(waited.error());
    }
    auto body = DoRequest(transport, ctx, url, UserAgent, MaxBodyBytes);
    if (body) return body;
    last_error = body.error();
    if (!Retryable(*last_error)) break;
  }
  return std::unexpected(*last_error);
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
