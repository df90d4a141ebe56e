/*
 * Holds the fixed size and rate rows and converts between them and a project's settings. The
 * constructor looks up the rows that match the project, the dialog changes the two indices, and
 * saved() turns them back into numbers on top of the project it was given. The order of the rows
 * therefore ties the lists, the form's indices and the combo boxes together.
 */
#include "ui/widget/editor/dialogs/export/project_settings_dialog_model.hpp"

namespace talvo::ui::editor {

const std::vector<ResolutionPreset>& resolutionPresets() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ResolutionPreset> rows = {{"3840×2160 (4K UHD)", 3840, 2160},
                                                       {"1920×1080 (Full HD)", 1920, 1080},
                                                       {"1280×720 (HD)", 1280, 720},
                                                       {"Źródło (oryginał)", 0, 0}};
    return rows;
}

const std::vector<FpsPreset>& fpsPresets() {
    // Rates are exact fractions: 24000/1001 is about 23.976 and 30000/1001 about 29.97, which a
    // whole number could not express.
    static const std::vector<FpsPreset> rows = {{"23.976", 24000, 1001}, {"24", 24, 1},       {"25", 25, 1},
                                                {"29.97", 30000, 1001},  {"30", 30, 1},       {"50", 50, 1},
                                                {"59.94", 60000, 1001},  {"60", 60, 1},       {"Źródło", 0, 0}};
    return rows;
}

// Members are initialised in the order of their declaration, and project_ is declared last, so the
// name is copied before the parameter is moved from. Declaring project_ above name would break
// that.
ProjectSettingsForm::ProjectSettingsForm(project::ProjectSettings project, std::optional<std::string> previewQuality)
    : name(project.name), previewQuality(platform::previewQualityFromName(previewQuality)),
      project_(std::move(project)) {
    const auto& sizes = resolutionPresets();
    // A 1280×720 project matches the third row and gives index 2. A size found in no row leaves
    // the index at its default of 0.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i].width == project_.width && sizes[i].height == project_.height) {
            resolution = i;
            break;
        }
    }
    const auto& rates = fpsPresets();
    for (std::size_t i = 0; i < rates.size(); ++i) {
        // Numerator and denominator are compared one by one, not as a quotient: 30/1 matches, 60/2
        // would not.
        if (rates[i].num == project_.fpsNum && rates[i].den == project_.fpsDen) {
            fps = i;
            break;
        }
    }
}

project::ProjectSettings ProjectSettingsForm::saved() const {
    auto first = name.find_first_not_of(" \t\r\n\f\v");
    std::string trimmed;
    // For "  Film " the first kept character is at 2 and the last at 5, so 5 - 2 + 1 = 4
    // characters are taken. A blank name has no such character; the check avoids calling substr
    // with npos, which would throw.
    if (first != std::string::npos) trimmed = name.substr(first, name.find_last_not_of(" \t\r\n\f\v") - first + 1);
    // Neither index is checked, so both must lie within their lists.
    const auto& size = resolutionPresets()[resolution];
    const auto& rate = fpsPresets()[fps];
    project::ProjectSettings::Changes changes;
    // A default-constructed ProjectSettings supplies the fallback name, so it is defined in one
    // place only.
    changes.name = trimmed.empty() ? project::ProjectSettings{}.name : trimmed;
    changes.width = size.width;
    changes.height = size.height;
    changes.fpsNum = rate.num;
    changes.fpsDen = rate.den;
    return project_.copyWith(changes);
}

int ProjectSettingsForm::previewMaxSide(platform::PreviewQuality quality, unsigned processors) {
    return platform::resolvePreviewMaxSide(quality, processors, false);
}

}  // namespace talvo::ui::editor
