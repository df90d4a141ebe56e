// The ruler, toolbar, scrollbars, track headers, clip label row and fade menu as the models give
// them, on the real holders.
#include <cmath>

#include "tests/ui/timeline/canvas_fixture.hpp"
#include "ui/widget/editor/timeline/clip_view_model.hpp"
#include "ui/widget/editor/timeline/scrollbars_model.hpp"
#include "ui/widget/editor/timeline/timeline_root_model.hpp"
#include "ui/widget/editor/timeline/track_headers_model.hpp"
#include "ui/widget/editor/timeline/trim_fade_model.hpp"

using namespace canvas_test;

// Calls the timeline's model functions directly and compares the pixels, times, texts and items
// they return. The plain tests feed in numbers, while the fixture tests change the state through
// `cubit` and `playback` and read it back through `s()` or `position()`. Looks and item lists are
// snapshots, so a test asks for them again after a change. Steps inside a fixture test build on
// one another, so moving one can change what later lines find.
TEST(Ruler, StepsTicksAndLabels) {
    struct Case {
        double pps, step;
        std::vector<double> firstTicks;
    } cases[] = {
        {10, 10, {2, 4, 6, 8, 12}},
        {1, 120, {24, 48, 72, 96, 144}},
        {300, 1, {0.2, 0.4, 0.6, 0.8, 1.2}},
        {40, 2, {0.4, 0.8, 1.2, 1.6, 2.4}},
        {2, 60, {12, 24, 36, 48, 72}},
        {1.2, 60, {12, 24, 36, 48, 72}},
    };
    // At these zooms the minor ticks split a label step into five, and the fifth is left out
    // because a label stands there: 10 px/s gives a step of 10 s and ticks at 2, 4, 6, 8, then 12.
    for (const auto& c : cases) {
        EXPECT_EQ(labelStep(c.pps), c.step) << c.pps;
        auto ticks = minorTicks(0, 1000, c.pps);
        // The `min` keeps `resize` from padding a short list with zeros, so too few ticks fail the
        // size check instead of being compared as times.
        ticks.resize(std::min<std::size_t>(ticks.size(), 5));
        ASSERT_EQ(ticks.size(), c.firstTicks.size()) << c.pps;
        for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.firstTicks[i], 1e-9) << c.pps;
    }
    // No tick lands on a labelled second, however long the timeline.
    for (double t : minorTicks(86000, 86400, 40)) EXPECT_NE(std::fmod(std::round(t * 10), 20), 0) << t;
    // Minor ticks need 7 px: a step of 3600 s at a very low zoom has none.
    EXPECT_TRUE(minorTicks(0, 100, 0.01).empty());
    // Labels start at the last multiple of the step not after the window's start, so 25 s with a
    // 10-s step begins at 20.
    EXPECT_EQ(labelTimes(25, 61, 10), (std::vector<double>{20, 30, 40, 50, 60}));
    EXPECT_EQ(labelText(5), "00:05");
    EXPECT_EQ(labelText(90), "01:30");
    // Minutes run on past 59 with no hour field: 6000 s is 100 minutes.
    EXPECT_EQ(labelText(6000), "100:00");
    EXPECT_EQ(fmtSeconds(65.3), "01:05.3");
    EXPECT_EQ(fmtSeconds(0), "00:00.0");
    const auto w = rulerWindow(1000, 1000, 10, 250);
    EXPECT_EQ(w.from, 0);
    EXPECT_EQ(w.to, 250);
}

TEST(Ruler, ZoneRangesGuidesAndScrub) {
    auto band = zoneLook(10, 20, 10);
    ASSERT_TRUE(band.band);
    EXPECT_EQ(band.band->first, 100);
    EXPECT_TRUE(band.marks.empty());
    // An out point before the in point gives two marks, in first: 10 × 10 = 100 px and 5 × 10 = 50
    // px.
    EXPECT_EQ(zoneLook(10, 5, 10).marks, (std::vector<double>{100, 50}));
    EXPECT_EQ(zoneLook(std::nullopt, 5, 10).marks, (std::vector<double>{50}));
    // 0.1 s at 10 px/s would be 1 px, so the band is widened to 3 px.
    EXPECT_EQ(rangeBand({2, 2.1, "", ""}, 10).second, 3);
    EXPECT_EQ(rangeTooltip({65.3, 70, "", ""}), "01:05.3 – 01:10.0");
    // A range's own text replaces the times and comes back unescaped, so a view that shows it must
    // not read it as markup.
    EXPECT_EQ(rangeTooltip({1, 2, "<b>", ""}), "<b>");
    EXPECT_EQ(guideTooltip({65.3, ""}), "01:05.3");
    // Scrub: clamped to the canvas, halves away from zero.
    EXPECT_EQ(rulerScrubFrame(50, 100, 10, 25, 90), 375);
    // The pointer plus the scroll offset, divided by the zoom, gives seconds: -500 px is -50 s,
    // held at 0. The 500 s of the next line are held at 90 s, which is 2250 frames at 25 fps.
    EXPECT_EQ(rulerScrubFrame(-500, 0, 10, 25, 90), 0);
    EXPECT_EQ(rulerScrubFrame(5000, 0, 10, 25, 90), 2250);
    EXPECT_EQ(rulerScrubFrame(0.2, 0, 10, 25, 90), 1);  // 0.02 s = half a frame
    // Frame 250 at 25 fps is 10 s, or 100 px; less the 50 px scrolled away, the playhead stands at
    // 50.
    EXPECT_EQ(playheadX(250, 25, 10, 50), 50);
}

