// json::OrderedMap: a JSON object decoded with its members kept in document order, for records
// that must keep the order a registry gives. A plain value type with no internal synchronisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tessary::json {

/// A JSON object that keeps its members in document order (std::map sorts them). A later duplicate
/// key replaces the earlier value in the earlier place. Look-ups are linear up to eight members
/// and hashed beyond that, so hostile documents cannot make decoding quadratic; the hash table
/// holds only positions and hashes, so a member costs no allocation beyond its key and value.
template <class V>
class OrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  /// The value under `key`, or null.
  const V* Find(std::string_view key) const {
    std::size_t i = IndexOf(key);
    return i == items_.size() ? nullptr : &items_[i].second;
  }
  V* Find(std::string_view key) {
    std::size_t i = IndexOf(key);
    return i == items_.size() ? nullptr : &items_[i].second;
  }
  /// The emptied value under `key`, appended when the key is new.
  V& Slot(std::string_view key) {
    const bool hashed = !slots_.empty();
    const std::uint32_t hash = hashed ? Hash(key) : 0;
    if (std::size_t i = hashed ? Probe(key, hash) : Scan(key); i < items_.size()) {
      items_[i].second = V{};
      return items_[i].second;
    }
    // Large maps grow fourfold: fewer moves of their entries, and the reserve costs only
    // address space until it is used.
    if (items_.size() == items_.capacity() && items_.size() >= 64) {
      items_.reserve(4 * items_.size());
    }
    items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple());
    if (hashed) {
      hashes_.push_back(hash);
      if (2 * items_.size() > slots_.size()) {
        Rebuild();
      } else {
        Place(items_.size() - 1);
      }
    } else if (items_.size() > kLinear) {
      Rebuild();
    }
    return items_.back().second;
  }
  void Erase(std::string_view key) {
    const std::size_t i = IndexOf(key);
    if (i == items_.size()) return;
    if (i + 1 == items_.size() && !slots_.empty()) {
      // The usual case, the entry just made is left out: nothing was inserted after it, so no
      // probe sequence runs through its slot, and clearing the slot is enough.
      const std::size_t mask = slots_.size() - 1;
      std::size_t h = hashes_[i] & mask;
      while (slots_[h] != i + 1) h = (h + 1) & mask;
      slots_[h] = 0;
      hashes_.pop_back();
      items_.pop_back();
      return;
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    if (slots_.empty()) return;
    hashes_.erase(hashes_.begin() + static_cast<std::ptrdiff_t>(i));
    if (items_.size() > kLinear) {
      Rebuild();
    } else {
      slots_.clear();
      hashes_.clear();
    }
  }
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.items_ == b.items_; }

 private:
  static constexpr std::size_t kLinear = 8;
  static std::uint32_t Hash(std::string_view key) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
  }
  std::size_t IndexOf(std::string_view key) const {
    return slots_.empty() ? Scan(key) : Probe(key, Hash(key));
  }
  std::size_t Scan(std::string_view key) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].first == key) return i;
    }
    return items_.size();
  }
  // Each key's hash is kept beside it, so growing the table hashes no key again and most probes
  // that miss compare no text.
  std::size_t Probe(std::string_view key, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t h = hash & mask;; h = (h + 1) & mask) {
      const std::size_t slot = slots_[h];
      if (slot == 0) return items_.size();
      if (hashes_[slot - 1] == hash && items_[slot - 1].first == key) return slot - 1;
    }
  }
  // Sizes the table for the entries (at most a quarter full) and places them all.
  void Rebuild() {
    for (std::size_t k = hashes_.size(); k < items_.size(); ++k) {
      hashes_.push_back(Hash(items_[k].first));
    }
    std::size_t size = 64;
    while (size < 4 * items_.size()) size *= 2;
    slots_.assign(size, 0);
    for (std::size_t k = 0; k < items_.size(); ++k) Place(k);
  }
  void Place(std::size_t i) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t h = hashes_[i] & mask;
    while (slots_[h] != 0) h = (h + 1) & mask;
    slots_[h] = i + 1;
  }
  std::vector<value_type> items_;
  std::vector<std::uint32_t> hashes_;  // each entry's key hash, while the table is in use
  std::vector<std::size_t> slots_;     // position + 1, or 0 for an empty slot
};

}  // namespace tessary::json
