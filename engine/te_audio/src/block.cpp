/*
 * Hands out planar float buffers and takes them back for reuse. BlockPool::acquire gives a
 * BlockBuf to write into, freeze moves its memory into a shared const Buffer behind an AudioBlock,
 * and views point into that memory without owning it. A released Buffer goes onto a shelf of its
 * pool if the pool still lives and the budget has room, and is freed otherwise.
 */
#include "te_audio/block.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace te_audio::block {

namespace detail {

// Shelves are keyed by exact float count, so 2 channels of 480 frames and 1 channel of 960 draw on
// the same shelf, while a request for 959 floats never takes a block of 960.
struct PoolInner {
  explicit PoolInner(std::size_t b) : budget(b) {}
  ~PoolInner() {
    for (auto& [len, stack] : shelves)
      for (float* p : stack) std::free(p);
  }
  const std::size_t budget;
  // Guards shelves and shelved; held only for the lookup and the push or pop.
  mutable std::mutex mutex;
  std::unordered_map<std::size_t, std::vector<float*>> shelves;
  // In bytes, while the shelf keys count floats; release adds to it and acquire subtracts.
  std::size_t shelved = 0;
};

}  // namespace detail

using te_audio::error::NoSuchPlane;
using te_audio::error::OutOfMemory;
using te_audio::error::TooLong;

// The source is left null and empty, so its later release frees nothing.
Buffer::Buffer(Buffer&& o) noexcept : data_(o.data_), len_(o.len_), pool_(std::move(o.pool_)) {
  o.data_ = nullptr;
  o.len_ = 0;
}

Buffer& Buffer::operator=(Buffer&& o) noexcept {
  // Without this test a self-move would release the memory and then keep none of it.
  if (this != &o) {
    release();
    data_ = o.data_;
    len_ = o.len_;
    pool_ = std::move(o.pool_);
    o.data_ = nullptr;
    o.len_ = 0;
  }
  return *this;
}

Buffer::~Buffer() { release(); }

void Buffer::release() noexcept {
  float* data = data_;
  std::size_t len = len_;
  data_ = nullptr;
  len_ = 0;
  // Buffers hold the pool weakly, so one may outlive it. This local owner is declared outside the
  // locked scope: if it turns out to be the last, the mutex is destroyed only after it is
  // unlocked.
  std::shared_ptr<detail::PoolInner> pool = pool_.lock();
  pool_.reset();
  if (!pool) {
    std::free(data);
    return;
  }
  bool kept = false;
  {
    std::lock_guard lock(pool->mutex);
    // len is bounded by max_frames × 65535, so 4 × len cannot overflow.
    std::size_t bytes = len * sizeof(float);
    // The first test keeps the subtraction from wrapping. With a budget of 4096 and 4000 shelved,
    // 96 more bytes are kept and 100 are freed.
    if (pool->shelved <= pool->budget && bytes <= pool->budget - pool->shelved) {
      // Growing a shelf can throw and release is noexcept, so the exception must end here. shelved
      // rises only after the push, so a failed push leaves the count right.
      try {
        pool->shelves[len].push_back(data);
        pool->shelved += bytes;
        kept = true;
      } catch (...) {
        // A shelf that cannot grow just lets the memory go.
      }
    }
  }
  if (!kept) std::free(data);
}

namespace {
// Only the channel is checked; offset and frames must already fit the stride. With stride 480,
// channel 2 at offset 10 starts at float 970.
std::expected<std::span<float>, AudioError> plane_of(float* data, std::size_t stride, std::size_t offset,
                                                     std::size_t frames, std::uint16_t channels, std::size_t c) {
  if (c >= channels) return std::unexpected(AudioError(NoSuchPlane{c, channels}));
  return std::span<float>(data + c * stride + offset, frames);
}
}  // namespace

std::expected<std::span<float>, AudioError> BlockBuf::plane_mut(std::size_t channel) {
  return plane_of(buffer_.data(), stride_, 0, frames_, channels_, channel);
}

