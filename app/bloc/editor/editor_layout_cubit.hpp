#pragma once
// Sizes and visibility of the editor's panes; the sizes are kept in the preferences, written once
// 400 ms after the last resize of a drag.
#include <memory>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "service/platform/app_preferences.hpp"

namespace talvo::bloc::editor {

struct PaneRange {
    double fallback, min, max;
};
inline constexpr PaneRange kTimelineHeightRange{320, 120, 640};
inline constexpr PaneRange kTranscriptTimelineHeightRange{150, 96, 420};
inline constexpr PaneRange kBinHeightRange{128, 96, 420};
inline constexpr PaneRange kBinWidthRange{260, 180, 520};
inline constexpr PaneRange kAiWidthRange{256, 200, 520};
inline constexpr pyrane::core::Duration kLayoutSaveDelay = std::chrono::milliseconds(400);

struct EditorLayoutState {
    bool aiVisible = true;
    bool scopesVisible = false;
    double timelineHeight = kTimelineHeightRange.fallback;
    double transcriptTimelineHeight = kTranscriptTimelineHeightRange.fallback;
    double binHeight = kBinHeightRange.fallback;  // kept as restored for the whole session
    double binWidth = kBinWidthRange.fallback;
    double aiWidth = kAiWidthRange.fallback;
    bool operator==(const EditorLayoutState&) const = default;
};

class EditorLayoutCubit : public pyrane::core::Cubit<EditorLayoutState> {
public:
    explicit EditorLayoutCubit(std::shared_ptr<platform::AppPreferences> preferences,
                               pyrane::core::EventLoop& loop = pyrane::core::loop());
    ~EditorLayoutCubit() override;

    void resizeTimeline(double delta);
    void resizeTranscriptTimeline(double delta);
    void resizeBinWidth(double delta);
    void resizeAi(double delta);
    void toggleAi();
    void hideAi();
    void toggleScopes();
    // Writes a pending save at once, then closes.
    void close() override;

private:
    void resize(double EditorLayoutState::*size, const PaneRange& range, double delta);
    void scheduleSave();
    void saveNow();

    std::shared_ptr<platform::AppPreferences> preferences_;
    pyrane::core::EventLoop* loop_;
    pyrane::core::TimerHandle saveTimer_;
};

}  // namespace talvo::bloc::editor
