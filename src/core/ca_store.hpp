// The certificate authorities a curl transport trusts, parsed once per CA file for the whole
// process instead of once per TLS connection or per pooled handle. Each new connection's SSL_CTX
// gets a lookup that finds issuers in the shared, read-only set, the way OpenSSL's hashed-directory
// lookup finds them on disk; the connection's own store keeps the few it used. Safe to use from
// any number of threads.
#pragma once

#include <memory>
#include <string>

namespace tessary::core {

/// One CA file as every transport that names it sees it. The certificates are read at the first
/// TLS connection and read again when the file changes (another size, time or inode).
class CAFile {
 public:
  /// The process-wide entry for `path`.
  static std::shared_ptr<CAFile> For(const std::string& path);

  explicit CAFile(std::string path);
  CAFile(const CAFile&) = delete;
  CAFile& operator=(const CAFile&) = delete;
  ~CAFile();

  const std::string& Path() const { return path_; }

  /// Makes `ssl_ctx` (an OpenSSL SSL_CTX) trust this file's certificates, reading the file first
  /// when needed. On failure, false with `error` set ("error setting certificate file: PATH").
  bool Install(void* ssl_ctx, std::string& error);

 private:
  struct State;
  const std::string path_;
  std::unique_ptr<State> state_;
};

/// Whether libcurl's TLS library is the OpenSSL this library is built against, so that an SSL_CTX
/// libcurl hands out may be given to CAFile::Install.
bool CurlUsesOurOpenSSL();

}  // namespace tessary::core
