/*
 * Runs a preview session in which threads share one Inner and repeat short passes until its
 * running flag clears. The ahead thread renders coming frames into a map, the picture thread lends
 * them to the caller in playhead order, and the sound thread renders blocks into the ring the
 * audio device drains. Rendering happens outside the locks. Where locks nest, preview_mutex is
 * taken first, then sound_mutex or circulation_mutex. A jump reaches the picture thread as a
 * changed drains counter, which makes it forget what it has shown. Events for the caller collect
 * in a bounded queue.
 */
#include "te_ffi/preview.hpp"

#include <limits>
#include <system_error>

#include <te_audio_out/open.hpp>
#include <te_graph/eval.hpp>
#include <te_image/convert.hpp>
#include <te_time/sample_rate.hpp>
#include <te_types/overload.hpp>

#include "te_ffi/error.hpp"
#include "te_ffi/thread.hpp"

namespace te_ffi::preview {

namespace {

using error::note_with;
using nlohmann::json;
using te_audio_out::clock::ClockMode;
using te_audio_out::transport::TransportEvent;
using te_audio_out::transport::TransportState;
using te_present::circulation::LoanToken;
using te_types::overload::Overload;
namespace tev = te_audio_out::transport::event;
namespace view = te_preview::events::view;
using i128 = __int128;

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();

// The sum is formed in 128 bits and then clamped, so i64_max plus 1 stays i64_max instead of
// overflowing.
std::int64_t add_sat(std::int64_t a, std::int64_t b) {
  const i128 s = static_cast<i128>(a) + b;
  return s > i64_max ? i64_max : s < i64_min ? i64_min : static_cast<std::int64_t>(s);
}

std::mutex seams_mutex;
Seams installed;

// Hands out a copy made under the lock, so a later install cannot change the seams of a start
// already under way.
Seams current_seams() {
  std::lock_guard guard(seams_mutex);
  return installed;
}

const char* state_name(TransportState s) {
  switch (s) {
    case TransportState::Stopped: return "stopped";
    case TransportState::Paused: return "paused";
    case TransportState::Playing: return "playing";
  }
  // Reached only by a value outside the enumerators; the JSON builders still get a valid string.
  return "stopped";
}

const char* mode_name(ClockMode m) {
  switch (m) {
    case ClockMode::Hardware: return "hardware";
    case ClockMode::Synthetic: return "synthetic";
    case ClockMode::External: return "external";
  }
  return "synthetic";
}

json session_event(const te_preview::events::ViewEvent& e, Rational rate) {
  return std::visit(Overload{
                        [](const view::Playhead& p) { return json{{"kind", "playhead"}, {"sample", p.sample}}; },
                        [&](const view::Frame& f) {
                          // The time base is the inverse of the frame rate, hence den and num
                          // swapped. At 30000/1001, tick 30 is written as value 30, num 1001, den
                          // 30000, which is 1.001 seconds.
                          return json{{"kind", "frame"},
                                      {"pts", {{"value", f.pts.ticks}, {"num", rate.den()}, {"den", rate.num()}}}};
                        },
                        [](const view::Transport&) { return json{{"kind", "transport"}}; },
                        [&](const auto&) { return json{{"kind", te_preview::events::debug(e)}}; },
                    },
                    e);
}

// The event must hold Overdue, since std::get throws otherwise; callers here pass only what
// circulation.overdue returned.
json overdue_event(const te_present::circulation::PresentEvent& e) {
  const auto& o = std::get<te_present::circulation::event::Overdue>(e);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(o.held).count();
  return json{{"held_ms", ms}, {"kind", "overdue"}, {"token", te_present::circulation::to_string(o.token)}};
}

void sleep_for(Duration d) { std::this_thread::sleep_for(d); }

// Runs a thread's passes until one says it is the end; no failure of a pass stops the thread.
template <class Loop>
void run_passes(Loop& loop, Inner& inner, Duration idle) {
  for (;;) {
    typename Loop::Next next;
    try {
      next = loop.pass(inner);
    } catch (...) {
      // Treated as idle rather than again, so a pass that keeps throwing is retried after a sleep
      // instead of spinning.
      next = Loop::Next::Idle;
    }
    if (next == Loop::Next::End) return;
    if (next == Loop::Next::Idle) sleep_for(idle);
  }
}

// A rendered frame as the 8-bit RGBA picture the caller is lent; none when it cannot be converted.
std::optional<te_image::frame::Frame> picture_of(const Inner& inner, const te_image::frame::Frame& rendered) {
  auto rgba = te_image::convert::to_format(rendered, te_image::format::PixelFormat::Rgba8, te_image::colour::ColourSpace{},
                                           te_image::format::ChromaSiting::Left, inner.pool);
  if (!rgba) return std::nullopt;
  return std::move(*rgba);
}

}  // namespace

DeviceOpener open_default() {
  return [](std::uint32_t rate, te_types::channels::ChannelLayout layout, std::chrono::nanoseconds latency) {
    return te_audio_out::open::open_default(rate, layout, latency);
  };
}

// Affects only sessions started afterwards through the two-argument start.
void install(Seams seams) {
  std::lock_guard guard(seams_mutex);
  installed = std::move(seams);
}

// Unlike session_event there is no catch-all arm, so a new event type in the variant fails to
// compile here until it is given its JSON.
json transport_json(const TransportEvent& event) {
  return std::visit(
      Overload{
          [](const tev::Moved& m) { return json{{"kind", "move"}, {"from", state_name(m.from)}, {"to", state_name(m.to)}}; },
          [](const tev::Sought& s) { return json{{"kind", "sought"}, {"from", s.from}, {"to", s.to}}; },
          [](const tev::Shuttled& s) {
            return json{{"kind", "shuttled"},
                        {"from", json::array({s.from.num(), s.from.den()})},
                        {"to", json::array({s.to.num(), s.to.den()})}};
          },
          [](const tev::Rephased& r) {
            return json{{"kind", "rephased"}, {"from", mode_name(r.from)}, {"to", mode_name(r.to)}, {"at", r.position}};
          },
          [](const tev::Discontinuity&) { return json{{"kind", "discontinuity"}}; },
      },
      event);
}

// ---- sound ----

void Sound::close_device() {
  // The ring end taken back from the device is parked for a later open_stream. When stop returns
  // nothing, as it may if the device was closed before, the ring already parked is left in place.
  // The two mutexes are taken one after the other, not nested.
  std::optional<te_audio_out::ring::Output> back;
  {
    std::lock_guard guard(device_mutex);
    if (device) back = device->stop();
  }
  if (back) {
    std::lock_guard guard(parked_mutex);
    parked = std::move(back);
  }
}

std::optional<std::uint32_t> Sound::open_stream() {
  std::optional<te_audio_out::ring::Output> ring;
  {
    std::lock_guard guard(parked_mutex);
    // Taking the ring out under the lock means two callers cannot both start the device with it;
    // the second finds nothing and returns nullopt.
    ring = std::exchange(parked, std::nullopt);
  }
  if (!ring) return std::nullopt;
  // The device takes its end of the ring even when it then refuses to start; a copy made before
  // anything was read from it stands in for the ring after a refusal.
  te_audio_out::ring::Output spare = *ring;
  std::optional<std::uint32_t> started;
  {
    std::lock_guard guard(device_mutex);
    if (device && device->start(std::move(*ring))) started = device->spec().buffer;
  }
  // Covers a missing device as well as a refusal: either way the ring is parked again so that
  // another attempt remains possible.
  if (!started) {
    std::lock_guard guard(parked_mutex);
    parked = std::move(spare);
  }
  return started;
}

// ---- shared state ----

void Inner::say(json event) {
  // At capacity the oldest event is dropped to make room, so a caller that does not collect events
  // loses the earliest ones and memory stays bounded. Only events_mutex is taken, which lets the
  // sound thread call this with other locks held.
  std::lock_guard guard(events_mutex);
  if (events.size() >= event_capacity) events.pop_front();
  events.push_back(std::move(event));
}

// Holds the feed at anything but normal speed. It reads preview, so the caller must have
// preview_mutex, as start_pending does.
void Inner::gate_sound() {
  if (!sound) return;
  const bool hold = !preview.normal_speed();
  std::lock_guard guard(sound->sound_mutex);
  if (sound->feed) sound->feed->hold(hold);
}

// Advances the preview by the count the device has requested from the ring, which ties the
// playhead to sound really consumed. Call it with preview_mutex held; without sound it does
// nothing.
void Inner::follow_device() {
  if (!sound) return;
  std::uint64_t played;
  {
    std::lock_guard guard(sound->sound_mutex);
    if (!sound->feed) return;
    played = sound->feed->stats().requested;
  }
  preview.follow(played, now());
}

std::optional<std::int64_t> Inner::frame_at(std::int64_t position) const {
  const auto time = preview.time_of(position);
  if (!time) return std::nullopt;
  // Rounding down keeps a frame current for its whole duration: a time 2.9 frames in still gives
  // frame 2.
  const auto at = time->rescaled_to_rounded(rate, te_time::time::Rounding::Floor);
  if (!at) return std::nullopt;
  // Positions outside the clip stick to its ends. With 100 frames, 120 becomes 99 and -3 becomes
  // 0; with no frames the result is 0.
  return std::clamp<std::int64_t>(at->ticks, 0, std::max<std::int64_t>(frames - 1, 0));
}

// True means there is nothing to wait for, which includes having no ahead store or no frame for
// the playhead. Needs preview_mutex, as it reads the playhead.
bool Inner::ready_to_play(Duration now) {
  if (!ahead) return true;
  const auto at = frame_at(preview.playhead(now));
  if (!at) return true;
  // The playhead's own picture is out already when the thread has shown it; play starts with the next ones.
  const std::int64_t from = shown.load() == *at ? *at + 1 : *at;
  // With 100 frames and frame 99 already shown, from is 100 and no picture is left to wait for;
  // play must not be delayed for one.
  if (from > std::max<std::int64_t>(frames - 1, 0)) return true;
  return ahead->holds(from, preroll_frames, std::max<std::int64_t>(frames - 1, 0));
}

// Frames past last are not demanded: from 98, count 5 and last 99 checks only 98 and 99. A frame
// whose render failed is in the map too and counts as held, so it cannot block the start of play.
bool Ahead::holds(std::int64_t from, std::int64_t count, std::int64_t last) {
  std::lock_guard guard(mutex);
  for (std::int64_t i = from; i < from + count && i <= last; ++i)
    if (!ready.contains(i)) return false;
  return true;
}

// Both bounds are inclusive, and the lowest index wins. The entry is copied and stays in the map;
// the ahead thread removes it once it falls outside its window.
std::optional<std::pair<std::int64_t, Ahead::Made>> Ahead::first_in(std::int64_t lo, std::int64_t hi) {
  std::lock_guard guard(mutex);
  const auto it = ready.lower_bound(lo);
  if (it == ready.end() || it->first > hi) return std::nullopt;
  return *it;
}

std::optional<Ahead::Made> Ahead::at(std::int64_t index) {
  std::lock_guard guard(mutex);
  const auto it = ready.find(index);
  if (it == ready.end()) return std::nullopt;
  return it->second;
}

// Stops the render in progress. The mutex is needed because the ahead thread replaces cancel under
// it for each frame.
void Ahead::interrupt() {
  std::lock_guard guard(mutex);
  cancel.cancel();
}

// ---- start ----

TeStatus start(Start record, TePreview** out) { return start(std::move(record), out, current_seams()); }

// Builds the shared state, then sound, then the threads, and writes out only on success. Failing
// sound leaves a session with pictures alone, and a failing ahead thread leaves the picture thread
// to render for itself, but without a picture thread the start fails.
TeStatus start(Start record, TePreview** out, const Seams& seams) {
  auto policy = record.options.policy;
  auto circulation = te_present::circulation::Circulation::make(record.options.depth, overdue_limit);
  if (!circulation) return note_with(TE_STATUS_ARGUMENT, 0, 0, "depth");

  te_audio_out::clock::TransportClock clock;
  clock.sample_rate = record.sample_rate;
  te_preview::preview::Preview preview(te_audio_out::transport::Transport(clock, ClockMode::Synthetic),
                                       record.sample_rate, policy, view_capacity);
  std::shared_ptr<const te_preview::clock::SessionClock> session_clock =
      seams.clock ? seams.clock : std::make_shared<te_preview::clock::SteadyClock>();

  // Widened before multiplying, as the product of two 32-bit sizes could overflow. For 1920 by
  // 1080 the budget is 2073600 * 768 = 1592524800; for 640 by 360 the product is 176947200, so the
  // lower bound of 268435456 applies.
  const std::uint64_t area = std::uint64_t{record.preview_width} * record.preview_height;
  const std::uint64_t budget = std::max<std::uint64_t>(area * 768, 268435456);
  auto inner = std::make_shared<Inner>(std::move(preview), std::move(*circulation), budget);
  inner->clock = session_clock;
  inner->view = te_present::circulation::View{record.preview_width, record.preview_height, 1, 1, 0};
  inner->video = record.video;
  inner->seed = record.seed;
  inner->rate = record.rate;
  inner->frames = record.frames;
  inner->picture_width = record.picture_width;
  inner->picture_height = record.picture_height;
  inner->sample_rate = record.sample_rate;

  if (record.audio) {
    const auto layout = record.audio->channels(record.audio->output);
    const auto opener = seams.opener ? seams.opener : open_default();
    auto device = opener(record.sample_rate, layout, requested_latency);
    std::optional<std::string> failed;
    if (!device) {
      failed = device.error().message();
    } else {
      const auto spec = (*device)->spec();
      const auto channels = static_cast<std::uint16_t>(layout.channel_count());
      // A third of a second at the device's rate, or eight periods if that is more. At 48000 a
      // period of 480 gives 16000, while a period of 4096 gives 32768.
      const std::size_t capacity = std::max<std::size_t>(spec.rate / 3, 8 * spec.period);
      auto ring = te_audio_out::ring::ring(channels, capacity);
      // Held before the device starts: its first period is silence whatever the thread's timing.
      if (ring) ring->first.hold(true);
      if (!ring) {
        failed = ring.error().message();
      } else if (auto started = (*device)->start(std::move(ring->second)); !started) {
        failed = started.error().message();
      } else {
        auto sound = std::make_unique<Sound>();
        // The clip's length in samples, where the sound thread stops queuing: 100 frames at 25/1
        // and 48000 samples a second give 192000. It stays 0 when the rate is not positive or the
        // conversion fails.
        std::int64_t end = 0;
        if (record.rate.num() > 0) {
          const auto samples = te_time::time::RationalTime{record.frames, record.rate}.rescaled_to_rounded(
              Rational::constant(record.sample_rate, 1), te_time::time::Rounding::Nearest);
          if (samples) end = samples->ticks;
        }
        sound->end.store(end);
        sound->description = (*device)->describe();
        inner->preview.attach_device(spec.buffer, inner->now());
        // The result is dropped on purpose: view events queued during setup are not passed on with
        // the first picture.
        inner->preview.drain_view();
        sound->blocks = std::make_shared<const te_audio::block::BlockPool>(std::size_t{channels} * 524288);
        sound->graph = record.audio;
        sound->channels = channels;
        sound->feed.emplace(std::move(ring->first));
        sound->device = std::move(*device);
        inner->sound = std::move(sound);
      }
    }
    // The reason is kept for the caller, and the session continues with inner->sound null, which
    // the other methods test for.
    if (failed) inner->why = std::move(failed);
  }

  auto handle = std::make_unique<TePreview>();
  handle->inner = inner;
  if ((seams.threads || seams.ahead) && record.rate.num() > 0 && record.rate.den() > 0) {
    inner->ahead = std::make_unique<Ahead>();
    // Converts the time to render ahead into whole frames, rounded down, then clamps it. At
    // 30000/1001, each 1001 ms gives 30 frames. The test above keeps the divisor from being zero.
    const std::int64_t frames = ahead_millis * record.rate.num() / (1000 * record.rate.den());
    inner->ahead->depth = std::clamp(frames, ahead_least, ahead_most);
  }
  if (seams.threads) {
    // Started before the picture thread, which reads whether the session has it.
    if (inner->ahead) {
      try {
        handle->ahead = thread::spawn("te-preview-ahead", [inner] { AheadLoop{}.run(*inner); });
      } catch (const std::system_error&) {
        inner->ahead.reset();  // the picture thread renders every picture itself
      }
    }
    try {
      handle->picture = thread::spawn("te-preview", [inner] { PictureLoop{}.run(*inner); });
    } catch (const std::system_error&) {
      // Must precede the join: the ahead loop ends only when a pass finds running cleared, so
      // joining first would wait forever.
      inner->running.store(false);
      if (handle->ahead) handle->ahead->join();
      handle->ahead.reset();
      handle->inner.reset();
      return note_with(TE_STATUS_RESOURCE, 0, 0, "thread");
    }
    if (inner->sound) {
      try {
        handle->sound = thread::spawn("te-preview-sound", [inner] { SoundLoop{}.run(*inner); });
      } catch (const std::system_error&) {
        // Pictures go on without sound.
      }
    }
  }
  *out = handle.release();
  return TE_STATUS_OK;
}

// ---- picture thread ----

PictureLoop::Next PictureLoop::wait(Inner& inner) {
  // Shared exit for passes with no picture to show. Overdue loans are still checked here, so they
  // are reported even while the picture stands still.
  std::vector<te_present::circulation::PresentEvent> overdue;
  {
    std::lock_guard guard(inner.circulation_mutex);
    overdue = inner.circulation.overdue(inner.now());
  }
  for (const auto& o : overdue) inner.say(overdue_event(o));
  return Next::Idle;
}

// Handles at most one picture per pass. At normal speed with an ahead store, the due frame goes to
// present_ahead. Otherwise the pass aims past the playhead by the expected render time, then takes
// the frame from the store or renders it itself.
PictureLoop::Next PictureLoop::pass(Inner& inner) {
  if (!inner.running.load()) return Next::End;
  // Read before the playhead: a drain after this read is seen by the next pass.
  if (const std::uint64_t drains = inner.drains.load(); drains != drains_seen_) {
    drains_seen_ = drains;
    last_.reset();
    floor_.reset();
    // -1 says that no picture has been shown since the jump. It is stored before drains_taken,
    // because the ahead thread trusts shown once that counter has caught up.
    inner.shown.store(-1);
    inner.drains_taken.store(drains);
  }
  if (inner.ahead) start_pending(inner);
  Duration now = inner.now();
  std::optional<std::int64_t> index;
  std::optional<std::int64_t> due;  // playing at 1/1 with an ahead thread: the playhead's frame
  {
    std::lock_guard guard(inner.preview_mutex);
    inner.follow_device();
    std::int64_t lookahead = 0;
    const bool playing = inner.preview.transport().state() == TransportState::Playing;
    const std::int64_t playhead = inner.preview.playhead(now);
    if (inner.ahead && inner.preview.normal_speed()) {
      // Forgotten at normal speed, so that a later shuttle does not inherit an old target.
      played_from_.reset();
      played_target_.reset();
      due = inner.frame_at(playhead);
      if (!due) index.reset();
    } else {
      if (playing) {
        const i128 product = static_cast<i128>(estimate_.count()) * inner.sample_rate;
        // An estimate of 20 ms at 48000 gives 20000000 * 48000 / 1000000000 = 960 samples. If the
        // product's upper 64 bits reach 500000000, the quotient would be 2^63 or more and not fit,
        // so no lookahead is used.
        lookahead = (product >> 64) > 499999999 ? 0 : static_cast<std::int64_t>(product / 1000000000);
      }
      std::int64_t target = add_sat(playhead, lookahead);
      // Keeps the target from stepping back when the estimate shrinks. With playhead 1000 and
      // lookahead 960 the target is 1960; at playhead 1200 and lookahead 480 it would be 1680, so
      // 1960 is kept. A playhead that moved backwards gets a fresh target.
      if (playing && played_from_ && played_target_ && playhead >= *played_from_ && target < *played_target_)
        target = *played_target_;
      if (playing) {
        played_from_ = playhead;
        played_target_ = target;
      } else {
        played_from_.reset();
        played_target_.reset();
      }
      index = inner.frame_at(target);
    }
  }
  // Called only after the block above has released preview_mutex, which present locks again.
  if (due) return present_ahead(inner, *due);
  if (!index) return wait(inner);
  if (last_ && *index == *last_) {
    render_start_.reset();
    return wait(inner);
  }
  // Set once and kept across passes that wait for a loan to come back, so the measured time
  // includes that wait as well as the render.
  if (!render_start_) render_start_ = inner.now();
  bool full = false;
  {
    std::lock_guard guard(inner.circulation_mutex);
    full = inner.circulation.outstanding() >= loans_in_flight;
  }
  if (full) return wait(inner);

  std::optional<te_image::frame::Frame> picture;
  std::optional<Ahead::Made> made;
  if (inner.ahead) made = inner.ahead->at(*index);
  if (made) {
    if (made->failed) inner.say(json{{"at", *index}, {"kind", "note"}, {"what", "frame"}});
    picture = made->picture;
  } else {
    const te_graph::eval::Reference reference{*inner.video, inner.pool, inner.seed, inner.rate};
    auto rendered = reference.frame(*index);
    if (!rendered) {
      inner.say(json{{"at", *index}, {"kind", "note"}, {"what", "frame"}});
    } else {
      picture = picture_of(inner, *rendered);
    }
  }

  const Duration elapsed = std::max(inner.now() - *render_start_, Duration::zero());
  // The first measurement is taken whole, later ones count for an eighth: 16 ms followed by 24 ms
  // gives (7 * 16 + 24) / 8 = 17 ms. One slow frame therefore shifts the lookahead only a little.
  estimate_ = estimate_ == Duration::zero() ? elapsed : (7 * estimate_ + elapsed) / 8;
  if (estimate_ > estimate_cap) estimate_ = estimate_cap;

  if (picture && inner.rate.num() >= 1) present(inner, *index, std::move(*picture));
  // Remembered even when the render failed, so the failure is noted once and the frame is not
  // rendered again on every pass.
  last_ = *index;
  render_start_.reset();
  return Next::Again;
}

// Shows the lowest ready frame not yet shown, up to the due one. One picture goes out per call,
// and Again brings the loop straight back, so a short delay is made up in order rather than by
// skipping.
PictureLoop::Next PictureLoop::present_ahead(Inner& inner, std::int64_t due) {
  if (!last_ && !floor_) {
    // A negative wanted means no jump target. The floor is fixed at the first attempt and kept
    // until a picture is shown, because the playhead may move on while the landing frame is still
    // being rendered.
    const std::int64_t wanted = inner.wanted.load();
    floor_ = wanted >= 0 ? std::min(wanted, due) : due;
  }
  std::int64_t lo = last_ ? *last_ + 1 : *floor_;
  // Behind by more than a few frames (a loaded machine): the pictures long due are passed over.
  if (last_ && due - lo > ahead_behind) lo = due - ahead_behind;
  // With last 10 and due 12, lo is 11 and two frames are candidates; with due 10 nothing is new.
  // No frame is repeated, and a lower due frame shows only after a drain has reset last_.
  if (lo > due) return wait(inner);
  bool full = false;
  {
    std::lock_guard guard(inner.circulation_mutex);
    full = inner.circulation.outstanding() >= loans_in_flight;
  }
  if (full) return wait(inner);
  // The first picture after a jump is the frame it landed on, however late: a picture made before
  // the jump for a later frame must not stand in for it.
  auto found = inner.ahead->first_in(lo, last_ ? due : lo);
  if (!found) return wait(inner);
  auto& [index, made] = *found;
  if (made.failed) inner.say(json{{"at", index}, {"kind", "note"}, {"what", "frame"}});
  if (made.picture && inner.rate.num() >= 1) present(inner, index, std::move(*made.picture));
  last_ = index;
  render_start_.reset();
  return Next::Again;
}

// Offers the frame to the preview for timing, lends the picture, then reports the events both
// produced. The locks are taken in short separate scopes, and events are said after release.
void PictureLoop::present(Inner& inner, std::int64_t index, te_image::frame::Frame picture) {
  const te_time::time::RationalTime frame_time{index, inner.rate};
  const Duration now = inner.now();
  std::optional<te_preview::preview::Offer> offer;
  {
    std::lock_guard guard(inner.preview_mutex);
    inner.follow_device();
    if (auto o = inner.preview.offer_video(frame_time, now)) offer = *o;
  }
  // Being late is only reported; the picture is lent all the same.
  if (offer && offer->kind == te_preview::preview::OfferKind::Late)
    inner.say(json{{"behind", json::array({offer->seconds.num(), offer->seconds.den()})},
                   {"frame", index},
                   {"kind", "late"}});
  std::optional<te_present::circulation::Presented> lent;
  {
    std::lock_guard guard(inner.circulation_mutex);
    if (auto p = inner.circulation.lend(picture, nullptr, inner.view, now)) lent = std::move(*p);
  }
  if (lent) {
    std::lock_guard guard(inner.presented_mutex);
    inner.presented.push_back(std::move(*lent));
  }
  // Stored even if lend gave nothing, so the ahead thread moves on instead of keeping its window
  // at this frame.
  inner.shown.store(index);
  std::vector<te_preview::events::ViewEvent> views;
  std::vector<te_present::circulation::PresentEvent> overdue;
  {
    std::lock_guard preview_guard(inner.preview_mutex);
    std::lock_guard circulation_guard(inner.circulation_mutex);
    views = inner.preview.drain_view();
    overdue = inner.circulation.overdue(now);
  }
  for (const auto& v : views) inner.say(session_event(v, inner.rate));
  for (const auto& o : overdue) inner.say(overdue_event(o));
  prepare_ahead(inner, index);
}

void PictureLoop::start_pending(Inner& inner) {
  te_audio_out::transport::Events events;
  {
    std::lock_guard guard(inner.preview_mutex);
    if (!inner.pending_play) return;
    const Duration now = inner.now();
    // Play waits until the opening frames are rendered, but no longer than preroll_limit after the
    // request, so slow rendering delays it without blocking it.
    if (now - inner.pending_play->second < preroll_limit && !inner.ready_to_play(now)) return;
    events = inner.preview.apply(inner.pending_play->first, now);
    inner.pending_play.reset();
    // Comes after apply, since the feed is released only once the preview reports normal speed.
    inner.gate_sound();
  }
  for (const auto& e : events) inner.say(transport_json(e));
}

// ---- ahead thread ----

AheadLoop::Next AheadLoop::pass(Inner& inner) {
  // Renders at most one missing frame per pass. The window is chosen under the locks, the render
  // runs without them, and the result is stored under ahead.mutex unless an interrupt came in
  // between.
  if (!inner.running.load()) return Next::End;
  Ahead& ahead = *inner.ahead;
  const std::int64_t last = std::max<std::int64_t>(inner.frames - 1, 0);
  std::optional<std::int64_t> at;
  bool normal = false, playing = false;
  {
    std::lock_guard guard(inner.preview_mutex);
    normal = inner.preview.normal_speed();
    playing = inner.preview.transport().state() == TransportState::Playing;
    at = inner.frame_at(inner.preview.playhead(inner.now()));
  }
  // A picture the picture thread was finishing when a jump came is not one shown since the jump:
  // until that thread has taken in the last drain, nothing counts as shown.
  const std::uint64_t drains = inner.drains.load();
  std::int64_t shown = inner.shown.load();
  if (inner.drains_taken.load() != drains) shown = -1;
  std::optional<std::int64_t> from;
  std::int64_t keep = 0;
  if (at && normal) {
    // Before the first picture after a jump, the frame the jump landed on, however far the playhead moved since.
    const std::int64_t wanted = inner.wanted.load();
    const std::int64_t first = wanted >= 0 ? std::min(wanted, *at) : *at;
    // With frame 10 shown and the playhead at 14, rendering goes on from 14, as 11 to 13 are
    // already late. The keep bound stays at 10 or lower, so those already made remain available to
    // the picture thread.
    from = shown >= 0 ? std::max(shown + 1, *at) : first;
    keep = shown >= 0 ? std::min(shown, *at - ahead_behind) : first;
  } else if (at && !playing && shown == *at) {
    // Paused on a picture that is out: the frames a play would start with.
    from = *at + 1;
    keep = *at;
  }
  std::optional<std::int64_t> next;
  te_sched::cancel::Cancel cancel;
  {
    std::lock_guard guard(ahead.mutex);
    if (!from) {
      // Shuttling: nothing ahead is of use. Paused before the picture is out: wait for it.
      if (at && playing) ahead.ready.clear();
      return Next::Idle;
    }
    // An inclusive end: from 20 with depth 10 covers 20 to 29, cut at the last frame. If from lies
    // past the last frame, the search below finds nothing.
    const std::int64_t to = std::min(*from + ahead.depth - 1, last);
    std::erase_if(ahead.ready, [&](const auto& e) { return e.first < keep || e.first > std::max(to, keep); });
    // The lowest gap is filled first, since it is needed soonest; frames still in the window after
    // a jump are reused.
    for (std::int64_t i = *from; i <= to; ++i)
      if (!ahead.ready.contains(i)) {
        next = i;
        break;
      }
    if (!next) return Next::Idle;
    // Each frame gets a fresh token, as a cancelled one would abort the next render too. The local
    // copy is what the render and the checks below consult.
    ahead.cancel = te_sched::cancel::Cancel::make();
    cancel = ahead.cancel;
  }
  const te_graph::eval::NoStore store;
  const te_graph::eval::Walk walk{*inner.video, inner.pool, store, cancel, inner.seed, inner.rate};
  Ahead::Made made;
  auto rendered = walk.frame(*next);
  // Tested before the result, so an interrupted render is not mistaken for a failed frame.
  if (cancel.check()) return Next::Again;
  if (!rendered) {
    // Stored without a picture, which stops further attempts and lets the picture thread report
    // the failure when the frame is due.
    made.failed = true;
  } else {
    made.picture = picture_of(inner, *rendered);
  }
  std::lock_guard guard(ahead.mutex);
  // Checked again because an interrupt may arrive during conversion. Since interrupt takes the
  // same mutex, it cannot slip in between this check and the insertion.
  if (!cancel.check()) ahead.ready.insert_or_assign(*next, std::move(made));
  return Next::Again;
}

void AheadLoop::run(Inner& inner) { run_passes(*this, inner, picture_idle); }

void PictureLoop::prepare_ahead(Inner& inner, std::int64_t index) {
  const std::int64_t span = prepare_span * inner.rate.num() / std::max<std::int64_t>(inner.rate.den(), 1);
  // With a span of 500 the step is 25. A restart at frame 100 prepares from 101 up to 600; frame
  // 110 would add only 10 and is skipped, and frame 125 adds 600 to 625.
  const std::int64_t step = std::max<std::int64_t>(span / 20, 1);
  // A picture before the last one, or past the prepared frames, is a jump: the preparation starts again
  // after it (a source entering at the picture itself was just opened by its render).
  const bool restart = !prepared_at_ || index < *prepared_at_ || index > *prepared_to_;
  prepared_at_ = index;
  const std::int64_t from = restart ? add_sat(index, 1) : *prepared_to_;
  const std::int64_t to = add_sat(index, span);
  // Handed over a second at a time while playing, so that each source is prepared once, ahead.
  if (!restart && to - from < step) return;
  // The first call is a restart and gets this far, so prepared_to_ has a value whenever
  // prepared_at_ does, which the dereferences above rely on.
  prepared_to_ = to;
  if (!preparer_) preparer_ = std::make_unique<Preparer>();
  preparer_->post(inner.video, inner.pool,
                  te_time::range::TimeRange{te_time::time::RationalTime{from, inner.rate},
                                            te_time::time::RationalTime{to - from, inner.rate}},
                  restart);
}

// stop_ is set under the mutex so that a thread about to wait cannot miss it. The join then lasts
// until the node being prepared returns.
Preparer::~Preparer() {
  {
    std::lock_guard guard(mutex_);
    stop_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  if (thread_ && thread_->joinable()) thread_->join();
}

void Preparer::post(std::shared_ptr<const te_graph::video::VideoGraph> graph, te_image::pool::FramePool pool,
                    te_time::range::TimeRange span, bool restart) {
  if (!graph) return;
  {
    std::lock_guard guard(mutex_);
    // Queued spans from before a jump are discarded; a task already taken by the thread carries
    // on.
    if (restart) tasks_.clear();
    tasks_.push_back(Task{std::move(graph), std::move(pool), span});
    if (!thread_) {
      try {
        thread_ = thread::spawn("te-prepare", [this] { run(); });
      } catch (const std::system_error&) {
        tasks_.clear();  // no thread: the sources open when they are first rendered
        return;
      }
    }
  }
  wake_.notify_one();
}

bool Preparer::idle() const {
  std::lock_guard guard(mutex_);
  return tasks_.empty() && !busy_;
}

void Preparer::run() {
  for (;;) {
    std::optional<Task> task;
    {
      std::unique_lock lock(mutex_);
      busy_ = false;
      // The condition also covers a task posted before the thread first waits, and spurious
      // wakeups.
      wake_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
      if (stop_) return;
      task.emplace(std::move(tasks_.front()));
      tasks_.pop_front();
      // Set under the same lock as the removal, so idle cannot see an empty queue while the task
      // just taken is still to run.
      busy_ = true;
    }
    for (const auto& node : task->graph->nodes) {
      {
        std::lock_guard guard(mutex_);
        // Looked at between nodes, so destruction waits for one prepare at most and not for the
        // whole graph.
        if (stop_) return;
      }
      try {
        node->prepare(task->pool, task->span);
      } catch (...) {
        // A source that fails to open here reports its failure when it is rendered.
      }
    }
  }
}

void PictureLoop::run(Inner& inner) { run_passes(*this, inner, picture_idle); }

// ---- sound thread ----

SoundLoop::Next SoundLoop::pass(Inner& inner) {
  // Plans one block under the locks, renders it without them, and queues it under them again. A
  // lost device ends the thread after the transport has been detached and the ring parked.
  if (!inner.running.load() || !inner.sound) return Next::End;
  Sound& sound = *inner.sound;
  const Duration now = inner.now();
  bool lost;
  {
    std::lock_guard guard(sound.device_mutex);
    lost = sound.device && sound.device->lost();
  }
  if (lost) {
    te_audio_out::transport::Events events;
    {
      std::lock_guard guard(inner.preview_mutex);
      events = inner.preview.detach_device(now);
    }
    for (const auto& e : events) inner.say(transport_json(e));
    inner.say(json{{"kind", "audio"}, {"what", "lost"}});
    sound.close_device();
    return Next::End;
  }
  // The exchange consumes the request once. Clearing continuing_ makes the next block start at the
  // playhead instead of where the discarded sound ended.
  if (sound.flush.exchange(false)) {
    std::lock_guard guard(sound.sound_mutex);
    if (sound.feed) sound.feed->discard();
    continuing_ = false;
  }

  std::optional<std::pair<std::int64_t, std::size_t>> due;
  te_audio_out::ring::RingStats stats{};
  {
    std::lock_guard preview_guard(inner.preview_mutex);
    std::lock_guard sound_guard(sound.sound_mutex);
    if (!sound.feed) return Next::End;
    stats = sound.feed->stats();
    inner.preview.follow(stats.requested, now);
    const bool normal = inner.preview.normal_speed();
    // Samples the device had to fill with silence are skipped in the sound, or it would lag behind
    // by that much. With next_ at 48000 and missing up from 100 to 580, the next block starts at
    // 48480.
    const std::uint64_t new_silence = stats.missing > silence_ ? stats.missing - silence_ : 0;
    const std::int64_t position =
        continuing_ ? add_sat(next_, static_cast<std::int64_t>(std::min<std::uint64_t>(new_silence, i64_max)))
                    : inner.preview.playhead(now);
    const std::size_t target = normal ? sound.feed->ring().capacity : paused_target;
    const std::size_t queued = stats.queued;
    // The comparison guards an unsigned subtraction: after a switch from normal speed, more may be
    // queued than the paused target, and the room is then 0.
    const std::size_t room = std::min(sound.feed->free(), queued > target ? 0 : target - queued);
    const std::int64_t end = sound.end.load();
    // Reported only at normal speed and before the end of the clip, because elsewhere running dry
    // is expected.
    if (normal && position < end && stats.underruns > starved_)
      inner.say(json{{"callbacks", stats.underruns - starved_}, {"frames", new_silence}, {"kind", "starved"}});
    if (position < end && room >= block_frames) {
      const std::int64_t left = end - position;
      // The last block is shortened to what remains: at 191900 of 192000 it is at most 100 long.
      due.emplace(position, static_cast<std::size_t>(std::min<std::int64_t>(block_frames, left)));
    }
    // Remembered now, so the block below is measured against the counts it was planned on.
    starved_ = stats.underruns;
    silence_ = stats.missing;
  }
  if (!due) {
    return Next::Idle;
  }
  const auto [position, length] = *due;
  const te_graph::eval::AudioReference reference{*sound.graph, *sound.blocks,
                                                 te_time::sample_rate::SampleRate{inner.sample_rate}};
  auto block = reference.block(position, length);
  if (!block) {
    inner.say(json{{"at", position}, {"kind", "note"}, {"what", "sound"}});
    // A failed block is passed over whole, so the next pass asks for what follows instead of
    // failing at the same place again.
    next_ = add_sat(position, static_cast<std::int64_t>(length));
    continuing_ = true;
    return Next::Again;
  }
  std::size_t written = 0;
  {
    std::lock_guard preview_guard(inner.preview_mutex);
    std::lock_guard sound_guard(sound.sound_mutex);
    // Tested again, since the locks were released while the block was rendered.
    if (sound.feed) {
      if (auto w = inner.preview.feed_audio(*sound.feed, block->view())) written = *w;
    }
  }
  // Advances only by what the ring accepted, so a remainder is rendered again next time. If
  // nothing was accepted, the thread idles before retrying.
  next_ = add_sat(position, static_cast<std::int64_t>(written));
  continuing_ = true;
  return written == 0 ? Next::Idle : Next::Again;
}

void SoundLoop::run(Inner& inner) { run_passes(*this, inner, sound_idle); }

}  // namespace te_ffi::preview

// running is cleared first because the joins depend on each loop seeing it. A handle whose start
// failed has no inner and nothing left to join.
TePreview::~TePreview() {
  if (!inner) return;
  inner->running.store(false);
  {
    std::lock_guard guard(picture_mutex);
    if (picture && picture->joinable()) picture->join();
    picture.reset();
  }
  {
    std::lock_guard guard(sound_mutex);
    if (sound && sound->joinable()) sound->join();
    sound.reset();
  }
  {
    std::lock_guard guard(ahead_mutex);
    if (ahead && ahead->joinable()) ahead->join();
    ahead.reset();
  }
  // The device thread reads the ring: it is stopped and joined before the ring and state go.
  if (inner->sound) inner->sound->close_device();
}
