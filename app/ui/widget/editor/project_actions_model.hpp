#pragma once
// Moving a whole project between the editor's holders and a file the user names: saving, saving
// under a new name, opening. GTK-free: the choosers, the confirmation, the message bar and the
// frame clock are handed in, so every path is tested on virtual time.
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

inline constexpr const char* kProposedProjectName = "projekt.apv";

struct ProjectActionPorts {
    support::EditorHolders* holders = nullptr;
    support::FilePicker* files = nullptr;
    std::function<void(const std::string&)> showMessage;
    // Whether unsaved changes may be dropped; false when the question was closed any other way.
    std::function<pyrane::core::Task<bool>()> confirmDiscard;
    std::function<void(std::function<void()>)> afterNextFrame;
    // Stores the project's thumbnail from the still; unset, none is stored.
    std::function<pyrane::core::Task<>(std::string path, service::engine::Picture still)> saveThumbnail;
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

pyrane::core::Task<> saveProject(ProjectActionPorts ports);
pyrane::core::Task<> saveProjectAs(ProjectActionPorts ports);
pyrane::core::Task<> openProject(ProjectActionPorts ports);
pyrane::core::Task<> openPath(ProjectActionPorts ports, std::string path);

}  // namespace talvo::ui::editor
