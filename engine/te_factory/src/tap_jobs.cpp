/*
 * Does the media work behind the tap: decodes a source and turns it into sound peaks, silences, a
 * thumbnail sheet or a list of movements between frames. The sound jobs open a reader, push its
 * blocks through feed() into an analyser and then finish it. The picture jobs step through frames
 * and pass each one to a sheet builder or a motion comparison. A job looks at `cancel` once per
 * block or frame. Its error is an optional: empty for a cancelled run, filled for a real failure,
 * and the caller relies on that difference.
 */
#include <algorithm>
#include <limits>

#include <te_image/convert.hpp>
#include <te_image/pool.hpp>

#include "te_factory/audio.hpp"
#include "te_factory/lib.hpp"
#include "te_factory/tap.hpp"
#include "te_factory/video.hpp"

namespace te_factory::tap::jobs {

namespace fail = error::fail;
using te_media::error::MediaError;

namespace {

constexpr std::uint32_t fallback_rate = 48000;
// 180 divided by pi: a quarter turn of 1.5708 radians becomes 90.
constexpr float degrees_per_radian = 57.29578f;

std::unexpected<std::optional<error::FactoryError>> cancelled() {
  return std::unexpected(std::optional<error::FactoryError>());
}
std::unexpected<std::optional<error::FactoryError>> failure(error::FactoryError e) {
  return std::unexpected(std::optional<error::FactoryError>(std::move(e)));
}
// A picture the decoder gave that the image operations refuse.
error::FactoryError unbuildable(te_image::error::ImageError e) { return fail::Media{MediaError(std::move(e))}; }

// Pulls blocks until an error or an empty block, which marks the end. The planes are views into
// the current block and die with it, so the sink must be done with them when it returns. The end
// is tested before the cancel flag: a stream already read to its end counts as complete.
template <class Sink>
Ran<void> feed(NextBlock& next, const Cancel& cancel, Sink&& sink) {
  std::vector<std::span<const float>> planes;
  for (;;) {
    auto block = next();
    if (!block) return failure(fail::Media{std::move(block.error())});
    if (!*block) return {};
    if (cancel.is_cancelled()) return cancelled();
    planes.clear();
    for (const auto& c : (*block)->channels) planes.emplace_back(c);
    if (auto ok = sink(planes); !ok) return failure(fail::Audio{std::move(ok.error())});
  }
}

// A plain 16-bit cast would wrap 70000 planes to 4464; here they give 65535.
std::uint16_t clamped_channels(std::size_t n) { return static_cast<std::uint16_t>(std::min<std::size_t>(n, 65535)); }

struct OpenedAudio {
  NextBlock next;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};

std::expected<OpenedAudio, error::FactoryError> open_audio(const Source& source, const Factory& factory) {
  auto opened = audio::open_sound(source, factory.opener(), factory.indexes());
  if (!opened) return std::unexpected(std::move(opened.error()));
  const auto& info = *opened->first.audio;
  // Shared ownership keeps the reader alive as long as the closure that pulls from it.
  auto spanned = std::make_shared<te_media::spanned::SpannedAudio>(std::move(opened->audio));
  return OpenedAudio{[spanned] { return spanned->next_block(); }, info.sample_rate, info.channels};
}

}  // namespace

// The builder waits for the first block and takes its channel count from the planes that really
// arrive, not from the declared one. With no block at all the declared count is used, so finish()
// still has a builder to work on.
Ran<PeakPyramid> peaks_of(NextBlock next, std::uint32_t rate, std::uint16_t channels, const Cancel& cancel) {
  std::optional<te_audio::peaks::PeakBuilder> builder;
  auto fed = feed(next, cancel, [&](std::span<const std::span<const float>> planes) {
    if (!builder) builder.emplace(clamped_channels(planes.size()), rate);
    return builder->push_planes(planes);
  });
  if (!fed) return std::unexpected(std::move(fed.error()));
  if (!builder) builder.emplace(channels, rate);
  return std::move(*builder).finish();
}

Ran<Silences> silences_of(NextBlock next, std::uint32_t rate, std::uint16_t channels, const SilenceSettings& settings,
                          const Cancel& cancel) {
  // A stream that declares a rate of 0 is searched as if it ran at 48000 Hz.
  if (rate == 0) rate = fallback_rate;
  std::optional<te_audio::silence::SilenceFinder> finder;
  auto fed = feed(next, cancel, [&](std::span<const std::span<const float>> planes) {
    if (!finder) finder.emplace(clamped_channels(planes.size()), rate, settings);
    return finder->push_planes(planes);
  });
  if (!fed) return std::unexpected(std::move(fed.error()));
  if (!finder) finder.emplace(channels, rate, settings);
  return std::move(*finder).finish();
}

Ran<PeakPyramid> peaks(const Source& source, const Factory& factory, const Cancel& cancel) {
  auto opened = open_audio(source, factory);
  if (!opened) return failure(std::move(opened.error()));
  return peaks_of(std::move(opened->next), opened->rate, opened->channels, cancel);
}

Ran<Silences> silences(const Source& source, const Factory& factory, const SilenceSettings& settings,
                       const Cancel& cancel) {
  auto opened = open_audio(source, factory);
  if (!opened) return failure(std::move(opened.error()));
  return silences_of(std::move(opened->next), opened->rate, opened->channels, settings, cancel);
}

// Counts the times 0, every, twice every and so on that lie strictly before `duration`. A step of
// 3 ticks over 10 at the same rate gives 0, 3, 6, 9, so 4; over 9 ticks it gives 3. A step that
// does not advance stops at max_thumbnails, and a failed comparison ends the count where it
// stands.
std::expected<std::uint32_t, error::FactoryError> thumbnail_count(const RationalTime& duration,
                                                                  const RationalTime& every) {
  if (every.rate.num() <= 0) return std::unexpected(fail::Media{MediaError(te_time::time::TimeError::NonPositiveRate)});
  RationalTime t{0, every.rate};
  std::uint32_t n = 0;
  while (n < max_thumbnails) {
    auto order = te_time::time::compare(t, duration);
    if (!order || *order != std::strong_ordering::less) break;
    ++n;
    auto next = t.checked_add(every);
    if (!next) return std::unexpected(fail::Media{MediaError(next.error())});
    t = *next;
  }
  return n;
}

Ran<Atlas> thumbnails(const Source& source, const Factory& factory, const RationalTime& every, std::uint32_t cell,
                      const Cancel& cancel) {
  auto video = video::open_source(source, factory.opener(), factory.indexes());
  if (!video) return failure(std::move(video.error()));
  const te_image::pool::FramePool pool(thumbnail_pool_budget);
  auto count = thumbnail_count(source.summary.duration, every);
  if (!count) return failure(std::move(count.error()));
  // Each picture is fitted into its cell as it is decoded: only the sheet stays.
  auto builder = te_image::atlas::Builder::start(cell, *count, pool);
  if (!builder) return failure(unbuildable(std::move(builder.error())));
  RationalTime t{0, every.rate};
  for (std::uint32_t i = 0; i < *count; ++i) {
    if (cancel.is_cancelled()) return cancelled();
    // Before the first picture (a sound track that starts earlier) the first picture is shown.
    auto m = video->frame_at(t);
    // A later time without a frame ends the sheet early, with fewer pictures than were counted.
    if (!m && i > 0) break;
    {
      auto picture = video->frame(m.value_or(0), pool);
      if (!picture) return failure(fail::Media{std::move(picture.error())});
      if (auto ok = builder->add(*picture); !ok) return failure(unbuildable(std::move(ok.error())));
    }
    // Steps exactly as thumbnail_count does, so picture i falls on the i-th counted time.
    auto next = t.checked_add(every);
    if (!next) return failure(fail::Media{MediaError(next.error())});
    t = *next;
  }
  auto atlas = std::move(*builder).finish();
  if (!atlas) return failure(unbuildable(std::move(atlas.error())));
  return std::move(*atlas);
}

Ran<Shake> motion(const Source& source, const Factory& factory, const std::optional<TimeRange>& range,
                  const Cancel& cancel) {
  auto video = video::open_source(source, factory.opener(), factory.indexes());
  if (!video) return failure(std::move(video.error()));
  const std::uint64_t total = video->total();
  std::uint64_t first = 0, last = total;
  if (range) {
    first = video->frame_at(range->start).value_or(0);
    last = total;
    // The span ends with the frame shown just before the range's end: the frame shown at the end
    // itself starts there, or is the source's last frame answered for any later time.
    if (auto end = range->end_exclusive()) {
      const auto nano = te_time::rational::Rational::constant(1000000000, 1);
      // Finds the last whole nanosecond before the end. An end of 2 s becomes 1,999,999,999 ns,
      // which at a steady 25 frames a second falls in frame 49, so `last` is 50. An end of 1/3 s
      // rounds up to 333,333,334 and steps back to 333,333,333. The test against min() keeps the
      // subtraction from overflowing.
      if (auto at = end->rescaled_to_rounded(nano, te_time::time::Rounding::Ceil); at && at->ticks > std::numeric_limits<std::int64_t>::min()) {
        const auto m = video->frame_at(te_time::time::RationalTime{at->ticks - 1, nano});
        // Nothing shown before the end gives 0, which is raised to `first` below and leaves an
        // empty list.
        last = m ? std::min(total, *m + 1) : 0;
      }
    }
    // The counters are unsigned: without this, an end before the start would wrap in reserve().
    last = std::max(first, last);
  }
  const te_image::pool::FramePool pool(motion_pool_budget);
  Shake list;
  list.reserve(static_cast<std::size_t>(last - first));
  std::optional<te_image::motion::Patch> previous;
  std::vector<float> plane, row;
  for (std::uint64_t i = first; i < last; ++i) {
    if (cancel.is_cancelled()) return cancelled();
    auto picture = video->frame(i, pool);
    if (!picture) return failure(fail::Media{std::move(picture.error())});
    auto rgba = te_image::convert::to_format(*picture, te_image::format::PixelFormat::Rgba32F,
                                             te_image::colour::ColourSpace{}, te_image::format::ChromaSiting::Left, pool);
    if (!rgba) return failure(unbuildable(std::move(rgba.error())));
    const std::uint32_t w = rgba->size().width, h = rgba->size().height;
    plane.resize(std::size_t{w} * h);
    row.resize(std::size_t{w} * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
      if (auto ok = te_image::convert::read_rgba_row(*rgba, y, row); !ok) return failure(unbuildable(std::move(ok.error())));
      float* out = plane.data() + std::size_t{y} * w;
      // Luma with the BT.709 weights, alpha ignored: (1, 0.5, 0) gives 0.2126 + 0.3576 = 0.5702.
      for (std::uint32_t x = 0; x < w; ++x)
        out[x] = 0.2126f * row[4 * x] + 0.7152f * row[4 * x + 1] + 0.0722f * row[4 * x + 2];
    }
    auto patch = te_image::motion::Patch::reduce(plane, w, h);
    if (!patch) return failure(unbuildable(std::move(patch.error())));
    // The list has one entry per frame. The first is zero because nothing measured comes before
    // it, even when the range starts in the middle of the source.
    if (!previous) {
      list.push_back({0, 0, 0});
    } else {
      const auto m = te_image::motion::between(*previous, *patch);
      list.push_back({m.dx, m.dy, m.rotation * degrees_per_radian});
    }
    // Just the reduced patch is carried to the next pass, not the decoded frame.
    previous = std::move(*patch);
  }
  return list;
}

}  // namespace te_factory::tap::jobs
