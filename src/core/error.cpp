/*
 * Builds the error messages and decides whether one error counts as another. An Error points to an
 * ErrorKind payload, and each payload may name a further one through Unwrap, which forms the chain
 * that Error::Is follows. The sentinels at the end are fixed payloads meant to be found on such
 * chains.
 */
#include "tessary/error.hpp"

#include "core/url.hpp"

namespace tessary {

ErrorKind::~ErrorKind() = default;

// Payloads are compared by address, not by message, so two errors with the same text do not match.
// An Error without a payload matches nothing, not even another empty one.
bool Error::Is(const Error& target) const {
  for (const ErrorKind* k = kind_; k != nullptr; k = k->Unwrap()) {
    if (k == target.kind_) return true;
  }
  return false;
}

Error MakePlainError(std::string message) { return MakeError(PlainError(std::move(message))); }

// The sentinel's payload is handed over by address because Is looks for that very object; it must
// outlive the new error.
Error MakePlainError(std::string message, const Error& sentinel) {
  return MakeError(PlainError(std::move(message), &sentinel.Kind()));
}

// Messages name the URL without its user information: they are logged and printed, and must not
// carry a password.
std::string HTTPError::Error() const {
  return "HTTP " + std::to_string(StatusCode) + ": " + core::WithoutUserInfo(URL);
}

std::string NotFoundError::Error() const {
  if (!Version.empty())
    return Ecosystem + ": package " + Name + " version " + Version + " not found";
  return Ecosystem + ": package " + Name + " not found";
}

// Lets Is(ErrNotFound) hold for every NotFoundError, whatever its package.
const ErrorKind* NotFoundError::Unwrap() const { return &ErrNotFound.Kind(); }

std::string RateLimitError::Error() const {
  return "rate limited, retry after " + std::to_string(RetryAfter) + " seconds";
}

std::string TransportError::Error() const {
  std::string out = "request failed: " + core::WithoutUserInfo(URL);
  if (!Detail.empty()) out += ": " + Detail;
  return out;
}

std::string BodyTooLargeError::Error() const {
  return "response body larger than " + std::to_string(Limit) +
         " bytes: " + core::WithoutUserInfo(URL);
}

std::string DecodeError::Error() const { return Path.empty() ? Detail : Path + ": " + Detail; }

namespace {

// The payload of a sentinel: a fixed message, built at compile time.
struct SentinelError final : ErrorKind {
  // Not copied, so it must point to text that lasts as long as the program, such as a literal.
  const char* text;
  constexpr explicit SentinelError(const char* t) : text(t) {}
  std::string Error() const override { return text; }
};

// Constant initialization has these ready before any dynamic initializer runs, so code in other
// static initializers can already use the sentinels.
constinit const SentinelError kNotFound("not found");
constinit const SentinelError kCanceled("context canceled");
constinit const SentinelError kDeadlineExceeded("context deadline exceeded");
constinit const SentinelError kInvalidName("invalid package name");
constinit const SentinelError kInvalidPackageURL("invalid Package URL");
constinit const SentinelError kUnknownEcosystem("unknown ecosystem");

}  // namespace

constinit const Error ErrNotFound(kNotFound);
constinit const Error ErrCanceled(kCanceled);
constinit const Error ErrDeadlineExceeded(kDeadlineExceeded);
constinit const Error ErrInvalidName(kInvalidName);
constinit const Error ErrInvalidPackageURL(kInvalidPackageURL);
constinit const Error ErrUnknownEcosystem(kUnknownEcosystem);

}  // namespace tessary
