// Test helpers for the Dependency and Maintainer records: readable gtest output, and a Maintainer
// built from the fields a registry gives.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "tessary/records.hpp"

namespace tessary {

inline void PrintTo(const Dependency& d, std::ostream* os) {
  *os << "{\"" << d.Name << "\", \"" << d.Requirements << "\", " << d.Scope
      << (d.Optional ? ", optional}" : "}");
}

inline void PrintTo(const Maintainer& m, std::ostream* os) {
  *os << "{UUID \"" << m.UUID << "\", Login \"" << m.Login << "\", Name \"" << m.Name
      << "\", Email \"" << m.Email << "\", URL \"" << m.URL << "\", Role \"" << m.Role << "\"}";
}

namespace testing {

/// A Maintainer with these fields; UUID and Role empty.
inline Maintainer Person(std::string login, std::string name, std::string email = {},
                         std::string url = {}) {
  Maintainer m;
  m.Login = std::move(login);
  m.Name = std::move(name);
  m.Email = std::move(email);
  m.URL = std::move(url);
  return m;
}

}  // namespace testing
}  // namespace tessary
