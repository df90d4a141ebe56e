// The editing dialogs' widgets over real local-mode holders, opened through the editor's hooks:
// synthesised drags, double presses, right clicks and wheel steps on each canvas give the models'
// results, sliders bracket one undo step, and vanished records close the dialogs.
#include <gtest/gtest.h>

#include "effect_gui_fixture.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/widget/editor/dialogs/canvas/canvas_dialogs.hpp"
#include "ui/widget/editor/dialogs/canvas/curves_editor_dialog.hpp"
#include "ui/widget/editor/dialogs/canvas/eq_dialog_model.hpp"
#include "ui/widget/editor/dialogs/canvas/speed_ramp_dialog_model.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"

namespace talvo::testing {
namespace {

using namespace ui::editor;

class CanvasDialogs : public EffectGui {
protected:
    void SetUp() override {
        EffectGui::SetUp();
        installCanvasDialogHooks(hooks);
        auto music = testClip("c", 2, 4);
        music.trackId = "a1";
        placeClips(timeline(), {music});
        settle();
    }
    void open(const char* dialog, const std::string& id) {
        hooks.openDialogFor(*context, dialog, id);
        settle();
    }
    Gtk::Widget* find(const std::string& name) { return shown(layered.window(), name); }
    Gtk::Scale& scaleOf(const std::string& row) {
        auto* r = find(row);
        EXPECT_TRUE(r) << row;
        auto scales = t::findAll<Gtk::Scale>(*r);
        EXPECT_EQ(scales.size(), 1u) << row;
        return *scales.front();
    }
    // Drags a slider from its middle to a fraction of its width.
    void slide(const std::string& row, double to) {
        auto& s = scaleOf(row);
        const double w = s.get_allocated_width(), y = s.get_allocated_height() / 2.0;
        t::drag(s, w / 2, y, w * to, y);
        settle();
    }
    std::string labelIn(Gtk::Widget& root, const std::string& name) {
        auto* l = dynamic_cast<Gtk::Label*>(shown(root, name));
        return l ? std::string(l->get_text()) : std::string("<none>");
    }
};

TEST_F(CanvasDialogs, ClipEqHandlesWheelAndSlidersWriteOneStepEach) {
    open("clip_eq", "c");
    auto* canvas = find("eq-curve");
    ASSERT_TRUE(canvas);
    const double w = canvas->get_allocated_width(), h = canvas->get_allocated_height();
    EXPECT_EQ(h, kEqCurveHeight);
    EXPECT_FALSE(find("eq-auto-low"));
    t::shoot(layered.window(), "clip_eq_dialog");

    auto steps = timeline().undoDepth();
    const auto low = eqHandle(EqValues{}, be::EqBand::low, w, h);
    t::drag(*canvas, low.x, low.y, w + 30, -10);
    settle();
    EXPECT_EQ(clip().eqLowFreq, 500);
    EXPECT_EQ(clip().eqLow, 24);
    EXPECT_EQ(timeline().undoDepth(), steps + 1);
    // Off every handle: no gesture, no step.
    t::drag(*canvas, 5, h - 5, 60, h - 30);
    settle();
    EXPECT_EQ(timeline().undoDepth(), steps + 1);

    // A wheel notch down, a swipe with no vertical movement, touchpad deltas adding up.
    t::wheel(*canvas, w / 2, h / 2, 0, 1);
    settle();
    EXPECT_NEAR(clip().eqMidQ, 1 / 1.12, 1e-9);
    t::wheel(*canvas, w / 2, h / 2, 1, 0, 0, true);
    settle();
    EXPECT_NEAR(clip().eqMidQ, 1 / 1.12, 1e-9);
    t::wheel(*canvas, w / 2, h / 2, 0, -0.5, 0, true);
    t::wheel(*canvas, w / 2, h / 2, 0, -0.5, 0, true);
    settle();
    EXPECT_NEAR(clip().eqMidQ, 1, 1e-9);

    // One slider drag is one undo step, and the row shows the new value.
    steps = timeline().undoDepth();
    slide("eq-gain-mid", 0.0);
    EXPECT_EQ(clip().eqMid, -24);
    EXPECT_EQ(timeline().undoDepth(), steps + 1);
    EXPECT_EQ(labelIn(*find("eq-gain-mid"), "slider-value"), "-24 dB");

    // A value stored beyond the slider's range shows as it is in the text.
    auto loud = clip();
    loud.eqHigh = 30;
    placeClips(timeline(), {loud});
    settle();
    EXPECT_EQ(labelIn(*find("eq-gain-high"), "slider-value"), "30 dB");
    EXPECT_EQ(scaleOf("eq-gain-high").get_value(), 24);
    EXPECT_EQ(clip().eqHigh, 30);
    t::shoot(layered.window(), "clip_eq_dialog_edited");

    // The clip goes: the dialog closes.
    timeline().select(std::string("c"));
    timeline().removeSelected();
    settle();
    EXPECT_EQ(layered.modals().depth(), 0u);
}

TEST_F(CanvasDialogs, TrackEqAutomationAtThePlayhead) {
    seekTo(250);
    timeline().setTrackEq("a1", std::nullopt, -3.0, std::nullopt);
    open("track_eq", "a1");
    auto* mid = find("eq-auto-mid");
    ASSERT_TRUE(mid);
    EXPECT_EQ(labelIn(*mid, "eq-auto-status"), "No keys");
    EXPECT_FALSE(shown(*mid, "eq-auto-clear"));
    t::clickCentre(*shown(*mid, "eq-auto-add"));
    settle();
    const auto& env = timeline().current().trackById("a1")->eqEnvFor("mid");
    ASSERT_EQ(env.size(), 1u);
    EXPECT_EQ(env[0], (be::timeline::Point{250, -3}));
    EXPECT_EQ(labelIn(*mid, "eq-auto-status"), "1 key");
    t::shoot(layered.window(), "track_eq_dialog");
    t::clickCentre(*shown(*mid, "eq-auto-clear"));
    settle();
    EXPECT_TRUE(timeline().current().trackById("a1")->eqEnvFor("mid").empty());
    EXPECT_EQ(labelIn(*mid, "eq-auto-status"), "No keys");
    // The focused clear button went with the points: the focus moved on, so Escape still closes.
    t::key(layered.window(), GDK_KEY_Escape);
    settle();
    EXPECT_EQ(layered.modals().depth(), 0u);
}

// In a window lower than the track EQ's body: Reset and Close stay in view below it, and the
// wheel over a slider scrolls the body and leaves the slider's value alone.
TEST_F(CanvasDialogs, TrackEqKeepsItsActionsInViewAndTheWheelScrollsTheBody) {
    open("track_eq", "a1");
    auto& window = layered.window();
    const int height = window.get_allocated_height();
    for (const char* name : {"eq-reset", "eq-close"}) {
        auto* button = find(name);
        ASSERT_TRUE(button) << name;
        const auto at = t::boundsIn(*button, window);
        EXPECT_GE(at.get_y(), 0) << name;
        EXPECT_LE(at.get_y() + at.get_height(), height) << name;
    }
    auto scrolls = t::findAll<Gtk::ScrolledWindow>(window);
    Gtk::ScrolledWindow* body = nullptr;
    for (auto* sw : scrolls)
        if (sw->get_mapped() && sw->get_vadjustment()->get_upper() > sw->get_vadjustment()->get_page_size()) body = sw;
    ASSERT_TRUE(body) << "the body does not scroll in this window";
    t::shoot(window, "track_eq_dialog_low_window");

    const auto before = *timeline().current().trackById("a1");
    const auto steps = timeline().undoDepth();
    auto& mid = scaleOf("eq-gain-mid");
    for (int i = 0; i < 2; ++i) t::wheel(mid, mid.get_allocated_width() / 2.0, mid.get_allocated_height() / 2.0, 0, 1);
    settle();
    EXPECT_GT(body->get_vadjustment()->get_value(), 0);
    EXPECT_EQ(*timeline().current().trackById("a1"), before);
    EXPECT_EQ(timeline().undoDepth(), steps);
    // Close, clicked where it shows.
    t::clickCentre(*find("eq-close"));
    settle();
    EXPECT_EQ(layered.modals().depth(), 0u);
}

TEST_F(CanvasDialogs, EscapeClosesEachDialog) {
    for (const char* dialog : {"clip_eq", "track_eq", "clip_dynamics", "speed_ramp", "auto_duck"}) {
        open(dialog, std::string(dialog) == "track_eq" || std::string(dialog) == "auto_duck" ? "a1" : "c");
        ASSERT_EQ(layered.modals().depth(), 1u) << dialog;
        t::key(layered.window(), GDK_KEY_Escape);
        settle();
        EXPECT_EQ(layered.modals().depth(), 0u) << dialog;
        if (layered.modals().depth() > 0) layered.dropModals();
    }
}

// The curves open with the focus on Apply, not on Reset: Enter applies the curves as they came.
TEST_F(CanvasDialogs, CurvesOpenWithTheFocusOnApply) {
    CurveMap red;
    red.set("r", {{0, 0}, {0.5, 0.7}, {1, 1}});
    auto editing = hooks.editCurves(*context, red);
    settle();
    auto* apply = find("curves-apply");
    ASSERT_TRUE(apply);
    EXPECT_TRUE(apply->has_focus());
    t::key(layered.window(), GDK_KEY_Return);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return editing.done(); }));
    ASSERT_TRUE(editing.result());
    EXPECT_EQ(*editing.result(), red);
}

