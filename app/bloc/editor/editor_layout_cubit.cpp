/*
 * Holds the pane sizes and visibility as one state that is copied, changed and emitted. Sizes
 * start from the stored preferences, and each resize puts off a single delayed save, so a drag
 * ends in one write. Closing writes a save that is still waiting.
 */
#include "bloc/editor/editor_layout_cubit.hpp"

#include <algorithm>
#include <cmath>

namespace talvo::bloc::editor {

namespace {

// Stored sizes are clamped again, so a timeline height of 900 comes back as 640.
double restored(std::optional<double> stored, const PaneRange& r) {
    return stored ? std::clamp(*stored, r.min, r.max) : r.fallback;
}

EditorLayoutState fromPreferences(const platform::AppPreferences* p) {
    EditorLayoutState s;
    if (!p) return s;
    s.timelineHeight = restored(p->timelineHeight(), kTimelineHeightRange);
    s.transcriptTimelineHeight = restored(p->transcriptTimelineHeight(), kTranscriptTimelineHeightRange);
    s.binHeight = restored(p->binHeight(), kBinHeightRange);
    s.binWidth = restored(p->binWidth(), kBinWidthRange);
    s.aiWidth = restored(p->aiWidth(), kAiWidthRange);
    return s;
}

}  // namespace

// The base class is built before the members, so fromPreferences reads the pointer before it is
// moved away.
EditorLayoutCubit::EditorLayoutCubit(std::shared_ptr<platform::AppPreferences> preferences, pyrane::core::EventLoop& loop)
    : Cubit(fromPreferences(preferences.get()), loop), preferences_(std::move(preferences)), loop_(&loop) {}

EditorLayoutCubit::~EditorLayoutCubit() { close(); }

void EditorLayoutCubit::resize(double EditorLayoutState::*size, const PaneRange& range, double delta) {
    // A NaN delta would pass through the clamp and stay in the size for good.
    if (!std::isfinite(delta) || isClosed()) return;
    auto s = state();
    s.*size = std::clamp(s.*size + delta, range.min, range.max);
    emit(s);
    scheduleSave();
}

void EditorLayoutCubit::resizeTimeline(double d) { resize(&EditorLayoutState::timelineHeight, kTimelineHeightRange, d); }
void EditorLayoutCubit::resizeTranscriptTimeline(double d) {
    resize(&EditorLayoutState::transcriptTimelineHeight, kTranscriptTimelineHeightRange, d);
}
void EditorLayoutCubit::resizeBinWidth(double d) { resize(&EditorLayoutState::binWidth, kBinWidthRange, d); }
void EditorLayoutCubit::resizeAi(double d) { resize(&EditorLayoutState::aiWidth, kAiWidthRange, d); }

// Visibility is not among the saved values, so the toggles schedule no save.
void EditorLayoutCubit::toggleAi() {
    auto s = state();
    s.aiVisible = !s.aiVisible;
    emit(s);
}
void EditorLayoutCubit::hideAi() {
    auto s = state();
    s.aiVisible = false;
    emit(s);
}
void EditorLayoutCubit::toggleScopes() {
    auto s = state();
    s.scopesVisible = !s.scopesVisible;
    emit(s);
}

void EditorLayoutCubit::scheduleSave() {
    // Replacing the waiting timer restarts the delay with each resize.
    saveTimer_.cancel();
    saveTimer_ = loop_->postDelayed(kLayoutSaveDelay, [this] { saveNow(); });
}

void EditorLayoutCubit::saveNow() {
    saveTimer_ = {};
    if (!preferences_) return;
    const auto& s = state();
    // All five sizes are written together, including a bin height that no resize method here
    // changes.
    preferences_->setLayoutSizes({s.timelineHeight, s.transcriptTimelineHeight, s.binHeight, s.binWidth, s.aiWidth});
}

void EditorLayoutCubit::close() {
    // The destructor calls this again after an explicit close. Saving clears the timer, so the
    // second pass does not write again. The save comes before the base class closes, while the
    // cubit is still open.
    if (saveTimer_.active()) {
        saveTimer_.cancel();
        saveNow();
    }
    Cubit::close();
}

}  // namespace talvo::bloc::editor
