#pragma once
// The analysis tools' dialog frame as widgets: the small parts the tool bodies are made of, the
// source row and the frame that shows a tool's AnalysisDialog, rebuilt when the tool asks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/support/modal_host.hpp"
#include "ui/support/timers.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog_model.hpp"

namespace Gtk {
class Box;
class Button;
class Widget;
}  // namespace Gtk

namespace talvo::ui::support {
struct EditorContext;
class FilePicker;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

namespace ai_colour {
inline constexpr std::uint32_t primary = 0xFFC8C8C8;
inline constexpr std::uint32_t secondary = 0xFF9A9A9A;
inline constexpr std::uint32_t accent = 0xFF5B8CFF;
inline constexpr std::uint32_t warning = 0xFFE0726E;
}  // namespace ai_colour

// Every part is Gtk::manage'd; texts are plain text.
Gtk::Widget* aiFieldLabel(const std::string& text);
Gtk::Widget* aiMessage(const std::string& text);
Gtk::Widget* aiWaiting(const std::string& text);
Gtk::Widget* aiError(const std::string& text);
// A wrapped note in secondary text of `px` pixels.
Gtk::Widget* aiNote(const std::string& text, int px = 11);
// A flat text button; disabled without an action.
Gtk::Button* aiAction(const std::string& text, std::function<void()> action,
                      std::optional<std::uint32_t> colour = std::nullopt);
// The emphasised button of a row; disabled without an action.
Gtk::Button* aiFilled(const std::string& text, std::function<void()> action);
Gtk::Button* aiClose(std::function<void()> close);
Gtk::Button* aiCancel(std::function<void()> close);
Gtk::Button* aiBack(std::function<void()> action);
Gtk::Widget* aiProgress(const std::optional<std::string>& label, std::optional<double> progress);

struct SourceFileRow {
    std::optional<std::string> path;
    std::function<void()> onPick;
    Gtk::Widget* build() const;
};

// The source row of a tool that works on one file: its pick button asks for a media file, and a
// choice made while the dialog is open becomes the source and rebuilds the dialog.
Gtk::Widget* aiSourceRow(std::shared_ptr<AnalysisTool> tool, SourcePicker& picker, support::FilePicker& files);

// Holds the tool's current dialog: `rebuild` asks the tool for its description and builds body
// and actions again; `setProgress` moves the bar and the percentage in place. The indeterminate
// bar pulses on the editor's timers.
class AnalysisFrame;
struct AnalysisFrameHandle {
    AnalysisFrame* frame = nullptr;  // null once the frame is gone
    void rebuild() const;
    void setProgress(std::optional<double> progress) const;
};
// The content for ModalHost::show: the frame over `describe`, `close` closing the dialog.
std::unique_ptr<Gtk::Widget> buildAnalysisFrame(std::function<AnalysisDialog()> describe, std::function<void()> close,
                                                pyrane::core::EventLoop& timers,
                                                std::shared_ptr<AnalysisFrameHandle> handle);

// Shows a tool's dialog over its state and completes when it closes, by any means; the state is
// closed then, so late steps of its work drop their results. `describe` gets the dialog's closer.
pyrane::core::Task<> showAnalysisTool(support::EditorContext& context, std::shared_ptr<AnalysisTool> tool,
                                      std::function<AnalysisDialog(std::function<void()> close)> describe,
                                      support::ModalOptions options = {});

// The description of a tool that detects something in its source file: its title, width, phase,
// and the shared run and wait labels.
AnalysisDialog detectingDialog(const std::string& title, double width, AiPhase phase, bool canRun,
                               std::function<void()> onRun);

// The light barrier of the tools whose results show on the timeline below them.
support::ModalOptions previewBarrier();

// A tool that finds ranges in one source file and previews them on the timeline below its dialog.
struct TimelineDetector {
    std::shared_ptr<AnalysisTool> tool;
    SourcePicker* picker = nullptr;
    std::function<bool()> canRun;
    std::function<void()> detect;
    std::function<void()> back;

    template <class Tool>
    static TimelineDetector of(const std::shared_ptr<Tool>& m) {
        return {m, m.get(), [m] { return m->canRun(); }, [m] { auto detecting = m->detect(); }, [m] { m->back(); }};
    }
};
// What such a tool's dialog shows of its own: the title, the config column's name (`name` +
// "-config"), the settings rows between the source row and the closing note, and the result
// views and actions.
struct DetectorViews {
    std::string title;
    std::string name;
    std::string note;
    std::function<void(Gtk::Box&)> settings;
    std::function<void(AnalysisDialog&)> results;
};
// The detecting dialog, 440 px wide under the light barrier; Back returns to the settings, and
// without a source's sound it waits for one. The previewed ranges go when it closes.
pyrane::core::Task<> showTimelineDetector(support::EditorContext& context, TimelineDetector detector,
                                          DetectorViews views);

// A labelled slider over `value` (kept alive by the caller's state) that shows `textOf` of it.
Gtk::Widget* aiSlider(const std::string& label, double& value, double min, double max,
                      std::function<std::string(double)> textOf, std::optional<int> divisions = std::nullopt);
// A transcription's options: the language drop-down (an empty choice is "auto"), the model drop-down
// (best or fast; an empty choice is best) and the diarize row, each named `prefix` + "-language",
// "-model" and "-diarize", packed into `box`. Each change goes to its callback.
struct TranscribeChoices {
    std::string language;
    bool best = true;
    bool diarize = false;
    std::function<void(std::string)> onLanguage;
    std::function<void(bool)> onBest;
    std::function<void(bool)> onDiarize;
};
void aiTranscribeOptions(Gtk::Box& box, const std::string& prefix, TranscribeChoices choices);
// A check box row whose box sits at the leading side, with an optional subtitle.
Gtk::Widget* aiCheckTile(const std::string& title, const std::optional<std::string>& subtitle, bool value,
                         std::function<void(bool)> onChange);

}  // namespace talvo::ui::editor
