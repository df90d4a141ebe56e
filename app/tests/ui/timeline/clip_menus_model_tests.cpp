// The clip menu's entries and commands, normalising, the marker flags and the blend menu, on the
// real timeline holder.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <glib.h>

#include <cmath>

#include "tests/ui/timeline/canvas_fixture.hpp"
#include "ui/widget/editor/timeline/clip_menus_model.hpp"

namespace {

using namespace canvas_test;

// The menu as one line: values in order, "-" after a disabled one, "|" for a separator.
std::string line(const std::vector<ClipMenuEntry>& entries) {
    // A disabled "ramp" before a separator and an enabled "delete" reads "ramp- | delete", so one
    // comparison covers order, presence and state.
    std::string out;
    for (const auto& e : entries) {
        if (!out.empty()) out += ' ';
        if (e.row == ClipMenuRow::separator) out += '|';
        else out += std::string(e.value) + (e.enabled ? "" : "-");
    }
    return out;
}

std::string_view iconOf(const std::vector<ClipMenuEntry>& entries, std::string_view value) {
    for (const auto& e : entries)
        if (e.value == value) return e.icon;
    // An entry that is absent gives a text of its own, so a missing entry cannot pass for one with
    // an empty icon.
    return "(none)";
}

// Adds the ids of three tracks to the canvas fixture and a scene of three clips on them. Menu
// commands run against the real holder, while the requests meant for a view are caught in
// `notices` or in callbacks a test sets itself.
struct ClipMenu : CanvasFixture {
    std::string v1, v2, a1;
    void SetUp() override {
        CanvasFixture::SetUp();
        // Looked up by label after the base set-up, since clips are placed by track id.
        v1 = trackLabelled(s(), "V1");
        v2 = trackLabelled(s(), "V2");
        a1 = trackLabelled(s(), "A1");
    }
    // "top" on V2 over "low" on V1 (a composition window at top's end); "snd" on A1.
    void scene(std::function<void(TimelineClip& top, TimelineClip& snd)> adjust = {}) {
        // "top" runs from 0 to 10 s, "low" from 5 to 15 and "snd" from 2 to 8, so "top" overlaps
        // both of the others.
        auto top = clipOf("top", v2, 0, 10), low = clipOf("low", v1, 5, 10), snd = clipOf("snd", a1, 2, 6);
        // Changes are made before placing, so the holder receives the finished clips. The default
        // is an empty function, which would throw if called.
        if (adjust) adjust(top, snd);
        place({top, low, snd});
    }
    std::vector<std::string> notices;
    // Only the notice is connected; the dialog callbacks stay unset, and a test that needs one
    // assigns it on the returned value.
    ClipMenuActions actions() {
        ClipMenuActions a;
        a.notice = [this](const std::string& t) { notices.push_back(t); };
        return a;
    }
    void seekTo(double seconds) {
        // The position is counted in frames at the fixture's 25 a second: 4 s becomes frame 100.
        playback->emit(playback->state().copyWith({.position = static_cast<std::int64_t>(std::lround(seconds * 25))}));
    }
};

TEST_F(ClipMenu, ShownAndEnabledEntriesFollowTheClip) {
    struct Case {
        const char* what;
        std::string clip;
        std::function<void(TimelineClip&, TimelineClip&)> adjust;
        bool lockTop;
        std::string expected;
    };
    // The end shared by the menus of unlocked clips; the locked case spells out its own because
    // both entries are disabled there.
    const std::string tail = " | toggle | delete";
    // Each case changes one thing about the scene and gives the whole menu expected for it.
    // Entries that don't apply to a clip are left out, while those that apply but can't run now
    // stay and carry a "-". Grouping is disabled throughout, as no case selects several clips or
    // makes a group.
    const Case cases[] = {
        {"a video clip with media", "top", {}, false,
         "ramp reverse freeze transcript | marker colour | group- ungroup- | comp crossfade normalize" + tail},
        {"a title clip", "top",
         [](TimelineClip& t, TimelineClip&) {
             // Without a path but with a title the clip loses its speed, freeze, transcript and
             // normalising entries and gains "title".
             t.path.reset();
             t.title = TitleSpec{};
         },
         false, "title | marker colour | group- ungroup- | comp" + tail},
        {"a clip on a locked track: no windows looked up", "top", {}, true,
         "ramp- reverse- freeze- transcript | marker- colour | group- ungroup- | comp- normalize- | toggle- | delete-"},
        {"a reversed clip", "top", [](TimelineClip& t, TimelineClip&) { t.speed = -1; }, false,
         "ramp reverse freeze transcript | marker colour | group- ungroup- | comp crossfade normalize" + tail},
        {"a ramped clip has no reverse", "top",
         [](TimelineClip& t, TimelineClip&) { t.speedRamp = {{0, 1}, {1, 2}}; }, false,
         "ramp freeze transcript | marker colour | group- ungroup- | comp crossfade normalize" + tail},
        {"an audio clip", "snd", {}, false,
         "reverse freeze transcript | marker colour | group- ungroup- | comp- crossfade normalize" + tail},
        {"a video clip without media", "top", [](TimelineClip& t, TimelineClip&) { t.path.reset(); }, false,
         "ramp reverse freeze | marker colour | group- ungroup- | comp crossfade" + tail},
        {"an audio clip without media has no first separator", "snd",
         [](TimelineClip&, TimelineClip& a) { a.path.reset(); }, false,
         "reverse freeze marker colour | group- ungroup- | comp- crossfade" + tail},
    };
    for (const auto& c : cases) {
        // Places the clips afresh, so an adjustment made for one case does not reach the next.
        scene(c.adjust);
        if (c.lockTop) lock(v2);
        EXPECT_EQ(line(clipMenuEntries(*cubit, c.clip)), c.expected) << c.what;
        // The same call switches the lock back off; left on, it would disable entries in the cases
        // that follow.
        if (c.lockTop) lock(v2);
    }
}

TEST_F(ClipMenu, IconsAndTextsFollowTheClipsFlags) {
    // Sets all three flags at once, as each entry's icon depends on its own flag only.
    scene([](TimelineClip& t, TimelineClip&) {
        t.speed = -1;
        t.freezeAt = 1.0;
        t.enabled = false;
    });
    const auto entries = clipMenuEntries(*cubit, "top");
    EXPECT_EQ(iconOf(entries, "reverse"), "checkbox");
    EXPECT_EQ(iconOf(entries, "freeze"), "checkbox");
    EXPECT_EQ(iconOf(entries, "toggle"), "eye");
    // An absent entry would slip through this loop unnoticed, but the icon checks above already
    // fail for one.
    for (const auto& e : entries) {
        if (e.value == "freeze") EXPECT_EQ(e.key, "clip_menu_unfreeze");
        if (e.value == "toggle") EXPECT_EQ(e.key, "clip_enable");
    }
    // Placing the scene again without changes brings back a forward, unfrozen, enabled clip.
    scene();
    const auto plain = clipMenuEntries(*cubit, "top");
    EXPECT_EQ(iconOf(plain, "reverse"), "rewind");
    EXPECT_EQ(iconOf(plain, "freeze"), "snowflake");
    EXPECT_EQ(iconOf(plain, "toggle"), "eye-off");
    // An id that is not on the timeline gives an empty menu instead of a failure.
    EXPECT_TRUE(clipMenuEntries(*cubit, "gone").empty());
}

TEST_F(ClipMenu, ARightClickSelectsAnUnselectedClipAndKeepsASelectionOfSeveral) {
    scene();
    // With numbers `at` gives a pointer on the canvas, here 1 s on the first row with button 3;
    // with a string it gives the clip of that id. V2 is the first row, so this hits "top".
    canvas->press(at(1, 0, 3));
    EXPECT_EQ(clipMenus, std::vector<std::string>{"top"});
    EXPECT_TRUE(s().isSelected("top"));
    EXPECT_FALSE(s().isSelected("low"));

    // With several selected, a right click on one of them has to leave the selection alone, or the
    // group entry would lose what it acts on.
    cubit->selectMany({"top", "low", "snd"});
    canvas->press(at(6, 1, 3));  // "low", one of the three
    EXPECT_EQ(clipMenus.back(), "low");
    EXPECT_EQ(s().selectedIds->size(), 3u);
    // The spaces around the words matter: a disabled group would read "group-" and not match.
    EXPECT_NE(line(clipMenuEntries(*cubit, "low")).find(" group ungroup- "), std::string::npos) << "group is enabled";
}

TEST_F(ClipMenu, FreezeTakesThePlayheadHeldInsideTheClip) {
    struct Case {
        double clipStart, playhead, frozenAt;
    };
    // Before the clip: its first picture; after it: its last.
    for (const Case c : {Case{5, 1, 2}, Case{0, 3, 5}, Case{0, 40, 12}}) {
        scene([&](TimelineClip& t, TimelineClip&) {
            t.sourceStart = 2;
            t.start = c.clipStart;
        });
        seekTo(c.playhead);
        runClipMenu("freeze", "top", *cubit, playback->state(), actions());
        // Stops here if nothing was frozen, since the next line reads the value.
        ASSERT_TRUE(at("top")->freezeAt) << c.playhead;
        EXPECT_NEAR(*at("top")->freezeAt, c.frozenAt, 1e-9) << c.playhead;
    }
}

TEST_F(ClipMenu, DeleteRemovesEverySelectedClipAndTogglesAndGroupingAct) {
    scene();
    cubit->selectMany({"top", "low", "snd"});
    runClipMenu("group", "top", *cubit, playback->state(), actions());
    // The first half rules out two clips that are equal only because neither has a group.
    EXPECT_TRUE(at("low")->groupId && at("low")->groupId == at("snd")->groupId);
    runClipMenu("toggle", "top", *cubit, playback->state(), actions());
    EXPECT_FALSE(at("top")->enabled);
    // Selects the three again, so the delete does not depend on what grouping and toggling did to
    // the selection.
    cubit->selectMany({"top", "low", "snd"});
    // The command names only "top", yet all three selected clips have to go, and in a single step.
    expectOneStep([&] { runClipMenu("delete", "top", *cubit, playback->state(), actions()); }, "delete");
    EXPECT_TRUE(s().clips->empty());
}

TEST_F(ClipMenu, ACrossfadeThatCannotBeMadeSaysSo) {
    // Overlapping by less than a frame: the window exists, the fade cannot be made.
    place({clipOf("a", v1, 0, 5), clipOf("b", a1, 4.99, 5)});
    // The clips share 4.99 to 5 s, 0.01 s against a frame of 0.04 s. The timeline has to stay as
    // it was, and the notice is the only result.
    expectNoChange([&] { runClipMenu("crossfade", "a", *cubit, playback->state(), actions()); }, "sub-frame");
    EXPECT_EQ(notices, std::vector<std::string>{"crossfade_failed"});
    // No overlap at all (it went away after the menu opened).
    place({clipOf("a", v1, 0, 5), clipOf("b", a1, 6, 5)});
    runClipMenu("crossfade", "a", *cubit, playback->state(), actions());
    // One notice from the sub-frame try and one from this; the count must stay at 2 after the fade
    // that works.
    EXPECT_EQ(notices.size(), 2u);
    // A real overlap fades both clips in one step, with no notice.
    place({clipOf("a", v1, 0, 5), clipOf("b", a1, 4, 5)});
    expectOneStep([&] { runClipMenu("crossfade", "a", *cubit, playback->state(), actions()); }, "crossfade");
    EXPECT_FALSE(at("a")->gainEnv.empty());
    EXPECT_EQ(notices.size(), 2u);
}

TEST_F(ClipMenu, DialogEntriesAskTheViewWithThePlayheadOffset) {
    scene();
    std::vector<std::string> asked;
    ClipMenuActions a = actions();
    a.speedRamp = [&](const std::string& id) { asked.push_back("ramp " + id); };
    a.transcript = [&](const std::string& id) { asked.push_back("transcript " + id); };
    // The second argument is the playhead's offset in the clip. "top" starts at 0, so a playhead
    // at 4 s arrives as 4.
    a.addMarker = [&](const std::string& id, double pos) { asked.push_back(fmt::format("marker {} {}", id, pos)); };
    a.addComposition = [&](const std::string& id) { asked.push_back("comp " + id); };
    a.normalize = [&](const std::string& id) { asked.push_back("normalize " + id); };
    a.editTitle = [&](const std::string& id) { asked.push_back("title " + id); };
    seekTo(4);
    // Commands are run by value, without asking whether the menu would show them: "title" is
    // passed on though "top" is not a title clip.
    for (auto v : {"title", "ramp", "transcript", "marker", "comp", "normalize"})
        runClipMenu(v, "top", *cubit, playback->state(), a);
    EXPECT_EQ(asked, (std::vector<std::string>{"title top", "ramp top", "transcript top", "marker top 4", "comp top",
                                               "normalize top"}));
    // Without the view's own composition entry the holder's operation runs.
    runClipMenu("comp", "top", *cubit, playback->state(), actions());
    // `actions()` leaves the composition callback unset, so this one composition comes from the
    // holder itself.
    EXPECT_EQ(s().compositions->size(), 1u);
}

TEST(NormalizeGain, ThePeakOfThePlayedSourceSetsTheGain) {
    std::vector<double> peaks(500, 0.3);  // 10 s of 20-ms windows
    peaks[250] = 0.5;                     // at 5 s
    // The clip plays for 2 s, so its speed decides how much source is searched for the peak: 2 s
    // at normal speed, 4 s at double.
    auto clip = edit_test::clipOf("c", "t", 0, 2);
    struct Case {
        const char* what;
        double sourceStart, speed;
        std::optional<double> gain;
    };
    // The gain lifts the loudest played window to -1 dB, about 0.891 of full scale: 0.891 / 0.5 is
    // about 1.78, and 0.891 / 0.3 about 2.97.
    const double toMinus1 = std::pow(10.0, -1.0 / 20);
    // The loud window at 5 s is reached from 4 s at normal speed (4 to 6) and from 2 s at double
    // speed (2 to 6), but not from 0 s (0 to 2). A start at 20 s lies past the 10 s of peaks, so
    // there is nothing to measure.
    const Case cases[] = {
        {"the loud window inside", 4, 1, toMinus1 / 0.5},
        {"the loud window outside", 0, 1, toMinus1 / 0.3},
        {"twice as fast reaches it", 2, 2, toMinus1 / 0.5},
        {"backwards counts the same source", 4, -1, toMinus1 / 0.5},
        {"past the envelope: silent", 20, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        clip.sourceStart = c.sourceStart;
        clip.speed = c.speed;
        const auto gain = normalizeGainFor(peaks, clip);
        // Both must agree on whether there is a gain before either is read.
        ASSERT_EQ(gain.has_value(), c.gain.has_value()) << c.what;
        if (gain) EXPECT_NEAR(*gain, *c.gain, 1e-9) << c.what;
    }
    clip.sourceStart = 0;
    clip.speed = 1;
    EXPECT_EQ(normalizeGainFor(std::vector<double>(500, 0.0), clip), std::nullopt);
    // 0.891 / 0.01 would ask for a gain of about 89, so the limit of 4 applies.
    EXPECT_EQ(normalizeGainFor(std::vector<double>(500, 0.01), clip), 4.0) << "a quiet stretch is held at ×4";
    EXPECT_EQ(normalizeNotice(std::nullopt), "normalize_silent");
    EXPECT_EQ(normalizeNotice(1.7783), "normalize_done(1.78)");
}

TEST_F(ClipMenu, MarkerFlagsLieAtTheirMarkersAndAnswerOnTheirTags) {
    auto c = clipOf("m", v1, 2, 4);
    // Marker times count from the clip's start: 1 and 3 s lie within its 4 s, 5 s does not.
    c.markers = {{1, MarkerCategory::cut, "first"}, {3, MarkerCategory::general, ""}, {5, MarkerCategory::todo, "late"}};
    place({c});
    // Lays the area out again at 50 px/s; the box and the hit tests below have to use this layout
    // and not the one made at 100.
    zoom(50);
    const Rect box = clipRect(*at("m"), 1, layout.pps, layout.rowHeight);
    std::vector<MarkerFlag> flags;
    markerFlagsOf(*at("m"), box, layout.pps, false, [&](const MarkerFlag& f) { flags.push_back(f); });
    ASSERT_EQ(flags.size(), 2u) << "the marker after the clip's end has no flag";
    // The clip starts at x = 100 and the marker 50 px further on; the strip begins 1 px before
    // that, at 149.
    EXPECT_DOUBLE_EQ(flags[0].strip.x, 2 * 50 + 1 * 50 - 1);
    EXPECT_EQ(flags[0].strip.w, kFlagWidth);
    EXPECT_EQ(flags[0].strip.h, box.h);
    EXPECT_EQ(flags[0].colour, 0xFFEF5350u);

    const double tagY = box.y + 4;
    // x = 155 is 6 px right of the strip's start, so it is the tag beside the line that answers
    // here.
    auto hit = markerFlagAt(s(), index, layout, 2 * 50 + 50 + 5, tagY);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->index, 0u);
    EXPECT_EQ(markerTooltip(*hit->marker), "first");
    // The second marker is 150 px into the clip, at x = 250; the probe at 251 lands on its tag.
    hit = markerFlagAt(s(), index, layout, 2 * 50 + 150 + 1, tagY);
    ASSERT_TRUE(hit);
    EXPECT_EQ(markerTooltip(*hit->marker), "marker_cat_general") << "no label: the category's name";
    EXPECT_FALSE(markerFlagAt(s(), index, layout, 2 * 50 + 50 + 5, box.y + 20)) << "the line below the tag";

    // Emptied once before both calls, so a flag from either the razor or the 20-px box would be
    // left to find.
    flags.clear();
    markerFlagsOf(*at("m"), box, layout.pps, true, [&](const MarkerFlag& f) { flags.push_back(f); });
    Rect tiny = box;
    tiny.w = 20;
    markerFlagsOf(*at("m"), tiny, layout.pps, false, [&](const MarkerFlag& f) { flags.push_back(f); });
    EXPECT_TRUE(flags.empty()) << "no flags with the razor or on a tiny clip";
}

TEST(ShownText, OutsideTextStaysPlainAndShort) {
    EXPECT_EQ(shownText("<b>&_</b>"), "<b>&_</b>");
    // A line break becomes a space, which keeps the text on one line.
    EXPECT_EQ(shownText("two\nlines"), "two lines");
    const std::string shown = shownText(std::string(10000, 'x'));
    EXPECT_EQ(shown, std::string(kShownTextLimit, 'x') + "…");
    // The bytes 0xFF and 0xFE never occur in UTF-8, so the result has to be repaired to pass the
    // check while the readable start is kept.
    const std::string bad = shownText(std::string("ok\xff\xfe", 4));
    EXPECT_TRUE(g_utf8_validate(bad.c_str(), -1, nullptr));
    EXPECT_EQ(bad.substr(0, 2), "ok");
    // "é" takes two bytes in UTF-8; a cut at 300 has to drop it whole, not leave its first byte
    // behind.
    EXPECT_EQ(shownText(std::string(300, 'x') + "é", 300), std::string(300, 'x') + "…") << "cut on a character";
}

TEST(BlendMenu, TicksTheCurrentModeWithSeparatorsAfterTheGroupEnds) {
    const auto entries = blendMenuEntries(BlendMode::multiply);
    ASSERT_EQ(entries.size(), 17u);
    // Collecting the keys in menu order checks in one comparison that exactly one mode is ticked
    // and where the five separators fall.
    std::string ticks, separators;
    for (const auto& e : entries) {
        if (e.ticked) ticks += std::string(e.key) + " ";
        if (e.separatorAfter) separators += std::string(e.key) + " ";
    }
    EXPECT_EQ(ticks, "blend_multiply ");
    EXPECT_EQ(separators, "blend_normal blend_color_burn blend_color_dodge blend_soft_light blend_exclusion ");
    EXPECT_EQ(entries.back().key, "blend_luminosity");
    // The icon is coloured for a mode other than normal and grey for normal.
    EXPECT_EQ(blendIconColour(BlendMode::multiply), 0xFF5B8CFFu);
    EXPECT_EQ(blendIconColour(BlendMode::normal), 0xFF9A9AA0u);
}

}  // namespace
