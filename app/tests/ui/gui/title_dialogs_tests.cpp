// The title editor with its preview and font picker, the subtitle style dialog, the cue editor
// and title generation inside the editor shell, over the real holders and a font index of its own
// over copied system fonts; shots of every dialog.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/program_under_test.hpp"
#include "../support/shell_widget.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "service/platform/system_fonts.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/titles/title_dialog_controls.hpp"
#include "ui/widget/editor/dialogs/titles/font_picker.hpp"
#include "ui/widget/editor/dialogs/titles/font_picker_model.hpp"
#include "ui/widget/editor/dialogs/titles/font_picker_paint.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/dialogs/titles/title_dialogs.hpp"
#include "ui/widget/editor/dialogs/titles/title_editor_dialog.hpp"
#include "ui/widget/editor/dialogs/titles/title_editor_dialog_model.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
using bloc::editor::timeline::TitleSpec;

// A private folder of copied font files: what the picker lists comes from these alone.
const fs::path& fontFolder() {
    static const fs::path dir = [] {
        auto d = talvo::ui::testing::runFolder("title-fonts");
        fs::create_directories(d);
        for (const char* f : {"dejavu/DejaVuSans.ttf", "dejavu/DejaVuSerif.ttf", "liberation2/LiberationSans-Regular.ttf",
                              "liberation2/LiberationMono-Regular.ttf", "noto/NotoSerif-Regular.ttf"}) {
            const fs::path from = fs::path("/usr/share/fonts/truetype") / f;
            if (fs::exists(from)) fs::copy_file(from, d / from.filename(), fs::copy_options::overwrite_existing);
        }
        // A symbol face, whose letters are pictures.
        const fs::path symbols = "/usr/share/fonts/opentype/urw-base35/D050000L.otf";
        if (fs::exists(symbols)) fs::copy_file(symbols, d / symbols.filename(), fs::copy_options::overwrite_existing);
        return d;
    }();
    return dir;
}

class TitleDialogs : public ShellWidgetTest {
protected:
    void configure(ui::view::EditorShellOptions& options) override { ui::editor::installTitleDialogHooks(options.hooks); }
    ui::support::EditorContext& context() { return shell->editorContext(); }
    bool waitFor(const std::function<bool()>& done) { return t::pumpUntil(*vl, done, 60s, 16ms); }
    // Presses a button of the dialog, also one scrolled out of view in its column.
    void press(const std::string& name) {
        auto* button = dynamic_cast<Gtk::Button*>(placed(name));
        ASSERT_TRUE(button) << name;
        button->clicked();
        t::pump();
    }
    template <class W>
    W* as(const std::string& name) {
        return dynamic_cast<W*>(placed(name));
    }

    // Scrolls the dialog's column until the widget is in view, for a press through the X server.
    void reveal(Gtk::Widget& widget) {
        Gtk::Widget* up = widget.get_parent();
        while (up && !dynamic_cast<Gtk::ScrolledWindow*>(up)) up = up->get_parent();
        auto* column = dynamic_cast<Gtk::ScrolledWindow*>(up);
        ASSERT_TRUE(column);
        // The form inside the column's viewport: its coordinates do not move as the column scrolls.
        Gtk::Widget* form = column->get_child();
        if (auto* viewport = dynamic_cast<Gtk::Viewport*>(form)) form = viewport->get_child();
        int x = 0, y = 0;
        ASSERT_TRUE(widget.translate_coordinates(*form, 0, 0, x, y));
        column->get_vadjustment()->set_value(std::max(0, y - 40));
        for (int i = 0; i < 5; ++i) t::pump();
    }
    // Pixels of the preview tinted like `colour`: its strongest channel leads the other two, as
    // where the colour is blended, blurred or shaded into another.
    int previewPixelsLike(std::uint32_t colour) {
        auto channels = [](std::uint32_t c) { return std::array<int, 3>{int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)}; };
        const auto want = channels(colour);
        const auto lead = static_cast<std::size_t>(std::max_element(want.begin(), want.end()) - want.begin());
        const auto pixels = t::snapshot(*placed("title-preview"));
        int n = 0;
        for (int y = 0; y < pixels->get_height(); ++y)
            for (int x = 0; x < pixels->get_width(); ++x) {
                const auto c = channels(t::pixelAt(pixels, x, y));
                bool leads = true;
                for (std::size_t i = 0; i < 3; ++i) leads = leads && (i == lead || c[lead] - c[i] > 30);
                n += leads;
            }
        return n;
    }
    platform::SystemFonts fonts{{fontFolder().string()}};
    ui::editor::ScopedFontCatalog catalog{fonts};
};

