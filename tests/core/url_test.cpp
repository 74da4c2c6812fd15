/*
 * Checks the helpers that turn names and text into URLs and compare or trim URLs. Names are first
 * screened for characters and dot segments that would change the request, then escaped by rules
 * that differ for a path segment, a query value and a finished URL. The expected strings pin these
 * differences, so a byte that one helper escapes may pass through another unchanged.
 */
#include "core/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessary::core {
namespace {

using namespace std::string_literals;

// An empty optional means the name is accepted. Dots are refused when they form a whole segment
// between slashes, so "a/../b" fails while "a..b" and "..." pass. A "%" is refused wherever it
// stands, because an escape could hide a slash or a dot. The empty name passes, so a caller that
// needs a name has to check for one itself.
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
      {"two\nlines", true},
      {"cr\r", true},
      {"tab\there", true},
      {std::string("nul\0byte", 8), true},
      {"del\x7f", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto err = CheckRequestName(c.name);
    ASSERT_EQ(err.has_value(), c.rejected);
    if (err) {
      EXPECT_EQ(err->Message(), "invalid package name: " + c.name);
      EXPECT_NE(err->As<PlainError>(), nullptr);
      EXPECT_TRUE(err->Is(ErrInvalidName));
      EXPECT_FALSE(err->Is(ErrNotFound));
    }
  }
}

// The second argument lists the punctuation left as it is, besides letters and digits; adding "@"
// to it keeps "@types" readable. The slash is escaped here, so the whole name stays one segment.
// Escaping goes byte by byte, which turns the two UTF-8 bytes of an accented letter into two
// escapes.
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

// A blank becomes "+", as in form encoding, so a real "+" has to become "%2B" or it would be read
// back as a blank.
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

// This is plain percent-decoding and not form decoding: "+" stays "+". Hex digits may be in either
// case.
TEST(URLTest, PercentDecode) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
    std::size_t bad_escape = 0;  // where the refused "%" stands
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain+text", "plain+text"},
      {"%40types%2Fnode", "@types/node"},
      {"%c3%A9%7e", "\xC3\xA9~"},
      {"a%00b", "a\0b"s},
      {"%2525", "%25"},  // decoded once only
      {"%", std::nullopt, 0},
      {"ab%4", std::nullopt, 2},
      {"a%zz", std::nullopt, 1},
      {"%41%g1", std::nullopt, 3},
      {"p%%41", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Starts at a value no row expects, so a refused "%" at position 0 proves that the position
    // was written.
    std::size_t bad = 99;
    EXPECT_EQ(PercentDecode(c.in, &bad), c.want);
    if (!c.want) {
      // The position counts bytes of the input and not of the decoded output: in "%41%g1" it is 3,
      // although just one byte had been decoded by then.
      EXPECT_EQ(bad, c.bad_escape);
    }
    EXPECT_EQ(PercentDecode(c.in), c.want);
  }
}

// Takes a URL that is already put together, so delimiters and existing escapes stay: "%20" does
// not become "%2520". Blanks, control bytes, non-ASCII bytes and a few marks such as quotes and
// braces are escaped.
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

// Scheme and host compare without regard to case, and the port has to match. User info is ignored
// in the base but makes the other URL fail. Comparing by prefix would not do, since
// "api.nuget.org.evil.test" starts with the expected host. An empty string on either side gives
// false.
TEST(URL, SameSchemeAndHost) {
  struct Case {
    std::string base, url;
    bool want;
  };
  const std::vector<Case> cases = {
      {"https://api.nuget.org/v3", "https://api.nuget.org/v3/registration5/x/page/a.json", true},
      {"https://api.nuget.org/v3", "HTTPS://API.NuGet.org/other", true},
      {"https://api.nuget.org/v3", "https://api.nuget.org", true},
      {"https://api.nuget.org/v3", "https://api.nuget.org?x#y", true},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/p.json", true},
      {"https://user:pw@feed.test/v3", "https://feed.test/v3/p.json", true},
      {"https://api.nuget.org/v3", "http://api.nuget.org/v3/p.json", false},
      {"https://api.nuget.org/v3", "https://api.nuget.org.evil.test/p.json", false},
      {"https://api.nuget.org/v3", "https://api.nuget.org:444/p.json", false},
      {"https://api.nuget.org/v3", "https://api.nuget.org@evil.test/p.json", false},
      {"https://api.nuget.org/v3", "https://a@evil.test@api.nuget.org/p.json", false},
      {"https://api.nuget.org/v3", "https://me@api.nuget.org/p.json", false},
      {"https://api.nuget.org/v3", "https://api.nuget.org\\@evil.test/p.json", false},
      {"https://api.nuget.org/v3", "https://evil.test/api.nuget.org/p.json", false},
      {"https://api.nuget.org/v3", "api.nuget.org/p.json", false},
      {"https://api.nuget.org/v3", "", false},
      {"", "https://api.nuget.org/p.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameSchemeAndHost(c.base, c.url), c.want) << c.url;
}

TEST(URL, WithoutUserInfo) {
  struct Case {
    std::string url, want;
  };
  const std::vector<Case> cases = {
      {"https://user:pw@feed.test/v3", "https://feed.test/v3"},
      {"https://a@b@feed.test:8443", "https://feed.test:8443"},
      {"http://127.0.0.1:8080/x@y?q=a@b#f@g", "http://127.0.0.1:8080/x@y?q=a@b#f@g"},
      {"https://feed.test/v3", "https://feed.test/v3"},
      {"feed.test/x@y", "feed.test/x@y"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutUserInfo(c.url), c.want) << c.url;
}

}  // namespace
}  // namespace tessary::core
