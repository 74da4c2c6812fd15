/*
 * Converts between date texts, Unix times and Timestamp values. The parsers run a Reader over the
 * text into Fields, check ranges, turn the fields into seconds through DaysFromCivil and finish in
 * FromUnix, where the stored form is normalised. A value holds the UTC instant, with its offset
 * kept apart for display; FormatRFC3339 goes the other way through CivilFromDays. Text that does
 * not match completely gives an unset Timestamp, which the conversions and the formatter test for
 * first.
 */
#include "tessary/timestamp.hpp"

#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int32_t kNanosPerSecond = 1'000'000'000;

// C++ division truncates toward zero, which would put times before 1970 on the wrong day: -1 /
// 86400 is 0, but the floor is -1.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The remainder that goes with FloorDiv, in [0, b) for positive b: -1 modulo 86400 is 86399.
constexpr std::int64_t FloorMod(std::int64_t a, std::int64_t b) {
  const std::int64_t r = a % b;
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

// Days since 1970-01-01 of the proleptic Gregorian date y-m-d (Howard Hinnant's algorithm).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end of its year and January and
  // February belong to the year before.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // From March on, five months make 153 days, and the rounding reproduces the 31 and 30 day
  // pattern: April 1 gives (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days. 1970-01-01 gives era 4 and day 135080 within it, 719468 in
  // total, so the subtraction makes that date day 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of DaysFromCivil, on the same March-based eras.
constexpr CivilDate CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term keeps day 146096, the final one
  // of an era, in year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the previous year, so one is added back.
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

constexpr bool IsLeapYear(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// `m` must be 1 to 12, as it indexes the table.
constexpr unsigned DaysInMonth(std::int64_t y, unsigned m) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// A cursor over the text being parsed; every reader returns false on a mismatch.
struct Reader {
  std::string_view s;
  std::size_t i = 0;

  bool AtEnd() const { return i == s.size(); }

  // Exactly `n` decimal digits.
  bool Digits(std::size_t n, int& out) {
    // On failure neither the cursor nor `out` changes.
    if (s.size() - i < n) return false;
    int v = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    i += n;
    out = v;
    return true;
  }

  bool Char(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }

  // `b` is tried only when `a` did not match, so at most one character is consumed.
  bool CharEither(char a, char b) { return Char(a) || Char(b); }
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int32_t nanos = 0;
};

bool ReadDate(Reader& r, Fields& f) {
  if (!r.Digits(4, f.year) || !r.Char('-') || !r.Digits(2, f.month) || !r.Char('-') ||
      !r.Digits(2, f.day)) {
    return false;
  }
  // The month must be checked before DaysInMonth uses it. The day limit depends on the year, so
  // 2023-02-29 fails and 2024-02-29 passes.
  if (f.month < 1 || f.month > 12) return false;
  return f.day >= 1 && static_cast<unsigned>(f.day) <= DaysInMonth(f.year, f.month);
}

// "HH:MM:SS" with an optional fraction of one or more digits; digits past the ninth are read and
// dropped (the value is truncated to nanoseconds). A leap second ("60") is rejected.
bool ReadTime(Reader& r, Fields& f) {
  if (!r.Digits(2, f.hour) || !r.Char(':') || !r.Digits(2, f.minute) || !r.Char(':') ||
      !r.Digits(2, f.second)) {
    return false;
  }
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return false;
  if (r.Char('.')) {
    std::size_t digits = 0;
    std::int32_t nanos = 0;
    while (r.i < r.s.size() && r.s[r.i] >= '0' && r.s[r.i] <= '9') {
      // Nine digits reach at most 999999999, which fits in 32 bits.
      if (digits < 9) nanos = nanos * 10 + (r.s[r.i] - '0');
      ++digits;
      ++r.i;
    }
    if (digits == 0) return false;
    // Scales short fractions to nanoseconds: ".5" reads as 5 and gains eight zeros, giving
    // 500000000.
    for (std::size_t k = digits; k < 9; ++k) nanos *= 10;
    f.nanos = nanos;
  }
  return true;
}

bool ReadDateTime(Reader& r, Fields& f) {
  return ReadDate(r, f) && r.CharEither('T', 't') && ReadTime(r, f);
}

// Treats the fields as UTC; a caller with an offset must subtract it.
std::int64_t LocalSeconds(const Fields& f) {
  return DaysFromCivil(f.year, f.month, f.day) * kSecondsPerDay + f.hour * 3600 + f.minute * 60 +
         f.second;
}

// Expects a non-negative `v`, since a minus sign would land after the zeros. Values wider than
// `width` are kept whole.
void AppendPadded(std::string& out, std::int64_t v, int width) {
  std::string digits = std::to_string(v);
  if (digits.size() < static_cast<std::size_t>(width)) {
    out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  }
  out += digits;
}

// Seconds east of UTC in the system's time zone at that instant, so daylight saving is respected.
// When the time cannot be converted the offset is 0.
std::int32_t LocalOffsetAt(std::int64_t seconds) {
  const auto t = static_cast<time_t>(seconds);
  if (static_cast<std::int64_t>(t) != seconds) return 0;
  struct tm tm_local {};
  if (localtime_r(&t, &tm_local) == nullptr) return 0;
  return static_cast<std::int32_t>(tm_local.tm_gmtoff);
}

}  // namespace

Timestamp Timestamp::FromUnix(std::int64_t seconds, std::int32_t nanos,
                              std::int32_t offset_seconds) {
  Timestamp t;
  // Carries whole seconds out of `nanos` so that the stored fraction lies in [0, 1000000000): 5 s
  // with -1 ns becomes 4 s and 999999999 ns.
  t.seconds_ = seconds + FloorDiv(nanos, kNanosPerSecond);
  t.nanos_ = static_cast<std::int32_t>(FloorMod(nanos, kNanosPerSecond));
  t.offset_ = offset_seconds;
  t.set_ = true;
  return t;
}

Timestamp Timestamp::FromUnixSecondsLocal(std::int64_t seconds) {
  return FromUnix(seconds, 0, LocalOffsetAt(seconds));
}

Timestamp Timestamp::FromUnixMillisLocal(std::int64_t millis) {
  // -1 ms splits into second -1 and 999 ms, which keeps the fraction non-negative.
  const std::int64_t seconds = FloorDiv(millis, 1000);
  const auto nanos = static_cast<std::int32_t>(FloorMod(millis, 1000) * 1'000'000);
  return FromUnix(seconds, nanos, LocalOffsetAt(seconds));
}

std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> Timestamp::ToSysTime() const {
  if (!set_) return std::nullopt;
  // Before the epoch the second is moved into the fraction first, so that the earliest instants
  // (within a second of the lower limit) do not overflow on the way.
  std::int64_t seconds = seconds_;
  std::int64_t nanos = nanos_;
  // One millisecond before the epoch, held as -1 and 999000000, becomes 0 and -1000000.
  if (seconds < 0 && nanos > 0) {
    ++seconds;
    nanos -= kNanosPerSecond;
  }
  std::int64_t ns = 0;
  // 64-bit nanoseconds span roughly the years 1677 to 2262; instants beyond that give nothing
  // instead of wrapping.
  if (__builtin_mul_overflow(seconds, std::int64_t{kNanosPerSecond}, &ns) ||
      __builtin_add_overflow(ns, nanos, &ns)) {
    return std::nullopt;
  }
  return std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(ns));
}