TEST_F(TitleDialogs, TypingDraggingObjectsAndApplyInTheTitleEditor) {
    TitleSpec given;
    given.text = "";
    given.fontSize = 250;  // outside the slider: kept
    auto editing = context().hooks.editTitle(context(), given);
    auto* preview = placed("title-preview");
    ASSERT_TRUE(preview);
    ASSERT_TRUE(waitFor([&] { return preview->get_allocated_width() > 100; }));
    shot("title-editor-empty");
    const auto before = t::snapshot(*preview);

    // Keystrokes reach the text view and the preview follows at once.
    auto* text = as<Gtk::TextView>("title-text");
    ASSERT_TRUE(text);
    text->grab_focus();
    t::typeText(window.window(), "Hi <b>");
    t::pump();
    EXPECT_EQ(text->get_buffer()->get_text(), "Hi <b>");
    const auto after = t::snapshot(*preview);
    int changed = 0;
    for (int y = 0; y < before->get_height(); y += 2)
        for (int x = 0; x < before->get_width(); x += 2) changed += t::pixelAt(before, x, y) != t::pixelAt(after, x, y);
    EXPECT_GT(changed, 20);

    // A fast drag moves the text; its position slider follows.
    const double w = preview->get_allocated_width(), h = preview->get_allocated_height();
    t::drag(*preview, w / 2, h / 2, w / 2 + 40, h / 2 + 20, 4);
    t::pump();
    auto* posX = t::findAs<Gtk::Label>(*placed("title-pos-x"), "slider-value");
    ASSERT_TRUE(posX);
    EXPECT_NE(posX->get_text(), "0");

    // Objects: a band, an ellipse, a picture that answers with a path and one that is cancelled.
    press("title-add-rect");
    press("title-add-ellipse");
    picker->answers = {std::string("/pictures/logo.PNG"), std::nullopt};
    press("title-add-image");
    press("title-add-image");
    t::pump();
    ASSERT_EQ(picker->opens.size(), 2u);
    const auto& patterns = picker->opens[0].filter.extensions;
    for (const char* e : {"png", "PNG", "tif", "TIFF", "webp", "JPEG"})
        EXPECT_NE(std::find(patterns.begin(), patterns.end(), e), patterns.end()) << e;
    ASSERT_TRUE(waitFor([&] { return find("title-item-2") != nullptr; }));
    EXPECT_EQ(find("title-item-3"), nullptr);
    press("title-shadow");
    press("title-gradient");
    shot("title-editor-objects");

    t::clickCentre(*placed("title-apply"));
    ASSERT_TRUE(waitFor([&] { return editing.done(); }));
    ASSERT_TRUE(editing.result());
    const auto& spec = *editing.result();
    EXPECT_EQ(spec.text, "Hi <b>");
    EXPECT_EQ(spec.fontSize, 250);
    EXPECT_TRUE(spec.shadow);
    EXPECT_TRUE(spec.gradient);
    EXPECT_NE(spec.offsetX, 0);
    ASSERT_EQ(spec.items.size(), 3u);
    EXPECT_EQ(spec.items[2].imagePath, "/pictures/logo.PNG");

    // Escape dismisses with nothing.
    auto again = context().hooks.editTitle(context(), spec);
    ASSERT_TRUE(placed("title-preview"));
    t::key(window.window(), GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return again.done(); }));
    EXPECT_FALSE(again.result());
}

