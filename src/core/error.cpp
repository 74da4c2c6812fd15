#include "tessary/error.hpp"

namespace tessary {

ErrorKind::~ErrorKind() = default;

bool Error::Is(const Error& target) const {
  for (const ErrorKind* k = kind_.get(); k != nullptr; k = k->Unwrap()) {
    if (k == target.kind_.get()) return true;
  }
  return false;
}

Error MakePlainError(std::string message) { return MakeError(PlainError(std::move(message))); }

std::string HTTPError::Error() const { return "HTTP " + std::to_string(StatusCode) + ": " + URL; }

std::string NotFoundError::Error() const {
  if (!Version.empty()) return Ecosystem + ": package " + Name + " version " + Version + " not found";
  return Ecosystem + ": package " + Name + " not found";
}

const ErrorKind* NotFoundError::Unwrap() const { return &ErrNotFound.Kind(); }

std::string RateLimitError::Error() const {
  return "rate limited, retry after " + std::to_string(RetryAfter) + " seconds";
}

std::string TransportError::Error() const {
  std::string out = "request failed: " + URL;
  if (!Detail.empty()) out += ": " + Detail;
  return out;
}

std::string DecodeError::Error() const { return Path.empty() ? Detail : Path + ": " + Detail; }

const Error ErrNotFound = MakePlainError("not found");
const Error ErrCanceled = MakePlainError("context canceled");
const Error ErrDeadlineExceeded = MakePlainError("context deadline exceeded");

}  // namespace tessary
