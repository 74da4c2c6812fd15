// Reading people from the "Name <email> (url)" texts that package description files use (a cabal
// file's maintainer field, a DESCRIPTION file's Maintainer, a rockspec's maintainer, ...).
#pragma once

#include <string_view>
#include <vector>

#include "tessary/records.hpp"

namespace tessary::core {

/// One person written as "Name <address> (url)" (each part optional), as a bare address, or as a
/// name alone; the parts are trimmed. The text in angle brackets (or the whole text, when it has no
/// brackets) becomes Email only when it reads as an address: one "@" with text on both sides and no
/// white space or other brackets. Parentheses become URL only when their text holds "://". The
/// name is the text before the parts taken; when none is taken, the whole text stays in Name as
/// written, so an obfuscated address ("joe at example dot com") is never turned into one.
Maintainer ParsePerson(std::string_view text);

/// The people of a comma-separated list, each read by ParsePerson; commas inside angle brackets or
/// parentheses do not separate, and empty entries are left out.
std::vector<Maintainer> ParsePeople(std::string_view text);

/// The one maintainer that a person text names (read by ParsePerson, with `role`), or none when
/// the text gives nothing.
std::vector<Maintainer> ContactMaintainers(std::string_view text, std::string_view role);

}  // namespace tessary::core
