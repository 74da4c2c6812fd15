// Every adapter over an in-memory transport that answers every request with fuzzed bytes: the
// input split at "\0\0" into documents, each URL served the document its hash picks. No fetch may
// crash, hang or fail to return, and a request built on the adapter's base URL from what a
// document said (a version, a parent reference, a link) never carries a fragment, a "." or ".."
// path segment or a "%" that starts no escape (NuGet's links, which its documents give whole,
// aside).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "tessary/tessary.hpp"

namespace tessary::fuzz {
namespace {

constexpr std::string_view kBase = "http://reg.test";

// Answers any URL with one of the documents, chosen by the URL's hash.
class AnyURLTransport final : public Transport {
 public:
  explicit AnyURLTransport(std::vector<std::string> documents) : documents_(std::move(documents)) {}

  Result<HTTPResponse> RoundTrip(const Context&, const HTTPRequest& request) const override {
    requested_.push_back(request.URL);
    HTTPResponse response;
    const std::string& doc = documents_[std::hash<std::string>{}(request.URL) % documents_.size()];
    // A document that starts with "!" answers 404, so that fallbacks are taken too.
    response.StatusCode = doc.starts_with('!') ? 404 : 200;
    response.Body = doc;
    return response;
  }

  const std::vector<std::string>& Requested() const { return requested_; }

 private:
  std::vector<std::string> documents_;
  mutable std::vector<std::string> requested_;
};

bool WellFormedOnBase(const std::string& url) {
  if (!url.starts_with(std::string(kBase) + "/")) return true;  // another service's own links
  if (url.find('#') != std::string::npos) return false;
  for (std::size_t at = url.find('%'); at != std::string::npos; at = url.find('%', at + 1)) {
    if (at + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[at + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(url[at + 2]))) {
      return false;
    }
  }
  const std::size_t query = url.find('?');
  const std::string_view path = std::string_view(url).substr(
      kBase.size(), query == std::string::npos ? std::string::npos : query - kBase.size());
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view segment = path.substr(start, slash - start);
    if (segment == "." || segment == ".." || segment == "%2e" || segment == "%2E" ||
        segment == "%2e%2e" || segment == "%2E%2E" || segment == ".%2e" || segment == "%2e.") {
      return false;
    }
    start = slash + 1;
  }
  return true;
}

}  // namespace
}  // namespace tessary::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessary;
  using namespace tessary::fuzz;
  // Each request costs one pass over every adapter; keep inputs to the size of real small pages.
  if (size > 8192) return 0;
  std::vector<std::string> documents;
  std::string_view rest = AsText(data, size);
  for (;;) {
    auto [doc, tail] = SplitOnce(rest, std::string_view("\0\0", 2));
    documents.emplace_back(doc);
    if (tail.data() == nullptr || documents.size() == 4) break;
    rest = tail;
  }

  static const std::vector<std::string> ecosystems = SupportedEcosystems();
  const Context& ctx = Context::Background();
  for (const std::string& id : ecosystems) {
    auto transport = std::make_shared<AnyURLTransport>(documents);
    Client client;
    client.HTTPClient = transport;
    client.UserAgent = "tessary-fuzz";
    auto registry = New(id, std::string(kBase), client);
    FUZZ_CHECK(registry.has_value());
    // Names of the shapes the adapters expect ("group:artifact", "owner/name", "@scope/name").
    const std::string name = id == "maven"                     ? "org.example:demo"
                             : id == "elm" || id == "composer" ? "owner/demo"
                             : id == "golang"                  ? "example.com/demo"
                             : id == "npm"                     ? "@scope/demo"
                             : id == "clojars"                 ? "org.example/demo"
                                                               : "demo";
    (void)(*registry)->FetchPackage(ctx, name);
    (void)(*registry)->FetchVersions(ctx, name);
    (void)(*registry)->FetchDependencies(ctx, name, "1.0.0");
    (void)(*registry)->FetchMaintainers(ctx, name);
    // NuGet follows the links its registration documents give: those URLs are the registry's own.
    if (id == "nuget") continue;
    for (const std::string& url : transport->Requested()) {
      if (!WellFormedOnBase(url)) {
        std::fprintf(stderr, "%s requested %s\n", id.c_str(), url.c_str());
        FUZZ_CHECK(WellFormedOnBase(url));
      }
    }
  }
  return 0;
}
