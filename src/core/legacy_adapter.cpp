/*
 * Replaces an HTTP 404 with a NotFoundError that names the ecosystem and package, and hands any
 * other error back as it came.
 */
#include "core/legacy_adapter.hpp"

namespace tessary::core {

Error NotFound(std::string_view ecosystem, std::string_view name) {
  return MakeError(NotFoundError(std::string(ecosystem), std::string(name)));
}

Error TranslateNotFound(const Error& error, std::string_view ecosystem, std::string_view name) {
  if (const auto* http = error.As<HTTPError>(); http != nullptr && http->IsNotFound()) {
    return NotFound(ecosystem, name);
  }
  return error;
}

}  // namespace tessary::core
