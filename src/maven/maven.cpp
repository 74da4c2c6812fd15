#include "maven/maven.hpp"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/maven_scope.hpp"
#include "core/text.hpp"
#include "core/url.hpp"
#include "maven/maven_internal.hpp"

namespace tessary::maven {
namespace {

// ---- The search service's JSON answer ----

struct searchDoc {
  std::string g;
  std::string a;
  std::string latest_version;
  // The "gav" core answers one document per version and names it here instead of in
  // "latestVersion".
  std::string v;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  std::int64_t version_count = 0;
};
constexpr auto JsonFields(const searchDoc*) {
  using T = searchDoc;
  return json::Fields(json::Checked<std::string>("id"), json::Field("g", &T::g),
                      json::Field("a", &T::a), json::Field("latestVersion", &T::latest_version),
                      json::Field("v", &T::v), json::Field("timestamp", &T::timestamp),
                      json::Field("versionCount", &T::version_count));
}

struct searchResponseBody {
  std::int64_t num_found = 0;
  std::vector<searchDoc> docs;
};
constexpr auto JsonFields(const searchResponseBody*) {
  using T = searchResponseBody;
  return json::Fields(json::Field("numFound", &T::num_found), json::Field("docs", &T::docs));
}

struct searchResponse {
  searchResponseBody response;
};
constexpr auto JsonFields(const searchResponse*) {
  return json::Fields(json::Field("response", &searchResponse::response));
}

/// The version a search entry stands for: "latestVersion", or the "gav" core's "v".
const std::string& DocVersion(const searchDoc& doc) {
  return doc.latest_version.empty() ? doc.v : doc.latest_version;
}

// ---- Binding XML elements to records ----

/// What the content of one open element feeds: its direct character data (when `text` is set) and
/// its child elements (when `child` is set; it binds a child by local name). Elements bound to
/// nothing are read and skipped.
struct Binding {
  std::string* text = nullptr;
  std::function<Binding(std::string_view)> child;
};

Binding Bind(std::string& text) { return {&text, {}}; }

Binding Bind(pomLicense& l) {
  return {nullptr, [&l](std::string_view n) -> Binding {
            if (n == "name") return Bind(l.name);
            if (n == "url") return Bind(l.url);
            return {};
          }};
}

Binding Bind(pomSCM& s) {
  return {nullptr, [&s](std::string_view n) -> Binding {
            if (n == "url") return Bind(s.url);
            if (n == "connection") return Bind(s.connection);
            if (n == "developerConnection") return Bind(s.developer_connection);
            return {};
          }};
}

Binding Bind(pomParent& p) {
  return {nullptr, [&p](std::string_view n) -> Binding {
            if (n == "groupId") return Bind(p.group_id);
            if (n == "artifactId") return Bind(p.artifact_id);
            if (n == "version") return Bind(p.version);
            return {};
          }};
}

Binding Bind(pomDep& d) {
  return {nullptr, [&d](std::string_view n) -> Binding {
            if (n == "groupId") return Bind(d.group_id);
            if (n == "artifactId") return Bind(d.artifact_id);
            if (n == "version") return Bind(d.version);
            if (n == "scope") return Bind(d.scope);
            if (n == "optional") return Bind(d.optional);
            if (n == "type") return Bind(d.type);
            return {};
          }};
}

Binding Bind(pomDeveloper& d);

/// A list element whose `item` children each append one entry. An entry's binding is only used
/// while its element is open, before the next entry is appended.
template <class T>
Binding Repeated(std::vector<T>& list, std::string_view item) {
  return {nullptr, [&list, item](std::string_view n) -> Binding {
            return n == item ? Bind(list.emplace_back()) : Binding{};
          }};
}

Binding Bind(pomDeveloper& d) {
  return {nullptr, [&d](std::string_view n) -> Binding {
            if (n == "id") return Bind(d.id);
            if (n == "name") return Bind(d.name);
            if (n == "email") return Bind(d.email);
            if (n == "url") return Bind(d.url);
            if (n == "roles") return Repeated(d.roles, "role");
            return {};
          }};
}

Binding Bind(mavenMetadata& m) {
  return {nullptr, [&m](std::string_view n) -> Binding {
            if (n == "groupId") return Bind(m.group_id);
            if (n == "artifactId") return Bind(m.artifact_id);
            if (n != "versioning") return {};
            return {nullptr, [&m](std::string_view v) -> Binding {
                      if (v == "latest") return Bind(m.latest);
                      if (v == "release") return Bind(m.release);
                      if (v == "versions") return Repeated(m.versions, "version");
                      return {};
                    }};
          }};
}

Binding Bind(pomXML& p) {
  return {nullptr, [&p](std::string_view n) -> Binding {
            if (n == "groupId") return Bind(p.group_id);
            if (n == "artifactId") return Bind(p.artifact_id);
            if (n == "version") return Bind(p.version);
            if (n == "name") return Bind(p.name);
            if (n == "description") return Bind(p.description);
            if (n == "url") return Bind(p.url);
            if (n == "licenses") return Repeated(p.licenses, "license");
            if (n == "scm") return Bind(p.scm);
            if (n == "parent") {
              if (!p.parent) p.parent.emplace();
              return Bind(*p.parent);
            }
            if (n == "dependencies") return Repeated(p.dependencies, "dependency");
            if (n == "dependencyManagement") {
              return {nullptr, [&p](std::string_view d) -> Binding {
                        return d == "dependencies" ? Repeated(p.managed, "dependency") : Binding{};
                      }};
            }
            if (n == "developers") return Repeated(p.developers, "developer");
            return {};
          }};
}

/// The name without its namespace prefix ("pom:project" is "project").
std::string_view LocalName(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) return name;
  return name.substr(colon + 1);
}

bool IsPredefinedEntity(std::string_view name) {
  return name == "amp" || name == "lt" || name == "gt" || name == "apos" || name == "quot";
}

/// Reads one document into a Binding with expat. The document is always read as UTF-8, and no
/// entity other than the predefined ones and character references is ever expanded: a reference to
/// any other (declared, external or unknown) fails the document.
class XMLReader {
 public:
  XMLReader(std::string_view document, Binding root, std::string_view root_name)
      : document_(document), root_(std::move(root)), root_name_(root_name) {}

