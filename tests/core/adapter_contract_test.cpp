// Every built-in adapter held to one contract, operation by operation: a 404 is NotFoundError for
// the package, a server error is the HTTPError itself, a mistyped document is a DecodeError naming
// its path, the smallest valid answer gives empty lists, unsafe names are refused before any
// request, one trailing "/" of the base URL is dropped, never more, and the dependencies of a
// version the registry lacks are a NotFoundError for that version. Each adapter's probe
// (support/adapter_probes.hpp) supplies its name, its documents and its known exceptions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/builtin.hpp"
#include "support/adapter_probes.hpp"
#include "support/fake_transport.hpp"
#include "tessary/tessary.hpp"

namespace tessary {
namespace {

using testing::AdapterProbe;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;
using testing::Check;
using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;
using testing::kMissingVersion;
using testing::kProbeBase;

// Names that would change what a request asks for, or ask for no package at all.
// A base URL and how many "/" follow the host in what is built from it: one trailing "/" is
// dropped, never more.
struct SlashCase {
  std::string base;
  std::size_t slashes;
};
const std::vector<SlashCase>& SlashCases() {
  static const std::vector<SlashCase> cases = {{std::string(kProbeBase), 1},
                                               {std::string(kProbeBase) + "/", 1},
                                               {std::string(kProbeBase) + "//", 2}};
  return cases;
}

constexpr std::string_view kUnsafeNames[] = {"a?b", "a#b", "a%2e", "..", "", "a\r\nb"};

// The adapter's own declared data.
const core::AdapterSpec& DeclaredData(std::string_view id) {
  for (const core::BuiltinAdapter& a : core::BuiltinAdapters()) {
    if (a.spec->id == id) return *a.spec;
  }
  ADD_FAILURE() << id << " is not built in";
  static constexpr core::AdapterSpec kNone{};
  return kNone;
}

std::vector<std::string> BuiltinIds() {
  std::vector<std::string> ids;
  for (const core::BuiltinAdapter& a : core::BuiltinAdapters()) ids.emplace_back(a.spec->id);
  return ids;
}

std::string OpName(unsigned op) {
  switch (op) {
    case testing::kFetchPackage:
      return "FetchPackage";
    case testing::kFetchVersions:
      return "FetchVersions";
    case testing::kFetchDependencies:
      return "FetchDependencies";
    case testing::kFetchMaintainers:
      return "FetchMaintainers";
  }
  return "?";
}

// What a fake registry answers: bodies by URL, and the answer to every other URL (a 404 unless
// set).
struct Scene {
  std::vector<std::pair<std::string, FakeResponse>> answers;
  std::optional<FakeResponse> otherwise;