TEST_F(CanvasDialogs, CurvesTapDragAndApply) {
    CurveMap red;
    red.set("r", {{0, 0}, {0.5, 0.7}, {1, 1}});
    auto editing = hooks.editCurves(*context, red);
    settle();
    auto* canvas = find("curves-canvas");
    ASSERT_TRUE(canvas);
    const double w = canvas->get_allocated_width(), h = canvas->get_allocated_height();
    EXPECT_EQ(w, kCurvesWidth);
    EXPECT_EQ(h, w);
    // A tap on the master curve adds a point; a drag moves it up.
    t::click(*canvas, w / 2, h / 2);
    settle();
    t::drag(*canvas, w / 2, h / 2, w / 2, h / 4);
    settle();
    t::clickCentre(*find("curves-tab-r"));
    settle();
    t::shoot(layered.window(), "curves_dialog");
    t::clickCentre(*find("curves-apply"));
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return editing.done(); }));
    ASSERT_TRUE(editing.result());
    CurveMap expected;
    expected.set("master", {{0, 0}, {0.5, 0.75}, {1, 1}});
    expected.set("r", {{0, 0}, {0.5, 0.7}, {1, 1}});
    EXPECT_EQ(*editing.result(), expected);
}

TEST_F(CanvasDialogs, SpeedRampGesturesAndApply) {
    open("speed_ramp", "gone");
    EXPECT_EQ(layered.modals().depth(), 0u);
    open("speed_ramp", "c");
    auto* canvas = find("ramp-curve");
    ASSERT_TRUE(canvas);
    EXPECT_FALSE(find("speed-ramp-remove"));
    const double w = canvas->get_allocated_width(), h = canvas->get_allocated_height();
    // A double press at the far left adds a point at 0.01; a right click removes the middle one;
    // the point at 0 dragged to the top becomes 4.
    t::doubleClick(*canvas, 1, rampSpeedToY(2, h));
    settle();
    t::rightClick(*canvas, w / 2, rampSpeedToY(0.5, h));
    settle();
    t::drag(*canvas, 2, rampSpeedToY(1, h), 40, -20);
    settle();
    t::shoot(layered.window(), "speed_ramp_dialog");
    t::clickCentre(*find("speed-ramp-apply"));
    settle();
    EXPECT_EQ(layered.modals().depth(), 0u);
    const auto& ramp = clip().speedRamp;
    ASSERT_EQ(ramp.size(), 3u);
    EXPECT_EQ(ramp[0][0], 0);
    EXPECT_NEAR(ramp[0][1], 4, 1e-9);
    EXPECT_NEAR(ramp[1][0], 0.01, 1e-9);
    EXPECT_NEAR(ramp[1][1], 2, 0.05);  // the event's y is a whole pixel
    EXPECT_EQ(ramp[2], (be::timeline::Point{1, 1}));
    // Opened again: the stored ramp, with Remove.
    open("speed_ramp", "c");
    ASSERT_TRUE(find("speed-ramp-remove"));
    t::clickCentre(*find("speed-ramp-remove"));
    settle();
    EXPECT_TRUE(clip().speedRamp.empty());
}

