#include "core/date_time.hpp"

#include <cstddef>

namespace tessary::core {

std::string WithDateTimeT(std::string_view text) {
  constexpr std::size_t kDateLength = 10;  // "2006-01-02"
  std::string out(text);
  if (out.size() > kDateLength && out[kDateLength] == ' ') out[kDateLength] = 'T';
  return out;
}

Timestamp ParseRFC3339OrUTC(std::string_view text) {
  if (Timestamp t = Timestamp::ParseRFC3339(text)) return t;
  return Timestamp::ParseDateTimeUTC(text);
}

}  // namespace tessary::core
