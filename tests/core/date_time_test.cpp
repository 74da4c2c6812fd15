#include "core/date_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tessary::core {
namespace {

// 2024-01-16T10:00:00Z.
constexpr std::int64_t kJan16 = 1705399200;
constexpr std::int64_t kDay = 86400;

TEST(CLocaleDateTest, ReadsTheDateCommandForm) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t seconds = 0;
    std::int32_t offset = 0;
  };
  const std::vector<Case> cases = {
      {"Tue Jan 16 10:00:00 UTC 2024", true, kJan16},
      // A single-digit day, blank-padded as `date` writes it, bare, or zero-padded.
      {"Tue Jan  2 10:00:00 UTC 2024", true, kJan16 - 14 * kDay},
      {"Tue Jan 2 10:00:00 UTC 2024", true, kJan16 - 14 * kDay},
      {"Tue Jan 02 10:00:00 UTC 2024", true, kJan16 - 14 * kDay},
      {"Thu Feb 29 00:00:00 UTC 2024", true, 1709164800},
      {"Thu Jan  1 00:00:00 UTC 1970", true, 0},
      {"Sun Dec 31 23:59:59 UTC 2023", true, kJan16 - 15 * kDay - 10 * 3600 - 1},
      // Every month name.
      {"Wed Mar  6 00:00:00 UTC 2024", true, 1709683200},
      {"Sat Jun 15 12:00:00 UTC 2024", true, 1718452800},
      {"Tue Oct  1 00:00:00 UTC 2024", true, 1727740800},
      {"Mon Apr  1 00:00:00 UTC 2024", true, 1711929600},
      {"Wed May  1 00:00:00 UTC 2024", true, 1714521600},
      {"Mon Jul  1 00:00:00 UTC 2024", true, 1719792000},
      {"Thu Aug  1 00:00:00 UTC 2024", true, 1722470400},
      {"Sun Sep  1 00:00:00 UTC 2024", true, 1725148800},
      {"Fri Nov  1 00:00:00 UTC 2024", true, 1730419200},
      {"Sun Dec  1 00:00:00 UTC 2024", true, 1733011200},
      // Other names of UTC, and numeric zones, whose offset is kept.
      {"Tue Jan 16 10:00:00 GMT 2024", true, kJan16},
      {"Tue Jan 16 10:00:00 UT 2024", true, kJan16},
      {"Tue Jan 16 10:00:00 Z 2024", true, kJan16},
      {"Tue Jan 16 11:00:00 +0100 2024", true, kJan16, 3600},
      {"Tue Jan 16 04:30:00 -0530 2024", true, kJan16, -19800},
      {"Tue Jan 16 11:00:00 +01:00 2024", true, kJan16, 3600},
      {"Tue Jan 16 10:00:00 +0000 2024", true, kJan16},
      {"Tue Jan 16 10:00:00 -0000 2024", true, kJan16},
      // Surrounding white space and a line end.
      {"  Tue Jan 16 10:00:00 UTC 2024\n", true, kJan16},
      // Zone names other than UTC's mean different offsets in different places.
      {"Tue Jan 16 10:00:00 CET 2024", false},
      {"Tue Jan 16 10:00:00 EST 2024", false},
      {"Tue Jan 16 10:00:00 utc 2024", false},
      {"Tue Jan 16 10:00:00 +01 2024", false},
      {"Tue Jan 16 10:00:00 +2400 2024", false},
      {"Tue Jan 16 10:00:00 +0160 2024", false},
      {"Tue Jan 16 10:00:00 +01000 2024", false},
      {"Tue Jan 16 10:00:00 0100 2024", false},
      // Fields out of range, missing, extra, or in another order.
      {"Fri Feb 30 10:00:00 UTC 2024", false},
      {"Tue Jan 32 10:00:00 UTC 2024", false},
      {"Tue Jan  0 10:00:00 UTC 2024", false},
      {"Tue Jan 123 10:00:00 UTC 2024", false},
      {"Tue Jan 16 24:00:00 UTC 2024", false},
      {"Tue Jan 16 10:60:00 UTC 2024", false},
      {"Tue Jan 16 10:00:60 UTC 2024", false},
      {"Tue Jan 16 10:00 UTC 2024", false},
      {"Tue Jan 16 10:00:00.5 UTC 2024", false},
      {"Tue Jan 16 1:00:00 UTC 2024", false},
      {"Tue Jan 16 10:00:00 UTC 24", false},
      {"Tue Jan 16 10:00:00 UTC 20245", false},
      {"Tue Jan 16 10:00:00 2024", false},
      {"Jan 16 10:00:00 UTC 2024", false},
      {"Tue Jan 16 10:00:00 UTC 2024 extra", false},
      {"Tue 16 Jan 10:00:00 UTC 2024", false},
      {"Tue, 16 Jan 2024 10:00:00 GMT", false},
      {"Tues Jan 16 10:00:00 UTC 2024", false},
      {"Tue January 16 10:00:00 UTC 2024", false},
      {"tue jan 16 10:00:00 UTC 2024", false},
      {"Tue Jan +6 10:00:00 UTC 2024", false},
      {"2024-01-16T10:00:00Z", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Timestamp t = ParseCLocaleDate(c.text);
    ASSERT_EQ(t.IsSet(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(t.UnixSeconds(), c.seconds);
    EXPECT_EQ(t.Nanos(), 0);
    EXPECT_EQ(t.OffsetSeconds(), c.offset);
  }
}

}  // namespace
}  // namespace tessary::core
