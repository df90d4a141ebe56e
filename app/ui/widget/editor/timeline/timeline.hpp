#pragma once
// The timeline view: the toolbar over the tracks area (ruler, track headers, the one canvas of
// rows, clips and overlays, and its scrollbars). It owns no model data: it calls the timeline and
// playback holders and redraws from their states. Free of toolkit headers; the widget is reached
// through `widget()`.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/timeline/title_spec.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"
#include "ui/widget/editor/timeline/timeline_root_model.hpp"

namespace Gtk {
class Widget;
}
namespace talvo::bloc::editor {
class TimelineCubit;
class PlaybackCubit;
class SubtitlesCubit;
class CueSelectionCubit;
class SubtitleStyleCubit;
}  // namespace talvo::bloc::editor
namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor::timeline {

// The dialogs and menus the timeline opens and the envelopes it reads, all on the UI thread.
struct TimelineHooks {
    // The title editor over a title; the edited title, or none when dismissed.
    std::function<pyrane::core::Task<std::optional<bloc::editor::timeline::TitleSpec>>(bloc::editor::timeline::TitleSpec)>
        editTitle;
    std::function<void(const std::string& clipId)> speedRamp;
    // The clip's context menu at a point of the canvas (local to it).
    std::function<void(const std::string& clipId, double x, double y)> clipMenu;
    std::function<void(const std::string& trackId)> autoDuck;
    // The guide dialog for the guide at that position.
    std::function<void(double position)> guideDialog;
    // A transient message for the user (plain text); unset, nothing is shown.
    std::function<void(const std::string& text)> message;
    // The clip marker dialog over the clip's marker at that index.
    std::function<void(const std::string& clipId, std::size_t index)> markerDialog;
    // A composition on the clip, with the editor's feedback; unset, the holder's own operation.
    std::function<void(const std::string& clipId)> addComposition;
    // A composition picked by a tap: its properties show in the bin's Transitions tab.
    std::function<void(const std::string& compositionId)> compositionPicked;
    // A track's pan automation was changed on its lane; unset, nothing more happens.
    std::function<void()> trackMixChanged;
    // A media file's 20-ms peak envelope; unset, the waveform service's.
    std::function<pyrane::core::Task<std::vector<double>>(std::string path)> peaks;
    // The cue editor over the cue at that index, and the subtitle style dialog; unset, nothing opens.
    std::function<void(std::size_t index)> cueEditor;
    std::function<void()> subtitleStyle;
};

// The subtitle holders the subtitle lane edits; without them the lane shows nothing.
struct SubtitleHolders {
    bloc::editor::SubtitlesCubit& cues;
    bloc::editor::CueSelectionCubit& selection;
    bloc::editor::SubtitleStyleCubit& style;
};

struct TimelineDeps {
    bloc::editor::TimelineCubit& timeline;
    bloc::editor::PlaybackCubit& playback;
    pyrane::core::EventLoop& timers;
    TimelineHooks hooks;
    std::optional<SubtitleHolders> subtitles = std::nullopt;
};

class TimelineParts;

class Timeline {
public:
    Timeline(TimelineDeps deps, double height);
    // The editor's own: the session's holders, its timers, and the dialogs and menus of its hooks.
    Timeline(support::EditorContext& context, double height);
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    Gtk::Widget& widget();
    void setHeight(double height);
    // The inner widgets, for the view's own tests.
    TimelineParts& parts();

private:
    std::unique_ptr<TimelineParts> parts_;
};

}  // namespace talvo::ui::editor::timeline
