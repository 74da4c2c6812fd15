/*
 * Turns four kinds of request about a "groupId:artifactId" name into repository and search
 * requests and maps the answers onto the shared records. The Read methods first parse the name and
 * run CheckCoordinates, so a bad coordinate fails before anything is sent. A version is then
 * chosen from a search entry or from the metadata document, and that version leads to a project
 * document. ReadPackage and ReadMaintainers read that document through FetchPOM, which merges its
 * ancestors into it, while ReadDependencies decodes the single document. No state is kept between
 * calls here: what one step learns reaches the next as arguments and return values.
 */
#include "maven/maven.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/maven_pom.hpp"
#include "core/text.hpp"
#include "maven/maven_internal.hpp"

namespace tessary::maven {

using core::DecodePOM;
using core::GroupIDToPath;
using core::pomDep;
using core::pomDeveloper;
using core::pomLicense;
using core::pomParent;
using core::pomSCM;
using core::pomXML;

namespace {

// ---- The search service's JSON answer ----

struct searchDoc {
  std::string g;
  std::string a;
  // Empty when the answer has no "latestVersion"; read it through DocVersion, which then turns to
  // `v`.
  std::string latest_version;
  // The "gav" core answers one document per version and names it here instead of in
  // "latestVersion".
  std::string v;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  // Stays 0 when the answer leaves it out, which PackageFromSearchAndPOM takes as "not told".
  std::int64_t version_count = 0;
};
// The unnamed pointer carries no data; its type alone selects this overload for searchDoc.
constexpr auto JsonFields(const searchDoc*) {
  using T = searchDoc;
  // "id" is listed with its type but no member, so its value is not kept.
  return json::Fields(json::Checked<std::string>("id"), json::Field("g", &T::g),
                      json::Field("a", &T::a), json::Field("latestVersion", &T::latest_version),
                      json::Field("v", &T::v), json::Field("timestamp", &T::timestamp),
                      json::Field("versionCount", &T::version_count));
}

struct searchResponseBody {
  // Counts all matches, not the entries sent: `docs` is cut to the requested rows, so a query for
  // one row can report 37 here and hold one entry.
  std::int64_t num_found = 0;
  std::vector<searchDoc> docs;
};
constexpr auto JsonFields(const searchResponseBody*) {
  using T = searchResponseBody;
  return json::Fields(json::Field("numFound", &T::num_found), json::Field("docs", &T::docs));
}

// The answer wraps its content in an outer object with the key "response"; this type exists to
// step through that layer.
struct searchResponse {
  searchResponseBody response;
};
constexpr auto JsonFields(const searchResponse*) {
  return json::Fields(json::Field("response", &searchResponse::response));
}

/// The version a search entry stands for: "latestVersion", or the "gav" core's "v".
const std::string& DocVersion(const searchDoc& doc) {
  // The result refers into `doc`, so it must not outlive the search answer that holds the entry;
  // callers that keep the version copy it.
  return doc.latest_version.empty() ? doc.v : doc.latest_version;
}

// ---- The metadata document ----

using core::Bind;
using core::Binding;
using core::Repeated;

// Describes where each element's text goes while core::ReadXML walks the document. The lambdas
// hold `m` by reference, so the object must live until reading ends. The inner calls on strings
// reach core's overloads through the using-declaration above; without it this function's own name
// would hide them.
Binding Bind(mavenMetadata& m) {
  return {nullptr, [&m](std::string_view n) -> Binding {
            if (n == "groupId") return Bind(m.group_id);
            if (n == "artifactId") return Bind(m.artifact_id);
            // "versioning" has no struct of its own: its children are written straight into the
            // same mavenMetadata, one level up. Elements not named here get an empty binding and
            // leave no trace in `m`.
            if (n != "versioning") return {};
            return {nullptr, [&m](std::string_view v) -> Binding {
                      if (v == "latest") return Bind(m.latest);
                      if (v == "release") return Bind(m.release);
                      if (v == "versions") return Repeated(m.versions, "version");
                      return {};
                    }};
          }};
}

// ---- Requests and mapping ----

std::string JoinNames(std::string_view a, std::string_view b) {
  return std::string(a) + ":" + std::string(b);
}

/// The version the metadata document names as its latest, else the last one it lists.
std::string MetadataVersion(const mavenMetadata& metadata) {
  // With no versions listed this returns `latest` even if it is empty, which keeps back() off an
  // empty vector and gives callers an empty text for "no version known". With `latest` empty and
  // the versions 1.0 and 1.1 listed, the result is 1.1. "Last" means document order; nothing is
  // sorted or compared.
  if (!metadata.latest.empty() || metadata.versions.empty()) return metadata.latest;
  return metadata.versions.back();
}

/// Fills what the project document tells; without one the fields stay empty.
void DescribeFromPOM(Package& pkg, const pomXML* pom) {
  if (pom == nullptr) return;
  pkg.Description = pom->description;
  pkg.Homepage = pom->url;
  // `pom` normally comes from FetchPOM, so the scm record and the licences may be those of an
  // ancestor.
  pkg.Repository = ExtractRepository(pom->scm);
  pkg.Licenses = FormatLicenses(pom->licenses);
}

// Names come from the search entry and descriptive texts from the project document, which may be
// null. With a version_count of 0 and a num_found of 37, the package reports 37 versions.
Package PackageFromSearchAndPOM(const searchDoc& doc, std::int64_t num_found, const pomXML* pom) {
  Package pkg;
  pkg.Name = JoinNames(doc.g, doc.a);
  pkg.Namespace = doc.g;
  DescribeFromPOM(pkg, pom);
  pkg.Metadata["group_id"] = doc.g;
  pkg.Metadata["artifact_id"] = doc.a;
  // The "gav" core counts versions in "numFound" and sends no "versionCount".
  pkg.Metadata["version_count"] = doc.version_count > 0 ? doc.version_count : num_found;
  return pkg;
}

// The counterpart for the fallback path. It sets no "version_count" key, so a reader of Metadata
// must not expect one from every package.
Package PackageFromMetadataAndPOM(const mavenMetadata& metadata, const pomXML* pom) {
  Package pkg;
  pkg.Name = JoinNames(metadata.group_id, metadata.artifact_id);
  pkg.Namespace = metadata.group_id;
  DescribeFromPOM(pkg, pom);
  pkg.Metadata["group_id"] = metadata.group_id;
  pkg.Metadata["artifact_id"] = metadata.artifact_id;
  return pkg;
}

}  // namespace

// ---- Decoding and helpers ----

Result<mavenMetadata> DecodeMetadata(std::string_view document) {
  mavenMetadata metadata;
  // `metadata` is filled in place through the binding, and it is declared first so that it
  // outlives the read. An element the document lacks leaves its field empty.
  if (auto r = core::ReadXML(document, Bind(metadata), ""); !r) {
    return std::unexpected(r.error());
  }
  return metadata;
}

// "org.example:lib:1.2" gives the group "org.example", the artifact "lib" and the version "1.2".
// "lib" alone is one piece, so group and artifact stay empty, which CheckCoordinates later
// reports. The pieces are views into `coord` but are copied into strings, so the result may
// outlive the argument.
Coordinates ParseCoordinates(std::string_view coord) {
  const std::vector<std::string_view> parts = core::Split(coord, ":");
  Coordinates c;
  if (parts.size() >= 2) {
    c.group_id = parts[0];
    c.artifact_id = parts[1];
  }
  if (parts.size() >= 3) c.version = parts[2];
  return c;
}

// Each field is taken whole or not at all: a child with one licence keeps just that one, and lists
// are never joined. `parent` is passed by value so that its parts can be moved out. The groupId,
// version and dependencies are left alone; FetchPOM fills the first two itself.
void MergePOMs(pomXML& child, pomXML parent) {
  if (child.description.empty()) child.description = std::move(parent.description);
  if (child.url.empty()) child.url = std::move(parent.url);
  if (child.licenses.empty()) child.licenses = std::move(parent.licenses);
  // The record moves as one unit, so that url and connection describe the same repository.
  if (child.scm.url.empty()) child.scm = std::move(parent.scm);
  if (child.developers.empty()) child.developers = std::move(parent.developers);
}

std::string ExtractRepository(const pomSCM& scm) {
  const auto without_scheme_prefix = [](std::string_view s) {
    return core::TrimPrefix(core::TrimPrefix(s, "scm:git:"), "scm:svn:");
  };
  if (!scm.url.empty()) {
    const std::string_view url = core::TrimSuffix(without_scheme_prefix(scm.url), ".git");
    if (url.starts_with("git://")) return "https://" + std::string(url.substr(6));
    return std::string(url);
  }
  if (!scm.connection.empty()) {
    const std::string_view url = without_scheme_prefix(scm.connection);
    // A connection counts only if one of these schemes follows the prefix.
    // "scm:git:git@HOST:lib.git" is left as "git@HOST:lib.git", matches none of them and gives an
    // empty result.
    if (url.starts_with("git://") || url.starts_with("https://") || url.starts_with("http://")) {
      return std::string(core::TrimSuffix(url, ".git"));
    }
  }
  return {};
}

std::string FormatLicenses(const std::vector<pomLicense>& licenses) {
  std::string out;
  for (std::size_t i = 0; i < licenses.size(); ++i) {
    // The comma goes before every name but the first, so one licence has no separator and an empty
    // list gives an empty text.
    if (i > 0) out += ',';
    out += licenses[i].name;
  }
  return out;
}

std::vector<Dependency> DependenciesFromPOM(const pomXML& pom) {
  std::vector<Dependency> deps;
  deps.reserve(pom.dependencies.size());
  for (const pomDep& d : pom.dependencies) {
    // Group and artifact are trimmed before they are joined, since white space around either would
    // otherwise end up inside the name: " org.example " and " lib " give "org.example:lib".
    deps.push_back({JoinNames(core::TrimSpace(d.group_id), core::TrimSpace(d.artifact_id)),
                    std::string(core::TrimSpace(d.version)), std::string(core::MavenScope(d.scope)),
                    core::MavenOptional(d.optional)});
  }
  return deps;
}

std::vector<Maintainer> MaintainersFromPOM(const pomXML& pom) {
  std::vector<Maintainer> maintainers;
  for (const pomDeveloper& d : pom.developers) {
    Maintainer m;
    m.Login = core::TrimSpace(d.id);
    m.Name = core::TrimSpace(d.name);
    m.Email = core::TrimSpace(d.email);
    m.URL = core::TrimSpace(d.url);
    // front() needs a non-empty list; a developer without roles keeps an empty Role.
    if (!d.roles.empty()) m.Role = core::TrimSpace(d.roles.front());
    // Comparing with a default Maintainer after trimming also drops entries that held only white
    // space. The test must come before the move below, which empties `m`.
    if (m == Maintainer{}) continue;
    maintainers.push_back(std::move(m));
  }
  return maintainers;
}

// ---- The adapter ----

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  const Coordinates c = ParseCoordinates(name);
  // The group keeps its dots here, unlike in repository paths: "org.example:lib" with version 1.2
  // ends in "/artifact/org.example/lib/1.2/jar".
  std::string url = std::string(kSearchURL) + "/artifact/" + c.group_id + "/" + c.artifact_id;
  if (!version.empty()) url += "/" + std::string(version) + "/jar";
  return url;
}

