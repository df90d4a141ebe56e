// The about box: the toolkit's own window with the name, the version, the word mark as its icon
// and the registry's licence notices, each listed once however often it opens; and the logo
// widget drawing the assets' SVG.
#include <gtest/gtest.h>

#include "../support/shell_widget.hpp"
#include "di/editor_dependencies.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/branding/about_box.hpp"
#include "ui/widget/branding/app_logo.hpp"
#include "ui/widget/branding/licenses.hpp"
#include "test_paths.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace branding = ui::widget::branding;

// Counts matches that do not overlap, as the search goes on after the end of each one. The part
// must not be empty, or the position would not move on.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class AboutBox : public ShellWidgetTest {
protected:
    // Points the branding code at the assets folder of the source tree, where the icon and the
    // logo are read from.
    void prepare() override { branding::setAssetsFolder(std::filesystem::path(talvo::test_paths::sourceDir()) / "assets"); }
};

TEST_F(AboutBox, NameVersionIconAndEachNoticeOnceHoweverOftenOpened) {
    // Registered twice on purpose: the counts below still expect each notice once.
    di::registerNativeLicenses();
    di::registerNativeLicenses();
    auto& about = branding::showAboutBox(shell->editorContext());
    ASSERT_TRUE(t::waitUntil([&] { return about.get_mapped(); }));
    EXPECT_EQ(about.get_program_name(), "Talvo");
    EXPECT_EQ(about.get_version(), "1.0.0");
    EXPECT_EQ(about.get_transient_for(), &window.window());
    EXPECT_FALSE(std::string(about.get_copyright()).empty());
    auto logo = about.get_logo();
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->get_width(), 40);
    EXPECT_EQ(logo->get_height(), 40);
    // The word mark's near-white letters lie across the icon's middle row, inside its edges.
    auto icon = branding::aboutIcon();
    // Counts the pixels on row 20 of 40 that are close to the letter colour. The distance of 60
    // allows for edges blended by smoothing at this small size.
    int lit = 0;
    for (int x = 0; x < 40; ++x)
        if (t::colourDistance(t::pixelAt(icon, x, 20), ui::support::theme::brandText) < 60) ++lit;
    EXPECT_GT(lit, 4);
    // The corner must be fully transparent, so the icon brings no background box.
    EXPECT_EQ(t::pixelAt(icon, 0, 0), 0u);
    t::shoot(about, "about-box");

    // The first round reads the text of the first showing; the second reads it after the box was
    // closed and shown again, when appending instead of replacing would give a count of 2.
    for (int round = 0; round < 2; ++round) {
        const std::string text = about.get_license();
        for (const char* package : {"H.264 / HEVC (patent notice)", "FFmpeg (libavcodec/format/util/swscale/swresample), LAME",
                                    "libvpx, libaom (AV1), dav1d, libopus", "Oxanium (brand typeface)", "AI models"})
            EXPECT_EQ(occurrences(text, package), 1u) << package << " in round " << round;
        EXPECT_NE(text.find("SIL Open Font License"), std::string::npos);
        EXPECT_EQ(text.find("No HEVC decoder"), std::string::npos);
        // The delete response is what the window's close button sends. It only hides the box, and
        // the next showing must return the same object.
        about.response(Gtk::RESPONSE_DELETE_EVENT);
        ASSERT_TRUE(t::waitUntil([&] { return !about.get_mapped(); }));
        EXPECT_EQ(&branding::showAboutBox(shell->editorContext()), &about);
        ASSERT_TRUE(t::waitUntil([&] { return about.get_mapped(); }));
    }
    // The licence page (the toolkit's own toggle, labelled with a mnemonic).
    bool paged = false;
    // The toggle is found by part of its label, because a mnemonic underscore may stand before the
    // word.
    for (auto* button : t::findAll<Gtk::ToggleButton>(about))
        if (std::string(button->get_label()).find("License") != std::string::npos) {
            button->set_active(true);
            paged = true;
        }
    EXPECT_TRUE(paged);
    // Lets the page lay itself out before the picture is taken.
    for (int i = 0; i < 5; ++i) t::pump();
    t::shoot(about, "about-box-licence");
    about.hide();
}

TEST_F(AboutBox, TheLogoWidgetDrawsTheAssetAtItsSize) {
    branding::AppLogo logo(branding::kLogoIcon, 20, 20);
    t::TestWindow logoWindow(60, 40);
    logoWindow.setChild(logo);
    logoWindow.present();
    // The widget has no size until its window has been laid out, so a snapshot before this would
    // not show it at 20 pixels.
    ASSERT_TRUE(t::waitUntil([&] { return logo.get_allocated_width() == 20; }));
    auto pixels = t::shoot(logo, "app-logo-20");
    EXPECT_EQ(pixels->get_height(), 20);
    // These probe fixed pixels of the 20 x 20 drawing, so they hold for this size only. The
    // tolerances leave room for colours blended at the edges of shapes.
    EXPECT_LE(t::colourDistance(t::pixelAt(pixels, 2, 10), ui::support::theme::selectionBlue), 8);
    EXPECT_LE(t::colourDistance(t::pixelAt(pixels, 9, 9), ui::support::theme::brandText), 24);
    EXPECT_LE(t::colourDistance(t::pixelAt(pixels, 10, 16), ui::support::theme::timelineAccent), 40);
}

}  // namespace
}  // namespace talvo::testing
