/*
 * Turns a workspace size and a layout state into pane positions, and a toolbar tool into its lit
 * state and tap action, as plain values without a widget. The pane functions first pass their
 * inputs through one clean-up helper, then share out a fixed length, so the pieces never add up to
 * more than the workspace. The toolbar functions ask first whether a tool stands for a bin tab and
 * only then look at the other tools. Nothing is stored here: drags are passed on to the layout
 * holder as deltas.
 */
#include "ui/widget/editor/pages/edit_page_model.hpp"

#include <algorithm>
#include <cmath>

#include "pyrane/platform/localization.hpp"

namespace talvo::ui::editor {

using bloc::editor::AssetTab;

namespace {

// NaN, infinity and negatives become 0, so the min and clamp calls below compare ordinary numbers.
double size(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }

// Same order as the enum. One row too many does not compile, but one too few would leave an empty
// last row.
constexpr std::array<EditToolRow, kEditTools> kRows{{
    {EditTool::media, "tab_media", "edit.bin.media", false, false},
    {EditTool::effects, "tab_effects", "edit.bin.effects", false, false},
    {EditTool::audio, "tab_audio", "edit.bin.audio", false, false},
    {EditTool::transitions, "tab_transitions", "edit.bin.transitions", false, false},
    {EditTool::notes, "tab_notes", "edit.bin.notes", false, false},
    {EditTool::titles, "toolbar_titles", "edit.titles", false, true},
    {EditTool::addMedia, "add_media", "edit.addMedia", false, false},
    {EditTool::scopes, "toolbar_scopes", "edit.scopes", true, false},
    {EditTool::assistant, "ai_assistant", "edit.ai", true, false},
}};

}  // namespace

double compactTimelineHeight(double workspaceHeight) {
    const double h = size(workspaceHeight);
    const double most = 0.55 * h;
    // This return also keeps clamp's bounds in order. A height of 200 gives 110 here; 300 goes on
    // to 140, since 0.42 × 300 is only 126, and 600 to 252.
    if (most <= 140) return most;
    return std::clamp(0.42 * h, 140.0, most);
}

RegularPanes regularPanes(const bloc::editor::EditorLayoutState& layout, double width, double height) {
    const double w = size(width), h = size(height);
    RegularPanes p;
    // The timeline keeps its height first; the panes' row gets what is left.
    p.timeline.size = std::min(size(layout.timelineHeight), h);
    // With h 800 and a timeline of 300 the divider is at 495 and the timeline at 500. With h 302
    // the divider shrinks to 2 at the top, so the timeline still ends at h.
    p.timelineDivider = {std::max(h - p.timeline.size - kPaneDivider, 0.0), std::min(kPaneDivider, h - p.timeline.size)};
    p.timeline.at = p.timelineDivider.at + p.timelineDivider.size;
    p.rowHeight = p.timelineDivider.at;
    // Across: the bin, then the assistant at the right edge, the monitor column between them.
    double x = 0;
    // Each claim is cut to what is left, so x never passes w and a late pane may get 0.
    auto take = [&](double want) {
        const Span s{x, std::min(size(want), w - x)};
        x += s.size;
        return s;
    };
    p.bin = take(layout.binWidth);
    p.binDivider = take(kPaneDivider);
    double right = w;
    // Width 1200, bin 300, assistant 280: x is 305, the assistant starts at 920, its divider at
    // 915, and the monitor gets 610. As right never drops below x, the monitor's size cannot go
    // negative.
    if (layout.aiVisible) {
        const double assistant = std::min(size(layout.aiWidth), right - x);
        right -= assistant;
        const double divider = std::min(kPaneDivider, right - x);
        right -= divider;
        p.assistantDivider = Span{right, divider};
        p.assistant = Span{right + divider, assistant};
    }
    p.monitor = {x, right - x};
    return p;
}

CompactPanes compactPanes(double height) {
    const double h = size(height);
    const double timeline = compactTimelineHeight(h);
    return {h - timeline, timeline};
}

void dragBinDivider(bloc::editor::EditorLayoutCubit& layout, double dx) { layout.resizeBinWidth(dx); }
void dragAssistantDivider(bloc::editor::EditorLayoutCubit& layout, double dx) { layout.resizeAi(-dx); }
void dragTimelineDivider(bloc::editor::EditorLayoutCubit& layout, double dy) { layout.resizeTimeline(-dy); }

const std::array<EditToolRow, kEditTools>& editToolRows() { return kRows; }

std::optional<AssetTab> binTabOf(EditTool tool) {
    switch (tool) {
        case EditTool::media: return AssetTab::media;
        case EditTool::effects: return AssetTab::effects;
        case EditTool::audio: return AssetTab::audio;
        case EditTool::transitions: return AssetTab::transitions;
        case EditTool::notes: return AssetTab::notes;
        default: return std::nullopt;
    }
}

// In the compact layout tabs and the assistant open sheets, so neither stays lit; scopes light up
// in both layouts.
bool editToolLit(EditTool tool, const EditToolbarState& state) {
    if (const auto tab = binTabOf(tool)) return !state.compact && state.tab == *tab;
    switch (tool) {
        case EditTool::scopes: return state.scopesVisible;
        case EditTool::assistant: return !state.compact && state.assistantVisible;
        default: return false;
    }
}

EditToolTap editToolTap(EditTool tool, bool compact) {
    if (binTabOf(tool)) return compact ? EditToolTap::showBinSheet : EditToolTap::setBinTab;
    switch (tool) {
        case EditTool::titles: return EditToolTap::addTitle;
        case EditTool::addMedia: return EditToolTap::addMedia;
        case EditTool::scopes: return EditToolTap::toggleScopes;
        // The assistant is handled by the default, so a new tool without its own case would act as
        // the assistant button.
        default: return compact ? EditToolTap::showAssistantSheet : EditToolTap::toggleAssistant;
    }
}

std::string_view binSheetTitleKey(AssetTab tab) {
    switch (tab) {
        case AssetTab::media: return "tab_media";
        case AssetTab::effects: return "tab_effects";
        case AssetTab::audio: return "tab_audio";
        case AssetTab::transitions: return "tab_transitions";
        case AssetTab::notes: return "tab_notes";
    }
    return "tab_media";
}

std::string binSheetTitle(AssetTab tab) { return pyrane::platform::tr(binSheetTitleKey(tab)); }

}  // namespace talvo::ui::editor