// A stored ramp off the dialog's axis (8x, from an older file) is not applied as it stands: the
// dialog stays open and says why, and the clip keeps its ramp.
TEST_F(CanvasDialogs, SpeedRampOffTheAxisStaysOpenSayingWhy) {
    timeline().setClipSpeedRamp("c", {{0, 1}, {0.5, 8}, {1, 1}}, false);
    settle();
    const auto stored = clip().speedRamp;
    open("speed_ramp", "c");
    auto* apply = find("speed-ramp-apply");
    ASSERT_TRUE(apply);
    t::clickCentre(*apply);
    settle();
    EXPECT_EQ(layered.modals().depth(), 1u);
    auto* why = dynamic_cast<Gtk::Label*>(find("speed-ramp-refusal"));
    ASSERT_TRUE(why) << "the reason is shown";
    EXPECT_TRUE(why->get_mapped());
    EXPECT_EQ(why->get_text(), pyrane::platform::tr("speed_ramp_bad_points"));
    EXPECT_EQ(clip().speedRamp, stored);
    t::shoot(layered.window(), "speed_ramp_refused");
    t::key(layered.window(), GDK_KEY_Escape);
    settle();
}

// With a ramp on the clip the dialog offers Remove too, in the same width: the actions wrap
// inside the content's width instead of widening the dialog.
TEST_F(CanvasDialogs, SpeedRampKeepsItsWidthWhenItOffersRemove) {
    struct Look {
        Gdk::Rectangle card, content;
        std::vector<Gdk::Rectangle> buttons;
    };
    auto look = [&](const char* shotName) {
        Look l;
        auto* content = find("speed-ramp-dialog");
        EXPECT_TRUE(content);
        if (!content) return l;
        Gtk::Widget* card = content;
        while (card && card->get_name() != "editor-dialog") card = card->get_parent();
        EXPECT_TRUE(card);
        if (!card) return l;
        l.card = t::boundsIn(*card, layered.window());
        l.content = t::boundsIn(*content, layered.window());
        for (const char* name : {"speed-ramp-remove", "speed-ramp-cancel", "speed-ramp-bake", "speed-ramp-apply"})
            if (auto* b = find(name)) l.buttons.push_back(t::boundsIn(*b, layered.window()));
        t::shoot(layered.window(), shotName);
        return l;
    };
    open("speed_ramp", "c");
    const auto plain = look("speed_ramp_without_ramp");
    EXPECT_EQ(plain.content.get_width(), kRampDialogWidth);
    EXPECT_EQ(plain.buttons.size(), 3u);
    t::key(layered.window(), GDK_KEY_Escape);
    settle();
    ASSERT_EQ(layered.modals().depth(), 0u);

    timeline().setClipSpeedRamp("c", {{0, 1}, {0.5, 2}, {1, 1}}, false);
    settle();
    open("speed_ramp", "c");
    const auto ramped = look("speed_ramp_with_ramp");
    ASSERT_EQ(ramped.buttons.size(), 4u);
    EXPECT_EQ(ramped.content.get_width(), kRampDialogWidth);
    EXPECT_EQ(ramped.card.get_width(), plain.card.get_width());
    // Every button inside the content's column; the main one last, at the bottom right.
    for (const auto& b : ramped.buttons) {
        EXPECT_GE(b.get_x(), ramped.content.get_x());
        EXPECT_LE(b.get_x() + b.get_width(), ramped.content.get_x() + ramped.content.get_width());
        EXPECT_GT(b.get_y(), ramped.content.get_y() + ramped.content.get_height());
    }
    const auto& apply = ramped.buttons.back();
    EXPECT_EQ(apply.get_x() + apply.get_width(), ramped.content.get_x() + ramped.content.get_width());
    for (const auto& b : ramped.buttons) EXPECT_LE(b.get_y(), apply.get_y());
    // Remove, clicked where it shows, takes the ramp off.
    t::clickCentre(*find("speed-ramp-remove"));
    settle();
    EXPECT_EQ(layered.modals().depth(), 0u);
    EXPECT_TRUE(clip().speedRamp.empty());
}

