/*
 * Runs the packagist registry client against canned HTTP responses and checks what it makes of
 * them: URLs, package, version, dependency and maintainer records, and errors. A test first loads
 * a response into a fake transport under the exact document URL, then calls a fetch method on a
 * registry whose client uses that transport, and compares the result or the recorded requests.
 * Tests either share the fixture's registry or build a fresh transport for each case when several
 * cases answer the same URL. The recorded-metadata tests read minified files, expand them, write
 * them back as a package document and serve that to the registry.
 */
#include "packagist/packagist.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"
#include "tessary/tessary.hpp"

namespace tessary::packagist {
namespace {

using testing::FakeClient;
using testing::FakeResponse;
using testing::FakeTransport;

// Has no trailing slash, because tests append "/packages/..." to it directly.
constexpr char kBase[] = "http://registry.test";
// Must stay in step with kBase: it is the URL the registry requests for monolog/monolog, made of
// the base, "/packages/", the name and ".json".
constexpr char kMonologURL[] = "http://registry.test/packages/monolog/monolog.json";

// Returns nullopt when the file can't be opened, which lets callers skip a test or use a fallback
// body instead of failing. An empty file that does open gives an empty string, not nullopt.
std::optional<std::string> ReadFixture(const std::string& relative) {
  // Binary mode keeps the recorded bytes as they are on platforms that would otherwise translate
  // line endings.
  std::ifstream in(std::string(TESSARY_FIXTURES_DIR) + "/" + relative, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes a JsonValue back as JSON text, so tests can reshape recorded documents.
void WriteJSON(const JsonValue& v, std::string& out) {
  // Output is appended to out, which is never cleared here; that is what lets the recursive calls
  // below build one text. The kinds are tried one after the other, and the accessors return a null
  // pointer for a value of another kind.
  if (v.IsNull()) {
    out += "null";
  } else if (const bool* b = v.AsBool()) {
    // The branch was chosen by the pointer being non-null, not by the value it points to, so false
    // arrives here as well and must be told apart.
    out += *b ? "true" : "false";
  } else if (const double* d = v.AsNumber()) {
    // Seventeen significant digits are enough for a double to parse back to the same value, at the
    // price of texts such as 0.10000000000000001 for 0.1. The longest result, with sign, point and
    // a three-digit exponent, is 24 characters, so 32 bytes leave room for the terminator.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    out += buf;
  } else if (const std::string* s = v.AsString()) {
    out += '"';
    for (const char c : *s) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
        out += buf;
      } else {
        // Bytes of multi-byte UTF-8 characters pass through unchanged. The cast to unsigned char
        // in the test above matters for them: where char is signed, a byte such as 0xC3 is
        // negative and would otherwise count as a control character.
        out += c;
      }
    }
    out += '"';
  } else if (const JsonValue::Array* a = v.AsArray()) {
    out += '[';
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i > 0) out += ',';
      WriteJSON((*a)[i], out);
    }
    out += ']';
  } else if (const JsonValue::Object* o = v.AsObject()) {
    out += '{';
    bool first = true;
    for (const auto& [k, member] : *o) {
      if (!first) out += ',';
      first = false;
      // Wrapping the key in a JsonValue sends it through the string branch, so keys get the same
      // quotes and escapes as values.
      WriteJSON(JsonValue(k), out);
      out += ':';
      // Members are written in the order the object yields them. The dependency tests compare
      // ordered lists, so this order is part of what they rely on.
      WriteJSON(member, out);
    }
    out += '}';
  }
}

// The versions of a "composer/2.0" minified list in full: each entry repeats only what changed
// since the one before, and "__unset" removes a key from then on.
std::vector<JsonValue::Object> ExpandMinified(const JsonValue::Array& minified) {
  std::vector<JsonValue::Object> expanded;
  // Carries the accumulated state from one entry to the next. Given {version: 2, license: X},
  // {version: 1} and {version: 0, license: "__unset"}, the results are {2, X}, {1, X} and {0} with
  // no license. The entries must therefore be processed in their original order.
  JsonValue::Object current;
  for (const JsonValue& entry : minified) {
    // Each entry has to be a JSON object, since the pointer is dereferenced without a check.
    for (const auto& [k, v] : *entry.AsObject()) {
      if (const std::string* s = v.AsString(); s != nullptr && *s == "__unset") {
        current.erase(k);
      } else {
        current[k] = v;
      }
    }
    // Stores a copy, so later changes to current leave the versions already expanded untouched.
    expanded.push_back(current);
  }
  return expanded;
}

