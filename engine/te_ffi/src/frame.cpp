/*
 * Turns a sequence and a time into one RGBA picture. The timeline is compiled to graphs, the time
 * is floored to a frame index at the profile's rate, and that index is rendered and converted. The
 * project keeps the graphs of the sequence compiled last, so asking for it again skips
 * compilation. A finished frame can then be described in place, by a record that points into its
 * pixels without owning them.
 */
#include "te_ffi/frame.hpp"

#include <mutex>

#include <te_factory/lib.hpp>
#include <te_graph/eval.hpp>
#include <te_image/convert.hpp>
#include <te_timeline/compile/compile.hpp>

#include "te_ffi/error.hpp"
#include "te_ffi/media.hpp"
#include "te_ffi/project.hpp"
#include "te_ffi/time.hpp"

namespace te_ffi::frame {

namespace {

using error::note_with;
using te_time::rational::Rational;

// What project.compiled holds behind its untyped pointer; the cast back is unchecked, so nothing
// else may be stored there. Reuse compares the sequence index alone, not the state of the model.
struct Entry {
  Graphs graphs;
  std::size_t sequence;
};

}  // namespace

te_timeline::compile::CompileOptions compile_options() { return te_timeline::compile::CompileOptions{}; }

// Names the cause after a failed compile: each part of the clips' sources is opened in turn, and
// the first that fails and has a JSON text is returned. A factory of another kind gives nothing.
std::optional<std::string> missing_source(const te_timeline::model::Project& project, std::size_t sequence,
                                          const te_timeline::compile::NodeFactory& factory) {
  const auto* media = dynamic_cast<const te_factory::Factory*>(&factory);
  if (media == nullptr || sequence >= project.sequences.size()) return std::nullopt;
  for (const auto& track : project.sequences[sequence].tracks)
    for (const auto& clip : track.clips) {
      const auto* id = std::get_if<te_types::id::SourceId>(&clip.source);
      const auto* source = id ? project.media_pool.get(*id) : nullptr;
      if (source == nullptr) continue;
      for (const auto& part : source->parts)
        if (!media->opener().open(part)) {
          auto text = media::host_json(part);
          if (text) return *text;
        }
    }
  return std::nullopt;
}

std::expected<Graphs, TeStatus> compile_sequence(const te_timeline::model::Project& project, std::size_t sequence,
                                                 const te_timeline::compile::NodeFactory& factory) {
  if (sequence >= project.sequences.size())
    return std::unexpected(note_with(TE_STATUS_ARGUMENT, 1, project.sequences.size(), "sequence"));
  auto made = te_timeline::compile::compile(project, project.sequences[sequence].id, factory, compile_options());
  if (!made) {
    if (auto gone = missing_source(project, sequence, factory)) return std::unexpected(note_with(TE_STATUS_RESOURCE, 0, 0, *gone));
    return std::unexpected(note_with(TE_STATUS_UNSUPPORTED, 0, 0, "compile"));
  }
  // Video is required; a sequence without audio leaves out.audio unset.
  if (!made->video) return std::unexpected(note_with(TE_STATUS_UNSUPPORTED, 0, 0, "sequence.video"));
  Graphs out;
  out.video = std::make_shared<const te_graph::video::VideoGraph>(std::move(*made->video));
  if (made->audio) out.audio = std::make_shared<const te_graph::audio::AudioGraph>(std::move(*made->audio));
  return out;
}

// compiled_mutex stays held through the compile, so two callers wanting the same sequence do not
// both compile it. A hit returns before the factory is asked for, and so needs no media host.
std::expected<Graphs, TeStatus> graph_of(TeProject& project, std::size_t sequence) {
  auto state = project::Held::read(project);
  std::lock_guard guard(project.compiled_mutex);
  if (project.compiled) {
    const auto entry = std::static_pointer_cast<Entry>(project.compiled);
    if (entry->sequence == sequence) return entry->graphs;
  }
  const auto factory = project::Held::factory(project);
  if (!factory) return std::unexpected(note_with(TE_STATUS_STATE, 0, 0, "media"));
  auto graphs = compile_sequence(state->project, sequence, *factory);
  if (!graphs) return std::unexpected(graphs.error());
  // There is one entry, so alternating between sequences 0 and 1 compiles on every call. A failed
  // compile leaves the former entry in place.
  project.compiled = std::make_shared<Entry>(Entry{*graphs, sequence});
  return graphs;
}

// TeTime counts units of num/den seconds, so den/num is its tick rate. Value 7 with num 1 and den
// 10 is 0.7 s, which at 25 frames a second is 17.5 and floors to 17. A time of -0.01 s floors to
// -1 and is refused, where truncation would give frame 0.
std::expected<std::int64_t, TeStatus> frame_number(const TeTime& at, Rational rate) {
  const auto fail = [] { return std::unexpected(note_with(TE_STATUS_ARGUMENT, 0, 0, "at")); };
  const auto ticks = Rational::make(at.den, at.num);
  if (!ticks || ticks->num() <= 0) return fail();
  const auto index =
      te_time::time::RationalTime{at.value, *ticks}.rescaled_to_rounded(rate, te_time::time::Rounding::Floor);
  if (!index || index->ticks < 0) return fail();
  return index->ticks;
}

std::expected<te_image::frame::Frame, TeStatus> picture(TeProject& project, std::size_t sequence, const TeTime& at) {
  auto graphs = graph_of(project, sequence);
  if (!graphs) return std::unexpected(graphs.error());
  auto state = project::Held::read(project);
  const auto& profile = state->project.profile;
  const auto index = frame_number(at, profile.frame_rate);
  if (!index) return std::unexpected(index.error());
  const te_graph::eval::Reference reference{*graphs->video, project.pool, state->project.seed, profile.frame_rate};
  auto rendered = reference.frame(*index);
  if (!rendered) return std::unexpected(note_with(TE_STATUS_INTERNAL, 0, static_cast<std::uint64_t>(*index), "frame"));
  // te_frame_copy sizes its rows at four bytes a pixel, so it depends on this format.
  auto rgba = te_image::convert::to_format(*rendered, te_image::format::PixelFormat::Rgba8,
                                           te_image::colour::ColourSpace{}, te_image::format::ChromaSiting::Left,
                                           project.pool);
  if (!rgba) return std::unexpected(note_with(TE_STATUS_INTERNAL, 0, 0, "convert"));
  return std::move(*rgba);
}

// The record's data is good only while the frame's pixels live. Its length is stride times height,
// padding included: a 64-byte stride with 2 rows reports 128 bytes, even if the picture is 4
// pixels wide.
std::expected<TeFrame, Unlendable> in_place(const te_image::frame::Frame& frame) {
  const auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(Unlendable::Storage);
  const auto plane = (*cpu)->layout().plane(0);
  if (!plane) return std::unexpected(Unlendable::Layout);
  const auto bytes = (*cpu)->bytes();
  if (plane->offset > bytes.size()) return std::unexpected(Unlendable::Layout);
  return TeFrame{frame.size().width,
                 frame.size().height,
                 plane->stride,
                 bytes.data() + plane->offset,
                 plane->stride * plane->height,
                 time::from_time(frame.pts())};
}

TeStatus note(Unlendable why) {
  return why == Unlendable::Storage ? note_with(TE_STATUS_UNSUPPORTED, 0, 0, "frame.storage")
                                    : note_with(TE_STATUS_INTERNAL, 0, 0, "frame.layout");
}

}  // namespace te_ffi::frame
