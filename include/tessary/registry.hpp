// The interfaces every ecosystem adapter implements, and the ecosystem table through which callers
// obtain one. Registry and URLBuilder implementations are immutable and safe to share between
// threads; the table functions are safe to call from several threads at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessary/client.hpp"
#include "tessary/context.hpp"
#include "tessary/error.hpp"
#include "tessary/export.hpp"
#include "tessary/records.hpp"

namespace tessary {

/// Builds a package's URLs from its name and an optional version (empty for none). Never requests.
class TESSARY_EXPORT URLBuilder {
 public:
  virtual ~URLBuilder();
  /// URL of the package's documentation; empty where the ecosystem has none.
  virtual std::string Documentation(std::string_view name, std::string_view version) const = 0;
  /// URL of the package archive for the version; empty where none can be built.
  virtual std::string Download(std::string_view name, std::string_view version) const = 0;
  /// The Package URL ("pkg:…"), with "@version" when a version is given.
  virtual std::string PURL(std::string_view name, std::string_view version) const = 0;
  /// URL of the package's (or the version's) page on the registry's web site.
  virtual std::string Registry(std::string_view name, std::string_view version) const = 0;
};

/// One ecosystem's adapter.
///
/// Every Fetch operation fails, and returns no partial result, as follows:
/// - the package (or, where said, the version) does not exist: a NotFoundError, which Is
///   ErrNotFound;
/// - a name that is empty, holds a control character, or would change what a request asks for
///   ("?", "#", "%", a "." or ".." segment): "invalid package name: NAME", which Is
///   ErrInvalidName, before any request; a version or a text from a response that would do the
///   same fails the same way before the request it would go into;
/// - the registry answers 400 or above (after the client's retries for 429 and 5xx): the
///   HTTPError itself (a 429 with a numeric Retry-After: a RateLimitError);
/// - a document that is not valid in its format, or does not fit the expected shape: a
///   DecodeError naming where;
/// - no answer at all (connection, TLS, timeout): a TransportError;
/// - the Context is done: its reason, ErrCanceled or ErrDeadlineExceeded.
class TESSARY_EXPORT Registry {
 public:
  virtual ~Registry();
  /// The ecosystem id, e.g. "cargo".
  virtual std::string Ecosystem() const = 0;
  /// The dependencies the registry records for a version (empty version: the one FetchPackage
  /// describes), in the registry's order; a version the registry lacks is a NotFoundError naming
  /// that version. An ecosystem whose registry publishes none gives an empty list without a
  /// request.
  virtual Result<std::vector<Dependency>> FetchDependencies(const Context& ctx,
                                                            std::string_view name,
                                                            std::string_view version) const = 0;
  /// The people or teams the registry lists as owners or maintainers. An ecosystem whose registry
  /// publishes none gives an empty list without a request.
  virtual Result<std::vector<Maintainer>> FetchMaintainers(const Context& ctx,
                                                           std::string_view name) const = 0;
  /// The package record.
  virtual Result<Package> FetchPackage(const Context& ctx, std::string_view name) const = 0;
  /// Every version the registry lists.
  virtual Result<std::vector<Version>> FetchVersions(const Context& ctx,
                                                     std::string_view name) const = 0;
  /// The adapter's URL builder; every call returns the same object.
  virtual const URLBuilder& URLs() const = 0;
};

/// Builds an adapter from a base URL and a client.
using Factory = std::function<std::unique_ptr<Registry>(std::string base_url, Client client)>;

/// Stores (or replaces) the factory and default base URL of an ecosystem id.
TESSARY_EXPORT void Register(std::string ecosystem, std::string default_url, Factory factory);

/// An adapter for the ecosystem id: base URL empty for the registered default, client absent for
/// DefaultClient(). Fails with "unknown ecosystem: ID", which Is ErrUnknownEcosystem, for an id
/// that is not registered.
TESSARY_EXPORT Result<std::unique_ptr<Registry>> New(std::string_view ecosystem,
                                                     std::string_view base_url = {},
                                                     std::optional<Client> client = std::nullopt);

/// Every registered ecosystem id, each once, in no guaranteed order.
TESSARY_EXPORT std::vector<std::string> SupportedEcosystems();

/// The registered default base URL of an ecosystem id, or the empty text.
TESSARY_EXPORT std::string DefaultURL(std::string_view ecosystem);

}  // namespace tessary
