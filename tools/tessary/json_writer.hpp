// A small streaming JSON writer for the tool's output: indented (two spaces) or on one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessary_cli {

class JsonWriter {
 public:
  explicit JsonWriter(bool compact) : compact_(compact) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  /// The key of the next member; only inside an object, before each value.
  void Key(std::string_view key);

  void String(std::string_view text);
  /// A member whose value is a text: Key, then String.
  void Member(std::string_view key, std::string_view text) {
    Key(key);
    String(text);
  }
  void Int(std::int64_t value);
  void Double(double value);
  void Bool(bool value);
  void Null();

  /// The document written so far, ending in a newline once the outermost value is closed.
  const std::string& Text() const { return out_; }

 private:
  // Separator and indentation before a value (not after a key).
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void Newline(std::size_t depth);
  void AfterValue();

  bool compact_;
  bool after_key_ = false;
  std::vector<bool> stack_;  // per open container: nothing written in it yet
  std::string out_;
};

/// Length of the valid UTF-8 sequence at the start of `s` (not empty, first byte 0x80 or above),
/// or 0 with `*bad` set to the number of bytes of the longest invalid prefix (to be replaced or
/// escaped as one unit).
std::size_t ValidUTF8Sequence(std::string_view s, std::size_t* bad);

/// Appends the escape of a valid UTF-8 sequence `seq` that is a C1 control (U+0080 to U+009F,
/// which some terminals read as control sequences) and returns true; returns false for any other.
bool AppendC1Escape(std::string& out, std::string_view seq);

/// Appends `text` as a JSON string literal: quotes, backslashes and control characters (C1 ones
/// included) escaped, other characters as they are. Bytes that are not valid UTF-8 become U+FFFD so
/// the output stays valid JSON whatever the input.
void AppendQuoted(std::string& out, std::string_view text);

/// The shortest decimal text that reads back as the same double; "null" for values JSON cannot
/// hold.
std::string FormatDouble(double value);

}  // namespace tessary_cli
