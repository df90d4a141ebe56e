#pragma once
// Preview sessions: one sequence played in real time by a picture thread that lends every
// rendered picture, and, when the sequence has sound and a device opens, a sound thread that
// feeds the device's ring. The caller's calls and both threads share one `Inner`.
//
// Lock order inside a session: `preview_mutex` before `circulation_mutex`; `presented_mutex`
// before `circulation_mutex`; `preview_mutex` before `Sound::sound_mutex`; `preview_mutex` before
// `Ahead::mutex`. `events_mutex` and `handed_mutex` are always held alone, and so are
// `Sound::device_mutex` and `Sound::parked_mutex` (never together, never inside the sound lock).
// No frame or sound evaluation runs under any of them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include <te_audio/block.hpp>
#include <te_audio_out/device.hpp>
#include <te_audio_out/ring.hpp>
#include <te_graph/audio.hpp>
#include <te_graph/video.hpp>
#include <te_image/pool.hpp>
#include <te_present/circulation.hpp>
#include <te_preview/clock.hpp>
#include <te_preview/preview.hpp>
#include <te_sched/cancel.hpp>

#include "te_engine.h"
#include "te_ffi/preview_input.hpp"

namespace te_ffi::preview {

using te_preview::clock::Duration;
using te_time::rational::Rational;

// How a session opens its sound device. The default opens the system's default output; tests
// install one over a scripted driver.
using DeviceOpener = std::function<std::expected<std::unique_ptr<te_audio_out::device::AudioDevice>,
                                                 te_audio_out::error::OutputError>(
    std::uint32_t rate, te_types::channels::ChannelLayout layout, std::chrono::nanoseconds latency)>;
DeviceOpener open_default();

inline constexpr std::chrono::nanoseconds requested_latency = std::chrono::milliseconds(60);
inline constexpr Duration overdue_limit = std::chrono::milliseconds(500);
inline constexpr std::size_t view_capacity = 512;
inline constexpr std::size_t event_capacity = 512;
inline constexpr std::size_t block_frames = 2048;
inline constexpr std::size_t paused_target = 4096;
inline constexpr std::size_t loans_in_flight = 3;
inline constexpr Duration picture_idle = std::chrono::milliseconds(2);
inline constexpr Duration sound_idle = std::chrono::milliseconds(20);
inline constexpr Duration estimate_cap = std::chrono::milliseconds(120);
// Seconds ahead of the last picture out whose entering sources are kept opened and sought.
inline constexpr std::int64_t prepare_span = 20;
// The pictures rendered ahead of the last one out: this many milliseconds' worth, 3 to 16 frames.
inline constexpr std::int64_t ahead_millis = 300;
inline constexpr std::int64_t ahead_least = 3, ahead_most = 16;
// A play asked for before the frames after the playhead are rendered starts its clock once this
// many are ready, or after preroll_limit at the latest.
inline constexpr std::int64_t preroll_frames = 3;
inline constexpr Duration preroll_limit = std::chrono::milliseconds(400);
// While playing, a picture rendered ahead is still shown this many frames after it was due: a thread
// held off the processor for a moment shows the frames it missed at once instead of passing them over.
inline constexpr std::int64_t ahead_behind = 6;

// Pictures rendered ahead by the session's ahead thread, by frame index. Present only when the
// session runs its threads.
struct Ahead {
  struct Made {
    std::optional<te_image::frame::Frame> picture;  // none: not made
    bool failed = false;                           // the frame could not be evaluated
  };
  std::mutex mutex;  // alone, or inside preview_mutex
  std::map<std::int64_t, Made> ready;
  std::int64_t depth = ahead_least;
  te_sched::cancel::Cancel cancel;  // of the render in progress; a drain sets it

  // Whether frames from..from + count - 1 (clamped to last) are all made.
  bool holds(std::int64_t from, std::int64_t count, std::int64_t last);
  // The first made frame from lo to hi, with its index.
  std::optional<std::pair<std::int64_t, Made>> first_in(std::int64_t lo, std::int64_t hi);
  std::optional<Made> at(std::int64_t index);
  // Stops the render in progress, which the thread then starts again where it is needed.
  void interrupt();
};

struct Sound {
  std::string description;
  std::shared_ptr<const te_audio::block::BlockPool> blocks;
  std::shared_ptr<const te_graph::audio::AudioGraph> graph;
  std::uint16_t channels = 0;

