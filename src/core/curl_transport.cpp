// The libcurl transport. Each request runs on an easy handle inside its own multi handle, driven by
// curl_multi_poll, so a cancelled Context wakes the poll (curl_multi_wakeup) and ends the transfer
// at once. Idle easy/multi pairs are kept in one process-wide pool and reused, and their multi
// handle keeps the kept-alive connections: libcurl 7.88 documents its shared connection cache
// (CURL_LOCK_DATA_CONNECT) as unsafe between concurrent threads, so connections live with a handle
// that one thread uses at a time, while DNS answers and TLS sessions are shared process-wide. The
// CA file is read once for the process, not once per connection (core::CAFile).
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ca_store.hpp"
#include "core/text.hpp"
#include "tessary/client.hpp"

namespace tessary {
namespace {

// Without a body limit, never trust a Content-Length beyond this for the up-front reservation.
constexpr std::size_t kMaxReservation = std::size_t{256} << 20;
// A body of unknown length grows by doubling up to this, then in blocks of this size that are
// joined once at the end.
constexpr std::size_t kBodyBlock = std::size_t{1} << 20;
// Idle handle pairs kept for reuse, and idle connections each of them may keep.
constexpr std::size_t kMaxIdleHandles = 64;
constexpr long kMaxConnectsPerHandle = 4;
// Upper bound of one poll, so the loop re-checks the Context's deadline now and then.
constexpr int kMaxPollMs = 1000;

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user);
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user);
CURLcode OnSSLContext(CURL* easy, void* ssl_ctx, void* user);