// Looks up a metadata value that must exist and hold exactly the type T. A missing key or another
// type is reported as a test failure, and an empty T is returned so that the calling test can
// carry on. T needs to be default constructible for that.
template <class T>
const T& Meta(const Metadata& metadata, const std::string& key) {
  // Static because the function returns a reference: a local object would be gone by the time the
  // caller compares it.
  static const T kEmpty{};
  auto it = metadata.find(key);
  if (it == metadata.end()) {
    // ADD_FAILURE is used because the ASSERT macros return without a value, which doesn't compile
    // in a function that returns a reference.
    ADD_FAILURE() << "metadata key " << key << " missing";
    return kEmpty;
  }
  // get_if gives a null pointer on a type mismatch, where std::get would throw and end the test
  // without naming the key.
  const T* value = std::get_if<T>(&it->second);
  if (value == nullptr) {
    ADD_FAILURE() << "metadata key " << key << " has another kind";
    return kEmpty;
  }
  return *value;
}

// Comparing the complete key list catches an unexpected extra key as well as a missing one, which
// single lookups through Meta would not.
std::vector<std::string> Keys(const Metadata& metadata) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : metadata) keys.push_back(k);
  return keys;
}

// Searches by the reported number, so tests don't depend on the order of the versions. The first
// match wins, null means none, and the pointer is valid only while the vector is alive and
// unchanged.
const Version* Find(const std::vector<Version>& versions, const std::string& number) {
  for (const Version& v : versions) {
    if (v.Number == number) return &v;
  }
  return nullptr;
}

// Holds the transport, registry and context for tests that need a single set of responses.
// GoogleTest constructs a new fixture for each test, so responses and recorded requests don't
// carry over.
class PackagistTest : public ::testing::Test {
 protected:
  // Declared before packagist_ because members are initialized in declaration order and the
  // registry's client is built from this pointer. Sharing ownership lets a test add responses and
  // inspect requests while the client uses the same transport.
  std::shared_ptr<FakeTransport> fake_ = std::make_shared<FakeTransport>();
  Registry packagist_{kBase, FakeClient(fake_)};
  Context ctx_ = Context::Background();
};

TEST_F(PackagistTest, URLBuilders) {
  struct Case {
    std::string base, name, version, registry, purl;
  };
  const std::vector<Case> cases = {
      {kBase, "monolog/monolog", "", "http://registry.test/packages/monolog/monolog",
       "pkg:composer/monolog/monolog"},
      {kBase, "monolog/monolog", "3.2.0", "http://registry.test/packages/monolog/monolog#3.2.0",
       "pkg:composer/monolog/monolog@3.2.0"},
      {kBase, "neos/flow", "dev-main", "http://registry.test/packages/neos/flow#dev-main",
       "pkg:composer/neos/flow@dev-main"},
      {"http://mirror.test/", "a/b", "1.0", "http://mirror.test/packages/a/b#1.0",
       "pkg:composer/a/b@1.0"},
      {"http://mirror.test//", "a/b", "", "http://mirror.test//packages/a/b", "pkg:composer/a/b"},
      {"", "a/b", "", "https://packagist.org/packages/a/b", "pkg:composer/a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.name + "@" + c.version);
    Registry r(c.base, FakeClient(fake_));
    EXPECT_EQ(r.URLs().Registry(c.name, c.version), c.registry);
    EXPECT_EQ(r.URLs().PURL(c.name, c.version), c.purl);
    EXPECT_EQ(r.URLs().Download(c.name, c.version), "");
    EXPECT_EQ(r.URLs().Documentation(c.name, c.version), "");
  }
}

TEST_F(PackagistTest, RegisteredAsComposerWithItsDefaultHost) {
  EXPECT_EQ(DefaultURL("composer"), "https://packagist.org");
  // The response is stored under the public host, so the fetch below succeeds only if the empty
  // base passed to New is replaced by the default URL.
  fake_->AddJSON("https://packagist.org/packages/a/b.json", R"({"package": {"name": "a/b"}})");
  auto r = New("composer", "", FakeClient(fake_));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->Ecosystem(), "composer");
  auto pkg = (*r)->FetchPackage(ctx_, "a/b");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(pkg->Name, "a/b");
}