  Result<void> Read() {
    if (document_.starts_with("\xFE\xFF") || document_.starts_with("\xFF\xFE")) {
      return std::unexpected(MakeError(DecodeError("", "XML: unsupported encoding UTF-16")));
    }
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                        &XML_ParserFree);
    if (!parser) throw std::bad_alloc();
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(parser_, &OnText);
    XML_SetXmlDeclHandler(parser_, &OnDeclaration);
    // With a default handler set, references to declared entities are not expanded but reported
    // to the skipped-entity handler (or the default handler), where they fail the document.
    XML_SetDefaultHandler(parser_, &OnDefault);
    XML_SetSkippedEntityHandler(parser_, &OnSkippedEntity);
    XML_SetExternalEntityRefHandler(parser_, &OnExternalEntity);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);

    constexpr std::size_t kChunk = std::size_t{1} << 30;
    std::string_view rest = document_;
    do {
      const std::size_t n = std::min(rest.size(), kChunk);
      const bool last = n == rest.size();
      if (XML_Parse(parser_, rest.data(), static_cast<int>(n), last) != XML_STATUS_OK) {
        if (!error_) {
          error_ = "XML: " + std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + Position();
        }
        return std::unexpected(MakeError(DecodeError("", *error_)));
      }
      rest.remove_prefix(n);
    } while (!rest.empty());
    return {};
  }

 private:
  static XMLReader& Self(void* user) { return *static_cast<XMLReader*>(user); }

  std::string Position() const {
    return " at line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser_) + 1);
  }

  void Fail(std::string detail) {
    if (error_) return;
    error_ = "XML: " + std::move(detail) + Position();
    XML_StopParser(parser_, XML_FALSE);
  }

  /// Attribute values have their references expanded before the start handler sees them, so the
  /// start tag as written is checked for references to entities other than the predefined ones.
  void CheckTagReferences() {
    const XML_Index index = XML_GetCurrentByteIndex(parser_);
    const int count = XML_GetCurrentByteCount(parser_);
    if (index < 0 || count <= 0 || static_cast<std::size_t>(index) >= document_.size()) return;
    const std::string_view tag =
        document_.substr(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
    for (std::size_t amp = tag.find('&'); amp != std::string_view::npos;
         amp = tag.find('&', amp + 1)) {
      std::string_view ref = tag.substr(amp + 1);
      ref = ref.substr(0, ref.find(';'));
      if (ref.starts_with('#') || IsPredefinedEntity(ref)) continue;
      Fail("unknown entity &" + std::string(ref) + ";");
      return;
    }
  }

  static void OnStart(void* user, const XML_Char* name, const XML_Char**) {
    XMLReader& r = Self(user);
    if (r.error_) return;
    r.CheckTagReferences();
    if (r.error_) return;
    const std::string_view local = LocalName(name);
    if (r.stack_.empty()) {
      if (!r.root_name_.empty() && local != r.root_name_) {
        r.Fail("root element <" + std::string(local) + "> is not <" + std::string(r.root_name_) +
               ">");
        return;
      }
      r.stack_.push_back(std::move(r.root_));
      return;
    }
    Binding binding = r.stack_.back().child ? r.stack_.back().child(local) : Binding{};
    if (binding.text != nullptr) binding.text->clear();  // a repeated element: the last one holds
    r.stack_.push_back(std::move(binding));
  }

  static void OnEnd(void* user, const XML_Char*) {
    XMLReader& r = Self(user);
    if (!r.error_ && !r.stack_.empty()) r.stack_.pop_back();
  }

  static void OnText(void* user, const XML_Char* s, int len) {
    XMLReader& r = Self(user);
    if (r.error_ || r.stack_.empty() || r.stack_.back().text == nullptr) return;
    r.stack_.back().text->append(s, static_cast<std::size_t>(len));
  }

  static void OnDeclaration(void* user, const XML_Char*, const XML_Char* encoding, int) {
    XMLReader& r = Self(user);
    if (encoding != nullptr && !core::EqualFoldASCII(encoding, "UTF-8")) {
      r.Fail("unsupported encoding \"" + std::string(encoding) + "\"");
    }
  }

  static void OnDefault(void* user, const XML_Char* s, int len) {
    // Character data, comments and markup have their own handlers or never start with "&"; what
    // does is a reference to an entity that was not expanded.
    if (len > 0 && s[0] == '&') {
      Self(user).Fail("unknown entity " + std::string(s, static_cast<std::size_t>(len)));
    }
  }

  static void OnSkippedEntity(void* user, const XML_Char* name, int is_parameter_entity) {
    // Parameter entities only occur inside the document type declaration, which is not read.
    if (!is_parameter_entity) Self(user).Fail("unknown entity &" + std::string(name) + ";");
  }

  static int OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                              const XML_Char*) {
    return XML_STATUS_ERROR;
  }

  std::string_view document_;
  Binding root_;
  std::string_view root_name_;
  XML_Parser parser_ = nullptr;
  std::vector<Binding> stack_;
  std::optional<std::string> error_;
};