TEST_F(CanvasFixture, GuideFlagsAndRangeBandsTapAndRemove) {
    cubit->addGuide(65.3, "");
    cubit->addGuide(10, "<b>intro</b>");
    cubit->addRangeMarker({20, 20.1, "", "highlight"});
    // The guide at 65.3 s stands at 653 px and its flag reaches to the right, so 5 px in hits it
    // and 15 px, tried below, misses.
    auto hit = rulerHitAt(s(), 653 + 5, 0, 10);  // inside the 14-px flag
    ASSERT_TRUE(hit.guide);
    EXPECT_EQ(hit.tooltip, "01:05.3");
    EXPECT_EQ(rulerHitAt(s(), 103, 0, 10).tooltip, "<b>intro</b>");
    EXPECT_FALSE(rulerHitAt(s(), 653 + 15, 0, 10).guide);
    ASSERT_TRUE(rulerTap(hit, RulerTap::primary, *cubit, *playback));
    EXPECT_EQ(position(), frameAt(65.3, 25));
    // The earlier hit can be used again because the primary tap moved the playhead and left the
    // guides as they were.
    rulerTap(hit, RulerTap::secondary, *cubit, *playback);
    EXPECT_EQ(s().guides->size(), 1u);
    // A 0.1-s band at 10 px/s is 3 px wide and answers over all of them.
    auto band = rulerHitAt(s(), 202, 0, 10);
    ASSERT_TRUE(band.range);
    EXPECT_EQ(band.tooltip, "00:20.0 – 00:20.1");
    rulerTap(band, RulerTap::secondary, *cubit, *playback);
    EXPECT_TRUE(s().rangeMarkers->empty());
    // Neither a guide nor a range lies at 50 s, so the tap returns false to say that nothing was
    // done.
    EXPECT_FALSE(rulerTap(rulerHitAt(s(), 500, 0, 10), RulerTap::primary, *cubit, *playback));
}

TEST_F(CanvasFixture, ToolbarItemsFollowTheState) {
    auto items = toolbarItems(s());
    ASSERT_EQ(items.size(), 29u);
    std::size_t buttons = 0;
    for (const auto& i : items) buttons += i.kind == ToolItemKind::button;
    EXPECT_EQ(buttons, 21u);
    // Builds the list anew on each call, so the flags belong to the current state; an action
    // missing from the list yields a default item.
    const auto item = [&](ToolAction a) {
        for (const auto& i : toolbarItems(s()))
            if (i.action == a) return i;
        return ToolItem{};
    };
    EXPECT_TRUE(item(ToolAction::select).active);
    EXPECT_FALSE(item(ToolAction::undo).enabled);
    EXPECT_FALSE(item(ToolAction::remove).enabled);
    EXPECT_FALSE(item(ToolAction::zoneLift).enabled);
    runToolAction(ToolAction::razor, *cubit, *playback);
    EXPECT_TRUE(item(ToolAction::razor).active);
    runToolAction(ToolAction::modeInsert, *cubit, *playback);
    EXPECT_TRUE(item(ToolAction::modeInsert).active);
    // Zone: out not after in changes nothing; lift and extract wait for out > in.
    playback->emit(playback->state().copyWith({.position = 100}));
    runToolAction(ToolAction::zoneIn, *cubit, *playback);
    EXPECT_TRUE(item(ToolAction::zoneIn).active);
    EXPECT_FALSE(item(ToolAction::zoneLift).enabled);
    playback->emit(playback->state().copyWith({.position = 50}));
    runToolAction(ToolAction::zoneOut, *cubit, *playback);
    EXPECT_FALSE(s().zoneOut);
    playback->emit(playback->state().copyWith({.position = 200}));
    runToolAction(ToolAction::zoneOut, *cubit, *playback);
    EXPECT_TRUE(item(ToolAction::zoneExtract).enabled);
    EXPECT_TRUE(item(ToolAction::zoneClear).enabled);
    // Track heights: 152 → 160, then disabled; 38 disabled.
    cubit->setTrackHeight(152);
    runToolAction(ToolAction::taller, *cubit, *playback);
    EXPECT_EQ(s().trackHeight, 160);
    EXPECT_FALSE(item(ToolAction::taller).enabled);
    cubit->setTrackHeight(38);
    EXPECT_FALSE(item(ToolAction::shorter).enabled);
    // The action keeps the lower bound itself, so the height holds even when it is run past the
    // disabled button.
    runToolAction(ToolAction::shorter, *cubit, *playback);
    EXPECT_EQ(s().trackHeight, 38);
    // A subtitle track disables its button.
    runToolAction(ToolAction::addSubtitle, *cubit, *playback);
    EXPECT_FALSE(item(ToolAction::addSubtitle).enabled);
}