// One easy handle and the multi handle that drives it (and keeps its idle connections). The
// options that are the same for every request are set once, here.
struct CurlHandles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  bool ok = false;

  explicit CurlHandles(CURLSH* share) : easy(curl_easy_init()), multi(curl_multi_init()) {
    if (easy == nullptr || multi == nullptr) return;
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_ACCEPT_ENCODING, "");  // every encoding this libcurl decodes
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    if (share != nullptr) set(CURLOPT_SHARE, share);
    if (core::CurlUsesOurOpenSSL()) {
      // Every new TLS connection gets the transport's shared CA set (OnSSLContext). libcurl's own
      // CA cache is off: it would hand a connection the store of whichever CA file this handle
      // cached first.
      set(CURLOPT_SSL_CTX_FUNCTION, &OnSSLContext);
      set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    }
    ok = code == CURLE_OK &&
         curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kMaxConnectsPerHandle) == CURLM_OK;
  }
  CurlHandles(const CurlHandles&) = delete;
  CurlHandles& operator=(const CurlHandles&) = delete;
  ~CurlHandles() {
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

class CurlGlobal;

// The pair a thread used last. When the thread ends, the pair goes to the shared pool.
struct ThreadHandles {
  std::unique_ptr<CurlHandles> handles;
  ~ThreadHandles();
};
ThreadHandles& ThreadSlot() {
  thread_local ThreadHandles slot;
  return slot;
}

// Process-wide libcurl state: the global init, the share handle (DNS and TLS sessions) with one
// mutex per kind of shared data, and the pool of idle handles. Created once, never destroyed, so
// no transport can outlive it during static destruction.
class CurlGlobal {
 public:
  static CurlGlobal& Get() {
    static CurlGlobal* const global = new CurlGlobal();
    return *global;
  }

  // A pair for one request: the calling thread's own one when it has it (its connections and
  // allocations stay on that thread), else an idle one from the pool, else a new one.
  std::unique_ptr<CurlHandles> Acquire() {
    if (auto& mine = ThreadSlot().handles) return std::move(mine);
    {
      std::lock_guard lock(pool_mu_);
      if (!idle_.empty()) {
        auto handles = std::move(idle_.back());
        idle_.pop_back();
        return handles;
      }
    }
    auto handles = std::make_unique<CurlHandles>(share_);
    if (!handles->ok) return nullptr;
    return handles;
  }

  // Takes back a pair whose easy handle is no longer in its multi handle. The next request sets
  // its own per-request options again; the pointers into the finished request are cleared now.
  void Release(std::unique_ptr<CurlHandles> handles) {
    curl_easy_setopt(handles->easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handles->easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handles->easy, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(handles->easy, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handles->easy, CURLOPT_SSL_CTX_DATA, nullptr);
    // A POST leaves its body pointer and method behind; the handle goes back as a GET one.
    curl_easy_setopt(handles->easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{-1});
    curl_easy_setopt(handles->easy, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(handles->easy, CURLOPT_HTTPGET, 1L);
    if (auto& mine = ThreadSlot().handles; mine == nullptr) {
      mine = std::move(handles);
      return;
    }
    Pool(std::move(handles));
  }

  // Puts a pair in the shared pool, or frees it when the pool is full.
  void Pool(std::unique_ptr<CurlHandles> handles) {
    std::unique_lock lock(pool_mu_);
    if (idle_.size() < kMaxIdleHandles) {
      idle_.push_back(std::move(handles));
      return;
    }
    lock.unlock();
    handles.reset();  // closes its connections outside the lock
  }

 private:
  CurlGlobal() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    if (share_ != nullptr) {
      curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlGlobal::Lock);
      curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlGlobal::Unlock);
      curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    auto* self = static_cast<CurlGlobal*>(user);
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) self->locks_[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* user) {
    auto* self = static_cast<CurlGlobal*>(user);
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) self->locks_[data].unlock();
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  std::mutex pool_mu_;
  std::vector<std::unique_ptr<CurlHandles>> idle_;
};

ThreadHandles::~ThreadHandles() {
  if (handles) CurlGlobal::Get().Pool(std::move(handles));
}

// What the callbacks collect: the headers and body of the latest response (a new status line, as
// after a redirect or a 100 Continue, starts over). The callbacks are called from C, so nothing
// may be thrown through them: a failure is recorded here and the transfer aborted.
struct Transfer {
  HTTPResponse response;
  core::CAFile* ca_file = nullptr;  // the CA file new TLS connections trust, if any
  std::string ca_error;             // why it could not be used
  std::size_t content_length = 0;
  bool encoded = false;             // a Content-Encoding: Content-Length counts the encoded bytes
  std::vector<std::string> blocks;  // the body's bytes beyond response.Body, in order
  std::size_t body_size = 0;        // response.Body and the blocks
  std::size_t max_body = 0;         // 0: no limit
  bool reserved = false;
  bool too_large = false;
  bool out_of_memory = false;
};

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::size_t OnHeaderLine(Transfer* transfer, std::string_view line) {
  const std::size_t total = line.size();
  if (line.starts_with("HTTP/")) {
    transfer->response.Headers.clear();
    transfer->response.Body.clear();
    transfer->blocks.clear();
    transfer->body_size = 0;
    transfer->content_length = 0;
    transfer->encoded = false;
    transfer->reserved = false;
    return total;
  }
  auto& headers = transfer->response.Headers;
  if (headers.capacity() == 0) headers.reserve(16);
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    // An obsolete folded continuation of the previous header's value.
    if (auto rest = TrimBlanks(line); !headers.empty() && !rest.empty()) {
      headers.back().second += ' ';
      headers.back().second += rest;
    }
    return total;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return total;  // the blank line that ends the headers
  std::string_view name = line.substr(0, colon);
  std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (core::EqualFoldASCII(name, "Content-Length")) {
    if (auto n = core::ParseInt64(value); n && *n > 0) {
      transfer->content_length = static_cast<std::size_t>(*n);
    }
  } else if (core::EqualFoldASCII(name, "Content-Encoding")) {
    transfer->encoded = !value.empty() && !core::EqualFoldASCII(value, "identity");
  }
  headers.emplace_back(std::string(name), std::string(value));
  return total;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    return OnHeaderLine(transfer, std::string_view(data, size * count));
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;  // any other count aborts the transfer
  }
}

