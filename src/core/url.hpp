// Escaping and checking of the texts that go into request URLs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tessary/error.hpp"

namespace tessary::core {

/// Rejects a package name (or version, or a text from a response) that holds a control character,
/// or would add a query ("?"), a fragment ("#"), an escape ("%") or a "." / ".." path segment to a
/// request URL: the plain error "invalid package name: NAME", which Is ErrInvalidName. Adapters do
/// not call it: RequestPath and the adapter base apply it.
std::optional<Error> CheckRequestName(std::string_view name);

/// `s` as one URL path segment: every byte other than an ASCII letter, a digit or one of `keep`
/// becomes "%XX" (upper-case hexadecimal).
std::string EscapePathSegment(std::string_view s, std::string_view keep = "-_.~");
/// `s` as a query value (application/x-www-form-urlencoded: blank as "+").
std::string EscapeQueryValue(std::string_view s);

/// Appends byte `c` as "%XX" (upper-case hexadecimal).
void AppendPercentEscape(std::string& out, char c);

/// `s` with every "%XX" (hexadecimal digits of either case) replaced by that byte; nothing when a
/// "%" is not followed by two hexadecimal digits, with the offset of that "%" in `bad_escape` when
/// given. Nothing else is changed ("+" stays "+").
std::optional<std::string> PercentDecode(std::string_view s, std::size_t* bad_escape = nullptr);

/// The URL as sent on the wire: bytes not allowed in a URL (space, control characters, non-ASCII,
/// and "<>\^`{|}) percent-encoded; everything else unchanged.
std::string EscapeForWire(std::string_view url);

/// True when `url` has the scheme and host (with port) of `base_url`, compared without regard to
/// case. A `url` with user information never matches.
bool SameSchemeAndHost(std::string_view base_url, std::string_view url);

/// The host of an absolute URL ("scheme://[userinfo@]host[:port]/..."), lower-cased, with the port
/// when one is written and without user information; empty when `url` has no scheme or host.
std::optional<std::string> URLHost(std::string_view url);

/// `url` without the user information of its authority ("https://u:pw@host/x" → "https://host/x"),
/// for messages, which must not carry credentials; any other text unchanged.
std::string WithoutUserInfo(std::string_view url);

}  // namespace tessary::core
