/*
 * Splits a free-form contact text into name, email and url, then wraps them in at most one
 * maintainer record. The bracketed parts are located first, and where the earlier one starts
 * decides where the name ends. Parsing works on views into the caller's text and copies only the
 * parts it keeps.
 */
#include "core/contact.hpp"

#include <cstddef>
#include <utility>

#include "core/text.hpp"

namespace tessary::core {
namespace {

// The text between `open` and the next `close` after it, and where the open bracket starts; npos
// when there is no such pair.
std::string_view Bracketed(std::string_view text, char open, char close, std::size_t& start) {
  start = text.find(open);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find(close, start + 1);
  if (end == std::string_view::npos) {
    start = std::string_view::npos;
    return {};
  }
  return text.substr(start + 1, end - start - 1);
}

bool LooksLikeEmail(std::string_view word) {
  const std::size_t at = word.find('@');
  // The "@" needs text on both sides: in "jane@" it sits at 4, and 5 < 5 fails.
  return at != std::string_view::npos && at > 0 && at + 1 < word.size() &&
         word.find('@', at + 1) == std::string_view::npos && SplitFields(word).size() == 1;
}

}  // namespace

Contact ParseContact(std::string_view text) {
  text = TrimSpace(text);
  Contact contact;
  std::size_t email_at = std::string_view::npos;
  std::size_t url_at = std::string_view::npos;
  const std::string_view email = Bracketed(text, '<', '>', email_at);
  std::string_view url = Bracketed(text, '(', ')', url_at);
  // Parentheses hold an address only when it reads as one ("Jane (ACME) <j@x.org>" names ACME).
  if (url.find("://") == std::string_view::npos) {
    url = {};
    url_at = std::string_view::npos;
  }
  if (email_at == std::string_view::npos && url_at == std::string_view::npos) {
    if (LooksLikeEmail(text)) {
      contact.email = std::string(text);
    } else {
      contact.name = std::string(text);
    }
    return contact;
  }
  const std::size_t name_end = email_at < url_at ? email_at : url_at;
  contact.name = std::string(TrimSpace(text.substr(0, name_end)));
  contact.email = std::string(TrimSpace(email));
  contact.url = std::string(TrimSpace(url));
  return contact;
}

std::vector<Maintainer> ContactMaintainers(std::string_view text, std::string_view role) {
  Contact contact = ParseContact(text);
  std::vector<Maintainer> maintainers;
  // Blank text, or empty brackets such as "<>", yields no record.
  if (contact.name.empty() && contact.email.empty() && contact.url.empty()) return maintainers;
  Maintainer& m = maintainers.emplace_back();
  m.Name = std::move(contact.name);
  m.Email = std::move(contact.email);
  m.URL = std::move(contact.url);
  m.Role = std::string(role);
  return maintainers;
}

}  // namespace tessary::core
