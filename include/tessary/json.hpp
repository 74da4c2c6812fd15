// Declared JSON records. A record type declares, next to its definition, one table that maps JSON
// keys to its members:
//
//   struct Crate { std::string id; std::vector<std::string> keywords; std::int64_t downloads = 0;
//   }; constexpr auto JsonFields(const Crate*) {
//     return json::Fields(json::Field("id", &Crate::id), json::Field("keywords", &Crate::keywords),
//                         json::Field("downloads", &Crate::downloads),
//                         json::Checked<std::string>("name"));
//   }
//
// JsonFields is found by argument-dependent lookup, so it lives in the record's own namespace. One
// generic decoder (in the library, not in this header) fills any declared record:
//   exact key first, then a Unicode case-insensitive match; unknown keys are skipped; null leaves a
//   member empty; a value of the wrong JSON type fails the decode with a DecodeError naming the
//   path; integers reject fractions, exponents and values outside int64; JsonValue takes anything;
//   Timestamp takes RFC 3339 strings; records, vectors, maps (std::map, json::OrderedMap),
//   optionals and json::Raw / json::RawView (a member kept as checked text) compose.
// Descriptors are immutable after first use and safe to share between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "tessary/error.hpp"
#include "tessary/export.hpp"
#include "tessary/json_value.hpp"
#include "tessary/ordered_map.hpp"
#include "tessary/timestamp.hpp"

