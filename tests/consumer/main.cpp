#include <tessary/tessary.hpp>

#include <iostream>

int main() {
  auto cargo = tessary::New("cargo");
  if (!cargo) {
    std::cerr << cargo.error().Message() << '\n';
    return 1;
  }
  std::cout << (*cargo)->URLs().PURL("serde", "1.0.0") << '\n';
  return (*cargo)->URLs().PURL("serde", "1.0.0") == "pkg:cargo/serde@1.0.0" ? 0 : 1;
}
