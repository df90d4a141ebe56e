#pragma once
// Lock-free single-producer single-consumer queue of interleaved f32 frames between the preview
// sound thread and the device thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <te_audio/block.hpp>

#include "te_audio_out/error.hpp"

namespace te_audio_out::ring {

using te_audio_out::error::OutputError;

inline constexpr std::size_t max_capacity = 1048576;

struct Ring {
  Ring(std::uint16_t channels, std::size_t capacity);

  std::vector<float> samples;
  const std::uint16_t channels;
  const std::size_t capacity;
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> played{0};
  std::atomic<std::uint64_t> discarded{0};
  std::atomic<std::uint64_t> requested{0};
  std::atomic<std::uint64_t> underruns{0};
  std::atomic<std::uint64_t> missing{0};
  std::atomic<bool> hold{false};
  // The consumer's read count while it copies, idle otherwise: a discard lets the producer
  // reuse room only once the consumer is no longer reading the frames it threw away.
  static constexpr std::uint64_t idle = UINT64_MAX;
  std::atomic<std::uint64_t> reading{idle};
};

struct RingStats {
  std::uint64_t requested;
  std::uint64_t underruns;
  std::uint64_t missing;
  std::uint64_t queued;
  bool operator==(const RingStats&) const = default;
};

struct FillCounts {
  std::size_t asked;
  std::size_t copied;
  std::size_t missing;
  bool operator==(const FillCounts&) const = default;
};

// Producer end.
class Feed {
 public:
  explicit Feed(std::shared_ptr<Ring> ring) : ring_(std::move(ring)) {}

  std::expected<std::size_t, OutputError> submit(const te_audio::block::BlockView& view);
  std::size_t free() const;
  std::size_t queued() const;
  std::size_t discard();
  void hold(bool on);
  RingStats stats() const;
  std::uint16_t channels() const { return ring_->channels; }
  const Ring& ring() const { return *ring_; }

 private:
  std::shared_ptr<Ring> ring_;
  std::uint64_t count_ = 0;
};

// Consumer end.
class Output {
 public:
  explicit Output(std::shared_ptr<Ring> ring) : ring_(std::move(ring)) {}

  FillCounts fill(std::span<float> out);
  std::uint16_t channels() const { return ring_->channels; }

 private:
  std::shared_ptr<Ring> ring_;
  std::uint64_t count_ = 0;
};

std::expected<std::pair<Feed, Output>, OutputError> ring(std::uint16_t channels, std::size_t capacity);

}  // namespace te_audio_out::ring