// The shadow and gradient colour rows appear with their flag, their swatches take a real press,
// and the pick reaches the preview and the applied title.
TEST_F(TitleDialogs, ShadowAndGradientRowsShowSwatchesThatTakeAPick) {
    TitleSpec given;
    given.text = "HELLO";
    given.fontSize = 160;
    auto editing = context().hooks.editTitle(context(), given);
    ASSERT_TRUE(waitFor([&] { return placed("title-preview")->get_allocated_width() > 100; }));
    EXPECT_EQ(find("title-shadow-color"), nullptr);
    EXPECT_EQ(find("title-gradient-color"), nullptr);

    struct Row {
        const char* flag;
        const char* swatches;
        std::size_t pick;
    };
    const Row rows[] = {{"title-shadow", "title-shadow-color", 2}, {"title-gradient", "title-gradient-color", 5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flag);
        const std::uint32_t colour = ui::editor::kTitlePalette[row.pick];
        const int before = previewPixelsLike(colour);
        reveal(*placed(row.flag));
        t::clickCentre(*placed(row.flag));
        auto* swatches = placed(row.swatches);
        ASSERT_TRUE(swatches);
        EXPECT_GE(swatches->get_allocated_width(), static_cast<int>(ui::editor::kTitlePalette.size() * 28 - 6));
        reveal(*swatches);
        // Every colour of the palette is drawn in its place.
        const auto drawn = t::snapshot(*swatches);
        for (std::size_t i = 0; i < ui::editor::kTitlePalette.size(); ++i)
            EXPECT_LT(t::colourDistance(t::pixelAt(drawn, static_cast<int>(i * 28 + 11), 11), ui::editor::kTitlePalette[i]), 8)
                << i;
        t::click(*swatches, static_cast<double>(row.pick * 28 + 11), 11);
        t::pump();
        EXPECT_GT(previewPixelsLike(colour), before + 50);
    }
    shot("title-editor-shadow-gradient");

    t::clickCentre(*placed("title-apply"));
    ASSERT_TRUE(waitFor([&] { return editing.done(); }));
    ASSERT_TRUE(editing.result());
    EXPECT_TRUE(editing.result()->shadow);
    EXPECT_TRUE(editing.result()->gradient);
    EXPECT_EQ(editing.result()->shadowColor, ui::editor::kTitlePalette[2]);
    EXPECT_EQ(editing.result()->gradientColor, ui::editor::kTitlePalette[5]);

    // Opened again, the rows show with the colours chosen.
    auto again = context().hooks.editTitle(context(), *editing.result());
    EXPECT_TRUE(placed("title-shadow-color"));
    EXPECT_TRUE(placed("title-gradient-color"));
    t::clickCentre(*placed("title-cancel"));
    ASSERT_TRUE(waitFor([&] { return again.done(); }));
}

TEST_F(TitleDialogs, TheFontPickerListsTheFolderAndReturnsAFamily) {
    auto early = fonts.families();
    ASSERT_TRUE(waitFor([&] { return early.done(); }));
    ASSERT_FALSE(early.result().empty());
    TitleSpec given;
    given.text = "Serif title";
    auto editing = context().hooks.editTitle(context(), given);
    t::clickCentre(*placed("font-field"));
    ASSERT_TRUE(placed("font-search"));
    // The scan runs on a worker; the list shows once it has answered.
    auto* list = placed("font-list");
    ASSERT_TRUE(list);
    // Every family of the folder, as fontconfig names them over the same folder.
    auto listed = fonts.families();
    ASSERT_TRUE(waitFor([&] { return listed.done(); }));
    const auto conf = root / "fonts.conf";
    {
        std::ofstream out(conf);
        out << "<?xml version=\"1.0\"?><fontconfig><dir>" << fontFolder().string() << "</dir><cachedir>"
            << (root / "fc-cache").string() << "</cachedir></fontconfig>";
    }
    auto fc = runCommand("FONTCONFIG_FILE=" + shellQuoted(conf.string()) + " fc-list --format '%{family[0]}\\n' | sort -u");
    std::vector<std::string> fcFamilies;
    std::istringstream lines(fc);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) fcFamilies.push_back(line);
    auto ours = listed.result();
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, fcFamilies);
    vl->advance(2s);  // the 16 ms prewarm ticks run on virtual time
    t::pump();
    shot("font-picker");

    auto* search = as<Gtk::Entry>("font-search");
    ASSERT_TRUE(search);
    search->set_text(" SERIF ");
    t::pump();
    shot("font-picker-search");
    // Rows: the default entry, then the matches in order.
    t::click(*list, 40, 38 + 19);
    ASSERT_TRUE(waitFor([&] { return find("font-list") == nullptr; }));
    t::clickCentre(*placed("title-apply"));
    ASSERT_TRUE(waitFor([&] { return editing.done(); }));
    ASSERT_TRUE(editing.result());
    EXPECT_EQ(editing.result()->fontFamily, "DejaVu Serif");
    EXPECT_FALSE(fonts.prewarming);  // closing the picker paused the checking

    // No match shows its note and no rows; Cancel still closes.
    auto picking = ui::editor::FontPickerDialog::show(context(), "");
    as<Gtk::Entry>("font-search")->set_text("zzzz");
    t::pump();
    EXPECT_TRUE(placed("font-no-match"));
    shot("font-picker-no-match");
    t::clickCentre(*placed("font-cancel"));
    ASSERT_TRUE(waitFor([&] { return picking.done(); }));
    EXPECT_FALSE(picking.result());
}

