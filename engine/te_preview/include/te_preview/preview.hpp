#pragma once
// The transport and presentation state of a preview session: the playhead, the classification
// of rendered pictures against it, and the view events both produce. Callers hold the session's
// preview lock around every call.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include <te_audio/block.hpp>
#include <te_audio_out/ring.hpp>
#include <te_audio_out/transport.hpp>
#include <te_time/rational.hpp>
#include <te_time/time.hpp>

#include "te_preview/clock.hpp"
#include "te_preview/events.hpp"

namespace te_preview::preview {

using te_audio_out::transport::Events;
using te_audio_out::transport::Transport;
using te_audio_out::transport::TransportCommand;
using te_preview::clock::Duration;
using te_time::rational::Rational;
using te_time::time::RationalTime;
using te_time::time::TimeError;

// How far (seconds) a picture may lag or lead the playhead and still count as on time.
struct Policy {
  Rational late_by;
  Rational early_by;
  static constexpr Policy half_a_frame_at_60() {
    return Policy{Rational::constant(1, 120), Rational::constant(1, 120)};
  }
};

enum class OfferKind : std::uint8_t { OnTime, Late, Early };

// For on time and late: how far the picture lags the playhead (negative when it leads); for
// early: how far it leads.
struct Offer {
  OfferKind kind;
  Rational seconds;
  friend bool operator==(const Offer&, const Offer&) = default;
};

class Preview {
 public:
  Preview(Transport transport, std::uint32_t sample_rate, Policy policy, std::size_t view_capacity);

  std::int64_t playhead(Duration now) const;
  // A sample position as seconds at the sample rate; fails when the rate is 0.
  std::expected<RationalTime, TimeError> time_of(std::int64_t position) const;

  Events apply(const TransportCommand& command, Duration now);
  // Hands the device's played count to the transport clock and queues a playhead.
  void follow(std::uint64_t device_frames, Duration now);
  Events attach_device(std::uint32_t latency, Duration now);
  Events detach_device(Duration now);
  std::expected<std::size_t, te_audio_out::error::OutputError> feed_audio(te_audio_out::ring::Feed& feed,
                                                                         const te_audio::block::BlockView& block);
  std::expected<Offer, TimeError> offer_video(const RationalTime& frame_time, Duration now);
  std::vector<events::ViewEvent> drain_view() { return ring_.drain(); }

  const Transport& transport() const { return transport_; }
  // Playing at exactly 1/1.
  bool normal_speed() const;
  const Policy& policy() const { return policy_; }
  std::uint32_t sample_rate() const { return sample_rate_; }
  events::Ring& view_events() { return ring_; }

 private:
  void changed(const Events& events, Duration now);

  events::Ring ring_;
  Transport transport_;
  Policy policy_;
  std::uint32_t sample_rate_;
};

}  // namespace te_preview::preview
