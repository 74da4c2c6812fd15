// Whether a failed request still had the registry's answer. Adapters that make one request per
// version after a first document keep a version as that document gave it when the registry
// answered for the version without a usable document, and fail the whole fetch when no answer came:
// a partial list must not pass for a complete one.
#pragma once

#include <expected>
#include <optional>
#include <utility>

#include "tessary/error.hpp"

namespace tessary::core {

/// True when `err` is the registry's own answer, though not a usable one: an HTTP status below 500
/// other than 429 (404, 410, 403 ...), a 404 already made a NotFoundError, or a body that does not
/// decode. Every other failure means no answer came: the Context's error, a 429 or 5xx after the
/// client's retries, a rate limit, a transport failure, a body beyond the client's limit, a refused
/// request.
bool RegistryAnswered(const Error& err);

/// The value of `result`; nothing when it failed with the registry's answer (RegistryAnswered);
/// its error when no answer came.
template <class T>
Result<std::optional<T>> AnsweredOrFailed(Result<T> result) {
  if (result) return std::optional<T>(std::move(*result));
  if (RegistryAnswered(result.error())) return std::optional<T>();
  return std::unexpected(std::move(result.error()));
}

}  // namespace tessary::core
