// Preview sessions: opening on a sequence, transport, session events, presented pictures,
// queries and audio-device commands.

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "te_engine.h"
#include "te_factory/lib.hpp"
#include "te_ffi/error.hpp"
#include "te_ffi/alone.hpp"
#include "te_ffi/frame.hpp"
#include "te_ffi/import.hpp"
#include "te_ffi/media.hpp"
#include "te_ffi/memory.hpp"
#include "te_ffi/preview.hpp"
#include "te_ffi/preview_input.hpp"
#include "te_ffi/project.hpp"
#include "te_ffi/time.hpp"
#include "te_io/mirror.hpp"
#include "te_time/sample_rate.hpp"

// C linkage keeps the names unmangled for foreign callers, and default visibility keeps them
// exported even where the library is built with hidden symbols.
#define TE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace te_ffi;
using error::argument;
using error::envelope;
using error::note_with;
using nlohmann::json;
using te_time::rational::Rational;
using te_time::time::RationalTime;

namespace {

// A null pointer gives an empty span whatever the length says, which lets callers pass null
// options and get the defaults from read_options.
std::span<const std::uint8_t> bytes_of(const std::uint8_t* data, std::uint64_t len) {
  if (!data) return {};
  return {data, static_cast<std::size_t>(len)};
}

// The latest clip end at the rate, rounded up to whole frames; 0 when unknown.
std::int64_t frames_of(const te_timeline::model::Sequence& sequence, Rational rate) {
  std::int64_t frames = 0;
  for (const auto& track : sequence.tracks)
    for (const auto& clip : track.clips) {
      const auto end = clip.timeline.end_exclusive();
      // One clip whose end cannot be worked out makes the whole count unknown, rather than giving
      // a length that silently leaves that clip out.
      if (!end) return 0;
      // Rounding up counts a last frame that is only partly covered: an end at 1.01 s is 25.25
      // frames at 25 per second, so the count is 26.
      const auto at = end->rescaled_to_rounded(rate, te_time::time::Rounding::Ceil);
      if (!at) return 0;
      frames = std::max(frames, at->ticks);
    }
  return frames;
}

// dump throws on strings that are not valid UTF-8. That becomes an internal status here, and out
// is written only on success.
TeStatus hand_json(const json& value, TeBytes* out) {
  std::string text;
  try {
    text = value.dump();
  } catch (const json::exception&) {
    return note_with(TE_STATUS_INTERNAL, 0, 0, "json");
  }
  *out = memory::bytes_from(text);
  return TE_STATUS_OK;
}

// Discards the pictures that wait in the queue and gives their loans back to circulation. Pictures
// already in handed are left alone, since the caller still holds their tokens. The locks are taken
// as presented_mutex, then circulation_mutex; code that needs both must keep that order or risk a
// deadlock.
void drain_presented(preview::Inner& inner) {
  std::lock_guard queue(inner.presented_mutex);
  std::lock_guard circulation(inner.circulation_mutex);
  const auto now = inner.now();
  while (!inner.presented.empty()) {
    (void)inner.circulation.release(inner.presented.front().token, now);
    inner.presented.pop_front();
  }
  // Counted while both locks are still held, so a thread holding either one sees the emptied queue
  // and the new count together.
  inner.drains.fetch_add(1);
  if (inner.ahead) inner.ahead->interrupt();
}

// After these two events the playhead no longer runs on from where it was, so queued pictures and
// sound belong to the old place.
bool breaks_flow(const te_audio_out::transport::TransportEvent& e) {
  return std::holds_alternative<te_audio_out::transport::event::Sought>(e) ||
         std::holds_alternative<te_audio_out::transport::event::Discontinuity>(e);
}

}  // namespace

