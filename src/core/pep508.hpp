// Splitting the dependency specifiers of Python package metadata ("Requires-Dist" texts such as
// "requests[socks] (>=2.0) ; extra == 'proxy'") into the uniform Dependency record.
#pragma once

#include <optional>
#include <string_view>

#include "tessary/records.hpp"

namespace tessary::core {

/// One requirement text read into a Dependency:
/// - Name: the distribution name as written (letters, digits, ".", "_" and "-", starting with a
///   letter or digit), not normalised;
/// - Requirements: everything after the name, trimmed and otherwise as written: extras, the version
///   specifier or "@ URL", and the "; marker" (empty for a bare name);
/// - Scope: runtime;
/// - Optional: the marker compares the "extra" variable with "==" (the requirement belongs to an
///   extra), whichever side of the comparison the variable stands on.
/// A text that does not start with a name (blank, a specifier alone, a comment) gives nothing.
std::optional<Dependency> SplitRequirement(std::string_view text);

}  // namespace tessary::core
