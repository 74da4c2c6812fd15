#include "core/ca_store.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

namespace tessary::core {

// One CA file's certificates as read at one moment; never changed once read, so any number of
// connections may look issuers up in it at once.
class CAFileAnchors {
 public:
  CAFileAnchors() = default;
  CAFileAnchors(const CAFileAnchors&) = delete;
  CAFileAnchors& operator=(const CAFileAnchors&) = delete;
  ~CAFileAnchors() {
    for (X509* cert : certs_) X509_free(cert);
  }

  // Reads `path` as libcurl reads a CA file (every PEM certificate in it; none is a failure).
  static std::shared_ptr<const CAFileAnchors> Read(const std::string& path) {
    auto anchors = std::make_shared<CAFileAnchors>();
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return nullptr;
    bool ok = X509_STORE_load_file(store, path.c_str()) == 1;
    STACK_OF(X509)* all = ok ? X509_STORE_get1_all_certs(store) : nullptr;
    X509_STORE_free(store);
    ok = all != nullptr && sk_X509_num(all) > 0;
    if (ok) {
      try {
        anchors->certs_.reserve(static_cast<std::size_t>(sk_X509_num(all)));
      } catch (const std::bad_alloc&) {
        ok = false;
      }
    }
    while (ok && sk_X509_num(all) > 0) anchors->certs_.push_back(sk_X509_shift(all));
    sk_X509_pop_free(all, X509_free);
    ERR_clear_error();  // nothing of a failed read may show up in libcurl's next TLS error
    if (!ok) return nullptr;
    return anchors;
  }

  // Puts every certificate whose subject is `name` into `store` and returns the first, or null.
  X509* AddIssuers(X509_STORE* store, const X509_NAME* name) const {
    X509* first = nullptr;
    for (X509* cert : certs_) {
      if (X509_NAME_cmp(X509_get_subject_name(cert), name) != 0) continue;
      if (X509_STORE_add_cert(store, cert) != 1) continue;
      if (first == nullptr) first = cert;
    }
    return first;
  }

 private:
  std::vector<X509*> certs_;
};

namespace {

using Held = std::shared_ptr<const CAFileAnchors>;

// The lookup's "find by subject": like OpenSSL's hashed-directory lookup, it adds what it finds
// to the connection's store (so the chain builder sees every certificate of that name) and
// returns one of them as a borrowed reference, which the caller counts itself.
int GetBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                 X509_OBJECT* ret) {
  if (type != X509_LU_X509) return 0;
  const auto* held = static_cast<const Held*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (held == nullptr || *held == nullptr || store == nullptr) return 0;
  X509* found = (*held)->AddIssuers(store, name);
  if (found == nullptr || X509_OBJECT_set1_X509(ret, found) != 1) return 0;
  X509_free(found);  // the set above took a reference of its own: borrowed, as documented
  return 1;
}

void FreeLookup(X509_LOOKUP* lookup) {
  delete static_cast<Held*>(X509_LOOKUP_get_method_data(lookup));
  X509_LOOKUP_set_method_data(lookup, nullptr);
}

// Created once and never freed: every connection's store may hold a lookup of this method.
X509_LOOKUP_METHOD* LookupMethod() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("tessary shared CA file");
    if (m == nullptr) return m;
    X509_LOOKUP_meth_set_get_by_subject(m, &GetBySubject);
    X509_LOOKUP_meth_set_free(m, &FreeLookup);
    return m;
  }();
  return method;
}

// What tells one version of a file from the next.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};

  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

}  // namespace

struct CAFile::State {
  std::mutex mu;
  Held anchors;
  FileIdentity identity;
};

CAFile::CAFile(std::string path) : path_(std::move(path)), state_(std::make_unique<State>()) {}
CAFile::~CAFile() = default;

std::shared_ptr<CAFile> CAFile::For(const std::string& path) {
  // Never destroyed: a transport may still use its entry during static destruction.
  static auto* const mu = new std::mutex;
  static auto* const files = new std::map<std::string, std::shared_ptr<CAFile>, std::less<>>;
  constexpr std::size_t kKeep = 32;
  std::lock_guard lock(*mu);
  if (auto it = files->find(path); it != files->end()) return it->second;
  // Files no transport uses any more are dropped once there are many.
  if (files->size() >= kKeep) {
    std::erase_if(*files, [](const auto& entry) { return entry.second.use_count() == 1; });
  }
  auto file = std::make_shared<CAFile>(path);
  files->emplace(path, file);
  return file;
}

bool CAFile::Install(void* ssl_ctx, std::string& error) {
  Held anchors;
  {
    std::lock_guard lock(state_->mu);
    struct stat st {};
    const bool is_file = ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const FileIdentity now{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    if (!is_file) {
      state_->anchors.reset();
    } else if (state_->anchors == nullptr || !(now == state_->identity)) {
      // Read under the lock: the threads that connect meanwhile wait for this one read.
      state_->anchors = CAFileAnchors::Read(path_);
      state_->identity = now;
    }
    anchors = state_->anchors;
  }
  if (anchors == nullptr) {
    error = "error setting certificate file: " + path_;
    return false;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  X509_LOOKUP_METHOD* method = LookupMethod();
  X509_LOOKUP* lookup =
      store != nullptr && method != nullptr ? X509_STORE_add_lookup(store, method) : nullptr;
  if (lookup == nullptr) {
    error = "out of memory setting up the CA file " + path_;
    return false;
  }
  if (auto* held = static_cast<Held*>(X509_LOOKUP_get_method_data(lookup))) {
    *held = std::move(anchors);
  } else {
    X509_LOOKUP_set_method_data(lookup, new Held(std::move(anchors)));
  }
  return true;
}

bool CurlUsesOurOpenSSL() {
  static const bool same = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->ssl_version == nullptr) return false;
    const std::string_view ssl = info->ssl_version;
    // "OpenSSL/3.0.19": the active backend's name, then its version, whose major must be ours.
    const std::string ours = "OpenSSL/" + std::to_string(OPENSSL_version_major()) + ".";
    return ssl.starts_with(ours);
  }();
  return same;
}

}  // namespace tessary::core