// Copies what the session needs from the project, settles the preview size, gets graphs made for
// that size and passes everything to preview::start. Each failure returns before a session is
// started.
TE_EXPORT TeStatus te_preview_open(TeProject* project, uint64_t sequence, const uint8_t* options,
                                   uint64_t options_len, TePreview** out) {
  return envelope("te_preview_open", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    const auto read = preview_input::read_options(bytes_of(options, options_len));
    if (!read) return argument("options");
    preview::Start record;
    record.options = *read;
    te_image::size::Size size;
    {
      // The state is held for this block only. Later steps use the copies in record and size, and
      // the branch below that needs the project again takes a hold of its own.
      auto state = project::Held::read(*project);
      const auto& doc = state->project;
      record.rate = doc.profile.frame_rate;
      size = doc.profile.size;
      record.sample_rate = doc.profile.sample_rate;
      record.seed = doc.seed;
      // An index out of range is not refused at this point; it only leaves frames at its initial
      // value.
      if (sequence < doc.sequences.size()) record.frames = frames_of(doc.sequences[sequence], record.rate);
    }
    // The record keeps both sizes: a 1920x1080 picture with max_side 960 is still described as
    // 1920x1080 but previewed at 960x540.
    const auto shown = preview_input::preview_size(size.width, size.height, read->max_side);
    record.picture_width = size.width;
    record.picture_height = size.height;
    record.preview_width = shown.width;
    record.preview_height = shown.height;
    frame::Graphs graphs;
    // Only at full size can the project's own graphs serve. A smaller preview needs graphs
    // compiled for its own size.
    if (shown.width == size.width && shown.height == size.height) {
      auto shared = frame::graph_of(*project, sequence);
      if (!shared) return shared.error();
      graphs = std::move(*shared);
    } else {
      auto state = project::Held::read(*project);
      const auto factory = project::Held::factory(*project);
      if (!factory) return note_with(TE_STATUS_STATE, 0, 0, "media");
      // Checked against the state read just above, because the project may have changed since the
      // first read.
      if (sequence >= state->project.sequences.size())
        return note_with(TE_STATUS_ARGUMENT, 1, state->project.sequences.size(), "sequence");
      // The smaller size goes into a copy, so the project's own profile never changes because of a
      // preview.
      auto copy = state->project;
      copy.profile.size = te_image::size::Size{shown.width, shown.height};
      auto compiled = frame::compile_sequence(copy, sequence, *factory);
      if (!compiled) return compiled.error();
      graphs = std::move(*compiled);
    }
    record.video = graphs.video;
    record.audio = graphs.audio;
    return preview::start(std::move(record), out);
  });
}

// Previews a media file without placing it in the project: it builds a separate project holding
// one clip of the file, compiles its only used sequence, index 0, and starts a session on that.
// Seed and sample rate still come from the open project.
TE_EXPORT TeStatus te_preview_open_source(TeProject* project, const uint8_t* locator, uint64_t locator_len,
                                          const uint8_t* options, uint64_t options_len, TePreview** out) {
  return envelope("te_preview_open_source", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!locator) return argument("locator");
    if (!out) return argument("out");
    const auto read = preview_input::read_options(bytes_of(options, options_len));
    if (!read) return argument("options");
    const auto locator_bytes = bytes_of(locator, locator_len);
    // With exceptions switched off, malformed JSON comes back as a discarded value, which the next
    // line turns into an argument error.
    const json parsed = json::parse(locator_bytes.begin(), locator_bytes.end(), nullptr, false);
    if (parsed.is_discarded()) return argument("locator");
    const auto app = media::locator_of(parsed);
    const auto at = app ? project::rooted(*app) : std::nullopt;
    if (!at) return argument("locator");
    // Copying the shared pointer under the mutex keeps this host alive to the end of the call,
    // even if the project is given another one meanwhile.
    std::shared_ptr<media::Host> host;
    {
      std::lock_guard guard(project->media_mutex);
      host = project->media;
    }
    if (!host) return note_with(TE_STATUS_STATE, 0, 0, "media");

    preview::Start record;
    record.options = *read;
    std::optional<te_timeline::model::Project> alone;
    std::optional<project::Look> look;
    {
      auto state = project::Held::read(*project);
      auto seen = project::look_at(*host, *at);
      if (!seen) return seen.error();
      // Sound alone is as long as its own stream.
      if (!seen->summary.video) {
        // Without a picture the file must have an audio stream of known, positive length;
        // otherwise there is nothing to give the clip a duration.
        if (!seen->summary.audio || !seen->audio_duration || seen->audio_duration->ticks <= 0)
          return note_with(TE_STATUS_UNSUPPORTED, 0, 0, "sequence.video");
        // Must come before one_clip, which receives this summary.
        seen->summary.duration = *seen->audio_duration;
      }
      auto made = alone::one_clip(state->project, locator_bytes, *at, seen->summary);
      if (!made) return made.error();
      record.seed = state->project.seed;
      record.sample_rate = state->project.profile.sample_rate;
      alone = std::move(*made);
      look = std::move(*seen);
    }
    record.rate = alone->profile.frame_rate;
    record.frames = frames_of(alone->sequences[0], record.rate);
    // Read before the profile is shrunk below; otherwise the record would report the preview size
    // as the picture size.
    const auto size = alone->profile.size;
    const auto shown = preview_input::preview_size(size.width, size.height, read->max_side);
    record.picture_width = size.width;
    record.picture_height = size.height;
    record.preview_width = shown.width;
    record.preview_height = shown.height;
    alone->profile.size = te_image::size::Size{shown.width, shown.height};
    // A factory of its own, told the indexes and the probe just built so that the file is neither
    // indexed nor its first frame decoded again.
    const auto factory = te_factory::Factory::make(host);
    // Takes the first entry of the pool, so the pool must not be empty and that entry must be the
    // file looked at above.
    const auto& source = alone->media_pool.sources().begin()->first;
    // The video and audio parts are moved out, so look must not be used for them after this line.
    factory->remember(source, std::move(look->video), std::move(look->audio), look->probe);
    auto compiled = frame::compile_sequence(*alone, 0, *factory);
    if (!compiled) return compiled.error();
    record.video = compiled->video;
    record.audio = compiled->audio;
    return preview::start(std::move(record), out);
  });
}

