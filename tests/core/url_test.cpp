#include "core/url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary::core {
namespace {

using namespace std::string_literals;

TEST(URLTest, CheckRequestName) {
  struct Case {
    std::string name;
    bool rejected;
  };
  const std::vector<Case> cases = {
      {"serde", false},
      {"@types/node", false},
      {"github.com/pkg/errors", false},
      {"org.apache.commons:commons-lang3", false},
      {"...", false},
      {".hidden", false},
      {"a..b", false},
      {"1.0.0-rc.1+build.5", false},
      {"", false},
      {"name?x=1", true},
      {"name#frag", true},
      {"name%2F..", true},
      {"%", true},
      {".", true},
      {"..", true},
      {"../etc/passwd", true},
      {"a/../b", true},
      {"a/./b", true},
      {"a/..", true},
      {"a/.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto err = CheckRequestName(c.name);
    ASSERT_EQ(err.has_value(), c.rejected);
    if (err) {
      EXPECT_EQ(err->Message(), "invalid package name: " + c.name);
      EXPECT_NE(err->As<PlainError>(), nullptr);
    }
  }
}

TEST(URLTest, EscapePathSegment) {
  struct Case {
    std::string in, keep, want;
  };
  const std::vector<Case> cases = {
      {"serde", "-_.~", "serde"},           {"@types/node", "-_.~", "%40types%2Fnode"},
      {"a b+c", "-_.~", "a%20b%2Bc"},       {"A-Z_a.z~0", "-_.~", "A-Z_a.z~0"},
      {"caf\xC3\xA9", "-_.~", "caf%C3%A9"}, {"@types/node", "-_.~@", "@types%2Fnode"},
      {"a\0b"s, "-_.~", "a%00b"},           {"", "-_.~", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EscapePathSegment(c.in, c.keep), c.want);
  }
  EXPECT_EQ(EscapePathSegment("a/b.c"), "a%2Fb.c");
}

TEST(URLTest, EscapeQueryValue) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"g:\"org.slf4j\" AND a:\"slf4j-api\"", "g%3A%22org.slf4j%22+AND+a%3A%22slf4j-api%22"},
      {"a+b=c&d", "a%2Bb%3Dc%26d"},
      {"-_.~", "-_.~"},
      {"$,/;?@!*'()", "%24%2C%2F%3B%3F%40%21%2A%27%28%29"},
      {"\xC3\xA9\x7F", "%C3%A9%7F"},
      {"100%", "100%25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EscapeQueryValue(c.in), c.want);
  }
}

TEST(URLTest, EscapeForWire) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"https://crates.io/api/v1/crates/serde", "https://crates.io/api/v1/crates/serde"},
      {"https://h/p?q=a+b&c=%20#f", "https://h/p?q=a+b&c=%20#f"},
      {"https://h/a b", "https://h/a%20b"},
      {"https://h/\"<>\\^`{|}", "https://h/%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"https://h/\r\n\t\x7F", "https://h/%0D%0A%09%7F"},
      {"https://h/caf\xC3\xA9", "https://h/caf%C3%A9"},
      {"https://h/~!$&'()*+,;=:@[]", "https://h/~!$&'()*+,;=:@[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EscapeForWire(c.in), c.want);
  }
}

}  // namespace
}  // namespace tessary::core
