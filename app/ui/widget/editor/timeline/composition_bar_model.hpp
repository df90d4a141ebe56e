#pragma once
// Composition bars and add-composition buttons on the tracks canvas without the toolkit: where they
// lie, what a point over them hits, the bar's gestures (tap, stretch by the grip, move by the body,
// each drag one undo step) and its type menu.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/timeline_cubit.hpp"
#include "ui/widget/editor/timeline/tracks_area_model.hpp"
#include "ui/widget/editor/timeline/tracks_gestures_model.hpp"

namespace talvo::ui::editor::timeline {

using bloc::editor::timeline::ClipTransitionType;
using bloc::editor::timeline::TimelineComposition;
using bloc::editor::timeline::TransitionFamily;

inline constexpr double kBarMinWidth = 28;
inline constexpr double kBarHeight = 30;
inline constexpr double kGripWidth = 11;
inline constexpr double kBarLabelFrom = 56;
inline constexpr double kBarIconSize = 14;
inline constexpr double kAddButtonSize = 26;
inline constexpr double kAddIconSize = 17;
inline constexpr double kTypeMenuItemHeight = 34;

// max(28, duration × pps).
double barWidth(double duration, double pps);

// A bar: from the composition's start, straddling the bottom edge of its track's row.
Rect compositionBarRect(const TimelineComposition& comp, std::size_t row, double pps, double rowHeight);
// The grip at the free edge: right when the composition is anchored at its clip's start.
Rect gripRect(const Rect& bar, bool reverse);
// The centre text: the type's label, a blank and the length with one decimal and "s"; empty when
// the bar is narrower than 56 px (it shows the icon instead).
std::string barLabel(const TimelineComposition& comp, double width);

enum class BarRegion { grip, body };

struct CompositionBar {
    const TimelineComposition* comp = nullptr;
    Rect box;  // canvas coordinates
    bool selected = false;
};

// The bars of compositions on unlocked tracks that reach the canvas span from..to (px), in list
// order (the last is drawn on top).
std::vector<CompositionBar> compositionBars(const TimelineState& state, const ClipIndex& index, const Layout& layout,
                                            double fromX, double toX);
struct BarHit {
    CompositionBar bar;
    BarRegion region = BarRegion::body;
};
std::optional<BarHit> compositionBarAt(const TimelineState& state, const ClipIndex& index, const Layout& layout,
                                       double canvasX, double canvasY);
// The composition of that id in the holder's state, else the one the bar was drawn with.
const TimelineComposition* liveComposition(const TimelineState& state, const std::string& id,
                                           const TimelineComposition* drawn);

// --- Add buttons ---

struct AddButton {
    std::string clipId;
    Rect box;  // the disc's square, canvas coordinates
};
// The composition windows of the clips of the span from..to (seconds) on unlocked video tracks:
// they change with the clips and tracks only.
struct ClipWindow {
    std::string clipId, trackId;
    std::size_t row = 0;
    bloc::editor::timeline::CompositionWindow window;
};
std::vector<ClipWindow> compositionWindowsIn(bloc::editor::TimelineCubit& timeline, const ClipIndex& index,
                                             double from, double to);
// A button centred on each of those windows that has no composition in it, at the bottom of the row.
std::vector<AddButton> addButtonsOn(const std::vector<ClipWindow>& windows, const bloc::editor::TimelineCubit& timeline,
                                    const Layout& layout);
// Both at once.
std::vector<AddButton> addButtons(bloc::editor::TimelineCubit& timeline, const ClipIndex& index, const Layout& layout,
                                  double from, double to);

// --- Gestures of a bar ---

enum class CompDrag { none, move, stretch };

struct CompositionRequests {
    std::function<void(const std::string& compositionId)> picked;  // after a primary tap
    std::function<void(const std::string& compositionId, double x, double y)> typeMenu;
};

class CompositionGestures {
public:
    CompositionGestures(bloc::editor::TimelineCubit& timeline, CompositionRequests requests);

    void setView(const Layout& layout, double hOffset, double vOffset, const ClipIndex& index);
    void setDragThreshold(double px) { threshold_ = px; }

    // True when the press lies on a bar; the drag or tap that follows is the bar's.
    bool press(const Pointer& p);
    void motion(const Pointer& p);
    void release(const Pointer& p);
    void cancel();
    bool active() const { return active_; }

    CompDrag drag() const { return drag_; }
    double dragDx() const { return dragDx_; }
    double anchor() const { return anchor_; }

private:
    void begin(const Pointer& p);

    bloc::editor::TimelineCubit* timeline_;
    CompositionRequests requests_;
    Layout layout_;
    double hOffset_ = 0, vOffset_ = 0;
    const ClipIndex* index_ = nullptr;
    double threshold_ = 8;
    GestureScope scope_;
    bool active_ = false;
    Pointer pressAt_;
    double lastX_ = 0;
    std::string id_;
    std::optional<TimelineComposition> drawn_;
    double pressLocalX_ = 0, pressWidth_ = 0;
    CompDrag drag_ = CompDrag::none;
    double dragDx_ = 0;
    double anchor_ = 0;
};

// --- The type menu ---

enum class TypeMenuRow { family, direction, divider, reverse, remove };

struct TypeMenuEntry {
    TypeMenuRow row = TypeMenuRow::family;
    TransitionFamily family = TransitionFamily::dissolve;
    ClipTransitionType type = ClipTransitionType::dissolve;
    std::string text;
    bool marked = false;
    bool enabled = true;
};
std::vector<TypeMenuEntry> compositionTypeMenu(const TimelineComposition& comp, bool hasDirection);
// The choice on the composition as the holder has it now.
void chooseTypeEntry(const TypeMenuEntry& entry, const std::string& compositionId,
                     bloc::editor::TimelineCubit& timeline);

}  // namespace talvo::ui::editor::timeline
