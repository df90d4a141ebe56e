/*
 * Runs a render job from its start to its final event and keeps the table that maps ticket numbers
 * to jobs. render_start is the body of the job's thread: it queues STARTED, calls run to build the
 * output spec and export the project, then queues one final event. The render thread reports
 * through JobWatch, which fills the job's atomic counters and its event queue, while callers read
 * both through a job looked up by ticket. The counters are relaxed; the release store to running,
 * made last, is what publishes their final values.
 */
#include "te_ffi/job.hpp"

#include <algorithm>
#include <limits>

#include "te_export/run.hpp"
#include "te_media/encode.hpp"
#include "te_factory/lib.hpp"
#include "te_ffi/engine.hpp"
#include "te_ffi/frame.hpp"
#include "te_ffi/log.hpp"
#include "te_ffi/media.hpp"
#include "te_render/spec.hpp"

namespace te_ffi::job {

namespace {

// The mutex guards the map alone. Each Job has its own locks, so the table is held just long
// enough to copy or move a pointer.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, std::shared_ptr<Job>> jobs;
};

Registry& registry() {
  // Leaving it allocated means a call that arrives while statics are being destroyed still finds a
  // live mutex and map.
  static Registry* r = new Registry;  // never destroyed
  return *r;
}

Happened failed(TeStatus status, std::uint32_t detail, std::string message, std::uint64_t value = 0) {
  return Happened{TE_EVENT_KIND_FAILED, status, detail, value, std::move(message)};
}

// Turns the reason an export stopped into the final event. Faults in the request carry the JSON
// path of the option as their message, so a sequence that cannot be used comes out as ARGUMENT,
// detail 3, "$.sequence", with the offending value. Cancellation is its own kind, not a failure. A
// reason outside the listed cases falls through to the INTERNAL event after the switch.
Happened event_of(const te_export::Unfinished& why) {
  using W = te_export::Unfinished::Why;
  switch (why.why) {
    case W::Sequence: return failed(TE_STATUS_ARGUMENT, 3, "$.sequence", why.value);
    case W::Compile: return failed(TE_STATUS_UNSUPPORTED, 0, "compile");
    case W::Effects: return failed(TE_STATUS_UNSUPPORTED, 0, why.effect);
    case W::NoVideo: return failed(TE_STATUS_UNSUPPORTED, 0, "sequence.video");
    case W::NoAudio: return failed(TE_STATUS_UNSUPPORTED, 0, "sequence.audio");
    case W::Range: return failed(TE_STATUS_ARGUMENT, 3, "$.to");
    case W::Frame: return failed(TE_STATUS_INTERNAL, 0, "frame");
    case W::Pts: return failed(TE_STATUS_INTERNAL, 0, "pts");
    case W::Sink: return failed(TE_STATUS_RESOURCE, 0, "sink");
    case W::VideoEncoder: return failed(TE_STATUS_RESOURCE, 0, "$.video.codec");
    case W::AudioEncoder: return failed(TE_STATUS_RESOURCE, 0, "$.audio.codec");
    case W::Cancelled: return Happened{TE_EVENT_KIND_CANCELLED, 0, 0, why.value, {}};
  }
  return failed(TE_STATUS_INTERNAL, 0, "te_render_start");
}

// Holds plain references, so the job and the span must outlive it. In run both do: start keeps the
// job alive and the span is declared before the watch.
class JobWatch final : public te_export::run::Watch {
 public:
  JobWatch(Job& job, log::Span& span) : job_(job), span_(span) {}
  bool cancelled() const override { return job_.cancel.load(std::memory_order_relaxed); }
  void total(std::uint64_t n) override { job_.frames_total.store(n, std::memory_order_relaxed); }
  void done(std::uint64_t n) override { job_.frames_done.store(n, std::memory_order_relaxed); }
  void progress(std::uint64_t n) override { job_.say({TE_EVENT_KIND_PROGRESS, 0, 0, n, {}}); }
  // The span is opened with an empty "frames" field, and record overwrites it in place, so the log
  // line keeps its field order.
  void counted(std::uint64_t n) override { span_.record("frames", std::to_string(n)); }
  void uncomputable(std::size_t n) override {
    log::emit(log::Level::Warning, "eksport odmówiony: efekty niemożliwe do policzenia", {{"count", std::to_string(n)}});
  }

