#include "luarocks/luarocks.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <optional>

#include "core/answer.hpp"
#include "core/person_text.hpp"
#include "core/text.hpp"

namespace tessary::luarocks {
namespace {

// The public manifest: every rock name with its version texts. The lists under the versions
// (the archives of each version) are not looked at; their entries are decoded as empty records,
// which costs far less than keeping them.
struct archiveInfo {};
constexpr auto JsonFields(const archiveInfo*) { return json::Fields(); }

struct manifestResponse {
  std::map<std::string, std::map<std::string, std::vector<archiveInfo>>> repository;
};
constexpr auto JsonFields(const manifestResponse*) {
  return json::Fields(json::Field("repository", &manifestResponse::repository));
}

// ---- A small Lua lexer, enough for the declarative tables of a rockspec ----

enum class Tok { kName, kString, kPunct, kOther, kEnd, kError };

struct Token {
  Tok kind = Tok::kEnd;
  std::string text;  // the name, the decoded string, or the punctuation
};

// The one-character escapes of a quoted string and what each stands for.
constexpr char kSimpleEscapes[] = "abfnrtv\\\"'";
constexpr char kSimpleEscaped[] = "\a\b\f\n\r\t\v\\\"'";

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
class Lexer {
 public:
  explicit Lexer(std::string_view src) : src_(src) {}

  Token Next() {
    if (!SkipBlanksAndComments()) return {Tok::kError, {}};
    if (pos_ >= src_.size()) return {Tok::kEnd, {}};
    const char c = src_[pos_];
    if (IsNameStart(c)) {
      std::size_t start = pos_;
      while (pos_ < src_.size() && IsNameChar(src_[pos_])) ++pos_;
      return {Tok::kName, std::string(src_.substr(start, pos_ - start))};
    }
    if (c == '"' || c == '\'') return QuotedString();
    if (c == '[') {
      if (auto level = LongBracketLevel()) return LongString(*level);
    }
    if (IsDigit(c) || (c == '.' && pos_ + 1 < src_.size() && IsDigit(src_[pos_ + 1]))) {
      // A number; its value never matters here.
      while (pos_ < src_.size() && (IsNameChar(src_[pos_]) || src_[pos_] == '.' ||
                                    ((src_[pos_] == '+' || src_[pos_] == '-') &&
                                     (src_[pos_ - 1] == 'e' || src_[pos_ - 1] == 'E' ||
                                      src_[pos_ - 1] == 'p' || src_[pos_ - 1] == 'P')))) {
        ++pos_;
      }
      return {Tok::kOther, {}};
    }
    // Punctuation; the two- and three-character operators are kept whole so that "==" is never
    // read as an assignment.
    for (std::string_view op : {"...", "..", "==", "~=", "<=", ">=", "::", "//", "<<", ">>"}) {
      if (src_.substr(pos_).starts_with(op)) {
        pos_ += op.size();
        return {Tok::kPunct, std::string(op)};
      }
    }
    ++pos_;
    return {Tok::kPunct, std::string(1, c)};
  }