std::string URLs::Documentation(std::string_view name, std::string_view version) const {
  const Coordinates c = ParseCoordinates(name);
  std::string url = std::string(kJavadocURL) + "/doc/" + c.group_id + "/" + c.artifact_id;
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view name, std::string_view version) const {
  // The file name contains the version, so without one there is no address to build.
  if (version.empty()) return {};
  const Coordinates c = ParseCoordinates(name);
  const std::string v(version);
  // "org.example:lib" with version 1.2 gives "/org/example/lib/1.2/lib-1.2.jar" below the base
  // URL.
  return base_url + "/" + GroupIDToPath(c.group_id) + "/" + c.artifact_id + "/" + v + "/" +
         c.artifact_id + "-" + v + ".jar";
}

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  const Coordinates c = ParseCoordinates(name);
  return core::PURLOf(purl_type, c.group_id, c.artifact_id, version);
}

std::optional<Error> Registry::CheckCoordinates(std::string_view name, const Coordinates& c) const {
  // Emptiness is tested first so that a name of the wrong shape gets the message that shows the
  // expected form. An empty optional means the coordinate may be used.
  if (c.group_id.empty() || c.artifact_id.empty()) {
    return MakePlainError("invalid Maven coordinate: " + std::string(name) +
                          " (expected groupId:artifactId)");
  }
  if (!ArtifactPath(c).Valid()) return MakePlainError("invalid package name: " + std::string(name));
  return std::nullopt;
}