 private:
  Job& job_;
  log::Span& span_;
};

bool lossy(te_types::codec::AudioCodec codec) {
  using enum te_types::codec::AudioCodec;
  return codec == Aac || codec == Opus || codec == Mp3;
}

constexpr std::uint64_t default_audio_bits = 192000;

// Admission and the export itself; the final event.
Happened run(Start& start) {
  const Wanted& wanted = start.wanted;
  const auto catalogue = services().catalogue();

  te_render::spec::OutputSpec spec;
  spec.container = wanted.container;
  // An empty result means the catalogue offers nothing for this codec and preference, and the
  // export ends before the sink is touched.
  auto video_implementation = te_render::capability::choose(catalogue, wanted.video, wanted.preference);
  if (!video_implementation) return failed(TE_STATUS_UNSUPPORTED, 0, "$.video.codec");
  spec.video = {wanted.video, *video_implementation, wanted.rate};
  if (wanted.audio) {
    auto implementation = te_render::capability::choose(catalogue, wanted.audio->codec);
    if (!implementation) return failed(TE_STATUS_UNSUPPORTED, 0, "$.audio.codec");
    te_render::spec::AudioOut audio{wanted.audio->codec, *implementation, std::nullopt};
    if (lossy(wanted.audio->codec)) {
      // Only lossy codecs take a bit rate. Aac without one gets 192000; Flac with one is refused
      // with detail 3, and Flac without one leaves the field empty.
      audio.bits_per_second = wanted.audio->bits_per_second.value_or(default_audio_bits);
    } else if (wanted.audio->bits_per_second) {
      return failed(TE_STATUS_ARGUMENT, 3, "$.audio.bits_per_second");
    }
    spec.audio = audio;
  }
  spec.fragmented = wanted.fragmented;
  if (wanted.title) spec.metadata.emplace_back(te_types::output::MetadataField::Title, *wanted.title);
  if (!spec.validate(catalogue)) return failed(TE_STATUS_UNSUPPORTED, 0, "$.container");

  if (!wanted.chapters.empty()) {
    const auto rate = start.project.profile.frame_rate;
    // te_render_start already turns such a rate away through unwritable; this check keeps run from
    // placing chapters on an unusable rate when a Start comes by another way.
    if (rate.num() <= 0) return failed(TE_STATUS_ARGUMENT, 3, "$.chapters[0].frame");
    std::vector<te_render::spec::Chapter> chapters;
    // A chapter mark is a frame number paired with the project's rate: frame 50 at 25/1 stands at
    // 2 seconds.
    for (const auto& c : wanted.chapters) chapters.push_back({c.title, {c.frame, rate}});
    spec = spec.with_chapters(std::move(chapters));
  }

  te_export::run::Take take{std::move(spec), wanted.sequence, wanted.from, wanted.to, wanted.fragmented};
  // The span writes its log line when it is destroyed, so each way out from here on, an exception
  // included, leaves one record. Refusals above leave none.
  log::Span span("eksport", {{"sequence", std::to_string(wanted.sequence)},
                             {"container", std::string(te_types::codec::to_string(wanted.container))},
                             {"codec", std::string(te_types::codec::to_string(wanted.video))},
                             {"fragmented", wanted.fragmented ? "true" : "false"},
                             {"frames", ""}});
  auto factory = services().factory(start.host);
  JobWatch watch(*start.job, span);
  auto done = te_export::run::render(take, start.project, *factory, std::make_unique<media::Sink>(start.sink), watch);
  // A compile failure alone says little, so the sources are checked next. If one is missing, its
  // description replaces the general "compile" event and the status becomes RESOURCE instead of
  // UNSUPPORTED.
  if (!done && done.error().why == te_export::Unfinished::Why::Compile)
    if (auto gone = frame::missing_source(start.project, static_cast<std::size_t>(wanted.sequence), *factory))
      return failed(TE_STATUS_RESOURCE, 0, *gone);
  if (!done) return event_of(done.error());
  return Happened{TE_EVENT_KIND_FINISHED, 0, 0, *done, {}};
}

}  // namespace

