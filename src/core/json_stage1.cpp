// The first pass over a JSON text, through simdjson's internal first-stage API: it finds every
// structural character and the first byte of every scalar, and checks UTF-8, string termination
// and unescaped control characters at SIMD speed, without building a DOM or copying the text.
#include "core/json_stage1.hpp"

#include <simdjson.h>

#include <algorithm>

// The internal API used here (dom_parser_implementation, its stage1 and the index it fills) is not
// covered by simdjson's compatibility promise: another release must be checked before it is used.
#ifndef SIMDJSON_VERSION
#error "simdjson.h did not define SIMDJSON_VERSION; the first-stage driver cannot check its version"
#endif
static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3 && simdjson::SIMDJSON_VERSION_MINOR == 0,
              "the JSON first-stage driver was written against simdjson 3.0; re-check its use of "
              "simdjson::internal::dom_parser_implementation before building with another version");

namespace tessary::json {

namespace {

// Texts up to 65536 bytes get a buffer of this one size, so a 200-byte text followed by a
// 5000-byte one needs no second allocation.
constexpr std::size_t kMinCapacity = std::size_t{1} << 16;

SyntaxCode FromSimdjson(simdjson::error_code e) {
  switch (e) {
    case simdjson::SUCCESS:
      return SyntaxCode::kNone;
    case simdjson::CAPACITY:
      return SyntaxCode::kCapacity;
    case simdjson::MEMALLOC:
      return SyntaxCode::kMemory;
    case simdjson::UTF8_ERROR:
      return SyntaxCode::kUTF8;
    case simdjson::UNCLOSED_STRING:
      return SyntaxCode::kUnclosedString;
    case simdjson::UNESCAPED_CHARS:
      return SyntaxCode::kUnescapedChars;
    case simdjson::EMPTY:
      return SyntaxCode::kEmpty;
    case simdjson::TAPE_ERROR:
      return SyntaxCode::kStructure;
    case simdjson::DEPTH_ERROR:
      return SyntaxCode::kDepth;
    case simdjson::STRING_ERROR:
      return SyntaxCode::kString;
    case simdjson::T_ATOM_ERROR:
      return SyntaxCode::kTrue;
    case simdjson::F_ATOM_ERROR:
      return SyntaxCode::kFalse;
    case simdjson::N_ATOM_ERROR:
      return SyntaxCode::kNull;
    case simdjson::NUMBER_ERROR:
      return SyntaxCode::kNumber;
    default:
      return SyntaxCode::kUnexpected;
  }
}

// Inverse of FromSimdjson except for kUnexpected, which stands for several simdjson codes and so
// comes back as UNEXPECTED_ERROR from the last line.
simdjson::error_code ToSimdjson(SyntaxCode code) {
  switch (code) {
    case SyntaxCode::kNone:
      return simdjson::SUCCESS;
    case SyntaxCode::kCapacity:
      return simdjson::CAPACITY;
    case SyntaxCode::kMemory:
      return simdjson::MEMALLOC;
    case SyntaxCode::kUTF8:
      return simdjson::UTF8_ERROR;
    case SyntaxCode::kUnclosedString:
      return simdjson::UNCLOSED_STRING;
    case SyntaxCode::kUnescapedChars:
      return simdjson::UNESCAPED_CHARS;
    case SyntaxCode::kEmpty:
      return simdjson::EMPTY;
    case SyntaxCode::kUnexpected:
      break;
    case SyntaxCode::kStructure:
      return simdjson::TAPE_ERROR;
    case SyntaxCode::kDepth:
      return simdjson::DEPTH_ERROR;
    case SyntaxCode::kString:
      return simdjson::STRING_ERROR;
    case SyntaxCode::kTrue:
      return simdjson::T_ATOM_ERROR;
    case SyntaxCode::kFalse:
      return simdjson::F_ATOM_ERROR;
    case SyntaxCode::kNull:
      return simdjson::N_ATOM_ERROR;
    case SyntaxCode::kNumber:
      return simdjson::NUMBER_ERROR;
  }
  return simdjson::UNEXPECTED_ERROR;
}

}  // namespace

const char* SyntaxMessage(SyntaxCode code) { return simdjson::error_message(ToSimdjson(code)); }

// Defined here so that the header needs no simdjson type; capacity is the text size impl was
// allocated for, not the length of its index.
struct Shelf::Buffer {
  std::unique_ptr<simdjson::internal::dom_parser_implementation> impl;
  std::size_t capacity = 0;
};

Shelf::Shelf() = default;
Shelf::~Shelf() = default;

Shelf& Shelf::Process() {
  static Shelf* const shelf = new Shelf;  // never destroyed: threads may still parse at exit
  return *shelf;
}

std::unique_ptr<Shelf::Buffer> Shelf::Take(std::size_t capacity) {
  // Only a hint: a stale value costs at most a missed reuse or a needless lock, because buffer_ is
  // checked again under mu_.
  if (!full_.load(std::memory_order_relaxed)) return nullptr;
  std::lock_guard lock(mu_);
  if (buffer_ == nullptr || capacity_ < capacity) return nullptr;
  capacity_ = 0;
  full_.store(false, std::memory_order_relaxed);
  return std::move(buffer_);
}

void Shelf::Put(std::unique_ptr<Buffer> buffer, std::chrono::steady_clock::time_point now) {
  std::unique_ptr<Buffer> freed;  // freed outside the lock
  // Locals are destroyed in reverse order, so the lock, declared after freed, is released before
  // the old buffer is deallocated.
  std::lock_guard lock(mu_);
  // A tie keeps the buffer already here and leaves since_ alone, so its idle time still counts
  // from its own Put.
  if (buffer_ != nullptr && capacity_ >= buffer->capacity) {
    freed = std::move(buffer);
    return;
  }
  freed = std::move(buffer_);
  capacity_ = buffer->capacity;
  buffer_ = std::move(buffer);
  since_ = now;
  full_.store(true, std::memory_order_relaxed);
}

void Shelf::ReleaseIdle(std::chrono::steady_clock::time_point now) {
  if (!full_.load(std::memory_order_relaxed)) return;
  std::unique_ptr<Buffer> freed;
  std::lock_guard lock(mu_);
  // A buffer put 9 seconds ago stays; at exactly 10 seconds it goes.
  if (buffer_ == nullptr || now - since_ < kShelfIdle) return;
  freed = std::move(buffer_);
  capacity_ = 0;
  full_.store(false, std::memory_order_relaxed);
}

std::size_t Shelf::Capacity() const {
  std::lock_guard lock(mu_);
  return capacity_;
}

Indexer::Indexer(BufferLimits limits, Shelf* shelf) : limits_(limits), shelf_(shelf) {}
Indexer::~Indexer() = default;

SyntaxCode Indexer::Run(std::string_view text) {
  // Cleared first, so every failure below leaves a null pointer and a zero count instead of the
  // last document's positions.
  positions_ = nullptr;
  count_ = 0;
  if (text.size() > simdjson::SIMDJSON_MAXSIZE_BYTES) return SyntaxCode::kCapacity;
  if (buffer_ == nullptr || capacity_ < text.size()) {
    // The old buffer goes before a larger one is obtained, so the two are never held together, and
    // a failed allocation leaves the Indexer empty and ready for another Run.
    buffer_.reset();
    capacity_ = 0;
    // With the default limits a 100 MB text tries the shelf first, while a text of 64 MB or less
    // goes straight to a fresh allocation.
    if (text.size() > limits_.kept && shelf_ != nullptr) buffer_ = shelf_->Take(text.size());
    if (buffer_ == nullptr) {
      auto fresh = std::make_unique<Shelf::Buffer>();
      fresh->capacity = std::max<std::size_t>(text.size(), kMinCapacity);
      if (auto e = simdjson::get_active_implementation()->create_dom_parser_implementation(
              fresh->capacity, kMaxDepth, fresh->impl);
          e != simdjson::SUCCESS) {
        return FromSimdjson(e);
      }
      buffer_ = std::move(fresh);
    }
    // A shelved buffer may exceed the text: a 100 MB text can receive a 200 MB buffer, and Trim
    // then judges by the 200.
    capacity_ = buffer_->capacity;
  }
  auto& impl = *buffer_->impl;
  const auto e = impl.stage1(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                             simdjson::stage1_mode::regular);
  if (e != simdjson::SUCCESS) return FromSimdjson(e);
  // Points into the buffer itself, so the positions last only until the next Run or a Trim that
  // gives the buffer up.
  positions_ = impl.structural_indexes.get();
  count_ = impl.n_structural_indexes;
  return SyntaxCode::kNone;
}

void Indexer::Trim() {
  // One reading serves both calls, so a buffer just shelved has age zero and is not released
  // below.
  const auto now = std::chrono::steady_clock::now();
  if (capacity_ > limits_.kept) {
    if (capacity_ <= limits_.shelved && shelf_ != nullptr) {
      shelf_->Put(std::move(buffer_), now);
    }
    // Frees a buffer above limits_.shelved, or one with no shelf to go to; after Put it is already
    // null and this does nothing.
    buffer_.reset();
    capacity_ = 0;
    positions_ = nullptr;
    count_ = 0;
  }
  if (shelf_ != nullptr) shelf_->ReleaseIdle(now);
}

}  // namespace tessary::json