// Null is accepted, since delete does nothing with it. The pointer is dead afterwards: no other
// call on the same preview may still be running or follow.
TE_EXPORT TeStatus te_preview_close(TePreview* preview) {
  try {
    delete preview;
  } catch (...) {
  }
  return TE_STATUS_OK;
}

// Applies one command under preview_mutex and collects the resulting events, then announces them
// and clears stale output once that lock is released. A play may be put off instead, in which case
// the call succeeds without any event.
TE_EXPORT TeStatus te_preview_transport(TePreview* preview, const uint8_t* command, uint64_t len) {
  return envelope("te_preview_transport", [&]() -> TeStatus {
    if (!preview) return argument("preview");
    if (!command) return argument("command");
    const auto parsed = preview_input::read_transport(bytes_of(command, len));
    if (!parsed) return argument("command");
    auto& inner = *preview->inner;
    // One clock reading serves the whole command, so a waiting play and the shuttle that follows
    // it are applied at the same instant.
    const auto now = inner.now();
    te_audio_out::transport::Events events;
    {
      std::lock_guard guard(inner.preview_mutex);
      // A play at normal speed before the frames after the playhead are rendered waits for them: the
      // picture thread starts it (a short pre-roll). Any later command but a seek takes its place.
      const auto* play = std::get_if<te_audio_out::transport::command::Play>(&*parsed);
      // All four conditions must hold for the play to wait: a session that renders ahead, normal
      // speed, a transport not yet playing, and frames not ready. A play at 2/1, for example, goes
      // straight to apply.
      if (play && inner.ahead && play->rate == te_time::rational::Rational::constant(1, 1) &&
          inner.preview.transport().state() != te_audio_out::transport::TransportState::Playing &&
          !inner.ready_to_play(now)) {
        // A repeated play leaves the first one in place with its original time, so pressing play
        // again does not restart the wait.
        if (!inner.pending_play) inner.pending_play.emplace(*play, now);
        return TE_STATUS_OK;
      }
      // A shuttle sets the rate of the play that waits: at normal speed it keeps waiting; at another rate
      // it starts now, the pre-roll being for normal speed only.
      const auto* shuttle = std::get_if<te_audio_out::transport::command::Shuttle>(&*parsed);
      if (shuttle && inner.pending_play) {
        if (shuttle->rate == te_time::rational::Rational::constant(1, 1)) return TE_STATUS_OK;
        // The waiting play is applied before the shuttle, so a shuttle to 2/1 meets a transport
        // that has been told to play. The events of both are kept in that order.
        events = inner.preview.apply(inner.pending_play->first, now);
      }
      // A seek leaves the play waiting, to start from the new position. This has to follow the
      // shuttle case above, which still reads pending_play.
      if (!std::holds_alternative<te_audio_out::transport::command::Seek>(*parsed)) inner.pending_play.reset();
      const auto applied = inner.preview.apply(*parsed, now);
      events.insert(events.end(), applied.begin(), applied.end());
      // Called after the commands but under the same lock, so it works on the state they leave
      // behind.
      inner.gate_sound();
      // After a jump the target becomes the frame at the new playhead, or 0 if there is none, and
      // shown becomes -1, which equals no frame counted from 0. Both are stored before
      // drain_presented interrupts the work ahead.
      if (std::ranges::any_of(events, breaks_flow)) {
        inner.wanted.store(inner.frame_at(inner.preview.playhead(now)).value_or(0));
        inner.shown.store(-1);
      }
    }
    for (const auto& e : events) inner.say(preview::transport_json(e));
    // Done outside preview_mutex, so the queue and circulation locks are not nested inside it. The
    // flush flag does for sound what the drain does for pictures.
    if (std::ranges::any_of(events, breaks_flow)) {
      drain_presented(inner);
      if (inner.sound) inner.sound->flush.store(true);
    }
    return TE_STATUS_OK;
  });
}

