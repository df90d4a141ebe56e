#pragma once
// The sound of one sequence: per clip a chain (source, channel remap, effects, optional fader),
// crossfades where clips join, a bus mix per track with its effects and a remap to the bus
// layout, and one master mix over all tracks.
#include <optional>
#include <span>

#include "te_graph/audio.hpp"
#include "te_timeline/compile/records.hpp"
#include "te_timeline/compile/track.hpp"

namespace te_timeline::compile {

using te_graph::audio::AudioGraph;
using te_graph::audio::AudioGraphBuilder;

// None when no playing sound track holds a clip.
Made<std::optional<AudioGraph>> compile_audio(Context& ctx, const SequenceId& sequence, std::uint64_t depth);

// Every error ends the call, a missing capability too.
Made<NodeRef> apply_audio_effects(Context& ctx, const effect::EffectStack& effects, const te_types::id::Ulid& owner,
                                  const EffectTemplate& request, NodeRef input, AudioGraphBuilder& builder);

// A Remap node after input unless the matrix between the layouts is the identity. assignment:
// one byte per input plane, the position it feeds or 255 for none; empty for the default mix.
Made<NodeRef> remap(AudioGraphBuilder& builder, NodeRef input, ChannelLayout from, ChannelLayout to,
                    std::span<const std::uint8_t> assignment, const NodeId& identity);

// The nested sequence's sound at depth, compiled once per compilation when memoised; null when
// it has none.
Made<std::shared_ptr<const AudioGraph>> nested_audio(Context& ctx, const SequenceId& id, std::uint64_t depth);

}  // namespace te_timeline::compile
