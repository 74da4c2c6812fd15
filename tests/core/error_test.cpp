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

TEST(Error, IsNotFoundOnlyFor404) {
  EXPECT_TRUE(HTTPError(404, "", "").IsNotFound());
  EXPECT_FALSE(HTTPError(410, "", "").IsNotFound());
  EXPECT_FALSE(HTTPError(500, "", "").IsNotFound());
}

}  // namespace
}  // namespace tessary
