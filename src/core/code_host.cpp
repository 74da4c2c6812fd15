/*
 * Tests a URL against each known host name in turn, stopping at the first match.
 */
#include "core/code_host.hpp"

namespace tessary::core {

bool ContainsCodeHost(std::string_view url) {
  for (const std::string_view host : {kGitHubHost, kGitLabHost, kBitbucketHost}) {
    if (url.find(host) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace tessary::core
