// The first pass over a JSON text: the positions of its structural characters and of the first byte
// of each scalar, found by simdjson's first stage. Only json_stage1.cpp sees simdjson; the reader
// in json.cpp walks the positions. One Indexer per thread; index buffers of large documents are
// shared through one Shelf per process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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

/// How long an index buffer stays on a Shelf unused before the next parse lets it go.
inline constexpr std::chrono::seconds kShelfIdle{10};

/// The one index buffer kept for the whole process between documents too large for the buffer
/// each thread keeps: a document of 64 MB to 256 MB leaves its buffer here for the next such
/// document on any thread, so that a run of large documents does not map and fault in a fresh
/// buffer each time. At most one buffer is kept, whatever the number of threads; one unused for
/// kShelfIdle is freed by the next parse (of any size, on any thread). Thread-safe.
class Shelf {
 public:
  struct Buffer;
  Shelf();
  ~Shelf();
  Shelf(const Shelf&) = delete;
  Shelf& operator=(const Shelf&) = delete;

  /// The process's shelf.
  static Shelf& Process();

  /// The kept buffer when it holds at least `capacity` bytes of text (the shelf is then empty),
  /// else null.
  std::unique_ptr<Buffer> Take(std::size_t capacity);
  /// Keeps `buffer` in place of a smaller one; a buffer no larger than the kept one is freed.
  void Put(std::unique_ptr<Buffer> buffer, std::chrono::steady_clock::time_point now);
  /// Frees the kept buffer when it has been unused since before `now - kShelfIdle`.
  void ReleaseIdle(std::chrono::steady_clock::time_point now);
  /// The text capacity of the kept buffer, or 0.
  std::size_t Capacity() const;

 private:
  mutable std::mutex mu_;
  std::unique_ptr<Buffer> buffer_;
  std::size_t capacity_ = 0;
  std::chrono::steady_clock::time_point since_{};
  std::atomic<bool> full_{false};  // read without the lock, so that an empty shelf costs nothing
};

/// What an Indexer keeps between documents, in bytes of text.
struct BufferLimits {
  /// The buffer of a document up to this size stays with the Indexer.
  std::size_t kept = std::size_t{64} << 20;
  /// The buffer of a larger document up to this size goes to the shelf; beyond, it is freed.
  std::size_t shelved = std::size_t{256} << 20;
};

/// Indexes one document at a time, reusing its buffers (see BufferLimits and Shelf): Trim after
/// each document lets a large one go.
class Indexer {
 public:
  explicit Indexer(BufferLimits limits = {}, Shelf* shelf = &Shelf::Process());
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
  /// After a document: moves a buffer larger than the one kept to the shelf, or frees it, and
  /// frees the shelf's buffer when it has been idle.
  void Trim();
  /// The text capacity of the buffer held, or 0.
  std::size_t Capacity() const { return capacity_; }

 private:
  std::unique_ptr<Shelf::Buffer> buffer_;
  BufferLimits limits_;
  Shelf* shelf_;
  std::size_t capacity_ = 0;
  const std::uint32_t* positions_ = nullptr;
  std::uint32_t count_ = 0;
};

}  // namespace tessary::json
