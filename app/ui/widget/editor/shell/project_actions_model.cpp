/*
 * Runs the project and subtitle commands as coroutines over the ports they are given. Both saves
 * end in writeProject, which writes the file and then brings the recent list, the backup and the
 * active project into line. Opening a file and picking a recent one meet in openPath, which reads
 * the document before it touches the editor, then restores it between beginLoad and finishLoad. A
 * view can close during any wait, so the commands test `shown` before they go back to the holders.
 * Ports are taken by value, because a coroutine outlives the call that started it.
 */
#include "ui/widget/editor/shell/project_actions_model.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bloc/editor/active_project_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/srt.hpp"
#include "pyrane/platform/localization.hpp"
#include "service/project/project_store.hpp"
#include "service/project/session_document.hpp"
#include "service/project/small_stores.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/failure_text_model.hpp"
#include "ui/support/file_picker.hpp"

namespace talvo::ui::editor {

namespace fs = std::filesystem;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace {

// Stays silent when the view has gone or no message port is set, so callers can report a result
// without testing either.
void say(const ProjectActionPorts& ports, const char* key, const std::vector<std::string>& args = {}) {
    if (!ports.shown.expired() && ports.showMessage) ports.showMessage(tr(key, args));
}

std::string lowerCase(std::string text) {
    // The unsigned char matters: bytes of non-ASCII names can be negative as plain char, and
    // std::tolower is undefined for those.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Asks the save chooser for a path and adds the extension; a final name other than the one the
// chooser asked about that already exists is shown to it again, so it asks about that one too.
Task<std::optional<std::string>> chooseSavePath(support::FilePicker& files, support::SaveFileRequest request,
                                                std::weak_ptr<bool> shown,
                                                std::string (*withExtension)(const std::string&)) {
    while (true) {
        auto choosing = files.saveFile(request);
        const auto picked = co_await choosing;
        // A cancelled chooser and a closed view give the same answer, so callers have one case to
        // test before they write.
        if (!picked || shown.expired()) co_return std::nullopt;
        const std::string path = withExtension(*picked);
        std::error_code ec;
        // Picking "film" while "film.apv" exists shows the chooser again with "film.apv";
        // accepting that leaves the name unchanged and ends the loop. The link itself is examined,
        // not its target, so a dangling link counts as existing too.
        if (path != *picked && fs::exists(fs::symlink_status(path, ec))) {
            request.currentFile = path;
            continue;
        }
        co_return path;
    }
}

// Steps 2 to 4 of a save, to a path already chosen.
Task<> writeProject(ProjectActionPorts ports, std::string path, project::ProjectSnapshot snapshot,
                    std::optional<service::engine::Picture> still) {
    // The recent list, the backup and the active project are touched after a successful write, so
    // a failed save leaves the recovery backup in place.
    auto writing = project::ProjectStore::saveTo(path, std::move(snapshot));
    const auto saved = co_await writing;
    if (saved) {
        auto adding = project::RecentProjectsStore::add(path);
        co_await adding;
        auto clearing = project::ProjectStore::clearBackup(path);
        co_await clearing;
        // The file is already on disk, so the two store updates above run even when the view has
        // closed; the holders below may be gone by then.
        if (ports.shown.expired()) co_return;
        ports.holders->activeProject().saved(path);
        if (still && ports.saveThumbnail) {
            // Not awaited: the saved message does not wait for the thumbnail.
            auto thumbnail = ports.saveThumbnail(path, *still);
        }
    }
    if (saved) say(ports, "project_saved");
    else say(ports, "project_save_failed_because", {support::failureCause(saved.error())});
}

}  // namespace

project::ProjectSnapshot captureProject(support::EditorHolders& holders) {
    auto session = holders.session();
    // The session is a local copy, so this and the two changes to the snapshot below leave the
    // editor's own state alone.
    session.activeProject = nullptr;
    auto snapshot = project::takeSnapshot(session);
    snapshot.transcriptEdits = bloc::editor::timeline::emptyList<bloc::editor::TranscriptEdit>();
    snapshot.activePath.reset();
    return snapshot;
}

// The test uses a lower-case copy and the result keeps the user's spelling: "Film.APV" stays as it
// is, and "film.json" becomes "film.json.apv".
std::string withApvExtension(const std::string& path) { return lowerCase(path).ends_with(".apv") ? path : path + ".apv"; }

std::string withSrtExtension(const std::string& path) { return lowerCase(path).ends_with(".srt") ? path : path + ".srt"; }

std::optional<ThumbSize> thumbnailSize(int width, int height) {
    if (width < 1 || height < 1) return std::nullopt;
    const int longest = std::max(width, height);
    // Small pictures are not enlarged: 200 by 100 stays so, while 1920 by 1080 is scaled by
    // 320/1920 to 320 by 180. The cast keeps the division from being cut to zero.
    const double scale = longest <= kThumbSide ? 1.0 : double(kThumbSide) / longest;
    const ThumbSize size{static_cast<int>(std::lround(width * scale)), static_cast<int>(std::lround(height * scale))};
    // A very long, thin picture can round to nothing: 4000 by 5 is scaled by 0.08, and its height
    // of 0.4 becomes 0.
    if (size.width < 1 || size.height < 1) return std::nullopt;
    return size;
}

project::ProjectSnapshot newProjectSnapshot() { return project::ProjectSnapshot{}; }

Task<std::expected<std::vector<bloc::editor::SubtitleCue>, SrtReadError>> readSrtFile(std::string path) {
    using Result = std::expected<std::vector<bloc::editor::SubtitleCue>, SrtReadError>;
    return pyrane::core::runInBackground([path = std::move(path)]() -> Result {
        std::error_code ec;
        // A folder or a FIFO is refused before anything opens it.
        if (!fs::is_regular_file(path, ec)) return std::unexpected(SrtReadError::unreadable);
        const auto size = fs::file_size(path, ec);
        if (ec) return std::unexpected(SrtReadError::unreadable);
        // The cap itself is allowed: a file of exactly 8388608 bytes passes and one byte more is
        // refused.
        if (size > kSrtSizeCap) return std::unexpected(SrtReadError::tooLarge);
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::unexpected(SrtReadError::unreadable);
        // One byte more than the cap tells a file that grew since it was measured.
        std::string text(kSrtSizeCap + 1, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // A file shorter than the buffer sets the end and fail flags, which is the normal case
        // here, so the bad flag alone is tested.
        if (in.bad()) return std::unexpected(SrtReadError::unreadable);
        // Cuts off the zero bytes the buffer was filled with. This has to come before the UTF-8
        // check, which would refuse them.
        text.resize(static_cast<std::size_t>(in.gcount()));
        if (text.size() > kSrtSizeCap) return std::unexpected(SrtReadError::tooLarge);
        // With its length given, the check also refuses NUL bytes, so binary files fail here.
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            return std::unexpected(SrtReadError::notText);
        return bloc::editor::parseSrt(text);
    });
}

std::optional<service::engine::Picture> stillOf(support::EditorHolders& holders) {
    const auto& picture = holders.playback().state().picture;
    if (!picture) return std::nullopt;
    return picture;
}

Task<project::ProjectLoad> readProjectFile(std::string path) {
    // A folder or a FIFO is refused before anything opens it, so Open never hangs on one; asked on
    // a worker, as a slow mount may take long to answer.
    auto looking = pyrane::core::runInBackground([path] {
        // With an error code the test answers false instead of throwing, so a path that cannot be
        // examined ends as unreadable, like a missing one.
        std::error_code ec;
        return fs::is_regular_file(path, ec);
    });
    if (!co_await looking) co_return std::unexpected(project::ProjectLoadError::unreadable);
    auto loading = project::ProjectStore::loadFrom(std::move(path));
    co_return co_await loading;
}

// Used for an opened file and for the empty document of a new project alike, so both go through
// the same restore.
Task<bool> applyProject(support::EditorHolders& holders, project::ProjectSnapshot snapshot) {
    return project::restoreSnapshot(holders.session(), std::move(snapshot), project::RestoreKind::projectFile);
}

// Waits one frame and then looks at the restore. If that has settled, the load ends there; if not,
// the function waits for it and starts over, which adds one more frame. Whether the restore
// succeeded is not looked at: the load ends in both cases. The reference to `active` is used after
// `shown` has been tested, since it goes with the editor.
void finishLoadAfterFrame(bloc::editor::ActiveProjectCubit& active, std::optional<std::string> path, Task<bool> restoring,
                          std::function<void(std::function<void()>)> afterNextFrame, std::weak_ptr<bool> shown,
                          std::function<void()> then) {
    auto frame = afterNextFrame;
    frame([&active, path, restoring, afterNextFrame, shown, then] {
        if (shown.expired()) return;
        if (!restoring.done()) {
            restoring.onComplete([&active, path, restoring, afterNextFrame, shown, then] {
                restoring.error();
                // The restore has settled by now, so a finished task takes its place; the second
                // round finds it done and goes straight to finishLoad after its frame.
                if (!shown.expired())
                    finishLoadAfterFrame(active, path, Task<bool>::fromValue(true), afterNextFrame, shown, then);
            });
            return;
        }
        active.finishLoad(path);
        if (then) then();
    });
}

Task<> saveProject(ProjectActionPorts ports) {
    // Copied, as the state it comes from can change while the save waits.
    const auto path = ports.holders->activeProject().state().activePath;
    if (!path) {
        auto asking = saveProjectAs(std::move(ports));
        co_await asking;
        co_return;
    }
    // The picture and the document are both taken before the first wait, so the thumbnail and the
    // file show the same moment.
    auto still = stillOf(*ports.holders);
    auto writing = writeProject(ports, *path, captureProject(*ports.holders), std::move(still));
    co_await writing;
}

std::string proposedProjectName() { return tr("project_untitled") + ".apv"; }

Task<> saveProjectAs(ProjectActionPorts ports) {
    // The file holds the state at the moment of the command, whatever happens while the chooser is open.
    auto snapshot = captureProject(*ports.holders);
    // Taken together with the snapshot, so the thumbnail matches the saved state and not the frame
    // on show when the chooser closes.
    auto still = stillOf(*ports.holders);
    support::SaveFileRequest request;
    request.title = tr("project_save_as");
    request.proposedName = proposedProjectName();
    request.filter.extensions = {"apv"};
    auto choosing = chooseSavePath(*ports.files, std::move(request), ports.shown, withApvExtension);
    const auto path = co_await choosing;
    if (!path) co_return;
    auto writing = writeProject(ports, *path, std::move(snapshot), std::move(still));
    co_await writing;
}

Task<> openProject(ProjectActionPorts ports) {
    support::OpenFileRequest request;
    request.title = tr("project_open");
    request.filter.extensions = {"apv", "json"};
    auto choosing = ports.files->openFile(std::move(request));
    const auto picked = co_await choosing;
    if (!picked || ports.shown.expired()) co_return;
    // The question about unsaved changes comes in openPath, after the file is chosen, so
    // cancelling the chooser asks nothing.
    auto opening = openPath(std::move(ports), *picked);
    co_await opening;
}

Task<> openPath(ProjectActionPorts ports, std::string path) {
    auto& active = ports.holders->activeProject();
    // A clean project is replaced without a question; a dirty one stays unless Discard is pressed.
    if (active.state().dirty) {
        auto asking = ports.confirmDiscard();
        const bool discard = co_await asking;
        if (!discard || ports.shown.expired()) co_return;
    }
    // The file is read before beginLoad, so one that cannot be read leaves the current project as
    // it was.
    auto reading = readProjectFile(path);
    auto file = co_await reading;
    if (ports.shown.expired()) co_return;
    if (!file) {
        // A path that failed to open leaves the recent list. The removal runs on its own, and the
        // message does not wait for it.
        auto removing = project::RecentProjectsStore::remove(path);
        say(ports, "project_open_failed");
        co_return;
    }
    auto& activeNow = ports.holders->activeProject();
    // Must come before applyProject, whose changes to the holders would otherwise count as edits
    // by the user.
    activeNow.beginLoad();
    auto restoring = applyProject(*ports.holders, std::move(*file));
    finishLoadAfterFrame(activeNow, path, restoring, ports.afterNextFrame, ports.shown);
    auto adding = project::RecentProjectsStore::add(path);
    say(ports, "project_opened");
}

Task<> newProject(ProjectActionPorts ports) {
    if (ports.holders->activeProject().state().dirty) {
        auto asking = ports.confirmDiscard();
        const bool discard = co_await asking;
        if (!discard) co_return;
    }
    // Placed after the question so that one test covers both ways here, asked or not.
    if (ports.shown.expired()) co_return;
    auto& active = ports.holders->activeProject();
    active.beginLoad();
    auto restoring = applyProject(*ports.holders, newProjectSnapshot());
    // No path makes the project untitled, so the next save asks for a name.
    finishLoadAfterFrame(active, std::nullopt, restoring, ports.afterNextFrame, ports.shown);
    // The recovery copy goes last, once the user has agreed to lose the changes; cancelling the
    // question keeps it.
    auto clearing = project::ProjectStore::clear();
    co_await clearing;
}

Task<> openRecent(ProjectActionPorts ports) {
    RecentListing listing;
    auto loadingRecent = project::RecentProjectsStore::load();
    listing.recent = co_await loadingRecent;
    auto loadingPinned = project::RecentProjectsStore::loadPinned();
    listing.pinned = co_await loadingPinned;
    // Thumbnails are looked up for the pinned and the recent paths together. A project without one
    // gets no entry, and its row keeps the film icon.
    for (const auto& path : project::orderForDisplay(listing.pinned, listing.recent)) {
        auto finding = project::RecentProjectsStore::findThumb(path);
        if (auto thumb = co_await finding) listing.thumbs.emplace(path, thumb->string());
    }
    // The loading above fills a local listing and needs no liveness test in between; the dialog is
    // the first step that needs the view.
    if (ports.shown.expired() || !ports.chooseRecent) co_return;
    auto choosing = ports.chooseRecent(std::move(listing));
    const auto chosen = co_await choosing;
    if (!chosen || ports.shown.expired()) co_return;
    auto opening = openPath(std::move(ports), *chosen);
    co_await opening;
}

Task<> importSrt(ProjectActionPorts ports) {
    support::OpenFileRequest request;
    request.title = tr("subs_import");
    request.filter.extensions = {"srt"};
    auto choosing = ports.files->openFile(std::move(request));
    const auto picked = co_await choosing;
    if (!picked || ports.shown.expired()) co_return;
    auto reading = readSrtFile(*picked);
    auto cues = co_await reading;
    if (ports.shown.expired()) co_return;
    if (!cues) {
        // The three read errors share this one message.
        say(ports, "subs_import_failed");
        co_return;
    }
    // Counted before the cues are moved out, since the vector's size cannot be relied on
    // afterwards.
    const auto count = cues->size();
    ports.holders->subtitles().setCues(std::move(*cues));
    say(ports, "subs_imported", {std::to_string(count)});
}

Task<> exportSrt(ProjectActionPorts ports) {
    // A reference into the holder, so it is used up before the first wait; during the wait the
    // cues may change.
    const auto& cues = ports.holders->subtitles().cues();
    // Tested before the chooser opens, so nobody is asked to name a file that would hold nothing.
    if (cues.empty()) {
        say(ports, "subs_none");
        co_return;
    }
    // The file holds the cues of the moment of the command.
    std::string text = bloc::editor::toSrt(cues);
    support::SaveFileRequest request;
    request.title = tr("subs_export");
    request.proposedName = kProposedSubtitlesName;
    request.filter.extensions = {"srt"};
    auto choosing = chooseSavePath(*ports.files, std::move(request), ports.shown, withSrtExtension);
    const auto path = co_await choosing;
    if (!path) co_return;
    // A failed write ends here: the error goes on to the uncaught-error reports, with no message.
    auto writing = pyrane::core::runInBackground([path = *path, text = std::move(text)] {
        GError* error = nullptr;
        // GLib writes a temporary file and renames it over the target, so a write that fails
        // midway does not leave a half-written subtitle file under the chosen name.
        if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), &error)) {
            // The text is copied because g_error_free releases the message with the error.
            std::string why = error ? error->message : "unknown error";
            if (error) g_error_free(error);
            throw std::runtime_error("Could not write the subtitles file: " + why);
        }
    });
    co_await writing;
    say(ports, "subs_exported");
}

}  // namespace talvo::ui::editor