// Shows which source each field has. Homepage, repository and licenses come from the versions,
// where dev-main has only empty values and 3.2.0 supplies all three. The package-level repository
// names another place, so it would show up in the result if it were preferred.
TEST_F(PackagistTest, FetchPackageGathersFromTheVersions) {
  // The requested name goes into the URL as given; the document's own name is reported.
  fake_->AddJSON("http://registry.test/packages/Monolog/Monolog.json", R"({"package": {
    "name": "monolog/monolog", "description": "Sends your logs", "time": "2011-09-27T00:35:19+00:00",
    "maintainers": [{"name": "Seldaek", "avatar_url": "https://a.test/s.png"}],
    "type": "library", "repository": "https://github.com/other/place.git", "language": "PHP",
    "favers": 20000, "downloads": {"total": 1},
    "versions": {
      "dev-main": {"name": "monolog/monolog", "version": "dev-main", "license": [],
                   "homepage": "", "source": {"type": "git", "url": "", "reference": "x"},
                   "require": {"php": ">=8.1"}, "require-dev": {}},
      "3.2.0": {"version": "3.2.0", "license": ["MIT", "Apache-2.0"],
                "homepage": "https://github.com/Seldaek/monolog",
                "source": {"url": "https://github.com/Seldaek/monolog.git.git"}}
    }}})");
  auto pkg = packagist_.FetchPackage(ctx_, "Monolog/Monolog");
  ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
  EXPECT_EQ(fake_->RequestedURLs(),
            std::vector<std::string>{"http://registry.test/packages/Monolog/Monolog.json"});
  EXPECT_EQ(pkg->Name, "monolog/monolog");
  EXPECT_EQ(pkg->Description, "Sends your logs");
  EXPECT_EQ(pkg->Homepage, "https://github.com/Seldaek/monolog");
  EXPECT_EQ(pkg->Repository, "https://github.com/Seldaek/monolog.git");  // ".git" removed once
  // Several licenses are joined with a comma and no space, in the order of the array.
  EXPECT_EQ(pkg->Licenses, "MIT,Apache-2.0");
  EXPECT_TRUE(pkg->Keywords.empty());
  // Taken from the requested "Monolog/Monolog", capital letter included, while Name above comes
  // from the document in lower case.
  EXPECT_EQ(pkg->Namespace, "Monolog");
  EXPECT_EQ(Keys(pkg->Metadata), (std::vector<std::string>{"abandoned", "type"}));
  EXPECT_EQ(Meta<std::string>(pkg->Metadata, "type"), "library");
  // The key is present although the document has no "abandoned" member; its absence is reported as
  // a JSON null.
  EXPECT_TRUE(Meta<JsonValue>(pkg->Metadata, "abandoned").IsNull());
}

// The package's repository is used only when no version has a non-empty source url. One ".git"
// ending is removed whichever of the two supplies the link. Absent and null members both lead to
// empty strings rather than errors.
TEST_F(PackagistTest, RepositoryFallsBackToThePackage) {
  struct Case {
    std::string name;
    std::string package;  // members of "package"
    std::string repository, homepage;
  };
  const std::vector<Case> cases = {
      {"no versions", R"("repository": "https://github.com/a/b.git")", "https://github.com/a/b",
       ""},
      {"versions without a source url",
       R"("repository": "https://gitlab.com/a/b",
          "versions": {"1.0": {"version": "1.0", "source": {"url": ""}}, "2.0": {"version": "2.0"}})",
       "https://gitlab.com/a/b", ""},
      {"a version's source url wins",
       R"("repository": "https://gitlab.com/a/b",
          "versions": {"1.0": {"version": "1.0", "source": {"url": "https://github.com/a/b.git"}}})",
       "https://github.com/a/b", ""},
      {"nothing at all", R"("versions": {"1.0": {"version": "1.0"}})", "", ""},
      {"null members", R"("repository": null, "versions": null)", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate transport for each case, since they all answer the same URL with different
    // documents.
    auto fake = std::make_shared<FakeTransport>();
    fake->AddJSON("http://registry.test/packages/a/b.json",
                  R"({"package": {"name": "a/b", )" + c.package + "}}");
    auto pkg = Registry(kBase, FakeClient(fake)).FetchPackage(ctx_, "a/b");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Repository, c.repository);
    EXPECT_EQ(pkg->Homepage, c.homepage);
    EXPECT_EQ(pkg->Licenses, "");
  }
}

// The namespace is the text before the first slash. Without a slash, as in "monolog", or with
// nothing before it, as in "/b", it is empty; for "a/b/c" it is "a".
TEST(PackagistNamespaceTest, VendorFromTheRequestedName) {
  struct Case {
    std::string name, want;
  };
  const std::vector<Case> cases = {
      {"monolog/monolog", "monolog"}, {"monolog", ""}, {"a/b/c", "a"}, {"/b", ""}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Namespace(c.name), c.want) << c.name;
}

// Only a missing or null member leaves the versions unmarked. The other values tried here,
// including false, mark both versions as deprecated, and the metadata keeps the original JSON
// value with its kind.
TEST_F(PackagistTest, AbandonedMarksEveryVersion) {
  struct Case {
    // Brings its own trailing comma, because it is pasted directly before "versions" and an empty
    // string must still leave valid JSON.
    std::string member;  // the "abandoned" member, or nothing
    JsonValue metadata;
    bool deprecated;
  };
  const std::vector<Case> cases = {
      {"", nullptr, false},
      {R"("abandoned": null,)", nullptr, false},
      {R"("abandoned": true,)", true, true},
      {R"("abandoned": "new/package",)", "new/package", true},
      {R"("abandoned": false,)", false, true},
      {R"("abandoned": {"by": "x"},)", JsonValue::Object{{"by", "x"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    auto fake = std::make_shared<FakeTransport>();
    fake->AddJSON("http://registry.test/packages/a/b.json",
                  R"({"package": {"name": "a/b", )" + c.member + R"( "versions": {
        "1.0": {"version": "1.0"}, "2.0": {"version": "2.0"}}}})");
    Registry r(kBase, FakeClient(fake));
    auto pkg = r.FetchPackage(ctx_, "a/b");
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(Meta<JsonValue>(pkg->Metadata, "abandoned"), c.metadata);
    auto versions = r.FetchVersions(ctx_, "a/b");
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    ASSERT_EQ(versions->size(), 2u);
    for (const Version& v : *versions) {
      EXPECT_EQ(v.Status, c.deprecated ? VersionStatus::kDeprecated : VersionStatus::kNone);
    }
  }
}

