// The CRAN archive scan on arbitrary text. It never fails, every version it returns has the shape
// of the archive pattern and is followed by ".tar.gz" in the text, and for short inputs and names
// made of letters, digits, "." and "_" it finds exactly what std::regex finds with the same
// pattern (leftmost-first, non-overlapping).
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "cran/cran.hpp"
#include "fuzz_support.hpp"

namespace {

bool IsVersionShape(std::string_view v) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    return i > start;
  };
  if (!digits() || i >= v.size() || v[i] != '.') return false;
  ++i;
  if (!digits()) return false;
  for (; i < v.size(); ++i) {
    if (!((v[i] >= '0' && v[i] <= '9') || v[i] == '.' || v[i] == '-')) return false;
  }
  return true;
}

std::vector<std::string> ReferenceVersions(const std::string& html, const std::string& name) {
  std::string pattern;
  for (const char c : name) {
    if (c == '.') pattern += '\\';
    pattern += c;
  }
  pattern += R"(_([0-9]+\.[0-9]+[0-9.-]*)\.tar\.gz)";
  const std::regex re(pattern);
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator();
       ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary;
  // The first line names the package; the rest is the listing.
  const auto [raw_name, html] = fuzz::SplitOnce(fuzz::AsText(data, size), "\n");
  const std::string_view name = raw_name.substr(0, 32);

  const std::vector<std::string> versions = cran::ParseArchiveVersions(html, name);
  for (const std::string& v : versions) {
    FUZZ_CHECK(IsVersionShape(v));
    FUZZ_CHECK(html.find(std::string(name) + "_" + v + ".tar.gz") != std::string_view::npos);
  }

  // The same listing against a name of letters, digits, dots and underscores made from the first
  // line.
  std::string plain_name;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    plain_name += ".ab1_"[b % 5];
  }
  if (html.size() <= 2048) {
    const std::string listing(html);
    FUZZ_CHECK(cran::ParseArchiveVersions(listing, plain_name) ==
               ReferenceVersions(listing, plain_name));
  }
  return 0;
}
