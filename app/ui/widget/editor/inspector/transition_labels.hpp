#pragma once
// The names of transition families, types and directions, shared by every view that shows a composition:
// the inspector's transition control, the transitions panel and the timeline's composition bar.
#include <span>
#include <string>

#include "bloc/editor/timeline/timeline_composition.hpp"

namespace talvo::ui::editor {

using bloc::editor::timeline::ClipTransitionType;
using bloc::editor::timeline::TransitionFamily;

inline constexpr std::size_t kTransitionFamilyCount = 7;

// The families in the order they are offered; a family's first type is its default.
std::span<const TransitionFamily> transitionFamilies();
std::span<const ClipTransitionType> transitionTypesOf(TransitionFamily family);

std::string transitionFamilyLabel(TransitionFamily family);
std::string transitionDirectionLabel(ClipTransitionType type);
// The family's label, and for a family of several types a blank and the direction ("Wipe ↑", "Clock").
std::string transitionTypeLabel(ClipTransitionType type);

}  // namespace talvo::ui::editor
