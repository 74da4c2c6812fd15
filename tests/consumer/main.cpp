#include <iostream>
#include <tessary/tessary.hpp>

int main() {
  auto cargo = tessary::New("cargo");
  if (!cargo) {
    std::cerr << cargo.error().Message() << '\n';
    return 1;
  }
  std::cout << (*cargo)->URLs().PURL("serde", "1.0.0") << '\n';
  // Links the Redis store, and with it hiredis; a malformed URL fails without any connection.
  if (tessary::OpenRedisStore({.URL = "redis://"}).has_value()) return 1;
  // Links the cache's SQLite store, whose dependency a static libtessary passes on; an empty path
  // is refused before any file is touched.
  if (tessary::OpenSQLiteStore({}).has_value()) return 1;
  return (*cargo)->URLs().PURL("serde", "1.0.0") == "pkg:cargo/serde@1.0.0" ? 0 : 1;
}
