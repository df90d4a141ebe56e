/*
 * Builds what a timeline track header shows and carries out taps on its switches. headerLook turns
 * a track and the view's flags into colours, an edge width and an ordered toggle list. When one of
 * those toggles is tapped, runHeaderSwitch passes it on to the timeline holder, or returns false
 * if the view has to act. Neither function keeps state, so a look has to be built again after the
 * track changes.
 */
#include "ui/widget/editor/timeline/track_headers_model.hpp"

#include "ui/widget/editor/timeline/tracks_area_model.hpp"

namespace talvo::ui::editor::timeline {

namespace bt = bloc::editor::timeline;

HeaderLook headerLook(const bt::TimelineTrack& t, bool active, bool panLaneOpen, bool panAction) {
    HeaderLook h;
    const bool audio = t.kind == bt::TrackKind::audio;
    h.colour = trackColour(t.kind);
    h.backgroundAlpha = active ? 0.15 : 0.05;
    h.edgeWidth = active ? 6 : 3;
    h.nameGrey = t.hidden || t.muted;
    if (audio) {
        // Lit means audible here: muting swaps the icon and turns the light off. Visibility works
        // the same way, whereas the lock is lit while it is on.
        h.toggles.push_back({HeaderSwitch::mute, t.muted ? "speaker-off" : "speaker", "track_mute", !t.muted});
    } else {
        h.toggles.push_back({HeaderSwitch::visibility, t.hidden ? "eye-off" : "eye", "track_visibility", !t.hidden});
        h.toggles.push_back({HeaderSwitch::blend, "blend", {}, false});
    }
    if (audio) {
        h.toggles.push_back({HeaderSwitch::duck, "trend-down", "duck_title", false});
        // An existing pan automation keeps the switch lit even with the lane closed, so a folded
        // lane still shows that it has an effect.
        if (panAction) h.toggles.push_back({HeaderSwitch::panLane, "swap", "track_pan_lane", panLaneOpen || t.hasPanAuto()});
    }
    h.toggles.push_back({HeaderSwitch::lock, t.locked ? "lock" : "unlock", "track_lock", t.locked});
    h.toggles.push_back({HeaderSwitch::remove, "cross", "track_remove", false});
    return h;
}

bool runHeaderSwitch(HeaderSwitch which, const std::string& trackId, bloc::editor::TimelineCubit& timeline) {
    switch (which) {
        case HeaderSwitch::mute: timeline.toggleMute(trackId); return true;
        case HeaderSwitch::visibility: timeline.toggleHidden(trackId); return true;
        case HeaderSwitch::lock: timeline.toggleLock(trackId); return true;
        case HeaderSwitch::remove: timeline.removeTrack(trackId); return true;
        case HeaderSwitch::blend:
        case HeaderSwitch::duck:
        case HeaderSwitch::panLane: return false;
    }
    // Reached only by a value outside the enumerators, since the cases above all return.
    return false;
}

}  // namespace talvo::ui::editor::timeline
