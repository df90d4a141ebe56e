/*
 * Exports one sequence to a media file, from compiling it to finishing the container. render
 * settles the frame range, has settings_for build the writer's settings, opens the writer and then
 * goes through the frames, writing each picture and after it the sound up to the next frame.
 * SoundFeed keeps the sound position between these calls, so its calls must come with rising frame
 * numbers. Failures come back as an Unfinished with a reason, and the lower layers' own error
 * texts are dropped on the way.
 */
#include "te_export/run.hpp"

#include <algorithm>
#include <vector>

#include "te_graph/eval.hpp"
#include "te_image/pack.hpp"
#include "te_image/pool.hpp"
#include "te_timeline/compile/compile.hpp"

namespace te_export::run {

namespace {

using te_time::rational::Rational;
using te_time::time::RationalTime;
using te_time::time::Rounding;
using Why = Unfinished::Why;

// Leaves the effect id empty; the one failure that names an effect is built by hand in render.
std::unexpected<Unfinished> stop(Why why, std::uint64_t value = 0) { return std::unexpected(Unfinished{why, value, {}}); }

// Whatever is not a bit rate is read as a quality level, so a further alternative in the spec
// would make std::get throw here.
te_media::encode::RateControl rate_of(const te_render::spec::RateControl& rate) {
  te_media::encode::RateControl out;
  if (const auto* bits = std::get_if<te_render::spec::BitRate>(&rate)) {
    out.kind = te_media::encode::RateControl::Kind::Average;
    out.bits_per_second = bits->bits_per_second;
  } else {
    out.kind = te_media::encode::RateControl::Kind::Quality;
    out.quality = std::get<te_render::spec::Quality>(rate).level;
  }
  return out;
}

// The colour the output is declared in and packed to: BT.709 throughout, limited range.
constexpr te_image::colour::ColourSpace delivered{};

// A frame number at the project rate as a sample number, to the nearest sample.
std::optional<std::int64_t> sample_of(std::int64_t frame, Rational frame_rate, std::uint32_t sample_rate) {
  // Each frame number is converted on its own, so rounding does not add up. At 30000/1001 frames
  // and 48000 samples a second, frame 1 is 1601.6 and becomes 1602, frame 2 is 3203.2 and becomes
  // 3203, not twice 1602.
  auto at = RationalTime{frame, frame_rate}.rescaled_to_rounded(
      Rational::constant(static_cast<std::int64_t>(sample_rate), 1), Rounding::Nearest);
  if (!at) return std::nullopt;
  return at->ticks;
}

// Frame `at` in the delivery format: a source frame that nothing changes goes to the encoder as
// the decoder made it; any other is made in RGB and packed.
std::optional<te_image::frame::Frame> delivery_frame(const te_graph::eval::Reference& picture, std::int64_t at,
                                                     te_image::size::Size size, const te_image::pool::FramePool& pool) {
  constexpr auto format = te_image::format::PixelFormat::Yuv420P;
  // Two levels of result: the outer one is empty on failure, the inner one when the frame has to
  // be rendered.
  auto same = te_graph::eval::untouched(picture, at, format, delivered, size);
  if (!same) return std::nullopt;
  if (*same) return std::move(**same);
  auto frame = picture.frame(at);
  if (!frame) return std::nullopt;
  // Format, colour and siting must match what settings_for declares to the encoder, or the file
  // would describe its pictures wrongly.
  auto packed = te_image::pack::pack(*frame, format, delivered, te_image::format::ChromaSiting::Left, pool);
  if (!packed) return std::nullopt;
  return std::move(*packed);
}

}  // namespace

std::expected<te_media::write::OutputSettings, Unfinished> settings_for(
    const Take& take, const te_timeline::model::Project& project,
    std::optional<te_types::channels::ChannelLayout> channels, std::uint64_t frames) {
  const auto& profile = project.profile;
  const auto& spec = take.spec;
  te_media::write::OutputSettings out;

  te_media::encode::VideoSettings video;
  video.codec = spec.video.codec;
  video.implementation = spec.video.implementation;
  video.rate = rate_of(spec.video.rate);
  video.width = static_cast<std::int32_t>(profile.size.width);
  video.height = static_cast<std::int32_t>(profile.size.height);
  video.rate_num = profile.frame_rate.num();
  video.rate_den = profile.frame_rate.den();
  video.sample_aspect = Rational::constant(1, 1);
  video.colour = delivered;
  video.siting = te_image::format::ChromaSiting::Left;
  video.delivery = te_image::format::PixelFormat::Yuv420P;
  out.video = video;

  // Sound asked for without a sound graph is passed over here and refused at the end, so a chapter
  // error is reported before a missing sound.
  if (spec.audio && channels) {
    te_media::encode::AudioSettings audio;
    audio.codec = spec.audio->codec;
    audio.implementation = spec.audio->implementation;
    audio.bit_rate = spec.audio->bits_per_second;
    audio.sample_rate = te_time::sample_rate::SampleRate{profile.sample_rate};
    audio.layout = *channels;
    out.audio = audio;
  }

  out.container = spec.container;
  out.fragmented = take.fragmented;
  out.metadata = spec.metadata;

  if (!spec.chapters.empty()) {
    // Chapters are the one thing here that needs times, so the rate is checked only when there are
    // some.
    if (profile.frame_rate.num() <= 0) return stop(Why::Pts);
    // Chapter times count from the start of the file, not of the sequence: a take from 100 to 350
    // accepts chapters below frame 250.
    const RationalTime end{static_cast<std::int64_t>(frames), profile.frame_rate};
    for (std::size_t i = 0; i < spec.chapters.size(); ++i) {
      const auto& chapter = spec.chapters[i];
      if (!(chapter.start < end)) return stop(Why::Pts);
      // A chapter lasts until the next one starts, the last one until the end of the range.
      const RationalTime until = i + 1 < spec.chapters.size() ? spec.chapters[i + 1].start : end;
      out.chapters.push_back({chapter.title, chapter.start, until});
    }
  }

  if (spec.audio && !channels) return stop(Why::NoAudio);
  return out;
}

// pool_ is declared before reference_, so it exists by the time reference_ is built on it.
SoundFeed::SoundFeed(const te_graph::audio::AudioGraph& graph, const te_timeline::model::Project& project,
                     const Take& take, std::int64_t end)
    : pool_(sound_budget),
      reference_{graph, pool_, te_time::sample_rate::SampleRate{project.profile.sample_rate}},
      frame_rate_(project.profile.frame_rate),
      sample_rate_(project.profile.sample_rate),
      end_(end),
      planes_(graph.channels(graph.output).channel_count()) {
  // A constructor cannot return an error, so the positions stay empty and the first call to until
  // reports Pts.
  if (frame_rate_.num() <= 0) return;
  at_ = sample_of(take.from, frame_rate_, sample_rate_);
  last_ = sample_of(end, frame_rate_, sample_rate_);
}

// The position at_ persists between calls, so a call whose target is already passed hands out
// nothing. At 25 frames and 48000 samples a second, the call for frame 1 (sample 1920) hands out
// 8192 samples, those for frames 2 to 4 none, and the one for frame 5 (sample 9600) the next
// block.
std::expected<void, Unfinished> SoundFeed::until(std::int64_t frame, const SoundOut& out) {
  if (!at_ || !last_) return stop(Why::Pts);
  std::int64_t target = *last_;
  if (frame < end_) {
    auto at = sample_of(frame, frame_rate_, sample_rate_);
    if (!at) return stop(Why::Pts);
    target = std::min(*at, *last_);
  }
  while (*at_ < target) {
    // Bounded by the end of the range, not by the target, so blocks stay full-sized except the
    // last. The difference is positive here because at_ is below target and target is at most
    // last_.
    const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(*last_ - *at_), sound_block);
    auto block = reference_.block(*at_, n);
    if (!block) return stop(Why::Frame);
    for (std::size_t c = 0; c < planes_.size(); ++c) {
      auto plane = block->plane(c);
      // planes_ is reused from block to block, so a channel without a plane must be overwritten
      // with an empty span. The spans belong to this block, and out must not keep them after it
      // returns.
      planes_[c] = plane ? *plane : std::span<const float>{};
    }
    if (!out(planes_)) return stop(Why::Sink);
    *at_ += static_cast<std::int64_t>(n);
  }
  return {};
}