core::RequestPath Registry::ArtifactPath(const Coordinates& c) const {
  // Fixed text goes in through Lit and outside values through Piece; CheckCoordinates relies on
  // the finished path to say whether it is valid.
  return Path().Lit("/").Piece(GroupIDToPath(c.group_id)).Lit("/").Piece(c.artifact_id);
}

core::RequestPath Registry::ProjectDocumentPath(std::string_view group_id,
                                                std::string_view artifact_id,
                                                std::string_view version) const {
  // Only the group is spread over directories. For org.example, lib and 1.2 the path ends in
  // "/org/example/lib/1.2/lib-1.2.pom", with artifact and version each used twice.
  core::RequestPath path = Path().Lit("/").Piece(GroupIDToPath(group_id));
  path.Lit("/").Piece(artifact_id).Lit("/").Piece(version);
  path.Lit("/").Piece(artifact_id).Lit("-").Piece(version).Lit(".pom");
  return path;
}

// Static because it starts at the search host and needs nothing from this registry's base URL. The
// "gav" core yields one entry per version, which is why numFound can stand in for a version count.
core::RequestPath Registry::SearchPath(const Coordinates& c, int rows) {
  return core::RequestPath::At(kSearchURL)
      .Lit("/solrsearch/select?q=g:")
      .QueryValue(c.group_id)
      .Lit("+AND+a:")
      .QueryValue(c.artifact_id)
      .Lit("&core=gav&rows=")
      .Number(rows)
      .Lit("&wt=json");
}

