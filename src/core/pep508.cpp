#include "core/pep508.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace tessary::core {
namespace {

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsNameChar(char c) { return IsAlnum(c) || c == '.' || c == '_' || c == '-'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::size_t SkipBlanks(std::string_view s, std::size_t i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  return i;
}

// The marker of the text that follows a requirement's name, without its ";"; empty when there is
// none. A URL may itself hold ";", so after "@ URL" the marker starts only once white space has
// ended the URL.
std::string_view MarkerOf(std::string_view rest) {
  std::size_t i = SkipBlanks(rest, 0);
  if (i < rest.size() && rest[i] == '[') {
    if (const std::size_t close = rest.find(']', i); close != std::string_view::npos) i = close + 1;
  }
  i = SkipBlanks(rest, i);
  if (i < rest.size() && rest[i] == '@') {
    i = SkipBlanks(rest, i + 1);
    while (i < rest.size() && !IsBlank(rest[i])) ++i;
  }
  const std::size_t semi = rest.find(';', i);
  return semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
}

enum class TokenKind { kName, kString, kOperator, kOther };
struct Token {
  TokenKind kind;
  std::string_view text;
};

std::vector<Token> Tokens(std::string_view marker) {
  constexpr std::string_view kOperatorChars = "=!<>~";
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < marker.size()) {
    const char c = marker[i];
    std::size_t end = i + 1;
    TokenKind kind = TokenKind::kOther;
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      // An unterminated string runs to the end of the marker.
      end = marker.find(c, i + 1);
      end = end == std::string_view::npos ? marker.size() : end + 1;
      kind = TokenKind::kString;
    } else if (IsNameChar(c)) {
      while (end < marker.size() && IsNameChar(marker[end])) ++end;
      kind = TokenKind::kName;
    } else if (kOperatorChars.find(c) != std::string_view::npos) {
      while (end < marker.size() && kOperatorChars.find(marker[end]) != std::string_view::npos) {
        ++end;
      }
      kind = TokenKind::kOperator;
    }
    tokens.push_back({kind, marker.substr(i, end - i)});
    i = end;
  }
  return tokens;
}

bool IsEquals(const Token& t) { return t.kind == TokenKind::kOperator && t.text == "=="; }

// True when the marker holds `extra == '…'` or `'…' == extra`; names inside quoted strings are
// not the variable.
bool ComparesExtra(std::string_view marker) {
  const std::vector<Token> tokens = Tokens(marker);
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (tokens[k].kind != TokenKind::kName || tokens[k].text != "extra") continue;
    if (k + 1 < tokens.size() && IsEquals(tokens[k + 1])) return true;
    if (k >= 2 && IsEquals(tokens[k - 1]) && tokens[k - 2].kind == TokenKind::kString) return true;
  }
  return false;
}

}  // namespace

std::optional<Dependency> SplitRequirement(std::string_view text) {
  const std::string_view t = TrimSpace(text);
  if (t.empty() || !IsAlnum(t.front())) return std::nullopt;
  std::size_t n = 1;
  while (n < t.size() && IsNameChar(t[n])) ++n;
  const std::string_view rest = t.substr(n);
  Dependency dep;
  dep.Name = std::string(t.substr(0, n));
  dep.Requirements = std::string(TrimSpace(rest));
  dep.Scope = std::string(scope::kRuntime);
  dep.Optional = ComparesExtra(MarkerOf(rest));
  return dep;
}

}  // namespace tessary::core
