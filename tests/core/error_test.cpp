#include "tessary/error.hpp"

#include <gtest/gtest.h>

#include "tessary/tessary.hpp"

namespace tessary {
namespace {

TEST(Error, MessagesOfTheKinds) {
  struct Case {
    Error error;
    std::string message;
  };
  const Case cases[] = {
      {MakeError(NotFoundError("cargo", "serde")), "cargo: package serde not found"},
      {MakeError(NotFoundError("cargo", "serde", "1.0.0")),
       "cargo: package serde version 1.0.0 not found"},
      {MakeError(HTTPError(503, "https://example.test/x", "body text")),
       "HTTP 503: https://example.test/x"},
      // Credentials in a base URL never reach a message.
      {MakeError(HTTPError(401, "https://bot:s3cret@feed.test/v3/x?a=b@c", "")),
       "HTTP 401: https://feed.test/v3/x?a=b@c"},
      {MakeError(TransportError(7, "Couldn't connect", "http://u:p@127.0.0.1:1/x")),
       "request failed: http://127.0.0.1:1/x: Couldn't connect"},
      {MakeError(BodyTooLargeError(10, "https://:tok@feed.test/big")),
       "response body larger than 10 bytes: https://feed.test/big"},
      {MakeError(RateLimitError(30)), "rate limited, retry after 30 seconds"},
      {MakeError(DecodeError("versions[\"1.0\"].deprecated", "expected string, got boolean")),
       "versions[\"1.0\"].deprecated: expected string, got boolean"},
      {MakeError(DecodeError("", "expected object, got array")), "expected object, got array"},
      {MakePlainError("unknown ecosystem: x"), "unknown ecosystem: x"},
      {ErrNotFound, "not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.Message(), c.message);
}

TEST(Error, IsMatchesByIdentityThroughUnwrap) {
  Error not_found = MakeError(NotFoundError("npm", "left-pad"));
  EXPECT_TRUE(not_found.Is(ErrNotFound));
  EXPECT_TRUE(not_found.Is(not_found));
  EXPECT_TRUE(ErrNotFound.Is(ErrNotFound));

  // A 404 by itself is not "not found", and an equal-looking plain error is another value.
  EXPECT_FALSE(MakeError(HTTPError(404, "u", "")).Is(ErrNotFound));
  EXPECT_FALSE(MakePlainError("not found").Is(ErrNotFound));
  EXPECT_FALSE(ErrNotFound.Is(not_found));
}

TEST(Error, AsIsTheExactKind) {
  Error http = MakeError(HTTPError(404, "u", "b"));
  ASSERT_NE(http.As<HTTPError>(), nullptr);
  EXPECT_TRUE(http.As<HTTPError>()->IsNotFound());
  EXPECT_EQ(http.As<NotFoundError>(), nullptr);

  Error nf = MakeError(NotFoundError("gem", "rails"));
  EXPECT_EQ(nf.As<HTTPError>(), nullptr);
  ASSERT_NE(nf.As<NotFoundError>(), nullptr);
  EXPECT_EQ(nf.As<NotFoundError>()->Name, "rails");
  // The wrapped ErrNotFound is reachable by Is, not by As.
  EXPECT_EQ(nf.As<PlainError>(), nullptr);
}

// What a caller's own static initialiser sees: it runs before main, in an order the library does
// not control, so the sentinels must already be usable then.
struct SeenAtStart {
  bool not_found_is = false;
  bool canceled_is = false;
  std::string canceled_message;
  std::string deadline_message;
};
const SeenAtStart kSeenAtStart = [] {
  SeenAtStart seen;
  seen.not_found_is = MakeError(NotFoundError("npm", "x")).Is(ErrNotFound);
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  if (auto err = ctx.Err()) {
    seen.canceled_is = err->Is(ErrCanceled);
    seen.canceled_message = err->Message();
  }
  seen.deadline_message = ErrDeadlineExceeded.Message();
  return seen;
}();

TEST(Error, SentinelsWorkFromStaticInitialisers) {
  EXPECT_TRUE(kSeenAtStart.not_found_is);
  EXPECT_TRUE(kSeenAtStart.canceled_is);
  EXPECT_EQ(kSeenAtStart.canceled_message, "context canceled");
  EXPECT_EQ(kSeenAtStart.deadline_message, "context deadline exceeded");
}

TEST(Error, InvalidNameAndUnknownEcosystemAreSentinels) {
  auto unknown = New("nosuch");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().Message(), "unknown ecosystem: nosuch");
  EXPECT_TRUE(unknown.error().Is(ErrUnknownEcosystem));
  EXPECT_FALSE(unknown.error().Is(ErrNotFound));
  EXPECT_NE(unknown.error().As<PlainError>(), nullptr);

  auto cargo = New("cargo");
  ASSERT_TRUE(cargo.has_value());
  auto bad = (*cargo)->FetchVersions(Context::Background(), "a?b");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "invalid package name: a?b");
  EXPECT_TRUE(bad.error().Is(ErrInvalidName));
  EXPECT_FALSE(bad.error().Is(ErrUnknownEcosystem));
  EXPECT_FALSE(ErrInvalidName.Is(bad.error()));
}

TEST(Error, IsNotFoundOnlyFor404) {
  EXPECT_TRUE(HTTPError(404, "", "").IsNotFound());
  EXPECT_FALSE(HTTPError(410, "", "").IsNotFound());
  EXPECT_FALSE(HTTPError(500, "", "").IsNotFound());
}

}  // namespace
}  // namespace tessary
