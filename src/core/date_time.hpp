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

/// The form the C locale's `date` writes: "Tue Jan 16 10:00:00 UTC 2024" (weekday, month, day of
/// one or two digits, possibly blank-padded or zero-padded, time, zone, four-digit year); blanks
/// between the fields and around the text are ignored. The zone is "UTC", "GMT", "UT" or "Z", or a
/// numeric offset ("+0100", "-05:30"), which the Timestamp keeps; any other zone name is ambiguous
/// and gives unset, as does any other text. The weekday must be an English abbreviation but is not
/// checked against the date.
Timestamp ParseCLocaleDate(std::string_view text);

}  // namespace tessary::core
