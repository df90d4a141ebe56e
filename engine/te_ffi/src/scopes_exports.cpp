// te_scopes: one frame of a sequence measured as the caller's scopes, counts handed out raw.

#include <string_view>

#include "te_engine.h"
#include "te_ffi/error.hpp"
#include "te_ffi/frame.hpp"
#include "te_ffi/memory.hpp"
#include "te_ffi/project.hpp"
#include "te_ffi/scopes.hpp"
#include "te_graph/eval.hpp"

// Renders one frame of a sequence and measures it, with the whole path inside one error envelope
// that turns each refusal into a status. The project is held for reading twice: briefly to check
// the sequence index, then again for the profile, the seed, the rendering and the measuring. The
// graph is fetched between the two holds. The measured bytes are moved out of the second hold and
// copied to the caller once it has ended.
#define TE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace te_ffi;
using error::argument;
using error::envelope;
using error::note_with;

TE_EXPORT TeStatus te_scopes(TeProject* project, uint64_t sequence, TeTime at, uint32_t kinds, TeBytes* out) {
  return envelope("te_scopes", [&]() -> TeStatus {
    if (!project) return argument("project");
    if (!out) return argument("out");
    const auto asked = scopes::kinds_of(kinds);
    if (!asked) return argument("scopes.kinds");
    {
      // The caller's own index is answered before anything of the project's state.
      auto state = project::Held::read(*project);
      // Indices start at zero: with two sequences 0 and 1 pass, while 2 is refused and the note
      // carries the count 2.
      if (sequence >= state->project.sequences.size())
        return note_with(TE_STATUS_ARGUMENT, 1, state->project.sequences.size(), "sequence");
    }
    auto graphs = frame::graph_of(*project, sequence);
    if (!graphs) return graphs.error();
    // Declared outside the block so the result outlives the read hold.
    std::vector<std::uint8_t> bytes;
    {
      auto state = project::Held::read(*project);
      // A reference into the held state, valid only while `state` lives.
      const auto& profile = state->project.profile;
      const auto index = frame::frame_number(at, profile.frame_rate);
      if (!index) return index.error();
      const te_graph::eval::Reference reference{*graphs->video, project->pool, state->project.seed, profile.frame_rate};
      auto rendered = reference.frame(*index);
      if (!rendered) return note_with(TE_STATUS_INTERNAL, 0, 0, "scopes.frame");
      auto measured = scopes::measured(*rendered, *asked, scopes::depth_for(profile.delivery.transfer));
      if (!measured) return note_with(TE_STATUS_INTERNAL, 0, 0, "scopes.measure");
      bytes = std::move(*measured);
    }
    *out = memory::bytes_from(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return TE_STATUS_OK;
  });
}
