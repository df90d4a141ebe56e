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
  if (!summary.video) return std::unexpected(note_with(TE_STATUS_UNSUPPORTED, 0, 0, "sequence.video"));
  auto profile = host.profile;
  profile.frame_rate = summary.video->frame_rate;
  profile.size = summary.video->size;
  profile.units_frozen = false;
  auto project = model::Project::make(profile, host.seed);

  const auto digest = te_types::fingerprint::Fingerprinter("te.ffi.source-alone.v1").bytes(locator_bytes).finish();
  const auto hash = te_types::content::ContentHash::make(digest.bytes);
  if (!hash) return fail("source");
  const auto id = te_types::id::SourceId::generate();
  auto source = te_timeline::source::Source::make(id, {std::move(locator)}, *hash, summary);
  if (!source || !project.media_pool.admit(std::move(*source))) return fail("source");

  model::Sequence sequence;
  sequence.id = te_types::id::SequenceId::generate();
  model::Track track;
  track.id = te_types::id::TrackId::generate();
  track.kind = model::TrackKind::Video;
  const auto track_id = track.id;
  if (!sequence.insert_track(0, std::move(track), 0)) return fail("track");

  const auto rate = summary.video->frame_rate;
  if (rate.num() < 1 || summary.duration.ticks < 0) return fail("clip");
  const auto length = summary.duration.rescaled_to_rounded(rate, te_time::time::Rounding::Ceil);
  if (!length) return fail("clip");
  model::Clip clip;
  clip.id = te_types::id::ClipId::generate();
  clip.source = id;
  clip.timeline = TimeRange{RationalTime{0, rate}, *length};
  clip.source_range = clip.timeline;
  auto* on = sequence.track_mut(track_id);
  if (!on) return fail("track");
  if (!on->insert_clip(std::move(clip), 0)) return fail("clip");
  if (!project.add_sequence(std::move(sequence))) return fail("sequence");
  return project;
}

}  // namespace te_ffi::alone
