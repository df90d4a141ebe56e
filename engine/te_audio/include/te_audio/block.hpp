#pragma once
// Planar f32 sample blocks and the pool that recycles their memory.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include <te_time/time.hpp>

#include "te_audio/error.hpp"

namespace te_audio::block {

using te_audio::error::AudioError;

// Most frames one block may hold.
inline constexpr std::size_t max_frames = 1048576;

namespace detail {
struct PoolInner;
}

// Owned sample storage; goes back to the pool that issued it when dropped, if that pool
// still lives and its budget allows.
class Buffer {
 public:
  Buffer() = default;
  Buffer(float* data, std::size_t len, std::weak_ptr<detail::PoolInner> pool)
      : data_(data), len_(len), pool_(std::move(pool)) {}
  Buffer(Buffer&& o) noexcept;
  Buffer& operator=(Buffer&& o) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  float* data() const { return data_; }
  std::size_t len() const { return len_; }

 private:
  void release() noexcept;
  float* data_ = nullptr;
  std::size_t len_ = 0;
  std::weak_ptr<detail::PoolInner> pool_;
};

class AudioBlock;

// A writable block with one owner.
class BlockBuf {
 public:
  BlockBuf(Buffer buffer, std::size_t stride, std::size_t frames, std::uint16_t channels)
      : buffer_(std::move(buffer)), stride_(stride), frames_(frames), channels_(channels) {}
  BlockBuf(BlockBuf&&) noexcept = default;
  BlockBuf& operator=(BlockBuf&&) noexcept = default;

  std::expected<std::span<float>, AudioError> plane_mut(std::size_t channel);
  std::expected<std::span<const float>, AudioError> plane(std::size_t channel) const;
  // Unchecked plane access for loops that already checked the channel count.
  float* plane_ptr(std::size_t channel) { return buffer_.data() + channel * stride_; }
  const float* plane_ptr(std::size_t channel) const { return buffer_.data() + channel * stride_; }

  std::size_t stride() const { return stride_; }
  std::size_t frames() const { return frames_; }
  std::uint16_t channels() const { return channels_; }

  AudioBlock freeze(te_time::time::RationalTime time) &&;

 private:
  Buffer buffer_;
  std::size_t stride_;
  std::size_t frames_;
  std::uint16_t channels_;
};

struct BlockView;

// A finished block: read-only, cheap to copy, shared between threads.
class AudioBlock {
 public:
  AudioBlock(std::shared_ptr<const Buffer> buffer, std::size_t stride, std::size_t frames,
             te_time::time::RationalTime time, std::uint16_t channels)
      : buffer_(std::move(buffer)), stride_(stride), frames_(frames), time_(time), channels_(channels) {}

  std::expected<std::span<const float>, AudioError> plane(std::size_t channel) const;

  std::size_t stride() const { return stride_; }
  std::size_t frames() const { return frames_; }
  std::uint16_t channels() const { return channels_; }
  const te_time::time::RationalTime& time() const { return time_; }

  // A view of every frame, or of frames offset .. offset + frames (clamped to the block).
  BlockView view() const;
  BlockView view(std::size_t offset, std::size_t frames) const;

  static std::expected<AudioBlock, AudioError> silence(const class BlockPool& pool, std::uint16_t channels,
                                                       std::size_t frames, te_time::time::RationalTime time);

 private:
  std::shared_ptr<const Buffer> buffer_;
  std::size_t stride_;
  std::size_t frames_;
  te_time::time::RationalTime time_;
  std::uint16_t channels_;
};

// A borrowed window onto a block's frames; valid while the block lives.
struct BlockView {
  const float* data = nullptr;
  std::size_t len = 0;
  std::size_t stride = 0;
  std::size_t offset = 0;
  std::size_t frames = 0;
  std::uint16_t channels = 0;

  std::expected<std::span<const float>, AudioError> plane(std::size_t channel) const;
  const float* plane_ptr(std::size_t channel) const { return data + channel * stride + offset; }

  // A view of every frame of a writable block (for tests and producers that hold one).
  static BlockView of(const BlockBuf& buf);
};

class BlockPool {
 public:
  explicit BlockPool(std::size_t budget);

  std::expected<BlockBuf, AudioError> acquire(std::uint16_t channels, std::size_t frames) const;
  std::expected<BlockBuf, AudioError> acquire_silent(std::uint16_t channels, std::size_t frames) const;

  std::size_t budget() const;
  // Bytes currently kept on the shelves.
  std::size_t shelved() const;

 private:
  std::shared_ptr<detail::PoolInner> inner_;
};

}  // namespace te_audio::block
