/*
 * Checks how a Timestamp is read from text, compared, written as RFC 3339 text, and converted to
 * and from std::chrono time points and Unix counts. The larger tests walk a table and put the
 * row's text into failure messages, so a new case is usually one new row. Expected values keep the
 * UTC instant apart from the offset, which changes how a time is written but not how it compares.
 * Text that cannot be read gives an unset Timestamp, so IsSet is checked before the parts. The
 * local-time tests change TZ for the whole process and restore it when they end.
 */
#include "tessary/timestamp.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tessary {
namespace {

// 2024-02-29T00:00:00Z, a convenient anchor for the expectations below.
constexpr std::int64_t kLeapDay2024 = 1709164800;

// One row of a parse table. The seconds are the UTC instant with the offset already subtracted,
// and the offset is in seconds east of UTC. The defaults let a rejected row stop after its false
// flag and a plain UTC row stop after its seconds.
struct ParseCase {
  const char* text;
  bool ok;
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  std::int32_t offset = 0;
};

// The offset is subtracted to reach the instant: 05:30:00+05:30 is midnight UTC with offset 19800.
// The fraction counts forward from the floored second even before 1970, so 23:59:59.9 on the last
// day of 1969 is second -1 plus 900000000 ns, not second 0 minus a tenth.
TEST(TimestampTest, ParseRFC3339) {
  const std::vector<ParseCase> cases = {
      {"1970-01-01T00:00:00Z", true, 0},
      {"2024-02-29T00:00:00Z", true, kLeapDay2024},
      {"2000-02-29T12:00:00Z", true, 951825600},
      {"2024-02-29T05:30:00+05:30", true, kLeapDay2024, 0, 19800},
      {"2024-02-28T19:00:00-05:00", true, kLeapDay2024, 0, -18000},
      {"2024-02-29T00:00:00-00:00", true, kLeapDay2024, 0, 0},
      {"2024-02-29t00:00:00z", true, kLeapDay2024},
      {"2024-02-29T00:00:00.123456789Z", true, kLeapDay2024, 123456789},
      {"2024-02-29T00:00:00.5Z", true, kLeapDay2024, 500000000},
      {"2024-02-29T00:00:00.000000001+01:00", true, kLeapDay2024 - 3600, 1, 3600},
      // Digits past the ninth are dropped, not rounded.
      {"2024-02-29T00:00:00.1234567899Z", true, kLeapDay2024, 123456789},
      {"2024-02-29T23:59:59+23:59", true, kLeapDay2024 + 86399 - 86340, 0, 86340},
      {"1969-12-31T23:59:59.9Z", true, -1, 900000000},
      {"0000-01-01T00:00:00Z", true, -62167219200},
      {"0001-01-01T00:00:00Z", true, -62135596800},
      {"9999-12-31T23:59:59Z", true, 253402300799},
      {"", false},
      {"2024-02-29", false},
      {"2024-02-29T00:00:00", false},
      {"2023-02-29T00:00:00Z", false},
      {"2023-02-30T00:00:00Z", false},
      {"1900-02-29T00:00:00Z", false},
      {"2024-04-31T00:00:00Z", false},
      {"2024-13-01T00:00:00Z", false},
      {"2024-00-01T00:00:00Z", false},
      {"2024-01-32T00:00:00Z", false},
      {"2024-01-00T00:00:00Z", false},
      {"2024-01-01T24:00:00Z", false},
      {"2024-01-01T00:60:00Z", false},
      {"2016-12-31T23:59:60Z", false},  // leap seconds are rejected
      {"2023-01-01 00:00:00Z", false},  // a blank in place of "T" is rejected
      {"2024-01-01T00:00:00.Z", false},
      {"2024-01-01T00:00:00,5Z", false},
      {"2024-01-01T00:00:00+24:00", false},
      {"2024-01-01T00:00:00+05:60", false},
      {"2024-01-01T00:00:00+0530", false},
      {"2024-01-01T00:00:00+05", false},
      {"2024-01-01T00:00:00Z ", false},
      {"2024-01-01T00:00:00Zjunk", false},
      {" 2024-01-01T00:00:00Z", false},
      {"24-01-01T00:00:00Z", false},
      {"2024-1-01T00:00:00Z", false},
      {"2024-01-01T0:00:00Z", false},
      {"+2024-01-01T00:00:00Z", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Timestamp t = Timestamp::ParseRFC3339(c.text);
    // A mismatch here ends the whole test, so later rows do not run. The checks below use EXPECT
    // and let the remaining rows report too.
    ASSERT_EQ(t.IsSet(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(t.UnixSeconds(), c.seconds);
    EXPECT_EQ(t.Nanos(), c.nanos);
    EXPECT_EQ(t.OffsetSeconds(), c.offset);
  }
}

// These two parsers take text without a zone and read it as UTC. A zone is refused even when it
// says UTC, so a trailing "Z" or "+00:00" makes the result unset; a caller that may meet both
// forms has to try ParseRFC3339 as well.
TEST(TimestampTest, ParseDateTimeUTCAndDate) {
  const std::vector<ParseCase> date_time = {
      {"2019-10-17T17:34:46", true, 1571333686},
      {"2019-10-17T17:34:46.25", true, 1571333686, 250000000},
      {"2024-02-29T00:00:00", true, kLeapDay2024},
      {"2019-10-17T17:34:46Z", false},
      {"2019-10-17T17:34:46+00:00", false},
      {"2019-10-17 17:34:46", false},
      {"2019-10-17", false},
      {"2023-02-29T00:00:00", false},
      {"", false},
  };
  for (const auto& c : date_time) {
    SCOPED_TRACE(c.text);
    const Timestamp t = Timestamp::ParseDateTimeUTC(c.text);
    ASSERT_EQ(t.IsSet(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(t.UnixSeconds(), c.seconds);
    EXPECT_EQ(t.Nanos(), c.nanos);
    EXPECT_EQ(t.OffsetSeconds(), 0);
  }
  const std::vector<ParseCase> dates = {
      {"2024-02-29", true, kLeapDay2024}, {"1970-01-01", true, 0}, {"2023-02-29", false},
      {"2024-02-29T00:00:00Z", false},    {"2024-02-29 ", false},  {"", false},
  };
  // ParseDate takes the bare day and gives its midnight in UTC. A time part or a trailing blank is
  // refused instead of being ignored.
  for (const auto& c : dates) {
    SCOPED_TRACE(c.text);
    const Timestamp t = Timestamp::ParseDate(c.text);
    ASSERT_EQ(t.IsSet(), c.ok);
    if (c.ok) {
      EXPECT_EQ(t.UnixSeconds(), c.seconds);
    }
  }
}

// Equality and order look at the instant alone, so two equal values can still print differently.
// Code that needs the same text has to compare OffsetSeconds too.
TEST(TimestampTest, ComparisonIsByInstant) {
  const Timestamp utc = Timestamp::ParseRFC3339("2024-02-29T00:00:00Z");
  const Timestamp india = Timestamp::ParseRFC3339("2024-02-29T05:30:00+05:30");
  const Timestamp later = Timestamp::ParseRFC3339("2024-02-29T00:00:00.000000001Z");
  EXPECT_EQ(utc, india);
  // The offset survives parsing even though the equality above ignores it.
  EXPECT_NE(utc.OffsetSeconds(), india.OffsetSeconds());
  EXPECT_LT(india, later);
  // 20:00 at -05:00 is 01:00 UTC on the 29th, so this is the later instant although its written
  // date is the earlier one.
  EXPECT_GT(Timestamp::ParseRFC3339("2024-02-28T20:00:00-05:00"), utc);

  // The unset value is distinct from, and orders before, every parsed time, year 1 included.
  const Timestamp unset;
  const Timestamp year_one = Timestamp::ParseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(year_one.IsSet());
  EXPECT_FALSE(unset.IsSet());
  EXPECT_FALSE(static_cast<bool>(unset));
  EXPECT_NE(unset, year_one);
  EXPECT_LT(unset, year_one);
  EXPECT_LT(unset, Timestamp::ParseRFC3339("0000-01-01T00:00:00Z"));
  // Unset is a state of its own and not second 0; otherwise a real time of 1970-01-01T00:00:00Z
  // would look missing.
  EXPECT_NE(unset, Timestamp::FromUnix(0));
  // A failed parse gives the same value as a default-constructed Timestamp, so nothing about the
  // failure can be read from it.
  EXPECT_EQ(unset, Timestamp::ParseRFC3339("garbage"));
}

TEST(TimestampTest, FormatRFC3339) {
  struct Case {
    Timestamp t;
    const char* want;
  };
  // FromUnix accepts nanoseconds outside 0 to 999999999 and carries them: (0, -1) becomes second
  // -1 with 999999999 ns. Trailing zeros of the fraction are dropped, so 1000 ns prints as
  // .000001. With offset 1050, which is 17 min 30 s, the text shows +00:17 and a wall clock of
  // 00:17:00 rather than 00:17:30.
  const std::vector<Case> cases = {
      {Timestamp{}, ""},
      {Timestamp::FromUnix(0), "1970-01-01T00:00:00Z"},
      {Timestamp::FromUnix(1, 500000000), "1970-01-01T00:00:01.5Z"},
      {Timestamp::FromUnix(0, 123456789), "1970-01-01T00:00:00.123456789Z"},
      {Timestamp::FromUnix(0, 1000), "1970-01-01T00:00:00.000001Z"},
      {Timestamp::FromUnix(-1, 0), "1969-12-31T23:59:59Z"},
      {Timestamp::FromUnix(0, -1), "1969-12-31T23:59:59.999999999Z"},
      {Timestamp::FromUnix(kLeapDay2024, 0, 19800), "2024-02-29T05:30:00+05:30"},
      {Timestamp::FromUnix(kLeapDay2024, 0, -34200), "2024-02-28T14:30:00-09:30"},
      {Timestamp::FromUnix(-62135596800), "0001-01-01T00:00:00Z"},
      {Timestamp::FromUnix(-59042995200), "0099-01-01T00:00:00Z"},
      // An offset finer than a minute is shown truncated; the wall clock follows the shown offset,
      // so the text still names the same instant.
      {Timestamp::FromUnix(0, 0, 1050), "1970-01-01T00:17:00+00:17"},
      {Timestamp::FromUnix(0, 0, 59), "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.t.FormatRFC3339(), c.want);
  }
}

// The texts are already in canonical form, with no trailing zeros in the fraction and "Z" for a
// zero offset. Without that the formatted text could not equal the input exactly.
TEST(TimestampTest, FormatRoundTrips) {
  for (const char* text :
       {"2024-02-29T05:30:00+05:30", "2006-01-02T15:04:05.999999999-07:00", "1999-12-31T23:59:59Z",
        "0000-01-01T00:00:00Z", "9999-12-31T23:59:59.1+23:59", "2020-06-01T00:00:00.12-00:30"}) {
    SCOPED_TRACE(text);
    const Timestamp t = Timestamp::ParseRFC3339(text);
    ASSERT_TRUE(t.IsSet());
    EXPECT_EQ(t.FormatRFC3339(), text);
    const Timestamp back = Timestamp::ParseRFC3339(t.FormatRFC3339());
    EXPECT_EQ(back, t);
    // Needed besides the equality above, which would hold even if the offset had been lost.
    EXPECT_EQ(back.OffsetSeconds(), t.OffsetSeconds());
  }
  // "-00:00" and lower-case letters come back in the canonical form.
  EXPECT_EQ(Timestamp::ParseRFC3339("2024-01-01t00:00:00.100-00:00").FormatRFC3339(),
            "2024-01-01T00:00:00.1Z");
}

// A sys_time carries no offset, so the way back needs it as a separate argument.
TEST(TimestampTest, ToSysTimeGivesTheInstantInUTC) {
  using std::chrono::nanoseconds;
  using std::chrono::sys_time;
  struct Case {
    const char* text;
    std::optional<std::int64_t> nanos_since_epoch;  // empty: no sys_time<nanoseconds> holds it
  };
  // INT64_MIN nanoseconds floors to second -9223372037 plus 145224192 ns. That second times
  // 1000000000 is already below the 64-bit range although the sum fits, so a conversion that
  // multiplies first and adds afterwards would overflow on a valid value.
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00Z", 0},
      // The offset is not part of the instant.
      {"2024-02-29T05:30:00.000000007+05:30", kLeapDay2024 * 1'000'000'000 + 7},
      {"1969-12-31T23:59:59.9Z", -100'000'000},
      // The ends of what 64 bits of nanoseconds hold.
      {"2262-04-11T23:47:16.854775807Z", INT64_MAX},
      {"2262-04-11T23:47:16.854775808Z", std::nullopt},
      {"1677-09-21T00:12:43.145224192Z", INT64_MIN},
      {"1677-09-21T00:12:43.145224191Z", std::nullopt},
      {"0001-01-01T00:00:00Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Timestamp t = Timestamp::ParseRFC3339(c.text);
    ASSERT_TRUE(t.IsSet());
    const auto sys = t.ToSysTime();
    // Asserted before either optional is dereferenced, so both are known to hold a value once the
    // empty rows have been skipped.
    ASSERT_EQ(sys.has_value(), c.nanos_since_epoch.has_value());
    if (!sys) continue;
    EXPECT_EQ(sys->time_since_epoch().count(), *c.nanos_since_epoch);
    // Back again, with the offset given separately, it is the same value written the same way.
    const Timestamp back = Timestamp::FromSysTime(*sys, t.Offset());
    EXPECT_EQ(back, t);
    // Comparing the text also covers the offset, which the equality above leaves out.
    EXPECT_EQ(back.FormatRFC3339(), t.FormatRFC3339());
  }
  EXPECT_FALSE(Timestamp().ToSysTime().has_value());
  EXPECT_FALSE(Timestamp().ToSysSeconds().has_value());
  // Whole seconds reach every year a Timestamp holds, flooring the fraction.
  EXPECT_EQ(Timestamp::ParseRFC3339("0001-01-01T00:00:00Z").ToSysSeconds()->time_since_epoch(),
            std::chrono::seconds(-62135596800));
  // Half a second before the epoch floors to -1. Truncation toward zero would give 0 and move the
  // time past the epoch.
  EXPECT_EQ(Timestamp::ParseRFC3339("1969-12-31T23:59:59.5Z").ToSysSeconds()->time_since_epoch(),
            std::chrono::seconds(-1));
}

// The time point is taken as UTC and the offset only moves the wall clock: 05:30 UTC with an
// offset of 5h 30min is written 11:00:00+05:30.
TEST(TimestampTest, FromSysTimeTakesAnyPrecisionAndAnOffset) {
  using namespace std::chrono;
  struct Case {
    Timestamp t;
    const char* formatted;
  };
  // An offset of 24 hours or more either way makes the result unset, which formats as an empty
  // string. The INT64_MAX row matters because its low 32 bits read as -1, so a range check made
  // after narrowing to 32 bits would accept it.
  const std::vector<Case> cases = {
      {Timestamp::FromSysTime(sys_days{2024y / February / 29}), "2024-02-29T00:00:00Z"},
      // A day count no sys_time of nanoseconds holds.
      {Timestamp::FromSysTime(sys_days{1y / January / 1}), "0001-01-01T00:00:00Z"},
      {Timestamp::FromSysTime(sys_days{2024y / February / 29} + 5h + 30min, 5h + 30min),
       "2024-02-29T11:00:00+05:30"},
      {Timestamp::FromSysTime(sys_seconds{seconds{0}}, -minutes{570}), "1969-12-31T14:30:00-09:30"},
      // Before the epoch the fraction counts forward from the earlier second.
      {Timestamp::FromSysTime(sys_time<milliseconds>{milliseconds{-1500}}),
       "1969-12-31T23:59:58.5Z"},
      // Finer than nanoseconds is truncated toward the past.
      {Timestamp::FromSysTime(time_point<system_clock, duration<std::int64_t, std::pico>>{
           duration<std::int64_t, std::pico>{-1}}),
       "1969-12-31T23:59:59.999999999Z"},
      {Timestamp::FromSysTime(sys_time<nanoseconds>{nanoseconds{INT64_MAX}}),
       "2262-04-11T23:47:16.854775807Z"},
      {Timestamp::FromSysTime(sys_time<nanoseconds>{nanoseconds{INT64_MIN}}),
       "1677-09-21T00:12:43.145224192Z"},
      {Timestamp::FromSysTime(sys_seconds{}, hours{23} + minutes{59}), "1970-01-01T23:59:00+23:59"},
      // No zone is a day or more from UTC.
      {Timestamp::FromSysTime(sys_seconds{}, hours{24}), ""},
      {Timestamp::FromSysTime(sys_seconds{}, -hours{24}), ""},
      {Timestamp::FromSysTime(sys_seconds{}, seconds{INT64_MAX}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formatted);
    EXPECT_EQ(c.t.FormatRFC3339(), c.formatted);
  }
  const Timestamp offset = Timestamp::FromSysTime(sys_seconds{}, 2h);
  EXPECT_EQ(offset.Offset(), 2h);
  EXPECT_EQ(offset.OffsetSeconds(), 7200);
  // The clock's own time points convert without a cast.
  const auto now = system_clock::now();
  EXPECT_EQ(Timestamp::FromSysTime(now).ToSysTime(), time_point_cast<nanoseconds>(now));
}

// Sets TZ for the scope of one test and restores the previous value afterwards.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    // The value is copied into a string because the pointer from getenv may stop being valid once
    // setenv changes the variable.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; localtime_r, for one, is not required to do so by itself.
    tzset();
  }
  ~ScopedTZ() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      // A variable that was absent is removed, not set to an empty string, which is a different
      // setting to the C library.
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would restore TZ a second time, possibly in the middle of another scope.
  ScopedTZ(const ScopedTZ&) = delete;
  ScopedTZ& operator=(const ScopedTZ&) = delete;

 private:
  // Empty when TZ was not set at all, which is distinct from TZ set to an empty string.
  std::optional<std::string> old_;
};

TEST(TimestampTest, FromUnixLocalUsesOffsetAtThatInstant) {
  // POSIX rule: UTC-5 in winter, UTC-4 from the second Sunday of March to the first of November.
  ScopedTZ tz("EST5EDT,M3.2.0,M11.1.0");
  struct Case {
    std::int64_t millis;
    std::int64_t seconds;
    std::int32_t nanos;
    std::int32_t offset;
    const char* formatted;
  };
  // The two 2024 rows are midnight UTC on January 1 and July 1. They get -18000 and -14400 under
  // the same rule, so the offset has to be looked up for the instant itself and not for the time
  // of the call. The count -1500 floors to second -2 plus 500 ms.
  const std::vector<Case> cases = {
      {1704067200123, 1704067200, 123000000, -18000, "2023-12-31T19:00:00.123-05:00"},
      {1719792000000, 1719792000, 0, -14400, "2024-06-30T20:00:00-04:00"},
      // Negative counts floor: -1 ms is the last millisecond before the epoch.
      {-1, -1, 999000000, -18000, "1969-12-31T18:59:59.999-05:00"},
      {-1500, -2, 500000000, -18000, "1969-12-31T18:59:58.5-05:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formatted);
    const Timestamp t = Timestamp::FromUnixMillisLocal(c.millis);
    ASSERT_TRUE(t.IsSet());
    EXPECT_EQ(t.UnixSeconds(), c.seconds);
    EXPECT_EQ(t.Nanos(), c.nanos);
    EXPECT_EQ(t.OffsetSeconds(), c.offset);
    EXPECT_EQ(t.FormatRFC3339(), c.formatted);
    // FromUnix is given no offset here, yet the values are equal because only the instant counts.
    EXPECT_EQ(t, Timestamp::FromUnix(c.seconds, c.nanos));
  }
  const Timestamp s = Timestamp::FromUnixSecondsLocal(1719792000);
  EXPECT_EQ(s.UnixSeconds(), 1719792000);
  EXPECT_EQ(s.Nanos(), 0);
  EXPECT_EQ(s.OffsetSeconds(), -14400);
}

// A local zone with no offset is written with "Z", the same as a time made directly in UTC.
TEST(TimestampTest, FromUnixLocalInUTC) {
  ScopedTZ tz("UTC0");
  const Timestamp t = Timestamp::FromUnixSecondsLocal(0);
  EXPECT_EQ(t.OffsetSeconds(), 0);
  EXPECT_EQ(t.FormatRFC3339(), "1970-01-01T00:00:00Z");
}

}  // namespace
}  // namespace tessary
