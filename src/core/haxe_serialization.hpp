// Haxe serialization, the text format of Haxe's own Serializer and Unserializer, and the remoting
// protocol over HTTP that carries it: a call is the serialized path and argument list in the form
// field "__x", the answer is "hxr" followed by one serialized value. The reader takes the value
// kinds that plain data uses (no class instances or enums), with the limits every reader here
// has: nesting depth, lengths and back-references checked against the input, and a bound on the
// values back-references and null runs may add. Bad input is a DecodeError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tessary/error.hpp"

namespace tessary::core::haxe {

class Value;
/// The items of an array ("a…h") or a list ("l…h").
using Items = std::vector<Value>;
/// The fields of an object ("o…g") or the entries of a string map ("b…h"), in the order written.
using Fields = std::vector<std::pair<std::string, Value>>;
/// The entries of an int map ("q…h"), in the order written.
using IntEntries = std::vector<std::pair<std::int64_t, Value>>;

enum class Kind : std::uint8_t {
  kNull,       // "n"
  kBool,       // "t", "f"
  kInt,        // "z", "i"
  kFloat,      // "d", "k", "m", "p"
  kString,     // "y", "R"
  kDate,       // "v": milliseconds since the Unix epoch, UTC
  kBytes,      // "s"
  kArray,      // "a"
  kList,       // "l"
  kObject,     // "o"
  kStringMap,  // "b"
  kIntMap,     // "q"
  kException,  // "x": a thrown value
};

namespace detail {
// An owning pointer that copies what it points to, so that Value is a plain value type.
template <class T>
class Box {
 public:
  explicit Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;
  T* get() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};
}  // namespace detail

/// One decoded value. Copies are deep.
class Value {
 public:
  /// Null.
  Value() = default;
  static Value Bool(bool b) { return Value(Kind::kBool, b); }
  static Value Int(std::int64_t i) { return Value(Kind::kInt, i); }
  static Value Float(double d) { return Value(Kind::kFloat, d); }
  static Value String(std::string s) { return Value(Kind::kString, std::move(s)); }
  static Value Date(double millis) { return Value(Kind::kDate, millis); }
  static Value Bytes(std::string bytes) { return Value(Kind::kBytes, std::move(bytes)); }
  static Value Array(Items items) { return Value(Kind::kArray, detail::Box(std::move(items))); }
  static Value List(Items items) { return Value(Kind::kList, detail::Box(std::move(items))); }
  static Value Object(Fields fields) {
    return Value(Kind::kObject, detail::Box(std::move(fields)));
  }
  static Value StringMap(Fields entries) {
    return Value(Kind::kStringMap, detail::Box(std::move(entries)));
  }
  static Value IntMap(IntEntries entries) {
    return Value(Kind::kIntMap, detail::Box(std::move(entries)));
  }
  static Value Exception(Value thrown) {
    return Value(Kind::kException, detail::Box(std::move(thrown)));
  }

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }

  // Each accessor returns null unless the value is of that kind.
  const bool* AsBool() const { return Get<bool>(Kind::kBool); }
  const std::int64_t* AsInt() const { return Get<std::int64_t>(Kind::kInt); }
  const double* AsFloat() const { return Get<double>(Kind::kFloat); }
  /// The text, URL-decoded; always valid UTF-8.
  const std::string* AsString() const { return Get<std::string>(Kind::kString); }
  const double* AsDateMillis() const { return Get<double>(Kind::kDate); }
  const std::string* AsBytes() const { return Get<std::string>(Kind::kBytes); }
  const Items* AsArray() const { return Boxed<Items>(Kind::kArray); }
  const Items* AsList() const { return Boxed<Items>(Kind::kList); }
  const Fields* AsObject() const { return Boxed<Fields>(Kind::kObject); }
  const Fields* AsStringMap() const { return Boxed<Fields>(Kind::kStringMap); }
  const IntEntries* AsIntMap() const { return Boxed<IntEntries>(Kind::kIntMap); }
  /// The thrown value of an exception.
  const Value* AsException() const { return Boxed<Value>(Kind::kException); }

  /// The items of an array or of a list (Haxe code uses both for sequences), else null.
  const Items* AsSequence() const { return kind_ == Kind::kList ? AsList() : AsArray(); }
  /// The field `name` of an object: the last one of that name, as Haxe's reader keeps it; null
  /// when there is none or this is not an object.
  const Value* Field(std::string_view name) const;

  /// Same kind and same contents; floats compare by value, a NaN equal to a NaN.
  friend bool operator==(const Value& a, const Value& b);

 private:
  using Storage =
      std::variant<std::monostate, bool, std::int64_t, double, std::string, detail::Box<Items>,
                   detail::Box<Fields>, detail::Box<IntEntries>, detail::Box<Value>>;
  template <class T>
  Value(Kind kind, T payload) : kind_(kind), storage_(std::move(payload)) {}
  template <class T>
  const T* Get(Kind kind) const {
    return kind_ == kind ? std::get_if<T>(&storage_) : nullptr;
  }
  template <class T>
  const T* Boxed(Kind kind) const {
    const auto* box = Get<detail::Box<T>>(kind);
    return box != nullptr ? box->get() : nullptr;
  }

  Kind kind_ = Kind::kNull;
  Storage storage_;
};

/// The one value `text` holds, which must take all of it. A value that holds an exception ("x"),
/// at any depth, reads as that exception (Haxe's reader throws it there; what follows is unread).
Result<Value> Decode(std::string_view text);

/// Writes values as Haxe's Serializer does (without its object cache): repeated strings, object
/// keys among them, as "R" back-references; sequences of nulls in arrays as "u" runs. Values
/// written one after another share the string table, as one remoting call's path and arguments do.
class Writer {
 public:
  Writer& Write(const Value& value);
  const std::string& Text() const { return out_; }

 private:
  void WriteString(const std::string& s);
  std::string out_;
  std::unordered_map<std::string, std::size_t> strings_;  // each string written, by its index
};

/// The serialized remoting call of `path` (["api", "infos"], say) with `args`: the text that goes
/// in the form field "__x".
std::string RemotingCall(const std::vector<std::string>& path, const Items& args);

/// The value of a remoting answer: "hxr" followed by one serialized value (an exception kind when
/// the call threw), trailing white space allowed.
Result<Value> ReadRemotingAnswer(std::string_view body);

}  // namespace tessary::core::haxe
