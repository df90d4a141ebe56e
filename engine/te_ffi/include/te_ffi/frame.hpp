#pragma once
// Single frames of a sequence: the compiled graphs of one sequence kept on the project until the
// next edit, a TeTime as a frame index, and one frame evaluated and converted to 8-bit RGBA.
// Previews, scopes and render jobs compile through the same options.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>

#include <te_graph/audio.hpp>
#include <te_graph/video.hpp>
#include <te_image/frame.hpp>
#include <te_time/rational.hpp>
#include <te_timeline/compile/records.hpp>
#include <te_timeline/model.hpp>

#include "te_engine.h"

namespace te_ffi::frame {

struct Graphs {
  std::shared_ptr<const te_graph::video::VideoGraph> video;  // never null once compiled
  std::shared_ptr<const te_graph::audio::AudioGraph> audio;  // null: no sound
};

// Every caller compiles alike.
te_timeline::compile::CompileOptions compile_options();

// The first media source of the sequence with a file the factory's host no longer opens: that
// file's locator in the host's JSON form, so a refusal can tell the user which file is gone.
std::optional<std::string> missing_source(const te_timeline::model::Project& project, std::size_t sequence,
                                          const te_timeline::compile::NodeFactory& factory);

// One sequence of a document through a factory; a compile error is noted as RESOURCE with the
// locator of a file that is gone (missing_source), else as UNSUPPORTED "compile", a sequence
// without pictures as UNSUPPORTED "sequence.video", an index past the
// end as ARGUMENT detail 1 with the number of sequences.
std::expected<Graphs, TeStatus> compile_sequence(const te_timeline::model::Project& project, std::size_t sequence,
                                                 const te_timeline::compile::NodeFactory& factory);

// The project's graphs of that sequence, compiled on a miss and kept until the next edit.
std::expected<Graphs, TeStatus> graph_of(TeProject& project, std::size_t sequence);

// The frame at or before `at` at the frame rate; ARGUMENT "at" when there is none.
std::expected<std::int64_t, TeStatus> frame_number(const TeTime& at, te_time::rational::Rational rate);

// One frame of the sequence in RGBA8, evaluated under the project's read lock.
std::expected<te_image::frame::Frame, TeStatus> picture(TeProject& project, std::size_t sequence, const TeTime& at);

// A frame's first plane as a record pointing at its pixels in place: UNSUPPORTED "frame.storage"
// off the CPU, INTERNAL "frame.layout" when the plane cannot be read. Nothing is noted; the
// caller decides.
enum class Unlendable : std::uint8_t { Storage, Layout };
std::expected<TeFrame, Unlendable> in_place(const te_image::frame::Frame& frame);
TeStatus note(Unlendable why);

}  // namespace te_ffi::frame
