/*
 * Turns header text into caching decisions and hashes byte strings, with no state kept between
 * calls. FreshUntil is where most of it meets: it takes the directives from ParseCacheControl,
 * looks up Date, Expires and Age with FindHeader, reads the dates with ParseHTTPDate and returns
 * the moment the response goes stale. Malformed input is not reported as an error: a bad max-age
 * or Expires makes the response stale at once, and a bad Date or Age is left out of the sum.
 * StableHash stands apart from the header code.
 */
#include "cache/http_rules.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "core/text.hpp"

namespace tessary::cache {
namespace {

// Equal to kMaxLifetime, so FreshUntil can use a parsed max-age without clamping it again.
constexpr std::int64_t kMaxDeltaSeconds = std::int64_t{1} << 31;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlank(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Delta-seconds: digits only; a value beyond 2^31 is 2^31. Anything else is 0 (stale), as a
// cache must read an invalid freshness as none.
std::int64_t ParseDeltaSeconds(std::string_view text) {
  // A quoted number counts too: max-age="60" gives 60. A lone quote mark is too short for this
  // branch and fails the digit test below.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  std::int64_t n = 0;
  for (char c : text) {
    n = n * 10 + (c - '0');
    // Stopping inside the loop keeps n from overflowing however many digits follow: n is below
    // 2^31 before each step, so n * 10 + 9 still fits in 64 bits.
    if (n >= kMaxDeltaSeconds) return kMaxDeltaSeconds;
  }
  return n;
}

// Calls `each(name, value)` for every directive of one Cache-Control value; commas inside a
// quoted value do not split it.
template <class Each>
void ForEachDirective(std::string_view text, Each each) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    bool quoted = false;
    while (i < text.size() && (quoted || text[i] != ',')) {
      if (text[i] == '"') quoted = !quoted;
      // A backslash inside quotes takes the next character with it, so an escaped quote mark does
      // not end the quoted part. An unclosed quote runs to the end of the text.
      if (quoted && text[i] == '\\' && i + 1 < text.size()) ++i;
      ++i;
    }
    std::string_view item = TrimBlank(text.substr(start, i - start));
    ++i;  // the comma
    if (item.empty()) continue;
    std::string_view name = item;
    std::string_view value;
    // The first '=' splits the item; without one the value stays empty. Quote marks remain part of
    // the value, which is why ParseDeltaSeconds strips them itself.
    if (auto eq = item.find('='); eq != std::string_view::npos) {
      name = TrimBlank(item.substr(0, eq));
      value = TrimBlank(item.substr(eq + 1));
    }
    // The name is lower-cased here so that the callback can compare it with lower-case literals.
    // The value is a view into `text` and must not outlive it.
    each(core::ToLowerASCII(name), value);
  }
}

// Gives 1 to 12, or 0 for a name that is no month. The match is case-sensitive.
int MonthIndex(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t m = 0; m < kMonths.size(); ++m) {
    if (name == kMonths[m]) return static_cast<int>(m) + 1;
  }
  return 0;
}

// Reads a whole number of min_digits to max_digits characters. from_chars accepts a leading minus,
// so "-6" would pass as a two-character day without the sign test. Empty text already fails with
// an error code, so front() is not reached for it.
std::optional<int> Number(std::string_view text, std::size_t min_digits, std::size_t max_digits) {
  if (text.size() < min_digits || text.size() > max_digits) return std::nullopt;
  int n = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.front() == '-' ||
      text.front() == '+') {
    return std::nullopt;
  }
  return n;
}

// "08:49:37" as seconds of the day.
std::optional<int> ParseClock(std::string_view text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  auto h = Number(text.substr(0, 2), 2, 2);
  auto m = Number(text.substr(3, 2), 2, 2);
  auto s = Number(text.substr(6, 2), 2, 2);
  // A leap second is accepted but counted as second 59, so "23:59:60" gives 86399 and stays within
  // its day.
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
  return *h * 3600 + *m * 60 + std::min(*s, 59);
}

std::optional<std::chrono::sys_seconds> MakeTime(int year, int month, int day, int seconds) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year),
                            std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // Catches days the month does not have, such as 31 Feb, before the conversion to sys_days, which
  // needs a valid date. The weekday in the text is not compared with the date.
  if (!date.ok()) return std::nullopt;
  return sys_seconds(sys_days(date)) + std::chrono::seconds(seconds);
}

}  // namespace