std::optional<std::chrono::sys_seconds> Timestamp::ToSysSeconds() const {
  if (!set_) return std::nullopt;
  // The fraction is dropped, and as it is non-negative this rounds toward the earlier second, also
  // before 1970.
  return std::chrono::sys_seconds(std::chrono::seconds(seconds_));
}

Timestamp Timestamp::ParseRFC3339(std::string_view text) {
  Reader r{text};
  Fields f;
  if (!ReadDateTime(r, f)) return {};
  std::int32_t offset = 0;
  if (!r.CharEither('Z', 'z')) {
    int sign = 0;
    if (r.Char('+')) {
      sign = 1;
    } else if (r.Char('-')) {
      sign = -1;
    } else {
      return {};
    }
    int oh = 0, om = 0;
    if (!r.Digits(2, oh) || !r.Char(':') || !r.Digits(2, om)) return {};
    if (oh > 23 || om > 59) return {};
    offset = sign * (oh * 3600 + om * 60);
  }
  // Trailing characters reject the whole text.
  if (!r.AtEnd()) return {};
  // Local time minus offset is UTC: midnight at +02:00 is stored as 22:00 of the day before, with
  // 7200 kept for display.
  return FromUnix(LocalSeconds(f) - offset, f.nanos, offset);
}

Timestamp Timestamp::ParseDateTimeUTC(std::string_view text) {
  Reader r{text};
  Fields f;
  // A zone suffix, even "Z", counts as left-over text and is rejected.
  if (!ReadDateTime(r, f) || !r.AtEnd()) return {};
  return FromUnix(LocalSeconds(f), f.nanos, 0);
}