// Returns the name of the member that rules the export out, or nothing when size and rate pass. A
// 1919x1080 picture stops at the odd width, while 1920x1080 goes on to the codec's own size check.
std::optional<std::string> unwritable(const Wanted& wanted, const te_image::profile::Profile& profile) {
  const std::uint32_t w = profile.size.width, h = profile.size.height;
  // The 4:2:0 pictures of every export halve both sides.
  if (w == 0 || h == 0 || w > 65536 || h > 65536 || w % 2 != 0 || h % 2 != 0) return "$.size";
  if (!te_media::encode::takes_size(te_types::codec::Codec{wanted.video}, w, h)) return "$.size";
  // Encoders and containers keep the frame rate's terms in 32 bits; no picture rate is above 1000.
  const auto rate = profile.frame_rate;
  constexpr std::int64_t term = std::numeric_limits<std::int32_t>::max();
  // The order matters: both terms are bounded before 1000 * den is formed. Multiplying avoids a
  // division that would round: 30000/1001 passes since 30000 <= 1001000, and 1001/1 fails since
  // 1001 > 1000.
  if (rate.num() < 1 || rate.den() < 1 || rate.num() > term || rate.den() > term || rate.num() > 1000 * rate.den())
    return "profile.frame_rate";
  return std::nullopt;
}

void Job::say(Happened happened) {
  std::lock_guard lock(events_mutex_);
  // A full queue gives up its oldest progress event first, and its oldest event of another kind
  // only when no progress is queued. With STARTED, PROGRESS 1, PROGRESS 2 in a full queue,
  // PROGRESS 1 goes, so a slow reader loses steps rather than the start or the end.
  if (events_.size() >= queue_limit) {
    auto progress = std::ranges::find_if(events_, [](const Happened& h) { return h.kind == TE_EVENT_KIND_PROGRESS; });
    events_.erase(progress != events_.end() ? progress : events_.begin());
  }
  events_.push_back(std::move(happened));
}

std::optional<Happened> Job::take() {
  std::lock_guard lock(events_mutex_);
  if (events_.empty()) return std::nullopt;
  Happened first = std::move(events_.front());
  events_.pop_front();
  return first;
}

TeSpan Job::lend(const std::string& message) {
  std::lock_guard lock(message_mutex_);
  // The copy lives in the job, so the returned pointer outlasts the event it came from. It holds
  // until the next lend on this job or until the job itself is gone.
  message_ = message;
  if (message_.empty()) return TeSpan{nullptr, 0};
  return TeSpan{reinterpret_cast<const std::uint8_t*>(message_.data()), message_.size()};
}

void Job::adopt(std::thread thread) {
  std::lock_guard lock(thread_mutex_);
  thread_ = std::move(thread);
}

std::thread Job::give_up_thread() {
  std::lock_guard lock(thread_mutex_);
  // The move leaves thread_ empty, so a second call gets a thread that is not joinable.
  return std::move(thread_);
}

std::uint64_t next_ticket() {
  // Counting starts at 1, so the first ticket is not 0. Relaxed order is enough, as only
  // uniqueness is needed.
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

void enter(std::uint64_t ticket, std::shared_ptr<Job> job) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.jobs[ticket] = std::move(job);
}

std::shared_ptr<Job> job_of(std::uint64_t ticket) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.jobs.find(ticket);
  // The caller gets its own share, so a release on another thread cannot free the job while it is
  // in use.
  return found == r.jobs.end() ? nullptr : found->second;
}

// Finding and erasing under one lock means that of several callers with the same ticket, one gets
// the job and the others get null.
std::shared_ptr<Job> leave(std::uint64_t ticket) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = r.jobs.find(ticket);
  if (found == r.jobs.end()) return nullptr;
  auto job = std::move(found->second);
  r.jobs.erase(found);
  return job;
}

Services& services() {
  static Services* s = new Services{
      [] { return engine::catalogue(); },
      [](std::shared_ptr<const media::Host> host) -> std::shared_ptr<const te_timeline::compile::NodeFactory> {
        return te_factory::Factory::make(std::move(host));
      }};
  return *s;
}

// An exception leaving a thread's body would end the process, so everything that can throw is
// caught here and becomes a failed event.
void render_start(Start start) noexcept {
  Job& job = *start.job;
  Happened last;
  try {
    job.say({TE_EVENT_KIND_STARTED, 0, 0, 0, {}});
    last = run(start);
  } catch (...) {
    last = failed(TE_STATUS_INTERNAL, 0, "te_render_start");
  }
  // Read before last is moved into the queue.
  const bool finished = last.kind == TE_EVENT_KIND_FINISHED;
  try {
    job.say(std::move(last));
  } catch (...) {
    // Out of memory for the event itself: the flags below still tell the end.
  }
  job.succeeded.store(finished, std::memory_order_relaxed);
  // Must stay the last store: a reader that sees false with acquire then also sees succeeded, the
  // counters and the queued final event.
  job.running.store(false, std::memory_order_release);
}

}  // namespace te_ffi::job