// A symbol face's letters are pictures: its row writes its name in the interface face, while a
// face that has its letters writes its name in itself.
TEST_F(TitleDialogs, ASymbolFaceWritesItsNameInTheInterfaceFace) {
    if (!fs::exists(fontFolder() / "D050000L.otf")) GTEST_SKIP() << "no symbol face installed";
    EXPECT_TRUE(fonts.warm("D050000L"));
    EXPECT_EQ(fonts.faceFor("D050000L"), "D050000L");
    EXPECT_EQ(fonts.nameFaceFor("D050000L"), std::nullopt);
    EXPECT_TRUE(fonts.warm("DejaVu Serif"));
    EXPECT_EQ(fonts.nameFaceFor("DejaVu Serif"), "DejaVu Serif");

    auto picking = ui::editor::FontPickerDialog::show(context(), "");
    auto* list = placed("font-list");
    ASSERT_TRUE(list);
    auto listed = fonts.families();
    ASSERT_TRUE(waitFor([&] { return listed.done(); }));
    vl->advance(2s);  // the 16 ms prewarm ticks run on virtual time
    t::movePointer(window.window(), 2, 2);
    t::pump();
    shot("font-picker-symbol-face");
    // Row 1 is the symbol face (first by name), row 2 DejaVu Sans; each as painted with the face
    // its name is written in, and the symbol face's row unlike one painted in its own face.
    const auto shown = t::snapshot(*list);
    const int w = list->get_allocated_width();
    auto rowPixels = [&](const ui::editor::FontRowLook& look) {
        auto surface = t::makeSurface(w, static_cast<int>(ui::editor::kFontRowHeight), 0x00000000);
        auto cr = Cairo::Context::create(surface);
        ui::editor::paintFontRow(cr, look, 0, w);
        return surface;
    };
    auto differs = [&](const Cairo::RefPtr<Cairo::ImageSurface>& painted, int row) {
        int n = 0;
        for (int y = 0; y < painted->get_height(); ++y)
            for (int x = 0; x < w; ++x) {
                const auto a = t::pixelAt(painted, x, y), b = t::pixelAt(shown, x, row * int(ui::editor::kFontRowHeight) + y);
                if ((a >> 24) > 0x80 && t::colourDistance(a, b) > 40) ++n;
            }
        return n;
    };
    const auto interfaceFace = rowPixels({"D050000L", std::nullopt});
    const auto ownFace = rowPixels({"D050000L", std::string("D050000L")});
    EXPECT_LT(differs(interfaceFace, 1), 8);
    EXPECT_GT(differs(ownFace, 1), 20);
    EXPECT_LT(differs(rowPixels({"DejaVu Sans", std::string("DejaVu Sans")}), 2), 8);
    t::clickCentre(*placed("font-cancel"));
    ASSERT_TRUE(waitFor([&] { return picking.done(); }));
}

