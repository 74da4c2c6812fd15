// What the tests need to know of each built-in adapter to drive it through the shared contract
// (tests/core/adapter_contract_test.cpp): a well-formed package name of its ecosystem, the
// documents of the smallest valid answer and of a package with one version, mistyped documents,
// which operations request, and the cases where the adapter is known to break the contract. One
// probe per built-in adapter, keyed by id; the documents are at the base URL kProbeBase.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::testing {

/// The base URL the probes' documents live under.
inline constexpr std::string_view kProbeBase = "http://registry.test";

/// A version that no probe's registry has.
inline constexpr std::string_view kMissingVersion = "99.99.99";

/// The operations of an adapter, as bits of a set.
enum Op : unsigned {
  kFetchPackage = 1u << 0,
  kFetchVersions = 1u << 1,
  kFetchDependencies = 1u << 2,  // with an empty version
  kFetchMaintainers = 1u << 3,
};
inline constexpr unsigned kEveryOp =
    kFetchPackage | kFetchVersions | kFetchDependencies | kFetchMaintainers;

/// A document at one URL, and the operations that do without it (for which a failed request for
/// it is not an error).
struct Doc {
  std::string url;
  std::string body;
  unsigned optional = 0;
};

/// A document that the adapter's decoder refuses, in place of the document at the same URL, and
/// the path its DecodeError names ("" for the document as a whole).
struct BadDoc {
  std::string url;
  std::string body;
  std::string path;
};

/// The parts of the contract.
enum class Check {
  kNotFound,        // a 404 gives NotFoundError for the package
  kServerError,     // a 5xx gives the HTTPError itself
  kMistyped,        // a mistyped document gives a DecodeError naming its path
  kBare,            // the smallest valid answer gives empty lists, without failure or empty pieces
  kMissingVersion,  // dependencies of a version the registry lacks: NotFoundError for that version
};

/// A case where the adapter is known to break the contract: `check` of the operations `ops`, for
/// the document at `url` failing (every case of the check when empty). The battery verifies that
/// the case still breaks, so that a fix shows up as a failure asking to remove the entry.
struct Exception {
  Check check;
  unsigned ops;
  std::string url;
  std::string_view why;
};

struct AdapterProbe {
  std::string_view id;
  std::string name;  // a well-formed package name of the ecosystem
  std::string url;   // the first URL FetchPackage requests
  /// The smallest valid answer: every document the operations read for it.
  std::vector<Doc> bare = {};
  /// A package with one version, whose documents reach what the operations read after the first
  /// document; each document fails in turn in the 404, 5xx and mistyped cases. The bare answer
  /// when empty.
  std::vector<Doc> one_version = {};
  /// Documents read, beside one_version's, only when asked for kMissingVersion: the answer that
  /// says the registry lacks it, where that is not a 404 (a search without hits, say).
  std::vector<Doc> missing_version = {};
  /// Mistyped documents, each in place of one of one_version's; none when everything the adapter
  /// reads is text its parsers take whatever it holds.
  std::vector<BadDoc> mistyped = {};
  /// The operations that request; the others give an empty list without any request.
  unsigned requests = kEveryOp;
  /// The operations for which the bare answer means that the package does not exist.
  unsigned bare_not_found = 0;
  /// The entries FetchMaintainers gives for the bare answer.
  std::size_t bare_maintainers = 0;
  std::vector<Exception> exceptions = {};
};

/// `path` at kProbeBase.
inline std::string At(std::string_view path) { return std::string(kProbeBase) + std::string(path); }