// Covers one complete entry, one with a fractional time and a UTC offset, and three with missing,
// empty or unreadable values. An unusable time doesn't fail the fetch; it leaves PublishedAt
// unset.
TEST_F(PackagistTest, FetchVersionsMapsEachEntry) {
  fake_->AddJSON(kMonologURL, R"({"package": {"name": "monolog/monolog", "versions": {
    "v3.2.0": {"version": "3.2.0", "time": "2022-07-24T12:00:55+00:00",
               "license": ["MIT", "GPL-2.0"],
               "dist": {"type": "zip", "url": "https://dl.test/3.2.0.zip", "reference": "r",
                        "shasum": "0a1b2c"}},
    "2.0.0": {"version": "2.0.0", "time": "2019-12-20T14:15:16.5-05:00", "license": ["MIT"],
              "dist": {"type": "tar", "url": "https://dl.test/2.0.0.tar", "shasum": ""}},
    "1.0.0": {"version": "1.0.0", "time": "not a time"},
    "1.0.0-RC1": {"version": "1.0.0-RC1", "time": ""},
    "no-version": {"time": null}
  }}})");
  auto versions = packagist_.FetchVersions(ctx_, "monolog/monolog");
  ASSERT_TRUE(versions.has_value()) << versions.error().Message();
  EXPECT_EQ(fake_->RequestedURLs(), std::vector<std::string>{kMonologURL});
  // All five entries are kept, including the one without a "version", which is reported with an
  // empty number.
  ASSERT_EQ(versions->size(), 5u);

  const Version* v3 = Find(*versions, "3.2.0");  // the "version" field, not the map key
  ASSERT_NE(v3, nullptr);
  EXPECT_EQ(v3->PublishedAt, Timestamp::FromUnix(1658664055));
  EXPECT_EQ(v3->Licenses, "MIT,GPL-2.0");
  // The shasum is stored with an algorithm prefix. An empty or absent shasum gives an empty
  // string, without a bare "sha1-".
  EXPECT_EQ(v3->Integrity, "sha1-0a1b2c");
  EXPECT_EQ(v3->Status, VersionStatus::kNone);
  EXPECT_EQ(Meta<std::string>(v3->Metadata, "dist_url"), "https://dl.test/3.2.0.zip");
  EXPECT_EQ(Meta<std::string>(v3->Metadata, "dist_type"), "zip");

  const Version* v2 = Find(*versions, "2.0.0");
  ASSERT_NE(v2, nullptr);
  // 14:15:16.5 at five hours behind UTC is 19:15:16.5 UTC, hence the whole seconds and 500000000
  // nanoseconds. The expected value is given no offset, so the next line checks that the original
  // one was kept.
  EXPECT_EQ(v2->PublishedAt, Timestamp::FromUnix(1576869316, 500000000));
  EXPECT_EQ(v2->PublishedAt.OffsetSeconds(), -5 * 3600);
  EXPECT_EQ(v2->Licenses, "MIT");
  EXPECT_EQ(v2->Integrity, "");
  EXPECT_EQ(Meta<std::string>(v2->Metadata, "dist_type"), "tar");

  for (const std::string number : {"1.0.0", "1.0.0-RC1", ""}) {
    const Version* v = Find(*versions, number);
    ASSERT_NE(v, nullptr) << number;
    EXPECT_FALSE(v->PublishedAt.IsSet()) << number;
    EXPECT_EQ(v->Licenses, "") << number;
    EXPECT_EQ(v->Integrity, "") << number;
    EXPECT_EQ(Meta<std::string>(v->Metadata, "dist_url"), "") << number;
  }
  // Both keys exist for every version, even where the entry has no "dist"; their values are then
  // empty strings.
  for (const Version& v : *versions) {
    EXPECT_EQ(Keys(v.Metadata), (std::vector<std::string>{"dist_type", "dist_url"})) << v.Number;
  }
}

// A missing, empty or null "versions" counts as success with no entries, not as a decoding error.
TEST_F(PackagistTest, NoVersionsGiveAnEmptyList) {
  for (const std::string package : {R"({"name": "a/b"})", R"({"name": "a/b", "versions": {}})",
                                    R"({"name": "a/b", "versions": null})"}) {
    auto fake = std::make_shared<FakeTransport>();
    fake->AddJSON("http://registry.test/packages/a/b.json", R"({"package": )" + package + "}");
    auto versions = Registry(kBase, FakeClient(fake)).FetchVersions(ctx_, "a/b");
    ASSERT_TRUE(versions.has_value()) << versions.error().Message();
    EXPECT_TRUE(versions->empty()) << package;
  }
}