  std::mutex sound_mutex;  // inside preview_mutex
  std::optional<te_audio_out::ring::Feed> feed;
  std::mutex device_mutex;  // alone
  std::unique_ptr<te_audio_out::device::AudioDevice> device;
  std::mutex parked_mutex;  // alone
  std::optional<te_audio_out::ring::Output> parked;  // the ring while no device thread drains it

  std::atomic<std::int64_t> end{0};  // samples
  std::atomic<bool> flush{false};

  // Stops the device thread and parks the ring it handed back.
  void close_device();
  // Restarts the device on the parked ring: its buffer size in frames when it started. A failed
  // start parks the ring again, so a later resume can still bring sound back.
  std::optional<std::uint32_t> open_stream();
};

struct Inner {
  std::unique_ptr<Sound> sound;
  std::optional<std::string> why;  // the device error that left the session without sound
  std::shared_ptr<const te_preview::clock::SessionClock> clock;
  te_present::circulation::View view;
  std::shared_ptr<const te_graph::video::VideoGraph> video;
  te_image::pool::FramePool pool;
  std::uint64_t seed = 0;
  Rational rate = Rational::constant(25, 1);
  std::int64_t frames = 0;
  std::uint32_t picture_width = 0, picture_height = 0;
  std::uint32_t sample_rate = 0;

  std::mutex preview_mutex;  // first of all session locks
  te_preview::preview::Preview preview;
  std::mutex circulation_mutex;  // innermost
  te_present::circulation::Circulation circulation;
  std::mutex presented_mutex;  // before circulation_mutex
  std::deque<te_present::circulation::Presented> presented;
  std::mutex handed_mutex;  // alone
  std::map<std::uint64_t, te_present::circulation::Presented> handed;
  std::mutex events_mutex;  // alone
  std::deque<nlohmann::json> events;

  std::atomic<bool> running{true};
  std::unique_ptr<Ahead> ahead;
  // The last frame index presented since the last drain, -1 for none (the ahead thread renders after it).
  std::atomic<std::int64_t> shown{-1};
  // The playhead's frame when the last drain happened (-1 before any): the first picture wanted after it.
  std::atomic<std::int64_t> wanted{-1};
  // A play waiting for its first frames (under preview_mutex), and when it was asked for.
  std::optional<std::pair<te_audio_out::transport::command::Play, Duration>> pending_play;
  // Grows with every drain of the presented queue: the picture thread then renders the playhead's
  // frame again, even when it rendered that frame last, since its picture was drained unseen.
  std::atomic<std::uint64_t> drains{0};
  // The drains the picture thread has taken in: `shown` counts from the last of them.
  std::atomic<std::uint64_t> drains_taken{0};

  Inner(te_preview::preview::Preview p, te_present::circulation::Circulation c, std::uint64_t pool_budget)
      : pool(pool_budget), preview(std::move(p)), circulation(std::move(c)) {}

  Duration now() const { return clock->now(); }
  // Queues a session event; past 512 the oldest goes.
  void say(nlohmann::json event);
  // Both with preview_mutex held. The ring plays silence unless the transport plays at 1/1.
  void gate_sound();
  // Hands the device's played count to the transport clock.
  void follow_device();
  // The frame index shown at a position in samples, clamped to the sequence; none when the position
  // has no time.
  std::optional<std::int64_t> frame_at(std::int64_t position) const;
  // With preview_mutex held: whether the frames a play from the playhead starts with are rendered.
  bool ready_to_play(Duration now);
};

// What both opens hand over.
struct Start {
  std::shared_ptr<const te_graph::video::VideoGraph> video;
  preview_input::Options options;
  std::shared_ptr<const te_graph::audio::AudioGraph> audio;
  std::uint64_t seed = 0;
  Rational rate = Rational::constant(25, 1);
  std::int64_t frames = 0;
  std::uint32_t preview_width = 0, preview_height = 0;
  std::uint32_t picture_width = 0, picture_height = 0;
  std::uint32_t sample_rate = 0;
};

// What tests replace: the clock, the device and whether the threads run.
struct Seams {
  std::shared_ptr<const te_preview::clock::SessionClock> clock;  // null: the monotonic clock
  DeviceOpener opener;                                         // empty: open_default
  bool threads = true;
  bool ahead = false;  // without threads: the frames are rendered ahead all the same, by the test's passes
};

// The default seams of every session this process opens from now on (tests only).
void install(Seams seams);

// Builds the session, opens the sound and starts the threads; the handle on success.
TeStatus start(Start record, TePreview** out);
TeStatus start(Start record, TePreview** out, const Seams& seams);

// {"kind": "move", "from", "to"}, {"kind": "sought", ...}, ... members by name.
nlohmann::json transport_json(const te_audio_out::transport::TransportEvent& event);

// Opens and seeks the sources that enter ahead of the pictures on a thread of its own, so that the
// picture thread never waits for a decoder to open at the frame it is due. Spans are prepared in the
// order they are handed over; a later start drops the spans still waiting.
class Preparer {
 public:
  Preparer() = default;
  Preparer(const Preparer&) = delete;
  Preparer& operator=(const Preparer&) = delete;
  ~Preparer();
  void post(std::shared_ptr<const te_graph::video::VideoGraph> graph, te_image::pool::FramePool pool,
            te_time::range::TimeRange span, bool restart);
  // Whether every span handed over has been prepared (tests).
  bool idle() const;

