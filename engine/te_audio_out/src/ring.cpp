/*
 * Carries interleaved float frames from a Feed to an Output through a shared circular buffer,
 * without locks. Each side keeps its own running frame count and publishes it in an atomic: Feed
 * stores written after the samples, Output stores played after its copy. The counts keep growing,
 * and only the slot is taken modulo the capacity. A discard moves a mark, which Output jumps to at
 * its next fill that is not on hold.
 */
#include "te_audio_out/ring.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace te_audio_out::ring {

using te_audio_out::error::CapacityTooLarge;
using te_audio_out::error::ChannelMismatch;
using te_audio_out::error::ZeroCapacity;

Ring::Ring(std::uint16_t ch, std::size_t cap) : samples(cap * ch, 0.0f), channels(ch), capacity(cap) {}

std::expected<std::pair<Feed, Output>, OutputError> ring(std::uint16_t channels, std::size_t capacity) {
  if (channels == 0 || capacity == 0) return std::unexpected(OutputError(ZeroCapacity{}));
  if (capacity > max_capacity) return std::unexpected(OutputError(CapacityTooLarge{capacity, max_capacity}));
  std::shared_ptr<Ring> r;
  try {
    // The buffer is filled with zeros here, so a lack of memory shows at once and is returned as
    // an error with the byte count: 4096 frames of 2 channels ask for 32768.
    r = std::make_shared<Ring>(channels, capacity);
  } catch (const std::bad_alloc&) {
    return std::unexpected(OutputError(te_audio_out::error::Audio{
        te_audio::error::OutOfMemory{capacity * channels * sizeof(float)}}));
  }
  return std::pair<Feed, Output>(Feed(r), Output(r));
}

std::size_t Feed::queued() const {
  // Frames are gone once played or discarded, whichever mark is further: with 1000 submitted, 300
  // played and 800 discarded, 200 are queued.
  const std::uint64_t floor = std::max(ring_->played.load(std::memory_order_acquire), ring_->discarded.load());
  return count_ > floor ? static_cast<std::size_t>(count_ - floor) : 0;
}

std::size_t Feed::free() const {
  std::uint64_t floor = std::max(ring_->played.load(std::memory_order_acquire), ring_->discarded.load());
  // Frames the consumer is copying right now stay reserved even when they were discarded.
  const std::uint64_t busy = ring_->reading.load(std::memory_order_seq_cst);
  // With capacity 4096, all 4096 frames discarded and a fill reading from 1024, the floor drops to
  // 1024, so 3072 stay in use and 1024 are free.
  if (busy != Ring::idle) floor = std::min(floor, busy);
  const std::uint64_t used = count_ > floor ? count_ - floor : 0;
  return used >= ring_->capacity ? 0 : ring_->capacity - static_cast<std::size_t>(used);
}

std::expected<std::size_t, OutputError> Feed::submit(const te_audio::block::BlockView& view) {
  if (view.channels != ring_->channels)
    return std::unexpected(OutputError(ChannelMismatch{ring_->channels, view.channels}));
  // Only what fits is taken, so the caller must offer the rest again; a full ring gives 0, not an
  // error.
  const std::size_t k = std::min(view.frames, free());
  if (k == 0) return 0;
  const std::size_t cap = ring_->capacity, ch = ring_->channels;
  float* dst = ring_->samples.data();
  const std::size_t at = static_cast<std::size_t>(count_ % cap);
  for (std::size_t c = 0; c < ch; ++c) {
    const float* src = view.plane_ptr(c);
    std::size_t slot = at;
    for (std::size_t j = 0; j < k; ++j) {
      dst[slot * ch + c] = src[j];
      if (++slot == cap) slot = 0;
    }
  }
  count_ += k;
  // The release store must follow the samples: Output's acquire load of written then sees finished
  // frames, where the reverse order could let it copy stale ones.
  ring_->written.store(count_, std::memory_order_release);
  return k;
}

std::size_t Feed::discard() {
  const std::size_t was = queued();
  // With both sides seq_cst, either the fill sees this mark or a later free() sees the fill's read
  // position, so frames being copied are not overwritten.
  ring_->discarded.store(count_, std::memory_order_seq_cst);
  return was;
}

void Feed::hold(bool on) { ring_->hold.store(on, std::memory_order_release); }

RingStats Feed::stats() const {
  const std::uint64_t requested = ring_->requested.load(std::memory_order_acquire);
  return RingStats{requested, ring_->underruns.load(), ring_->missing.load(), queued()};
}

FillCounts Output::fill(std::span<float> out) {
  const std::size_t ch = ring_->channels;
  const std::size_t frames = out.size() / ch;
  // A hold gives silence and leaves the queue, the read position and the counters as they are, so
  // playback resumes at the same frame.
  if (ring_->hold.load(std::memory_order_acquire)) {
    std::fill(out.begin(), out.end(), 0.0f);
    return FillCounts{frames, 0, 0};
  }
  // Announce the read position before looking at the discard mark (see Ring::reading).
  ring_->reading.store(count_, std::memory_order_seq_cst);
  const std::uint64_t d = ring_->discarded.load(std::memory_order_seq_cst);
  if (count_ < d) count_ = d;
  const std::uint64_t w = ring_->written.load(std::memory_order_acquire);
  const std::uint64_t available = w > count_ ? w - count_ : 0;
  const std::size_t copied = static_cast<std::size_t>(std::min<std::uint64_t>(frames, available));
  const std::size_t cap = ring_->capacity;
  const float* src = ring_->samples.data();
  std::size_t slot = static_cast<std::size_t>(count_ % cap);
  std::size_t done = 0;
  while (done < copied) {
    // Copies up to the end of the buffer, then from its start: with cap 8, slot 6 and 5 frames to
    // copy, the runs are 2 and 3.
    const std::size_t run = std::min(copied - done, cap - slot);
    std::memcpy(out.data() + done * ch, src + slot * ch, run * ch * sizeof(float));
    done += run;
    slot = (slot + run) % cap;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(copied * ch), out.end(), 0.0f);
  count_ += copied;
  // Both stores must come after the copy, since they allow Feed to reuse these slots.
  ring_->played.store(count_, std::memory_order_release);
  ring_->reading.store(Ring::idle, std::memory_order_release);
  // The shortfall is counted before the request, so whoever sees a request counted sees its shortfall too.
  if (available < frames) {
    ring_->underruns.fetch_add(1, std::memory_order_relaxed);
    ring_->missing.fetch_add(frames - copied, std::memory_order_relaxed);
  }
  ring_->requested.fetch_add(frames, std::memory_order_release);
  return FillCounts{frames, copied, frames - copied};
}

}  // namespace te_audio_out::ring