// Both fetches reject the document for a wrong type anywhere in these members, even one that the
// particular call doesn't report: a malformed "require" fails FetchPackage, and a malformed
// maintainer fails FetchVersions. The last body is cut-off JSON and gives the same kind of error.
TEST_F(PackagistTest, WrongJSONTypesFailBothFetches) {
  const std::vector<std::string> bodies = {
      R"({"package": "monolog/monolog"})",
      R"({"package": {"versions": []}})",
      R"({"package": {"versions": {"1.0": {"require": []}}}})",
      R"({"package": {"versions": {"1.0": {"require-dev": ["a"]}}}})",
      R"({"package": {"versions": {"1.0": {"require": {"php": 8}}}}})",
      R"({"package": {"versions": {"1.0": {"license": "MIT"}}}})",
      R"({"package": {"versions": {"1.0": {"dist": {"reference": 1}}}}})",
      R"({"package": {"maintainers": [{"name": true}]}})",
      R"({"package": {"repository": ["x"]}})",
      "{",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    auto fake = std::make_shared<FakeTransport>();
    fake->AddJSON(kMonologURL, body);
    Registry r(kBase, FakeClient(fake));
    auto pkg = r.FetchPackage(ctx_, "monolog/monolog");
    ASSERT_FALSE(pkg.has_value());
    EXPECT_NE(pkg.error().As<DecodeError>(), nullptr) << pkg.error().Message();
    auto versions = r.FetchVersions(ctx_, "monolog/monolog");
    ASSERT_FALSE(versions.has_value());
    EXPECT_NE(versions.error().As<DecodeError>(), nullptr) << versions.error().Message();
  }
}