  // Answers with `docs`.
  static Scene Of(const std::vector<testing::Doc>& docs) {
    Scene scene;
    for (const testing::Doc& doc : docs) {
      scene.answers.emplace_back(doc.url, FakeResponse::Ok(doc.body));
    }
    return scene;
  }
  // The answer at `url` replaced by `response` (or added).
  Scene& Answer(const std::string& url, FakeResponse response) {
    for (auto& [at, answer] : answers) {
      if (at == url) {
        answer = std::move(response);
        return *this;
      }
    }
    answers.emplace_back(url, std::move(response));
    return *this;
  }
  // Every URL at kProbeBase moved to `base` as the adapter normalises it.
  Scene& Rebase(std::string_view base) {
    std::string_view root = base;
    if (root.ends_with('/')) root.remove_suffix(1);
    for (auto& [url, answer] : answers) {
      if (url.starts_with(kProbeBase)) url = std::string(root) + url.substr(kProbeBase.size());
    }
    return *this;
  }
};

// One call of one operation: the number of entries it gave (1 for a package) or its error, and
// every URL it requested.
struct Outcome {
  Result<std::size_t> result = std::size_t{0};
  std::vector<std::string> urls;
};

template <class T>
Result<std::size_t> Count(const Result<T>& r, std::size_t n) {
  if (!r) return std::unexpected(r.error());
  return n;
}

// `op` of the probe's adapter at `base`, for the probe's name unless another is given (and, for
// FetchDependencies, `version`).
Outcome Call(const AdapterProbe& probe, unsigned op, const Scene& scene,
             std::string_view base = kProbeBase, std::optional<std::string_view> name = {},
             std::string_view version = {}) {
  auto fake = std::make_shared<FakeTransport>();
  for (const auto& [url, answer] : scene.answers) fake->Add(url, answer);
  if (scene.otherwise) fake->SetDefault(*scene.otherwise);
  auto made = New(probe.id, base, FakeClient(fake));
  Outcome out;
  if (!made) {
    out.result = std::unexpected(made.error());
    return out;
  }
  const Registry& registry = **made;
  const Context ctx = Context::Background();
  const std::string_view n = name.value_or(probe.name);
  switch (op) {
    case testing::kFetchPackage:
      out.result = Count(registry.FetchPackage(ctx, n), 1);
      break;
    case testing::kFetchVersions: {
      auto r = registry.FetchVersions(ctx, n);
      out.result = Count(r, r ? r->size() : 0);
      break;
    }
    case testing::kFetchDependencies: {
      auto r = registry.FetchDependencies(ctx, n, version);
      out.result = Count(r, r ? r->size() : 0);
      break;
    }
    case testing::kFetchMaintainers: {
      auto r = registry.FetchMaintainers(ctx, n);
      out.result = Count(r, r ? r->size() : 0);
      break;
    }
  }
  out.urls = fake->RequestedURLs();
  return out;
}

std::string Describe(const Outcome& o) {
  std::string text = o.result ? "gave " + std::to_string(*o.result) + " entries"
                              : "failed with \"" + o.result.error().Message() + "\"";
  text += ", requesting";
  if (o.urls.empty()) text += " nothing";
  for (const std::string& url : o.urls) text += " " + url;
  return text;
}

// NotFoundError for the probe's package, or for `version` of it.
AssertionResult NotFoundFor(const AdapterProbe& probe, const Outcome& o,
                            std::string_view version = {}) {
  std::string expected = std::string(probe.id) + ": package " + probe.name;
  if (!version.empty()) expected.append(" version ").append(version);
  expected += " not found";
  const NotFoundError* nf = o.result ? nullptr : o.result.error().As<NotFoundError>();
  if (nf == nullptr || nf->Version != version || !o.result.error().Is(ErrNotFound) ||
      o.result.error().Message() != expected) {
    return AssertionFailure() << "expected \"" << expected << "\"; " << Describe(o);
  }
  return AssertionSuccess();
}

AssertionResult ServerError(const Outcome& o, int status, std::string_view url) {
  const HTTPError* http = o.result ? nullptr : o.result.error().As<HTTPError>();
  if (http == nullptr || http->StatusCode != status || (!url.empty() && http->URL != url)) {
    return AssertionFailure() << "expected the HTTPError " << status << " of "
                              << (url.empty() ? std::string_view("a request") : url) << "; "
                              << Describe(o);
  }
  return AssertionSuccess();
}

AssertionResult Entries(const Outcome& o, std::size_t n) {
  if (!o.result || *o.result != n) {
    return AssertionFailure() << "expected " << n << " entries; " << Describe(o);
  }
  return AssertionSuccess();
}

AssertionResult EmptyWithoutRequest(const Outcome& o) {
  if (!o.result || *o.result != 0 || !o.urls.empty()) {
    return AssertionFailure() << "expected an empty list without any request; " << Describe(o);
  }
  return AssertionSuccess();
}

// Every URL at the probe's host continues with exactly `slashes` "/" characters.
AssertionResult Slashes(const std::vector<std::string>& urls, std::size_t slashes) {
  for (const std::string& url : urls) {
    if (!url.starts_with(kProbeBase)) continue;
    std::size_t n = 0;
    while (kProbeBase.size() + n < url.size() && url[kProbeBase.size() + n] == '/') ++n;
    if (n != slashes) return AssertionFailure() << url << " has " << n << " \"/\" after the host";
  }
  return AssertionSuccess();
}

bool Contains(const std::vector<std::string>& urls, std::string_view url) {
  return std::find(urls.begin(), urls.end(), url) != urls.end();
}

// A URL with an empty piece in its path ("a//b"): a request for something other than was meant.
bool HasEmptyPiece(std::string_view url) {
  const std::size_t scheme = url.find("://");
  return url.find("//", scheme == std::string_view::npos ? 0 : scheme + 3) !=
         std::string_view::npos;
}

// `text` in quotes, with CR and LF written as escapes, for messages.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

class Contract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    probe_ = testing::ProbeFor(GetParam());
    ASSERT_NE(probe_, nullptr) << GetParam() << " has no probe in support/adapter_probes.hpp";
  }