std::expected<void, Unfinished> write_sound(const SoundOut& out, const te_graph::audio::AudioGraph& graph,
                                            const te_timeline::model::Project& project, const Take& take,
                                            std::int64_t end) {
  SoundFeed feed(graph, project, take, end);
  // Asking for end itself hands out the whole range in one call; when from equals end, out is not
  // called at all.
  return feed.until(end, out);
}

std::expected<void, Unfinished> write_sound(te_media::write::Writer& writer, const te_graph::audio::AudioGraph& graph,
                                            const te_timeline::model::Project& project, const Take& take,
                                            std::int64_t end) {
  const SoundOut out = [&](std::span<const std::span<const float>> planes) {
    return writer.write_audio(planes).has_value();
  };
  return write_sound(out, graph, project, take, end);
}

std::expected<std::uint64_t, Unfinished> render(const Take& take, const te_timeline::model::Project& project,
                                                const te_timeline::compile::NodeFactory& factory,
                                                std::unique_ptr<te_media::sink::MediaSink> sink, Watch& watch) {
  if (take.sequence >= project.sequences.size()) return stop(Why::Sequence, project.sequences.size());
  const auto& sequence = project.sequences[take.sequence];

  auto compiled = te_timeline::compile::compile(project, sequence.id, factory, te_timeline::compile::CompileOptions{});
  if (!compiled) return stop(Why::Compile);
  // Checked before the picture graph, so a sequence with both faults reports its effects. The
  // watch gets the count, the result the first id.
  if (!compiled->missing.empty()) {
    watch.uncomputable(compiled->missing.size());
    return std::unexpected(Unfinished{Why::Effects, 0, compiled->missing.front().effect.to_string()});
  }
  if (!compiled->video) return stop(Why::NoVideo);

  const Rational rate = project.profile.frame_rate;
  std::int64_t end = 0;
  if (take.to) {
    // A given end is taken as it stands. Without one, the duration must form a time at the project
    // rate: a clip of 0.44 s at 30 frames a second is 13.2 frames and stops with Pts.
    end = *take.to;
  } else {
    auto duration = sequence.duration(rate);
    if (!duration || rate.num() <= 0) return stop(Why::Pts);
    end = duration->ticks;
  }
  if (end <= take.from) return stop(Why::Range);
  const auto frames = static_cast<std::uint64_t>(end - take.from);
  watch.total(frames);

  std::optional<te_types::channels::ChannelLayout> channels;
  if (compiled->audio) channels = compiled->audio->channels(compiled->audio->output);
  auto settings = settings_for(take, project, channels, frames);
  if (!settings) return std::unexpected(settings.error());

  // Set by open when it fails, so that an encoder that did not open can be told from a failing
  // sink.
  te_media::write::OpenStage failed = te_media::write::OpenStage::Output;
  auto writer = te_media::write::Writer::open(std::move(sink), *settings, failed);
  if (!writer) {
    switch (failed) {
      case te_media::write::OpenStage::VideoEncoder: return stop(Why::VideoEncoder);
      case te_media::write::OpenStage::AudioEncoder: return stop(Why::AudioEncoder);
      case te_media::write::OpenStage::Output: break;
    }
    return stop(Why::Sink);
  }

  const te_image::pool::FramePool pool(frame_budget);
  const te_graph::eval::Reference picture{*compiled->video, pool, project.seed, rate};
  // Filled in place because SoundFeed cannot be copied.
  std::optional<SoundFeed> sound;
  if (settings->audio && compiled->audio) sound.emplace(*compiled->audio, project, take, end);
  const SoundOut to_writer = [&](std::span<const std::span<const float>> planes) {
    return writer->write_audio(planes).has_value();
  };
  for (std::uint64_t i = 0; i < frames; ++i) {
    // Asked once per frame before any work on it, so i is the number of frames already written.
    if (watch.cancelled()) return stop(Why::Cancelled, i);
    auto packed = delivery_frame(picture, take.from + static_cast<std::int64_t>(i), project.profile.size, pool);
    if (!packed) return stop(Why::Frame);
    // Times in the file start at zero, whatever from is; the picture itself is taken at from + i.
    if (!writer->write_frame(packed->with_pts(RationalTime{static_cast<std::int64_t>(i), rate}))) return stop(Why::Sink);
    // The sound of this frame, so that neither stream runs ahead in the file.
    if (sound)
      if (auto fed = sound->until(take.from + static_cast<std::int64_t>(i) + 1, to_writer); !fed)
        return std::unexpected(fed.error());
    watch.done(i + 1);
    if ((i + 1) % progress_every == 0) watch.progress(i + 1);
  }

  // Comes before the writer finishes, so a Sink failure can still follow.
  watch.counted(frames);
  if (sound)
    if (auto fed = sound->until(end, to_writer); !fed) return std::unexpected(fed.error());
  // Uses the writer up; the count returned is the encoder side's, not the loop's.
  auto counts = std::move(*writer).finish();
  if (!counts) return stop(Why::Sink);
  return counts->frames;
}

}  // namespace te_export::run