// Hands over every waiting event as one JSON array in queue order, or an empty array if there are
// none.
TE_EXPORT TeStatus te_preview_next_event(TePreview* preview, TeBytes* out) {
  return envelope("te_preview_next_event", [&]() -> TeStatus {
    if (!preview) return argument("preview");
    if (!out) return argument("out");
    std::deque<json> taken;
    {
      std::lock_guard guard(preview->inner->events_mutex);
      // The swap empties the queue in one step, so the lock is not held while the JSON is built
      // and written out.
      taken.swap(preview->inner->events);
    }
    json list = json::array();
    for (auto& e : taken) list.push_back(std::move(e));
    return hand_json(list, out);
  });
}

// Moves the oldest waiting picture from presented to handed and lends it to the caller under its
// token. The caller must return each non-empty result through te_preview_release_frame, or its
// loan stays out of circulation.
TE_EXPORT TeStatus te_preview_next_frame(TePreview* preview, TePresented* out) {
  return envelope("te_preview_next_frame", [&]() -> TeStatus {
    if (!preview) return argument("preview");
    if (!out) return argument("out");
    auto& inner = *preview->inner;
    std::optional<te_present::circulation::Presented> front;
    {
      std::lock_guard guard(inner.presented_mutex);
      if (!inner.presented.empty()) {
        front = std::move(inner.presented.front());
        inner.presented.pop_front();
      }
    }
    // An empty queue is a normal answer, not an error: the status is OK and the frame has a null
    // pointer, so callers can poll.
    if (!front) {
      *out = TePresented{0, TeFrame{0, 0, 0, nullptr, 0, TeTime{0, 1, 1}}};
      return TE_STATUS_OK;
    }
    const auto lent = frame::in_place(front->frame);
    // The caller gets no token for a picture that cannot be lent, so its loan has to be returned
    // here.
    if (!lent) {
      {
        std::lock_guard guard(inner.circulation_mutex);
        (void)inner.circulation.release(front->token, inner.now());
      }
      return note_with(TE_STATUS_UNSUPPORTED, 0, 0, "frame.storage");
    }
    // Read before front is moved into the map on the lines below.
    const std::uint64_t token = front->token.value;
    {
      // The picture is stored before the caller learns the token, so a release can find it at
      // once; it also keeps the lent picture owned while the caller uses it.
      std::lock_guard guard(inner.handed_mutex);
      inner.handed.insert_or_assign(token, std::move(*front));
    }
    *out = TePresented{token, *lent};
    return TE_STATUS_OK;
  });
}

// Ends a loan made by te_preview_next_frame: the entry leaves handed first, then its token is
// released in circulation. The two locks are taken one after the other, never together.
TE_EXPORT TeStatus te_preview_release_frame(TePreview* preview, uint64_t token) {
  return envelope("te_preview_release_frame", [&]() -> TeStatus {
    if (!preview) return argument("preview");
    auto& inner = *preview->inner;
    std::optional<te_present::circulation::Presented> entry;
    {
      std::lock_guard guard(inner.handed_mutex);
      if (auto it = inner.handed.find(token); it != inner.handed.end()) {
        entry = std::move(it->second);
        inner.handed.erase(it);
      }
    }
    // Reached for a token that was never handed out and for one released twice; the note carries
    // the token.
    if (!entry) return note_with(TE_STATUS_STATE, 0, token, "token");
    bool known;
    {
      std::lock_guard guard(inner.circulation_mutex);
      known = inner.circulation.release(te_present::circulation::LoanToken{token}, inner.now()).has_value();
    }
    // The picture is dropped only now, with no mutex held, and also when circulation did not know
    // the token; only the status differs.
    entry.reset();
    return known ? TE_STATUS_OK : note_with(TE_STATUS_STATE, 0, token, "token");
  });
}

// Turns the playhead from samples into whole frames. At 48000 samples per second, sample 72000 is
// 1.5 s, which is 37.5 frames at 25 per second and is reported as 37.
TE_EXPORT TeStatus te_preview_position(TePreview* preview, TeTime* out) {
  return envelope("te_preview_position", [&]() -> TeStatus {
    if (!preview) return argument("preview");
    if (!out) return argument("out");
    auto& inner = *preview->inner;
    const auto now = inner.now();
    std::int64_t sample;
    {
      std::lock_guard guard(inner.preview_mutex);
      // Comes before the playhead is read, under the same lock, so the position reflects what the
      // device has reported.
      inner.follow_device();
      sample = inner.preview.playhead(now);
    }
    const auto time = te_time::sample_rate::SampleRate{inner.sample_rate}.sample(sample);
    if (!time) return note_with(TE_STATUS_INTERNAL, 0, 0, "position");
    // Rounds down, so a frame stays the current one until the next begins, whereas frames_of
    // rounds up to cover a clip's end.
    const auto frame = time->rescaled_to_rounded(inner.rate, te_time::time::Rounding::Floor);
    if (!frame) return note_with(TE_STATUS_INTERNAL, 0, 0, "position");
    *out = TeTime{frame->ticks, inner.rate.den(), inner.rate.num()};
    return TE_STATUS_OK;
  });
}