  const AdapterProbe& Probe() const { return *probe_; }
  bool Requests(unsigned op) const { return (probe_->requests & op) != 0; }
  const std::vector<testing::Doc>& OneVersion() const {
    return probe_->one_version.empty() ? probe_->bare : probe_->one_version;
  }
  // The one_version answer with the documents that say the registry lacks kMissingVersion.
  Scene MissingVersionScene() const {
    Scene scene = Scene::Of(OneVersion());
    for (const testing::Doc& doc : Probe().missing_version) {
      scene.Answer(doc.url, FakeResponse::Ok(doc.body));
    }
    return scene;
  }
  // Whether `op` does without the one_version document at `url`.
  bool Optional(unsigned op, std::string_view url) const {
    for (const testing::Doc& doc : OneVersion()) {
      if (doc.url == url) return (doc.optional & op) != 0;
    }
    return false;
  }

  // Records one case: the contract holds, or, for a case the probe lists as an exception, the
  // exception still shows.
  void Expect(Check check, unsigned op, std::string_view url, const AssertionResult& holds,
              std::string_view scenario) const {
    const testing::Exception* known = nullptr;
    for (const testing::Exception& e : probe_->exceptions) {
      if (e.check == check && (e.ops & op) != 0 && (e.url.empty() || e.url == url)) known = &e;
    }
    if (known == nullptr) {
      EXPECT_TRUE(holds) << OpName(op) << ", " << scenario;
    } else {
      EXPECT_FALSE(holds) << OpName(op) << ", " << scenario
                          << ": the contract holds now; remove the probe's exception \""
                          << known->why << "\"";
    }
  }

  // The one_version documents that `op` reads and cannot do without, in probe order.
  std::vector<std::string> VitalDocuments(unsigned op) const {
    const Outcome read = Call(Probe(), op, Scene::Of(OneVersion()));
    std::vector<std::string> urls;
    for (const testing::Doc& doc : OneVersion()) {
      if (!Optional(op, doc.url) && Contains(read.urls, doc.url)) urls.push_back(doc.url);
    }
    return urls;
  }

  // A 404 for every URL, and for each document in turn, is NotFoundError for the package.
  void CheckNotFound(unsigned op) const {
    const Outcome none = Call(Probe(), op, Scene{});
    if (!Requests(op)) {
      EXPECT_TRUE(EmptyWithoutRequest(none)) << OpName(op);
      return;
    }
    Expect(Check::kNotFound, op, "", NotFoundFor(Probe(), none), "every URL 404");
    for (const std::string& url : VitalDocuments(op)) {
      const Outcome o =
          Call(Probe(), op, Scene::Of(OneVersion()).Answer(url, FakeResponse::Status(404)));
      Expect(Check::kNotFound, op, url, NotFoundFor(Probe(), o), "404 at " + url);
    }
  }

