// The code-hosting services whose host names mark a URL as a source repository.
#pragma once

#include <string_view>

namespace tessary::core {

inline constexpr std::string_view kGitHubHost = "github.com";
inline constexpr std::string_view kGitLabHost = "gitlab.com";
inline constexpr std::string_view kBitbucketHost = "bitbucket.org";

/// True when `url` contains, anywhere and with exact case, the host name of GitHub, GitLab or
/// Bitbucket. A plain substring test: nothing is parsed.
bool ContainsCodeHost(std::string_view url);

}  // namespace tessary::core
