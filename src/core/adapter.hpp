// The contract every adapter follows, held by types. An adapter declares its id, default base URL
// and Package URL type as data (AdapterSpec), derives from Adapter<kSpec, URLs>, and implements
// the Read* operations. The base applies the base URL rule, refuses unsafe names before any
// request, owns the client, and sends every request through a RequestPath with a stated meaning
// for a 404.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/request_path.hpp"
#include "tessary/client.hpp"
#include "tessary/registry.hpp"

namespace tessary::core {

/// What an adapter is, as data.
struct AdapterSpec {
  std::string_view id;           ///< the ecosystem id, e.g. "cargo"
  std::string_view default_url;  ///< the default base URL, without a trailing "/"
  std::string_view purl_type;    ///< the Package URL type, e.g. "cargo"
};

/// `base_url`, or `default_url` when it is empty, without one trailing "/".
std::string AdapterBaseURL(std::string_view base_url, std::string_view default_url);

/// The canonical "pkg:TYPE/NAME[@VERSION]", or with a namespace (its "/"-separated segments)
/// "pkg:TYPE/NAMESPACE/NAME[@VERSION]": each part percent-encoded, a "/" in the name too, and the
/// type's rules applied. Empty when the parts make no Package URL (no name; a maven purl without a
/// group).
std::string PURLOf(std::string_view type, std::string_view name, std::string_view version);
std::string PURLOf(std::string_view type, std::string_view ns, std::string_view name,
                   std::string_view version);
/// PURLOf with `name` split at its first "/" into the namespace and the name ("vendor/package",
/// "@scope/name"); a name without "/" has no namespace.
std::string PURLOfScoped(std::string_view type, std::string_view name, std::string_view version);

/// URL builders derive from this. Documentation has no page and PURL is PURLOf(type, name,
/// version), the whole name as the purl's name, unless an adapter overrides them.
struct BaseURLs : URLBuilder {
  std::string base_url;
  std::string_view purl_type;
  BaseURLs(std::string base, std::string_view type) : base_url(std::move(base)), purl_type(type) {}
  std::string Documentation(std::string_view, std::string_view) const override { return {}; }
  std::string PURL(std::string_view name, std::string_view version) const override {
    return PURLOf(purl_type, name, version);
  }
};

/// What a 404 on one request means.
class On404 {
 public:
  /// The package does not exist: NotFoundError{id, name}.
  static On404 Package(std::string_view name) { return On404(Kind::kPackage, name, {}); }
  /// The version does not exist: NotFoundError{id, name, version}.
  static On404 Version(std::string_view name, std::string_view version) {
    return On404(Kind::kVersion, name, version);
  }
  /// Nothing in particular: the HTTPError is returned as it is.
  static On404 PassThrough() { return On404(Kind::kPassThrough, {}, {}); }

 private:
  friend class AdapterBase;
  enum class Kind { kPackage, kVersion, kPassThrough };
  On404(Kind kind, std::string_view name, std::string_view version)
      : kind_(kind), name_(name), version_(version) {}
  Kind kind_;
  std::string_view name_;
  std::string_view version_;
};

/// The part of the contract that does not depend on the adapter's types.
class AdapterBase : public Registry {
 public:
  std::string Ecosystem() const final { return std::string(spec_.id); }

  // Each operation refuses a name that breaks the request-name rule before any request, then
  // asks the adapter.
  Result<Package> FetchPackage(const Context& ctx, std::string_view name) const final;
  Result<std::vector<Version>> FetchVersions(const Context& ctx, std::string_view name) const final;
  Result<std::vector<Dependency>> FetchDependencies(const Context& ctx, std::string_view name,
                                                    std::string_view version) const final;
  Result<std::vector<Maintainer>> FetchMaintainers(const Context& ctx,
                                                   std::string_view name) const final;

 protected:
  AdapterBase(const AdapterSpec& spec, std::string_view base_url, Client client)
      : spec_(spec),
        base_url_(AdapterBaseURL(base_url, spec.default_url)),
        client_(std::move(client)) {}

  // What the adapter reads from its registry, with `name` already checked.
  virtual Result<Package> ReadPackage(const Context& ctx, std::string_view name) const = 0;
  virtual Result<std::vector<Version>> ReadVersions(const Context& ctx,
                                                    std::string_view name) const = 0;
  /// None, unless the adapter reads them.
  virtual Result<std::vector<Dependency>> ReadDependencies(const Context& ctx,
                                                           std::string_view name,
                                                           std::string_view version) const;
  /// None, unless the adapter reads them.
  virtual Result<std::vector<Maintainer>> ReadMaintainers(const Context& ctx,
                                                          std::string_view name) const;

  /// The base URL, by the base URL rule (the default when none was given, one "/" removed).
  const std::string& BaseURL() const { return base_url_; }
  /// A request path at the base URL.
  RequestPath Path() const { return RequestPath(base_url_); }

  /// The body of `path`; a refused path fails before any request; a 404 means what `on404` says.
  Result<std::string> GetBody(const Context& ctx, const RequestPath& path, On404 on404) const;
  /// The same, for a body read as text.
  Result<std::string> GetText(const Context& ctx, const RequestPath& path, On404 on404) const {
    return GetBody(ctx, path, on404);
  }
  /// The same, with the body decoded as JSON into a fresh T.
  template <class T>
  Result<T> GetJSON(const Context& ctx, const RequestPath& path, On404 on404) const {
    auto body = GetBody(ctx, path, on404);
    if (!body) return std::unexpected(body.error());
    return json::Decode<T>(*body);
  }
  /// The body of a POST of the form `fields` to `path`, with `headers` after the client's own;
  /// otherwise as GetBody.
  Result<std::string> PostForm(const Context& ctx, const RequestPath& path, const Headers& fields,
                               const Headers& headers, On404 on404) const;

  /// NotFoundError{id, name} (or with the version), for what a document itself says is missing.
  Error NotFound(std::string_view name, std::string_view version = {}) const;

 private:
  // `body` with a 404 turned into what `on404` says.
  Result<std::string> Translate404(Result<std::string> body, On404 on404) const;

  const AdapterSpec& spec_;
  const std::string base_url_;
  const Client client_;
};

/// The adapter skeleton: `Spec` is the adapter's declared data, `Builder` its URL builder.
template <const AdapterSpec& Spec, class Builder>
class Adapter : public AdapterBase {
 public:
  static constexpr const AdapterSpec& kSpec = Spec;

  Adapter(std::string base_url, Client client)
      : AdapterBase(Spec, base_url, std::move(client)), urls_(BaseURL(), Spec.purl_type) {}

  const URLBuilder& URLs() const final { return urls_; }

 protected:
  Builder urls_;
};

}  // namespace tessary::core
