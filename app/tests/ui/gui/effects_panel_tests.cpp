// The clip inspector as a widget over the real holders without an engine: its blocks for a video,
// an audio and a title clip, the type menu, sliders that commit once on release, the gain and pan
// gestures as one undo step each, the chips and buttons reaching their entry points, and playback
// ticks that build nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "../logic/inspector_fixture.hpp"
#include "../logic/shell_fixture.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/recording_message_bar.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/widget/editor/inspector/effects_panel_parts.hpp"

namespace talvo::testing {
namespace {

namespace t = ui::testing;
using namespace ui::editor;
using B = InspectorBlock;
using T = bt::ClipTransitionType;

// A value as the read-outs show it, to two decimals.
std::string twoPlaces(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

class InspectorGui : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        hooks.openDialogFor = [this](ui::support::EditorContext&, std::string_view name, const std::string& id) {
            dialogs.push_back(std::string(name) + ":" + id);
        };
        hooks.editTitle = [this](ui::support::EditorContext&, bt::TitleSpec spec) {
            edited.push_back(spec.text);
            spec.text = "Edited";
            return pyrane::core::Task<std::optional<bt::TitleSpec>>::fromValue(spec);
        };
        context = std::make_unique<ui::support::EditorContext>(ui::support::EditorContext{
            *holders, preferences, {}, files, window, opener, bar, layered.modals(), hooks, loop});
        auto title = inspectorClip("title", "v2", 20, 4);
        title.path.reset();
        title.title = titleWith("Opening line\nsecond");
        auto sound = inspectorClip("sound", "a1", 0, 6);
        sound.pan = 0.5;
        sound.eqHigh = -3;
        auto over = inspectorClip("over", "v2", 2, 6);
        over.speed = -0.5;
        lay({over, inspectorClip("under", "v1", 0, 6), sound, title},
            {compositionOf("comp", "v2", 2, 1, T::wipeLeft)});
        panel = new EffectsPanel(*context);
        page.pack_start(*panel, true, true);
        panel->show();
        layered.testWindow().present();
        settleUi();
    }
    void TearDown() override {
        if (panel) page.remove(*panel);
        delete panel;
        context.reset();
        ShellTest::TearDown();
    }
    void lay(std::vector<bt::TimelineClip> clips, std::vector<bt::TimelineComposition> comps) {
        auto done = restoreLayout(timeline(), std::move(clips), std::move(comps));
        t::pumpUntil(loop, [&] { return done.done(); });
    }
    void settleUi() {
        // Virtual time moves on, so a tap's wait for a second tap runs out.
        t::pumpUntil(loop, [&] { return loop.pending() == 0; }, std::chrono::seconds(20), std::chrono::milliseconds(16));
        for (int i = 0; i < 3; ++i) t::pump();
    }
    void select(const std::string& id) {
        timeline().select(id);
        settleUi();
    }
    bt::Ptr<bt::TimelineClip> clip(const std::string& id) { return clipById(timeline().current(), id); }
    std::size_t undoDepth() { return timeline().undoDepth(); }

