/*
 * Checks how free-form people strings become Maintainer records, at three levels: one person, one
 * contact field with a role, and a comma-separated list. The tables pair an input with the exact
 * result, and text that does not parse as an address or URL is expected to stay in the name rather
 * than be dropped. Blank input differs by level: ParsePerson still returns a record, with its
 * fields empty, while the other two functions return an empty vector.
 */
#include "core/person_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/records_support.hpp"

namespace tessary::core {
namespace {

using ::tessary::testing::Person;

TEST(PersonTextTest, ParsePerson) {
  struct Case {
    std::string in;
    // Compared as a whole record, so a row also fails if a field it leaves empty, such as the URL,
    // gets filled.
    Maintainer want;
  };
  const std::vector<Case> cases = {
      {"Thomas Lin Pedersen <thomas.pedersen@posit.co>",
       Person("", "Thomas Lin Pedersen", "thomas.pedersen@posit.co")},
      {"  Ann   < ann@foo.dev >  ", Person("", "Ann", "ann@foo.dev")},
      {"<ann@foo.dev>", Person("", "", "ann@foo.dev")},
      {"ann@foo.dev", Person("", "", "ann@foo.dev")},
      {"Bryan O'Sullivan", Person("", "Bryan O'Sullivan")},
      // Nothing that does not read as an address becomes one.
      {"Joe <joe at example dot com>", Person("", "Joe <joe at example dot com>")},
      {"Joe (joe@example.com)", Person("", "Joe (joe@example.com)")},
      {"Joe <joe@example.com", Person("", "Joe <joe@example.com")},
      {"Joe <a@b@c>", Person("", "Joe <a@b@c>")},
      {"@joe", Person("", "@joe")},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePerson(c.in), c.want) << c.in;
}

TEST(PersonTextTest, ParsePersonWithURL) {
  struct Case {
    // All four are strings filled by position, so a row with two of them swapped still compiles.
    std::string in, name, email, url;
  };
  const std::vector<Case> cases = {
      {"Jane Doe <jane@example.org>", "Jane Doe", "jane@example.org", ""},
      {"  Jane Doe   < jane@example.org >  ", "Jane Doe", "jane@example.org", ""},
      {"Jane Doe <jane@example.org> (https://jane.example)", "Jane Doe", "jane@example.org",
       "https://jane.example"},
      {"Jane Doe (https://jane.example)", "Jane Doe", "", "https://jane.example"},
      // Parentheses without an address are part of the name.
      {"Jane Doe (ACME) <jane@example.org>", "Jane Doe (ACME)", "jane@example.org", ""},
      {"Jane Doe (ACME)", "Jane Doe (ACME)", "", ""},
      {"<jane@example.org>", "", "jane@example.org", ""},
      {"Jane Doe", "Jane Doe", "", ""},
      // One word with one "@" is an email; anything else without brackets stays a name.
      {"jane@example.org", "", "jane@example.org", ""},
      {"Jane at jane@example.org", "Jane at jane@example.org", "", ""},
      {"@jane", "@jane", "", ""},
      {"a@b@c", "a@b@c", "", ""},
      // An unclosed bracket is part of the name; no email is made up from it.
      {"Jane <jane@example.org", "Jane <jane@example.org", "", ""},
      {"", "", "", ""},
      {" \t ", "", "", ""},
  };
  for (const Case& c : cases) {
    const Maintainer got = ParsePerson(c.in);
    // Non-fatal checks let one row report each wrong field, and the streamed input tells which row
    // failed.
    EXPECT_EQ(got.Name, c.name) << c.in;
    EXPECT_EQ(got.Email, c.email) << c.in;
    EXPECT_EQ(got.URL, c.url) << c.in;
  }
}

TEST(PersonTextTest, ContactMaintainers) {
  // The role argument ends up as the last field of the single entry, next to the parsed name,
  // email and URL.
  EXPECT_EQ(ContactMaintainers("Jane Doe <jane@example.org> (https://j.example)", "author"),
            (std::vector<Maintainer>{
                {"", "", "Jane Doe", "jane@example.org", "https://j.example", "author"}}));
  EXPECT_TRUE(ContactMaintainers("", "author").empty());
  // White space alone counts as blank, so no entry carrying just the role comes out.
  EXPECT_TRUE(ContactMaintainers("  ", "author").empty());
}

TEST(PersonTextTest, ParsePeople) {
  struct Case {
    std::string in;
    std::vector<Maintainer> want;
  };
  const std::vector<Case> cases = {
      {"Ann <ann@foo.dev>, Bob <bob@foo.dev>",
       {Person("", "Ann", "ann@foo.dev"), Person("", "Bob", "bob@foo.dev")}},
      {"Ann <a,nn@foo.dev>, Team (core, web),, ",
       {Person("", "Ann <a,nn@foo.dev>"), Person("", "Team (core, web)")}},
      {"libraries@haskell.org", {Person("", "", "libraries@haskell.org")}},
      {" , ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParsePeople(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tessary::core
