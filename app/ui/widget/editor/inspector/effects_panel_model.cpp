/*
 * Works out from a timeline state alone what the inspector shows. inspectorLayout finds the
 * selected clip, then the composition on it and the clip that carries its sound, adding blocks in
 * display order as it goes. inspectorKey is a cheap value to compare first, so that a caller can
 * skip the layout when nothing relevant changed.
 */
#include "ui/widget/editor/inspector/effects_panel_model.hpp"

#include <algorithm>

#include "pyrane/platform/localization.hpp"

namespace talvo::ui::editor {

Ptr<TimelineClip> clipById(const TimelineState& state, const std::optional<std::string>& id) {
    if (!id || id->empty()) return nullptr;
    for (const auto& c : *state.clips)
        if (c->id == *id) return c;
    return nullptr;
}

Ptr<TimelineComposition> compositionOnClip(const TimelineState& state, const TimelineClip& clip) {
    for (const auto& c : *state.compositions)
        if (c->trackId == clip.trackId && c->start < clip.start + clip.duration && c->start + c->duration > clip.start)
            return c;
    return nullptr;
}

InspectorLayout inspectorLayout(const TimelineState& state) {
    using B = InspectorBlock;
    InspectorLayout layout;
    layout.blocks = {B::effectStack};
    layout.clip = clipById(state, state.selectedId);
    if (!layout.clip) return layout;
    const TimelineClip& clip = *layout.clip;
    layout.blocks.push_back(B::separator);
    layout.composition = compositionOnClip(state, clip);
    if (layout.composition) layout.blocks.insert(layout.blocks.end(), {B::transition, B::separator});
    if (clip.title) {
        layout.blocks.push_back(B::title);
        // A title stops here with no speed, gain or audio block and with layout.sound left null,
        // so callers must check it.
        return layout;
    }
    const auto track = state.trackById(clip.trackId);
    // The picture half of a linked pair has no sound of its own: its sound controls are its sound
    // half's, the first of its group on a sound track.
    Ptr<TimelineClip> soundHalf;
    if (track && track->kind == bloc::editor::timeline::TrackKind::video && clip.groupId)
        for (const auto& c : *state.clips)
            if (c->id != clip.id && c->groupId == clip.groupId && state.isSoundClip(*c)) {
                soundHalf = c;
                break;
            }
    layout.sound = soundHalf ? soundHalf : layout.clip;
    // Gain is offered even without a sound half and then acts on the clip itself.
    layout.blocks.insert(layout.blocks.end(), {B::speed, B::separator, B::gain});
    if (soundHalf || state.isSoundClip(clip)) layout.blocks.insert(layout.blocks.end(), {B::separator, B::clipAudio});
    return layout;
}

std::string titlePreviewLine(const std::string& text) {
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    const char* blanks = " \t\v\f\r\n";
    const auto from = line.find_first_not_of(blanks);
    // Only the first line counts: "  Hi \nthere" gives "Hi", while "\nHello" has an empty first
    // line and gives the default text.
    if (from == std::string::npos) return pyrane::platform::tr("title_default_text");
    const auto to = line.find_last_not_of(blanks);
    return line.substr(from, to - from + 1);
}

InspectorKey inspectorKey(const TimelineState& state) {
    // Only the addresses of the lists are taken, so a list altered in place would go unnoticed; a
    // change has to come as a new list.
    return {state.selectedId, state.clips.get(), state.compositions.get()};
}

}  // namespace talvo::ui::editor
