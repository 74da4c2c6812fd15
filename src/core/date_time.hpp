// Date-time texts that registries write close to, but not exactly in, RFC 3339.
#pragma once

#include <string>
#include <string_view>

#include "tessary/timestamp.hpp"

namespace tessary::core {

/// `text` with the blank between its date and its time ("2006-01-02 15:04:05...") turned into "T";
/// any other text unchanged.
std::string WithDateTimeT(std::string_view text);

/// RFC 3339 (Timestamp::ParseRFC3339); failing that, a date-time without zone taken as UTC
/// (Timestamp::ParseDateTimeUTC). Unset when neither parses.
Timestamp ParseRFC3339OrUTC(std::string_view text);

}  // namespace tessary::core