 private:
  // False on an unterminated long comment.
  bool SkipBlanksAndComments() {
    while (pos_ < src_.size()) {
      if (IsBlank(src_[pos_])) {
        ++pos_;
      } else if (src_.substr(pos_).starts_with("--")) {
        pos_ += 2;
        if (pos_ < src_.size() && src_[pos_] == '[') {
          if (auto level = LongBracketLevel()) {
            if (!LongBracketBody(*level, nullptr)) return false;
            continue;
          }
        }
        while (pos_ < src_.size() && src_[pos_] != '\n' && src_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
    return true;
  }

  // At "[", "[=[", "[==[" ...: consumes the opening bracket and returns its level; otherwise
  // consumes nothing.
  std::optional<std::size_t> LongBracketLevel() {
    std::size_t p = pos_ + 1;
    while (p < src_.size() && src_[p] == '=') ++p;
    if (p >= src_.size() || src_[p] != '[') return std::nullopt;
    const std::size_t level = p - pos_ - 1;
    pos_ = p + 1;
    return level;
  }

  // Reads up to the closing bracket of `level`, appending the text to `out` when given (a newline
  // right after the opening bracket is dropped, and every line end becomes "\n", as Lua does).
  // False when the bracket is never closed.
  bool LongBracketBody(std::size_t level, std::string* out) {
    bool first = true;
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      if (c == ']') {
        std::size_t p = pos_ + 1;
        while (p < src_.size() && src_[p] == '=') ++p;
        if (p < src_.size() && src_[p] == ']' && p - pos_ - 1 == level) {
          pos_ = p + 1;
          return true;
        }
      }
      if (c == '\n' || c == '\r') {
        SkipLineEnd();
        if (out != nullptr && !first) out->push_back('\n');
      } else {
        if (out != nullptr) out->push_back(c);
        ++pos_;
      }
      first = false;
    }
    return false;
  }

  // "\n", "\r", "\r\n" or "\n\r" at pos_.
  void SkipLineEnd() {
    const char c = src_[pos_++];
    if (pos_ < src_.size() && (src_[pos_] == '\n' || src_[pos_] == '\r') && src_[pos_] != c) ++pos_;
  }

  Token LongString(std::size_t level) {
    Token t{Tok::kString, {}};
    if (!LongBracketBody(level, &t.text)) return {Tok::kError, {}};
    return t;
  }

  Token QuotedString() {
    const char quote = src_[pos_++];
    Token t{Tok::kString, {}};
    std::string& out = t.text;
    while (pos_ < src_.size()) {
      const char c = src_[pos_];
      if (c == quote) {
        ++pos_;
        return t;
      }
      if (c == '\n' || c == '\r') break;  // a short string cannot span lines
      if (c != '\\') {
        out.push_back(c);
        ++pos_;
        continue;
      }
      if (++pos_ >= src_.size()) break;
      const char e = src_[pos_];
      if (const char* to = std::strchr(kSimpleEscapes, e); e != '\0' && to != nullptr) {
        out.push_back(kSimpleEscaped[to - kSimpleEscapes]);
        ++pos_;
        continue;
      }
      switch (e) {
        case '\n':
        case '\r':
          out.push_back('\n');
          SkipLineEnd();
          break;
        case 'z':
          ++pos_;
          while (pos_ < src_.size() && IsBlank(src_[pos_])) ++pos_;
          break;
        case 'x': {
          int hi = pos_ + 1 < src_.size() ? core::HexDigitValue(src_[pos_ + 1]) : -1;
          int lo = pos_ + 2 < src_.size() ? core::HexDigitValue(src_[pos_ + 2]) : -1;
          if (hi < 0 || lo < 0) return {Tok::kError, {}};
          out.push_back(static_cast<char>(hi * 16 + lo));
          pos_ += 3;
          break;
        }
        case 'u': {
          if (pos_ + 1 >= src_.size() || src_[pos_ + 1] != '{') return {Tok::kError, {}};
          std::size_t p = pos_ + 2;
          char32_t cp = 0;
          std::size_t digits = 0;
          for (; p < src_.size() && core::HexDigitValue(src_[p]) >= 0; ++p, ++digits) {
            cp = cp * 16 + static_cast<char32_t>(core::HexDigitValue(src_[p]));
            if (cp > 0x10FFFF) return {Tok::kError, {}};
          }
          if (digits == 0 || p >= src_.size() || src_[p] != '}') return {Tok::kError, {}};
          core::AppendRune(out, cp);
          pos_ = p + 1;
          break;
        }
        default: {
          if (!IsDigit(e)) return {Tok::kError, {}};
          int value = 0;
          for (int i = 0; i < 3 && pos_ < src_.size() && IsDigit(src_[pos_]); ++i, ++pos_) {
            value = value * 10 + (src_[pos_] - '0');
          }
          if (value > 255) return {Tok::kError, {}};
          out.push_back(static_cast<char>(value));
          break;
        }
      }
    }
    return {Tok::kError, {}};
  }

  std::string_view src_;
  std::size_t pos_ = 0;
};

// Reads the token stream of a rockspec and keeps what the description table says.
class DescriptionReader {
 public:
  explicit DescriptionReader(std::string_view src) : lexer_(src) { Advance(); }

  // Nothing when the source does not lex.
  std::optional<RockspecDescription> Read() {
    RockspecDescription desc;
    int depth = 0;
    std::string previous;  // the punctuation before the current token, to tell `a.description`
    while (tok_.kind != Tok::kEnd && tok_.kind != Tok::kError) {
      if (depth == 0 && tok_.kind == Tok::kName && tok_.text == "description" && previous != "." &&
          previous != ":") {
        Advance();
        if (tok_.kind == Tok::kPunct && tok_.text == "=") {
          Advance();
          if (tok_.kind == Tok::kPunct && tok_.text == "{") {
            Advance();
            desc = RockspecDescription{};  // a later assignment replaces an earlier one
            ReadDescriptionTable(desc);
          }
        }
        previous.clear();
        continue;
      }
      if (tok_.kind == Tok::kPunct) {
        if (tok_.text == "{" || tok_.text == "(" || tok_.text == "[") ++depth;
        if ((tok_.text == "}" || tok_.text == ")" || tok_.text == "]") && depth > 0) --depth;
        previous = tok_.text;
      } else {
        previous.clear();
      }
      Advance();
    }
    if (tok_.kind == Tok::kError) return std::nullopt;
    return desc;
  }

 private:
  void Advance() { tok_ = lexer_.Next(); }
  bool AtPunct(std::string_view p) const { return tok_.kind == Tok::kPunct && tok_.text == p; }
  bool AtEnd() const { return tok_.kind == Tok::kEnd || tok_.kind == Tok::kError; }

  // The member of `desc` that holds the text field `key`, or null for any other key.
  static std::string* TextSlot(RockspecDescription& desc, std::string_view key) {
    if (key == "summary") return &desc.summary;
    if (key == "homepage") return &desc.homepage;
    if (key == "license") return &desc.license;
    if (key == "maintainer") return &desc.maintainer;
    return nullptr;
  }

  // After "{": reads fields up to and including the matching "}".
  void ReadDescriptionTable(RockspecDescription& desc) {
    while (!AtEnd() && !AtPunct("}")) {
      std::optional<std::string> key;
      if (tok_.kind == Tok::kName) {
        std::string name = tok_.text;
        Advance();
        if (AtPunct("=")) {
          key = std::move(name);
          Advance();
        }
      } else if (AtPunct("[")) {
        // ["key"] = value
        Advance();
        if (tok_.kind == Tok::kString) {
          std::string name = tok_.text;
          Advance();
          if (AtPunct("]")) {
            Advance();
            if (AtPunct("=")) {
              key = std::move(name);
              Advance();
            }
          }
        }
      }
      if (std::string* slot = key ? TextSlot(desc, *key) : nullptr) {
        std::optional<std::string> value = StringValue();
        *slot = value ? core::ToValidUTF8(*value) : std::string();
      } else if (key && *key == "labels") {
        desc.labels = LabelsValue();
      }
      SkipToFieldEnd();
      if (AtPunct(",") || AtPunct(";")) Advance();
    }
    if (AtPunct("}")) Advance();
  }

  // A value made only of string literals ("a" or "a" .. "b"), ending the field; else nothing.
  std::optional<std::string> StringValue() {
    if (tok_.kind != Tok::kString) return std::nullopt;
    std::string value = tok_.text;
    Advance();
    while (AtPunct("..")) {
      Advance();
      if (tok_.kind != Tok::kString) return std::nullopt;
      value += tok_.text;
      Advance();
    }
    if (!AtEnd() && !AtPunct(",") && !AtPunct(";") && !AtPunct("}")) return std::nullopt;
    return value;
  }

  // A table of string literals; items of any other form are left out.
  std::vector<std::string> LabelsValue() {
    std::vector<std::string> labels;
    if (!AtPunct("{")) return labels;
    Advance();
    while (!AtEnd() && !AtPunct("}")) {
      if (auto value = StringValue()) labels.push_back(core::ToValidUTF8(*value));
      SkipToFieldEnd();
      if (AtPunct(",") || AtPunct(";")) Advance();
    }
    if (AtPunct("}")) Advance();
    return labels;
  }

  // Skips the rest of a field: up to the next "," or ";" or the closing "}" of the table, at the
  // table's own nesting level.
  void SkipToFieldEnd() {
    int depth = 0;
    while (!AtEnd()) {
      if (tok_.kind == Tok::kPunct) {
        if (depth == 0 && (tok_.text == "," || tok_.text == ";" || tok_.text == "}")) return;
        if (tok_.text == "{" || tok_.text == "(" || tok_.text == "[") ++depth;
        if ((tok_.text == "}" || tok_.text == ")" || tok_.text == "]") && depth > 0) --depth;
      }
      Advance();
    }
  }

  Lexer lexer_;
  Token tok_;
};

}  // namespace

RockspecDescription ParseRockspecDescription(std::string_view source) {
  return DescriptionReader(source).Read().value_or(RockspecDescription{});
}

std::string URLs::Registry(std::string_view name, std::string_view version) const {
  std::string url = base_url + "/modules/" + std::string(name);
  if (!version.empty()) url += "/" + std::string(version);
  return url;
}

std::string URLs::Download(std::string_view, std::string_view) const { return {}; }

Result<std::vector<std::string>> Registry::ManifestVersions(const Context& ctx,
                                                            std::string_view name) const {
  auto manifest =
      GetJSON<manifestResponse>(ctx, Path().Lit("/manifest.json"), core::On404::Package(name));
  if (!manifest) return std::unexpected(manifest.error());
  auto it = manifest->repository.find(std::string(name));
  if (it == manifest->repository.end()) return std::unexpected(NotFound(name));
  std::vector<std::string> versions;
  versions.reserve(it->second.size());
  for (auto& [version, archives] : it->second) versions.push_back(version);
  // Plain byte order, greatest first: no numeric reading of the version parts.
  std::sort(versions.begin(), versions.end(), std::greater<>());
  return versions;
}

Result<RockspecDescription> Registry::NewestDescription(const Context& ctx,
                                                        std::string_view name) const {
  auto versions = ManifestVersions(ctx, name);
  if (!versions) return std::unexpected(versions.error());
  if (versions->empty()) return RockspecDescription{};
  // The version comes from the manifest and goes into the rockspec's path; one that would change
  // the request is not used.
  const core::RequestPath path =
      Path().Lit("/").Piece(name).Lit("-").Piece(versions->front()).Lit(".rockspec");
  if (!path.Valid()) return RockspecDescription{};
  // The package exists whatever its rockspec holds: a rockspec the registry does not have (a 404,
  // say) or cannot be read leaves the description empty. No answer at all fails the fetch, so
  // an empty description never stands for one that could not be fetched.
  auto rockspec = core::AnsweredOrFailed(GetText(ctx, path, core::On404::PassThrough()));
  if (!rockspec) return std::unexpected(rockspec.error());
  if (!*rockspec) return RockspecDescription{};
  return ParseRockspecDescription(**rockspec);
}

Result<Package> Registry::ReadPackage(const Context& ctx, std::string_view name) const {
  auto desc = NewestDescription(ctx, name);
  if (!desc) return std::unexpected(desc.error());
  Package pkg;
  pkg.Name = std::string(name);
  pkg.Description = std::move(desc->summary);
  pkg.Homepage = std::move(desc->homepage);
  pkg.Licenses = std::move(desc->license);
  pkg.Keywords = std::move(desc->labels);
  return pkg;
}

Result<std::vector<Version>> Registry::ReadVersions(const Context& ctx,
                                                    std::string_view name) const {
  auto numbers = ManifestVersions(ctx, name);
  if (!numbers) return std::unexpected(numbers.error());
  std::vector<Version> versions;
  versions.reserve(numbers->size());
  for (std::string& number : *numbers) versions.emplace_back().Number = std::move(number);
  return versions;
}

Result<std::vector<Maintainer>> Registry::ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const {
  auto desc = NewestDescription(ctx, name);
  if (!desc) return std::unexpected(desc.error());
  return core::ContactMaintainers(desc->maintainer, "maintainer");
}

}  // namespace tessary::luarocks
