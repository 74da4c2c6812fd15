/*
 * Goes through the adapters built into the library and hands each one to a callback as three
 * values: its ecosystem name, its default base URL and a factory for its Registry class. Each
 * adapter has its own namespace and header, and the three values of a call come from that one
 * namespace. Nothing is stored here; what becomes of an entry is up to the callback.
 */
#include "core/builtin.hpp"

#include "cargo/cargo.hpp"
#include "clojars/clojars.hpp"
#include "cocoapods/cocoapods.hpp"
#include "conda/conda.hpp"
#include "cpan/cpan.hpp"
#include "cran/cran.hpp"
#include "dub/dub.hpp"
#include "elm/elm.hpp"
#include "golang/golang.hpp"
#include "hackage/hackage.hpp"
#include "haxelib/haxelib.hpp"
#include "hex/hex.hpp"
#include "julia/julia.hpp"
#include "luarocks/luarocks.hpp"
#include "maven/maven.hpp"
#include "nimble/nimble.hpp"
#include "npm/npm.hpp"
#include "nuget/nuget.hpp"
#include "packagist/packagist.hpp"
#include "pub/pub.hpp"
#include "pypi/pypi.hpp"
#include "rubygems/rubygems.hpp"

namespace tessary::core {

// Calls `add` once per adapter, on the calling thread and in the order written. There is no table
// behind it, so a new adapter needs both its include above and a call here; with the include alone
// it is not handed to `add`. An exception from `add` leaves the function at once, and the adapters
// after that point are not handed over.
void ForEachBuiltinAdapter(const RegisterFunc& add) {
  // Every adapter class here is called Registry, so the namespace alone tells them apart and must
  // be the same in all three arguments.
  add(std::string(pypi::kEcosystem), std::string(pypi::kDefaultURL), FactoryOf<pypi::Registry>());
  add(std::string(nuget::kEcosystem), std::string(nuget::kDefaultURL),
      FactoryOf<nuget::Registry>());
  add(std::string(cargo::kEcosystem), std::string(cargo::kDefaultURL), FactoryOf<cargo::Registry>());
  add(std::string(rubygems::kEcosystem), std::string(rubygems::kDefaultURL),
      FactoryOf<rubygems::Registry>());
  add(std::string(packagist::kEcosystem), std::string(packagist::kDefaultURL),
      FactoryOf<packagist::Registry>());
  add(std::string(golang::kEcosystem), std::string(golang::kDefaultURL),
      FactoryOf<golang::Registry>());
  add(std::string(hex::kEcosystem), std::string(hex::kDefaultURL), FactoryOf<hex::Registry>());
  add(std::string(clojars::kEcosystem), std::string(clojars::kDefaultURL),
      FactoryOf<clojars::Registry>());
  add(std::string(npm::kEcosystem), std::string(npm::kDefaultURL), FactoryOf<npm::Registry>());
  add(std::string(maven::kEcosystem), std::string(maven::kDefaultURL),
      FactoryOf<maven::Registry>());
  add(std::string(hackage::kEcosystem), std::string(hackage::kDefaultURL),
      FactoryOf<hackage::Registry>());
  add(std::string(cran::kEcosystem), std::string(cran::kDefaultURL), FactoryOf<cran::Registry>());
  add(std::string(julia::kEcosystem), std::string(julia::kDefaultURL),
      FactoryOf<julia::Registry>());
  add(std::string(conda::kEcosystem), std::string(conda::kDefaultURL),
      FactoryOf<conda::Registry>());
  add(std::string(cocoapods::kEcosystem), std::string(cocoapods::kDefaultURL),
      FactoryOf<cocoapods::Registry>());
  add(std::string(cpan::kEcosystem), std::string(cpan::kDefaultURL), FactoryOf<cpan::Registry>());
  add(std::string(elm::kEcosystem), std::string(elm::kDefaultURL), FactoryOf<elm::Registry>());
  add(std::string(pub::kEcosystem), std::string(pub::kDefaultURL), FactoryOf<pub::Registry>());
  add(std::string(dub::kEcosystem), std::string(dub::kDefaultURL), FactoryOf<dub::Registry>());
  add(std::string(luarocks::kEcosystem), std::string(luarocks::kDefaultURL),
      FactoryOf<luarocks::Registry>());
  add(std::string(nimble::kEcosystem), std::string(nimble::kDefaultURL),
      FactoryOf<nimble::Registry>());
  add(std::string(haxelib::kEcosystem), std::string(haxelib::kDefaultURL),
      FactoryOf<haxelib::Registry>());
}

}  // namespace tessary::core
