// The font picker's list over a recording font index: filtering, the batches that steer the
// background checking, hit-testing and the sample's face.
#include <gtest/gtest.h>

#include "font_catalog_fixture.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/widget/editor/dialogs/titles/font_picker_model.hpp"

namespace talvo::testing {
namespace {

namespace editor = ui::editor;
using editor::FontListShows;

std::vector<std::string> synthetic(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("Family " + std::to_string(1000 + i));
    return names;
}

class FontPickerModelTest : public ::testing::Test {
protected:
    void openWith(std::vector<std::string> families) {
        model.open([&] { ++arrivals; });
        EXPECT_EQ(model.shows(), FontListShows::loading);
        fonts.familiesAnswer.complete(std::move(families));
        loop.runUntilIdle();
        model.refilter("");
    }
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    RecordingFontCatalog fonts;
    editor::FontPickerModel model{fonts, ""};
    int arrivals = 0;
};

TEST_F(FontPickerModelTest, SearchMatchesInAnyCaseAndClearingSendsTheFirstBatchAgain) {
    auto names = synthetic(40);
    names.insert(names.begin(), {"Arial", "Caladea", "Liberation Sans", "Mario Bold"});
    openWith(names);
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(fonts.starts, 1);
    ASSERT_EQ(fonts.batches.size(), 1u);
    EXPECT_EQ(fonts.batches[0], std::vector<std::string>(names.begin(), names.begin() + 24));
    EXPECT_EQ(model.rowCount(), names.size() + 1);

    EXPECT_TRUE(model.refilter(" ARI "));
    EXPECT_EQ(model.filtered(), (std::vector<std::string>{"Arial", "Mario Bold"}));
    EXPECT_EQ(fonts.batches.back(), model.filtered());
    EXPECT_FALSE(model.refilter("ari"));  // the same query over the same list: no work, no batch
    EXPECT_EQ(fonts.batches.size(), 2u);

    EXPECT_TRUE(model.refilter(""));
    EXPECT_EQ(model.filtered(), names);
    EXPECT_EQ(fonts.batches.back(), fonts.batches[0]);
}

TEST_F(FontPickerModelTest, ScrollingSendsABatchOnlyAfterTwelveRows) {
    openWith(synthetic(3000));
    const auto sent = fonts.batches.size();
    model.scrolled(11 * editor::kFontRowHeight + 37);  // row 11: not far enough
    EXPECT_EQ(fonts.batches.size(), sent);
    model.scrolled(12 * editor::kFontRowHeight);
    ASSERT_EQ(fonts.batches.size(), sent + 1);
    EXPECT_EQ(fonts.batches.back().front(), "Family 1012");
    EXPECT_EQ(fonts.batches.back().size(), 24u);
    model.scrolled(2990 * editor::kFontRowHeight);  // near the end: what is left
    EXPECT_EQ(fonts.batches.back().size(), 10u);

    // Ten families can never move the first row by twelve.
    EXPECT_TRUE(model.refilter("family 100"));
    ASSERT_EQ(model.filtered().size(), 10u);
    const auto afterFilter = fonts.batches.size();
    for (double offset : {0.0, 100.0, 400.0, 10000.0}) model.scrolled(offset);
    EXPECT_EQ(fonts.batches.size(), afterFilter);
}

TEST_F(FontPickerModelTest, WhatTheListShows) {
    openWith({"DejaVu Sans", "DejaVu Serif"});
    // The default entry comes first and is the current one for the empty family.
    EXPECT_EQ(model.familyAt(0), "");
    EXPECT_TRUE(model.isCurrent(0));
    EXPECT_FALSE(model.isCurrent(1));
    EXPECT_EQ(model.rowAt(10, 0), 0u);
    EXPECT_EQ(model.rowAt(40, 0), 1u);
    EXPECT_EQ(model.rowAt(10, 76), 2u);
    EXPECT_EQ(model.rowAt(200, 0), std::nullopt);
    EXPECT_EQ(model.rowAt(-1, 0), std::nullopt);

    model.refilter("zzz");
    EXPECT_EQ(model.shows(), FontListShows::noMatch);
    EXPECT_EQ(model.rowCount(), 0u);  // no default entry either
}

TEST_F(FontPickerModelTest, AFailedScanShowsNoneFound) {
    model.open({});
    fonts.familiesAnswer.fail(std::make_exception_ptr(std::runtime_error("scan")));
    loop.runUntilIdle();
    model.refilter("");
    EXPECT_EQ(model.shows(), FontListShows::noneFound);
    EXPECT_EQ(model.rowCount(), 0u);
    model.close();
    EXPECT_EQ(fonts.pauses, 1);
}

TEST_F(FontPickerModelTest, HoverChecksTheSampleAtOnceAndClosingPauses) {
    editor::FontPickerModel picker(fonts, "Liberation Mono");
    picker.open({});
    fonts.familiesAnswer.complete(std::vector<std::string>{"Liberation Mono", "Noto Sans", "Unrenderable"});
    loop.runUntilIdle();
    picker.refilter("");
    EXPECT_EQ(picker.focus(), "Liberation Mono");  // the current family until the pointer moves
    EXPECT_TRUE(picker.isCurrent(1));
    EXPECT_TRUE(picker.hover(2));
    EXPECT_FALSE(picker.hover(2));  // no change, no redraw
    EXPECT_EQ(picker.faceFor("Noto Sans"), std::nullopt);
    EXPECT_EQ(picker.sampleFace(), "Noto Sans");
    EXPECT_EQ(fonts.warmed, (std::vector<std::string>{"Noto Sans"}));
    fonts.unusable.insert("Unrenderable");
    picker.hover(3);
    EXPECT_EQ(picker.sampleFace(), std::nullopt);  // it does not render: the default face
    picker.hover(0);
    EXPECT_EQ(picker.sampleFace(), std::nullopt);
    EXPECT_EQ(fonts.warmed.size(), 2u);  // the default face is never checked

    picker.close();
    picker.close();
    EXPECT_EQ(fonts.pauses, 1);
    EXPECT_FALSE(picker.isOpen());
}

TEST_F(FontPickerModelTest, FamiliesArrivingAfterTheCloseAreDropped) {
    model.open([&] { ++arrivals; });
    model.close();
    fonts.familiesAnswer.complete(std::vector<std::string>{"Arial"});
    loop.runUntilIdle();
    EXPECT_EQ(arrivals, 0);
    EXPECT_EQ(model.shows(), FontListShows::loading);
}

}  // namespace
}  // namespace talvo::testing
