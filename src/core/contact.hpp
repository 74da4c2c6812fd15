// Reading a contact text written by a package's author, such as "Jane Doe <jane@example.org>".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tessary/records.hpp"

namespace tessary::core {

/// The parts of a contact text; each is empty when the text does not give it.
struct Contact {
  std::string name;
  std::string email;
  std::string url;
};

/// Splits "Name <email> (url)" (each part optional) into its parts, trimmed. Parentheses count as
/// the url only when their text holds "://"; otherwise they stay part of the name. A text without
/// brackets is a name, unless it is one word with one "@" inside it: then it is an email. No part
/// is ever made up from another.
Contact ParseContact(std::string_view text);

/// The one maintainer that a contact text names (Name, Email and URL from ParseContact, with
/// `role`), or none when the text gives nothing.
std::vector<Maintainer> ContactMaintainers(std::string_view text, std::string_view role);

}  // namespace tessary::core
