/*
 * Turns free-form person texts into Maintainer records. ParsePeople cuts a list at top-level
 * commas and hands the trimmed entries to ParsePerson, which tries parentheses for a url, then
 * angle brackets for an address, and takes as name what stands before the earlier part accepted.
 * ContactMaintainers uses the same parser for a single text and adds a role.
 */
#include "core/person_text.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "core/text.hpp"

namespace tessary::core {
namespace {

// A shape test, not mail syntax: "a@b" passes, while "@b", "a@" and "a@b@c" fail.
bool IsAddress(std::string_view s) {
  const std::size_t at = s.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == s.size()) return false;
  if (s.find('@', at + 1) != std::string_view::npos) return false;
  // Runes are decoded instead of bytes so that a multi-byte space such as U+00A0 also disqualifies
  // the text.
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = DecodeRune(s, i);
    if (IsSpace(c) || c == '<' || c == '>' || c == '(' || c == ')' || c == ',') return false;
  }
  return true;
}

/// The text between `open` and the next `close` after it, and where the open bracket is; `at` is
/// npos when there is no such pair.
std::string_view Bracketed(std::string_view text, char open, char close, std::size_t& at) {
  at = text.find(open);
  if (at == std::string_view::npos) return {};
  const std::size_t end = text.find(close, at + 1);
  if (end == std::string_view::npos) {
    at = std::string_view::npos;
    return {};
  }
  return text.substr(at + 1, end - at - 1);
}

}  // namespace

Maintainer ParsePerson(std::string_view text) {
  Maintainer person;
  const std::string_view t = TrimSpace(text);
  std::size_t name_end = std::string_view::npos;
  std::size_t at = 0;
  // Parentheses hold a url only when it reads as one ("Jane (ACME) <j@x.org>" names ACME).
  if (const std::string_view url = Bracketed(t, '(', ')', at);
      at != std::string_view::npos && url.find("://") != std::string_view::npos) {
    person.URL = TrimSpace(url);
    // Must be saved now, because the next Bracketed call overwrites `at`.
    name_end = at;
  }
  if (const std::string_view email = TrimSpace(Bracketed(t, '<', '>', at));
      at != std::string_view::npos && IsAddress(email)) {
    person.Email = email;
    // The parts may come in either order; with "(" at 5 and "<" at 21 the name is the first five
    // characters, trimmed.
    name_end = std::min(name_end, at);
  }
  if (name_end != std::string_view::npos) {
    person.Name = TrimSpace(t.substr(0, name_end));
  } else if (IsAddress(t)) {
    person.Email = t;
  } else {
    person.Name = t;
  }
  return person;
}

std::vector<Maintainer> ParsePeople(std::string_view text) {
  std::vector<Maintainer> people;
  // One counter serves both bracket kinds, and a stray closer is ignored so it cannot drop below
  // zero. After an unclosed bracket, later commas no longer separate.
  int depth = 0;
  std::size_t start = 0;
  auto add = [&](std::size_t end) {
    const std::string_view entry = TrimSpace(text.substr(start, end - start));
    if (!entry.empty()) people.push_back(ParsePerson(entry));
    start = end + 1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<' || c == '(') {
      ++depth;
    } else if ((c == '>' || c == ')') && depth > 0) {
      --depth;
    } else if (c == ',' && depth == 0) {
      add(i);
    }
  }
  // The last entry has no comma after it. After a trailing comma `start` equals the text size,
  // which substr accepts, and the empty entry is dropped.
  add(text.size());
  return people;
}

std::vector<Maintainer> ContactMaintainers(std::string_view text, std::string_view role) {
  std::vector<Maintainer> maintainers;
  Maintainer person = ParsePerson(text);
  // Compared before the role is set, since a role would make an empty person look filled.
  if (person == Maintainer{}) return maintainers;
  person.Role = std::string(role);
  maintainers.push_back(std::move(person));
  return maintainers;
}

}  // namespace tessary::core
