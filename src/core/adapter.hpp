// The skeleton every adapter follows: base URL rules, the client, the URL builder, the ecosystem id,
// and the translation of a registry's 404 into a NotFoundError. An adapter derives from Adapter<U>
// and holds only what is particular to its registry.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/url.hpp"
#include "tessary/client.hpp"
#include "tessary/registry.hpp"

namespace tessary::core {

/// `base_url`, or `default_url` when it is empty, without one trailing "/".
std::string AdapterBaseURL(std::string_view base_url, std::string_view default_url);

/// A NotFoundError for (ecosystem, name) when `error` is itself an HTTPError with status 404;
/// otherwise `error` unchanged.
Error TranslateNotFound(const Error& error, std::string_view ecosystem, std::string_view name);

/// The NotFoundError {ecosystem, name} as an Error.
Error NotFound(std::string_view ecosystem, std::string_view name);

/// URL builders derive from this; Documentation has no page unless an adapter gives one.
struct BaseURLs : URLBuilder {
  std::string base_url;
  explicit BaseURLs(std::string base) : base_url(std::move(base)) {}
  std::string Documentation(std::string_view, std::string_view) const override { return {}; }
};

template <class Builder>
class Adapter : public Registry {
 public:
  Adapter(std::string_view ecosystem, std::string base_url, Client client)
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

/// Makes the factory that the ecosystem table stores for adapter A.
template <class A>
Factory FactoryOf() {
  return [](std::string base_url, Client client) -> std::unique_ptr<Registry> {
    return std::make_unique<A>(std::move(base_url), std::move(client));
  };
}

}  // namespace tessary::core
