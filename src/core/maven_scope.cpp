/*
 * Turns the scope and optional texts of a Maven dependency into tessary values, trimming white
 * space first; both comparisons are case-sensitive.
 */
#include "core/maven_scope.hpp"

#include "core/text.hpp"
#include "tessary/records.hpp"

namespace tessary::core {

std::string_view MavenScope(std::string_view text) {
  text = TrimSpace(text);
  if (text == "test") return scope::kTest;
  if (text == "provided" || text == "system") return scope::kProvided;
  return scope::kRuntime;
}

bool MavenOptional(std::string_view optional) { return TrimSpace(optional) == "true"; }

}  // namespace tessary::core