std::expected<std::span<const float>, AudioError> BlockBuf::plane(std::size_t channel) const {
  auto p = plane_of(buffer_.data(), stride_, 0, frames_, channels_, channel);
  if (!p) return std::unexpected(p.error());
  return std::span<const float>(*p);
}

// The buffer is moved out, so the BlockBuf must not be used for samples afterwards.
AudioBlock BlockBuf::freeze(te_time::time::RationalTime time) && {
  auto shared = std::make_shared<const Buffer>(std::move(buffer_));
  return AudioBlock(std::move(shared), stride_, frames_, time, channels_);
}

std::expected<std::span<const float>, AudioError> AudioBlock::plane(std::size_t channel) const {
  auto p = plane_of(buffer_->data(), stride_, 0, frames_, channels_, channel);
  if (!p) return std::unexpected(p.error());
  return std::span<const float>(*p);
}

BlockView AudioBlock::view() const { return view(0, frames_); }

// Clamps instead of failing: of 100 frames, offset 90 with 20 frames gives 10, and offset 120
// gives none. The offset is cut first so that frames_ - offset cannot wrap.
BlockView AudioBlock::view(std::size_t offset, std::size_t frames) const {
  if (offset > frames_) offset = frames_;
  if (frames > frames_ - offset) frames = frames_ - offset;
  return BlockView{buffer_->data(), buffer_->len(), stride_, offset, frames, channels_};
}

std::expected<AudioBlock, AudioError> AudioBlock::silence(const BlockPool& pool, std::uint16_t channels,
                                                          std::size_t frames, te_time::time::RationalTime time) {
  auto buf = pool.acquire_silent(channels, frames);
  if (!buf) return std::unexpected(buf.error());
  return std::move(*buf).freeze(time);
}

std::expected<std::span<const float>, AudioError> BlockView::plane(std::size_t channel) const {
  if (channel >= channels) return std::unexpected(AudioError(NoSuchPlane{channel, channels}));
  return std::span<const float>(data + channel * stride + offset, frames);
}

// Holds a raw pointer, so buf must outlive the view and keep its buffer.
BlockView BlockView::of(const BlockBuf& buf) {
  return BlockView{buf.plane_ptr(0), buf.stride() * buf.channels(), buf.stride(), 0, buf.frames(), buf.channels()};
}

BlockPool::BlockPool(std::size_t budget) : inner_(std::make_shared<detail::PoolInner>(budget)) {}

std::size_t BlockPool::budget() const { return inner_->budget; }

std::size_t BlockPool::shelved() const {
  std::lock_guard lock(inner_->mutex);
  return inner_->shelved;
}

// Samples from a shelf keep their old contents, so a caller must write every frame or use
// acquire_silent.
std::expected<BlockBuf, AudioError> BlockPool::acquire(std::uint16_t channels, std::size_t frames) const {
  if (frames > max_frames) return std::unexpected(AudioError(TooLong{frames, max_frames}));
  const std::size_t count = frames * channels;
  float* data = nullptr;
  {
    std::lock_guard lock(inner_->mutex);
    auto it = inner_->shelves.find(count);
    if (it != inner_->shelves.end() && !it->second.empty()) {
      data = it->second.back();
      it->second.pop_back();
      inner_->shelved -= count * sizeof(float);
    }
  }
  // Runs outside the lock, so a slow allocation does not hold up other threads. A request for no
  // samples skips it and gets a null pointer without an error.
  if (data == nullptr && count > 0) {
    data = static_cast<float*>(std::calloc(count, sizeof(float)));
    if (data == nullptr) return std::unexpected(AudioError(OutOfMemory{count * sizeof(float)}));
  }
  return BlockBuf(Buffer(data, count, inner_), frames, frames, channels);
}

std::expected<BlockBuf, AudioError> BlockPool::acquire_silent(std::uint16_t channels, std::size_t frames) const {
  auto buf = acquire(channels, frames);
  if (!buf) return buf;
  // With no frames the plane pointers may be null, which memset must not be given.
  if (frames > 0)
    for (std::size_t c = 0; c < channels; ++c) std::memset(buf->plane_ptr(c), 0, frames * sizeof(float));
  return buf;
}

}  // namespace te_audio::block