  // A server error for every URL (after retries: the fake client makes one attempt), and for each
  // document in turn, is that request's HTTPError.
  void CheckServerError(unsigned op) const {
    Scene failing;
    failing.otherwise = FakeResponse::Status(500, "busy");
    const Outcome all = Call(Probe(), op, failing);
    if (!Requests(op)) {
      EXPECT_TRUE(EmptyWithoutRequest(all)) << OpName(op);
      return;
    }
    Expect(Check::kServerError, op, "", ServerError(all, 500, ""), "every URL 500");
    for (const std::string& url : VitalDocuments(op)) {
      const Outcome o =
          Call(Probe(), op, Scene::Of(OneVersion()).Answer(url, FakeResponse::Status(503, "down")));
      Expect(Check::kServerError, op, url, ServerError(o, 503, url), "503 at " + url);
    }
  }

  // Each mistyped document, in place of its one_version document, fails every operation that
  // reads it (and cannot do without it) with a DecodeError at the document's path.
  void CheckMistyped(unsigned op) const {
    if (!Requests(op)) GTEST_SKIP() << "requests nothing";
    if (Probe().mistyped.empty()) GTEST_SKIP() << "reads only texts its parsers take as they are";
    const Outcome read = Call(Probe(), op, Scene::Of(OneVersion()));
    bool checked = false;
    for (const testing::BadDoc& bad : Probe().mistyped) {
      if (!Contains(read.urls, bad.url) || Optional(op, bad.url)) continue;
      checked = true;
      const Outcome o =
          Call(Probe(), op, Scene::Of(OneVersion()).Answer(bad.url, FakeResponse::Ok(bad.body)));
      const DecodeError* decode = o.result ? nullptr : o.result.error().As<DecodeError>();
      AssertionResult holds = AssertionSuccess();
      if (decode == nullptr || decode->Path != bad.path || decode->Detail.empty()) {
        holds = AssertionFailure()
                << "expected a DecodeError at \"" << bad.path << "\"; " << Describe(o);
      }
      Expect(Check::kMistyped, op, bad.url, holds, "mistyped " + bad.url);
    }
    if (!checked) GTEST_SKIP() << "reads none of the mistyped documents";
  }

  // The smallest valid answer gives empty lists (or, where the probe says so, NotFoundError),
  // and no request has an empty piece.
  void CheckBare(unsigned op) const {
    const Outcome o = Call(Probe(), op, Scene::Of(Probe().bare));
    if (!Requests(op)) {
      EXPECT_TRUE(EmptyWithoutRequest(o)) << OpName(op);
      return;
    }
    AssertionResult holds = AssertionSuccess();
    if ((Probe().bare_not_found & op) != 0) {
      holds = NotFoundFor(Probe(), o);
    } else {
      holds = Entries(o, op == testing::kFetchPackage       ? 1
                         : op == testing::kFetchMaintainers ? Probe().bare_maintainers
                                                            : 0);
    }
    for (const std::string& url : o.urls) {
      if (holds && HasEmptyPiece(url)) holds = AssertionFailure() << "requested " << url;
    }
    Expect(Check::kBare, op, "", holds, "the bare answer");
  }

  // The one_version answer gives the package, its one version and no dependency.
  void CheckOneVersion(unsigned op) const {
    if (Probe().one_version.empty()) GTEST_SKIP() << "the probe has no one_version answer";
    const Outcome o = Call(Probe(), op, Scene::Of(Probe().one_version));
    if (!Requests(op)) {
      EXPECT_TRUE(EmptyWithoutRequest(o)) << OpName(op);
    } else if (op == testing::kFetchPackage || op == testing::kFetchVersions) {
      EXPECT_TRUE(Entries(o, 1)) << OpName(op);
    } else if (op == testing::kFetchDependencies) {
      EXPECT_TRUE(Entries(o, 0)) << OpName(op);
    } else {
      EXPECT_TRUE(o.result.has_value()) << OpName(op) << " " << Describe(o);
    }
  }

