// The adapter base before the declared contract; adapters move to core/adapter.hpp one by one.
// and the translation of a registry's 404 into a NotFoundError. An adapter derives from Adapter<U>
// and holds only what is particular to its registry.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/adapter.hpp"
#include "core/url.hpp"
#include "tessary/client.hpp"
#include "tessary/registry.hpp"

namespace tessary::core {

/// A NotFoundError for (ecosystem, name) when `error` is itself an HTTPError with status 404;
/// otherwise `error` unchanged.
Error TranslateNotFound(const Error& error, std::string_view ecosystem, std::string_view name);

/// The NotFoundError {ecosystem, name} as an Error.
Error NotFound(std::string_view ecosystem, std::string_view name);

/// URL builders derive from this; Documentation has no page unless an adapter gives one.
struct LegacyBaseURLs : URLBuilder {
  std::string base_url;
  explicit LegacyBaseURLs(std::string base) : base_url(std::move(base)) {}
  std::string Documentation(std::string_view, std::string_view) const override { return {}; }
};

template <class Builder>
class LegacyAdapter : public Registry {
 public:
  LegacyAdapter(std::string_view ecosystem, std::string base_url, Client client)
      : ecosystem_(ecosystem),
        base_url_(std::move(base_url)),
        client_(std::move(client)),
        urls_(base_url_) {}

  std::string Ecosystem() const override { return std::string(ecosystem_); }
  const URLBuilder& URLs() const override { return urls_; }

  Result<std::vector<Dependency>> FetchDependencies(const Context&, std::string_view,
                                                    std::string_view) const override {
    return std::vector<Dependency>{};
  }
  Result<std::vector<Maintainer>> FetchMaintainers(const Context&,
                                                   std::string_view) const override {
    return std::vector<Maintainer>{};
  }

 protected:
  /// GetJSON of a request about package `name`: a name that could change what is requested is
  /// refused before any request, and a 404 becomes a NotFoundError for `name`.
  template <class T>
  Result<T> GetJSON(const Context& ctx, const std::string& url, std::string_view name) const {
    if (auto bad = CheckRequestName(name)) return std::unexpected(*bad);
    auto r = client_.GetJSON<T>(ctx, url);
    if (!r) return std::unexpected(TranslateNotFound(r.error(), ecosystem_, name));
    return r;
  }
  /// GetText, with the same name check and translation as GetJSON.
  Result<std::string> GetText(const Context& ctx, const std::string& url,
                              std::string_view name) const {
    if (auto bad = CheckRequestName(name)) return std::unexpected(*bad);
    auto r = client_.GetText(ctx, url);
    if (!r) return std::unexpected(TranslateNotFound(r.error(), ecosystem_, name));
    return r;
  }

  std::string_view ecosystem_;
  std::string base_url_;
  Client client_;
  Builder urls_;
};

}  // namespace tessary::core