// ---- Requests and mapping ----

std::string JoinNames(std::string_view a, std::string_view b) {
  return std::string(a) + ":" + std::string(b);
}

/// The caller's coordinate: an empty groupId or artifactId is refused, and so is one that would
/// change what the repository requests ask for (they insert it unescaped).
std::optional<Error> CheckCoordinates(std::string_view name, const Coordinates& c) {
  if (c.group_id.empty() || c.artifact_id.empty()) {
    return MakePlainError("invalid Maven coordinate: " + std::string(name) +
                          " (expected groupId:artifactId)");
  }
  if (core::CheckRequestName(GroupIDToPath(c.group_id)) || core::CheckRequestName(c.artifact_id)) {
    return MakePlainError("invalid package name: " + std::string(name));
  }
  return std::nullopt;
}

/// The URL of a project document; the pieces are inserted as they are.
std::string ProjectDocumentURL(std::string_view base_url, std::string_view group_path,
                               std::string_view artifact_id, std::string_view version) {
  const std::string artifact(artifact_id), ver(version);
  return std::string(base_url) + "/" + std::string(group_path) + "/" + artifact + "/" + ver + "/" +
         artifact + "-" + ver + ".pom";
}

/// The version the metadata document names as its latest, else the last one it lists.
std::string MetadataVersion(const mavenMetadata& metadata) {
  if (!metadata.latest.empty() || metadata.versions.empty()) return metadata.latest;
  return metadata.versions.back();
}

std::string MetadataURL(std::string_view base_url, const Coordinates& c) {
  return std::string(base_url) + "/" + GroupIDToPath(c.group_id) + "/" + c.artifact_id +
         "/maven-metadata.xml";
}

/// Fills what the project document tells; without one the fields stay empty.
void DescribeFromPOM(Package& pkg, const pomXML* pom) {
  if (pom == nullptr) return;
  pkg.Description = pom->description;
  pkg.Homepage = pom->url;
  pkg.Repository = ExtractRepository(pom->scm);
  pkg.Licenses = FormatLicenses(pom->licenses);
}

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
  if (auto r = XMLReader(document, Bind(metadata), "").Read(); !r) {
    return std::unexpected(r.error());
  }
  return metadata;
}

Result<pomXML> DecodePOM(std::string_view document) {
  pomXML pom;
  if (auto r = XMLReader(document, Bind(pom), "project").Read(); !r) {
    return std::unexpected(r.error());
  }
  return pom;
}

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

