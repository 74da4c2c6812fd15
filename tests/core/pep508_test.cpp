#include "core/pep508.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessary::core {
namespace {

TEST(SplitRequirement, Table) {
  struct Case {
    std::string text;
    std::optional<std::string> name;  // nothing: the text gives no dependency
    std::string requirements;
    bool optional = false;
  };
  const std::vector<Case> cases = {
      {"requests", "requests", "", false},
      {"requests>=2.0", "requests", ">=2.0", false},
      {"zope.interface_x-y ~=5.1", "zope.interface_x-y", "~=5.1", false},
      {"billiard (<4.0,>=3.6.1)", "billiard", "(<4.0,>=3.6.1)", false},
      {"  Django   (>=1.11)  ", "Django", "(>=1.11)", false},
      // Markers stay in the text; only an "extra ==" comparison makes the dependency optional.
      {"typing (>=3.6,<4.0); python_version < \"3.5\"", "typing",
       "(>=3.6,<4.0); python_version < \"3.5\"", false},
      {"pyArango (>=1.3.2) ; extra == 'arangodb'", "pyArango", "(>=1.3.2) ; extra == 'arangodb'",
       true},
      {"cryptography ; extra == 'auth'", "cryptography", "; extra == 'auth'", true},
      {"brotli (>=1.0.0) ; (platform_python_implementation == \"CPython\") and extra == 'brotli'",
       "brotli",
       "(>=1.0.0) ; (platform_python_implementation == \"CPython\") and extra == 'brotli'", true},
      {"foo;extra==\"x\"", "foo", ";extra==\"x\"", true},
      {"foo; 'x' == extra", "foo", "; 'x' == extra", true},
      {"foo; extra != 'x'", "foo", "; extra != 'x'", false},
      {"foo; extra === 'x'", "foo", "; extra === 'x'", false},
      // "extra" inside a string, or as part of another name, is not the variable.
      {"foo; python_version == 'extra'", "foo", "; python_version == 'extra'", false},
      {"foo; sys_platform == 'a;extra == b'", "foo", "; sys_platform == 'a;extra == b'", false},
      {"foo; my_extra == 'x'", "foo", "; my_extra == 'x'", false},
      // Extras of the dependency itself are part of its requirement, not a marker.
      {"pymongo[srv] (>=3.3.0) ; extra == 'mongodb'", "pymongo",
       "[srv] (>=3.3.0) ; extra == 'mongodb'", true},
      {"uvicorn[standard]", "uvicorn", "[standard]", false},
      // A URL may hold ";": the marker starts after the white space that ends it.
      {"pkg @ https://example.test/a;b.zip", "pkg", "@ https://example.test/a;b.zip", false},
      {"pkg@https://example.test/p.zip ; extra == 'x'", "pkg",
       "@https://example.test/p.zip ; extra == 'x'", true},
      {"pkg [x] @ https://example.test/p.zip ; extra == 'y'", "pkg",
       "[x] @ https://example.test/p.zip ; extra == 'y'", true},
      // An unterminated string or bracket does not run past the text.
      {"foo; python_version == '3", "foo", "; python_version == '3", false},
      {"foo[bar; extra == 'x'", "foo", "[bar; extra == 'x'", true},
      {"", std::nullopt, "", false},
      {"   ", std::nullopt, "", false},
      {">=1.0", std::nullopt, "", false},
      {"# comment", std::nullopt, "", false},
      {"-e git+https://example.test/x", std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Dependency> dep = SplitRequirement(c.text);
    if (!c.name) {
      EXPECT_FALSE(dep.has_value());
      continue;
    }
    ASSERT_TRUE(dep.has_value());
    EXPECT_EQ(dep->Name, *c.name);
    EXPECT_EQ(dep->Requirements, c.requirements);
    EXPECT_EQ(dep->Scope, scope::kRuntime);
    EXPECT_EQ(dep->Optional, c.optional);
  }
}

}  // namespace
}  // namespace tessary::core
