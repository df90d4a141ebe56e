#pragma once
// The editor's frame without its widgets: the start-up sequence (engine project, recovery copy,
// render queue, clip clipboard, crash reports), the listeners that refresh the preview, write the
// recovery copy two seconds after the last change and keep the window title current, the timeline's
// notices in the message bar, the window-level key route, and the teardown write. Everything runs
// on the UI thread; every step after a wait first checks that the frame still exists.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/active_project_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline/engine_link.hpp"
#include "pyrane/core/cubit.hpp"
#include "pyrane/core/task.hpp"
#include "service/diagnostics/crash_reports.hpp"
#include "service/engine/editor_engine.hpp"
#include "service/project/project_snapshot.hpp"

namespace talvo::platform {
class AppPreferences;
}
namespace talvo::ui::support {
class EditorHolders;
class WindowManager;
}  // namespace talvo::ui::support

namespace talvo::ui::view {

inline constexpr pyrane::core::Duration kAutosaveDelay = std::chrono::seconds(2);
// However busy the editing, no change waits longer than this for the recovery copy.
inline constexpr pyrane::core::Duration kAutosaveLimit = std::chrono::seconds(5);
inline constexpr pyrane::core::Duration kDebugPlayDelay = std::chrono::milliseconds(600);
inline constexpr double kDebugClipSeconds = 5;
inline constexpr const char* kDebugClipVariable = "TALVO_DEBUG_CLIP";
inline constexpr std::int64_t kSeedMask = 0x7FFFFFFF;

// A key as the window saw it; GTK-free so the route is tested without a display.
struct KeyPress {
    unsigned keyval = 0;
    bool ctrl = false;   // either Control or either Meta key
    bool shift = false;
    bool repeat = false;
    bool release = false;
    unsigned modifiers = 0;  // the event's modifier bits as they came
    bool typing = false;     // the keyboard focus is in a text field
};
enum class KeyResult { handled, ignored };

// The window-level shortcuts: rows tried in order, the first that answers wins. Empty, every key
// passes on. While a modal layer is open no key reaches it.
class KeyRoute {
public:
    using Row = std::function<std::optional<KeyResult>(const KeyPress&)>;
    void add(Row row) { rows_.push_back(std::move(row)); }
    KeyResult route(const KeyPress& key) const;
    void setBlocked(std::function<bool()> blocked) { blocked_ = std::move(blocked); }
    std::size_t size() const { return rows_.size(); }

private:
    std::vector<Row> rows_;
    std::function<bool()> blocked_;
};

struct ScaffoldPorts {
    support::EditorHolders& holders;
    std::shared_ptr<platform::AppPreferences> preferences;
    pyrane::core::EventLoop& timers;
    support::WindowManager* window = nullptr;
    // Runs the callback once the next frame has been drawn.
    std::function<void(std::function<void()>)> afterNextFrame;
    std::function<void(const std::string&)> showMessage;
    // The engine project for a seed; none without the engine library.
    std::function<pyrane::core::Task<std::optional<service::engine::EditorEngine>>(std::uint64_t, service::engine::TimeGrid)> openEngine;
    // The consent dialog over pending crash reports; unset, they stay on disk.
    std::function<pyrane::core::Task<>(std::vector<service::diagnostics::CrashReport>)> crashReports;
    std::function<std::vector<service::diagnostics::CrashReport>()> pendingReports;
    std::function<std::optional<std::string>(const char*)> environment;
    // Microseconds since the epoch.
    std::function<std::int64_t()> clock;
};

// "name • — Talvo": the display name (or the untitled text), a dot while unsaved.
std::string windowTitle(const bloc::editor::ActiveProject& project);
// The stored per-installation seed; one from the clock (low 31 bits) is stored when there is none
// or the stored one lies outside 0..2^31-1.
std::int64_t seedForSession(platform::AppPreferences& preferences, const std::function<std::int64_t()>& clock);
// The message for a notice of the timeline, translated.
std::string noticeText(const bloc::editor::timeline::TimelineNotice& notice);
// The stretches of the programme's picture over clips whose media file is missing, for the monitor.
std::vector<bloc::editor::OfflineSpan> offlineSpans(const bloc::editor::timeline::TimelineState& state);
// Whether two documents hold the same project, leaving out the transcript edits and the path.
bool sameDocument(const project::ProjectSnapshot& a, const project::ProjectSnapshot& b);

class EditorScaffoldModel {
public:
    explicit EditorScaffoldModel(ScaffoldPorts ports);
    ~EditorScaffoldModel();
    EditorScaffoldModel(const EditorScaffoldModel&) = delete;
    EditorScaffoldModel& operator=(const EditorScaffoldModel&) = delete;

