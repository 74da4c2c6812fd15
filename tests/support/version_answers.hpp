// The answers one per-version request can get, for adapters that make one request per version
// after a first document. Where the registry answered for that version (a 404, another status
// below 500, a document that does not decode), the fetch keeps the version as the first document
// gave it; where no answer came, the whole fetch fails with that error, so a partial list never
// passes for a complete one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/cancelling_transport.hpp"
#include "support/fake_transport.hpp"
#include "tessary/client.hpp"
#include "tessary/context.hpp"
#include "tessary/error.hpp"

namespace tessary::testing {

struct VersionAnswerCase {
  std::string name;
  /// The answer to every request for the version (the client retries some).
  FakeResponse answer;
  /// True: the fetch succeeds, the version as the first document gave it. False: it fails with an
  /// error that `failed_with` accepts.
  bool kept = false;
  std::function<bool(const Error&)> failed_with;
  /// The Context is cancelled just before the version's request.
  bool cancel = false;

  static VersionAnswerCase Kept(std::string name, FakeResponse answer) {
    return {std::move(name), std::move(answer), true, nullptr, false};
  }
  static VersionAnswerCase Failed(std::string name, FakeResponse answer,
                                  std::function<bool(const Error&)> failed_with,
                                  bool cancel = false) {
    return {std::move(name), std::move(answer), false, std::move(failed_with), cancel};
  }
};

/// The body limit of VersionAnswerClient: the other documents of a test stay below it.
inline constexpr std::uint64_t kVersionAnswerBodyLimit = 4096;

inline std::function<bool(const Error&)> IsStatus(int status) {
  return [status](const Error& err) {
    const auto* http = err.As<HTTPError>();
    return http != nullptr && http->StatusCode == status;
  };
}

/// The cases every such adapter shares; an adapter adds its own documents that do not decode.
inline std::vector<VersionAnswerCase> VersionAnswerCases() {
  const Error reset = MakeError(TransportError(56, "Connection reset by peer", "http://x.test/"));
  using C = VersionAnswerCase;
  return {
      C::Kept("404", FakeResponse::Status(404, "not found")),
      C::Kept("410", FakeResponse::Status(410, "gone")),
      C::Kept("403", FakeResponse::Status(403)),
      C::Failed("429", FakeResponse::Status(429), IsStatus(429)),
      C::Failed("429 with Retry-After", FakeResponse::Status(429, "", {{"Retry-After", "30"}}),
                [](const Error& err) {
                  const auto* limit = err.As<RateLimitError>();
                  return limit != nullptr && limit->RetryAfter == 30;
                }),
      C::Failed("500", FakeResponse::Status(500), IsStatus(500)),
      C::Failed("503", FakeResponse::Status(503), IsStatus(503)),
      C::Failed("transport failure", FakeResponse::Fail(reset),
                [reset](const Error& err) { return err.Is(reset); }),
      C::Failed("body beyond the limit",
                FakeResponse::Ok(std::string(kVersionAnswerBodyLimit + 1, ' ')),
                [](const Error& err) { return err.As<BodyTooLargeError>() != nullptr; }),
      C::Failed("deadline passed during the request", FakeResponse::Fail(ErrDeadlineExceeded),
                [](const Error& err) { return err.Is(ErrDeadlineExceeded); }),
      C::Failed(
          "cancelled context", FakeResponse::Ok("unused"),
          [](const Error& err) { return err.Is(ErrCanceled); }, true),
  };
}

/// A FakeClient over `fake` with the body limit above and two retries (without waiting) that, when
/// the case asks for it, calls `cancel` once `before` requests have been answered.
inline Client VersionAnswerClient(std::shared_ptr<FakeTransport> fake, const VersionAnswerCase& c,
                                  Context::CancelFunc cancel, std::size_t before) {
  Client client = FakeClient(fake);
  client.MaxRetries = 2;
  client.MaxBodyBytes = kVersionAnswerBodyLimit;
  if (c.cancel) client.HTTPClient = std::make_shared<CancellingTransport>(fake, cancel, before);
  return client;
}

}  // namespace tessary::testing
