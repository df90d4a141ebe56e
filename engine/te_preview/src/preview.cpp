/*
 * Ties a transport to a ring of view events, turning session times into transport instants on the
 * way in. Commands and device changes go to the transport, and when it answers with events, a
 * Transport and a fresh Playhead are queued. A rendered picture is weighed against the playhead in
 * exact rational seconds, and only one that is on time queues a Frame.
 */
#include "te_preview/preview.hpp"

#include <te_time/sample_rate.hpp>

namespace te_preview::preview {

namespace {

using te_audio_out::clock::ClockMode;
using te_audio_out::transport::TransportState;
using i128 = __int128;

// a > b on reduced rationals with positive denominators; exact in 128 bits.
bool greater(Rational a, Rational b) {
  // Cross-multiplied, so 1/100 > 1/120 becomes 120 > 100; a negative denominator would flip the
  // answer.
  return static_cast<i128>(a.num()) * b.den() > static_cast<i128>(b.num()) * a.den();
}

}  // namespace

Preview::Preview(Transport transport, std::uint32_t sample_rate, Policy policy, std::size_t view_capacity)
    : ring_(view_capacity), transport_(transport), policy_(policy), sample_rate_(sample_rate) {}

std::int64_t Preview::playhead(Duration now) const { return transport_.position(clock::instant(now)); }

std::expected<RationalTime, TimeError> Preview::time_of(std::int64_t position) const {
  return te_time::sample_rate::SampleRate{sample_rate_}.sample(position);
}

void Preview::changed(const Events& events, Duration now) {
  if (events.empty()) return;
  ring_.push(events::view::Transport{});
  ring_.push(events::view::Playhead{playhead(now)});
}

Events Preview::apply(const TransportCommand& command, Duration now) {
  Events out = transport_.apply(command, clock::instant(now));
  changed(out, now);
  return out;
}

void Preview::follow(std::uint64_t device_frames, Duration now) {
  // Reported first, so the playhead queued next is read with the new count in place.
  transport_.report_frames(device_frames);
  ring_.push(events::view::Playhead{playhead(now)});
}

Events Preview::attach_device(std::uint32_t latency, Duration now) {
  transport_.set_latency(latency, clock::instant(now));
  Events out = transport_.set_driver(ClockMode::Hardware, clock::instant(now));
  changed(out, now);
  return out;
}

Events Preview::detach_device(Duration now) {
  // Mirrors attach_device: the latency is reset before the synthetic clock takes over.
  transport_.set_latency(0, clock::instant(now));
  Events out = transport_.set_driver(ClockMode::Synthetic, clock::instant(now));
  changed(out, now);
  return out;
}

std::expected<std::size_t, te_audio_out::error::OutputError> Preview::feed_audio(
    te_audio_out::ring::Feed& feed, const te_audio::block::BlockView& block) {
  return feed.submit(block);
}

bool Preview::normal_speed() const {
  const Rational rate = transport_.clock().speed;
  return transport_.state() == TransportState::Playing && rate.num() == 1 && rate.den() == 1;
}

std::expected<Offer, TimeError> Preview::offer_video(const RationalTime& frame_time, Duration now) {
  auto head = time_of(playhead(now));
  if (!head) return std::unexpected(head.error());
  auto diff = frame_time.checked_sub(*head);
  if (!diff) return std::unexpected(diff.error());
  auto d = diff->as_seconds();
  if (!d) return std::unexpected(TimeError::Overflow);
  // d is positive when the picture leads. Exactly the limit is still on time: with 1/120, a lead
  // of 1/120 passes and 1/100 is Early.
  if (greater(*d, policy_.early_by)) return Offer{OfferKind::Early, *d};
  // INT64_MIN has no positive counterpart, so it is refused before the negation below could
  // overflow.
  if (d->num() == INT64_MIN) return std::unexpected(TimeError::Overflow);
  auto lateness = Rational::make(-d->num(), d->den());
  if (!lateness) return std::unexpected(TimeError::Overflow);
  // A small lead arrives here as negative lateness: d of 1/200 gives -1/200, which the OnTime
  // offer then carries.
  if (greater(*lateness, policy_.late_by)) return Offer{OfferKind::Late, *lateness};
  ring_.push(events::view::Frame{frame_time});
  return Offer{OfferKind::OnTime, *lateness};
}

}  // namespace te_preview::preview
