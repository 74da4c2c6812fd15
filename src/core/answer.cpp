/*
 * Sorts a failed request by error type and status: a 404 counts as answered, 429 and 503 do not.
 */
#include "core/answer.hpp"

namespace tessary::core {

bool RegistryAnswered(const Error& err) {
  if (err.As<DecodeError>() != nullptr || err.As<NotFoundError>() != nullptr) return true;
  const HTTPError* http = err.As<HTTPError>();
  return http != nullptr && http->StatusCode < 500 && http->StatusCode != 429;
}

}  // namespace tessary::core
