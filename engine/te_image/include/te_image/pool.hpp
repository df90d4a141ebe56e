#pragma once
// Pooled pixel storage: buffers go back to the shelf of the pool they came from when their last
// owner drops them, as long as the pool's idle budget allows.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "te_image/error.hpp"
#include "te_image/format.hpp"
#include "te_image/size.hpp"

namespace te_image::frame {
class FrameBuf;
}

namespace te_image::pool {

// A zero-filled block of 64-bit words from the allocator; freed with the block.
class Words {
 public:
  Words() = default;
  // Empty when the allocator refuses; a zero-length block takes no allocation.
  static std::optional<Words> allocate(std::size_t words);

  Words(Words&& o) noexcept : block_(o.block_), data_(o.data_), len_(o.len_) {
    o.block_ = nullptr;
    o.data_ = nullptr;
    o.len_ = 0;
  }
  Words& operator=(Words&& o) noexcept;
  Words(const Words&) = delete;
  Words& operator=(const Words&) = delete;
  ~Words();

  std::size_t len() const { return len_; }
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(data_); }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(data_); }
  void zero();

 private:
  void* block_ = nullptr;  // what the allocator gave; data_ is its first cache-line boundary
  std::uint64_t* data_ = nullptr;
  std::size_t len_ = 0;
};

struct Shelves {
  std::map<std::size_t, std::vector<Words>> lists;  // by word count, most recent last
  std::uint64_t shelved_bytes = 0;
};

class Buffer;

// One zero-filled buffer of a given byte length shared read-only by every caller.
struct SharedZero {
  std::uint64_t bytes = 0;
  std::shared_ptr<const Buffer> buffer;
};

struct PoolInner {
  explicit PoolInner(std::uint64_t b) : budget(b) {}
  const std::uint64_t budget;
  std::mutex lock;  // guards shelves and zeros; held only for one lookup and one push or pop
  Shelves shelves;
  std::vector<SharedZero> zeros;  // a few lengths, most recent last

  std::optional<Words> take(std::size_t words);
  void give_back(Words&& words);
};

// The storage of one frame; returns itself to its pool on destruction.
class Buffer {
 public:
  Buffer(Words words, std::weak_ptr<PoolInner> pool, std::uint64_t len)
      : words_(std::move(words)), pool_(std::move(pool)), len_(len) {}
  Buffer(Buffer&&) noexcept = default;
  Buffer& operator=(Buffer&&) = delete;
  Buffer(const Buffer&) = delete;
  ~Buffer();

  std::uint64_t len() const { return len_; }
  std::uint8_t* data() { return words_.bytes(); }
  const std::uint8_t* data() const { return words_.bytes(); }
  void zero() { words_.zero(); }

 private:
  Words words_;
  std::weak_ptr<PoolInner> pool_;
  std::uint64_t len_ = 0;
};

class FramePool {
 public:
  explicit FramePool(std::uint64_t budget) : inner_(std::make_shared<PoolInner>(budget)) {}
  static FramePool make(std::uint64_t budget) { return FramePool(budget); }

  // Contents unspecified: a reused buffer keeps its old bytes, a fresh one is zero.
  std::expected<frame::FrameBuf, error::ImageError> acquire(format::PixelFormat format, size::Size size) const;
  std::expected<frame::FrameBuf, error::ImageError> acquire_zeroed(format::PixelFormat format,
                                                                   size::Size size) const;
  // Read-only zero-filled storage of `bytes` bytes, cleared once and then shared by every caller,
  // for pictures that stay transparent black frame after frame.
  std::expected<std::shared_ptr<const Buffer>, error::ImageError> shared_zeroed(std::uint64_t bytes) const;

  std::uint64_t budget() const { return inner_->budget; }
  std::uint64_t shelved_bytes() const;
  bool same_pool(const FramePool& other) const { return inner_ == other.inner_; }

 private:
  std::shared_ptr<PoolInner> inner_;
};

inline constexpr std::uint64_t MiB = 1024ull * 1024ull;

}  // namespace te_image::pool

#include "te_image/frame.hpp"
