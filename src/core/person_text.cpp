#include "core/person_text.hpp"

#include <cstddef>
#include <string>

#include "core/text.hpp"

namespace tessary::core {
namespace {

bool IsAddress(std::string_view s) {
  const std::size_t at = s.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == s.size()) return false;
  if (s.find('@', at + 1) != std::string_view::npos) return false;
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = DecodeRune(s, i);
    if (IsSpace(c) || c == '<' || c == '>' || c == '(' || c == ')' || c == ',') return false;
  }
  return true;
}

}  // namespace

Maintainer ParsePerson(std::string_view text) {
  Maintainer person;
  const std::string_view t = TrimSpace(text);
  if (const std::size_t lt = t.find('<'); lt != std::string_view::npos) {
    const std::size_t gt = t.find('>', lt);
    if (gt != std::string_view::npos) {
      const std::string_view inner = TrimSpace(t.substr(lt + 1, gt - lt - 1));
      if (IsAddress(inner)) {
        person.Name = TrimSpace(t.substr(0, lt));
        person.Email = inner;
        return person;
      }
    }
  }
  if (IsAddress(t)) {
    person.Email = t;
  } else {
    person.Name = t;
  }
  return person;
}

std::vector<Maintainer> ParsePeople(std::string_view text) {
  std::vector<Maintainer> people;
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
  add(text.size());
  return people;
}

}  // namespace tessary::core
