#pragma once
// Moving a whole project between the editor's holders and a file the user names: saving, saving
// under a new name, opening. GTK-free: the choosers, the confirmation, the message bar and the
// frame clock are handed in, so every path is tested on virtual time.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/subtitles.hpp"
#include "pyrane/core/task.hpp"
#include "service/engine/engine_boundary.hpp"
#include "service/project/project_snapshot.hpp"
#include "service/project/project_store.hpp"

namespace talvo::bloc::editor {
class ActiveProjectCubit;
}
namespace talvo::ui::support {
class EditorHolders;
class FilePicker;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

// The name "Save project as…" proposes: the window title's name of an unsaved project, in the UI's
// language, with the project extension.
std::string proposedProjectName();
inline constexpr const char* kProposedSubtitlesName = "subtitles.srt";
// An SRT file larger than this is refused before it is read: subtitles of a long film are a few
// hundred kilobytes.
inline constexpr std::uintmax_t kSrtSizeCap = 8u << 20;
// The longest side of a project thumbnail.
inline constexpr int kThumbSide = 320;

// What the recent-projects dialog lists: both lists hold only files that still exist.
struct RecentListing {
    std::vector<std::string> pinned;
    std::vector<std::string> recent;
    std::map<std::string, std::string> thumbs;  // project path -> its thumbnail file
};

struct ProjectActionPorts {
    support::EditorHolders* holders = nullptr;
    support::FilePicker* files = nullptr;
    std::function<void(const std::string&)> showMessage;
    // Whether unsaved changes may be dropped; false when the question was closed any other way.
    std::function<pyrane::core::Task<bool>()> confirmDiscard;
    std::function<void(std::function<void()>)> afterNextFrame;
    // Stores the project's thumbnail from the still; unset, none is stored.
    std::function<pyrane::core::Task<>(std::string path, service::engine::Picture still)> saveThumbnail;
    // The recent-projects dialog: the path chosen, or none when it was closed without one.
    std::function<pyrane::core::Task<std::optional<std::string>>(RecentListing)> chooseRecent;
    // The liveness of the view the action started from.
    std::weak_ptr<bool> shown;
};

// The holders' document for a project file: no transcript edits and no active path.
project::ProjectSnapshot captureProject(support::EditorHolders& holders);
// The path unchanged when it ends with ".apv" in any case, else with ".apv" appended.
std::string withApvExtension(const std::string& path);
// The program monitor's last picture, or none.
std::optional<service::engine::Picture> stillOf(support::EditorHolders& holders);
// The project file at the path as a document; none for a missing, unreadable, damaged or newer
// file and at once for anything but a regular file (a folder, a FIFO that would never answer).
pyrane::core::Task<project::ProjectLoad> readProjectFile(std::string path);
// Hands each part of a document to its holder; finishes once the timeline is rebuilt.
pyrane::core::Task<bool> applyProject(support::EditorHolders& holders, project::ProjectSnapshot snapshot);
// Ends a load one frame after its restore has settled, so the restore's own changes pass while the
// load still keeps the project clean; then runs `then` (if the view is still shown).
void finishLoadAfterFrame(bloc::editor::ActiveProjectCubit& active, std::optional<std::string> path,
                          pyrane::core::Task<bool> restoring, std::function<void(std::function<void()>)> afterNextFrame,
                          std::weak_ptr<bool> shown, std::function<void()> then = {});

struct ThumbSize {
    int width = 0;
    int height = 0;
    bool operator==(const ThumbSize&) const = default;
};
// The thumbnail of a w by h still: scaled so its longer side is at most 320, halves rounded away
// from zero; none when a side would be below one pixel.
std::optional<ThumbSize> thumbnailSize(int width, int height);

// The new-project document: default settings and style, nothing in it.
project::ProjectSnapshot newProjectSnapshot();

enum class SrtReadError { unreadable, tooLarge, notText };
// The cues of an SRT file, read whole (up to the cap) off the UI thread and checked to be UTF-8
// before they are parsed; a text without one readable cue gives an empty list.
pyrane::core::Task<std::expected<std::vector<bloc::editor::SubtitleCue>, SrtReadError>> readSrtFile(std::string path);
// The path with ".srt" appended unless it ends with it in any case.
std::string withSrtExtension(const std::string& path);

pyrane::core::Task<> saveProject(ProjectActionPorts ports);
pyrane::core::Task<> saveProjectAs(ProjectActionPorts ports);
pyrane::core::Task<> openProject(ProjectActionPorts ports);
pyrane::core::Task<> openPath(ProjectActionPorts ports, std::string path);
// Asks before dropping unsaved changes, then leaves an empty, clean, untitled project and no
// recovery copy.
pyrane::core::Task<> newProject(ProjectActionPorts ports);
// The recent and pinned projects with their thumbnails in the dialog; the chosen one is opened.
pyrane::core::Task<> openRecent(ProjectActionPorts ports);
// Replaces every cue with those of a chosen SRT file, as one undo step.
pyrane::core::Task<> importSrt(ProjectActionPorts ports);
// Writes the cues to a chosen file as SRT.
pyrane::core::Task<> exportSrt(ProjectActionPorts ports);

}  // namespace talvo::ui::editor