    RecordingFilePicker files;
    RecordingSystemOpener opener;
    t::RecordingMessageBar bar;
    ui::support::EditorHooks hooks;
    Gtk::Box page{Gtk::ORIENTATION_VERTICAL};
    t::LayeredWindow layered{300, 640, page};
    std::unique_ptr<ui::support::EditorContext> context;
    EffectsPanel* panel = nullptr;
    std::vector<std::string> dialogs, edited;
};

TEST_F(InspectorGui, BlocksForVideoAudioAndTitleClips) {
    EXPECT_EQ(panel->blocks(), std::vector<B>{B::effectStack});
    ASSERT_TRUE(panel->effectStack());
    EXPECT_EQ(panel->effectStack()->get_name(), "placeholder-effect_stack");

    select("over");
    EXPECT_EQ(panel->blocks(),
              (std::vector<B>{B::effectStack, B::separator, B::transition, B::separator, B::speed, B::separator, B::gain}));
    ASSERT_TRUE(panel->transition() && panel->speed() && panel->gain());
    EXPECT_EQ(panel->transition()->header().get_text(), "Transition  1.0s");
    EXPECT_EQ(panel->transition()->typeLabel().get_text(), "Wipe ←");
    EXPECT_EQ(panel->speed()->readout().get_text(), "-0.5×");
    EXPECT_EQ(panel->gain()->readout().get_text(), "100%");
    t::shoot(*panel, "inspector_video");

    select("sound");
    ASSERT_TRUE(panel->clipAudio());
    EXPECT_EQ(panel->blocks().back(), B::clipAudio);
    EXPECT_DOUBLE_EQ(panel->clipAudio()->pan().value(), 0.5);
    EXPECT_TRUE(panel->clipAudio()->eq().lit());
    EXPECT_FALSE(panel->clipAudio()->dynamics().lit());
    t::shoot(*panel, "inspector_audio");

    select("title");
    EXPECT_EQ(panel->blocks(), (std::vector<B>{B::effectStack, B::separator, B::title}));
    ASSERT_TRUE(panel->title());
    EXPECT_EQ(panel->title()->preview().get_text(), "Opening line");
    EXPECT_FALSE(panel->speed() || panel->gain() || panel->clipAudio());
    t::shoot(*panel, "inspector_title");
    // The edit button opens the title editor; its answer is the clip's new title.
    t::clickCentre(panel->title()->editButton());
    settleUi();
    EXPECT_EQ(edited, std::vector<std::string>{"Opening line\nsecond"});
    EXPECT_EQ(clip("title")->title->text, "Edited");
    EXPECT_EQ(panel->title()->preview().get_text(), "Edited");

    // Names are shown as plain text: no markup, no mnemonic.
    auto spec = *clip("title")->title;
    spec.text = "<b>&_ly</b>\nmore";
    timeline().updateTitle("title", spec);
    settleUi();
    EXPECT_EQ(panel->title()->preview().get_text(), "<b>&_ly</b>");
    EXPECT_FALSE(panel->title()->preview().get_use_markup());
    EXPECT_FALSE(panel->title()->preview().get_use_underline());

    timeline().select(std::nullopt);
    settleUi();
    EXPECT_EQ(panel->blocks(), std::vector<B>{B::effectStack});
}

TEST_F(InspectorGui, ADragEndsWithItsUndoStepWhenTheBarGoesAway) {
    select("sound");
    auto& bar = panel->gain()->bar();
    const std::size_t before = undoDepth();
    t::press(bar, 0, 3);
    t::movePointer(bar, 60, 3, GDK_BUTTON1_MASK);
    settleUi();
    EXPECT_TRUE(timeline().current().interacting);
    // Taken out of the window mid-drag: unrealized, the gesture closes.
    page.remove(*panel);
    settleUi();
    EXPECT_FALSE(timeline().current().interacting);
    EXPECT_EQ(undoDepth(), before + 1);
    EXPECT_NEAR(clip("sound")->gain, 0.75, 0.02);
    delete panel;
    panel = nullptr;
    // The button comes up at last, over the page: the drag it began has ended already, and the
    // server holds no button down into the next test.
    t::release(layered.window(), 5, 5);
    settleUi();
    EXPECT_EQ(undoDepth(), before + 1);
    EXPECT_FALSE(timeline().current().interacting);
}

TEST_F(InspectorGui, TheInstallerServesItsPanelsAndPassesOtherNamesOn) {
    ui::support::EditorHooks chained;
    Gtk::Label notes("notes");
    std::vector<std::string> asked;
    chained.panelView = [&](ui::support::EditorContext&, std::string_view name) -> Gtk::Widget* {
        asked.emplace_back(name);
        return name == "bin.notes" ? &notes : nullptr;
    };
    installInspectorHooks(chained);
    EXPECT_EQ(chained.panelView(*context, "bin.notes"), &notes);
    EXPECT_EQ(chained.panelView(*context, "scopes"), nullptr);
    std::unique_ptr<Gtk::Widget> effects(chained.panelView(*context, "bin.effects"));
    std::unique_ptr<Gtk::Widget> transitions(chained.panelView(*context, "bin.transitions"));
    EXPECT_TRUE(dynamic_cast<EffectsPanel*>(effects.get()));
    EXPECT_EQ(transitions->get_name(), "transitions-panel");
    EXPECT_EQ(asked, (std::vector<std::string>{"bin.notes", "scopes"}));
}

TEST_F(InspectorGui, TypeMenuAndSlidersCommitOnceOnRelease) {
    select("over");
    auto* control = panel->transition();
    ASSERT_TRUE(control);
    // The type button opens the menu under it; a click on an entry picks it and closes the menu.
    t::clickCentre(control->typeButton());
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return control->typeMenu() && control->typeMenu()->get_mapped(); }));
    Gtk::Menu& menu = *control->typeMenu();
    const auto items = menu.get_children();
    ASSERT_EQ(items.size(), 21u);
    t::shoot(menu, "inspector_type_menu");
    t::clickCentre(*items[18]);  // clock
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return timeline().current().compositions->front()->type == T::clock; }));
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return !menu.get_mapped(); }));
    settleUi();
    // A type change redraws the inspector in place: same control, new label.
    EXPECT_EQ(panel->transition(), control);
    EXPECT_EQ(control->typeLabel().get_text(), "Clock");

    // The length: 1.0 dragged to 2.5 is one call and one undo step; the header keeps 1.0s meanwhile.
    // The pointer stands on whole pixels: it ends on the one nearest 2.5, within half a pixel's
    // worth of seconds of it.
    auto& slider = control->lengthSlider();
    const double perPixel = (kControlLengthRange.max - kControlLengthRange.min) /
                            (slider.xOf(kControlLengthRange.max) - slider.xOf(kControlLengthRange.min));
    const std::size_t before = undoDepth();
    const auto compositions = timeline().current().compositions;
    t::press(slider, slider.xOf(1.0), 11);
    t::movePointer(slider, slider.xOf(1.8), 11, GDK_BUTTON1_MASK);
    t::movePointer(slider, std::round(slider.xOf(2.5)), 11, GDK_BUTTON1_MASK);
    // The server's last motion reaches the toolkit by a later frame: waited for, not assumed.
    const auto heldNear = [&](ValueSlider& s, double value, double tolerance) {
        return s.drag().value() && std::abs(*s.drag().value() - value) <= tolerance;
    };
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return heldNear(slider, 2.5, perPixel / 2); }));
    settleUi();
    const double held = *slider.drag().value();
    EXPECT_EQ(control->header().get_text(), "Transition  1.0s");
    EXPECT_EQ(control->lengthText().get_text(), "Length " + twoPlaces(held) + "s");
    EXPECT_EQ(timeline().current().compositions, compositions);  // nothing sent while it moves
    t::release(slider, std::round(slider.xOf(2.5)), 11);
    settleUi();
    EXPECT_EQ(undoDepth(), before + 1);
    EXPECT_NEAR(timeline().current().compositions->front()->duration, held, 0.02);
    EXPECT_EQ(control->header().get_text(), "Transition  2.5s");
    timeline().undo();
    settleUi();
    EXPECT_DOUBLE_EQ(timeline().current().compositions->front()->duration, 1.0);

    // Softness in the same way (an undo cleared the selection: the column is built anew).
    select("over");
    const auto rebuilds = panel->rebuilds();
    auto& soft = panel->transition()->softnessSlider();
    const double softPerPixel = 1 / (soft.xOf(1) - soft.xOf(0));
    t::drag(soft, soft.xOf(0.2), 11, std::round(soft.xOf(0.75)), 11);
    settleUi();
    const double softness = timeline().current().compositions->front()->softness;
    EXPECT_NEAR(softness, 0.75, softPerPixel);
    EXPECT_EQ(panel->transition()->softnessText().get_text(),
              "Softness " + std::to_string(static_cast<int>(std::lround(softness * 100))) + "%");
    EXPECT_EQ(panel->rebuilds(), rebuilds);
}