// Appends one piece of the (decoded) body. When Content-Length gives the size of the bytes as
// delivered (no Content-Encoding) and fits the limit, the buffer is reserved once, exactly.
// Otherwise it doubles up to kBodyBlock, and what follows goes into blocks of that size, joined by
// JoinBody: a large body of unknown length is never copied whole while it grows, and ends in a
// buffer of its own size instead of up to twice that.
void AppendBody(Transfer* transfer, std::string_view data) {
  std::string& body = transfer->response.Body;
  if (!transfer->reserved) {
    transfer->reserved = true;
    const std::size_t cap = transfer->max_body != 0 ? transfer->max_body : kMaxReservation;
    if (!transfer->encoded && transfer->content_length <= cap) {
      body.reserve(transfer->content_length);
    }
  }
  transfer->body_size += data.size();
  if (transfer->blocks.empty()) {
    const std::size_t needed = body.size() + data.size();
    if (needed <= body.capacity()) {
      body.append(data);
      return;
    }
    if (needed <= kBodyBlock) {
      body.reserve(std::min(std::max(needed, body.capacity() * 2), kBodyBlock));
      body.append(data);
      return;
    }
  }
  while (!data.empty()) {
    if (transfer->blocks.empty() ||
        transfer->blocks.back().size() == transfer->blocks.back().capacity()) {
      transfer->blocks.emplace_back().reserve(std::max(kBodyBlock, data.size()));
    }
    std::string& block = transfer->blocks.back();
    const std::size_t n = std::min(data.size(), block.capacity() - block.size());
    block.append(data.substr(0, n));
    data.remove_prefix(n);
  }
}

// Joins the blocks to the body, freeing each once copied.
void JoinBody(Transfer& transfer) {
  if (transfer.blocks.empty()) return;
  std::string whole;
  whole.reserve(transfer.body_size);
  whole.append(transfer.response.Body);
  std::string().swap(transfer.response.Body);
  for (std::string& block : transfer.blocks) {
    whole.append(block);
    std::string().swap(block);
  }
  transfer.blocks.clear();
  transfer.response.Body = std::move(whole);
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t total = size * count;
  if (transfer->max_body != 0 && transfer->body_size + total > transfer->max_body) {
    transfer->too_large = true;
    return 0;  // aborts the transfer (CURLE_WRITE_ERROR)
  }
  try {
    AppendBody(transfer, std::string_view(data, total));
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;
  }
  return total;
}

// Gives a new TLS connection the CA file of the request's transport. Called from C: nothing may
// be thrown through it.
CURLcode OnSSLContext(CURL*, void* ssl_ctx, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer == nullptr) return CURLE_SSL_CACERT_BADFILE;  // no request: trust nothing
  if (transfer->ca_file == nullptr) return CURLE_OK;
  try {
    if (transfer->ca_file->Install(ssl_ctx, transfer->ca_error)) return CURLE_OK;
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return CURLE_OUT_OF_MEMORY;
  }
  return CURLE_SSL_CACERT_BADFILE;
}

// The CA bundle and the hashed CA directory libcurl was built to use (null when it has none).
const char* DefaultCAInfo() {
  static const char* const path = curl_version_info(CURLVERSION_NOW)->cainfo;
  return path;
}
const char* DefaultCAPath() {
  static const char* const path = curl_version_info(CURLVERSION_NOW)->capath;
  return path;
}

// The CA directory named for a transport with a CA file of its own. libcurl reuses a connection or
// a TLS session only for a request with the same CA file and directory, and with the shared CA
// set it is given no file; so the directory names the file, in a form that never is a directory
// ("/dev/null/..." cannot be one, and hex digits hold no ':' to split it): it adds no trust.
std::string CAPathNaming(const std::string& ca_file) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "/dev/null/tessary-ca-";
  for (unsigned char c : ca_file) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

bool IsHTTPS(std::string_view url) {
  return url.size() >= 8 && core::EqualFoldASCII(url.substr(0, 8), "https://");
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Result<Slist> BuildHeaders(const tessary::Headers& headers, bool post) {
  Slist list;
  bool has_accept = false;
  auto append = [&list](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    list.release();
    list.reset(next);
    return true;
  };
  for (const auto& [name, value] : headers) {
    has_accept = has_accept || core::EqualFoldASCII(name, "Accept");
    // "Name;" is libcurl's way of sending a header with an empty value.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) {
      return std::unexpected(MakeError(TransportError(CURLE_OUT_OF_MEMORY, "out of memory", "")));
    }
  }
  // Only the request's own headers: drop libcurl's default "Accept: */*".
  if (!has_accept && !append("Accept:")) {
    return std::unexpected(MakeError(TransportError(CURLE_OUT_OF_MEMORY, "out of memory", "")));
  }
  // Nor "Expect: 100-continue" before a larger POST body: one round trip more for nothing.
  if (post && !append("Expect:")) {
    return std::unexpected(MakeError(TransportError(CURLE_OUT_OF_MEMORY, "out of memory", "")));
  }
  return list;
}

