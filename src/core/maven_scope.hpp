// The dependency scopes of Maven project documents, shared by the registries that publish them
// (Maven repositories, Clojars).
#pragma once

#include <string_view>

namespace tessary::core {

/// The tessary scope of a Maven dependency scope: none, "compile" and "runtime" are runtime,
/// "test" test, "provided" and "system" provided; any other text counts as runtime. Surrounding
/// white space is ignored.
std::string_view MavenScope(std::string_view text);

/// True for a Maven "optional" flag that reads "true" (surrounding white space ignored).
bool MavenOptional(std::string_view optional);

}  // namespace tessary::core