// Gathers the session's fixed and current properties into one JSON object. Each lock is held just
// long enough to copy its value, so the clock, depth and channels need not come from the same
// instant.
TE_EXPORT TeStatus te_preview_describe(TePreview* preview, TeBytes* out) {
  return envelope("te_preview_describe", [&]() -> TeStatus {
    if (!preview) return argument("preview");
    if (!out) return argument("out");
    auto& inner = *preview->inner;
    json space;
    try {
      space = te_io::mirror::colour_space_value(te_image::colour::ColourSpace{});
    } catch (const json::exception&) {
      return note_with(TE_STATUS_INTERNAL, 0, 0, "space");
    }
    te_audio_out::clock::ClockMode mode;
    {
      std::lock_guard guard(inner.preview_mutex);
      mode = inner.preview.transport().clock().mode;
    }
    std::uint32_t depth;
    {
      std::lock_guard guard(inner.circulation_mutex);
      depth = inner.circulation.depth();
    }
    // Takes one of three forms: the device's details when there is sound, an object with the
    // reason when one is recorded, and null otherwise.
    json sound = nullptr;
    if (inner.sound) {
      std::uint16_t channels;
      {
        std::lock_guard guard(inner.sound->sound_mutex);
        channels = inner.sound->channels;
      }
      sound = json{{"channels", channels}, {"device", inner.sound->description}, {"sample_rate", inner.sample_rate}};
    } else if (inner.why) {
      sound = json{{"why", *inner.why}};
    }
    const char* clock = mode == te_audio_out::clock::ClockMode::Hardware   ? "hardware"
                        : mode == te_audio_out::clock::ClockMode::External ? "external"
                                                                           : "synthetic";
    const Rational square = Rational::constant(1, 1);
    json description{
        {"clock", clock},
        {"depth", depth},
        {"frames", inner.frames},
        {"picture", te_io::mirror::presentation_value(inner.picture_width, inner.picture_height, square)},
        {"preview", te_io::mirror::presentation_value(inner.view.width, inner.view.height, square)},
        {"rate", {{"den", inner.rate.den()}, {"num", inner.rate.num()}}},
        {"sound", sound},
        {"space", space},
    };
    return hand_json(description, out);
  });
}

// Only stop and resume act on the device; the two change commands are just announced. Every
// accepted command ends with an audio event, after any transport events it caused.
TE_EXPORT TeStatus te_preview_audio_control(TePreview* preview, const uint8_t* command, uint64_t len) {
  return envelope("te_preview_audio_control", [&]() -> TeStatus {
    if (!preview) return argument("preview");
    if (!command) return argument("command");
    const auto parsed = preview_input::read_audio_control(bytes_of(command, len));
    if (!parsed) return argument("command");
    auto& inner = *preview->inner;
    const auto now = inner.now();
    te_audio_out::transport::Events events;
    {
      std::lock_guard guard(inner.preview_mutex);
      // The pause applies even to a session without sound. With sound, the device is closed before
      // the transport is detached from it.
      if (*parsed == preview_input::AudioCommand::Stop) {
        events = inner.preview.apply(te_audio_out::transport::command::Pause{}, now);
        if (inner.sound) {
          inner.sound->close_device();
          inner.sound->flush.store(true);
          auto detached = inner.preview.detach_device(now);
          events.insert(events.end(), detached.begin(), detached.end());
        }
      } else if (*parsed == preview_input::AudioCommand::Resume && inner.sound) {
        // If the stream does not open, nothing is attached, yet the call still succeeds and
        // announces the command. No play is applied here, so a paused transport needs its own play
        // command.
        if (const auto latency = inner.sound->open_stream()) {
          auto attached = inner.preview.attach_device(*latency, now);
          events.insert(events.end(), attached.begin(), attached.end());
        }
      }
      inner.gate_sound();
    }
    for (const auto& e : events) inner.say(preview::transport_json(e));
    inner.say(json{{"kind", "audio"}, {"what", std::string(preview_input::name(*parsed))}});
    return TE_STATUS_OK;
  });
}