std::string GroupIDToPath(std::string_view group_id) {
  std::string path(group_id);
  std::replace(path.begin(), path.end(), '.', '/');
  return path;
}

void MergePOMs(pomXML& child, pomXML parent) {
  if (child.description.empty()) child.description = std::move(parent.description);
  if (child.url.empty()) child.url = std::move(parent.url);
  if (child.licenses.empty()) child.licenses = std::move(parent.licenses);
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
    if (url.starts_with("git://") || url.starts_with("https://") || url.starts_with("http://")) {
      return std::string(core::TrimSuffix(url, ".git"));
    }
  }
  return {};
}

std::string FormatLicenses(const std::vector<pomLicense>& licenses) {
  std::string out;
  for (std::size_t i = 0; i < licenses.size(); ++i) {
    if (i > 0) out += ',';
    out += licenses[i].name;
  }
  return out;
}

std::vector<Dependency> DependenciesFromPOM(const pomXML& pom) {
  std::vector<Dependency> deps;
  deps.reserve(pom.dependencies.size());
  for (const pomDep& d : pom.dependencies) {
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
    if (!d.roles.empty()) m.Role = core::TrimSpace(d.roles.front());
    if (m == Maintainer{}) continue;
    maintainers.push_back(std::move(m));
  }
  return maintainers;
}

Result<pomXML> FetchPOM(const Context& ctx, const Client& client, std::string_view base_url,
                        std::string_view group_id, std::string_view artifact_id,
                        std::string_view version, int depth) {
  // The pieces go into the URL unescaped; they may come from other documents (a parent reference,
  // a search answer), so one that would change what is requested is refused.
  const std::string group_path = GroupIDToPath(group_id);
  for (const std::string_view piece : {std::string_view(group_path), artifact_id, version}) {
    if (auto bad = core::CheckRequestName(piece)) return std::unexpected(*bad);
  }
  auto body = client.GetBody(ctx, ProjectDocumentURL(base_url, group_path, artifact_id, version));
  if (!body) return std::unexpected(body.error());
  auto pom = DecodePOM(*body);
  if (!pom || !pom->parent) return pom;

  const pomParent& ref = *pom->parent;
  if (depth < kMaxParentDepth) {
    auto parent =
        FetchPOM(ctx, client, base_url, ref.group_id, ref.artifact_id, ref.version, depth + 1);
    if (parent) MergePOMs(*pom, std::move(*parent));
  }
  if (pom->group_id.empty()) pom->group_id = ref.group_id;
  if (pom->version.empty()) pom->version = ref.version;
  return pom;
}

// ---- The adapter ----

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  const Coordinates c = ParseCoordinates(name);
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
  if (version.empty()) return {};
  const Coordinates c = ParseCoordinates(name);
  const std::string v(version);
  return base_url + "/" + GroupIDToPath(c.group_id) + "/" + c.artifact_id + "/" + v + "/" +
         c.artifact_id + "-" + v + ".jar";
}

std::string URLs::PURL(std::string_view name, std::string_view version) const {
  const Coordinates c = ParseCoordinates(name);
  std::string purl = "pkg:maven/" + c.group_id + "/" + c.artifact_id;
  if (!version.empty()) purl += "@" + std::string(version);
  return purl;
}

Registry::Registry(std::string base_url, Client client)
    : Adapter(kEcosystem, core::AdapterBaseURL(base_url, kDefaultURL), std::move(client)) {}

std::string Registry::SearchURL(const Coordinates& c, int rows) const {
  return search_url_ + "/solrsearch/select?q=g:" + core::EscapeQueryValue(c.group_id) +
         "+AND+a:" + core::EscapeQueryValue(c.artifact_id) +
         "&core=gav&rows=" + std::to_string(rows) + "&wt=json";
}

namespace {

/// The metadata document: a 404 means the artifact does not exist; other errors are returned
/// unchanged.
Result<mavenMetadata> FetchMetadata(const Context& ctx, const Client& client,
                                    std::string_view base_url, const Coordinates& c,
                                    std::string_view ecosystem, std::string_view name) {
  auto body = client.GetBody(ctx, MetadataURL(base_url, c));
  if (!body) return std::unexpected(core::TranslateNotFound(body.error(), ecosystem, name));
  return DecodeMetadata(*body);
}

}  // namespace

