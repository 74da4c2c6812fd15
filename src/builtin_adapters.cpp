// The one list of the adapters built into the library: adding an adapter means adding its line
// here (and its directory under src/).
#include "cargo/cargo.hpp"
#include "clojars/clojars.hpp"
#include "cocoapods/cocoapods.hpp"
#include "conda/conda.hpp"
#include "core/builtin.hpp"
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

// Gives callers a read-only view of one table built at compile time, in which each entry joins an
// adapter's Registry class to the kSpec of the same namespace. Each call views the same elements,
// in the order written here, and the caller owns none of them.
std::span<const BuiltinAdapter> BuiltinAdapters() {
  // Static storage keeps the elements alive after the return; with an automatic array the span
  // would dangle. Being constexpr, the table needs no run-time initialisation, so it is complete
  // even for code running during static initialisation, and each kSpec must be usable in a
  // constant expression.
  static constexpr BuiltinAdapter kAll[] = {
      Builtin<cargo::Registry>(cargo::kSpec),
      Builtin<clojars::Registry>(clojars::kSpec),
      Builtin<cocoapods::Registry>(cocoapods::kSpec),
      Builtin<conda::Registry>(conda::kSpec),
      Builtin<cpan::Registry>(cpan::kSpec),
      Builtin<cran::Registry>(cran::kSpec),
      Builtin<dub::Registry>(dub::kSpec),
      Builtin<elm::Registry>(elm::kSpec),
      Builtin<golang::Registry>(golang::kSpec),
      Builtin<hackage::Registry>(hackage::kSpec),
      Builtin<haxelib::Registry>(haxelib::kSpec),
      Builtin<hex::Registry>(hex::kSpec),
      Builtin<julia::Registry>(julia::kSpec),
      Builtin<luarocks::Registry>(luarocks::kSpec),
      Builtin<maven::Registry>(maven::kSpec),
      Builtin<nimble::Registry>(nimble::kSpec),
      Builtin<npm::Registry>(npm::kSpec),
      Builtin<nuget::Registry>(nuget::kSpec),
      Builtin<packagist::Registry>(packagist::kSpec),
      Builtin<pub::Registry>(pub::kSpec),
      Builtin<pypi::Registry>(pypi::kSpec),
      Builtin<rubygems::Registry>(rubygems::kSpec),
  };
  // The span takes its length from the array's type, now 22, so no separate count has to be kept
  // in step with the entries.
  return kAll;
}

}  // namespace tessary::core
