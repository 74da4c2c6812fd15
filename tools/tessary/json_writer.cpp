/*
 * Builds a JSON document in one string from a stream of calls, with no tree in memory. A scalar
 * call runs BeforeValue, appends its text and runs AfterValue; Open and Close split that pair
 * around a container's contents. The flags in stack_ decide commas and line breaks, its size
 * decides the indentation, and after_key_ keeps a value on the line of its key. The caller keeps
 * the order: a Begin needs its End, and a value in an object needs a Key first.
 */
#include "json_writer.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tessary_cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

// The first byte fixes the length and may narrow the range of the second; later bytes need only be
// 80 to BF. For E2 82 41 the loop fails at i = 2, so *bad is 2 and the 41 is read again as a
// character of its own.
std::size_t ValidUTF8Sequence(std::string_view s, std::size_t* bad) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= s.size()) {
      *bad = i;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i]);
    const bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      *bad = i;
      return 0;
    }
  }
  return len;
}

bool AppendC1Escape(std::string& out, std::string_view seq) {
  // U+0080 to U+009F are exactly the sequences C2 80 to C2 9F.
  if (seq.size() != 2 || static_cast<unsigned char>(seq[0]) != 0xC2 ||
      static_cast<unsigned char>(seq[1]) > 0x9F) {
    return false;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const auto cp = static_cast<unsigned char>(seq[1]);
  out += "\\u00";
  out += kHex[cp >> 4];
  out += kHex[cp & 0xF];
  return true;
}

void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t bad = 0;
      const std::size_t len = ValidUTF8Sequence(text.substr(i), &bad);
      if (len == 0) {
        out += kReplacement;
        // The whole invalid prefix gives one U+FFFD. bad is at least 1 here, so the loop moves on
        // whatever the bytes are.
        i += bad;
      } else if (AppendC1Escape(out, text.substr(i, len))) {
        i += len;
      } else {
        out.append(text, i, len);
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

std::string FormatDouble(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // Without a precision, to_chars gives the shortest text that round-trips.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "null";  // cannot happen: 64 bytes hold any double
  return std::string(buf, end);
}

void JsonWriter::Newline(std::size_t depth) {
  if (compact_) return;
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void JsonWriter::BeforeValue() {
  if (after_key_) {
    // Key has already written the comma and the line break for this member, so its value adds
    // neither.
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  if (!stack_.back()) out_ += ',';
  stack_.back() = false;
  Newline(stack_.size());
}

void JsonWriter::AfterValue() {
  // An empty stack means the outermost value has just ended, so nested values add no newline here.
  if (stack_.empty()) out_ += '\n';
}

void JsonWriter::Key(std::string_view key) {
  // In an object the separator belongs before the key, so the key takes the value's place here.
  BeforeValue();
  AppendQuoted(out_, key);
  out_ += compact_ ? ":" : ": ";
  after_key_ = true;
}

void JsonWriter::Open(char bracket) {
  BeforeValue();
  out_ += bracket;
  // Pushed after BeforeValue, which must still see the parent's flag to place the comma.
  stack_.push_back(true);
}

void JsonWriter::Close(char bracket) {
  // Needs an open container, since back() on an empty vector is undefined. The flag is still true
  // if nothing was written, and then the brackets stay together as {} or [].
  const bool empty = stack_.back();
  stack_.pop_back();
  // The container is already popped, so the closing bracket lines up with the parent's depth.
  if (!empty) Newline(stack_.size());
  out_ += bracket;
  AfterValue();
}

void JsonWriter::BeginObject() { Open('{'); }
void JsonWriter::EndObject() { Close('}'); }
void JsonWriter::BeginArray() { Open('['); }
void JsonWriter::EndArray() { Close(']'); }

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  AppendQuoted(out_, text);
  AfterValue();
}

void JsonWriter::Int(std::int64_t value) {
  BeforeValue();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;  // 24 bytes hold any int64
  out_.append(buf, end);
  AfterValue();
}

void JsonWriter::Double(double value) {
  BeforeValue();
  out_ += FormatDouble(value);
  AfterValue();
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  AfterValue();
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  AfterValue();
}

}  // namespace tessary_cli
