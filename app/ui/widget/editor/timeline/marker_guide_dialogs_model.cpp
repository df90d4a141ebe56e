/*
 * Holds the decisions of the marker and guide dialogs apart from their widgets. A dialog first
 * takes its starting values from the timeline state; after it closes, its outcome and raw text
 * come back here, the text is trimmed, and the matching cubit call is made. An index means edit, a
 * position without one means add.
 */
#include "ui/widget/editor/timeline/marker_guide_dialogs_model.hpp"

#include <array>

namespace talvo::ui::editor::timeline {

namespace be = bloc::editor;

std::span<const MarkerCategory> markerCategories() {
    static constexpr std::array<MarkerCategory, 6> all{MarkerCategory::general, MarkerCategory::scene,
                                                       MarkerCategory::cut,     MarkerCategory::comment,
                                                       MarkerCategory::todo,    MarkerCategory::error};
    return all;
}

// Title and `removable` depend on the arguments alone, so an edit whose marker has gone still
// looks like an edit, with default category and empty label.
MarkerDialogStart markerDialogStart(const be::timeline::TimelineState& state, const MarkerDialogArgs& args) {
    MarkerDialogStart start;
    start.titleKey = args.index ? "marker_edit" : "marker_add";
    start.removable = args.index.has_value();
    if (!args.index) return start;
    const auto clip = be::byId(*state.clips, args.clipId);
    // The sign is checked before the cast, which would turn a negative index into a huge one.
    if (!clip || *args.index < 0 || static_cast<std::size_t>(*args.index) >= clip->markers.size()) return start;
    const auto& m = clip->markers[static_cast<std::size_t>(*args.index)];
    start.category = m.category;
    start.label = m.label;
    return start;
}

// "  Intro " gives first 2 and last 6, so five characters from 2 are kept. Text of blanks alone
// gives an empty string.
std::string trimmedLabel(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

void applyMarkerDialog(be::TimelineCubit& timeline, const MarkerDialogArgs& args, std::optional<DialogOutcome> outcome,
                       MarkerCategory category, std::string_view text) {
    if (!outcome) return;
    if (*outcome == DialogOutcome::remove) {
        if (args.index) timeline.removeClipMarkerAt(args.clipId, *args.index);
        return;
    }
    // The index wins when both are set; with neither, nothing is changed.
    if (args.index) timeline.updateClipMarkerAt(args.clipId, *args.index, category, trimmedLabel(text));
    else if (args.position) timeline.addClipMarker(args.clipId, category, trimmedLabel(text), *args.position);
}

void applyGuideDialog(be::TimelineCubit& timeline, double position, std::optional<DialogOutcome> outcome,
                      std::string_view text) {
    if (!outcome) return;
    if (*outcome == DialogOutcome::remove) timeline.removeGuide(position);
    else timeline.renameGuide(trimmedLabel(text), position);
}

}  // namespace talvo::ui::editor::timeline
