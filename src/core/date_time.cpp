/*
 * Brings date-time texts that are nearly RFC 3339 into exactly that form and leaves the parsing to
 * Timestamp. The checks here concern only shape: the number of fields, the known names, the digit
 * counts and the zone. Text that does not fit comes back unchanged from the rewriting helper and
 * as an unset Timestamp from the parsers.
 */
#include "core/date_time.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "core/text.hpp"

namespace tessary::core {

std::string WithDateTimeT(std::string_view text) {
  constexpr std::size_t kDateLength = 10;  // "2006-01-02"
  std::string out(text);
  if (out.size() > kDateLength && out[kDateLength] == ' ') out[kDateLength] = 'T';
  return out;
}

Timestamp ParseRFC3339OrUTC(std::string_view text) {
  // Tried first so that an offset stated in the text is honoured; the UTC reading is left for text
  // this form refuses.
  if (Timestamp t = Timestamp::ParseRFC3339(text)) return t;
  return Timestamp::ParseDateTimeUTC(text);
}

namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"Mon", "Tue", "Wed", "Thu",
                                                       "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool AllDigits(std::string_view s) {
  // all_of is true for an empty range, so emptiness has to be refused separately.
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// The zone as an RFC 3339 offset ("Z", "+01:00"), or empty when it is not one this form may carry.
std::string ZoneOffset(std::string_view zone) {
  if (zone == "UTC" || zone == "GMT" || zone == "UT" || zone == "Z") return "Z";
  // Five characters is the shortest offset, "+0100", and ensures that both substr calls below
  // start inside the text. "+5:30" passes here too but fails later, its hours being "5:".
  if (zone.size() < 5 || (zone[0] != '+' && zone[0] != '-')) return {};
  std::string_view hours = zone.substr(1, 2);
  std::string_view minutes = zone.substr(3);
  if (minutes.starts_with(':')) minutes.remove_prefix(1);
  if (!AllDigits(hours) || minutes.size() != 2 || !AllDigits(minutes)) return {};
  return std::string(1, zone[0]) + std::string(hours) + ":" + std::string(minutes);
}

}  // namespace

Timestamp ParseCLocaleDate(std::string_view text) {
  const std::vector<std::string_view> fields = SplitFields(text);
  if (fields.size() != 6) return {};
  const std::string_view weekday = fields[0], month = fields[1], day = fields[2], time = fields[3],
                         zone = fields[4], year = fields[5];
  if (std::ranges::find(kWeekdays, weekday) == kWeekdays.end()) return {};
  const auto m = std::ranges::find(kMonths, month);
  if (m == kMonths.end()) return {};
  if (day.size() > 2 || !AllDigits(day) || year.size() != 4 || !AllDigits(year)) return {};
  // "HH:MM:SS" exactly: the RFC 3339 reader below would also take a fraction.
  if (time.size() != 8) return {};
  const std::string offset = ZoneOffset(zone);
  if (offset.empty()) return {};
  // Written out as RFC 3339, whose reader checks every field's range.
  const auto month_number = static_cast<int>(m - kMonths.begin()) + 1;
  // Example: "Tue Jan 16 10:00:00 UTC 2024" has month index 0, so number 1, and becomes
  // "2024-01-16T10:00:00Z".
  std::string rfc3339(year);
  rfc3339 += month_number < 10 ? "-0" : "-";
  rfc3339 += std::to_string(month_number);
  rfc3339 += day.size() == 1 ? "-0" : "-";
  rfc3339 += day;
  rfc3339 += 'T';
  rfc3339 += time;
  rfc3339 += offset;
  return Timestamp::ParseRFC3339(rfc3339);
}

}  // namespace tessary::core
