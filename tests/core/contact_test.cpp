#include "core/contact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary::core {
namespace {

TEST(ContactTest, ParseContact) {
  struct Case {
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
    Contact got = ParseContact(c.in);
    EXPECT_EQ(got.name, c.name) << c.in;
    EXPECT_EQ(got.email, c.email) << c.in;
    EXPECT_EQ(got.url, c.url) << c.in;
  }
}

TEST(ContactTest, ContactMaintainers) {
  EXPECT_EQ(ContactMaintainers("Jane Doe <jane@example.org> (https://j.example)", "author"),
            (std::vector<Maintainer>{
                {"", "", "Jane Doe", "jane@example.org", "https://j.example", "author"}}));
  EXPECT_TRUE(ContactMaintainers("", "author").empty());
  EXPECT_TRUE(ContactMaintainers("  ", "author").empty());
}

}  // namespace
}  // namespace tessary::core
