/*
 * Checks how a project's stored settings open in the settings form and what the form hands back on
 * saving. A ProjectSettings goes into the form with an optional preview quality string, the chosen
 * preset rows are looked up by index, and saved() is compared with the expected values.
 */
#include <gtest/gtest.h>

#include "ui/widget/editor/dialogs/export/project_settings_dialog_model.hpp"

namespace editor = talvo::ui::editor;
namespace platform = talvo::platform;
using talvo::project::ProjectSettings;

TEST(ProjectSettingsFormTest, OpensOnTheMatchingRowsOrTheFirstAndSavesThem) {
    struct Case {
        int w, h, num, den;
        const char *size, *rate;
        int savedW, savedH, savedNum, savedDen;
    };
    // 2560×1440 at 48/1 matches no row, so the form opens on 3840×2160 and 23.976, and saving
    // replaces the stored values. Zeros have a source row of their own and come back as zeros.
    for (auto c : {Case{2560, 1440, 48, 1, "3840×2160 (4K UHD)", "23.976", 3840, 2160, 24000, 1001},
                   Case{1280, 720, 30000, 1001, "1280×720 (HD)", "29.97", 1280, 720, 30000, 1001},
                   Case{0, 0, 0, 0, "Źródło (oryginał)", "Źródło", 0, 0, 0, 0}}) {
        ProjectSettings p;
        p.width = c.w;
        p.height = c.h;
        p.fpsNum = c.num;
        p.fpsDen = c.den;
        p.notes = "keep me";
        editor::ProjectSettingsForm form(p, std::nullopt);
        EXPECT_EQ(editor::resolutionPresets()[form.resolution].label, c.size);
        EXPECT_EQ(editor::fpsPresets()[form.fps].label, c.rate);
        auto saved = form.saved();
        EXPECT_EQ(saved.width, c.savedW);
        EXPECT_EQ(saved.height, c.savedH);
        EXPECT_EQ(saved.fpsNum, c.savedNum);
        EXPECT_EQ(saved.fpsDen, c.savedDen);
        EXPECT_EQ(saved.notes, "keep me");
    }
}

TEST(ProjectSettingsFormTest, NamesAndPreviewQuality) {
    ProjectSettings p;
    p.name = "Cut";
    editor::ProjectSettingsForm form(p, std::string("performance"));
    EXPECT_EQ(form.previewQuality, platform::PreviewQuality::performance);
    // Outer spaces are trimmed before the empty check, so three spaces fall back to the default
    // name just as an empty string does.
    for (auto [typed, expected] : {std::pair{"  Holiday  ", "Holiday"}, {"   ", "Talvo Project"}, {"", "Talvo Project"}}) {
        form.name = typed;
        EXPECT_EQ(form.saved().name, expected) << typed;
    }
    // An unknown quality string falls back to automatic.
    EXPECT_EQ(editor::ProjectSettingsForm(p, std::string("sharp")).previewQuality, platform::PreviewQuality::automatic);
    EXPECT_EQ(editor::ProjectSettingsForm::previewMaxSide(platform::PreviewQuality::performance, 16), 640);
    EXPECT_EQ(editor::ProjectSettingsForm::previewMaxSide(platform::PreviewQuality::automatic, 8), 1280);
    EXPECT_EQ(editor::ProjectSettingsForm::previewMaxSide(platform::PreviewQuality::automatic, 4), 854);
}