  // The adapter base refuses unsafe names before the adapter sees them.
  void CheckUnsafeNames(unsigned op) const {
    {
      auto made = New(Probe().id, "", FakeClient(std::make_shared<FakeTransport>()));
      ASSERT_TRUE(made.has_value());
      // The check lives in the base, so every built-in adapter must derive from it.
      ASSERT_NE(dynamic_cast<const core::AdapterBase*>(made->get()), nullptr)
          << "not on the adapter base, which refuses unsafe names";
    }
    for (std::string_view name : kUnsafeNames) {
      const Outcome o = Call(Probe(), op, Scene::Of(OneVersion()), kProbeBase, name);
      const std::string expected = "invalid package name: " + std::string(name);
      EXPECT_TRUE(!o.result && o.result.error().Message() == expected &&
                  o.result.error().Is(ErrInvalidName) && o.urls.empty())
          << OpName(op) << " of " << Quoted(name) << ": expected " << Quoted(expected)
          << " before any request; " << Describe(o);
    }
  }

  // One trailing "/" of the base URL is dropped, never more.
  void CheckBaseURLSlashes(unsigned op) const {
    for (const SlashCase& c : SlashCases()) {
      const Outcome o = Call(Probe(), op, Scene::Of(Probe().bare).Rebase(c.base), c.base);
      if (!Requests(op)) {
        EXPECT_TRUE(EmptyWithoutRequest(o)) << OpName(op) << " at " << c.base;
        continue;
      }
      EXPECT_TRUE(std::any_of(
          o.urls.begin(), o.urls.end(),
          [](const std::string& u) { return u.starts_with(std::string(kProbeBase) + "/"); }))
          << OpName(op) << " made no request to its base URL " << c.base << "; " << Describe(o);
      EXPECT_TRUE(Slashes(o.urls, c.slashes)) << OpName(op) << " at base " << c.base;
    }
  }

  void CheckDefaultBaseURL(unsigned op) const {
    const std::string prefix = std::string(DeclaredData(Probe().id).default_url) + "/";
    const Outcome o = Call(Probe(), op, Scene{}, "");
    if (!Requests(op)) {
      EXPECT_TRUE(EmptyWithoutRequest(o)) << OpName(op);
      return;
    }
    EXPECT_TRUE(std::any_of(o.urls.begin(), o.urls.end(),
                            [&](const std::string& u) { return u.starts_with(prefix); }))
        << OpName(op) << " made no request under " << prefix << "; " << Describe(o);
  }

  // The dependencies of a version the registry lacks, beside the one it has, are a NotFoundError
  // for that version, not for the package.
  void CheckMissingVersion() const {
    const unsigned op = testing::kFetchDependencies;
    const Outcome o = Call(Probe(), op, MissingVersionScene(), kProbeBase, {}, kMissingVersion);
    if (!Requests(op)) {
      EXPECT_TRUE(EmptyWithoutRequest(o)) << OpName(op);
      return;
    }
    Expect(Check::kMissingVersion, op, "", NotFoundFor(Probe(), o, kMissingVersion),
           "version " + std::string(kMissingVersion));
  }

  // An operation the probe says requests does; one it says does not gives an empty list without
  // any request, whatever the registry holds.
  void CheckRequests(unsigned op) const {
    for (const Scene& scene : {Scene{}, Scene::Of(Probe().bare), Scene::Of(OneVersion())}) {
      const Outcome o = Call(Probe(), op, scene);
      if (Requests(op)) {
        EXPECT_FALSE(o.urls.empty()) << OpName(op) << " made no request; " << Describe(o);
      } else {
        EXPECT_TRUE(EmptyWithoutRequest(o)) << OpName(op);
      }
    }
  }

 private:
  const AdapterProbe* probe_ = nullptr;
};

std::string IdName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

