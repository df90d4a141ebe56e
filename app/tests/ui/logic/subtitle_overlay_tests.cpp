// The subtitle overlay's rules: the cue under the playhead, its anchor, the drawn text size and
// family, and a drag step.
#include <gtest/gtest.h>

#include <limits>

#include "ui/widget/editor/monitor/subtitle_overlay_model.hpp"

namespace {

namespace ed = talvo::ui::editor;
using talvo::bloc::editor::SubtitleCue;
using talvo::bloc::editor::SubtitlePosition;

SubtitleCue cue(double start, double end, std::string text = "x") {
    SubtitleCue c;
    c.start = start;
    c.end = end;
    c.text = std::move(text);
    return c;
}

TEST(SubtitleOverlay, CueUnderThePlayhead) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The list is not sorted by start, and the first match in list order wins. The NaN start and
    // the cue that ends before it starts must match no frame.
    const std::vector<SubtitleCue> cues{cue(0, 2, "a"), cue(2, 4, "b"), cue(1, 3, "overlaps"), cue(nan, 9, "nan"),
                                        cue(6, 5, "backwards")};
    // Frames become seconds through the rate, with a cue's start included and its end not: frame
    // 50 at 25 is 2.0 s, past "a" and inside "b". Frame 40 is 1.6 s, in both "a" and "overlaps",
    // and index 0 wins. With rate 0, frame 60 counts as 60 / 25 = 2.4 s.
    struct Case {
        const char* name;
        bool hidden;
        std::int64_t frame;
        double rate;
        std::optional<std::size_t> index;
    } cases[] = {
        {"inside the first", false, 25, 25, 0},
        {"exactly at its end: the next", false, 50, 25, 1},
        {"overlapping: the earlier in the list", false, 40, 25, 0},
        {"hidden track", true, 25, 25, std::nullopt},
        {"between cues", false, 125, 25, std::nullopt},
        {"no rate: 25 is used", false, 60, 0, 1},
        {"other rate", false, 60, 50, 0},
        {"a cue that ends before it starts is never under the playhead", false, 140, 25, std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(ed::cueUnderPlayhead(cues, c.hidden, c.frame, c.rate), c.index) << c.name;
    EXPECT_EQ(ed::cueUnderPlayhead({}, false, 0, 25), std::nullopt);
}

TEST(SubtitleOverlay, AnchorSizeFamilyAndDrag) {
    auto c = cue(0, 1);
    EXPECT_EQ(ed::cueAnchor(c, std::nullopt), (ed::Point2{0.5, 0.88}));
    c.position = SubtitlePosition::top;
    EXPECT_EQ(ed::cueAnchor(c, std::nullopt), (ed::Point2{0.5, 0.12}));
    c.position = SubtitlePosition::center;
    // One half of a free position is no free position.
    c.posX = 0.2;
    EXPECT_EQ(ed::cueAnchor(c, std::nullopt), (ed::Point2{0.5, 0.5}));
    c.posY = 0.3;
    EXPECT_EQ(ed::cueAnchor(c, std::nullopt), (ed::Point2{0.2, 0.3}));
    // A point passed in outranks the cue's own free position, which in turn outranks its top,
    // center or bottom setting.
    EXPECT_EQ(ed::cueAnchor(c, ed::Point2{0.9, 0.1}), (ed::Point2{0.9, 0.1}));

    struct Size {
        std::int32_t fontSize;
        double px;
    } sizes[] = {{48, 16}, {72, 24}, {0, 1}, {-5, 1}, {1000000, 200}, {std::numeric_limits<std::int32_t>::min(), 1}};
    // A third of the font size, held within 1 to 200 pixels: 72 gives 24, while zero and the
    // smallest negative number both end at 1.
    for (auto& s : sizes) EXPECT_DOUBLE_EQ(ed::cueTextPx(s.fontSize), s.px) << s.fontSize;

    EXPECT_EQ(ed::cueFontFamily("Arial"), "Sans");
    EXPECT_EQ(ed::cueFontFamily(""), "Sans");
    EXPECT_EQ(ed::cueFontFamily(std::string(10240, 'f')), "Sans");
    EXPECT_EQ(ed::cueFontFamily("DejaVu Serif"), "DejaVu Serif");
    // Never parsed: a size or style inside the name stays part of the name.
    EXPECT_EQ(ed::cueFontFamily("DejaVu Serif Bold 300"), "DejaVu Serif Bold 300");

    // A bottom cue dragged up by a quarter of the area's height.
    auto up = ed::dragCue({0.5, 0.88}, 0, -100, 640, 400);
    ASSERT_TRUE(up);
    EXPECT_DOUBLE_EQ(up->x, 0.5);
    // 0.88 - 100 / 400 = 0.63; the tolerance absorbs the rounding of the arithmetic.
    EXPECT_NEAR(up->y, 0.63, 1e-12);
    // Both axes are clamped to 0..1: 0.5 + 1000 / 640 stops at 1 and 0.5 - 1000 / 400 at 0.
    EXPECT_EQ(ed::dragCue({0.5, 0.5}, 1000, -1000, 640, 400), (ed::Point2{1, 0}));
    // Pixels are taken relative to the area's size, so an area without width has no answer; an
    // infinite movement is refused as well.
    EXPECT_EQ(ed::dragCue({0.5, 0.5}, 10, 10, 0, 400), std::nullopt);
    EXPECT_EQ(ed::dragCue({0.5, 0.5}, std::numeric_limits<double>::infinity(), 0, 640, 400), std::nullopt);
}

}  // namespace