TEST_F(CanvasDialogs, DynamicsThresholdSwitchesTheCompressorOn) {
    open("clip_dynamics", "c");
    ASSERT_TRUE(find("dyn-threshold"));
    const auto steps = timeline().undoDepth();
    slide("dyn-threshold", 0.9);
    const double threshold = clip().compThreshold;
    EXPECT_GT(threshold, -30);
    EXPECT_EQ(clip().compRatio, 4);
    EXPECT_EQ(timeline().undoDepth(), steps + 1);
    EXPECT_EQ(labelIn(*find("dyn-ratio"), "slider-value"), "4.0:1");
    t::shoot(layered.window(), "dynamics_dialog");
    t::clickCentre(*find("dyn-reset"));
    settle();
    EXPECT_EQ(clip().compRatio, 1);
    EXPECT_EQ(clip().compThreshold, threshold);
}

TEST_F(CanvasDialogs, AutoDuckWaitsForTheLoudnessAndClosesWithItsTrack) {
    auto speech = testClip("s", 1, 2);
    speech.trackId = "a2";
    placeClips(timeline(), {*timeline().clip("c"), speech});
    std::vector<pyrane::core::Completer<std::vector<double>>> pending;
    context->services.analysis.rms = [&](const std::string&) {
        pending.emplace_back(loop);
        return pending.back().task();
    };
    open("auto_duck", "a1");
    auto* trigger = dynamic_cast<Gtk::CheckButton*>(find("duck-trigger-a2"));
    ASSERT_TRUE(trigger);
    EXPECT_TRUE(trigger->get_active());
    ASSERT_TRUE(find("duck-threshold"));
    t::shoot(layered.window(), "auto_duck_dialog");
    t::clickCentre(*find("duck-apply"));
    settle();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_FALSE(find("duck-apply")->is_sensitive());
    pending.back().complete(std::vector<double>{});
    settle();
    EXPECT_EQ(layered.modals().depth(), 0u);
    EXPECT_FALSE(clip().gainEnv.empty());

    // Loudness off: the threshold row hides; the target track removed: the dialog closes unwritten.
    open("auto_duck", "a1");
    t::clickCentre(*find("duck-rms"));
    settle();
    EXPECT_FALSE(find("duck-threshold"));
    timeline().removeTrack("a1");
    settle();
    EXPECT_EQ(layered.modals().depth(), 0u);
}

