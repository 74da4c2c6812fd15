// Shared pieces of the fuzz targets: an invariant check that stops the run, an in-memory transport
// that serves fixed bodies, and a small JSON encoder used to re-encode what was decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessary/client.hpp"
#include "tessary/context.hpp"
#include "tessary/error.hpp"
#include "tessary/json.hpp"
#include "tessary/json_value.hpp"

namespace tessary::fuzz {

[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(cond)                                             \
  do {                                                               \
    if (!(cond)) ::tessary::fuzz::Broken(#cond, __FILE__, __LINE__); \
  } while (0)

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// Splits `text` at the first `sep`: the part before it and the part after it (all of `text` and
/// nothing when there is no separator).
inline std::pair<std::string_view, std::string_view> SplitOnce(std::string_view text,
                                                               std::string_view sep) {
  const std::size_t at = text.find(sep);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + sep.size())};
}

/// Serves fixed bodies by exact URL (status 200), 404 with an empty body for any other URL, and
/// records every requested URL. One fuzz iteration at a time: not for use from several threads.
class MemoryTransport final : public Transport {
 public:
  void Serve(std::string url, std::string body) { bodies_[std::move(url)] = std::move(body); }

  Result<HTTPResponse> RoundTrip(const Context&, const HTTPRequest& request) const override {
    requested_.push_back(request.URL);
    HTTPResponse response;
    auto it = bodies_.find(request.URL);
    if (it == bodies_.end()) {
      response.StatusCode = 404;
      return response;
    }
    response.StatusCode = 200;
    response.Body = it->second;
    return response;
  }

  const std::vector<std::string>& Requested() const { return requested_; }

 private:
  std::map<std::string, std::string, std::less<>> bodies_;
  mutable std::vector<std::string> requested_;
};

/// A client over `transport` that makes one attempt and never waits.
inline Client MemoryClient(std::shared_ptr<MemoryTransport> transport) {
  Client client;
  client.HTTPClient = std::move(transport);
  client.UserAgent = "tessary-fuzz";
  client.MaxRetries = 0;
  return client;
}

// ---- JSON encoding ----

inline void AppendJSONString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += c;  // bytes of 0x80 and above pass through: decoded texts are valid UTF-8
    }
  }
  out += '"';
}

inline void AppendJSONNumber(std::string& out, double d) {
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%.17g", d);
  out.append(buf, static_cast<std::size_t>(n));
}

inline void AppendJSON(std::string& out, const JsonValue& v) {
  if (v.IsNull()) {
    out += "null";
  } else if (const bool* b = v.AsBool()) {
    out += *b ? "true" : "false";
  } else if (const double* d = v.AsNumber()) {
    AppendJSONNumber(out, *d);
  } else if (const std::string* s = v.AsString()) {
    AppendJSONString(out, *s);
  } else if (const JsonValue::Array* a = v.AsArray()) {
    out += '[';
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i > 0) out += ',';
      AppendJSON(out, (*a)[i]);
    }
    out += ']';
  } else if (const JsonValue::Object* o = v.AsObject()) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : *o) {
      if (!first) out += ',';
      first = false;
      AppendJSONString(out, key);
      out += ':';
      AppendJSON(out, value);
    }
    out += '}';
  }
}

inline std::string EncodeJSON(const JsonValue& v) {
  std::string out;
  AppendJSON(out, v);
  return out;
}

}  // namespace tessary::fuzz