TEST_F(CanvasFixture, GuideButtonsStopAtGuidesAndMarkers) {
    // The marker lies 7 s into a clip that starts at 0, so its stop is 7 × 25 = frame 175.
    TimelineClip a = clipOf("a", "v1", 0, 10);
    a.markers.push_back({7});
    place({a});
    const auto item = [&](ToolAction act) {
        for (const auto& i : toolbarItems(s()))
            if (i.action == act) return i;
        return ToolItem{};
    };
    // The button needs a guide to be enabled, although the step itself also stops at clip markers.
    EXPECT_FALSE(item(ToolAction::guideNext).enabled) << "markers but no guides";
    cubit->toggleGuide(2);
    cubit->toggleGuide(5);
    playback->emit(playback->state().copyWith({.position = 50}));  // on 2 s
    runToolAction(ToolAction::guideNext, *cubit, *playback);
    EXPECT_EQ(position(), 125);
    runToolAction(ToolAction::guideNext, *cubit, *playback);
    EXPECT_EQ(position(), 175) << "then the clip marker";
    playback->emit(playback->state().copyWith({.position = 50}));
    // With the playhead on the first guide, the step finds no earlier stop and stays; the clip's
    // start at 0 is not one.
    runToolAction(ToolAction::guidePrev, *cubit, *playback);
    EXPECT_EQ(position(), 50) << "nothing before 2 s";
}

TEST_F(CanvasFixture, ZoomButtonsAndSlider) {
    // The slider is logarithmic from 1 to 300 px/s, so its middle is the square root of 300, about
    // 17.32.
    EXPECT_NEAR(zoomAtSlider(140, 140), 300, 1e-9);
    EXPECT_NEAR(zoomAtSlider(0, 140), 1, 1e-9);
    EXPECT_NEAR(zoomAtSlider(70, 140), 17.32, 0.01);
    EXPECT_NEAR(zoomAtSlider(-5, 140), 1, 1e-9);
    EXPECT_NEAR(zoomSliderPosition(300), 1, 1e-12);
    // At the largest zoom the thumb's left edge is at 100 of 111 px, which leaves 11 px for the
    // thumb itself.
    EXPECT_NEAR(zoomThumbLeft(300, 111), 100, 1e-9);
    // A NaN zoom is placed as if it were 10 px/s, so the thumb still gets a usable position.
    EXPECT_EQ(zoomSliderPosition(std::nan("")), zoomSliderPosition(10));
    cubit->setZoom(300);
    // A step beyond either limit is clamped, so 300 stays 300 here and 1 stays 1 below.
    cubit->setZoom(s().pixelsPerSecond * kZoomStep);
    EXPECT_EQ(s().pixelsPerSecond, 300);
    cubit->setZoom(1);
    cubit->setZoom(s().pixelsPerSecond / kZoomStep);
    EXPECT_EQ(s().pixelsPerSecond, 1);
}

