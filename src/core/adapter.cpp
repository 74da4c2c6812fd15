#include "core/adapter.hpp"

namespace tessary::core {

std::string AdapterBaseURL(std::string_view base_url, std::string_view default_url) {
  std::string_view url = base_url.empty() ? default_url : base_url;
  if (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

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
