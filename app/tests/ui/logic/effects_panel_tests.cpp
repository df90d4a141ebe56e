// The inspector's column on the real timeline holder in local mode: which blocks show for which
// clip, which composition is on a clip, the title's preview line, and what makes it redraw.
#include <gtest/gtest.h>

#include "inspector_fixture.hpp"
#include "ui/widget/editor/inspector/effects_panel_model.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;
using B = InspectorBlock;

class InspectorModel : public ::testing::Test {
protected:
    pyrane::core::VirtualEventLoop loop;
    InspectorHolder h{loop};
    void SetUp() override {
        auto title = inspectorClip("t1", "v2", 0, 4);
        title.path.reset();
        title.title = titleWith("Hello\nworld");
        auto picture = inspectorClip("pic", "v1", 30, 2), sound = inspectorClip("picsnd", "a1", 30, 2);
        picture.groupId = sound.groupId = "linked";
        picture.gain = 0;
        h.lay({inspectorClip("up", "v2", 10, 4), inspectorClip("low", "v1", 8, 4), inspectorClip("snd", "a1", 0, 5),
               title, inspectorClip("touch", "v2", 20, 2), picture, sound},
              {compositionOf("c_touch_end", "v2", 18, 2), compositionOf("c_first", "v2", 11, 1),
               compositionOf("c_second", "v2", 10, 1.5), compositionOf("c_touch_start", "v2", 22, 1),
               compositionOf("c_title", "v2", 3, 1)});
    }
    InspectorLayout select(std::optional<std::string> id) {
        h.timeline->select(id);
        return inspectorLayout(h.s());
    }
};

TEST_F(InspectorModel, BlocksForEachKindOfSelection) {
    struct Case {
        std::optional<std::string> selected;
        std::vector<B> blocks;
        const char* composition;
    } cases[] = {
        {std::nullopt, {B::effectStack}, nullptr},
        {"nothing-like-it", {B::effectStack}, nullptr},
        // A title: its composition, then the title control; no speed, gain or sound.
        {"t1", {B::effectStack, B::separator, B::transition, B::separator, B::title}, "c_title"},
        // Two compositions overlap "up": the first of the list wins.
        {"up", {B::effectStack, B::separator, B::transition, B::separator, B::speed, B::separator, B::gain}, "c_first"},
        {"low", {B::effectStack, B::separator, B::speed, B::separator, B::gain}, nullptr},
        {"snd", {B::effectStack, B::separator, B::speed, B::separator, B::gain, B::separator, B::clipAudio}, nullptr},
        // Compositions that end where it starts or start where it ends are not on it.
        {"touch", {B::effectStack, B::separator, B::speed, B::separator, B::gain}, nullptr},
        // The picture half of a linked pair: the sound controls are its sound half's.
        {"pic", {B::effectStack, B::separator, B::speed, B::separator, B::gain, B::separator, B::clipAudio}, nullptr},
        {"picsnd", {B::effectStack, B::separator, B::speed, B::separator, B::gain, B::separator, B::clipAudio}, nullptr},
    };
    for (const auto& c : cases) {
        const auto layout = select(c.selected);
        EXPECT_EQ(layout.blocks, c.blocks) << c.selected.value_or("none");
        if (layout.clip && !layout.clip->title) {
            EXPECT_EQ(layout.sound->id, c.selected == "pic" ? "picsnd" : *c.selected) << "the clip the sound blocks set";
        }
        EXPECT_EQ(layout.composition ? layout.composition->id : "-", c.composition ? c.composition : "-")
            << c.selected.value_or("none");
    }
}

TEST_F(InspectorModel, AClipOnATrackThatIsGoneHasNoSoundBlock) {
    h.lay({inspectorClip("lost", "nowhere", 0, 2)});
    EXPECT_EQ(select("lost").blocks, (std::vector<B>{B::effectStack, B::separator, B::speed, B::separator, B::gain}));
}

TEST_F(InspectorModel, RedrawsOnTheSelectionAndTheListsOnly) {
    h.timeline->select(std::string("up"));
    loop.runUntilIdle();
    auto key = inspectorKey(h.s());
    const auto clips = h.s().clips;
    // A change of the composition's type, length or softness replaces the composition list only.
    h.timeline->setCompositionType("c_first", bt::ClipTransitionType::clock);
    EXPECT_NE(inspectorKey(h.s()), key);
    EXPECT_EQ(h.s().clips, clips);
    key = inspectorKey(h.s());
    h.timeline->setCompositionSoftness("c_first", 0.7);
    EXPECT_NE(inspectorKey(h.s()), key);
    key = inspectorKey(h.s());
    h.timeline->setCompositionDuration("c_first", 0.5);
    EXPECT_NE(inspectorKey(h.s()), key);
    EXPECT_EQ(inspectorLayout(h.s()).composition->duration, 0.5);
    // Zoom, the active track and the gesture flag leave it alone.
    key = inspectorKey(h.s());
    h.timeline->setZoom(40);
    h.timeline->setActiveTrack("v1");
    h.timeline->beginGesture();
    h.timeline->endGesture();
    EXPECT_EQ(inspectorKey(h.s()), key);
}

TEST(InspectorTitle, PreviewLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"Hello\nworld", "Hello"},
        {"  padded  ", "padded"},
        {"\nYour own", "title_default_text"},  // the first line is empty
        {"", "title_default_text"},
        {" \t ", "title_default_text"},
        {"<b>&_", "<b>&_"},
        {"crlf\r\nnext", "crlf"},
    };
    for (const auto& [text, line] : cases) EXPECT_EQ(titlePreviewLine(text), line) << text;
}

}  // namespace
}  // namespace talvo::testing