TEST(Scrollbar, ThumbGrabAndEnds) {
    // The largest offset of 99000 plus the view of 1000 makes a canvas of 100000 px. A thumb in
    // proportion would be 500 × 1000 / 100000 = 5 px, which is raised to the minimum.
    const ScrollMetrics m{0, 99000, 1000};
    Thumb t = thumbOf(m, 500);
    EXPECT_EQ(t.length, 24) << "a very long canvas still gives 24 px";
    EXPECT_EQ(thumbOf({0, 10, 1000}, 500).length, 500 * 1000.0 / 1010);
    EXPECT_TRUE(thumbOf({0, 0, 1000}, 500).inert);
    EXPECT_TRUE(thumbOf({}, 500).inert);
    // Remembers where the thumb was grabbed from `press` to `release`, which is why the presses
    // and drags below must come in this order.
    ScrollbarInput in;
    // A press beside the thumb centres it; a drag then keeps it centred under the pointer.
    auto to = in.press(250, m, 500);
    ASSERT_TRUE(to);
    // The thumb can travel 500 - 24 = 476 px. Centred on 250 its left edge is at 238, half the
    // travel, so the offset is 49500.
    EXPECT_NEAR(*to, (250 - 12) / 476.0 * 99000, 1e-6);
    EXPECT_NEAR(*in.drag(300, m, 500), (300 - 12) / 476.0 * 99000, 1e-6);
    in.release();
    // A press on the thumb keeps the grab point.
    ScrollMetrics at{(100 / 476.0) * 99000, 99000, 1000};
    // This offset puts the thumb at 100 to 124, so a press at 105 grabs it 5 px in and asks for no
    // scroll. The drag to 155 then puts its left edge at 150.
    EXPECT_FALSE(in.press(105, at, 500));
    EXPECT_NEAR(*in.drag(155, at, 500), (150 / 476.0) * 99000, 1e-6);
    // Both ends pin.
    EXPECT_EQ(*in.drag(-1000, at, 500), 0);
    EXPECT_EQ(*in.drag(5000, at, 500), 99000);
    in.release();
    EXPECT_FALSE(in.dragging());
    // Travel 0 and a largest offset of 0 are inert.
    EXPECT_FALSE(in.press(10, {0, 1, 1e9}, 500));
    EXPECT_FALSE(in.press(10, {0, 0, 1000}, 500));
}

TEST_F(CanvasFixture, HeadersShowFlagsAndRunSwitches) {
    // Returns a copy of the track as it is at the call, so a look taken before a switch does not
    // follow it.
    const auto track = [&](std::string_view id) { return *s().trackById(id); };
    auto v = headerLook(track("v1"), true, false, false);
    EXPECT_EQ(v.backgroundAlpha, 0.15);
    EXPECT_EQ(v.edgeWidth, 6);
    EXPECT_EQ(v.toggles[0].which, HeaderSwitch::visibility);
    EXPECT_TRUE(v.toggles[0].lit);
    cubit->toggleHidden("v1");
    cubit->toggleMute("a1");
    v = headerLook(track("v1"), false, false, false);
    EXPECT_EQ(v.toggles[0].icon, "eye-off");
    EXPECT_FALSE(v.toggles[0].lit);
    EXPECT_TRUE(v.nameGrey);
    const auto a = headerLook(track("a1"), false, false, true);
    EXPECT_EQ(a.toggles[0].icon, "speaker-off");
    EXPECT_FALSE(a.toggles[0].lit);
    EXPECT_TRUE(a.nameGrey);
    EXPECT_EQ(a.colour, kAudioColour);
    // The pan switch is lit by pan points even while its lane is closed.
    cubit->addTrackPanPoint("a2", 0, 0.5);
    const auto pan = headerLook(track("a2"), false, false, true);
    ASSERT_EQ(pan.toggles[2].which, HeaderSwitch::panLane);
    EXPECT_TRUE(pan.toggles[2].lit);
    // Active toggles; remove on the only track does nothing; a third video track goes first.
    cubit->setActiveTrack("v1");
    // Setting the track that is already active clears it, so the second call leaves none active.
    cubit->setActiveTrack("v1");
    EXPECT_FALSE(s().activeTrackId);
    EXPECT_TRUE(runHeaderSwitch(HeaderSwitch::lock, "v2", *cubit));
    EXPECT_TRUE(s().isLocked("v2"));
    // `v2` was locked just above and is removed all the same: the lock does not hold a track
    // against removal.
    for (const char* id : {"v2", "a1", "a2"}) runHeaderSwitch(HeaderSwitch::remove, id, *cubit);
    ASSERT_EQ(s().tracks->size(), 1u);
    runHeaderSwitch(HeaderSwitch::remove, "v1", *cubit);
    EXPECT_EQ(s().tracks->size(), 1u);
    cubit->addTrack(TrackKind::video);
    cubit->addTrack(TrackKind::video);
    EXPECT_EQ((*s().tracks)[0]->label, "V3");
    EXPECT_FALSE(runHeaderSwitch(HeaderSwitch::duck, "v1", *cubit)) << "the dialog is the view's";
}