CacheControl ParseCacheControl(const Headers& headers) {
  CacheControl cc;
  bool any = false;
  for (const auto& [name, value] : headers) {
    if (!core::EqualFoldASCII(name, "Cache-Control")) continue;
    any = true;
    // Headers and directives add up in one struct: the flags are set and not cleared again, so
    // their order does not matter.
    ForEachDirective(value, [&](const std::string& directive, std::string_view arg) {
      if (directive == "no-store") {
        cc.NoStore = true;
      } else if (directive == "no-cache") {
        cc.NoCache = true;
      } else if (directive == "max-age") {
        const std::int64_t seconds = ParseDeltaSeconds(arg);
        // The smallest max-age wins: 60 and then 10 gives 10. An invalid one parses as 0 and so
        // beats any valid one.
        cc.MaxAge = cc.MaxAge ? std::min(*cc.MaxAge, seconds) : seconds;
      }
    });
  }
  if (!any) {
    for (const auto& [name, value] : headers) {
      if (core::EqualFoldASCII(name, "Pragma") &&
          core::ToLowerASCII(TrimBlank(value)).starts_with("no-cache")) {
        cc.NoCache = true;
      }
    }
  }
  return cc;
}

std::optional<std::chrono::sys_seconds> ParseHTTPDate(std::string_view text) {
  text = TrimBlank(text);
  std::vector<std::string_view> f;
  // asctime pads a one-digit day with a second space, which yields an empty part. Dropping empty
  // parts keeps the field count at five, and the count is what tells the three forms apart.
  for (std::string_view part : core::Split(text, " ")) {
    if (!part.empty()) f.push_back(part);
  }
  if (f.size() == 6 && f[0].size() == 4 && f[0][3] == ',' && f[5] == "GMT") {
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
    auto day = Number(f[1], 2, 2);
    const int month = MonthIndex(f[2]);
    auto year = Number(f[3], 4, 4);
    auto clock = ParseClock(f[4]);
    if (!day || month == 0 || !year || !clock) return std::nullopt;
    return MakeTime(*year, month, *day, *clock);
  }
  if (f.size() == 4 && f[0].size() > 4 && f[0].back() == ',' && f[3] == "GMT") {
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year from 70 on is 19xx.
    auto parts = core::Split(f[1], "-");
    if (parts.size() != 3) return std::nullopt;
    auto day = Number(parts[0], 2, 2);
    const int month = MonthIndex(parts[1]);
    auto year = Number(parts[2], 2, 2);
    auto clock = ParseClock(f[2]);
    if (!day || month == 0 || !year || !clock) return std::nullopt;
    // 69 becomes 2069, while 70 becomes 1970 and 94 becomes 1994.
    return MakeTime(*year < 70 ? 2000 + *year : 1900 + *year, month, *day, *clock);
  }
  // This form names no time zone; its clock time is taken as UTC like the others.
  if (f.size() == 5 && f[0].size() == 3) {
    // asctime: "Sun Nov  6 08:49:37 1994".
    const int month = MonthIndex(f[1]);
    auto day = Number(f[2], 1, 2);
    auto clock = ParseClock(f[3]);
    auto year = Number(f[4], 4, 4);
    if (!day || month == 0 || !year || !clock) return std::nullopt;
    return MakeTime(*year, month, *day, *clock);
  }
  return std::nullopt;
}

TimePoint FreshUntil(const Headers& headers, TimePoint response_time,
                     std::chrono::seconds default_max_age) {
  using std::chrono::seconds;
  const CacheControl cc = ParseCacheControl(headers);
  // Comes before max-age and Expires, so no-cache overrides both. NoStore has no effect on the
  // result here.
  if (cc.NoCache) return response_time;
  // HTTP dates have whole seconds, so the arrival time is cut to the same unit before it is
  // compared with them.
  const auto arrived = std::chrono::floor<seconds>(response_time);
  std::optional<std::chrono::sys_seconds> date;
  if (const std::string* d = FindHeader(headers, "Date")) date = ParseHTTPDate(*d);

  seconds lifetime{};
  if (cc.MaxAge) {
    lifetime = seconds(*cc.MaxAge);
  } else if (const std::string* expires = FindHeader(headers, "Expires")) {
    // An Expires that is no date ("0", "-1") means already expired.
    auto when = ParseHTTPDate(*expires);
    if (!when) return response_time;
    // Measured from the origin's own Date where there is one, so a clock difference between the
    // origin and this machine cancels out. Date 12:00:00 with Expires 12:10:00 gives 600 seconds;
    // an Expires before Date gives 0.
    lifetime = std::clamp(*when - date.value_or(arrived), seconds(0), kMaxLifetime);
  } else {
    // The default runs from arrival, with no age taken off.
    return response_time + std::clamp(default_max_age, seconds(0), kMaxLifetime);
  }

  // The response's age when it arrived: what the caches before us say, or how long ago the origin
  // dated it, whichever is more.
  seconds age{};
  // A Date later than the arrival, from an origin whose clock runs ahead, counts as age 0 rather
  // than adding to the lifetime.
  if (date) age = std::clamp(arrived - *date, seconds(0), kMaxLifetime);
  if (const std::string* a = FindHeader(headers, "Age")) {
    const std::string_view text = TrimBlank(*a);
    if (!text.empty() &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      // With max-age=100, a Date 30 seconds before arrival and Age: 40, the age is 40 and 60
      // seconds of freshness remain.
      age = std::max(age, seconds(ParseDeltaSeconds(text)));
    }
  }
  if (age >= lifetime) return response_time;
  return response_time + (lifetime - age);
}