// Title generation's Close and Cancel are text buttons: no fill of their own, Close written in the
// accent colour, Cancel in the secondary one; each closes the dialog when clicked.
TEST_F(TitleDialogs, TitleGenerationClosesThroughTextButtons) {
    const auto inkNear = [&](Gtk::Widget& button, std::uint32_t colour) {
        auto pixels = t::screenPixels(button);
        int near = 0, filled = 0;
        for (int y = 0; y < pixels->get_height(); ++y)
            for (int x = 0; x < pixels->get_width(); ++x) {
                const guint8* p = pixels->get_pixels() + y * pixels->get_rowstride() + x * pixels->get_n_channels();
                const std::uint32_t c = 0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
                near += t::colourDistance(c, colour) <= 24;
                filled += t::colourDistance(c, ui::support::theme::dialogSurface) <= 6;
            }
        return std::pair{near, filled * 100 / (pixels->get_width() * pixels->get_height())};
    };
    struct Case {
        bool transcript;
        const char* button;
        std::uint32_t colour;
    } cases[] = {{false, "titlegen-close", ui::editor::ai_colour::accent},
                 {true, "titlegen-cancel", ui::editor::ai_colour::secondary}};
    for (const auto& c : cases) {
        if (c.transcript) {
            bloc::editor::TranscriptSegment s1;
            s1.start = 0;
            s1.end = 3;
            s1.text = "Mountains and rivers of the mountains";
            context().holders.transcript().setSegments({s1});
            t::pump();
        }
        context().hooks.openDialog(context(), "title_gen");
        auto* button = placed(c.button);
        ASSERT_TRUE(button) << c.button;
        t::movePointer(window.window(), 2, 2);
        t::pump();
        shot(std::string("title-gen-") + c.button);
        const auto [near, surface] = inkNear(*button, c.colour);
        EXPECT_GT(near, 10) << c.button;
        EXPECT_GT(surface, 70) << c.button << ": the button has a fill of its own";
        t::clickCentre(*button);
        ASSERT_TRUE(waitFor([&] { return find("title-gen") == nullptr; })) << c.button;
    }
}

TEST_F(TitleDialogs, SubtitleStyleAndCueEditor) {
    auto& cues = context().holders.subtitles();
    bloc::editor::SubtitleCue a, b;
    a.start = 1;
    a.end = 2;
    a.text = "first";
    b.start = 4;
    b.end = 5;
    b.text = "second";
    b.posX = 0.5;
    b.posY = 0.2;
    cues.setCues({a, b});
    ASSERT_TRUE(ui::support::dialogAvailable(context().hooks, "subtitle_style"));
    ASSERT_TRUE(ui::support::dialogAvailable(context().hooks, "title_gen"));

    context().hooks.openDialog(context(), "subtitle_style");
    ASSERT_TRUE(placed("subs-preset"));
    EXPECT_FALSE(placed("subs-undo")->get_sensitive());
    shot("subtitle-style");
    t::clickCentre(*placed("subs-preset"));
    // Keys in the open list stay in it: the focus is on its items, not behind it.
    ASSERT_TRUE(placed("subs-preset-0"));
    t::key(window.window(), GDK_KEY_Down);
    t::pump();
    auto* focus = window.window().get_focus();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(gtk_widget_get_ancestor(focus->gobj(), GTK_TYPE_POPOVER)) << focus->get_name();
    t::clickCentre(*placed("subs-preset-2"));
    t::pump();
    EXPECT_EQ(dynamic_cast<Gtk::MenuButton*>(find("subs-preset"))->get_label(), pyrane::platform::tr("subs_preset_pick"));
    shot("subtitle-style-youtube");
    press("subs-apply-all");
    ASSERT_TRUE(waitFor([&] { return context().modals.depth() == 0; }));
    // The preset is the whole style.
    EXPECT_EQ(context().holders.subtitleStyle().state().fontSize, 44);
    EXPECT_TRUE(context().holders.subtitleStyle().state().bold);
    EXPECT_TRUE(context().holders.subtitleStyle().state().box);
    EXPECT_TRUE(cues.cues()[0].bold);
    EXPECT_EQ(cues.cues()[1].posX, 0.5);

    // Undo in a new opening shows the previous style at once.
    context().hooks.openDialog(context(), "subtitle_style");
    ASSERT_TRUE(placed("subs-undo")->get_sensitive());
    t::clickCentre(*placed("subs-undo"));
    t::pump();
    auto* box = dynamic_cast<ui::editor::StyleToggle*>(find("subs-box"));
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->active());
    t::key(window.window(), GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return context().modals.depth() == 0; }));

    // The cue editor: out of range opens nothing; the free cue shows its note.
    context().hooks.openDialogFor(context(), "cue_editor", "2");
    context().hooks.openDialogFor(context(), "cue_editor", "-1");
    t::pump();
    EXPECT_EQ(find("cue-editor"), nullptr);
    context().hooks.openDialogFor(context(), "cue_editor", "1");
    ASSERT_TRUE(placed("cue-pos-free"));
    EXPECT_EQ(as<Gtk::Entry>("cue-start")->get_text(), "4.00");
    shot("cue-editor-free");
    as<Gtk::Entry>("cue-start")->set_text("nan");
    as<Gtk::Entry>("cue-end")->set_text("1e400");
    t::clickCentre(*placed("cue-apply"));
    ASSERT_TRUE(waitFor([&] { return find("cue-editor") == nullptr; }));
    // Unreadable times: start 0, end start + 1; the cue moved to the front.
    EXPECT_EQ(cues.cues()[0].text, "second");
    EXPECT_EQ(cues.cues()[0].start, 0);
    EXPECT_EQ(cues.cues()[0].end, 1);

    context().hooks.openDialogFor(context(), "cue_editor", "0");
    t::clickCentre(*placed("cue-delete"));
    ASSERT_TRUE(waitFor([&] { return find("cue-editor") == nullptr; }));
    ASSERT_EQ(cues.cues().size(), 1u);
    EXPECT_EQ(cues.cues()[0].text, "first");
}

