// Escaping and checking of the texts that go into request URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tessary/error.hpp"

namespace tessary::core {

/// Rejects a package name (or version) that would add a query ("?"), a fragment ("#"), an escape
/// ("%") or a "." / ".." path segment to a request URL: the plain error "invalid package name: NAME".
std::optional<Error> CheckRequestName(std::string_view name);

/// `s` as one URL path segment: every byte other than an ASCII letter, a digit or one of `keep`
/// becomes "%XX" (upper-case hexadecimal).
std::string EscapePathSegment(std::string_view s, std::string_view keep = "-_.~");
/// `s` as a query value (application/x-www-form-urlencoded: blank as "+").
std::string EscapeQueryValue(std::string_view s);

/// The URL as sent on the wire: bytes not allowed in a URL (space, control characters, non-ASCII,
/// and "<>\^`{|}) percent-encoded; everything else unchanged.
std::string EscapeForWire(std::string_view url);

}  // namespace tessary::core
