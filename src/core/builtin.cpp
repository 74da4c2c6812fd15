#include "core/builtin.hpp"

#include "cargo/cargo.hpp"

namespace tessary::core {

void ForEachBuiltinAdapter(const RegisterFunc& add) {
  add(std::string(cargo::kEcosystem), std::string(cargo::kDefaultURL), FactoryOf<cargo::Registry>());
}

}  // namespace tessary::core