 private:
  struct Task {
    std::shared_ptr<const te_graph::video::VideoGraph> graph;
    te_image::pool::FramePool pool;
    te_time::range::TimeRange span;
  };
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool busy_ = false;
  bool stop_ = false;
  std::optional<std::thread> thread_;
};

// The picture thread, one pass at a time.
class PictureLoop {
 public:
  enum class Next : std::uint8_t { Again, Idle, End };
  Next pass(Inner& inner);
  void run(Inner& inner);
  Duration estimate() const { return estimate_; }
  void set_estimate(Duration d) { estimate_ = d; }
  std::optional<std::int64_t> last() const { return last_; }

 private:
  // A pass that renders nothing still reports the loans that became overdue.
  Next wait(Inner& inner);
  // Playing at normal speed with an ahead thread: presents the next picture it made once due.
  Next present_ahead(Inner& inner, std::int64_t due);
  // Lends a picture of frame index and says what it produced.
  void present(Inner& inner, std::int64_t index, te_image::frame::Frame picture);
  // Starts a waiting play once its first frames are ready.
  void start_pending(Inner& inner);

  // Hands the preparer the frames from the last prepared one up to prepare_span seconds after `index`.
  void prepare_ahead(Inner& inner, std::int64_t index);

  std::optional<std::int64_t> last_;
  // After a drain while playing: the playhead's frame then, the first one to be shown.
  std::optional<std::int64_t> floor_;
  std::uint64_t drains_seen_ = 0;
  // The picture last prepared after, and the end of the frames handed to the preparer.
  std::optional<std::int64_t> prepared_at_, prepared_to_;
  std::unique_ptr<Preparer> preparer_;
  Duration estimate_{0};
  std::optional<Duration> render_start_;
  // The playhead and target of the previous playing pass: a shrinking render estimate must not
  // pull the target back while the playhead moves on, or an older picture follows a newer one.
  std::optional<std::int64_t> played_from_;
  std::optional<std::int64_t> played_target_;
};

// The ahead thread: renders, in order, the frames after the last picture out, so that playing never
// waits for a render at the frame that is due; paused, the frames a play would start with.
class AheadLoop {
 public:
  enum class Next : std::uint8_t { Again, Idle, End };
  Next pass(Inner& inner);
  void run(Inner& inner);
};

// The sound thread, one pass at a time.
class SoundLoop {
 public:
  enum class Next : std::uint8_t { Again, Idle, End };
  Next pass(Inner& inner);
  void run(Inner& inner);
  std::int64_t next() const { return next_; }

 private:
  std::int64_t next_ = 0;
  bool continuing_ = false;
  std::uint64_t starved_ = 0;
  std::uint64_t silence_ = 0;
};

}  // namespace te_ffi::preview

struct TePreview {
  std::shared_ptr<te_ffi::preview::Inner> inner;
  std::mutex picture_mutex;
  std::optional<std::thread> picture;
  std::mutex sound_mutex;
  std::optional<std::thread> sound;
  std::mutex ahead_mutex;
  std::optional<std::thread> ahead;
  // Stops both threads, then the device, before the state goes.
  ~TePreview();
};
