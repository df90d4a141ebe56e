/*
 * Chooses which media item a monitor should show and turns successive bin states into open, clear
 * or no-op steps. sync() takes its target from mediaTarget() and compares it with opened_, while
 * followsChange() keeps a separate record of the last state it was given.
 */
#include "ui/widget/editor/pages/media_page_model.hpp"

#include <algorithm>

namespace talvo::ui::editor {

using bloc::editor::AssetsState;
using bloc::editor::MediaItem;

std::optional<MediaItem> mediaTarget(const AssetsState& state) {
    std::optional<MediaItem> first;
    for (MediaItem& item : state.visibleItems()) {
        if (!item.path) continue;
        if (state.selectedId && item.id == *state.selectedId) return item;
        if (!first) first = std::move(item);
    }
    return first;
}

double compactMonitorHeight(double height) { return std::min(std::max(0.45 * height, 120.0), 0.6 * height); }

// The first call returns true, because nothing was seen yet. Each call records its state, so a
// repeat with an equal one returns false.
bool MediaMonitorSync::followsChange(const AssetsState& state) {
    // The shown items count too: a filter that hides every file must clear the monitor.
    std::vector<std::string> visible;
    for (const MediaItem& item : state.visibleItems()) visible.push_back(item.id);
    const bool changed =
        !seen_ || state.selectedId != lastSelected_ || state.items != lastItems_ || visible != lastVisible_;
    seen_ = true;
    lastSelected_ = state.selectedId;
    lastItems_ = state.items;
    lastVisible_ = std::move(visible);
    return changed;
}

MonitorStep MediaMonitorSync::sync(const AssetsState& state) {
    auto target = mediaTarget(state);
    if (target) {
        // Paths are compared, not ids: moving to another item with the same path yields no step.
        if (target->path == opened_) return {};
        opened_ = target->path;
        return {MonitorStep::open, std::move(target)};
    }
    if (!opened_) return {};
    opened_.reset();
    return {MonitorStep::clear, std::nullopt};
}

}  // namespace talvo::ui::editor
