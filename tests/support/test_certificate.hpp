// A self-signed certificate for 127.0.0.1 and localhost, made at run time with OpenSSL and written
// as PEM files into a fresh scratch directory, for TLS servers in tests. The certificate is its
// own CA: a client trusts it by taking CertFile() as its CA file.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace tessary::testing {

// Generates a P-256 key and a certificate signed with it, all in the constructor, and keeps only
// the directory path afterwards. The key and certificate handles are released when the constructor
// returns, so the two PEM files are the sole result. They exist until the destructor removes the
// directory, so a server or client has to load them while the object lives.
class TestCertificate {
 public:
  TestCertificate() {
    dir_ = std::filesystem::temp_directory_path() /
           ("tessary-cert-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    if (!key || !cert) throw std::runtime_error("test certificate: out of memory");
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Offsets are seconds from now: valid since an hour ago, which tolerates small clock
    // differences, and for the next 604800 seconds, or seven days.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("tessary test"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // Clients that connect by address match the IP entry, not the DNS one, so both forms are
    // listed.
    AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    // The signature covers every field and extension set above, so signing has to come last.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
      throw std::runtime_error("test certificate: signing failed");
    }
    Write(CertFile(), [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
    Write(KeyFile(), [&](FILE* f) {
      return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
  }
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;
  ~TestCertificate() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string CertFile() const { return (dir_ / "cert.pem").string(); }
  std::string KeyFile() const { return (dir_ / "key.pem").string(); }

 private:
  static void AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject because it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("test certificate: bad extension");
    // X509_add_ext stores a copy, so the original is still owned here and must be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }

  template <class F>
  static void Write(const std::string& path, F&& write) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("test certificate: cannot write " + path);
    // The result is kept until the file is closed, so a failed write throws without leaking the
    // handle.
    const int ok = write(f);
    std::fclose(f);
    if (ok == 0) throw std::runtime_error("test certificate: cannot write " + path);
  }

  std::filesystem::path dir_;
};

}  // namespace tessary::testing
