/*
 * Runs the save and open commands as coroutines that reach the editor through ProjectActionPorts.
 * A save captures a snapshot, writes it, then updates the recent list, the backup and the active
 * project. An open confirms, reads and restores, and leaves the end of the load to
 * finishLoadAfterFrame(). The view can vanish during a wait, so the shown token is tested before
 * the holders are touched again.
 */
#include "ui/widget/editor/project_actions_model.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "bloc/editor/active_project_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "service/project/project_store.hpp"
#include "service/project/session_document.hpp"
#include "service/project/small_stores.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/file_picker.hpp"

namespace talvo::ui::editor {

namespace fs = std::filesystem;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace {

// Stays silent once the view has ended or when no message port is set, so callers need no check of
// their own.
void say(const ProjectActionPorts& ports, const char* key) {
    if (!ports.shown.expired() && ports.showMessage) ports.showMessage(tr(key));
}

// Steps 2 to 4 of a save, to a path already chosen.
Task<> writeProject(ProjectActionPorts ports, std::string path, project::ProjectSnapshot snapshot,
                    std::optional<service::engine::Picture> still) {
    auto writing = project::ProjectStore::saveTo(path, std::move(snapshot));
    const bool ok = co_await writing;
    if (ok) {
        auto adding = project::RecentProjectsStore::add(path);
        co_await adding;
        auto clearing = project::ProjectStore::clearBackup(path);
        co_await clearing;
        // The recent entry and the backup are dealt with even if the view has ended. The check
        // stands here because the next line reaches into the holders.
        if (ports.shown.expired()) co_return;
        ports.holders->activeProject().saved(path);
        if (still && ports.saveThumbnail) {
            auto thumbnail = ports.saveThumbnail(path, *still);
        }
    }
    say(ports, ok ? "project_saved" : "project_save_failed");
}

}  // namespace

// The session is a local copy, so clearing its active project leaves the holders' own alone.
// Transcript edits and the active path are emptied, so neither goes into the file.
project::ProjectSnapshot captureProject(support::EditorHolders& holders) {
    auto session = holders.session();
    session.activeProject = nullptr;
    auto snapshot = project::takeSnapshot(session);
    snapshot.transcriptEdits = bloc::editor::timeline::emptyList<bloc::editor::TranscriptEdit>();
    snapshot.activePath.reset();
    return snapshot;
}

// Tests a lowercased copy but keeps the name as typed: Film.APV stays, film.json becomes
// film.json.apv.
std::string withApvExtension(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.ends_with(".apv") ? path : path + ".apv";
}

std::optional<service::engine::Picture> stillOf(support::EditorHolders& holders) {
    const auto& picture = holders.playback().state().picture;
    if (!picture) return std::nullopt;
    return picture;
}

// A link to a regular file passes, since the test follows links. A missing path fails it without
// throwing, because ec is given, and ends as unreadable too.
Task<project::ProjectLoad> readProjectFile(std::string path) {
    std::error_code ec;
    // A folder or a FIFO is refused before anything opens it, so Open never hangs on one.
    if (!fs::is_regular_file(path, ec))
        return Task<project::ProjectLoad>::fromValue(std::unexpected(project::ProjectLoadError::unreadable));
    return project::ProjectStore::loadFrom(std::move(path));
}

Task<bool> applyProject(support::EditorHolders& holders, project::ProjectSnapshot snapshot) {
    return project::restoreSnapshot(holders.session(), std::move(snapshot), project::RestoreKind::projectFile);
}

// Waits for a frame; if the restore is done by then, finishLoad() runs at once, otherwise it runs
// one frame after the restore ends. The active reference is used only after shown is found alive,
// so the cubit must live at least as long as that view.
void finishLoadAfterFrame(bloc::editor::ActiveProjectCubit& active, std::optional<std::string> path, Task<bool> restoring,
                          std::function<void(std::function<void()>)> afterNextFrame, std::weak_ptr<bool> shown,
                          std::function<void()> then) {
    auto frame = afterNextFrame;
    frame([&active, path, restoring, afterNextFrame, shown, then] {
        if (shown.expired()) return;
        if (!restoring.done()) {
            // The nested call gets an already finished task, so its frame goes straight to
            // finishLoad() instead of waiting again.
            restoring.onComplete([&active, path, restoring, afterNextFrame, shown, then] {
                restoring.error();
                if (!shown.expired())
                    finishLoadAfterFrame(active, path, Task<bool>::fromValue(true), afterNextFrame, shown, then);
            });
            return;
        }
        active.finishLoad(path);
        if (then) then();
    });
}

// Without an active path this becomes a Save as. Otherwise the snapshot and the picture are taken
// before the first wait, so later edits do not enter the file.
Task<> saveProject(ProjectActionPorts ports) {
    const auto path = ports.holders->activeProject().state().activePath;
    if (!path) {
        auto asking = saveProjectAs(std::move(ports));
        co_await asking;
        co_return;
    }
    auto still = stillOf(*ports.holders);
    auto writing = writeProject(ports, *path, captureProject(*ports.holders), std::move(still));
    co_await writing;
}

Task<> saveProjectAs(ProjectActionPorts ports) {
    // The file holds the state at the moment of the command, whatever happens while the chooser is open.
    auto snapshot = captureProject(*ports.holders);
    auto still = stillOf(*ports.holders);
    support::SaveFileRequest request;
    request.title = tr("project_save_as");
    request.proposedName = kProposedProjectName;
    request.filter.extensions = {"apv"};
    while (true) {
        auto choosing = ports.files->saveFile(request);
        const auto picked = co_await choosing;
        if (!picked || ports.shown.expired()) co_return;
        const std::string path = withApvExtension(*picked);
        // The chooser asked about the name it was given; a different final name that exists is
        // shown to it again, so it asks about that one too.
        std::error_code ec;
        // Picking film gives film.apv. If that exists, the chooser opens again with it as the
        // current file, and accepting it makes path equal to the pick, which ends the loop.
        // symlink_status does not follow links, so a dangling one counts as existing.
        if (path != *picked && fs::exists(fs::symlink_status(path, ec))) {
            request.currentFile = path;
            continue;
        }
        auto writing = writeProject(ports, path, std::move(snapshot), std::move(still));
        co_await writing;
        co_return;
    }
}

Task<> openProject(ProjectActionPorts ports) {
    support::OpenFileRequest request;
    request.title = tr("project_open");
    request.filter.extensions = {"apv", "json"};
    auto choosing = ports.files->openFile(std::move(request));
    const auto picked = co_await choosing;
    if (!picked || ports.shown.expired()) co_return;
    auto opening = openPath(std::move(ports), *picked);
    co_await opening;
}

// The file is read before beginLoad(), so an unreadable one leaves the open project in place and
// its path is taken off the recent list.
Task<> openPath(ProjectActionPorts ports, std::string path) {
    auto& active = ports.holders->activeProject();
    if (active.state().dirty) {
        auto asking = ports.confirmDiscard();
        const bool discard = co_await asking;
        if (!discard || ports.shown.expired()) co_return;
    }
    auto reading = readProjectFile(path);
    auto file = co_await reading;
    if (ports.shown.expired()) co_return;
    if (!file) {
        auto removing = project::RecentProjectsStore::remove(path);
        say(ports, "project_open_failed");
        co_return;
    }
    auto& activeNow = ports.holders->activeProject();
    activeNow.beginLoad();
    auto restoring = applyProject(*ports.holders, std::move(*file));
    // The restore is handed on, not awaited, so this coroutine goes on while the frame callbacks
    // end the load.
    finishLoadAfterFrame(activeNow, path, restoring, ports.afterNextFrame, ports.shown);
    auto adding = project::RecentProjectsStore::add(path);
    say(ports, "project_opened");
}

}  // namespace talvo::ui::editor
