/*
 * Decides what the clip menu offers and what a chosen row does, and works out swatches,
 * normalising gain, marker tags and blend entries, without touching a widget. clipMenuEntries and
 * runClipMenu are a pair: the first hands out rows with a value string, the second matches that
 * string and looks the clip up again, since the state may have changed in between. Marker geometry
 * has one source, markerFlagsOf, which markerFlagAt runs again for the clips near a point. Apart
 * from the swatch table, built once, nothing is kept between calls.
 */
#include "ui/widget/editor/timeline/clip_menus_model.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "bloc/editor/audio_normalize.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/widget/editor/timeline/clip_view_model.hpp"

namespace talvo::ui::editor::timeline {

namespace be = bloc::editor;
namespace bt = bloc::editor::timeline;

// The text is made valid first because the counting and cutting below need well-formed UTF-8. With
// a limit of 3, "abcde" becomes "abc…": the ellipsis comes on top of the limit.
std::string shownText(std::string_view text, std::size_t limit) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = valid ? valid : "";
    g_free(valid);
    // Replacing single bytes cannot damage a longer character, as the bytes of multi-byte UTF-8
    // sequences are never ASCII.
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (static_cast<std::size_t>(g_utf8_strlen(out.c_str(), static_cast<gssize>(out.size()))) <= limit) return out;
    // The limit counts characters while resize counts bytes; the offset turns one into the other,
    // so the cut falls between characters.
    const char* cut = g_utf8_offset_to_pointer(out.c_str(), static_cast<glong>(limit));
    out.resize(static_cast<std::size_t>(cut - out.c_str()));
    return out + "…";
}

// --- The clip menu ---

std::vector<ClipMenuEntry> clipMenuEntries(be::TimelineCubit& timeline, const std::string& clipId) {
    const auto& s = timeline.current();
    const auto clip = be::byId(*s.clips, clipId);
    if (!clip) return {};
    const auto track = s.trackById(clip->trackId);
    // A clip whose track is not found counts as neither locked nor audio.
    const bool locked = track && track->locked;
    const bool audio = track && track->kind == TrackKind::audio;
    const bool title = clip->title.has_value();
    const bool media = clip->path && !clip->path->empty();
    const bool ramped = !clip->speedRamp.empty();
    const bool frozen = clip->freezeAt.has_value();

    std::vector<ClipMenuEntry> out;
    // The entries keep views, not copies. The arguments below are string literals, which outlive
    // the returned list; a temporary string would not.
    auto item = [&](std::string_view value, std::string_view icon, std::string_view key, bool enabled) {
        out.push_back({ClipMenuRow::item, value, icon, key, enabled});
    };
    auto separator = [&] { out.push_back({ClipMenuRow::separator, {}, {}, {}, false}); };

    if (title) item("title", "pencil", "clip_edit_title", !locked);
    if (!audio && !title) item("ramp", "speedometer", "speed_ramp_title", !locked);
    // Reverse is left out for a clip with a speed ramp. A negative speed means the clip is already
    // reversed, which the ticked box shows.
    if (!title && !ramped) item("reverse", clip->speed < 0 ? "checkbox" : "rewind", "clip_menu_reverse", !locked);
    if (!title)
        item("freeze", frozen ? "checkbox" : "snowflake", frozen ? "clip_menu_unfreeze" : "clip_menu_freeze", !locked);
    if (!title && media) item("transcript", "subtitles", "clip_menu_transcript", true);
    if (title || !audio || media) separator();
    item("marker", "flag", "marker_add", !locked);
    out.push_back({ClipMenuRow::colourRow, "colour", {}, {}, true});
    separator();
    // Grouping needs at least two selected clips, while ungrouping looks only at this clip.
    item("group", "link", "clip_group", s.selectedIds->size() > 1);
    item("ungroup", "link-off", "clip_ungroup", clip->groupId.has_value());
    separator();
    // Neither window is looked up on a locked track.
    bool comp = false;
    std::optional<bt::CrossfadeWindow> fade;
    if (!locked) {
        // Enabled only when a window exists and the track has no composition within it yet. The
        // crossfade is handled differently: without a window its row is left out, not greyed.
        if (auto w = timeline.compositionWindow(clipId)) comp = !timeline.hasCompositionIn(clip->trackId, w->start, w->end);
        if (!title) fade = timeline.audioCrossfadeWindow(clipId);
    }
    item("comp", "swap", "clip_composition", comp);
    if (fade) item("crossfade", "bars", "clip_menu_crossfade", true);
    if (!title && media) item("normalize", "equaliser", "clip_menu_normalize", !locked);
    separator();
    // The row names what choosing it will do, so an enabled clip offers to disable.
    item("toggle", clip->enabled ? "eye-off" : "eye", clip->enabled ? "clip_disable" : "clip_enable", !locked);
    separator();
    item("delete", "bin", "menu_delete_clip", !locked);
    return out;
}