TEST_F(TitleDialogs, TitleGenerationAddsAtThePlayheadAndStylesThroughTheEditor) {
    bloc::editor::TranscriptSegment s1, s2;
    s1.start = 0;
    s1.end = 3;
    s1.text = "Mountains and rivers of the mountains";
    s2.start = 3;
    s2.end = 6;
    s2.text = "Rivers carry water from mountains";
    context().holders.transcript().setSegments({s1, s2});
    t::pump();
    auto& timeline = context().holders.timeline();
    auto titles = [&] {
        std::vector<bloc::editor::TimelineClip> out;
        for (const auto& c : *timeline.current().clips)
            if (c->title) out.push_back(*c);
        return out;
    };

    context().hooks.openDialog(context(), "title_gen");
    ASSERT_TRUE(placed("titlegen-suggestion-0"));
    shot("title-gen");
    // Style and add: the editor above; cancelling it keeps this dialog and adds nothing.
    t::clickCentre(*placed("titlegen-style"));
    ASSERT_TRUE(placed("title-preview"));
    shot("title-gen-styling");
    t::clickCentre(*placed("title-cancel"));
    ASSERT_TRUE(waitFor([&] { return find("title-preview") == nullptr; }));
    EXPECT_TRUE(placed("titlegen-add"));
    EXPECT_TRUE(titles().empty());

    auto* field = as<Gtk::Entry>("titlegen-text");
    field->set_text("   ");
    t::pump();
    EXPECT_FALSE(find("titlegen-add")->get_sensitive());
    EXPECT_FALSE(find("titlegen-style")->get_sensitive());
    field->set_text("Rivers");
    t::pump();
    t::clickCentre(*placed("titlegen-add"));
    ASSERT_TRUE(placed("titlegen-done"));
    shot("title-gen-done");
    ASSERT_EQ(titles().size(), 1u);
    EXPECT_EQ(titles()[0].title->text, "Rivers");
    EXPECT_EQ(titles()[0].start, 0);  // the playhead at opening
    t::clickCentre(*placed("titlegen-close"));
    ASSERT_TRUE(waitFor([&] { return find("title-gen") == nullptr; }));
}

}  // namespace
}  // namespace talvo::testing
