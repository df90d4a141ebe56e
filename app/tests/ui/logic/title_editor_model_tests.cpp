// The title editor's working values and edits, and the preview's drag rule.
#include <gtest/gtest.h>

#include "font_catalog_fixture.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/dialogs/titles/title_editor_dialog_model.hpp"
#include "ui/widget/editor/dialogs/titles/title_preview_model.hpp"

namespace talvo::testing {
namespace {

namespace editor = ui::editor;
using bloc::editor::timeline::TitleAlign;
using bloc::editor::timeline::TitleItem;
using bloc::editor::timeline::TitleItemType;
using bloc::editor::timeline::TitleSpec;

// A title filled with uncommon values, so a field lost or normalised on its way through the model
// shows up in the comparison.
TitleSpec styled() {
    TitleSpec s;
    s.text = "Intro";
    s.fontFamily = "DejaVu Serif";
    s.fontSize = 250;  // outside the size slider's range: kept until it is moved
    s.color = 0xFF123456;  // off the palette
    s.outline = 4;
    s.align = TitleAlign::right;
    s.bold = true;
    s.shadow = true;
    s.shadowColor = 0xFF00FF00;
    s.gradient = true;
    s.offsetX = -300;
    s.offsetY = 100;
    TitleItem image;
    image.type = TitleItemType::image;
    image.imagePath = "/media/logo.png";
    image.borderColor = 0xFF010203;
    image.borderWidth = 3;
    s.items = {image};
    return s;
}

TEST(TitleEditorModelTest, ApplyWithoutChangesGivesAnEqualTitleAndTheCallersListStaysUntouched) {
    const TitleSpec given = styled();
    editor::TitleEditorModel model(given);
    EXPECT_EQ(model.spec(), given);
    // Equal content at a different address: the model holds its own copy of the item list, and
    // edits cannot reach the caller's.
    EXPECT_NE(model.spec().items.data(), given.items.data());

    model.addRect();
    // A patch: only the fields named here change. The image is still item 0 because addRect
    // appends.
    model.updateItem(0, {.x = 10.0});
    EXPECT_EQ(given.items.size(), 1u);
    EXPECT_EQ(given.items[0].x, 0);
    // Fields no control edits are carried over.
    EXPECT_EQ(model.spec().items[0].borderWidth, 3);
    EXPECT_EQ(model.spec().items[0].imagePath, "/media/logo.png");
    EXPECT_EQ(model.spec().fontSize, 250);
    EXPECT_EQ(model.spec().color, 0xFF123456u);
}

TEST(TitleEditorModelTest, PositionSlidersSnapToTheCentre) {
    editor::TitleEditorModel model{TitleSpec{}};
    struct Case {
        double in, stored;
    };
    // Anything closer than 12 units to the centre becomes 0; 12 itself is kept, on either side and
    // on both axes.
    for (auto c : {Case{7.5, 0}, Case{-11.9, 0}, Case{12, 12}, Case{-12, -12}, Case{960, 960}}) {
        model.setPositionX(c.in);
        model.setPositionY(c.in);
        EXPECT_EQ(model.values().offsetX, c.stored) << c.in;
        EXPECT_EQ(model.values().offsetY, c.stored) << c.in;
    }
}

TEST(TitleEditorModelTest, ObjectsAreAddedAsBandsFlippedAndDeleted) {
    editor::TitleEditorModel model{TitleSpec{}};
    model.addRect();
    model.addEllipse();
    model.addImage("/pics/a.png");
    const auto& items = model.values().items;
    ASSERT_EQ(items.size(), 3u);
    // The three kinds share one starting band: 200 + 1520 leaves another 200 of a 1920-unit width,
    // so it is centred across the frame.
    for (const auto& item : items) {
        EXPECT_EQ(item.x, 200);
        EXPECT_EQ(item.y, 760);
        EXPECT_EQ(item.w, 1520);
        EXPECT_EQ(item.h, 200);
        EXPECT_EQ(item.z, -1);
        EXPECT_FALSE(item.gradient);
        EXPECT_EQ(item.gradientColor, 0xFF000000u);
    }
    // Black with alpha 0xC8, which is 200 of 255, so what lies behind still shows through.
    EXPECT_EQ(items[0].color, 0xC8000000u);
    EXPECT_EQ(items[1].type, TitleItemType::ellipse);
    EXPECT_EQ(items[2].color, 0u);
    EXPECT_EQ(items[2].imagePath, "/pics/a.png");

    model.flipLayer(0);
    EXPECT_EQ(model.values().items[0].z, 1);
    model.flipLayer(0);
    EXPECT_EQ(model.values().items[0].z, -1);

    // Later items move down by one: the ellipse becomes item 0 and the image item 1, so an index
    // taken before a removal is stale.
    model.removeItem(0);
    ASSERT_EQ(model.values().items.size(), 2u);
    model.updateItem(0, {.w = 640.0});
    model.updateItem(1, {.h = 90.0});
    EXPECT_EQ(model.values().items[0].type, TitleItemType::ellipse);
    EXPECT_EQ(model.values().items[0].w, 640);
    EXPECT_EQ(model.values().items[1].type, TitleItemType::image);
    EXPECT_EQ(model.values().items[1].h, 90);
    model.removeItem(5);  // an index past the end changes nothing
    EXPECT_EQ(model.values().items.size(), 2u);
}

TEST(TitleEditorModelTest, FlagsAndTextKeepWhatTheyHide) {
    editor::TitleEditorModel model{styled()};
    // Switching a flag off leaves its colour stored, so switching it on again brings back the same
    // shadow.
    model.edit().shadow = false;
    EXPECT_FALSE(model.spec().shadow);
    EXPECT_EQ(model.spec().shadowColor, 0xFF00FF00u);
    model.edit().text = "";
    EXPECT_EQ(model.spec().text, "");
    // The placeholder appears only in the preview; the stored text stays empty.
    EXPECT_EQ(model.previewText("title_default_text"), "title_default_text");
    model.edit().text = "  <b>x</b>  ";
    EXPECT_EQ(model.spec().text, "  <b>x</b>  ");  // neither trimmed nor read as markup
    EXPECT_EQ(model.previewText("title_default_text"), "  <b>x</b>  ");
}

TEST(TitleEditorModelTest, ObjectLabels) {
    auto image = [](std::optional<std::string> path) {
        TitleItem i;
        i.type = TitleItemType::image;
        i.imagePath = std::move(path);
        return i;
    };
    TitleItem rect, ellipse;
    ellipse.type = TitleItemType::ellipse;
    EXPECT_EQ(editor::titleItemLabel(rect), "title_add_rect");
    EXPECT_EQ(editor::titleItemLabel(ellipse), "title_add_ellipse");
    EXPECT_EQ(editor::titleItemLabel(image("/a/b/logo.png")), "logo.png");
    EXPECT_EQ(editor::titleItemLabel(image("logo.png")), "logo.png");
    // The label is what follows the last slash, which is nothing here; the word "image" stands in
    // when there is no path at all.
    EXPECT_EQ(editor::titleItemLabel(image("/a/b/")), "");
    EXPECT_EQ(editor::titleItemLabel(image(std::nullopt)), "image");
}

TEST(TitleEditorModelTest, AFontRedrawsOnlyWhileOpenAndStillChosen) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    // Records the requested loads and lets the test answer each by hand, so the family can be
    // changed or the model destroyed in between.
    RecordingFontCatalog fonts;
    fonts.checked.insert("DejaVu Sans");
    int redraws = 0;
    {
        TitleSpec s;
        s.fontFamily = "Liberation Serif";
        editor::TitleEditorModel model(s);
        model.loadFont(fonts, "", [&] { ++redraws; });             // the default face: nothing to load
        model.loadFont(fonts, "DejaVu Sans", [&] { ++redraws; });  // already checked
        EXPECT_TRUE(fonts.loads.empty());
        model.loadFont(fonts, "Liberation Serif", [&] { ++redraws; });
        fonts.loadAnswers["Liberation Serif"].complete(true);
        // The loop is run before each count so that a waiting answer gets delivered; otherwise the
        // unchanged counts further down would prove nothing.
        loop.runUntilIdle();
        EXPECT_EQ(redraws, 1);

        // Chosen meanwhile: the late answer of the earlier font draws nothing.
        model.loadFont(fonts, "Noto Sans", [&] { ++redraws; });
        // The order matters: the load starts, the choice changes, then the answer arrives for a
        // family that is no longer the title's.
        model.edit().fontFamily = "Noto Serif";
        fonts.loadAnswers["Noto Sans"].complete(true);
        loop.runUntilIdle();
        EXPECT_EQ(redraws, 1);

        // A font that does not render keeps the default face.
        model.edit().fontFamily = "Broken";
        model.loadFont(fonts, "Broken", [&] { ++redraws; });
        fonts.loadAnswers["Broken"].complete(false);
        loop.runUntilIdle();
        EXPECT_EQ(redraws, 1);

        model.edit().fontFamily = "Late";
        // Still unanswered when the block ends and the model is destroyed; the answer that comes
        // later must not call back.
        model.loadFont(fonts, "Late", [&] { ++redraws; });
    }
    // The editor closed before the answer.
    fonts.loadAnswers["Late"].complete(true);
    loop.runUntilIdle();
    EXPECT_EQ(redraws, 1);
}

TEST(TitlePreviewDragTest, SnapsAfterEveryEventAndStopsAtTheFrame) {
    struct Case {
        const char* what;
        editor::TitleOffset from;
        double dx, dy, scale;
        editor::TitleOffset to;
    };
    // Movement is divided by the scale, added to the start, snapped under 12 and clamped to 960 by
    // 540 either way. 3 / 0.25 = 12 just leaves the centre, -2.9 / 0.25 = -11.6 does not, and 20 -
    // 2.5 / 0.25 = 10 falls back to 0. With scale 0 the start comes back unchanged, as there is
    // nothing to divide by.
    for (const auto& c : {
             Case{"a slow move stays at the centre", {0, 0}, 2, -2.9, 0.25, {0, 0}},
             Case{"one event of 12 units moves it", {0, 0}, 3, -3, 0.25, {12, -12}},
             Case{"far beyond the frame", {900, -500}, 1000, -1000, 0.25, {960, -540}},
             Case{"back towards the centre snaps", {20, 20}, -2.5, -2.5, 0.25, {0, 0}},
             Case{"a zero-width box does nothing", {100, 50}, 40, 40, 0, {100, 50}},
         }) {
        EXPECT_EQ(editor::dragTitleText(c.from, c.dx, c.dy, c.scale), c.to) << c.what;
    }
    // Many slow events in a row never leave the centre.
    editor::TitleOffset at;
    // Each step is 2 / 0.25 = 8 units from the last result, and snapping returns that to 0, so
    // small steps do not add up.
    for (int i = 0; i < 50; ++i) at = editor::dragTitleText(at, 2, 2, 0.25);
    EXPECT_EQ(at, (editor::TitleOffset{0, 0}));
}

}  // namespace
}  // namespace talvo::testing
