// Haxe serialization on arbitrary text, alone and as the Haxelib service's remoting answer. A value
// read writes back to a text that reads to the same value, and writing that is stable; texts are
// valid UTF-8; a remoting answer reads as its value does. Through the adapter the three fetches
// accept the same answers, refuse unreadable ones with a DecodeError and an exception with
// NotFoundError, and return only valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/haxe_serialization.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "haxelib/haxelib.hpp"
#include "records_check.hpp"

namespace tessary::fuzz {
namespace {

using core::haxe::Value;

bool ValidValue(const Value& v) {
  if (const std::string* s = v.AsString()) return core::IsValidUTF8(*s);
  if (const core::haxe::Items* items = v.AsSequence()) {
    for (const Value& item : *items) {
      if (!ValidValue(item)) return false;
    }
  }
  for (const core::haxe::Fields* fields : {v.AsObject(), v.AsStringMap()}) {
    if (fields == nullptr) continue;
    for (const auto& [key, field] : *fields) {
      if (!core::IsValidUTF8(key) || !ValidValue(field)) return false;
    }
  }
  if (const core::haxe::IntEntries* entries = v.AsIntMap()) {
    for (const auto& [key, entry] : *entries) {
      if (!ValidValue(entry)) return false;
    }
  }
  if (const Value* thrown = v.AsException()) return ValidValue(*thrown);
  return true;
}

bool EndsInBlank(std::string_view text) {
  return !text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n');
}

}  // namespace
}  // namespace tessary::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary;
  using namespace tessary::fuzz;
  const std::string_view text = AsText(data, size);

  auto value = core::haxe::Decode(text);
  if (value) {
    FUZZ_CHECK(ValidValue(*value));
    const std::string written = core::haxe::Writer().Write(*value).Text();
    auto again = core::haxe::Decode(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *value);
    FUZZ_CHECK(core::haxe::Writer().Write(*again).Text() == written);
  } else {
    FUZZ_CHECK(value.error().As<DecodeError>() != nullptr);
  }

  const std::string answer = "hxr" + std::string(text);
  auto remoting = core::haxe::ReadRemotingAnswer(answer);
  if (value) {
    FUZZ_CHECK(remoting.has_value() && *remoting == *value);
  } else if (!EndsInBlank(text)) {
    FUZZ_CHECK(!remoting.has_value());
  }

  auto transport = std::make_shared<MemoryTransport>();
  transport->Serve("http://haxelib.test/api/3.0/index.n", answer);
  const haxelib::Registry registry("http://haxelib.test", MemoryClient(transport));
  const Context& ctx = Context::Background();
  auto pkg = registry.FetchPackage(ctx, "lib");
  auto versions = registry.FetchVersions(ctx, "lib");
  auto maintainers = registry.FetchMaintainers(ctx, "lib");
  // The service answered every call: no package-info document was asked for.
  FUZZ_CHECK(transport->Requested().size() == 3);
  FUZZ_CHECK(pkg.has_value() == versions.has_value());
  FUZZ_CHECK(pkg.has_value() == maintainers.has_value());
  if (!pkg) {
    if (!remoting) FUZZ_CHECK(pkg.error().As<DecodeError>() != nullptr);
    if (remoting && remoting->AsException() != nullptr) {
      FUZZ_CHECK(pkg.error().Is(ErrNotFound));
    }
    return 0;
  }
  FUZZ_CHECK(remoting.has_value() && remoting->AsObject() != nullptr);
  FUZZ_CHECK(ValidText(*pkg));
  FUZZ_CHECK(pkg->Metadata.size() == 3);
  for (const Version& v : *versions) {
    FUZZ_CHECK(ValidText(v));
    FUZZ_CHECK(v.Licenses == pkg->Licenses);
    if (v.PublishedAt.IsSet()) FUZZ_CHECK(v.PublishedAt.FormatRFC3339().size() >= 20);
  }
  for (const Maintainer& m : *maintainers) {
    FUZZ_CHECK(ValidText(m.Login) && ValidText(m.Name) && !m.Login.empty());
    FUZZ_CHECK(m.Role == "owner" || m.Role == "contributor");
  }
  return 0;
}