    // Looks up the holders, starts listening and starts the start-up sequence without waiting.
    void start();
    // The start-up sequence; done once it has ended (or stopped).
    pyrane::core::Task<> started() const { return starting_; }
    // True once the start-up load has ended, including the look at the restored copy's file.
    bool loadSettled() const { return loadSettled_; }
    // Stops listening, cancels the autosave timer and writes the recovery copy without waiting.
    void teardown();
    bool present() const { return alive_ && *alive_; }
    std::weak_ptr<bool> liveness() const { return alive_; }

    // An edit also marks the project unsaved; the engine mirroring a restore does not.
    void scheduleAutosave(bool edit = true);
    // Writes the recovery copy now (waits while the start-up sequence may still restore one), and
    // with it the project file's backup unless told otherwise. One write runs at a time: a call
    // while one runs writes once more after it, and calls meanwhile share that write.
    pyrane::core::Task<> writeAutosave(bool withBackup = true);
    bool autosavePending() const { return autosave_.active(); }
    project::ProjectSnapshot snapshot() const;

    // The engine project session the timeline is attached to; null without one.
    std::shared_ptr<service::engine::LiveProjectSession> projectSession() const;

    KeyRoute& keys() { return keys_; }
    KeyResult onKey(const KeyPress& key) const { return keys_.route(key); }

    // The teardown write of the last frame torn down in this process, which the next one's load
    // waits for.
    static pyrane::core::Task<> lastTeardownWrite();

private:
    pyrane::core::Task<> openDocumentAndRestore();
    pyrane::core::Task<> maybeDebugClip();
    pyrane::core::Task<> writeAfter(pyrane::core::Task<> prior, bool withBackup);
    void tellIfCopyCannotBeKept();
    // Ends the hold on recovery writes once a restore has published its file; a copy the engine
    // did not take whole is set aside first, as it was, so no write replaces it with less.
    pyrane::core::Task<> releaseWrites(bool setAside);
    pyrane::core::Task<> settleRecovered(std::optional<std::string> path, project::ProjectSnapshot copy);
    void listen();
    // The engine project runs at the project's rate: another rate is a new engine project, with
    // the timeline placed again on it when `rebuild` (a restore places its own). One change runs at
    // a time. Without an engine the timeline's grid takes the rate.
    pyrane::core::Task<> useRateOf(project::ProjectSettings settings,
                                   bloc::editor::timeline::List<bloc::editor::timeline::TimelineClip> clips, bool rebuild);
    pyrane::core::Task<> moveToRate(pyrane::core::Task<> previous, service::engine::TimeGrid rate, bool rebuild);
    // The rate of the first clip with a video stream, in programme order; none without one.
    pyrane::core::Task<std::optional<service::engine::TimeGrid>> sourceRateOf(
        bloc::editor::timeline::List<bloc::editor::timeline::TimelineClip> clips);
    // A project that follows its source takes the rate of a new first clip.
    void followSource(const bloc::editor::timeline::TimelineState& now);
    void updateTitle(const bloc::editor::ActiveProject& project);
    void syncPreview();
    bool previewingSource() const;

    ScaffoldPorts ports_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<pyrane::core::Subscription> subscriptions_;
    pyrane::core::TimerHandle autosave_;
    pyrane::core::TimerHandle autosaveLimit_;
    pyrane::core::Task<> lastWrite_ = pyrane::core::Task<>::completed();
    bool writeQueued_ = false;
    pyrane::core::Task<> starting_ = pyrane::core::Task<>::completed();
    // No recovery write may run before the recovery copy has been read and restored: a write of
    // the still empty session would delete it. One asked for meanwhile runs afterwards.
    bool holdingWrites_ = false;
    bool writeDue_ = false;
    bool started_ = false;
    bool loadSettled_ = false;
    bool tornDown_ = false;
    KeyRoute keys_;
    std::shared_ptr<service::engine::LiveProjectSession> session_;
    std::optional<service::engine::EditorEngine> engine_;
    std::uint64_t seed_ = 0;
    pyrane::core::Task<> rating_ = pyrane::core::Task<>::completed();
    // The file a project that follows its source took its rate from (none: not looked at yet).
    std::optional<std::string> rateSource_;
    // Engine projects of an earlier rate that a render still uses; closed with the frame.
    std::vector<std::shared_ptr<service::engine::LiveProjectSession>> retired_;
};

}  // namespace talvo::ui::view
