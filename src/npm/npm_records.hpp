// The records and the choice of manifest that every fetch of the npm adapter shares; internal to
// src/npm.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tessary/json.hpp"

namespace tessary::npm::records {

// Manifests are written by package authors, and real documents carry their members in other
// shapes than these (a boolean "deprecated", "engines" as a list). Such a member counts as absent
// (kLenient) instead of failing the whole document; the members the registry itself writes
// ("_id", "versions", "dist-tags", each manifest's "dist") keep the strict rule.
constexpr std::uint8_t kAuthor = json::kLenient;

struct distInfo {
  std::string shasum;
  std::string tarball;
  std::string integrity;
};
constexpr auto JsonFields(const distInfo*) {
  using T = distInfo;
  return json::Fields(json::Field("shasum", &T::shasum), json::Field("tarball", &T::tarball),
                      json::Field("integrity", &T::integrity));
}

struct maintainerInfo {
  std::string name;
  std::string email;
};
constexpr auto JsonFields(const maintainerInfo*) {
  using T = maintainerInfo;
  return json::Fields(json::Field("name", &T::name), json::Field("email", &T::email));
}

using StringMap = std::map<std::string, std::string>;

// The manifests by version, in the document's order.
template <class Manifest>
using Manifests = json::OrderedMap<Manifest>;

// The manifest FetchPackage describes: the one the "latest" tag names (none when it names a version
// the document lacks), else the first one.
template <class Manifest>
Manifest* ChosenManifest(Manifests<Manifest>& versions, const StringMap& dist_tags) {
  if (auto tag = dist_tags.find("latest"); tag != dist_tags.end() && !tag->second.empty()) {
    return versions.Find(tag->second);
  }
  return versions.empty() ? nullptr : &versions.begin()->second;
}

}  // namespace tessary::npm::records