Timestamp Timestamp::ParseDate(std::string_view text) {
  Reader r{text};
  Fields f;
  if (!ReadDate(r, f) || !r.AtEnd()) return {};
  // The time fields are still zero, so the result is midnight UTC.
  return FromUnix(LocalSeconds(f), 0, 0);
}

std::string Timestamp::FormatRFC3339() const {
  if (!set_) return {};
  // RFC 3339 offsets have whole minutes. A finer offset (a historic local mean time) is shown
  // truncated to minutes, and the wall clock is computed at that shown offset so the text still
  // names the exact instant.
  const std::int32_t offset_minutes = offset_ / 60;
  const std::int64_t shown_offset = static_cast<std::int64_t>(offset_minutes) * 60;
  // Split before adding the offset so that no sum can overflow.
  std::int64_t days = FloorDiv(seconds_, kSecondsPerDay);
  std::int64_t sod = FloorMod(seconds_, kSecondsPerDay) + shown_offset;
  // Adding the offset can leave the day on either side: 23:00 at +02:00 gives 90000 seconds, which
  // carries one day and leaves 3600.
  days += FloorDiv(sod, kSecondsPerDay);
  sod = FloorMod(sod, kSecondsPerDay);
  const CivilDate date = CivilFromDays(days);

  std::string out;
  // Fits a four-digit year with nine fraction digits and a numeric offset: 19 + 10 + 6 characters.
  out.reserve(35);
  if (date.year < 0) out += '-';
  // The sign is written separately so that the zeros follow it: year -5 becomes "-0005".
  AppendPadded(out, date.year < 0 ? -date.year : date.year, 4);
  out += '-';
  AppendPadded(out, date.month, 2);
  out += '-';
  AppendPadded(out, date.day, 2);
  out += 'T';
  AppendPadded(out, sod / 3600, 2);
  out += ':';
  AppendPadded(out, sod / 60 % 60, 2);
  out += ':';
  AppendPadded(out, sod % 60, 2);
  if (nanos_ != 0) {
    std::string frac;
    // Leading zeros carry value and must be padded in before trailing ones are cut: 5000000
    // becomes "005000000", then "005". The cutting stops because the fraction is not zero.
    AppendPadded(frac, nanos_, 9);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (offset_minutes == 0) {
    out += 'Z';
  } else {
    // The sign is split off so that hours and minutes are both non-negative: -330 becomes
    // "-05:30".
    const std::int32_t abs_minutes = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    out += offset_minutes < 0 ? '-' : '+';
    AppendPadded(out, abs_minutes / 60, 2);
    out += ':';
    AppendPadded(out, abs_minutes % 60, 2);
  }
  return out;
}

}  // namespace tessary