// For a clip at 10 s lasting 4 s, a playhead at 12.5 gives 2.5, one at 5 gives 0 and one at 20
// gives 4. A negative duration is raised to 0, because std::clamp requires its bounds in order.
double playheadOffset(const TimelineClip& clip, double playheadSeconds) {
    const double offset = playheadSeconds - clip.start;
    if (!std::isfinite(offset)) return 0;
    return std::clamp(offset, 0.0, std::max(clip.duration, 0.0));
}

void runClipMenu(std::string_view value, const std::string& clipId, be::TimelineCubit& timeline,
                 const PlaybackState& playback, const ClipMenuActions& actions) {
    // Its rules were read when the menu opened; the holder refuses what no longer applies.
    const auto clip = be::byId(*timeline.current().clips, clipId);
    // Without the clip even the commands that work on the selection are not run.
    if (!clip) return;
    const double offset = playheadOffset(*clip, playheadSeconds(playback));
    auto call = [&](const std::function<void(const std::string&)>& f) {
        if (f) f(clipId);
    };
    // The strings must match the values in clipMenuEntries; an unknown one does nothing. Group,
    // ungroup and delete act on the whole selection, the others on this clip.
    if (value == "title") call(actions.editTitle);
    else if (value == "ramp") call(actions.speedRamp);
    else if (value == "reverse") timeline.toggleClipReverse(clipId);
    else if (value == "freeze") timeline.toggleClipFreeze(clipId, offset);
    else if (value == "transcript") call(actions.transcript);
    else if (value == "marker") {
        if (actions.addMarker) actions.addMarker(clipId, offset);
    } else if (value == "group") timeline.groupSelected();
    else if (value == "ungroup") timeline.ungroupSelected();
    else if (value == "comp") {
        // Without an action from the view, the composition is added directly and its outcome
        // ignored.
        if (actions.addComposition) actions.addComposition(clipId);
        else (void)timeline.addComposition(clipId);
    } else if (value == "crossfade") {
        if (!timeline.applyAudioCrossfade(clipId, fpsOf(playback.rate)) && actions.notice)
            actions.notice(pyrane::platform::tr("crossfade_failed"));
    } else if (value == "normalize") call(actions.normalize);
    else if (value == "toggle") timeline.toggleClipEnabled(clipId);
    else if (value == "delete") timeline.removeSelected();
}

std::span<const std::optional<std::uint32_t>> colourSwatches() {
    static const auto all = [] {
        // Slot 0 stays empty and means no label; the colours follow from slot 1, so the table has
        // room for six. It is static because the returned span points into it.
        std::array<std::optional<std::uint32_t>, 7> out{};
        for (std::size_t i = 0; i < bt::kLabelColours.size(); ++i) out[i + 1] = bt::kLabelColours[i].argb;
        return out;
    }();
    return all;
}

// Discs start 24 px apart: in a row 34 px high, disc 2 lies at x = 12 + 2 * 24 = 60 and y = (34 -
// 18) / 2 = 8.
Rect colourSwatchRect(std::size_t i, double rowHeight) {
    return {kSwatchRowPadding + static_cast<double>(i) * (kSwatchDisc + kSwatchGap), (rowHeight - kSwatchDisc) / 2,
            kSwatchDisc, kSwatchDisc};
}

std::optional<std::size_t> colourSwatchAt(double x, double y, double rowHeight) {
    for (std::size_t i = 0; i < colourSwatches().size(); ++i)
        if (colourSwatchRect(i, rowHeight).contains(x, y)) return i;
    // The point lies in the padding or a gap, such as x = 32 between the first disc, which ends at
    // 30, and the second, which starts at 36.
    return std::nullopt;
}

