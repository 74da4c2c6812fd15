// What the tests need to know of each built-in adapter to drive it through the shared contract:
// a well-formed package name of its ecosystem. One probe per built-in adapter, keyed by id.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessary::testing {

struct AdapterProbe {
  std::string_view id;
  std::string name;  // a well-formed package name of the ecosystem
};

inline const std::vector<AdapterProbe>& AdapterProbes() {
  static const std::vector<AdapterProbe> probes = {
      {"cargo", "serde"},
      {"clojars", "ring/ring-core"},
      {"cocoapods", "AFNetworking"},
      {"composer", "monolog/monolog"},
      {"conda", "numpy"},
      {"cpan", "Moose"},
      {"cran", "ggplot2"},
      {"dub", "vibe-d"},
      {"elm", "elm/json"},
      {"gem", "rails"},
      {"golang", "github.com/pkg/errors"},
      {"hackage", "aeson"},
      {"haxelib", "lime"},
      {"hex", "plug"},
      {"julia", "JSON"},
      {"luarocks", "lpeg"},
      {"maven", "org.apache.commons:commons-lang3"},
      {"nimble", "jester"},
      {"npm", "lodash"},
      {"nuget", "Newtonsoft.Json"},
      {"pub", "http"},
      {"pypi", "requests"},
  };
  return probes;
}

/// The probe of adapter `id`, or null.
inline const AdapterProbe* ProbeFor(std::string_view id) {
  for (const AdapterProbe& p : AdapterProbes()) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

}  // namespace tessary::testing
