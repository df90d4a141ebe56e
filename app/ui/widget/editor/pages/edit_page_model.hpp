#pragma once
// The Edit page without the toolkit: where the bin, monitor column, assistant and timeline go in
// either layout, the toolbar's buttons and which of them are lit, and what a divider drag asks of
// the layout holder.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/editor_layout_cubit.hpp"

namespace talvo::ui::editor {

inline constexpr double kPaneDivider = 5;  // thickness of a divider strip
inline constexpr double kBinSheetFraction = 0.72;
inline constexpr double kAssistantSheetFraction = 0.85;

// The compact layout's timeline in a workspace H high: 0.55 H up to 140 px, else 0.42 H kept
// within 140 px and 0.55 H.
double compactTimelineHeight(double workspaceHeight);

struct Span {
    double at = 0, size = 0;
};
// The regular layout below the toolbar, `width` × `height`.
struct RegularPanes {
    Span bin, binDivider, monitor;
    std::optional<Span> assistantDivider, assistant;  // only while the assistant is visible
    double rowHeight = 0;                             // the panes' row, above the timeline divider
    Span timelineDivider, timeline;                   // along y
};
RegularPanes regularPanes(const bloc::editor::EditorLayoutState& layout, double width, double height);

// The compact layout below the toolbar: the monitor column over the timeline.
struct CompactPanes {
    double monitorHeight = 0, timelineHeight = 0;
};
CompactPanes compactPanes(double height);

// Divider drags as the layout holder's deltas: right widens the bin and narrows the assistant, up
// heightens the timeline.
void dragBinDivider(bloc::editor::EditorLayoutCubit& layout, double dx);
void dragAssistantDivider(bloc::editor::EditorLayoutCubit& layout, double dx);
void dragTimelineDivider(bloc::editor::EditorLayoutCubit& layout, double dy);

enum class EditTool { media, effects, audio, transitions, notes, titles, addMedia, scopes, assistant };
enum class EditToolTap { setBinTab, showBinSheet, addTitle, addMedia, toggleScopes, toggleAssistant, showAssistantSheet };

struct EditToolRow {
    EditTool tool;
    std::string_view labelKey;
    std::string_view anchor;
    bool trailing;
    bool dividerBefore;
};
inline constexpr std::size_t kEditTools = 9;
// Leading buttons first, in order, then the trailing ones.
const std::array<EditToolRow, kEditTools>& editToolRows();

struct EditToolbarState {
    bool compact = false;
    bloc::editor::AssetTab tab = bloc::editor::AssetTab::media;
    bool assistantVisible = true;
    bool scopesVisible = false;
};
// The toolbar redraws when this changes.
bool editToolLit(EditTool tool, const EditToolbarState& state);
EditToolTap editToolTap(EditTool tool, bool compact);
// The bin tab a tab button opens.
std::optional<bloc::editor::AssetTab> binTabOf(EditTool tool);

// The bin sheet's title in the compact layout: the tab's own label.
std::string_view binSheetTitleKey(bloc::editor::AssetTab tab);
std::string binSheetTitle(bloc::editor::AssetTab tab);

}  // namespace talvo::ui::editor