// The result points into `headers`, so it is valid only while that container is left unchanged.
const std::string* FindHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (core::EqualFoldASCII(key, name)) return &value;
  }
  return nullptr;
}

std::optional<std::string> JoinedHeader(const Headers& headers, std::string_view name) {
  std::optional<std::string> out;
  for (const auto& [key, value] : headers) {
    if (!core::EqualFoldASCII(key, name)) continue;
    // Tests whether a value was found, not whether it is empty: a header present with an empty
    // value gives an empty string, distinct from nothing.
    if (out) {
      *out += ", ";
      *out += value;
    } else {
      out = value;
    }
  }
  return out;
}

// Four independent lanes over 32-byte blocks (the round of xxHash64), so that checking a body of
// tens of megabytes costs a few milliseconds.
std::uint64_t StableHash(std::string_view data, std::uint64_t seed) {
  constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ULL;
  constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4FULL;
  constexpr std::uint64_t kP3 = 0x165667B19E3779F9ULL;
  constexpr std::uint64_t kP4 = 0x85EBCA77C2B2AE63ULL;
  constexpr std::uint64_t kP5 = 0x27D4EB2F165667C5ULL;
  // memcpy allows reads at unaligned addresses. The swap makes a big-endian machine see the same
  // little-endian word, which keeps persisted hashes valid across machines.
  auto word = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
  };
  auto round = [](std::uint64_t acc, std::uint64_t input) {
    acc += input * kP2;
    acc = std::rotl(acc, 31);
    return acc * kP1;
  };
  auto merge = [&](std::uint64_t acc, std::uint64_t lane) {
    acc ^= round(0, lane);
    return acc * kP1 + kP4;
  };
  const char* p = data.data();
  const char* const end = p + data.size();
  std::uint64_t h;
  if (data.size() >= 32) {
    // The lanes start from different values, so equal words in different lanes do not contribute
    // equally. Unsigned wrap-around is intended throughout.
    std::uint64_t v1 = seed + kP1 + kP2, v2 = seed + kP2, v3 = seed, v4 = seed - kP1;
    for (; end - p >= 32; p += 32) {
      v1 = round(v1, word(p));
      v2 = round(v2, word(p + 8));
      v3 = round(v3, word(p + 16));
      v4 = round(v4, word(p + 24));
    }
    h = std::rotl(v1, 1) + std::rotl(v2, 7) + std::rotl(v3, 12) + std::rotl(v4, 18);
    h = merge(merge(merge(merge(h, v1), v2), v3), v4);
  } else {
    h = seed + kP5;
  }
  h += static_cast<std::uint64_t>(data.size());
  // Takes what the lanes left over. Of 45 bytes, 32 go through the lanes, 8 through this loop as
  // one word, and 5 singly through the next loop.
  for (; end - p >= 8; p += 8) h = std::rotl(h ^ round(0, word(p)), 27) * kP1 + kP4;
  for (; p < end; ++p) {
    // The cast to unsigned char matters: plain char may be signed, and bytes from 0x80 up would
    // then hash differently between platforms.
    h ^= static_cast<std::uint64_t>(static_cast<unsigned char>(*p)) * kP5;
    h = std::rotl(h, 11) * kP1;
  }
  // The final shifts and multiplications spread the late input over the whole word. Changing any
  // constant or step here changes the hashes that stores may have persisted.
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

}  // namespace tessary::cache