// The same cases for each operation, one test suite per operation, so that a failure reads
// "AdapterContract/FetchMaintainers.On404/hackage".
#define TESSARY_OPERATION_CONTRACT(Operation, kOp)                                 \
  class Operation : public Contract {};                                            \
  TEST_P(Operation, On404) { CheckNotFound(kOp); }                                 \
  TEST_P(Operation, On5xx) { CheckServerError(kOp); }                              \
  TEST_P(Operation, MistypedDocument) { CheckMistyped(kOp); }                      \
  TEST_P(Operation, BareDocument) { CheckBare(kOp); }                              \
  TEST_P(Operation, OneVersionDocuments) { CheckOneVersion(kOp); }                 \
  TEST_P(Operation, UnsafeNamesRefusedBeforeAnyRequest) { CheckUnsafeNames(kOp); } \
  TEST_P(Operation, BaseURLSlashes) { CheckBaseURLSlashes(kOp); }                  \
  TEST_P(Operation, EmptyBaseURLMeansTheDefault) { CheckDefaultBaseURL(kOp); }     \
  TEST_P(Operation, RequestsAsTheProbeSays) { CheckRequests(kOp); }                \
  INSTANTIATE_TEST_SUITE_P(AdapterContract, Operation, ::testing::ValuesIn(BuiltinIds()), IdName)

TESSARY_OPERATION_CONTRACT(FetchPackage, testing::kFetchPackage);
TESSARY_OPERATION_CONTRACT(FetchVersions, testing::kFetchVersions);
TESSARY_OPERATION_CONTRACT(FetchDependencies, testing::kFetchDependencies);
TESSARY_OPERATION_CONTRACT(FetchMaintainers, testing::kFetchMaintainers);

#undef TESSARY_OPERATION_CONTRACT

TEST_P(FetchDependencies, MissingVersion) { CheckMissingVersion(); }

// What holds for the adapter as a whole.
class Adapter : public Contract {};

// The probe describes the adapter as it is: FetchPackage starts at the probe's URL, and every
// document of the probe is read by some operation (those for the missing version by
// FetchDependencies of it).
TEST_P(Adapter, ProbeMatchesTheAdapter) {
  std::vector<std::string> read;
  for (unsigned op : {testing::kFetchPackage, testing::kFetchVersions, testing::kFetchDependencies,
                      testing::kFetchMaintainers}) {
    const Outcome o = Call(Probe(), op, Scene::Of(Probe().bare));
    const Outcome deep = Call(Probe(), op, Scene::Of(Probe().one_version));
    if (op == testing::kFetchPackage) {
      ASSERT_FALSE(o.urls.empty());
      EXPECT_EQ(o.urls.front(), Probe().url);
    }
    read.insert(read.end(), o.urls.begin(), o.urls.end());
    read.insert(read.end(), deep.urls.begin(), deep.urls.end());
  }
  const Outcome missing = Call(Probe(), testing::kFetchDependencies, MissingVersionScene(),
                               kProbeBase, {}, kMissingVersion);
  read.insert(read.end(), missing.urls.begin(), missing.urls.end());
  for (const auto* docs : {&Probe().bare, &Probe().one_version, &Probe().missing_version}) {
    for (const testing::Doc& doc : *docs) {
      EXPECT_TRUE(Contains(read, doc.url)) << doc.url << " is read by no operation";
    }
  }
  for (const testing::BadDoc& bad : Probe().mistyped) {
    EXPECT_TRUE(Contains(read, bad.url)) << bad.url << " is read by no operation";
  }
}

// Built URLs follow the base URL rule as requests do.
TEST_P(Adapter, BuiltURLSlashes) {
  for (const SlashCase& c : SlashCases()) {
    auto made = New(Probe().id, c.base, FakeClient(std::make_shared<FakeTransport>()));
    ASSERT_TRUE(made.has_value()) << made.error().Message();
    const URLBuilder& urls = (*made)->URLs();
    std::vector<std::string> built;
    for (const char* version : {"", "1.0.0"}) {
      built.push_back(urls.Registry(Probe().name, version));
      built.push_back(urls.Download(Probe().name, version));
      built.push_back(urls.Documentation(Probe().name, version));
    }
    EXPECT_TRUE(Slashes(built, c.slashes)) << "at base " << c.base;
  }
}

INSTANTIATE_TEST_SUITE_P(AdapterContract, Adapter, ::testing::ValuesIn(BuiltinIds()), IdName);

}  // namespace
}  // namespace tessary