TEST_F(PackagistTest, NotFoundAndOtherErrors) {
  // The same error goes into the fake response and into the Is check below, which shows that the
  // cause survives on its way to the caller.
  const Error transport_failure = MakeError(TransportError(7, "connection refused", kMonologURL));
  const std::string not_found_body =
      ReadFixture("composer/error_404.json").value_or(R"({"error":{"code":404}})");
  struct Case {
    std::string name;
    FakeResponse response;
  };
  const std::vector<Case> cases = {
      {"404", FakeResponse::Status(404, not_found_body)},
      {"500", FakeResponse::Status(500, "boom")},
      {"410", FakeResponse::Status(410)},
      {"transport", FakeResponse::Fail(transport_failure)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeTransport>();
    fake->Add(kMonologURL, c.response);
    Registry r(kBase, FakeClient(fake));
    auto pkg = r.FetchPackage(ctx_, "monolog/monolog");
    auto versions = r.FetchVersions(ctx_, "monolog/monolog");
    ASSERT_FALSE(pkg.has_value());
    ASSERT_FALSE(versions.has_value());
    // The braces copy both errors into a temporary list that lives for the whole loop, so the
    // reference stays valid.
    for (const Error& err : {pkg.error(), versions.error()}) {
      // Tested before the status code, because a transport failure means there was no HTTP
      // response to judge.
      if (c.response.Failure) {
        EXPECT_TRUE(err.Is(transport_failure));
        EXPECT_FALSE(err.Is(ErrNotFound));
      } else if (c.response.StatusCode == 404) {
        EXPECT_TRUE(err.Is(ErrNotFound));
        const auto* nf = err.As<NotFoundError>();
        ASSERT_NE(nf, nullptr);
        EXPECT_EQ(nf->Ecosystem, "composer");
        EXPECT_EQ(nf->Name, "monolog/monolog");
        EXPECT_EQ(err.Message(), "composer: package monolog/monolog not found");
      } else {
        // A 410 lands here with the 500: only a 404 is turned into a not-found error, and other
        // statuses keep their code in an HTTPError.
        const auto* http = err.As<HTTPError>();
        ASSERT_NE(http, nullptr) << err.Message();
        EXPECT_EQ(http->StatusCode, c.response.StatusCode);
        EXPECT_FALSE(err.Is(ErrNotFound));
      }
    }
  }
}

// A "?" would start a query, ".." would climb out of the package path, and "%2e" is an encoded
// dot. The name has to be refused before a request is made, which the final check on the recorded
// requests confirms.
TEST_F(PackagistTest, NameThatWouldChangeTheRequestIsRefused) {
  for (const std::string name : {"a/b?x", "../a/b", "a/../b", "a/b%2e"}) {
    auto pkg = packagist_.FetchPackage(ctx_, name);
    ASSERT_FALSE(pkg.has_value());
    EXPECT_EQ(pkg.error().Message(), "invalid package name: " + name);
    auto versions = packagist_.FetchVersions(ctx_, name);
    ASSERT_FALSE(versions.has_value());
    EXPECT_EQ(versions.error().Message(), "invalid package name: " + name);
  }
  EXPECT_TRUE(fake_->Requests().empty());
}

// The recorded responses are Packagist's minified metadata ("/p2/VENDOR/NAME.json"); their
// version records, expanded, are the records of the package document, which is built from them.
TEST_F(PackagistTest, RecordedVersionRecords) {
  struct Case {
    std::string file, name, type;
  };
  const std::vector<Case> cases = {
      {"composer/p2_monolog--monolog.json", "monolog/monolog", "library"},
      {"composer/p2_neos--flow.json", "neos/flow", "neos-framework"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto body = ReadFixture(c.file);
    // GTEST_SKIP returns from the test body, not just from this round of the loop.
    if (!body) GTEST_SKIP() << "fixture " << c.file << " absent";
    auto doc = json::Parse(*body);
    ASSERT_TRUE(doc.has_value()) << doc.error().Message();
    const std::vector<JsonValue::Object> records =
        ExpandMinified(*doc->Find("packages")->Find(c.name)->AsArray());
    ASSERT_FALSE(records.empty());

    JsonValue::Object versions;
    // Collect the values found in any record, because the test requires only that the package's
    // homepage and licenses come from some version, not from a particular one.
    std::set<std::string> homepages, licenses;
    for (const JsonValue::Object& record : records) {
      // The version string serves as the map key, as in a package document. The expected count
      // below is therefore the size of this map, not the number of records.
      versions[*record.at("version").AsString()] = record;
      if (auto it = record.find("homepage"); it != record.end())
        homepages.insert(*it->second.AsString());
      std::string joined;
      for (const JsonValue& l : *record.at("license").AsArray()) {
        // Builds the same comma-joined form that the registry reports, so the strings can be
        // compared directly.
        joined += (joined.empty() ? "" : ",") + *l.AsString();
      }
      licenses.insert(joined);
    }
    const JsonValue::Object& latest = records.front();
    // No package-level repository is included, so the link checked below can only come from a
    // version's source.
    JsonValue package =
        JsonValue::Object{{"package", JsonValue::Object{{"name", latest.at("name")},
                                                        {"description", latest.at("description")},
                                                        {"type", latest.at("type")},
                                                        {"versions", versions}}}};
    std::string document;
    WriteJSON(package, document);

    auto fake = std::make_shared<FakeTransport>();
    fake->AddJSON(std::string(kBase) + "/packages/" + c.name + ".json", document);
    Registry r(kBase, FakeClient(fake));

    auto pkg = r.FetchPackage(ctx_, c.name);
    ASSERT_TRUE(pkg.has_value()) << pkg.error().Message();
    EXPECT_EQ(pkg->Name, c.name);
    EXPECT_EQ(pkg->Namespace, c.name.substr(0, c.name.find('/')));
    EXPECT_EQ(pkg->Repository,
              "https://github.com/" +
                  std::string(c.name == "neos/flow" ? "neos/flow" : "Seldaek/monolog"));
    EXPECT_TRUE(homepages.contains(pkg->Homepage)) << pkg->Homepage;
    EXPECT_TRUE(licenses.contains(pkg->Licenses)) << pkg->Licenses;
    EXPECT_EQ(Meta<std::string>(pkg->Metadata, "type"), c.type);
    EXPECT_TRUE(Meta<JsonValue>(pkg->Metadata, "abandoned").IsNull());

    auto got = r.FetchVersions(ctx_, c.name);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    ASSERT_EQ(got->size(), versions.size());
    for (const JsonValue::Object& record : records) {
      const std::string number = *record.at("version").AsString();
      const Version* v = Find(*got, number);
      ASSERT_NE(v, nullptr) << number;
      EXPECT_EQ(v->PublishedAt, Timestamp::ParseRFC3339(*record.at("time").AsString())) << number;
      EXPECT_TRUE(v->PublishedAt.IsSet()) << number;
      EXPECT_EQ(v->Integrity, "") << number;  // Packagist sends an empty shasum for these
      EXPECT_EQ(v->Status, VersionStatus::kNone);
      const JsonValue& dist = record.at("dist");
      EXPECT_EQ(Meta<std::string>(v->Metadata, "dist_url"), *dist.Find("url")->AsString());
      EXPECT_EQ(Meta<std::string>(v->Metadata, "dist_type"), "zip");
    }
  }
}

// A package document whose versions show how the latest one is chosen: 1.10.0 is the highest
// stable release (above 1.9.0, though "1.9" sorts after "1.10" as text), the beta and the branch
// are newer but not stable.
constexpr char kLibDocument[] = R"({"package": {
  "name": "acme/lib", "maintainers": [{"name": "alice", "avatar_url": "https://avatars.test/a"},
                                      {"name": "bob"}],
  "versions": {
    "dev-main": {"version": "dev-main", "version_normalized": "dev-main",
                 "time": "2024-03-01T00:00:00+00:00", "require": {"php": ">=8.2"}},
    "2.0.0-beta1": {"version": "2.0.0-beta1", "version_normalized": "2.0.0.0-beta1",
                    "time": "2024-02-01T00:00:00+00:00", "require": {"php": ">=8.1"}},
    "1.10.0": {"version": "v1.10.0", "version_normalized": "1.10.0.0",
               "time": "2023-06-01T00:00:00+00:00",
               "require": {"psr/log": "^2.0 || ^3.0", "php": ">=7.4", "ext-json": "*"},
               "require-dev": {"phpunit/phpunit": "^9.5"}},
    "1.9.0": {"version": "1.9.0", "version_normalized": "1.9.0.0",
              "time": "2023-07-01T00:00:00+00:00", "require": {"php": ">=7.2"}}
  }
}})";