namespace tessary::json {

/// Field options.
enum FieldFlags : std::uint8_t {
  kStrict = 0,
  /// A value that does not fit the member (wrong JSON type anywhere inside it) counts as absent:
  /// the member is left empty and the rest of the document is used. For author-written members.
  kLenient = 1,
  /// For list and map members: elements or entries that do not fit are left out.
  kSkipBadEntries = 2,
};

template <class C, class M>
struct FieldSpec {
  using Class = C;
  using Member = M;
  std::string_view key;
  M C::*ptr;
  std::uint8_t flags;
};

/// A field that is type-checked by the decoder but not stored anywhere.
template <class M>
struct CheckSpec {
  using Member = M;
  std::string_view key;
  std::uint8_t flags;
};

template <class C, class M>
constexpr FieldSpec<C, M> Field(std::string_view key, M C::*ptr, std::uint8_t flags = kStrict) {
  return {key, ptr, flags};
}
template <class M>
constexpr CheckSpec<M> Checked(std::string_view key, std::uint8_t flags = kStrict) {
  return {key, flags};
}
template <class... S>
constexpr std::tuple<S...> Fields(S... specs) {
  return {specs...};
}

template <class T>
Result<T> Decode(std::string_view body);

/// A value kept as its exact JSON text, checked as a T while the document was decoded (so it can
/// fail the document as a T member would), and decoded into a T only when asked. For members of
/// which only a few of many are used, such as one manifest out of thousands. A member that was
/// absent or null (or lenient and did not fit) has no text and decodes to an empty T.
template <class T>
struct Raw {
  using value_type = T;
  std::string text;
  Result<T> Decode() const { return text.empty() ? Result<T>(T{}) : json::Decode<T>(text); }
  friend bool operator==(const Raw&, const Raw&) = default;
};

/// As Raw, without the copy: the text is a view into the decoded document, so it is valid only as
/// long as that document is. (A document decoded from a repaired copy, with invalid UTF-8 replaced,
/// has its text copied into `copy` instead.) For one member read out of thousands while the
/// document is still at hand.
template <class T>
struct RawView {
  using value_type = T;
  std::string_view view;
  std::string copy;
  /// The value's JSON text; empty when it was absent or null.
  std::string_view Text() const { return copy.empty() ? view : std::string_view(copy); }
  Result<T> Decode() const {
    const std::string_view text = Text();
    return text.empty() ? Result<T>(T{}) : json::Decode<T>(text);
  }
};

// ---- Descriptors interpreted by the decoder ----

enum class Kind : std::uint8_t {
  kString,
  kInt,
  kBool,
  kDouble,
  kTimestamp,
  kAny,
  kRecord,
  kList,
  kMap,
  kOptional,
  kRaw
};

struct TypeDesc;
/// The key lookup table of a record, built by the library from its fields.
struct RecordIndex;

struct FieldDesc {
  std::string_view key;
  const TypeDesc* type;
  /// Address of the member inside a record, or null for a field that is only checked.
  void* (*member)(void* record, const void* spec);
  const void* spec;
  std::uint8_t flags;
};

struct TypeDesc {
  Kind kind;
  const FieldDesc* fields = nullptr;  // records
  std::size_t field_count = 0;
  const TypeDesc* element = nullptr;  // lists, maps, optionals
  void (*reset)(void* object) = nullptr;
  void (*reserve)(void* list, std::size_t n) = nullptr;
  void* (*append)(void* list) = nullptr;                     // returns the new element
  void (*pop)(void* list) = nullptr;                         // removes the last element
  void* (*slot)(void* map, std::string_view key) = nullptr;  // returns the emptied value for key
  void (*erase)(void* map, std::string_view key) = nullptr;
  void* (*emplace)(void* optional) = nullptr;  // returns the contained value
  std::string* (*text)(void* raw) = nullptr;   // the text of a Raw
  const RecordIndex* index = nullptr;  // records; without one, keys are looked up one by one
  /// For a RawView: stores the view of its text in the document.
  void (*view)(void* raw, std::string_view text) = nullptr;
};

TESSARY_EXPORT const TypeDesc& StringDesc();
TESSARY_EXPORT const TypeDesc& IntDesc();
TESSARY_EXPORT const TypeDesc& BoolDesc();
TESSARY_EXPORT const TypeDesc& DoubleDesc();
TESSARY_EXPORT const TypeDesc& TimestampDesc();
TESSARY_EXPORT const TypeDesc& AnyDesc();
/// Builds the lookup table for a record's fields; it lives as long as the program.
TESSARY_EXPORT const RecordIndex* IndexFields(const FieldDesc* fields, std::size_t count);

template <class T>
const TypeDesc& Describe();

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class V>
struct IsMap<std::map<std::string, V, std::less<>>> : std::true_type {};
template <class V>
struct IsMap<std::map<std::string, V>> : std::true_type {};
template <class T>
struct IsOrderedMap : std::false_type {};
template <class V>
struct IsOrderedMap<OrderedMap<V>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class V>
struct IsOptional<std::optional<V>> : std::true_type {};
template <class T>
struct IsRaw : std::false_type {};
template <class V>
struct IsRaw<Raw<V>> : std::true_type {};
template <class T>
struct IsRawView : std::false_type {};
template <class V>
struct IsRawView<RawView<V>> : std::true_type {};

template <class T>
void Reset(void* p) {
  *static_cast<T*>(p) = T{};
}

template <class Spec>
void* MemberOf(void* record, const void* spec) {
  auto* s = static_cast<const Spec*>(spec);
  return &(static_cast<typename Spec::Class*>(record)->*(s->ptr));
}

template <class Spec>
FieldDesc MakeField(const Spec& spec) {
  if constexpr (requires { spec.ptr; }) {
    return {spec.key, &Describe<typename Spec::Member>(), &MemberOf<Spec>, &spec, spec.flags};
  } else {
    return {spec.key, &Describe<typename Spec::Member>(), nullptr, &spec, spec.flags};
  }
}

template <class T>
struct RecordTable {
  static constexpr auto specs = JsonFields(static_cast<const T*>(nullptr));
  static constexpr std::size_t size = std::tuple_size_v<std::remove_const_t<decltype(specs)>>;
  static std::array<FieldDesc, size> Build() {
    return std::apply([](const auto&... s) { return std::array<FieldDesc, size>{MakeField(s)...}; },
                      specs);
  }
};
}  // namespace detail