// From the timeline: a real click on A2's auto-ducking switch opens the dialog for A2, and Apply
// with the loudness analysis off writes a gain envelope on A2's clips only.
TEST_F(CanvasDialogs, TheHeaderSwitchOpensAutoDuckForItsTrack) {
    auto first = testClip("s1", 1, 2), second = testClip("s2", 5, 2);
    first.trackId = second.trackId = "a2";
    placeClips(timeline(), {*timeline().clip("c"), first, second});
    timeline().forgetSnapshots();
    auto view = std::make_unique<ui::editor::timeline::Timeline>(*context, 380);
    page.pack_start(view->widget(), true, true);
    settle();
    // The audio headers' switches, A1's then A2's.
    auto switches = t::findAllByName(view->widget(), "duck_title");
    ASSERT_EQ(switches.size(), 2u);
    t::clickCentre(*switches[1]);
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return layered.modals().depth() == 1; }));
    settle();
    EXPECT_EQ(labelIn(layered.window(), "dialog-title"), "Auto-ducking — A2");
    auto* trigger = dynamic_cast<Gtk::CheckButton*>(find("duck-trigger-a1"));
    ASSERT_TRUE(trigger);
    EXPECT_TRUE(trigger->get_active());
    t::clickCentre(*find("duck-rms"));
    settle();
    ASSERT_FALSE(find("duck-threshold"));
    t::shoot(layered.window(), "auto_duck_from_header");
    t::clickCentre(*find("duck-apply"));
    ASSERT_TRUE(t::pumpUntil(loop, [&] { return layered.modals().depth() == 0; }));
    settle();
    EXPECT_FALSE(timeline().clip("s1")->gainEnv.empty());
    EXPECT_FALSE(timeline().clip("s2")->gainEnv.empty());
    EXPECT_TRUE(clip().gainEnv.empty()) << "the trigger track is left alone";
    page.remove(view->widget());
}

}  // namespace
}  // namespace talvo::testing
