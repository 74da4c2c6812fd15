// The npm package document, served as arbitrary bytes to the npm adapter over an in-memory
// transport. Every fetch reads the same document by the same rules, so they accept and reject the
// same documents; what they return holds only valid UTF-8, one Version per version text, and the
// fixed metadata keys; the package's licence is that of the version its "latest" tag names.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "fuzz_support.hpp"
#include "npm/npm.hpp"
#include "records_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary;
  using namespace tessary::fuzz;
  auto transport = std::make_shared<MemoryTransport>();
  transport->Serve("http://npm.test/@scope%2Fpkg", std::string(AsText(data, size)));
  const npm::Registry registry("http://npm.test", MemoryClient(transport));
  const Context& ctx = Context::Background();

  auto pkg = registry.FetchPackage(ctx, "@scope/pkg");
  auto versions = registry.FetchVersions(ctx, "@scope/pkg");
  auto maintainers = registry.FetchMaintainers(ctx, "@scope/pkg");
  FUZZ_CHECK(transport->Requested().size() == 3);
  FUZZ_CHECK(pkg.has_value() == versions.has_value());
  FUZZ_CHECK(pkg.has_value() == maintainers.has_value());
  if (!pkg) {
    FUZZ_CHECK(!pkg.error().Message().empty());
    FUZZ_CHECK(!versions.error().Message().empty());
    FUZZ_CHECK(!maintainers.error().Message().empty());
    return 0;
  }
  for (const Maintainer& m : *maintainers) FUZZ_CHECK(ValidText(m.Login) && ValidText(m.Email));

  FUZZ_CHECK(ValidText(*pkg));
  FUZZ_CHECK(pkg->Namespace == npm::ExtractNamespace(pkg->Name));
  FUZZ_CHECK(pkg->Metadata.size() == 2 && pkg->Metadata.contains("dist-tags") &&
             pkg->Metadata.contains("funding"));

  // FetchPackage and FetchVersions read the manifests through records of their own.
  const auto* tags =
      std::get_if<std::map<std::string, std::string>>(&pkg->Metadata.at("dist-tags"));
  FUZZ_CHECK(tags != nullptr);
  auto latest = tags->find("latest");
  if (latest != tags->end() && latest->second.empty()) latest = tags->end();  // any manifest serves
  std::set<std::string> numbers;
  for (const Version& v : *versions) {
    if (latest != tags->end() && v.Number == latest->second)
      FUZZ_CHECK(v.Licenses == pkg->Licenses);
    FUZZ_CHECK(ValidText(v));
    FUZZ_CHECK(numbers.insert(v.Number).second);
    FUZZ_CHECK(v.Metadata.size() == 5);
    const NpmDist* dist = std::get_if<NpmDist>(&v.Metadata.at("dist"));
    FUZZ_CHECK(dist != nullptr);
    FUZZ_CHECK(v.Integrity == (!dist->integrity.empty() ? dist->integrity
                               : !dist->shasum.empty()  ? "sha1-" + dist->shasum
                                                        : std::string()));
    const std::string* deprecated = std::get_if<std::string>(&v.Metadata.at("deprecated"));
    FUZZ_CHECK(deprecated != nullptr);
    FUZZ_CHECK((v.Status == VersionStatus::kDeprecated) == !deprecated->empty());
  }
  return 0;
}
