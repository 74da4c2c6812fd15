// Access to the recorded registry responses beside the project. Tests that need one skip when the
// folder is absent (a user's own clone has no ../shared).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tessary::testing {

/// The content of fixtures/<relative>, or nothing when it is absent.
inline std::optional<std::string> ReadFixture(const std::string& relative) {
  std::ifstream in(std::string(TESSARY_FIXTURES_DIR) + "/" + relative, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

}  // namespace tessary::testing

/// Reads a fixture into `var`, or skips the test when it is absent.
#define TESSARY_FIXTURE_OR_SKIP(var, relative)                             \
  std::string var;                                                         \
  if (auto tessary_fixture_ = ::tessary::testing::ReadFixture(relative)) { \
    var = std::move(*tessary_fixture_);                                    \
  } else {                                                                 \
    GTEST_SKIP() << "fixture " << (relative) << " is not available";       \
  }