Result<mavenMetadata> Registry::FetchMetadata(const Context& ctx, std::string_view name,
                                              const Coordinates& c) const {
  auto body = GetBody(ctx, ArtifactPath(c).Lit("/maven-metadata.xml"), core::On404::Package(name));
  if (!body) return std::unexpected(body.error());
  return DecodeMetadata(*body);
}

Result<pomXML> Registry::FetchPOM(const Context& ctx, std::string_view group_id,
                                  std::string_view artifact_id, std::string_view version, int depth,
                                  core::On404 on404) const {
  // The pieces may come from other documents (a parent reference, a search answer): one that
  // would change what is requested refuses the request.
  auto body = GetBody(ctx, ProjectDocumentPath(group_id, artifact_id, version), on404);
  if (!body) return std::unexpected(body.error());
  auto pom = DecodePOM(*body);
  // An error and a document without a parent both leave here unchanged.
  if (!pom || !pom->parent) return pom;

  // The reference points into `pom` and is used again after the merge, which is sound because
  // MergePOMs does not touch `parent`.
  const pomParent& ref = *pom->parent;
  // Starting at depth 0, calls at depths 0 to 4 read a parent and the one at depth 5 does not, so
  // at most six documents are read. The bound also ends a chain that refers back to itself.
  if (depth < kMaxParentDepth) {
    auto parent = FetchPOM(ctx, ref.group_id, ref.artifact_id, ref.version, depth + 1,
                           core::On404::PassThrough());
    // The parent arrives already merged with its own ancestors, so the nearest document that has a
    // value wins. If it could not be read, its error is dropped and the child stands as it is.
    if (parent) MergePOMs(*pom, std::move(*parent));
  }
  // These come from the reference in the child, not from the parent's document, so they are filled
  // even when that document could not be read.
  if (pom->group_id.empty()) pom->group_id = ref.group_id;
  if (pom->version.empty()) pom->version = ref.version;
  return pom;
}