TEST_F(InspectorGui, GainAndPanGesturesAreOneUndoStepEach) {
    select("sound");
    auto& bar = panel->gain()->bar();
    const std::size_t before = undoDepth();
    t::press(bar, 0, 3);
    t::movePointer(bar, 40, 3, GDK_BUTTON1_MASK);
    t::movePointer(bar, 80, 3, GDK_BUTTON1_MASK);
    // Live: the read-out follows the drag (the last motion reaches the toolkit by its next frame).
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return panel->gain()->readout().get_text() == "100%"; }))
        << panel->gain()->readout().get_text();
    t::movePointer(bar, 120, 3, GDK_BUTTON1_MASK);
    t::movePointer(bar, 0, 3, GDK_BUTTON1_MASK);
    t::release(bar, 0, 3);
    settleUi();
    EXPECT_EQ(panel->gain()->readout().get_text(), "0%");
    EXPECT_FALSE(timeline().current().interacting);
    EXPECT_EQ(undoDepth(), before + 1);
    timeline().undo();
    settleUi();
    EXPECT_DOUBLE_EQ(clip("sound")->gain, 1.0);

    // A tap at the bar's right end: the pointer stands on whole pixels, and the last of the 160 is
    // 159/160 of the way to 2.
    select("sound");
    t::click(panel->gain()->bar(), panel->gain()->bar().get_allocated_width() - 1, 3);
    settleUi();
    EXPECT_DOUBLE_EQ(clip("sound")->gain, 2.0 * 159 / 160);
    EXPECT_EQ(undoDepth(), before + 1);

    // A double tap centres the pan in one step; the single tap it began with never lands.
    auto* pan = &panel->clipAudio()->pan();
    const std::size_t beforePan = undoDepth();
    t::doubleClick(*pan, 10, 20);
    settleUi();
    loop.advance(std::chrono::seconds(1));
    settleUi();
    EXPECT_DOUBLE_EQ(clip("sound")->pan, 0.0);
    EXPECT_EQ(undoDepth(), beforePan + 1);
    EXPECT_FALSE(timeline().current().interacting);
    timeline().undo();
    settleUi();
    EXPECT_DOUBLE_EQ(clip("sound")->pan, 0.5);
    // A drag from the left end to the right: one step, ends at +1.
    select("sound");
    pan = &panel->clipAudio()->pan();
    t::drag(*pan, 0, 20, pan->get_allocated_width(), 20);
    settleUi();
    EXPECT_DOUBLE_EQ(clip("sound")->pan, 1.0);
    EXPECT_EQ(undoDepth(), beforePan + 1);
    EXPECT_FALSE(timeline().current().interacting);
}