TEST(ClipLook, TinyAndLabelRowWidths) {
    EXPECT_TRUE(isTiny(23));
    EXPECT_FALSE(isTiny(24));
    EXPECT_TRUE(isTiny(std::nan("")));
    TimelineClip c = clipOf("a", "a1", 0, 4);
    // The group, the speed ramp and the effect are what bring the link, speed and effects items
    // into the row.
    c.groupId = "g";
    c.speedRamp = {{0, 1}, {1, 2}};
    c.effects.resize(1);
    ClipLook look{&c, kAudioColour, true, false, false, false, {}};
    const auto kinds = [&](double width) {
        std::vector<LabelItemKind> out;
        for (const auto& i : labelRow(look, AutoLane::volume, 0, width)) out.push_back(i.kind);
        return out;
    };
    using K = LabelItemKind;
    // The row sets 8 px aside before it compares widths: from 40 px left the icons join the label,
    // and from 64 px the fade and lane items do too.
    EXPECT_EQ(kinds(39 + 8), (std::vector<K>{K::label}));
    EXPECT_EQ(kinds(40 + 8), (std::vector<K>{K::link, K::speed, K::label, K::effects}));
    EXPECT_EQ(kinds(64 + 8), (std::vector<K>{K::link, K::speed, K::label, K::effects, K::fade, K::lane}));
    look.locked = true;
    // A locked clip gains the lock item in front and loses fade and lane even where there is room
    // for them.
    EXPECT_EQ(kinds(64 + 8), (std::vector<K>{K::lock, K::link, K::speed, K::label, K::effects}));
    // The label takes what is left, never less than nothing.
    for (const auto& i : labelRow(look, AutoLane::pan, 0, 10)) EXPECT_GE(i.w, 0);
    EXPECT_EQ(consumedSource(clipOf("b", "a1", 0, 4)), 4);
    TimelineClip back = clipOf("b", "a1", 0, 4);
    back.speed = -2;
    // The source used is the length times the size of the speed, so 4 s at -2 takes 8 s and not
    // -8.
    EXPECT_EQ(consumedSource(back), 8);
}

TEST_F(CanvasFixture, FadePresetsAndMenu) {
    place({clipOf("a", "a1", 0, 3), clipOf("b", "a1", 10, 10)});
    FadeSettings f;
    f.fadeIn = 2;
    // Each fade asks for 50 frames, 100 together, but the 3-s clip has 75.
    f.fadeOut = 2;
    expectOneStep([&] { applyFade(FadeKind::fadeInOut, f, *at("a"), 25, *cubit); }, "in and out");
    const auto& env = at("a")->gainEnv;
    ASSERT_FALSE(env.empty());
    // 75 frames shared in proportion: the in ramp ends at 37, the out ramp starts 38 from the end.
    double inEnd = 0, outStart = 75;
    // Takes the first and last points at full gain as the ends of the two ramps, with 0.999
    // allowing for rounding. Here both are frame 37, so the ramps meet.
    for (const auto& p : env) {
        if (p[1] >= 0.999 && inEnd == 0) inEnd = p[0];
        if (p[1] >= 0.999) outStart = p[0];
    }
    EXPECT_EQ(inEnd, 37);
    EXPECT_EQ(75 - outStart, 38);
    // 1 s then "Fade in" on the 10-s clip: 25 frames; the menu ticks the length next time.
    FadeSettings g;
    // The first two entries prepare `g` and "f_in" makes the fade from it. A rate of 0 counts as
    // 25 fps, which is how 1 s becomes 25 frames.
    chooseFadeEntry("i2", g, *at("b"), 0, *cubit);
    chooseFadeEntry("c_linear", g, *at("b"), 0, *cubit);
    chooseFadeEntry("f_in", g, *at("b"), 0, *cubit);
    EXPECT_EQ(at("b")->gainEnv.size(), 2u);
    EXPECT_EQ(at("b")->gainEnv.back()[0], 25);
    // The lookup hands back the key itself, so the menu's texts can be compared without any
    // translation loaded.
    const auto menu = fadeMenu(g, [](std::string_view k) { return std::string(k); });
    ASSERT_EQ(menu.size(), 20u);
    EXPECT_TRUE(menu[0].ticked);
    EXPECT_EQ(menu[5].text, "fade_len_in 0.25 s");
    EXPECT_EQ(menu[7].text, "fade_len_in 1 s");
    EXPECT_TRUE(menu[7].ticked);
    EXPECT_EQ(menu[19].id, "clear");
    chooseFadeEntry("clear", g, *at("b"), 25, *cubit);
    EXPECT_TRUE(at("b")->gainEnv.empty());
    EXPECT_EQ(fadeLengthText(0.5), "0.5 s");
    EXPECT_EQ(fadeLengthText(2), "2 s");
}