inline const std::vector<AdapterProbe>& AdapterProbes() {
  static const std::vector<AdapterProbe> probes = [] {
    return std::vector<AdapterProbe>{
        {.id = "cargo",
         .name = "serde",
         .url = At("/api/v1/crates/serde"),
         .bare = {{At("/api/v1/crates/serde"), "{}"}, {At("/api/v1/crates/serde/owners"), "{}"}},
         .one_version = {{At("/api/v1/crates/serde"), R"({"versions": [{"num": "1.0.0"}]})"},
                         {At("/api/v1/crates/serde/1.0.0/dependencies"), "{}"},
                         {At("/api/v1/crates/serde/owners"), "{}"}},
         .mistyped = {{At("/api/v1/crates/serde"), R"({"crate": {"id": 1}})", "crate.id"},
                      {At("/api/v1/crates/serde/1.0.0/dependencies"),
                       R"({"dependencies": [{"optional": "no"}]})", "dependencies[0].optional"},
                      {At("/api/v1/crates/serde/owners"), R"({"users": 1})", "users"}}},
        {.id = "clojars",
         .name = "ring/ring-core",
         .url = At("/api/artifacts/ring/ring-core"),
         .bare = {{At("/api/artifacts/ring/ring-core"), "{}"}},
         .mistyped = {{At("/api/artifacts/ring/ring-core"), R"({"description": 1})",
                       "description"}}},
        {.id = "cocoapods",
         .name = "AFNetworking",
         .url = At("/api/v1/pods/AFNetworking"),
         .bare = {{At("/api/v1/pods/AFNetworking"), "{}"},
                  {At("/api/v1/pods/AFNetworking/specs/latest"), "{}"}},
         .mistyped = {{At("/api/v1/pods/AFNetworking"), R"({"owners": {}})", "owners"},
                      {At("/api/v1/pods/AFNetworking/specs/latest"), R"({"name": 1})", "name"}}},
        {.id = "composer",
         .name = "monolog/monolog",
         .url = At("/packages/monolog/monolog.json"),
         .bare = {{At("/packages/monolog/monolog.json"), "{}"}},
         .mistyped = {{At("/packages/monolog/monolog.json"), R"({"package": {"name": 1}})",
                       "package.name"}}},
        {.id = "conda",
         .name = "numpy",
         .url = At("/package/conda-forge/numpy"),
         .bare = {{At("/package/conda-forge/numpy"), "{}"}},
         .mistyped = {{At("/package/conda-forge/numpy"), R"({"files": [{"version": 1}]})",
                       "files[0].version"}}},
        {.id = "cpan",
         .name = "Moose",
         .url = At("/v1/release/Moose"),
         .bare = {{At("/v1/release/Moose"), "{}"},
                  {At("/v1/release/_search?q=distribution:Moose&size=100&sort=date:desc"), "{}"}},
         // The search for the version finds no release.
         .missing_version = {{At("/v1/release/_search?q=distribution%3AMoose+AND+version%3A99.99.99"
                                 "&size=1&sort=date:desc"),
                              "{}"}},
         .mistyped = {{At("/v1/release/Moose"), R"({"license": "MIT"})", "license"},
                      {At("/v1/release/_search?q=distribution:Moose&size=100&sort=date:desc"),
                       R"({"hits": {"hits": 1}})", "hits.hits"}},
         // A release search without hits: the distribution has no release.
         .bare_not_found = kFetchVersions},
        {.id = "cran",
         .name = "ggplot2",
         .url = At("/web/packages/ggplot2/DESCRIPTION"),
         .bare = {{At("/web/packages/ggplot2/DESCRIPTION"), ""},
                  {At("/src/contrib/Archive/ggplot2/"), "", kEveryOp}},
         .one_version = {{At("/web/packages/ggplot2/DESCRIPTION"), "Version: 1.0\n"},
                         {At("/src/contrib/Archive/ggplot2/"), "", kEveryOp}},
         .exceptions = {{Check::kBare, kFetchVersions, "",
                         "an empty DESCRIPTION file gives one version with an empty number"}}},
        {.id = "dub",
         .name = "vibe-d",
         .url = At("/api/packages/vibe-d/info"),
         .bare = {{At("/api/packages/vibe-d/info"), "{}"}},
         .mistyped = {{At("/api/packages/vibe-d/info"), R"({"owner": false})", "owner"}}},
        {.id = "elm",
         .name = "elm/json",
         .url = At("/packages/elm/json/releases.json"),
         .bare = {{At("/packages/elm/json/releases.json"), "{}"}},
         .one_version = {{At("/packages/elm/json/releases.json"), R"({"1.0.0": 1})"},
                         {At("/packages/elm/json/1.0.0/elm.json"), "{}"}},
         .mistyped = {{At("/packages/elm/json/releases.json"), R"({"1.0.0": "today"})",
                       R"(["1.0.0"])"},
                      {At("/packages/elm/json/1.0.0/elm.json"), R"({"summary": 1})", "summary"}},
         // The author, whose account holds the package.
         .bare_maintainers = 1,
         .exceptions =
             {{Check::kBare, kFetchPackage, "",
               "without releases it asks for \"/packages/elm/json//elm.json\" and returns "
               "that request's HTTPError 404"},
              {Check::kNotFound, kFetchPackage, At("/packages/elm/json/1.0.0/elm.json"),
               "returns the elm.json request's HTTPError 404 as it is, where "
               "FetchDependencies makes it a NotFoundError"}}},
        {.id = "gem",
         .name = "rails",
         .url = At("/api/v1/gems/rails.json"),
         .bare = {{At("/api/v1/gems/rails.json"), "{}"},
                  {At("/api/v1/versions/rails.json"), "[]"},
                  {At("/api/v1/gems/rails/owners.json"), "[]"}},
         .mistyped = {{At("/api/v1/gems/rails.json"), R"({"downloads": "many"})", "downloads"},
                      {At("/api/v1/versions/rails.json"), R"([{"number": 1}])", "[0].number"},
                      {At("/api/v1/gems/rails/owners.json"), R"([{"id": "x"}])", "[0].id"}}},
        {
            .id = "golang",
            .name = "github.com/pkg/errors",
            .url = At("/github.com/pkg/errors/@v/list"),
            .bare = {{At("/github.com/pkg/errors/@v/list"), ""},
                     {At("/github.com/pkg/errors/@latest"), "{}"}},
            .one_version = {{At("/github.com/pkg/errors/@v/list"), "v1.0.0\n"},
                            {At("/github.com/pkg/errors/@v/v1.0.0.info"), "{}", kEveryOp},
                            {At("/github.com/pkg/errors/@latest"), R"({"Version": "v1.0.0"})"},
                            {At("/github.com/pkg/errors/@v/v1.0.0.mod"), ""}},
            .mistyped = {{At("/github.com/pkg/errors/@latest"), R"({"Version": 1})", "Version"}},
            .requests = kFetchPackage | kFetchVersions | kFetchDependencies,
            // A module without any listed version counts as not found.
            .bare_not_found = kFetchPackage,
        },
        {.id = "hackage",
         .name = "aeson",
         .url = At("/package/aeson/preferred"),
         .bare = {{At("/package/aeson/preferred"), "{}"}},
         .one_version = {{At("/package/aeson/preferred"), R"({"normal-version": ["1.0"]})"},
                         {At("/package/aeson-1.0/aeson.cabal"), ""},
                         {At("/package/aeson-1.0/upload-time"), "", kEveryOp}},
         // A package without normal versions counts as not found.
         .bare_not_found = kEveryOp,
         .exceptions =
             {
                 {Check::kNotFound, kFetchPackage, At("/package/aeson-1.0/aeson.cabal"),
                  "returns the unversioned cabal file's HTTPError 404 as it is, where "
                  "FetchDependencies and FetchMaintainers make it a NotFoundError"},
             }},
        {.id = "haxelib",
         .name = "lime",
         // The remoting call comes first; its 404 (unscripted) sends the adapter to the JSON
         // document that mirrors serve, which the documents below answer.
         .url = At("/api/3.0/index.n"),
         .bare = {{At("/api/3.0/package-info/lime"), "{}"}},
         .mistyped = {{At("/api/3.0/package-info/lime"), R"({"tags": "game"})", "tags"}}},
        {
            .id = "hex",
            .name = "plug",
            .url = At("/api/packages/plug"),
            .bare = {{At("/api/packages/plug"), "{}"}},
            .one_version = {{At("/api/packages/plug"), R"({"releases": [{"version": "1.0.0"}]})"},
                            {At("/api/packages/plug/releases/1.0.0"), "{}", kFetchVersions}},
            .mistyped = {{At("/api/packages/plug"), R"({"meta": {"licenses": "MIT"}})",
                          "meta.licenses"},
                         {At("/api/packages/plug/releases/1.0.0"), R"({"requirements": []})",
                          "requirements"}},
        },
        {.id = "julia",
         .name = "JSON",
         .url = At("/J/JSON/Package.toml"),
         .bare = {{At("/J/JSON/Package.toml"), ""}, {At("/J/JSON/Versions.toml"), ""}},
         // The registry leaves out Deps.toml and Compat.toml when they would be empty.
         .one_version = {{At("/J/JSON/Package.toml"), ""},
                         {At("/J/JSON/Versions.toml"), "[\"1.0.0\"]\n"},
                         {At("/J/JSON/Deps.toml"), "", kEveryOp},
                         {At("/J/JSON/Compat.toml"), "", kEveryOp}},
         .requests = kFetchPackage | kFetchVersions | kFetchDependencies},
        {.id = "luarocks",
         .name = "lpeg",
         .url = At("/manifest.json"),
         .bare = {{At("/manifest.json"), "{}"}},
         // The package exists whatever happens to its rockspec.
         .one_version = {{At("/manifest.json"), R"({"repository": {"lpeg": {"1.0-1": []}}})"},
                         {At("/lpeg-1.0-1.rockspec"), "", kEveryOp}},
         .mistyped = {{At("/manifest.json"), R"({"repository": {"lpeg": []}})",
                       R"(repository["lpeg"])"}},
         .requests = kFetchPackage | kFetchVersions | kFetchMaintainers,
         // A manifest that does not list the rock.
         .bare_not_found = kFetchPackage | kFetchVersions | kFetchMaintainers},
        {.id = "maven",
         .name = "org.apache.commons:commons-lang3",
         // Away from Maven Central the search service is never asked: the repository's metadata
         // document comes first.
         .url = At("/org/apache/commons/commons-lang3/maven-metadata.xml"),
         .bare = {{At("/org/apache/commons/commons-lang3/maven-metadata.xml"), "<metadata/>"}},
         // FetchPackage describes the artifact without its project document when that fails.
         .one_version = {{At("/org/apache/commons/commons-lang3/maven-metadata.xml"),
                          "<metadata><versioning><latest>1.0</latest><versions><version>1.0"
                          "</version></versions></versioning></metadata>"},
                         {At("/org/apache/commons/commons-lang3/1.0/commons-lang3-1.0.pom"),
                          "<project/>", kFetchPackage}},
         .mistyped = {{At("/org/apache/commons/commons-lang3/maven-metadata.xml"), "<metadata>",
                       ""},
                      {At("/org/apache/commons/commons-lang3/1.0/commons-lang3-1.0.pom"),
                       "<project>", ""}},
         .exceptions = {{Check::kBare, kFetchPackage, "",
                         "metadata without versions makes it ask for the project document of an "
                         "empty version, \"commons-lang3//commons-lang3-.pom\""},
                        {Check::kNotFound, kFetchDependencies,
                         At("/org/apache/commons/commons-lang3/1.0/commons-lang3-1.0.pom"),
                         "a 404 of the project document of the version the metadata names is a "
                         "NotFoundError for that version (\"version 1.0 not found\"), not for "
                         "the package alone"}}},
        {.id = "nimble",
         .name = "jester",
         .url = At("/packages.json"),
         .bare = {{At("/packages.json"), "[]"}},
         .one_version = {{At("/packages.json"),
                          R"([{"name": "jester", "versions": [{"version": "1.0"}]}])"}},
         .mistyped = {{At("/packages.json"), R"([{"name": "jester", "versions": {}}])",
                       "[0].versions"}},
         // A list without the package's entry.
         .bare_not_found = kEveryOp},
        {
            .id = "npm",
            .name = "lodash",
            .url = At("/lodash"),
            .bare = {{At("/lodash"), "{}"}},
            .mistyped = {{At("/lodash"), R"({"name": 1})", "name"}},
        },
        {.id = "nuget",
         .name = "Newtonsoft.Json",
         .url = At("/registration5-gz-semver2/newtonsoft.json/index.json"),
         .bare = {{At("/registration5-gz-semver2/newtonsoft.json/index.json"), "{}"}},
         // An index whose one page is given by its address.
         .one_version = {{At("/registration5-gz-semver2/newtonsoft.json/index.json"),
                          R"({"items": [{"@id": "http://registry.test/page.json"}]})"},
                         {At("/page.json"), R"({"items": [{"catalogEntry": {}}]})"}},
         .mistyped = {{At("/registration5-gz-semver2/newtonsoft.json/index.json"),
                       R"({"items": [{"@id": 1}]})", "items[0].@id"},
                      {At("/page.json"), R"({"items": [{"catalogEntry": {"listed": "yes"}}]})",
                       "items[0].catalogEntry.listed"}},
         // An index without entries holds no package to describe.
         .bare_not_found = kFetchPackage | kFetchDependencies | kFetchMaintainers,
         .exceptions = {{Check::kNotFound, kEveryOp, At("/page.json"),
                         "a 404 of a page the index links to is returned as it is"}}},
        {.id = "pub",
         .name = "http",
         .url = At("/api/packages/http"),
         .bare = {{At("/api/packages/http"), "{}"}, {At("/api/packages/http/publisher"), "{}"}},
         .mistyped = {{At("/api/packages/http"), R"({"latest": {"pubspec": {"license": 2}}})",
                       "latest.pubspec.license"},
                      {At("/api/packages/http/publisher"), R"({"publisherId": 1})",
                       "publisherId"}}},
        {.id = "pypi",
         .name = "requests",
         .url = At("/pypi/requests/json"),
         .bare = {{At("/pypi/requests/json"), "{}"}},
         .mistyped = {{At("/pypi/requests/json"), R"({"info": {"classifiers": "MIT"}})",
                       "info.classifiers"}}},
    };
  }();
  return probes;
}

/// The probe of adapter `id`, or null.
inline const AdapterProbe* ProbeFor(std::string_view id) {
  for (const AdapterProbe& p : AdapterProbes()) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

}  // namespace tessary::testing
