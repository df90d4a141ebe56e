#pragma once
// One sequence of a project into the picture and sound graphs the renderer evaluates.
#include <optional>
#include <vector>

#include "te_graph/audio.hpp"
#include "te_graph/video.hpp"
#include "te_timeline/compile/records.hpp"

namespace te_timeline::compile {

// Owned by the caller; immutable once made.
struct Compiled {
  SequenceId sequence;
  std::optional<te_graph::video::VideoGraph> video;  // none: no playing picture track
  std::optional<te_graph::audio::AudioGraph> audio;  // none: no playing sound track holding clips
  std::vector<MissingInstance> missing;              // effects left out, in the order met
};

// Returns errors only: nothing but running out of memory leaves it as an exception.
Made<Compiled> compile(const model::Project& project, const SequenceId& sequence, const NodeFactory& factory,
                       const CompileOptions& options);
// The same over a context the caller made (to switch the nested memo off, for one).
Made<Compiled> compile(Context& ctx, const SequenceId& sequence);

Made<std::optional<te_graph::video::VideoGraph>> compile_video(Context& ctx, const SequenceId& sequence,
                                                               std::uint64_t depth);

}  // namespace te_timeline::compile
