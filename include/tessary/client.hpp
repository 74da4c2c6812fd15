// The fetch client: every request goes through a Client, an HTTPS GET with two fixed headers (or a
// POST of a form, for services that take their calls that way), bounded retries with exponential
// back-off and an optional rate limiter. A Client is a plain record that is only read after it is
// built; any number of threads may use one Client at once, provided its Transport and RateLimiter
// are safe for that (the curl transport is).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessary/context.hpp"
#include "tessary/error.hpp"
#include "tessary/export.hpp"
#include "tessary/json.hpp"

namespace tessary {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HTTPRequest {
  std::string URL;
  tessary::Headers Headers;  ///< sent in this order
  /// The most body bytes (after content decoding) to accept; 0 for no limit. A transport stops
  /// a transfer that goes beyond it and fails with BodyTooLargeError.
  std::uint64_t MaxBodyBytes = 0;
  /// "GET" (with no body) or "POST" (with `Body`).
  std::string Method = "GET";
  std::string Body{};
};

struct HTTPResponse {
  int StatusCode = 0;
  tessary::Headers Headers;  ///< names as the server wrote them
  /// The whole body.
  std::string Body;

  /// The first value of header `name` (compared without regard to ASCII case), or null.
  TESSARY_EXPORT const std::string* Header(std::string_view name) const;
};

/// Sends one request (a GET, or a POST with a body) and returns the final response (after
/// redirects), or a transport error. Must honour the Context: a done context ends the transfer with
/// the context's error. Should honour the request's MaxBodyBytes (the client checks it again on
/// what the transport returns).
class TESSARY_EXPORT Transport {
 public:
  virtual ~Transport();
  virtual Result<HTTPResponse> RoundTrip(const Context& ctx, const HTTPRequest& request) const = 0;
};

struct CurlOptions {
  /// Overall time limit of one request (connection, redirects and body); the context's deadline
  /// shortens it.
  std::chrono::milliseconds Timeout{std::chrono::seconds(30)};
  /// Redirects followed at most. A redirect from an https URL to an http one is never followed.
  long MaxRedirects = 10;
  /// A PEM file of the certificate authorities to trust instead of the system's (a private
  /// registry signed by its own CA); empty for the system's.
  std::string CAFile;
};

/// The libcurl transport. Every curl transport in the process shares one pool of handles, each
/// keeping its kept-alive connections (HTTP/2 where offered), and one DNS and TLS session cache; a
/// CA file is read once for the whole process.
TESSARY_EXPORT std::shared_ptr<Transport> NewCurlTransport(CurlOptions options = {});

/// Consulted before every attempt; blocks until the caller's rate policy allows one more request.
/// The library calls it and never implements it (see TokenBucket for a ready one).
class TESSARY_EXPORT RateLimiter {
 public:
  virtual ~RateLimiter();
  virtual Result<void> Wait(const Context& ctx) = 0;
};

/// The default body limit: above the largest real registry documents (tens of megabytes), far
/// below what would exhaust a machine.
inline constexpr std::uint64_t kDefaultMaxBodyBytes = std::uint64_t{512} << 20;

struct TESSARY_EXPORT Client {
  std::shared_ptr<Transport> HTTPClient;
  std::string UserAgent;
  int MaxRetries = 0;
  std::chrono::nanoseconds BaseDelay{0};
  std::shared_ptr<tessary::RateLimiter> RateLimiter;
  /// The largest response body accepted, counted after content decoding (so a compressed body
  /// that inflates beyond it stops there); 0 for no limit. Beyond it a request fails at once with
  /// BodyTooLargeError, without retries.
  std::uint64_t MaxBodyBytes = kDefaultMaxBodyBytes;

  /// The response body, after the retry loop.
  Result<std::string> GetBody(const Context& ctx, std::string_view url) const;
  /// The body as text, unchanged.
  Result<std::string> GetText(const Context& ctx, std::string_view url) const;
  /// The body decoded as JSON into a fresh T (a declared record, list, map or JsonValue).
  template <class T>
  Result<T> GetJSON(const Context& ctx, std::string_view url) const {
    auto body = GetBody(ctx, url);
    if (!body) return std::unexpected(body.error());
    return json::Decode<T>(*body);
  }
  /// The response body of a POST of `fields` as an application/x-www-form-urlencoded body, with
  /// the two fixed headers, "Content-Type" and then `headers`; the retry loop, rate limiter, body
  /// limit and errors are those of GetBody.
  Result<std::string> PostForm(const Context& ctx, std::string_view url, const Headers& fields,
                               const Headers& headers = {}) const;
};

/// A new Client: the curl transport with a 30 s overall timeout, "tessary/1.0", 5 retries, 50 ms
/// base delay, no rate limiter, a body limit of kDefaultMaxBodyBytes.
TESSARY_EXPORT Client DefaultClient();

}  // namespace tessary
