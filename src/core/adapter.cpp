/*
 * Holds what the adapters share: the base URL rule, the Package URL builders, the name check and
 * the sending of requests. A public Fetch call checks the name and then hands over to the
 * adapter's virtual Read method, which calls back into GetBody or PostForm. Those two refuse an
 * invalid path before the client is used and pass the client's result through Translate404. Errors
 * travel back as values in Result, so a refusal or failure at one step skips the steps after it.
 */
#include "core/adapter.hpp"

#include "core/package_url.hpp"
#include "core/url.hpp"

namespace tessary::core {
namespace {

// The caller's package name: the request-name rule, and never empty (which would ask for the
// registry's root or a listing instead of a package).
std::optional<Error> CheckName(std::string_view name) {
  if (name.empty()) return MakePlainError("invalid package name: ", ErrInvalidName);
  return CheckRequestName(name);
}

}  // namespace

std::string AdapterBaseURL(std::string_view base_url, std::string_view default_url) {
  std::string_view url = base_url.empty() ? default_url : base_url;
  // Request paths start with "/", so a slash kept here would be doubled. Only one is removed, and
  // the default URL goes through the same step as a given one.
  if (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

std::string PURLOf(std::string_view type, std::string_view name, std::string_view version) {
  // The empty namespace selects the four-part overload, which keeps the building of the purl in
  // one place.
  return PURLOf(type, {}, name, version);
}

std::string PURLOf(std::string_view type, std::string_view ns, std::string_view name,
                   std::string_view version) {
  PackageURL purl;
  purl.Type = type;
  purl.Namespace = ns;
  purl.Name = name;
  purl.Version = version;
  return CanonicalPURL(std::move(purl));
}

std::string PURLOfScoped(std::string_view type, std::string_view name, std::string_view version) {
  // Only the first "/" splits: "a/b/c" gives namespace "a" and name "b/c".
  const std::size_t slash = name.find('/');
  if (slash == std::string_view::npos) return PURLOf(type, name, version);
  return PURLOf(type, name.substr(0, slash), name.substr(slash + 1), version);
}

Result<Package> AdapterBase::FetchPackage(const Context& ctx, std::string_view name) const {
  // CheckName returns a value only for a refusal, so an empty optional means the name may be used.
  // The check must come first because the Read methods rely on it and do not repeat it.
  if (auto bad = CheckName(name)) return std::unexpected(*bad);
  return ReadPackage(ctx, name);
}

Result<std::vector<Version>> AdapterBase::FetchVersions(const Context& ctx,
                                                        std::string_view name) const {
  if (auto bad = CheckName(name)) return std::unexpected(*bad);
  return ReadVersions(ctx, name);
}

Result<std::vector<Dependency>> AdapterBase::FetchDependencies(const Context& ctx,
                                                               std::string_view name,
                                                               std::string_view version) const {
  if (auto bad = CheckName(name)) return std::unexpected(*bad);
  // The version is handed on as given. An empty one is allowed, and the adapter decides what it
  // stands for.
  return ReadDependencies(ctx, name, version);
}

Result<std::vector<Maintainer>> AdapterBase::FetchMaintainers(const Context& ctx,
                                                              std::string_view name) const {
  if (auto bad = CheckName(name)) return std::unexpected(*bad);
  return ReadMaintainers(ctx, name);
}

Result<std::vector<Dependency>> AdapterBase::ReadDependencies(const Context&, std::string_view,
                                                              std::string_view) const {
  // The default for an adapter that does not override this: a successful empty list, so callers
  // cannot tell "not supported" from "has none".
  return std::vector<Dependency>{};
}

Result<std::vector<Maintainer>> AdapterBase::ReadMaintainers(const Context&,
                                                             std::string_view) const {
  return std::vector<Maintainer>{};
}

Result<std::string> AdapterBase::GetBody(const Context& ctx, const RequestPath& path,
                                         On404 on404) const {
  // Refusal is dereferenced only once Valid has said no. The client is not called in that case, so
  // a refused path sends nothing.
  if (!path.Valid()) return std::unexpected(*path.Refusal());
  return Translate404(client_.GetBody(ctx, path.URL()), on404);
}

Result<std::string> AdapterBase::PostForm(const Context& ctx, const RequestPath& path,
                                          const Headers& fields, const Headers& headers,
                                          On404 on404) const {
  if (!path.Valid()) return std::unexpected(*path.Refusal());
  return Translate404(client_.PostForm(ctx, path.URL(), fields, headers), on404);
}

Result<std::string> AdapterBase::Translate404(Result<std::string> body, On404 on404) const {
  // A success is returned untouched, and PassThrough leaves even a 404 as the HTTPError it was.
  if (body || on404.kind_ == On404::Kind::kPassThrough) return body;
  // Only an HTTPError itself (not one wrapped in another error) with status 404 is translated.
  if (const auto* http = body.error().As<HTTPError>(); http != nullptr && http->IsNotFound()) {
    // The On404 holds views of the caller's name and version, so those texts must outlive the
    // request. NotFound copies them into the error, which can then be kept longer.
    return std::unexpected(NotFound(on404.name_, on404.version_));
  }
  return body;
}

Error AdapterBase::NotFound(std::string_view name, std::string_view version) const {
  return MakeError(NotFoundError(std::string(spec_.id), std::string(name), std::string(version)));
}

}  // namespace tessary::core
