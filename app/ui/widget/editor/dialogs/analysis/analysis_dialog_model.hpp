#pragma once
// The frame the analysis tools share: a tool describes itself in one AnalysisDialog value on every
// rebuild, and the frame picks from the phase what the body shows and which buttons stand in the
// action row. Free of the toolkit: views are factories the widget side calls.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/timeline/timeline_state.hpp"
#include "pyrane/core/task.hpp"
#include "ui/support/life_token.hpp"

namespace Gtk {
class Widget;
}
namespace talvo::ui::support {
class FilePicker;
}

namespace talvo::ui::editor {

enum class AiPhase { config, running, result, done, empty, failed };

// Builds a Gtk::manage'd view (or control row) when the frame shows it.
using ViewFactory = std::function<Gtk::Widget*()>;
using ControlsFactory = std::function<std::vector<Gtk::Widget*>()>;

// What a tool hands the frame; it passes only what it uses, and a view for every phase it enters.
struct AnalysisDialog {
    std::string title;
    AiPhase phase = AiPhase::config;
    double width = 420;
    ViewFactory configView;
    std::string runLabel;
    std::function<void()> onRun;
    bool canRun = false;
    bool runBusy = false;  // a spinner stands in place of the run button
    std::optional<ControlsFactory> configActions;  // replaces the whole config row
    std::string waitLabel;
    std::optional<std::string> progressLabel;
    std::optional<double> progress;
    ViewFactory resultView;
    ControlsFactory resultActions;
    std::function<void()> onBack;  // a Back button opens the result row when set
    ViewFactory doneView;
    ViewFactory emptyView;
    ViewFactory failedView;
    std::optional<ControlsFactory> failedActions;  // Close alone when absent
    ViewFactory blockedView;  // replaces body and actions in every phase
};

enum class BodyKind { blocked, config, progress, result, done, empty, failed };

// One slot of the action row: a standard button, or the tool's own controls spliced in.
enum class ActionSlot { close, cancel, run, spinner, wait, back, configControls, resultControls, failedControls };

struct AnalysisLayout {
    BodyKind body = BodyKind::config;
    std::vector<ActionSlot> actions;
    bool operator==(const AnalysisLayout&) const = default;
};

AnalysisLayout layoutFor(const AnalysisDialog& dialog);

// A job's progress as the frame may show it: within 0..1, and none for a value that is not a
// number, so a bad report never shows "nan%".
std::optional<double> sanitizedProgress(std::optional<double> progress);

struct ProgressLook {
    bool indeterminate = true;
    double fraction = 0;
    std::optional<std::string> percent;  // none without a label: the bar alone
    bool operator==(const ProgressLook&) const = default;
};
ProgressLook progressLook(const std::optional<std::string>& label, std::optional<double> progress);

// The part of a path after its last "/" (the whole path without one) as text for people: file
// names are bytes, and those that are not UTF-8 are shown replaced. Empty for none.
std::string fileNameOf(const std::optional<std::string>& path);

// The media path of the first clip, in list order, that has one and is no title.
std::optional<std::string> defaultSource(const std::vector<bloc::editor::timeline::Ptr<bloc::editor::timeline::TimelineClip>>& clips);

// The clip records the mapping functions read, in list order.
std::vector<bloc::editor::timeline::TimelineClip> clipRecords(
    const std::vector<bloc::editor::timeline::Ptr<bloc::editor::timeline::TimelineClip>>& clips);

// The largest clip end over all clips; 0 for none.
double timelineEnd(const std::vector<bloc::editor::timeline::Ptr<bloc::editor::timeline::TimelineClip>>& clips);

// What every tool's state shares: its phase, the liveness of its dialog and the calls that make
// the dialog show a new state. Every awaited step checks `open()` before it touches the state.
class AnalysisTool {
public:
    virtual ~AnalysisTool() = default;
    AiPhase phase = AiPhase::config;
    // The dialog rebuilds (phase, source or choices changed).
    std::function<void()> onChange;
    // Only the progress changed: the bar and the percentage update in place.
    std::function<void(std::optional<double>)> onProgress;

    bool open() const { return life_.alive(); }
    // The dialog went: late steps drop their results from here on.
    void close() {
        life_.end();
        onChange = nullptr;
        onProgress = nullptr;
    }

    support::LifeToken::Watch watch() const { return life_.watch(); }
    void changed() const {
        if (open() && onChange) onChange();
    }

protected:
    void progressed(std::optional<double> value) const {
        if (open() && onProgress) onProgress(value);
    }

private:
    support::LifeToken life_;
};

// The chosen source file of a tool that works on one file.
struct SourcePicker {
    std::optional<std::string> source;
    // Asks for a media file; a choice made while the dialog is still open becomes the source
    // (true), a cancelled picker keeps it (false).
    pyrane::core::Task<bool> pickSource(support::FilePicker& files, support::LifeToken::Watch alive);
};

}  // namespace talvo::ui::editor