Result<Package> Registry::FetchPackage(const Context& ctx, std::string_view name) const {
  const Coordinates c = ParseCoordinates(name);
  if (auto bad = CheckCoordinates(name, c)) return std::unexpected(*bad);

  // Any failure of the search sends the fetch to the repository's metadata document.
  auto search = client_.GetJSON<searchResponse>(ctx, SearchURL(c, 1));
  if (search && search->response.num_found > 0 && !search->response.docs.empty()) {
    const searchDoc& doc = search->response.docs.front();
    auto pom = FetchPOM(ctx, client_, base_url_, c.group_id, c.artifact_id, DocVersion(doc), 0);
    return PackageFromSearchAndPOM(doc, search->response.num_found, pom ? &*pom : nullptr);
  }

  auto metadata = FetchMetadata(ctx, client_, base_url_, c, ecosystem_, name);
  if (!metadata) return std::unexpected(metadata.error());
  const std::string version = MetadataVersion(*metadata);
  auto pom = FetchPOM(ctx, client_, base_url_, c.group_id, c.artifact_id, version, 0);
  return PackageFromMetadataAndPOM(*metadata, pom ? &*pom : nullptr);
}

Result<std::vector<Version>> Registry::FetchVersions(const Context& ctx,
                                                     std::string_view name) const {
  const Coordinates c = ParseCoordinates(name);
  if (auto bad = CheckCoordinates(name, c)) return std::unexpected(*bad);

  std::vector<Version> versions;
  auto search = client_.GetJSON<searchResponse>(ctx, SearchURL(c, 200));
  if (search && search->response.num_found > 0) {
    versions.reserve(search->response.docs.size());
    for (const searchDoc& doc : search->response.docs) {
      Version& out = versions.emplace_back();
      out.Number = DocVersion(doc);
      if (doc.timestamp > 0) out.PublishedAt = Timestamp::FromUnixMillisLocal(doc.timestamp);
    }
    return versions;
  }

  auto metadata = FetchMetadata(ctx, client_, base_url_, c, ecosystem_, name);
  if (!metadata) return std::unexpected(metadata.error());
  versions.reserve(metadata->versions.size());
  for (std::string& number : metadata->versions) versions.emplace_back().Number = std::move(number);
  return versions;
}

Result<std::string> Registry::LatestVersion(const Context& ctx, std::string_view name,
                                            const Coordinates& c) const {
  auto search = client_.GetJSON<searchResponse>(ctx, SearchURL(c, 1));
  if (search && search->response.num_found > 0 && !search->response.docs.empty()) {
    return DocVersion(search->response.docs.front());
  }
  auto metadata = FetchMetadata(ctx, client_, base_url_, c, ecosystem_, name);
  if (!metadata) return std::unexpected(metadata.error());
  return MetadataVersion(*metadata);
}

Result<std::vector<Dependency>> Registry::FetchDependencies(const Context& ctx,
                                                            std::string_view name,
                                                            std::string_view version) const {
  const Coordinates c = ParseCoordinates(name);
  if (auto bad = CheckCoordinates(name, c)) return std::unexpected(*bad);
  std::string ver(version);
  if (ver.empty()) {
    auto latest = LatestVersion(ctx, name, c);
    if (!latest) return std::unexpected(latest.error());
    // An artifact whose metadata lists no version has no project document to read.
    if (latest->empty()) return std::vector<Dependency>{};
    ver = std::move(*latest);
  }
  if (auto bad = core::CheckRequestName(ver)) return std::unexpected(*bad);
  auto body = client_.GetBody(
      ctx, ProjectDocumentURL(base_url_, GroupIDToPath(c.group_id), c.artifact_id, ver));
  if (!body) return std::unexpected(core::TranslateNotFound(body.error(), ecosystem_, name));
  auto pom = DecodePOM(*body);
  if (!pom) return std::unexpected(pom.error());
  return DependenciesFromPOM(*pom);
}

Result<std::vector<Maintainer>> Registry::FetchMaintainers(const Context& ctx,
                                                           std::string_view name) const {
  const Coordinates c = ParseCoordinates(name);
  if (auto bad = CheckCoordinates(name, c)) return std::unexpected(*bad);
  auto version = LatestVersion(ctx, name, c);
  if (!version) return std::unexpected(version.error());
  if (version->empty()) return std::vector<Maintainer>{};
  // Developers are inherited: the project document's own, else its nearest ancestor's.
  auto pom = FetchPOM(ctx, client_, base_url_, c.group_id, c.artifact_id, *version, 0);
  if (!pom) return std::unexpected(core::TranslateNotFound(pom.error(), ecosystem_, name));
  return MaintainersFromPOM(*pom);
}

}  // namespace tessary::maven