std::optional<double> normalizeGainFor(const std::vector<double>& peaks, const TimelineClip& clip) {
    const double consumed = consumedSource(clip);
    const double peak = be::peakInRange(peaks, clip.sourceStart, clip.sourceStart + consumed);
    // Near silence is treated as silence, since the gain needed to lift it would be enormous.
    // Written as a negation so that a NaN peak ends here too.
    if (!(peak > 0.000001)) return std::nullopt;
    return be::normalizeGain(peak);
}

std::string normalizeNotice(std::optional<double> gain) {
    if (!gain) return pyrane::platform::tr("normalize_silent");
    return pyrane::platform::tr("normalize_done", {fmt::format("{:.2f}", *gain)});
}

// --- Marker flags ---

void markerFlagsOf(const TimelineClip& clip, const Rect& box, double pps, bool razor,
                   const std::function<void(const MarkerFlag&)>& f) {
    if (razor || isTiny(box.w) || clip.markers.empty()) return;
    for (std::size_t i = 0; i < clip.markers.size(); ++i) {
        const ClipMarker& m = clip.markers[i];
        // A marker exactly at the clip's end still has its flag. Skipped markers do not shift the
        // others, as the index is the place in the clip's full list.
        if (!std::isfinite(m.position) || m.position > clip.duration) continue;
        MarkerFlag flag;
        flag.clipId = clip.id;
        flag.index = i;
        // The flag points into the clip, for its id as well, and is valid only as long as the clip
        // is unchanged.
        flag.marker = &m;
        // With the box at x 200 and 100 px per second, a marker at 1.5 s gives a strip from 349 to
        // 361.
        flag.strip = {box.x + m.position * pps - 1, box.y, kFlagWidth, box.h};
        flag.tag = {flag.strip.x, box.y, kFlagWidth, std::min(kFlagTagHeight, box.h)};
        flag.colour = bt::displayColour(m.category);
        f(flag);
    }
}

std::optional<MarkerFlag> markerFlagAt(const TimelineState& state, const ClipIndex& index, const Layout& layout,
                                       double cx, double cy) {
    // The negated tests also turn away NaN, and a row height of zero, before the division below.
    if (!(cy >= 0) || !(layout.rowHeight > 0)) return std::nullopt;
    const auto row = static_cast<std::size_t>(cy / layout.rowHeight);
    if (row >= state.tracks->size() || row >= index.rows()) return std::nullopt;
    const bool razor = state.tool == bt::TimelineTool::razor;
    const double t = cx / layout.pps;
    std::optional<MarkerFlag> found;
    // A tag reaches 1 px left and 11 px right of its marker.
    index.visit(row, t - kFlagWidth / layout.pps, t + 1 / layout.pps, [&](const TimelineClip& c) {
        // The search is wider than the point because a tag can stick out past its clip's end. At
        // 100 px per second a point at 350 looks from 3.38 s to 3.51 s; the exact test is then
        // made on each tag.
        markerFlagsOf(c, clipRect(c, row, layout.pps, layout.rowHeight), layout.pps, razor, [&](const MarkerFlag& f) {
            if (f.tag.contains(cx, cy)) found = f;
        });
    });
    return found;
}

std::string markerTooltip(const ClipMarker& marker) {
    // Only the user's label goes through shownText; the category's name is the application's own
    // text.
    if (marker.label.empty()) return pyrane::platform::tr(bt::labelKey(marker.category));
    return shownText(marker.label);
}

// --- The blend menu ---

std::vector<BlendMenuEntry> blendMenuEntries(BlendMode current) {
    std::vector<BlendMenuEntry> out;
    for (std::size_t i = 0; i < bt::kBlendModeNames.size(); ++i) {
        // The position in the name table is taken as the enum's value, so both must stay in the
        // same order.
        const auto mode = static_cast<BlendMode>(i);
        // These modes close a group, and a separator follows each in the menu. A mode added after
        // one of them belongs to the next group.
        const bool groupEnd = mode == BlendMode::normal || mode == BlendMode::colorBurn ||
                              mode == BlendMode::colorDodge || mode == BlendMode::softLight ||
                              mode == BlendMode::exclusion;
        out.push_back({mode, bt::labelKey(mode), mode == current, groupEnd});
    }
    return out;
}

std::uint32_t blendIconColour(BlendMode mode) { return mode == BlendMode::normal ? 0xFF9A9AA0 : kSelectionBlue; }

}  // namespace talvo::ui::editor::timeline
