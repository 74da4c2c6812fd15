/*
 * Decides whether outside text may enter a request URL: Link compares a linked address with the
 * base, and Refused screens a piece before it is appended.
 */
#include "core/request_path.hpp"

#include "core/url.hpp"

namespace tessary::core {

RequestPath RequestPath::Link(std::string_view base_url, std::string_view url,
                              std::string_view what) {
  RequestPath path{std::string(url)};
  if (!SameSchemeAndHost(base_url, url)) {
    path.refusal_ =
        MakePlainError(std::string(what) + " outside the registry's host: " + std::string(url));
  }
  return path;
}

bool RequestPath::Refused(std::string_view untrusted) {
  // The first refusal sticks, so later pieces cannot replace its error.
  if (refusal_) return true;
  refusal_ = CheckRequestName(untrusted);
  return refusal_.has_value();
}

RequestPath& RequestPath::QueryValue(std::string_view untrusted) & {
  if (!Refused(untrusted)) url_.append(EscapeQueryValue(untrusted));
  return *this;
}

}  // namespace tessary::core