Error CurlError(CURLcode code, const char* error_buffer, const std::string& url) {
  std::string detail = curl_easy_strerror(code);
  if (error_buffer != nullptr && error_buffer[0] != '\0') {
    std::string_view extra = TrimBlanks(error_buffer);
    if (!extra.empty() && extra != detail) detail += std::string(": ") + std::string(extra);
  }
  return MakeError(TransportError(code, std::move(detail), url));
}

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(CurlOptions options) : options_(std::move(options)) {
    const bool own = !options_.CAFile.empty();
    if (core::CurlUsesOurOpenSSL()) {
      if (own) {
        ca_file_ = core::CAFile::For(options_.CAFile);
        ca_path_ = CAPathNaming(options_.CAFile);
      } else if (DefaultCAInfo() != nullptr) {
        ca_file_ = core::CAFile::For(DefaultCAInfo());
      }
    } else {
      ca_info_ = own ? options_.CAFile.c_str() : DefaultCAInfo();
    }
    // A CA file of its own is trusted instead of the system's CAs, the directory included.
    if (!own && DefaultCAPath() != nullptr) ca_path_ = DefaultCAPath();
  }

  Result<HTTPResponse> RoundTrip(const Context& ctx, const HTTPRequest& request) const override {
    if (auto err = ctx.Err()) return std::unexpected(*err);

    // The overall limit: the transport's timeout, shortened by the Context's deadline.
    long timeout_ms =
        options_.Timeout.count() > 0 ? static_cast<long>(options_.Timeout.count()) : 0;
    const auto deadline = ctx.Deadline();
    if (deadline) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - Context::Clock::now());
      if (left.count() <= 0) return std::unexpected(ctx.Err().value_or(ErrDeadlineExceeded));
      if (timeout_ms == 0 || left.count() < timeout_ms)
        timeout_ms = static_cast<long>(left.count());
    }

    const bool post = request.Method == "POST";
    if (!post && request.Method != "GET") {
      return std::unexpected(MakeError(TransportError(
          CURLE_UNSUPPORTED_PROTOCOL, "unsupported method " + request.Method, request.URL)));
    }
    auto header_list = BuildHeaders(request.Headers, post);
    if (!header_list) return std::unexpected(header_list.error());

    CurlGlobal& global = CurlGlobal::Get();
    std::unique_ptr<CurlHandles> handles = global.Acquire();
    if (handles == nullptr) {
      return std::unexpected(CurlError(CURLE_FAILED_INIT, nullptr, request.URL));
    }
    CURL* easy = handles->easy;
    CURLM* multi = handles->multi;

    Transfer transfer;
    transfer.max_body = static_cast<std::size_t>(
        std::min<std::uint64_t>(request.MaxBodyBytes, std::numeric_limits<std::size_t>::max()));
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURLcode setup = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (setup == CURLE_OK) setup = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_URL, request.URL.c_str());
    set(CURLOPT_HTTPHEADER, header_list->get());
    if (post) {
      // The body is sent from the request itself, which outlives the transfer.
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
      set(CURLOPT_POSTFIELDS, request.Body.data());
    } else {
      set(CURLOPT_HTTPGET, 1L);
    }
    set(CURLOPT_MAXREDIRS, options_.MaxRedirects);
    // A redirect may change the host (registries send downloads to their CDNs) but never drops
    // an https request to plain http.
    set(CURLOPT_REDIR_PROTOCOLS_STR, IsHTTPS(request.URL) ? "https" : "http,https");
    set(CURLOPT_TIMEOUT_MS, timeout_ms);
    // Handles are pooled, so the trust store is set on every request: the transport's own file,
    // or libcurl's built-in defaults. With the shared CA set, libcurl reads no file itself.
    transfer.ca_file = ca_file_.get();
    set(CURLOPT_CAINFO, ca_info_);
    set(CURLOPT_CAPATH, ca_path_.empty() ? nullptr : ca_path_.c_str());
    if (core::CurlUsesOurOpenSSL()) set(CURLOPT_SSL_CTX_DATA, &transfer);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEDATA, &transfer);
    if (setup != CURLE_OK) {
      global.Release(std::move(handles));
      return std::unexpected(CurlError(setup, error_buffer, request.URL));
    }

    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      global.Release(std::move(handles));
      return std::unexpected(CurlError(CURLE_FAILED_INIT, nullptr, request.URL));
    }
    auto result = Drive(ctx, multi, deadline);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi, easy);
    if (result.multi_ok) {
      global.Release(std::move(handles));
    } else {
      handles.reset();  // a multi handle in an unknown state is not reused
    }

    if (result.canceled || (result.code != CURLE_OK && ctx.Done())) {
      return std::unexpected(ctx.Err().value_or(ErrCanceled));
    }
    if (!result.multi_ok) {
      return std::unexpected(
          MakeError(TransportError(CURLE_FAILED_INIT, result.detail, request.URL)));
    }
    if (transfer.too_large) {
      return std::unexpected(MakeError(BodyTooLargeError(request.MaxBodyBytes, request.URL)));
    }
    if (transfer.out_of_memory) {
      return std::unexpected(MakeError(
          TransportError(CURLE_OUT_OF_MEMORY, "out of memory reading the response", request.URL)));
    }
    // libcurl reports a response header beyond its limit (100 KiB) as running out of memory,
    // with no other detail; before any body byte, that is what such a failure means.
    if (result.code == CURLE_OUT_OF_MEMORY && !transfer.reserved) {
      return std::unexpected(
          MakeError(TransportError(result.code, "response headers too large", request.URL)));
    }
    if (result.code != CURLE_OK && !transfer.ca_error.empty()) {
      return std::unexpected(MakeError(TransportError(
          result.code, std::string(curl_easy_strerror(result.code)) + ": " + transfer.ca_error,
          request.URL)));
    }
    if (result.code == CURLE_UNSUPPORTED_PROTOCOL && IsHTTPS(request.URL)) {
      return std::unexpected(MakeError(
          TransportError(result.code, "redirect from https to http refused", request.URL)));
    }
    if (result.code != CURLE_OK) {
      return std::unexpected(CurlError(result.code, error_buffer, request.URL));
    }

    try {
      JoinBody(transfer);
    } catch (const std::bad_alloc&) {
      return std::unexpected(MakeError(
          TransportError(CURLE_OUT_OF_MEMORY, "out of memory reading the response", request.URL)));
    }
    transfer.response.StatusCode = static_cast<int>(status);
    return std::move(transfer.response);
  }

 private:
  struct DriveResult {
    CURLcode code = CURLE_OK;
    bool canceled = false;
    bool multi_ok = true;
    std::string detail;
  };

  // Runs the transfer to its end, or until the Context is done (cancelled, or past its deadline).
  static DriveResult Drive(const Context& ctx, CURLM* multi,
                           std::optional<Context::Clock::time_point> deadline) {
    DriveResult out;
    // Wakes the poll below as soon as the Context is cancelled; unregistered before returning.
    Context::Registration wake = ctx.OnCancel([multi] { curl_multi_wakeup(multi); });
    for (;;) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        out.multi_ok = false;
        out.detail = curl_multi_strerror(mc);
        return out;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          out.code = msg->data.result;
          return out;
        }
      }
      if (running == 0) return out;  // not reached in practice: a finished transfer posts DONE
      if (ctx.Done()) {
        out.canceled = true;
        return out;
      }
      int wait_ms = kMaxPollMs;
      if (deadline) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - Context::Clock::now()).count();
        wait_ms = static_cast<int>(std::clamp<long long>(left, 0, kMaxPollMs));
      }
      mc = curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
      if (mc != CURLM_OK) {
        out.multi_ok = false;
        out.detail = curl_multi_strerror(mc);
        return out;
      }
    }
  }

  CurlOptions options_;
  std::shared_ptr<core::CAFile> ca_file_;  // the shared CA set, when libcurl uses our OpenSSL
  const char* ca_info_ = nullptr;          // else the CA file libcurl reads itself
  std::string ca_path_;                    // the CA directory, or the name of the CA file
};

}  // namespace

std::shared_ptr<Transport> NewCurlTransport(CurlOptions options) {
  CurlGlobal::Get();  // global init and the share handle, once, before any request
  return std::make_shared<CurlTransport>(options);
}

}  // namespace tessary
