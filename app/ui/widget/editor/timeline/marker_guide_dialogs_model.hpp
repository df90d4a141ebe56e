#pragma once
// The clip marker and guide dialogs without the toolkit: where a marker dialog starts from, and
// what its outcome does to the timeline. An outcome of none (Cancel, Escape, a press beside the
// dialog) changes nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::ui::editor::timeline {

using bloc::editor::timeline::MarkerCategory;

enum class DialogOutcome { apply, remove };

inline constexpr double kSwatchSize = 12;
inline constexpr double kSwatchRadius = 2;

// The six categories in the order the dialog lists them.
std::span<const MarkerCategory> markerCategories();

struct MarkerDialogArgs {
    std::string clipId;
    std::optional<std::int64_t> index;  // edit that marker
    std::optional<double> position;     // else add one there (seconds from the clip's start)
};

struct MarkerDialogStart {
    std::string_view titleKey;
    MarkerCategory category = MarkerCategory::general;
    std::string label;
    bool removable = false;  // an edit offers "remove"
};
// The marker as the holder has it now: general and empty when the clip or the index is gone.
MarkerDialogStart markerDialogStart(const bloc::editor::timeline::TimelineState& state, const MarkerDialogArgs& args);

// The text with white space removed at both ends.
std::string trimmedLabel(std::string_view text);

void applyMarkerDialog(bloc::editor::TimelineCubit& timeline, const MarkerDialogArgs& args,
                       std::optional<DialogOutcome> outcome, MarkerCategory category, std::string_view text);
void applyGuideDialog(bloc::editor::TimelineCubit& timeline, double position, std::optional<DialogOutcome> outcome,
                      std::string_view text);

}  // namespace talvo::ui::editor::timeline