// An empty version means the latest one. Stable releases are compared by number: {1, 10, 0, 0}
// beats {1, 9, 0, 0}. Publication time must not decide between them, as 1.9.0 is dated a month
// after 1.10.0 here. A named version is found by its map key or by its own "version", which differ
// for 1.10.0.
TEST_F(PackagistTest, DependenciesOfTheNamedOrLatestVersion) {
  fake_->AddJSON("http://registry.test/packages/acme/lib.json", kLibDocument);
  // "require" then "require-dev", each in the document's order.
  const std::vector<Dependency> latest = {
      {"psr/log", "^2.0 || ^3.0", "runtime", false},
      {"php", ">=7.4", "runtime", false},
      {"ext-json", "*", "runtime", false},
      {"phpunit/phpunit", "^9.5", "development", false},
  };
  struct Case {
    std::string version;
    std::vector<Dependency> deps;
  };
  const std::vector<Case> cases = {
      {"", latest},
      {"1.10.0", latest},   // the versions map's key
      {"v1.10.0", latest},  // the entry's own "version"
      {"1.9.0", {{"php", ">=7.2", "runtime", false}}},
      {"dev-main", {{"php", ">=8.2", "runtime", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto deps = packagist_.FetchDependencies(ctx_, "acme/lib", c.version);
    ASSERT_TRUE(deps.has_value()) << deps.error().Message();
    EXPECT_EQ(*deps, c.deps);
  }
  // One request for each, the package document FetchPackage reads.
  EXPECT_EQ(fake_->Count("http://registry.test/packages/acme/lib.json"), cases.size());
  EXPECT_EQ(fake_->Requests().size(), cases.size());
}

// Neither normalized version is a plain dotted number, so there is no stable candidate and the
// time decides: dev-main from March beats the alpha from January.
TEST_F(PackagistTest, LatestWithoutStableReleaseIsTheNewestEntry) {
  fake_->AddJSON("http://registry.test/packages/acme/new.json", R"({"package": {"versions": {
    "dev-main": {"version": "dev-main", "version_normalized": "9999999-dev",
                 "time": "2024-03-01T00:00:00+00:00", "require": {"php": ">=8.2"}},
    "0.1.0-alpha": {"version": "0.1.0-alpha", "version_normalized": "0.1.0.0-alpha",
                    "time": "2024-01-01T00:00:00+00:00", "require": {"php": ">=8.0"}}}}})");
  auto deps = packagist_.FetchDependencies(ctx_, "acme/new", "");
  ASSERT_TRUE(deps.has_value()) << deps.error().Message();
  EXPECT_EQ(*deps, (std::vector<Dependency>{{"php", ">=8.2", "runtime", false}}));
}

TEST_F(PackagistTest, DependenciesErrors) {
  fake_->AddJSON("http://registry.test/packages/acme/lib.json", kLibDocument);
  fake_->AddJSON("http://registry.test/packages/acme/empty.json", R"({"package": {}})");
  fake_->Add("http://registry.test/packages/acme/gone.json", FakeResponse::Status(404));
  fake_->AddJSON("http://registry.test/packages/acme/bad.json",
                 R"({"package": {"versions": {"1.0.0": {"require": ["php"]}}}})");

  // The package exists but the version doesn't, and the message names both. For a missing package,
  // as with acme/gone below, it names the package alone.
  auto unknown = packagist_.FetchDependencies(ctx_, "acme/lib", "9.9.9");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().Is(ErrNotFound));
  EXPECT_EQ(unknown.error().Message(), "composer: package acme/lib version 9.9.9 not found");
  auto gone = packagist_.FetchDependencies(ctx_, "acme/gone", "");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().Message(), "composer: package acme/gone not found");
  auto bad = packagist_.FetchDependencies(ctx_, "acme/bad", "1.0.0");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().As<DecodeError>(), nullptr) << bad.error().Message();
  // No versions: no latest one, and nothing required.
  auto empty = packagist_.FetchDependencies(ctx_, "acme/empty", "");
  ASSERT_TRUE(empty.has_value()) << empty.error().Message();
  EXPECT_TRUE(empty->empty());
  // The same document with a named version is an error: an empty list is the answer only when the
  // latest version was asked for.
  EXPECT_TRUE(packagist_.FetchDependencies(ctx_, "acme/empty", "1.0.0").error().Is(ErrNotFound));
}

