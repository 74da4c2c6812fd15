// The PyPI adapter on a large project document: 400 releases of 50 files each (about 15 MB, the
// shape of a project that ships many wheels per release), served by the in-memory transport.
// "AllFilesStored" decodes the same document into records that keep every file, for comparison
// with the adapter, which keeps only the first file of each release.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pypi/pypi.hpp"
#include "support/fake_transport.hpp"
#include "tessary/json.hpp"

namespace pypibench {

using namespace tessary;

// Builds the JSON text by appending, 400 releases times 50 files, or 20,000 file objects. The
// content is the same on every call, so runs are comparable.
std::string LargeDocument() {
  // The literal ends inside the opening quote of "description"; the filler goes there and the next
  // literal closes the string.
  std::string doc = R"({"info": {"name": "big_project", "summary": "s", "description": ")";
  doc.append(20000, 'x');
  doc += R"(", "classifiers": ["License :: OSI Approved :: MIT License"], "project_urls": )"
         R"({"Source": "https://github.com/o/big"}}, "releases": {)";
  for (int r = 0; r < 400; ++r) {
    // The comma goes before every release but the first, since JSON allows no trailing comma. The
    // file loop does the same.
    if (r > 0) doc += ",";
    // r = 7 gives "1.7.0". Each r gives a different key, which the count of 400 in
    // BM_FetchVersions depends on.
    const std::string version = "1." + std::to_string(r) + ".0";
    doc += "\"" + version + "\": [";
    for (int f = 0; f < 50; ++f) {
      if (f > 0) doc += ",";
      // For r = 7 and f = 3 this is big_project-1.7.0-cp33-cp33-manylinux_2_17_x86_64.whl, used
      // for both "filename" and the end of "url".
      const std::string file = "big_project-" + version + "-cp3" + std::to_string(f) + "-cp3" +
                               std::to_string(f) + "-manylinux_2_17_x86_64.whl";
      // Only the file name and Python tag vary between files. "yanked_reason" is null although
      // File stores it as a string, so BM_AllFilesStored works only if the decoder accepts null
      // there.
      doc +=
          R"({"comment_text": "", "digests": {"blake2b_256": "74902930a8570da112ea8717d18269ebc93332ef34eaf1c33cfd0c1f6ae589c9", )"
          R"("md5": "6eba4801ee66734f07a0977ef8ebe4cd", )"
          R"("sha256": "41b14850223c619d9006b30acda733e756b883fc7e60814205576647190c96e3"}, )"
          R"("downloads": -1, "filename": ")" +
          file +
          R"(", "has_sig": false, "md5_digest": "6eba4801ee66734f07a0977ef8ebe4cd", )"
          R"("packagetype": "bdist_wheel", "python_version": "cp3)" +
          std::to_string(f) +
          R"(", "requires_python": ">=3.8", "size": 1236109, )"
          R"("upload_time": "2024-12-06T00:58:03", )"
          R"("upload_time_iso_8601": "2024-12-06T00:58:03.138172Z", )"
          R"("url": "https://files.pythonhosted.org/packages/74/90/)" +
          file + R"(", "yanked": false, "yanked_reason": null})";
    }
    doc += "]";
  }
  doc += R"(}, "urls": [], "last_serial": 1})";
  return doc;
}

// Keeps most of a file object. Keys such as "filename", "downloads" and "md5_digest" are in the
// document but not in the field table, so the decoder has to pass over them.
struct File {
  std::map<std::string, std::string> digests;
  std::string url, upload_time, yanked_reason, packagetype, requires_python;
  // The initial values here and on size keep a file that lacks these keys from leaving them
  // indeterminate.
  bool yanked = false;
  std::int64_t size = 0;
};
constexpr auto JsonFields(const File*) {
  return json::Fields(
      json::Field("digests", &File::digests), json::Field("url", &File::url),
      json::Field("upload_time", &File::upload_time), json::Field("yanked", &File::yanked),
      json::Field("yanked_reason", &File::yanked_reason),
      json::Field("packagetype", &File::packagetype), json::Checked<std::string>("python_version"),
      json::Field("requires_python", &File::requires_python), json::Field("size", &File::size));
}
// Holds all 20,000 File records at once, which is the storage cost BM_AllFilesStored is there to
// show.
struct Document {
  std::map<std::string, std::vector<File>> releases;
};
// "info", with its 20,000-character description, is checked but not stored, so the stored data is
// the releases alone.
constexpr auto JsonFields(const Document*) {
  return json::Fields(json::Checked<JsonValue>("info"),
                      json::Field("releases", &Document::releases));
}

// Built on the first call and then shared by reference. Each benchmark calls it before its loop,
// so construction is not timed.
const std::string& Doc() {
  static const std::string doc = LargeDocument();
  return doc;
}

void BM_FetchVersions(benchmark::State& state) {
  auto fake = std::make_shared<testing::FakeTransport>();
  // The path has to match what the adapter requests for "big_project" under the base URL given to
  // the registry; change them together.
  fake->AddJSON("http://pypi.test/pypi/big_project/json", Doc());
  pypi::Registry registry("http://pypi.test", testing::FakeClient(fake));
  const Context ctx = Context::Background();
  for (auto _ : state) {
    auto versions = registry.FetchVersions(ctx, "big_project");
    // One version is expected per release, so a result that lost some releases counts as a
    // failure, not as a fast run.
    if (!versions || versions->size() != 400) state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(versions);
  }
  // Counts the whole document per fetch, not the part kept, so the rates of the three benchmarks
  // share one scale.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Doc().size()));
}
BENCHMARK(BM_FetchVersions)->Unit(benchmark::kMillisecond);

// Same document and transport as BM_FetchVersions, so the two differ only in the adapter method
// called.
void BM_FetchPackage(benchmark::State& state) {
  auto fake = std::make_shared<testing::FakeTransport>();
  fake->AddJSON("http://pypi.test/pypi/big_project/json", Doc());
  pypi::Registry registry("http://pypi.test", testing::FakeClient(fake));
  const Context ctx = Context::Background();
  for (auto _ : state) {
    auto pkg = registry.FetchPackage(ctx, "big_project");
    if (!pkg) state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(pkg);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Doc().size()));
}
BENCHMARK(BM_FetchPackage)->Unit(benchmark::kMillisecond);

// Decodes straight from a string, with no transport or adapter mapping in the loop. Allow for that
// when comparing its time with the two fetches.
void BM_AllFilesStored(benchmark::State& state) {
  const std::string body = Doc();
  for (auto _ : state) {
    auto doc = json::Decode<Document>(body);
    if (!doc) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Doc().size()));
}
BENCHMARK(BM_AllFilesStored)->Unit(benchmark::kMillisecond);

}  // namespace pypibench

BENCHMARK_MAIN();
