// Reading people from the "Name <email>" texts that package description files use (a cabal file's
// maintainer field, a DESCRIPTION file's Maintainer).
#pragma once

#include <string_view>
#include <vector>

#include "tessary/records.hpp"

namespace tessary::core {

/// One person written as "Name <address>", as a bare address, or as a name alone. The text in angle
/// brackets (or the whole text) becomes Email only when it reads as an address: one "@" with text
/// on both sides and no white space or other brackets. Anything else stays in Name as written, so
/// an obfuscated address ("joe at example dot com") is never turned into one.
Maintainer ParsePerson(std::string_view text);

/// The people of a comma-separated list, each read by ParsePerson; commas inside angle brackets or
/// parentheses do not separate, and empty entries are left out.
std::vector<Maintainer> ParsePeople(std::string_view text);

}  // namespace tessary::core