// Accepts digits separated by single dots and returns them as integers, so that 10 ranks above 9.
// A suffix, a sign, an empty part as in "1..0" or an empty string gives nullopt, which removes the
// version from the choice of the latest stable one. One part is enough, as "20240101" shows.
TEST(PackagistStableReleaseTest, OnlyNormalizedReleases) {
  struct Case {
    std::string normalized;
    std::optional<std::vector<std::int64_t>> release;
  };
  const std::vector<Case> cases = {
      {"1.10.0.0", std::vector<std::int64_t>{1, 10, 0, 0}},
      {"20240101", std::vector<std::int64_t>{20240101}},
      {"1.0.0.0-beta1", std::nullopt},
      {"1.0.0.0-RC2", std::nullopt},
      {"9999999-dev", std::nullopt},
      {"dev-main", std::nullopt},
      {"1..0", std::nullopt},
      {"-1.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StableRelease(c.normalized), c.release) << c.normalized;
  }
}

// Only the name is filled in; alice's avatar link has no place in the result and her other fields
// are empty. A package without maintainers gives an empty list, while a missing package is an
// error.
TEST_F(PackagistTest, MaintainersFromThePackageDocument) {
  fake_->AddJSON("http://registry.test/packages/acme/lib.json", kLibDocument);
  fake_->AddJSON("http://registry.test/packages/acme/empty.json", R"({"package": {}})");
  fake_->Add("http://registry.test/packages/acme/gone.json", FakeResponse::Status(404));
  auto m = packagist_.FetchMaintainers(ctx_, "acme/lib");
  ASSERT_TRUE(m.has_value()) << m.error().Message();
  EXPECT_EQ(*m,
            (std::vector<Maintainer>{{"", "alice", "", "", "", ""}, {"", "bob", "", "", "", ""}}));
  auto empty = packagist_.FetchMaintainers(ctx_, "acme/empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  auto gone = packagist_.FetchMaintainers(ctx_, "acme/gone");
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().Is(ErrNotFound));
  EXPECT_EQ(packagist_.URLs().Documentation("acme/lib", "1.0.0"), "");
}

// The recorded minified metadata, expanded into a package document as above: the latest version is
// the first record (the newest stable release), and every version's requirements come back.
TEST_F(PackagistTest, RecordedVersionRecordsDependencies) {
  for (const std::string name : {"monolog/monolog", "neos/flow"}) {
    SCOPED_TRACE(name);
    // The slash becomes a double dash: neos/flow is read from composer/p2_neos--flow.json.
    const std::string file = "composer/p2_" + name.substr(0, name.find('/')) + "--" +
                             name.substr(name.find('/') + 1) + ".json";
    auto body = ReadFixture(file);
    if (!body) GTEST_SKIP() << "fixture " << file << " absent";
    auto doc = json::Parse(*body);
    ASSERT_TRUE(doc.has_value()) << doc.error().Message();
    const std::vector<JsonValue::Object> records =
        ExpandMinified(*doc->Find("packages")->Find(name)->AsArray());
    JsonValue::Object versions;
    for (const JsonValue::Object& record : records) {
      versions[*record.at("version").AsString()] = record;
    }
    std::string document;
    WriteJSON(JsonValue::Object{{"package", JsonValue::Object{{"versions", versions}}}}, document);
    auto fake = std::make_shared<FakeTransport>();
    fake->AddJSON(std::string(kBase) + "/packages/" + name + ".json", document);
    Registry r(kBase, FakeClient(fake));

    // Works out the expected list straight from the record, independently of the registry: runtime
    // requirements first, then development ones, each group in the object's own order.
    auto expected = [](const JsonValue::Object& record) {
      std::vector<Dependency> deps;
      for (const auto& [key, scope] :
           {std::pair{"require", "runtime"}, std::pair{"require-dev", "development"}}) {
        auto it = record.find(key);
        // A record may lack either member, for instance after "__unset"; it then adds no
        // dependencies of that scope.
        if (it == record.end()) continue;
        for (const auto& [package, constraint] : *it->second.AsObject()) {
          deps.push_back({package, *constraint.AsString(), scope, false});
        }
      }
      return deps;
    };
    auto latest = r.FetchDependencies(ctx_, name, "");
    ASSERT_TRUE(latest.has_value()) << latest.error().Message();
    EXPECT_EQ(*latest, expected(records.front()));
    // Without this, two empty lists would satisfy the comparison above.
    EXPECT_FALSE(latest->empty());
    // Checks a sample, records 0, 7, 14 and so on, since each call requests and decodes the whole
    // document again.
    for (std::size_t i = 0; i < records.size(); i += 7) {
      const std::string version = *records[i].at("version").AsString();
      auto deps = r.FetchDependencies(ctx_, name, version);
      ASSERT_TRUE(deps.has_value()) << version << ": " << deps.error().Message();
      EXPECT_EQ(*deps, expected(records[i])) << version;
    }
  }
}

}  // namespace
}  // namespace tessary::packagist
