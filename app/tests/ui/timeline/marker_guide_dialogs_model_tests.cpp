// What the marker and guide dialogs start from and what their outcomes do, on the real holder.
#include <gtest/gtest.h>

#include "tests/timeline/edit_fixture.hpp"
#include "ui/widget/editor/timeline/marker_guide_dialogs_model.hpp"

namespace {

using namespace edit_test;
using namespace talvo::ui::editor::timeline;

struct MarkerDialogs : EditFixture {
    void SetUp() override {
        auto c = clipOf("c", trackLabelled(s(), "V1"), 10, 8);
        c.markers = {{1, MarkerCategory::scene, "intro"}, {4, MarkerCategory::todo, "fix"}};
        place({c});
    }
    // Looks the clip up again on every call, so that an expectation after an edit reads the state
    // as it is then.
    const std::vector<ClipMarker>& markers() { return at("c")->markers; }
};

TEST_F(MarkerDialogs, AnEditStartsFromTheMarkerAndAnAddFromGeneral) {
    // The arguments are clip id, marker index and position. An index makes it an edit, a position
    // without an index makes it an add.
    auto start = markerDialogStart(s(), {"c", 1, std::nullopt});
    EXPECT_EQ(start.titleKey, "marker_edit");
    EXPECT_EQ(start.category, MarkerCategory::todo);
    EXPECT_EQ(start.label, "fix");
    EXPECT_TRUE(start.removable);
    start = markerDialogStart(s(), {"c", std::nullopt, 2.0});
    EXPECT_EQ(start.titleKey, "marker_add");
    EXPECT_EQ(start.category, MarkerCategory::general);
    EXPECT_EQ(start.label, "");
    EXPECT_FALSE(start.removable);
}

TEST_F(MarkerDialogs, OutcomesAddEditAndRemove) {
    // The add has to be a single undo step. Position 6 lies behind the markers at 1 and 4, so the
    // new one is read at index 2, its label trimmed at both ends.
    expectOneStep([&] { applyMarkerDialog(*cubit, {"c", std::nullopt, 6.0}, DialogOutcome::apply, MarkerCategory::cut, "  cut here "); },
                  "add");
    ASSERT_EQ(markers().size(), 3u);
    EXPECT_EQ(markers()[2], (ClipMarker{6, MarkerCategory::cut, "cut here"}));
    // An edit replaces category and label and keeps the position, here 1.
    applyMarkerDialog(*cubit, {"c", 0, std::nullopt}, DialogOutcome::apply, MarkerCategory::error, "   ");
    EXPECT_EQ(markers()[0], (ClipMarker{1, MarkerCategory::error, ""})) << "spaces only are stored empty";
    // Index 1 is the marker at 4. Once it is gone, the one added at 6 moves down to index 1.
    applyMarkerDialog(*cubit, {"c", 1, std::nullopt}, DialogOutcome::remove, MarkerCategory::general, "");
    ASSERT_EQ(markers().size(), 2u);
    EXPECT_EQ(markers()[1].position, 6);
    // Three ways to change nothing: an edit or an add closed without an outcome, and a remove from
    // an add dialog, which has no marker to remove.
    for (auto [outcome, args] : {std::pair{std::optional<DialogOutcome>(), MarkerDialogArgs{"c", 0, std::nullopt}},
                                 std::pair{std::optional<DialogOutcome>(), MarkerDialogArgs{"c", std::nullopt, 3.0}},
                                 std::pair{std::optional(DialogOutcome::remove), MarkerDialogArgs{"c", std::nullopt, 3.0}}})
        expectNoChange([&] { applyMarkerDialog(*cubit, args, outcome, MarkerCategory::cut, "x"); }, "no outcome");
}

TEST_F(MarkerDialogs, AnAddNearAMarkerReplacesIt) {
    // 4.04 is within reach of the marker at 4, which takes the new category and label but keeps
    // its position. 4.06 is just too far away and becomes a third marker.
    applyMarkerDialog(*cubit, {"c", std::nullopt, 4.04}, DialogOutcome::apply, MarkerCategory::comment, "moved");
    ASSERT_EQ(markers().size(), 2u);
    EXPECT_EQ(markers()[1], (ClipMarker{4, MarkerCategory::comment, "moved"}));
    applyMarkerDialog(*cubit, {"c", std::nullopt, 4.06}, DialogOutcome::apply, MarkerCategory::comment, "beside");
    EXPECT_EQ(markers().size(), 3u);
}

TEST_F(MarkerDialogs, AnEditOfAMarkerRemovedMeanwhileChangesNothing) {
    // Index 1 is past the end once the marker at 4 is removed. The title still follows from the
    // arguments, while category and label fall back to those of an add.
    const MarkerDialogArgs args{"c", 1, std::nullopt};
    cubit->removeClipMarkerAt("c", 1);  // another edit, while this one is open
    const auto start = markerDialogStart(s(), args);
    EXPECT_EQ(start.titleKey, "marker_edit");
    EXPECT_EQ(start.category, MarkerCategory::general);
    EXPECT_EQ(start.label, "");
    // Applying must not turn into an add: the stale index finds no marker, and the state stays as
    // it is.
    expectNoChange([&] { applyMarkerDialog(*cubit, args, DialogOutcome::apply, start.category, "new"); }, "apply");
    EXPECT_EQ(markerDialogStart(s(), {"gone", 0, std::nullopt}).label, "");
}

TEST_F(MarkerDialogs, GuidesAreRenamedAndRemovedAtTheirExactPosition) {
    // A project may hold two guides at one position.
    auto guides = makeList(std::vector<Ptr<Guide>>{share(Guide{5, "a"}), share(Guide{5, "b"}), share(Guide{5.0001, "near"})});
    // Restoring brings in all three guides as given, the two at position 5 included. The loop has
    // to run before the restore is done and the guides can be counted.
    auto restoring = cubit->restore(s().tracks, s().clips, guides, s().compositions, s().rangeMarkers);
    loop.runUntilIdle();
    ASSERT_TRUE(restoring.done());
    ASSERT_EQ(s().guides->size(), 3u);
    // Guides are matched by exact position: both at 5 take the new label, the one at 5.0001 does
    // not.
    applyGuideDialog(*cubit, 5, DialogOutcome::apply, "  chapter  ");
    std::vector<std::string> labels;
    for (const auto& g : *s().guides) labels.push_back(g->label);
    EXPECT_EQ(labels, (std::vector<std::string>{"chapter", "chapter", "near"}));
    // A blank label clears the text but keeps the guide; removing takes the remove outcome, which
    // again hits both guides at 5.
    applyGuideDialog(*cubit, 5, DialogOutcome::apply, "   ");
    EXPECT_EQ(s().guides->front()->label, "");
    EXPECT_EQ(s().guides->front()->position, 5);
    applyGuideDialog(*cubit, 5, std::nullopt, "ignored");
    EXPECT_EQ(s().guides->size(), 3u);
    applyGuideDialog(*cubit, 5, DialogOutcome::remove, "");
    ASSERT_EQ(s().guides->size(), 1u);
    EXPECT_EQ(s().guides->front()->label, "near");
}

TEST(MarkerLabels, TrimmedAtBothEnds) {
    EXPECT_EQ(trimmedLabel(" \t a b \n"), "a b");
    EXPECT_EQ(trimmedLabel("    "), "");
    // Markup characters pass through unchanged, as trimming touches white space at the ends and
    // nothing else.
    EXPECT_EQ(trimmedLabel("<b>&_"), "<b>&_");
}

}  // namespace
