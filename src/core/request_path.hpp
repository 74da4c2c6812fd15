// A request URL under construction, the one way adapters build the URLs they request. Text goes in
// through two doors: literal text (the adapter's own constants, which the compiler checks are
// constants) exactly as written, and untrusted text (the caller's name or version, anything read
// from a response) through the request-name rule. A refused piece makes the whole path refused,
// and the adapter base fails a request for a refused path before anything is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tessary/error.hpp"

namespace tessary::core {

/// Text known when the library is compiled: a string literal or a constexpr std::string_view.
class Literal {
 public:
  consteval Literal(const char* text) : text_(text) {}       // NOLINT: implicit by design
  consteval Literal(std::string_view text) : text_(text) {}  // NOLINT: implicit by design
  constexpr std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
};

class RequestPath {
 public:
  /// A path at a fixed root of the adapter's own (a second service's host, say).
  static RequestPath At(Literal root) { return RequestPath(std::string(root.Text())); }
  /// `url`, an absolute address a registry's response links to, taken as it is when it has the
  /// scheme and host of `base_url`; any other address is refused with "WHAT outside the
  /// registry's host: URL", so a response cannot send requests to a third party.
  static RequestPath Link(std::string_view base_url, std::string_view url, std::string_view what);

  /// Appends literal text as written.
  RequestPath& Lit(Literal text) & {
    url_.append(text.Text());
    return *this;
  }
  RequestPath Lit(Literal text) && { return std::move(Lit(text)); }

  /// Appends an untrusted piece as it is, or refuses the path when the piece breaks the
  /// request-name rule ("invalid package name: PIECE").
  RequestPath& Piece(std::string_view untrusted) & {
    if (!Refused(untrusted)) url_.append(untrusted);
    return *this;
  }
  RequestPath Piece(std::string_view untrusted) && { return std::move(Piece(untrusted)); }

  /// Checks `untrusted` by the request-name rule and appends `encode(untrusted)`: for escaping,
  /// case encoding or lower-casing that a registry asks for.
  template <class Encode>
  RequestPath& Piece(std::string_view untrusted, Encode&& encode) & {
    if (!Refused(untrusted)) url_.append(std::forward<Encode>(encode)(untrusted));
    return *this;
  }
  template <class Encode>
  RequestPath Piece(std::string_view untrusted, Encode&& encode) && {
    return std::move(Piece(untrusted, std::forward<Encode>(encode)));
  }

  /// Appends an untrusted query value, form-encoded ("+" for a blank), after the same check.
  RequestPath& QueryValue(std::string_view untrusted) &;
  RequestPath QueryValue(std::string_view untrusted) && { return std::move(QueryValue(untrusted)); }

  /// Appends a decimal number.
  RequestPath& Number(std::int64_t n) & {
    url_.append(std::to_string(n));
    return *this;
  }
  RequestPath Number(std::int64_t n) && { return std::move(Number(n)); }

  /// False once a piece has been refused.
  bool Valid() const { return !refusal_.has_value(); }
  /// Why the path was refused (the first refused piece), if it was.
  const std::optional<Error>& Refusal() const { return refusal_; }
  /// The URL as built so far (meaningless once refused).
  const std::string& URL() const { return url_; }

 private:
  friend class AdapterBase;  // the one maker of paths at the caller's base URL: Path()
  explicit RequestPath(std::string root) : url_(std::move(root)) {}
  // Records the refusal of `untrusted` when it breaks the rule (or one was refused before).
  bool Refused(std::string_view untrusted);

  std::string url_;
  std::optional<Error> refusal_;
};

}  // namespace tessary::core
