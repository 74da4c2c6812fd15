#include "core/answer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary::core {
namespace {

TEST(RegistryAnsweredTest, StatusesBelow500ButNot429AndBadDocumentsAreAnswers) {
  struct Case {
    const char* name;
    Error err;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"400", MakeError(HTTPError(400, "u", "")), true},
      {"404", MakeError(HTTPError(404, "u", "")), true},
      {"410", MakeError(HTTPError(410, "u", "")), true},
      {"499", MakeError(HTTPError(499, "u", "")), true},
      {"a 404 made a NotFoundError", MakeError(NotFoundError("hex", "p", "1.0")), true},
      {"a document that does not decode", MakeError(DecodeError("", "invalid JSON")), true},
      {"429", MakeError(HTTPError(429, "u", "")), false},
      {"rate limited", MakeError(RateLimitError(5)), false},
      {"500", MakeError(HTTPError(500, "u", "")), false},
      {"599", MakeError(HTTPError(599, "u", "")), false},
      {"transport failure", MakeError(TransportError(7, "refused", "u")), false},
      {"body beyond the limit", MakeError(BodyTooLargeError(10, "u")), false},
      {"cancelled", ErrCanceled, false},
      {"deadline", ErrDeadlineExceeded, false},
      {"refused request", MakePlainError("invalid package name: ..", ErrInvalidName), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RegistryAnswered(c.err), c.answered) << c.name;
  }
}

TEST(RegistryAnsweredTest, AnsweredOrFailed) {
  auto value = AnsweredOrFailed(Result<std::string>("doc"));
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, std::optional<std::string>("doc"));

  auto answered =
      AnsweredOrFailed(Result<std::string>(std::unexpected(MakeError(HTTPError(404, "u", "")))));
  ASSERT_TRUE(answered.has_value());
  EXPECT_FALSE(answered->has_value());

  const Error unavailable = MakeError(HTTPError(503, "u", ""));
  auto failed = AnsweredOrFailed(Result<std::string>(std::unexpected(unavailable)));
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().Is(unavailable));  // the very error, not a copy or a wrapper
}

}  // namespace
}  // namespace tessary::core
