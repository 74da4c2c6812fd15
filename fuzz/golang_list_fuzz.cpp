// The Go module proxy's version list, served as arbitrary text to the Go adapter over an in-memory
// transport (the bytes after the first NUL are every version's ".info" document). FetchVersions
// never fails on a served list, gives one Version per non-empty line, asks for the ".info" of each
// listed text that cannot change what is requested and of no other, and every request stays
// under the module's "@v/" path.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "core/url.hpp"
#include "fuzz_support.hpp"
#include "golang/golang.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary;
  using namespace tessary::fuzz;
  const auto [list, info] = SplitOnce(AsText(data, size), std::string_view("\0", 1));
  constexpr std::string_view kPrefix = "http://proxy.test/example.com/!mod/@v/";
  auto transport = std::make_shared<MemoryTransport>();
  transport->Serve(std::string(kPrefix) + "list", std::string(list));

  // The lines the adapter must report, and the ".info" requests it may make.
  std::vector<std::string> lines;
  for (std::string_view line : core::Split(list, "\n")) {
    line = core::TrimSpace(line);
    if (!line.empty()) lines.emplace_back(line);
  }
  std::size_t requestable = 0;
  for (const std::string& line : lines) {
    if (core::CheckRequestName(line)) continue;
    ++requestable;
    transport->Serve(core::EscapeForWire(std::string(kPrefix) + line + ".info"), std::string(info));
  }

  const golang::Registry registry("http://proxy.test", MemoryClient(transport));
  auto versions = registry.FetchVersions(Context::Background(), "example.com/Mod");
  FUZZ_CHECK(versions.has_value());
  FUZZ_CHECK(versions->size() == lines.size());
  FUZZ_CHECK(transport->Requested().size() == 1 + requestable);
  for (const std::string& url : transport->Requested()) {
    FUZZ_CHECK(url.starts_with(kPrefix));
    FUZZ_CHECK(url.find_first_of("?# \r\n") == std::string::npos);
    FUZZ_CHECK(url.find("/./") == std::string::npos && url.find("/../") == std::string::npos);
    // Every "%" is an escape the client wrote.
    for (std::size_t at = url.find('%'); at != std::string::npos; at = url.find('%', at + 1)) {
      FUZZ_CHECK(at + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[at + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(url[at + 2])));
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Version& v = (*versions)[i];
    // The listed text, or the version the ".info" document names.
    if (v.Number != lines[i]) FUZZ_CHECK(!core::CheckRequestName(lines[i]));
    if (!v.PublishedAt.IsSet()) continue;
    FUZZ_CHECK(!core::CheckRequestName(lines[i]));
  }
  return 0;
}
