// Timestamp: an instant with nanosecond resolution plus the UTC offset it was written in, with a
// distinguished unset value. A plain value type; parsing never throws.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessary/export.hpp"

namespace tessary {

class TESSARY_EXPORT Timestamp {
 public:
  /// The unset Timestamp (distinct from every parsed time, including 0001-01-01T00:00:00Z).
  constexpr Timestamp() = default;

  /// The instant `seconds` + `nanos` after the Unix epoch, expressed at `offset_seconds` from UTC.
  static Timestamp FromUnix(std::int64_t seconds, std::int32_t nanos = 0,
                            std::int32_t offset_seconds = 0);
  /// The instant `time` (a point in UTC, e.g. std::chrono::system_clock::now() or a sys_days),
  /// expressed at `offset` from UTC; finer than nanoseconds is truncated toward the past. An offset
  /// of 24 hours or more either way (which no zone has) gives the unset Timestamp.
  template <class Duration>
  static Timestamp FromSysTime(std::chrono::sys_time<Duration> time,
                               std::chrono::seconds offset = std::chrono::seconds{0}) {
    if (offset <= -std::chrono::hours{24} || offset >= std::chrono::hours{24}) return {};
    // Seconds toward zero and the signed rest (FromUnix floors it), so that nothing is ever
    // converted to a range it does not fit, not even at the ends of a sys_time of nanoseconds.
    const auto since = time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::floor<std::chrono::nanoseconds>(since - seconds);
    return FromUnix(seconds.count(), static_cast<std::int32_t>(nanos.count()),
                    static_cast<std::int32_t>(offset.count()));
  }
  /// Instants from epoch seconds or milliseconds, carrying the host's local offset at that instant.
  static Timestamp FromUnixSecondsLocal(std::int64_t seconds);
  static Timestamp FromUnixMillisLocal(std::int64_t millis);

  /// RFC 3339 date-time: "2006-01-02T15:04:05.999999999+07:00", "Z" or a numeric offset; "T"/"Z" in
  /// either letter case. Fields are range-checked. Unset on failure.
  static Timestamp ParseRFC3339(std::string_view text);
  /// A date-time without zone ("2006-01-02T15:04:05", fraction allowed), taken as UTC. Unset on
  /// failure, also when anything follows the seconds.
  static Timestamp ParseDateTimeUTC(std::string_view text);
  /// A plain date ("2006-01-02") at midnight UTC. Unset on failure.
  static Timestamp ParseDate(std::string_view text);

  bool IsSet() const { return set_; }
  explicit operator bool() const { return set_; }

  /// Seconds since the Unix epoch (of the instant), and the nanoseconds within that second.
  std::int64_t UnixSeconds() const { return seconds_; }
  std::int32_t Nanos() const { return nanos_; }
  /// The offset from UTC the time was written in, in seconds.
  std::int32_t OffsetSeconds() const { return offset_; }
  std::chrono::seconds Offset() const { return std::chrono::seconds{offset_}; }

  /// The instant as a std::chrono time point in UTC (the offset is not part of it: see Offset()).
  /// Empty when unset, and when the instant lies outside what a sys_time of nanoseconds holds
  /// (1677-09-21 to 2262-04-11).
  std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> ToSysTime() const;
  /// The instant in whole seconds (the fraction dropped toward the past); empty only when unset.
  /// Covers every Timestamp, years 0000 to 9999 included.
  std::optional<std::chrono::sys_seconds> ToSysSeconds() const;

  /// RFC 3339 with the stored offset ("Z" for UTC) and the shortest exact fraction of a second;
  /// the empty text when unset.
  std::string FormatRFC3339() const;

  /// Comparisons compare instants; the unset value orders before every set value.
  friend bool operator==(const Timestamp& a, const Timestamp& b) {
    return a.set_ == b.set_ && a.seconds_ == b.seconds_ && a.nanos_ == b.nanos_;
  }
  friend std::strong_ordering operator<=>(const Timestamp& a, const Timestamp& b) {
    if (auto c = a.set_ <=> b.set_; c != 0) return c;
    if (auto c = a.seconds_ <=> b.seconds_; c != 0) return c;
    return a.nanos_ <=> b.nanos_;
  }

 private:
  std::int64_t seconds_ = 0;
  std::int32_t nanos_ = 0;
  std::int32_t offset_ = 0;
  bool set_ = false;
};

}  // namespace tessary
