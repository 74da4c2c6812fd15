// RFC 3339 parsing on arbitrary text, with the zone-less, date-only and C-locale date readers. A
// parsed value formats back to a text that parses to the same instant and offset, formatting is
// stable, the formatted wall clock is the one written (letter case of "T" aside), and a text with
// trailing bytes never parses. Instants built from arbitrary epoch numbers format without overflow.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/date_time.hpp"
#include "fuzz_support.hpp"
#include "tessary/timestamp.hpp"

namespace {

using tessary::Timestamp;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void CheckRoundTrip(const Timestamp& t, std::string_view written, std::size_t wall_clock_bytes) {
  FUZZ_CHECK(t.Nanos() >= 0 && t.Nanos() < 1'000'000'000);
  const std::string text = t.FormatRFC3339();
  const Timestamp again = Timestamp::ParseRFC3339(text);
  FUZZ_CHECK(again.IsSet());
  FUZZ_CHECK(again == t);
  FUZZ_CHECK(again.OffsetSeconds() == t.OffsetSeconds());
  FUZZ_CHECK(again.FormatRFC3339() == text);
  FUZZ_CHECK(text.size() >= wall_clock_bytes);
  for (std::size_t i = 0; i < wall_clock_bytes; ++i) FUZZ_CHECK(text[i] == Upper(written[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tessary::fuzz::AsText(data, size);
  // "YYYY-MM-DDThh:mm:ss" is the part of every accepted text that formatting writes back as is.
  constexpr std::size_t kWallClock = 19;

  const Timestamp t = Timestamp::ParseRFC3339(text);
  if (t.IsSet()) {
    CheckRoundTrip(t, text, kWallClock);
    FUZZ_CHECK(!Timestamp::ParseRFC3339(std::string(text) + "0").IsSet());
  }
  const Timestamp utc = Timestamp::ParseDateTimeUTC(text);
  if (utc.IsSet()) {
    FUZZ_CHECK(utc.OffsetSeconds() == 0);
    CheckRoundTrip(utc, text, kWallClock);
    FUZZ_CHECK(Timestamp::ParseRFC3339(std::string(text) + "Z") == utc);
  }
  // Instants from numbers, as adapters build them from epoch seconds and milliseconds: formatting
  // never overflows, and what formats as a four-digit year parses back to the same instant.
  if (size >= 16) {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;
    std::int32_t offset = 0;
    std::memcpy(&seconds, data, sizeof seconds);
    std::memcpy(&nanos, data + 8, sizeof nanos);
    std::memcpy(&offset, data + 12, sizeof offset);
    const std::int32_t offset_minutes = offset % (24 * 60);
    const Timestamp exact = Timestamp::FromUnix(
        seconds, static_cast<std::int32_t>(nanos % 1'000'000'000), offset_minutes * 60);
    FUZZ_CHECK(exact.UnixSeconds() == seconds);
    const std::string formatted = exact.FormatRFC3339();
    if (formatted.size() >= 20 && formatted[4] == '-') {
      FUZZ_CHECK(Timestamp::ParseRFC3339(formatted) == exact);
    }
    for (const Timestamp& local :
         {Timestamp::FromUnixSecondsLocal(seconds), Timestamp::FromUnixMillisLocal(seconds)}) {
      const std::string text_local = local.FormatRFC3339();
      FUZZ_CHECK(!text_local.empty());
      if (text_local.size() >= 20 && text_local[4] == '-' && local.OffsetSeconds() % 60 == 0) {
        FUZZ_CHECK(Timestamp::ParseRFC3339(text_local) == local);
      }
    }
  }

  // The C locale's date form has whole seconds and minutes of offset; its year is the last field.
  const Timestamp c_locale = tessary::core::ParseCLocaleDate(text);
  if (c_locale.IsSet()) {
    FUZZ_CHECK(c_locale.Nanos() == 0 && c_locale.OffsetSeconds() % 60 == 0);
    CheckRoundTrip(c_locale, text, 0);
    FUZZ_CHECK(!tessary::core::ParseCLocaleDate(std::string(text) + "0").IsSet());
  }

  const Timestamp date = Timestamp::ParseDate(text);
  if (date.IsSet()) {
    FUZZ_CHECK(date.OffsetSeconds() == 0 && date.Nanos() == 0);
    CheckRoundTrip(date, text, 10);
    FUZZ_CHECK(Timestamp::ParseDateTimeUTC(std::string(text) + "T00:00:00") == date);
  }
  return 0;
}
