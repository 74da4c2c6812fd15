#include "core/maven_pom.hpp"

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "tessary/records.hpp"

namespace tessary::core {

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

namespace {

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
  // Deeper nesting fails the document: no project document comes near it, and each open bound
  // element costs memory.
  static constexpr std::size_t kMaxDepth = 1024;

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
      const XML_Status status = XML_Parse(parser_, rest.data(), static_cast<int>(n), last);
      // An allocation that failed inside a handler was caught there (nothing may be thrown
      // through expat's C frames) and goes on from here.
      if (thrown_) std::rethrow_exception(thrown_);
      if (status != XML_STATUS_OK) {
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

  // Runs a handler's work, keeping any exception from crossing expat's C frames: it stops the
  // parser and is rethrown once XML_Parse has returned.
  template <class F>
  void Guarded(F&& work) {
    if (thrown_) return;
    try {
      work();
    } catch (...) {
      thrown_ = std::current_exception();
      XML_StopParser(parser_, XML_FALSE);
    }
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
    r.Guarded([&] { r.Start(name); });
  }

  void Start(const XML_Char* name) {
    if (error_) return;
    if (stack_.size() + skipped_depth_ >= kMaxDepth) {
      Fail("elements nested deeper than " + std::to_string(kMaxDepth));
      return;
    }
    CheckTagReferences();
    if (error_) return;
    // Inside an element bound to nothing, children are only counted: constant memory however
    // deep an unread part of the document goes.
    if (skipped_depth_ > 0) {
      ++skipped_depth_;
      return;
    }
    const std::string_view local = LocalName(name);
    if (stack_.empty()) {
      if (!root_name_.empty() && local != root_name_) {
        Fail("root element <" + std::string(local) + "> is not <" + std::string(root_name_) + ">");
        return;
      }
      stack_.push_back(std::move(root_));
      return;
    }
    Binding binding = stack_.back().child ? stack_.back().child(local) : Binding{};
    if (binding.text == nullptr && !binding.child) {
      skipped_depth_ = 1;
      return;
    }
    if (binding.text != nullptr) binding.text->clear();  // a repeated element: the last one holds
    stack_.push_back(std::move(binding));
  }

  static void OnEnd(void* user, const XML_Char*) {
    XMLReader& r = Self(user);
    if (r.error_ || r.thrown_) return;
    if (r.skipped_depth_ > 0) {
      --r.skipped_depth_;
    } else if (!r.stack_.empty()) {
      r.stack_.pop_back();
    }
  }

  static void OnText(void* user, const XML_Char* s, int len) {
    XMLReader& r = Self(user);
    if (r.error_ || r.skipped_depth_ > 0 || r.stack_.empty() || r.stack_.back().text == nullptr) {
      return;
    }
    r.Guarded([&] { r.stack_.back().text->append(s, static_cast<std::size_t>(len)); });
  }

  static void OnDeclaration(void* user, const XML_Char*, const XML_Char* encoding, int) {
    XMLReader& r = Self(user);
    if (encoding != nullptr && !EqualFoldASCII(encoding, "UTF-8")) {
      r.Guarded([&] { r.Fail("unsupported encoding \"" + std::string(encoding) + "\""); });
    }
  }

  static void OnDefault(void* user, const XML_Char* s, int len) {
    // Character data, comments and markup have their own handlers or never start with "&"; what
    // does is a reference to an entity that was not expanded.
    if (len > 0 && s[0] == '&') {
      XMLReader& r = Self(user);
      r.Guarded([&] { r.Fail("unknown entity " + std::string(s, static_cast<std::size_t>(len))); });
    }
  }

  static void OnSkippedEntity(void* user, const XML_Char* name, int is_parameter_entity) {
    // Parameter entities only occur inside the document type declaration, which is not read.
    if (!is_parameter_entity) {
      XMLReader& r = Self(user);
      r.Guarded([&] { r.Fail("unknown entity &" + std::string(name) + ";"); });
    }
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
  std::size_t skipped_depth_ = 0;  // open elements inside the innermost unbound one
  std::optional<std::string> error_;
  std::exception_ptr thrown_;
};

}  // namespace

Result<void> ReadXML(std::string_view document, Binding root, std::string_view root_name) {
  return XMLReader(document, std::move(root), root_name).Read();
}

Result<pomXML> DecodePOM(std::string_view document) {
  pomXML pom;
  if (auto r = ReadXML(document, Bind(pom), "project"); !r) return std::unexpected(r.error());
  return pom;
}

std::string GroupIDToPath(std::string_view group_id) {
  std::string path(group_id);
  std::replace(path.begin(), path.end(), '.', '/');
  return path;
}

std::string_view MavenScope(std::string_view text) {
  text = TrimSpace(text);
  if (text == "test") return scope::kTest;
  if (text == "provided" || text == "system") return scope::kProvided;
  return scope::kRuntime;
}

bool MavenOptional(std::string_view optional) { return TrimSpace(optional) == "true"; }

}  // namespace tessary::core
