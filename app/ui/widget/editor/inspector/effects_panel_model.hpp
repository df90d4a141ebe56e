#pragma once
// The clip inspector's column without the toolkit: the selected clip, the composition that sits on
// it, the blocks shown for it in order, the title's preview line, and what tells the inspector to
// redraw (the selection and the identity of the clip and composition lists, nothing else).
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/timeline/timeline_state.hpp"

namespace talvo::ui::editor {

using bloc::editor::timeline::Ptr;
using bloc::editor::timeline::TimelineClip;
using bloc::editor::timeline::TimelineComposition;
using bloc::editor::timeline::TimelineState;

// The first clip with that id; none for an empty or missing id.
Ptr<TimelineClip> clipById(const TimelineState& state, const std::optional<std::string>& id);
// The first composition of the list on the clip's track whose span overlaps the clip's (strictly:
// one that only touches it is not on it).
Ptr<TimelineComposition> compositionOnClip(const TimelineState& state, const TimelineClip& clip);

enum class InspectorBlock { effectStack, separator, transition, speed, gain, title, clipAudio };

struct InspectorLayout {
    Ptr<TimelineClip> clip;
    // The clip the gain and sound blocks set: the clip, or the sound half of a linked picture.
    Ptr<TimelineClip> sound;
    Ptr<TimelineComposition> composition;
    std::vector<InspectorBlock> blocks;
};
InspectorLayout inspectorLayout(const TimelineState& state);

// The title's first line, trimmed; the default text when that is empty.
std::string titlePreviewLine(const std::string& text);

// What the inspector redraws on.
struct InspectorKey {
    std::optional<std::string> selectedId;
    const void* clips = nullptr;
    const void* compositions = nullptr;
    bool operator==(const InspectorKey&) const = default;
};
InspectorKey inspectorKey(const TimelineState& state);

}  // namespace talvo::ui::editor
