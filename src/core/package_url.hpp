// The Package URL rules shared by the parser and the adapters' URL builders: the type rules that
// make a value canonical, and the writer that builds an adapter's purl through them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tessary/package_url.hpp"

namespace tessary::core {

/// Applies the rules of `purl`'s type and cleans its parts (empty namespace segments and empty,
/// "." and ".." subpath segments dropped, empty qualifier values dropped), in place. Returns what
/// is wrong when the value breaks a rule (no name, a maven purl without a group, a bad qualifier
/// key), or nothing.
std::optional<std::string> CanonicalizePackageURL(PackageURL& purl);

/// The canonical text of `purl` after CanonicalizePackageURL, or "" when it breaks a rule.
std::string CanonicalPURL(PackageURL purl);

}  // namespace tessary::core
