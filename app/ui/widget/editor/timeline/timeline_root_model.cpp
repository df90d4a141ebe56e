/*
 * Turns the timeline state into toolbar items, tool actions into cubit calls, canvas points into
 * clips and slider positions into zooms, holding no state of its own. toolbarItems() alone decides
 * what is lit and what is enabled: the buttons are painted from it, and runToolAction() asks it
 * again before acting, so a click on a dimmed button does nothing. Actions that depend on a time
 * take the playhead from the playback cubit, while edits go to the timeline cubit. The two slider
 * functions are inverses between zoom 1 and kMaxZoom and must keep the same logarithm.
 */
#include "ui/widget/editor/timeline/timeline_root_model.hpp"

#include <cmath>

#include "ui/widget/editor/timeline/tracks_area_model.hpp"

namespace talvo::ui::editor::timeline {

namespace be = bloc::editor;
namespace bt = bloc::editor::timeline;

std::optional<std::string> clipIdAt(const std::vector<bt::Ptr<bt::TimelineClip>>& clips,
                                    const std::vector<bt::Ptr<bt::TimelineTrack>>& tracks, double x, double y,
                                    double pixelsPerSecond, double rowHeight) {
    // Written as negated comparisons so that NaN is turned away as well.
    if (!(x >= 0) || !(y >= 0) || !(pixelsPerSecond > 0)) return std::nullopt;
    // With rows 48 px high, y = 100 gives row 2, the third track. A row height of 0 or less puts
    // every point in row 0.
    const double row = rowHeight > 0 ? std::floor(y / rowHeight) : 0;
    // Compared as doubles before the cast, so a huge y cannot overflow the index. An empty track
    // list ends here too.
    if (!(row < static_cast<double>(tracks.size()))) return std::nullopt;
    const std::string& trackId = tracks[static_cast<std::size_t>(row)]->id;
    const double t = x / pixelsPerSecond;
    // The end is exclusive, so where a clip of 2 to 5 s touches one that starts at 5 s, x = 500 at
    // 100 px per second finds the second.
    for (const auto& c : clips)
        if (c->trackId == trackId && c->start <= t && t < c->start + c->duration) return c->id;
    return std::nullopt;
}

// The order and number of items do not depend on the state; only the two flags vary.
// ToolButtonView relies on this, as it finds its item by index. The string views point at
// literals, so an item may outlive the call.
std::vector<ToolItem> toolbarItems(const bt::TimelineState& s) {
    using K = ToolItemKind;
    using A = ToolAction;
    // Lift and extract need both edges with the out point strictly later: 4 s to 4 s is no band.
    // Clearing needs just one edge.
    const bool zoneBand = s.zoneIn && s.zoneOut && *s.zoneOut > *s.zoneIn;
    const bool guides = !s.guides->empty();
    const auto button = [](A a, std::string_view icon, std::string_view key, bool active, bool enabled) {
        return ToolItem{K::button, a, icon, key, active, enabled};
    };
    const ToolItem divider{K::divider};
    return {
        {K::text, A::none, {}, "sequence_label"},
        {K::gap},  // an 8-px gap, then a divider
        button(A::select, "hand", "tip_select", s.tool == bt::TimelineTool::select, true),
        button(A::razor, "scissors", "tip_razor", s.tool == bt::TimelineTool::razor, true),
        divider,
        button(A::modeNormal, "arrows-horizontal", "mode_normal", s.editMode == bt::EditMode::normal, true),
        button(A::modeOverwrite, "layers", "mode_overwrite", s.editMode == bt::EditMode::overwrite, true),
        button(A::modeInsert, "arrows-apart", "mode_insert", s.editMode == bt::EditMode::insert, true),
        divider,
        button(A::undo, "undo", "menu_undo", false, s.canUndo),
        button(A::redo, "redo", "menu_redo", false, s.canRedo),
        button(A::remove, "bin", "menu_delete_clip", false, s.selectedId.has_value() && !s.selectedId->empty()),
        divider,
        button(A::zoneIn, "door-in", "zone_in", s.zoneIn.has_value(), true),
        button(A::zoneOut, "door-out", "zone_out", s.zoneOut.has_value(), true),
        button(A::zoneClear, "cross", "zone_clear", false, s.zoneIn || s.zoneOut),
        button(A::zoneLift, "eject", "zone_lift", false, zoneBand),
        button(A::zoneExtract, "compress", "zone_extract", false, zoneBand),
        divider,
        button(A::guideToggle, "flag", "guide_toggle", false, true),
        button(A::guidePrev, "skip-back", "guide_prev", false, guides),
        button(A::guideNext, "skip-forward", "guide_next", false, guides),
        divider,
        button(A::addVideo, "camera-plus", "track_add_video", false, true),
        button(A::addAudio, "music-list", "track_add_audio", false, true),
        button(A::addSubtitle, "subtitles", "track_add_subtitle", false, s.subtitleTrack() == nullptr),
        divider,
        button(A::shorter, "fold", "track_height_smaller", false, s.trackHeight > bt::kMinTrackHeight),
        button(A::taller, "unfold", "track_height_larger", false, s.trackHeight < bt::kMaxTrackHeight),
    };
}

// Stops are found in seconds but playback seeks by frame, so the stop is converted with the
// playback state's rate.
void gotoGuide(bool forward, be::TimelineCubit& timeline, be::PlaybackCubit& playback) {
    const double t = playheadSeconds(playback.state());
    const auto stop = forward ? timeline.nextStop(t) : timeline.prevStop(t);
    if (!stop) return;
    (void)playback.seek(frameAt(*stop, fpsOf(playback.state().rate)));
}

// Looks the action up in a freshly built list, so a state that changed since the last repaint is
// respected.
void runToolAction(ToolAction action, be::TimelineCubit& timeline, be::PlaybackCubit& playback) {
    for (const auto& item : toolbarItems(timeline.current()))
        if (item.action == action && !item.enabled) return;
    const double playhead = playheadSeconds(playback.state());
    const double height = timeline.current().trackHeight;
    switch (action) {
        case ToolAction::none: break;
        case ToolAction::select: timeline.setTool(bt::TimelineTool::select); break;
        case ToolAction::razor: timeline.setTool(bt::TimelineTool::razor); break;
        case ToolAction::modeNormal: timeline.setEditMode(bt::EditMode::normal); break;
        case ToolAction::modeOverwrite: timeline.setEditMode(bt::EditMode::overwrite); break;
        case ToolAction::modeInsert: timeline.setEditMode(bt::EditMode::insert); break;
        case ToolAction::undo: timeline.undo(); break;
        case ToolAction::redo: timeline.redo(); break;
        case ToolAction::remove: timeline.removeSelected(); break;
        case ToolAction::zoneIn: timeline.setZoneIn(playhead); break;
        case ToolAction::zoneOut: timeline.setZoneOut(playhead); break;
        case ToolAction::zoneClear: timeline.clearZone(); break;
        case ToolAction::zoneLift: timeline.liftZone(); break;
        case ToolAction::zoneExtract: timeline.extractZone(); break;
        case ToolAction::guideToggle: timeline.toggleGuide(playhead); break;
        case ToolAction::guidePrev: gotoGuide(false, timeline, playback); break;
        case ToolAction::guideNext: gotoGuide(true, timeline, playback); break;
        case ToolAction::addVideo: timeline.addTrack(bt::TrackKind::video); break;
        case ToolAction::addAudio: timeline.addTrack(bt::TrackKind::audio); break;
        case ToolAction::addSubtitle: timeline.addTrack(bt::TrackKind::subtitle); break;
        case ToolAction::shorter: timeline.setTrackHeight(height - 12); break;
        case ToolAction::taller: timeline.setTrackHeight(height + 12); break;
    }
}

// Zoom 1 lies at 0, kMaxZoom at 1 and the square root of kMaxZoom at 0.5; zooms outside that range
// stick to the ends.
double zoomSliderPosition(double pps) {
    const double t = std::log(safePps(pps)) / std::log(be::kMaxZoom);
    return std::clamp(t, 0.0, 1.0);
}

// A width of 0 or a non-finite x gives zoom 1. The middle, x = 46 of 92, gives the square root of
// kMaxZoom.
double zoomAtSlider(double x, double width) {
    const double f = width > 0 && std::isfinite(x) ? std::clamp(x / width, 0.0, 1.0) : 0.0;
    return std::exp(f * std::log(be::kMaxZoom));
}

// The travel is shortened by the thumb's width so it stays inside the track: 81 px for a 92-px
// slider.
double zoomThumbLeft(double pps, double width) { return zoomSliderPosition(pps) * std::max(width - kZoomThumb, 0.0); }

}  // namespace talvo::ui::editor::timeline
