// Errors: an immutable, cheap-to-copy handle (Error) to one error value, the documented error
// kinds, and Result<T>, the std::expected every fetch returns. Error values are immutable and may
// be shared between threads freely.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "tessary/export.hpp"

namespace tessary {

class Error;

/// The payload of an error. Every kind offers Error(), its message; a kind that wraps another error
/// returns it from Unwrap().
struct TESSARY_EXPORT ErrorKind {
  virtual ~ErrorKind();
  virtual std::string Error() const = 0;
  virtual const ErrorKind* Unwrap() const { return nullptr; }
};

/// A handle to one error value. Copies share the value; comparison with Is() is by identity.
class TESSARY_EXPORT Error {
 public:
  explicit Error(std::shared_ptr<const ErrorKind> kind)
      : owned_(std::move(kind)), kind_(owned_.get()) {}
  /// An error over a value that lives as long as the program: constant-initialised, so the
  /// sentinels below may be used from any static initialiser.
  constexpr explicit Error(const ErrorKind& static_kind) : kind_(&static_kind) {}

  /// The error's message.
  std::string Message() const { return kind_->Error(); }
  /// True when this error, or any error in its Unwrap() chain, is the very same value as `target`.
  bool Is(const Error& target) const;
  /// The payload when it is exactly of kind K (a wrapped error of that kind does not count), else
  /// null.
  template <class K>
  const K* As() const {
    const ErrorKind& kind = *kind_;
    return typeid(kind) == typeid(K) ? static_cast<const K*>(&kind) : nullptr;
  }
  const ErrorKind& Kind() const { return *kind_; }

 private:
  std::shared_ptr<const ErrorKind> owned_;  // null for a static value
  const ErrorKind* kind_;
};

template <class T>
using Result = std::expected<T, Error>;

/// Makes an Error holding a copy of `kind`.
template <class K>
Error MakeError(K kind) {
  return Error(std::make_shared<const K>(std::move(kind)));
}

/// A plain error: only a message (for example "unknown ecosystem: x"), optionally wrapping a
/// sentinel that Is() then matches (ErrInvalidName, ErrUnknownEcosystem).
struct TESSARY_EXPORT PlainError final : ErrorKind {
  std::string Text;
  const ErrorKind* Wraps = nullptr;
  explicit PlainError(std::string text, const ErrorKind* wraps = nullptr)
      : Text(std::move(text)), Wraps(wraps) {}
  std::string Error() const override { return Text; }
  const ErrorKind* Unwrap() const override { return Wraps; }
};
TESSARY_EXPORT tessary::Error MakePlainError(std::string message);
/// A plain error with `message` that wraps `sentinel` (which must live as long as the program).
TESSARY_EXPORT tessary::Error MakePlainError(std::string message, const tessary::Error& sentinel);

/// An HTTP response with a status of 400 or above.
struct TESSARY_EXPORT HTTPError final : ErrorKind {
  int StatusCode = 0;
  std::string URL;   ///< the URL as it was requested (not the one after redirects)
  std::string Body;  ///< the whole response body
  HTTPError(int status, std::string url, std::string body)
      : StatusCode(status), URL(std::move(url)), Body(std::move(body)) {}
  /// "HTTP %d: %s" with the status and the URL; the body is not part of it.
  std::string Error() const override;
  bool IsNotFound() const { return StatusCode == 404; }
};

/// The package (or version) does not exist in the ecosystem. Wraps ErrNotFound.
struct TESSARY_EXPORT NotFoundError final : ErrorKind {
  std::string Ecosystem;
  std::string Name;
  std::string Version;
  NotFoundError(std::string ecosystem, std::string name, std::string version = {})
      : Ecosystem(std::move(ecosystem)), Name(std::move(name)), Version(std::move(version)) {}
  std::string Error() const override;
  const ErrorKind* Unwrap() const override;
};

/// The registry kept answering 429 with a numeric "Retry-After" header.
struct TESSARY_EXPORT RateLimitError final : ErrorKind {
  std::int64_t RetryAfter = 0;  ///< seconds, as the header gave it
  explicit RateLimitError(std::int64_t retry_after) : RetryAfter(retry_after) {}
  std::string Error() const override;
};

/// A failure below HTTP: connection, TLS, timeout, a body that could not be read, a bad URL.
struct TESSARY_EXPORT TransportError final : ErrorKind {
  int Code = 0;        ///< the transport's own code (libcurl's CURLcode for the curl transport)
  std::string Detail;  ///< the transport's description
  std::string URL;
  TransportError(int code, std::string detail, std::string url)
      : Code(code), Detail(std::move(detail)), URL(std::move(url)) {}
  std::string Error() const override;
};

/// A response body beyond the client's limit (Client::MaxBodyBytes), counted as decoded: the
/// transfer was stopped at the limit. Not retried.
struct TESSARY_EXPORT BodyTooLargeError final : ErrorKind {
  std::uint64_t Limit = 0;  ///< bytes
  std::string URL;
  BodyTooLargeError(std::uint64_t limit, std::string url) : Limit(limit), URL(std::move(url)) {}
  /// "response body larger than N bytes: URL"
  std::string Error() const override;
};

/// A body that is not valid JSON (or XML, or another format), or does not fit the declared record.
struct TESSARY_EXPORT DecodeError final : ErrorKind {
  std::string
      Path;  ///< where in the document, e.g. versions["1.0.0"].deprecated; empty for the root
  std::string Detail;  ///< what is wrong, e.g. "expected string, got boolean"
  DecodeError(std::string path, std::string detail)
      : Path(std::move(path)), Detail(std::move(detail)) {}
  std::string Error() const override;
};

// The sentinels are constant-initialised: they are valid before main and during static
// destruction, so a caller's own static initialisers may compare against them.

/// The one shared "not found" value that every NotFoundError wraps.
TESSARY_EXPORT extern const Error ErrNotFound;
/// The reason a Context is done: cancelled by its cancel function, or its deadline passed.
TESSARY_EXPORT extern const Error ErrCanceled;
TESSARY_EXPORT extern const Error ErrDeadlineExceeded;
/// Wrapped by every "invalid package name: X" error: a name (or a version, or a text taken from a
/// response) that would change what a request asks for, refused before any request.
TESSARY_EXPORT extern const Error ErrInvalidName;
/// Wrapped by every "invalid Package URL" error: a "pkg:" text that cannot be parsed, or that
/// breaks its type's rules.
TESSARY_EXPORT extern const Error ErrInvalidPackageURL;
/// Wrapped by the "unknown ecosystem: X" error of New.
TESSARY_EXPORT extern const Error ErrUnknownEcosystem;

}  // namespace tessary