TEST_F(InspectorGui, ChipsAndButtonsReachTheirEntryPoints) {
    select("sound");
    auto& chips = panel->speed()->chips();
    auto centre = [&](std::size_t i) {
        const auto b = chips.boxes()[i];
        return std::pair{b.x + b.w / 2, b.y + b.h / 2};
    };
    auto tapChip = [&](std::size_t i) {
        auto [x, y] = centre(i);
        t::click(chips, x, y);
        settleUi();
    };
    tapChip(6);  // ripple: local only
    EXPECT_TRUE(panel->speed()->ripple());
    tapChip(3);  // 2×
    EXPECT_DOUBLE_EQ(clip("sound")->speed, 2.0);
    EXPECT_TRUE(panel->speed()->ripple());  // the control stayed in place
    EXPECT_EQ(panel->speed()->readout().get_text(), "2×");
    tapChip(5);  // reverse
    EXPECT_DOUBLE_EQ(clip("sound")->speed, -2.0);
    tapChip(7);
    EXPECT_TRUE(clip("sound")->preservePitch);
    tapChip(8);
    t::clickCentre(panel->clipAudio()->eq());
    t::clickCentre(panel->clipAudio()->dynamics());
    settleUi();
    EXPECT_EQ(dialogs, (std::vector<std::string>{"speed_ramp:sound", "clip_eq:sound", "clip_dynamics:sound"}));
}

TEST_F(InspectorGui, PlaybackTicksBuildNothing) {
    select("over");
    const auto rebuilds = panel->rebuilds(), redraws = panel->redraws();
    auto* speed = panel->speed();
    for (int i = 0; i < 300; ++i) holders->playback().seek(i);
    settleUi();
    EXPECT_EQ(panel->rebuilds(), rebuilds);
    EXPECT_EQ(panel->redraws(), redraws);
    EXPECT_EQ(panel->speed(), speed);
}

}  // namespace
}  // namespace talvo::testing
