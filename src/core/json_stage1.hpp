// The first pass over a JSON text: the positions of its structural characters and of the first byte
// of each scalar, found by simdjson's first stage. Only json_stage1.cpp sees simdjson; the reader
// in json.cpp walks the positions. One Indexer per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tessary::json {

/// Containers nested in one another that a document may hold.
inline constexpr std::uint32_t kMaxDepth = 1024;

/// Why a text is not JSON: found by the first pass (the first group) or by the reader walking its
/// positions (the second).
enum class SyntaxCode : std::uint8_t {
  kNone,
  kCapacity,        // too large to index
  kMemory,          // the index could not be allocated
  kUTF8,            // invalid UTF-8
  kUnclosedString,  // a string runs to the end of the text
  kUnescapedChars,  // a control character inside a string
  kEmpty,           // only white space
  kUnexpected,      // any other failure of the first pass
  kStructure,       // a value, comma, colon or bracket out of place
  kDepth,           // nested deeper than kMaxDepth
  kString,          // an escape that JSON does not have
  kTrue,            // a word starting with 't' that is not true
  kFalse,           // ... 'f' ... false
  kNull,            // ... 'n' ... null
  kNumber,          // a malformed number
};

/// The text that describes `code` (simdjson's wording for the same fault).
const char* SyntaxMessage(SyntaxCode code);

/// Indexes one document at a time, reusing its buffers; a buffer grown for a very large document
/// is let go by Trim.
class Indexer {
 public:
  Indexer();
  ~Indexer();
  Indexer(const Indexer&) = delete;
  Indexer& operator=(const Indexer&) = delete;

  /// Indexes `text`, which must stay alive while the positions are read. On failure the positions
  /// are not to be read.
  SyntaxCode Run(std::string_view text);
  /// The positions found, followed by one entry holding the text's length.
  const std::uint32_t* Positions() const { return positions_; }
  /// How many positions were found, the last entry not counted.
  std::uint32_t Count() const { return count_; }
  /// Lets go of a buffer larger than the one kept between documents.
  void Trim();

 private:
  struct Stage1;
  std::unique_ptr<Stage1> stage1_;
  std::size_t capacity_ = 0;
  const std::uint32_t* positions_ = nullptr;
  std::uint32_t count_ = 0;
};

}  // namespace tessary::json