Result<pomXML> FetchPOM(const Context& ctx, const Registry& registry, std::string_view group_id,
                        std::string_view artifact_id, std::string_view version, int depth) {
  return registry.FetchPOM(ctx, group_id, artifact_id, version, depth, core::On404::PassThrough());
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  const Coordinates c = ParseCoordinates(name);
  if (auto bad = CheckCoordinates(name, c)) return std::unexpected(*bad);

  // One row is enough, since only the first entry is used and num_found still carries the total.
  if (Searchable()) {
    // Any failure of the search sends the fetch to the repository's metadata document.
    auto search = GetJSON<searchResponse>(ctx, SearchPath(c, 1), core::On404::PassThrough());
    if (search && search->response.num_found > 0 && !search->response.docs.empty()) {
      const searchDoc& doc = search->response.docs.front();
      // Without a project document the package is described from the search entry alone.
      auto pom =
          FetchPOM(ctx, c.group_id, c.artifact_id, DocVersion(doc), 0, core::On404::PassThrough());
      // The pointer is valid only during this call; a failed fetch becomes null and leaves the
      // descriptive fields empty.
      return PackageFromSearchAndPOM(doc, search->response.num_found, pom ? &*pom : nullptr);
    }
  }

  auto metadata = FetchMetadata(ctx, name, c);
  if (!metadata) return std::unexpected(metadata.error());
  const std::string version = MetadataVersion(*metadata);
  auto pom = FetchPOM(ctx, c.group_id, c.artifact_id, version, 0, core::On404::PassThrough());
  return PackageFromMetadataAndPOM(*metadata, pom ? &*pom : nullptr);
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  const Coordinates c = ParseCoordinates(name);
  if (auto bad = CheckCoordinates(name, c)) return std::unexpected(*bad);

  std::vector<Version> versions;
  if (Searchable()) {
    auto search = GetJSON<searchResponse>(ctx, SearchPath(c, 200), core::On404::PassThrough());
    if (search && search->response.num_found > 0) {
      versions.reserve(search->response.docs.size());
      for (const searchDoc& doc : search->response.docs) {
        Version& out = versions.emplace_back();
        out.Number = DocVersion(doc);
        // A timestamp of 0 means the answer had none, and PublishedAt then keeps its default
        // instead of showing 1970.
        if (doc.timestamp > 0) out.PublishedAt = Timestamp::FromUnixMillisLocal(doc.timestamp);
      }
      return versions;
    }
  }

  auto metadata = FetchMetadata(ctx, name, c);
  if (!metadata) return std::unexpected(metadata.error());
  versions.reserve(metadata->versions.size());
  // The texts are moved out because the metadata is discarded on return. Document order is kept,
  // and no publication time is set on this path.
  for (std::string& number : metadata->versions) versions.emplace_back().Number = std::move(number);
  return versions;
}

// Repeats the choice made in ReadPackage. Change both together, or the default dependencies and
// the maintainers could belong to another version than the one described.
Result<std::string> Registry::LatestVersion(const Context& ctx, std::string_view name,
                                            const Coordinates& c) const {
  if (Searchable()) {
    auto search = GetJSON<searchResponse>(ctx, SearchPath(c, 1), core::On404::PassThrough());
    if (search && search->response.num_found > 0 && !search->response.docs.empty()) {
      return DocVersion(search->response.docs.front());
    }
  }
  auto metadata = FetchMetadata(ctx, name, c);
  if (!metadata) return std::unexpected(metadata.error());
  return MetadataVersion(*metadata);
}

Result<std::vector<Dependency>> Registry::ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const {
  const Coordinates c = ParseCoordinates(name);
  if (auto bad = CheckCoordinates(name, c)) return std::unexpected(*bad);
  std::string ver(version);
  // A version given by the caller is used as it stands, without a search or metadata request.
  if (ver.empty()) {
    auto latest = LatestVersion(ctx, name, c);
    if (!latest) return std::unexpected(latest.error());
    // An artifact whose metadata lists no version has no project document to read.
    if (latest->empty()) return std::vector<Dependency>{};
    ver = std::move(*latest);
  }
  // The version's own document only: no parent is read. A missing document is a missing version,
  // the caller's or the one the search entry or metadata document names (the artifact exists).
  auto body = GetBody(ctx, ProjectDocumentPath(c.group_id, c.artifact_id, ver),
                      core::On404::Version(name, ver));
  if (!body) return std::unexpected(body.error());
  auto pom = DecodePOM(*body);
  if (!pom) return std::unexpected(pom.error());
  return DependenciesFromPOM(*pom);
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  const Coordinates c = ParseCoordinates(name);
  if (auto bad = CheckCoordinates(name, c)) return std::unexpected(*bad);
  auto version = LatestVersion(ctx, name, c);
  if (!version) return std::unexpected(version.error());
  // No known version means no project document to ask for, so the answer is an empty list and not
  // an error.
  if (version->empty()) return std::vector<Maintainer>{};
  // Developers are inherited: the project document's own, else its nearest ancestor's.
  auto pom = FetchPOM(ctx, c.group_id, c.artifact_id, *version, 0, core::On404::Package(name));
  if (!pom) return std::unexpected(pom.error());
  return MaintainersFromPOM(*pom);
}

}  // namespace tessary::maven