/// The descriptor of T: a scalar, JsonValue, a declared record, or a vector, map or optional of
/// those.
template <class T>
const TypeDesc& Describe() {
  if constexpr (std::is_same_v<T, std::string>) {
    return StringDesc();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return IntDesc();
  } else if constexpr (std::is_same_v<T, bool>) {
    return BoolDesc();
  } else if constexpr (std::is_same_v<T, double>) {
    return DoubleDesc();
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    return TimestampDesc();
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    return AnyDesc();
  } else if constexpr (detail::IsVector<T>::value) {
    using E = typename T::value_type;
    static const TypeDesc desc{
        .kind = Kind::kList,
        .element = &Describe<E>(),
        .reset = &detail::Reset<T>,
        .reserve = [](void* p, std::size_t n) { static_cast<T*>(p)->reserve(n); },
        .append = [](void* p) -> void* { return &static_cast<T*>(p)->emplace_back(); },
        .pop = [](void* p) { static_cast<T*>(p)->pop_back(); },
    };
    return desc;
  } else if constexpr (detail::IsMap<T>::value) {
    using V = typename T::mapped_type;
    static const TypeDesc desc{
        .kind = Kind::kMap,
        .element = &Describe<V>(),
        .reset = &detail::Reset<T>,
        .slot = [](void* p, std::string_view key) -> void* {
          T& m = *static_cast<T*>(p);
          // Keys mostly arrive in ascending order: appending then needs no search of the tree.
          if (m.empty() || std::string_view(m.rbegin()->first) < key) {
            return &m.emplace_hint(m.end(), std::piecewise_construct, std::forward_as_tuple(key),
                                   std::forward_as_tuple())
                        ->second;
          }
          auto [it, inserted] = m.try_emplace(std::string(key));
          if (!inserted) it->second = V{};  // a later duplicate key replaces the earlier value
          return &it->second;
        },
        .erase = [](void* p, std::string_view key) { static_cast<T*>(p)->erase(std::string(key)); },
    };
    return desc;
  } else if constexpr (detail::IsOrderedMap<T>::value) {
    using V = typename T::value_type::second_type;
    static const TypeDesc desc{
        .kind = Kind::kMap,
        .element = &Describe<V>(),
        .reset = &detail::Reset<T>,
        .slot = [](void* p, std::string_view key) -> void* {
          return &static_cast<T*>(p)->Slot(key);
        },
        .erase = [](void* p, std::string_view key) { static_cast<T*>(p)->Erase(key); },
    };
    return desc;
  } else if constexpr (detail::IsOptional<T>::value) {
    using V = typename T::value_type;
    static const TypeDesc desc{
        .kind = Kind::kOptional,
        .element = &Describe<V>(),
        .reset = &detail::Reset<T>,
        .emplace = [](void* p) -> void* { return &static_cast<T*>(p)->emplace(); },
    };
    return desc;
  } else if constexpr (detail::IsRaw<T>::value) {
    using V = typename T::value_type;
    static const TypeDesc desc{
        .kind = Kind::kRaw,
        .element = &Describe<V>(),
        .reset = &detail::Reset<T>,
        .text = [](void* p) -> std::string* { return &static_cast<T*>(p)->text; },
    };
    return desc;
  } else if constexpr (detail::IsRawView<T>::value) {
    using V = typename T::value_type;
    static const TypeDesc desc{
        .kind = Kind::kRaw,
        .element = &Describe<V>(),
        .reset = &detail::Reset<T>,
        .text = [](void* p) -> std::string* { return &static_cast<T*>(p)->copy; },
        .view = [](void* p, std::string_view text) { static_cast<T*>(p)->view = text; },
    };
    return desc;
  } else {
    static_assert(std::is_class_v<T>, "declare the record's fields with JsonFields(const T*)");
    static const auto fields = detail::RecordTable<T>::Build();
    static const TypeDesc desc{.kind = Kind::kRecord,
                               .fields = fields.data(),
                               .field_count = fields.size(),
                               .reset = &detail::Reset<T>,
                               .index = IndexFields(fields.data(), fields.size())};
    return desc;
  }
}

/// Decodes the whole JSON document `body` into the object at `out` described by `desc`, or only
/// checks that it would decode when `out` is null. The text is read where it lies: no copy is made
/// and no padding is needed.
TESSARY_EXPORT Result<void> DecodeInto(std::string_view body, const TypeDesc& desc, void* out);

/// Decodes a whole JSON document into a fresh T.
template <class T>
Result<T> Decode(std::string_view body) {
  T out{};
  if (auto r = DecodeInto(body, Describe<T>(), &out); !r) return std::unexpected(r.error());
  return out;
}

/// Parses a whole JSON document into a JsonValue.
TESSARY_EXPORT Result<JsonValue> Parse(std::string_view body);

}  // namespace tessary::json
