#pragma once
// What the timeline needs of an engine project and of the engine facade, and what its link keeps
// per attached project. The engine binding implements both sides; tests use a recording fake.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bloc/editor/timeline/mirror_projection.hpp"
#include "pyrane/core/cubit.hpp"
#include "pyrane/core/task.hpp"
#include "service/engine/catalog.hpp"
#include "service/engine/edits.hpp"
#include "service/engine/engine_failure.hpp"

namespace talvo::bloc::editor::timeline {

// One engine project with its mirror. `apply` throws EngineFailure when the engine refuses the
// list and then leaves its document as it was; every other call may throw too.
class EngineProject {
public:
    virtual ~EngineProject() = default;
    virtual void apply(const Json& commands) = 0;
    // Applies without folding the view events in; the next poll reads them all at once. Many
    // applications in a row (a large restore) would otherwise read the growing sequence after each.
    virtual void applyUnread(const Json& commands) { apply(commands); }
    // Folds the engine's view events into the mirror.
    virtual void poll() = 0;
    // Reads the whole document again.
    virtual void rebuild() = 0;
    virtual std::optional<MirrorSequence> sequence(std::string_view id) const = 0;
    virtual std::int64_t undoDepth() const = 0;
    virtual std::int64_t redoDepth() const = 0;
    // {"revision", "profile", "sequences", "sources", "generators"}
    virtual const Json& overview() const = 0;
    // Whether a step was applied (the mirror is polled then).
    virtual bool undo() = 0;
    virtual bool redo() = 0;
    // The new source's id.
    virtual pyrane::core::Task<std::string> import(std::string label, std::string file, std::string root) = 0;
    virtual pyrane::core::Task<std::optional<Json>> probe(std::string path) = 0;
    virtual pyrane::core::Task<> close() = 0;
    // The content hash of a file imported as a project asset; none when it cannot be imported.
    virtual std::optional<std::string> importAsset(const std::string& path) = 0;
    // The path the file of a content hash was first imported from; none for a hash this project
    // did not import here.
    virtual std::optional<std::string> assetPathOf(const std::string& hash) const = 0;
};

class EngineFacade {
public:
    virtual ~EngineFacade() = default;
    virtual const service::engine::EngineCatalog& catalogue() const = 0;
    // Root name to folder.
    virtual std::vector<std::pair<std::string, std::string>> places() const = 0;
    // The root of a folder, declared when new; none for a folder refused or beyond the roots.
    virtual std::optional<std::string> placeFor(std::string_view folder) = 0;
    // Throws EngineFailure for a kind the engine does not name.
    virtual std::string newId(std::string_view kind) = 0;
};

enum class NoticeKind { refused, offline, skipped, missing };

// The latest thing the engine would not take, for the editor shell to show.
struct TimelineNotice {
    NoticeKind kind = NoticeKind::refused;
    std::string what;  // what was not done, in the developer's words
    std::optional<service::engine::EngineStatus> status;
    std::uint32_t detail = 0;
    std::int64_t value = 0;
    std::string message;
    std::string call;
    std::size_t count = 0;            // how many clips it concerns, where it counts them
    std::optional<std::string> path;  // the media file it concerns, where there is one
    std::vector<std::string> paths;   // the media files that are not there (missing)
};

class TimelineNotices {
public:
    using Listener = std::function<void(const TimelineNotice&)>;
    // Logs the notice, keeps it as the latest and tells the listeners at once.
    void report(TimelineNotice notice);
    void refused(const service::engine::EngineFailure& failure, std::string what);
    const std::optional<TimelineNotice>& latest() const { return latest_; }
    std::size_t count() const { return count_; }
    pyrane::core::Subscription listen(Listener listener);

private:
    struct Listeners {
        int next = 0;
        std::map<int, Listener> byId;
    };
    std::optional<TimelineNotice> latest_;
    std::size_t count_ = 0;
    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
};

std::string_view noticeName(NoticeKind kind);

}  // namespace talvo::bloc::editor::timeline

namespace talvo::bloc::editor {

// What the application keeps beside the engine document, as one history step left it.
struct BesideStep {
    std::int64_t depth = 0;  // the engine's undo depth after the step
    timeline::InterfaceState notes;
    timeline::List<TranscriptEdit> transcriptEdits = timeline::emptyList<TranscriptEdit>();
    // The tracks of that moment, for the mixer values (the editor's own; the engine's track effects follow them).
    timeline::List<timeline::TimelineTrack> tracks = timeline::emptyList<timeline::TimelineTrack>();
};

// What the link keeps of the attached project.
struct EngineSession {
    std::shared_ptr<timeline::EngineProject> project;
    std::shared_ptr<timeline::EngineFacade> facade;
    bool own = false;
    std::string sequenceId;
    std::int64_t historyFloor = 0;
    std::unordered_map<std::string, std::string> pool;  // media path to engine source id
    // Files the engine took as a source it already had (the same bytes under another name).
    std::unordered_set<std::string> sharedPaths;
    std::optional<std::vector<service::engine::TimelineLayout>> gestureLayouts;
    // The clips of the last projection: what the engine holds, whatever live changes did since.
    timeline::List<timeline::TimelineClip> projected = timeline::emptyList<timeline::TimelineClip>();
    std::uint64_t restoreGeneration = 0;
    // The history as the user steps through it: each step the engine depth it stands at with the
    // notes and transcript edits of that moment. A step of notes alone keeps the depth of the one
    // before; an edit of several applications is one step.
    std::vector<BesideStep> steps;
    std::size_t at = 0;
    int openSteps = 0;           // edits under way that record their step when they end
    bool stepOpen = false;       // a step or gesture under way took in the mixer changes made before it
    bool refusedInStep = false;  // an application of the edit under way was refused
    // Every track the session has shown, by id, for its mixer values.
    std::unordered_map<std::string, timeline::Ptr<timeline::TimelineTrack>> shelvedTracks;
};

}  // namespace talvo::bloc::editor
