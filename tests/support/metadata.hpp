// Reading Metadata entries in tests: the value of a key of an expected kind, with a test failure
// (and an empty value) when the key is missing or holds another kind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tessary/records.hpp"

namespace tessary::testing {

template <class T>
const T& MetaOf(const Metadata& metadata, const std::string& key) {
  static const T kEmpty{};
  auto it = metadata.find(key);
  if (it == metadata.end()) {
    ADD_FAILURE() << "metadata key " << key << " missing";
    return kEmpty;
  }
  const T* value = std::get_if<T>(&it->second);
  if (value == nullptr) {
    ADD_FAILURE() << "metadata key " << key << " has another kind";
    return kEmpty;
  }
  return *value;
}

/// The keys of `metadata`, in order.
inline std::vector<std::string> KeysOf(const Metadata& metadata) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : metadata) keys.push_back(key);
  return keys;
}

}  // namespace tessary::testing
