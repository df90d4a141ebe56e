/*
 * Turns a single media source into a project of its own, with one sequence that shows the source
 * from start to end. The source is admitted to the pool first, then its duration is converted to
 * whole frames, and the tracks and clips are built on that length. Failures after the initial
 * stream check are recorded as internal errors naming the stage that failed.
 */
#include "te_ffi/alone.hpp"

#include <te_types/content.hpp>
#include <te_types/fingerprint.hpp>

#include "te_ffi/error.hpp"

namespace te_ffi::alone {

namespace {
using error::note_with;
using te_time::range::TimeRange;
using te_time::time::RationalTime;
namespace model = te_timeline::model;

std::unexpected<TeStatus> fail(const char* what) { return std::unexpected(note_with(TE_STATUS_INTERNAL, 0, 0, what)); }
}  // namespace

std::expected<model::Project, TeStatus> one_clip(const model::Project& host, std::span<const std::uint8_t> locator_bytes,
                                                 te_timeline::source::SourceLocator locator,
                                                 const te_timeline::source::Summary& summary) {
  if (!summary.video && !summary.audio) return std::unexpected(note_with(TE_STATUS_UNSUPPORTED, 0, 0, "sequence.video"));
  auto profile = host.profile;
  // A picture gives the profile its rate and size; sound alone plays over the host's black picture.
  if (summary.video) {
    profile.frame_rate = summary.video->frame_rate;
    profile.size = summary.video->size;
  }
  profile.units_frozen = false;
  auto project = model::Project::make(profile, host.seed);

  // The hash covers the locator bytes, not the media: the same locator hashes alike on each call,
  // while the source id is newly generated.
  const auto digest = te_types::fingerprint::Fingerprinter("te.ffi.source-alone.v1").bytes(locator_bytes).finish();
  const auto hash = te_types::content::ContentHash::make(digest.bytes);
  if (!hash) return fail("source");
  const auto id = te_types::id::SourceId::generate();
  auto source = te_timeline::source::Source::make(id, {std::move(locator)}, *hash, summary);
  if (!source || !project.media_pool.admit(std::move(*source))) return fail("source");

  const auto rate = profile.frame_rate;
  if (rate.num() < 1 || summary.duration.ticks < 0) return fail("clip");
  // Rounded up so that a partial last frame is kept: 1.01 s at 25/1 is 25.25 frames and gives 26.
  const auto length = summary.duration.rescaled_to_rounded(rate, te_time::time::Rounding::Ceil);
  if (!length) return fail("clip");

  // The picture on a video track, and the sound, when there is any, on a track of its own under the
  // same span, so that the session's sound thread plays it with the pictures.
  model::Sequence sequence;
  sequence.id = te_types::id::SequenceId::generate();
  const auto place = [&](model::TrackKind kind, bool with_clip) -> bool {
    model::Track track;
    track.id = te_types::id::TrackId::generate();
    track.kind = kind;
    if (kind == model::TrackKind::Audio) track.channels = te_types::channels::ChannelLayout::from_mask(0b11);
    // Copied before the track is moved into the sequence; the clip is then inserted through this
    // id.
    const auto track_id = track.id;
    if (!sequence.insert_track(sequence.tracks.size(), std::move(track), 0)) return false;
    if (!with_clip) return true;
    model::Clip clip;
    clip.id = te_types::id::ClipId::generate();
    clip.source = id;
    clip.timeline = TimeRange{RationalTime{0, rate}, *length};
    // Equal ranges, both from 0, play the source from its start at normal speed.
    clip.source_range = clip.timeline;
    auto* on = sequence.track_mut(track_id);
    return on && on->insert_clip(std::move(clip), 0).has_value();
  };
  // The video track is inserted even for sound alone, then without a clip.
  if (!place(model::TrackKind::Video, summary.video.has_value())) return fail("clip");
  if (summary.audio && !place(model::TrackKind::Audio, true)) return fail("clip");
  if (!project.add_sequence(std::move(sequence))) return fail("sequence");
  return project;
}

}  // namespace te_ffi::alone
