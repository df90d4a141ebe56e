#pragma once
// The project settings form: name, frame size and rate chosen from fixed rows, saved together; the
// preview quality, which is a preference of the application and applies at once.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/platform/app_preferences.hpp"
#include "service/project/project_settings.hpp"

namespace talvo::ui::editor {

struct ResolutionPreset {
    std::string label;
    std::int32_t width = 0;  // 0 × 0: the size of the source
    std::int32_t height = 0;
};

struct FpsPreset {
    std::string label;
    std::int32_t num = 0;  // 0/0: the rate of the source
    std::int32_t den = 0;
};

const std::vector<ResolutionPreset>& resolutionPresets();
const std::vector<FpsPreset>& fpsPresets();

class ProjectSettingsForm {
public:
    // `previewQuality` is the stored preference's text, if any.
    ProjectSettingsForm(project::ProjectSettings project, std::optional<std::string> previewQuality);

    std::string name;
    std::size_t resolution = 0;  // into resolutionPresets()
    std::size_t fps = 0;         // into fpsPresets()
    platform::PreviewQuality previewQuality = platform::PreviewQuality::automatic;

    // The project's settings with the form's name (blank: the default name), size and rate; the
    // notes stay.
    project::ProjectSettings saved() const;
    // The longest preview side for a quality on a machine with that many processors.
    static int previewMaxSide(platform::PreviewQuality quality, unsigned processors);

private:
    project::ProjectSettings project_;
};

}  // namespace talvo::ui::editor
