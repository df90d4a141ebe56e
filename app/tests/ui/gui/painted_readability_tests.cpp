// The texts the editor paints itself in the states a first look at the pages does not show: the
// keyframe lane's name on a clip, subtitle cues on their lane and over the picture, composition
// names, range marker names on the ruler, the scopes panel's title and tabs, the notes' time chips,
// the feature search's hits and its spotlight bubble, the title editor's preview and the font
// picker's list. Each state is reached by clicks where a user clicks (or through the holders a
// program's own actions use), and every painted text in the window then reads at 4.5:1 or more
// against the background around it on the desktop's default theme.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../logic/effect_fixture.hpp"
#include "bloc/editor/subtitles.hpp"
#include "tests/timeline/edit_fixture.hpp"
#include "tests/ui/support/readability_shell.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/widget/editor/dialogs/titles/font_picker_model.hpp"
#include "ui/widget/editor/feature_search/feature_search_bar.hpp"
#include "ui/widget/editor/feature_search/spotlight.hpp"
#include "ui/widget/editor/feature_search/spotlight_paint.hpp"
#include "ui/widget/editor/monitor/scopes_model.hpp"
#include "ui/widget/editor/monitor/scopes_panel.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"
#include "ui/widget/editor/timeline/clip_view_model.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace tl = ui::editor::timeline;
namespace fs = ui::widget::editor::feature_search;
using edit_test::clipOf;
using pyrane::platform::tr;

class PaintedReadability : public ReadabilityShellTest {
protected:
    // Every painted text in the window (or those `only` keeps) reads, and `text` is among those
    // shown (so the state was reached, not merely asked for); a shot of the window stays for a look.
    using Only = std::function<bool(const t::PaintedTextMeasure&)>;
    void expectPaintedAndReadable(const std::string& text, const std::string& shot, const Only& only = {}) {
        settle();
        t::screenPixels(window->window(), "painted-" + shot);
        const auto measured = t::measurePaintedTexts(window->window());
        std::vector<std::string> faint, shown;
        for (const auto& m : measured) {
            if (only && !only(m)) continue;
            shown.push_back(m.text);
            if (m.measure.ratio < 4.5) faint.push_back(t::describe(m));
        }
        EXPECT_EQ(faint, std::vector<std::string>{}) << shot;
        EXPECT_TRUE(std::ranges::any_of(shown, [&](const std::string& s) { return s.find(text) != std::string::npos; }))
            << shot << ": \"" << text << "\" not painted, only " << ::testing::PrintToString(shown);
    }
    // Where the ink of the first painted text starting with `text` begins, in the window.
    std::optional<std::pair<int, int>> paintedAt(const std::string& text) {
        for (const auto& m : t::measurePaintedTexts(window->window()))
            if (m.text.starts_with(text)) return std::pair{m.x, m.y};
        return std::nullopt;
    }
    ui::editor::ScopesPanel* scopes() {
        for (auto* panel : t::findAll<ui::editor::ScopesPanel>(window->window()))
            if (panel->get_mapped()) return panel;
        return nullptr;
    }
    // Keeps the texts whose ink begins on the topmost dialog: the window behind it lies dimmed on
    // purpose.
    Only onTopDialog() {
        auto* top = card();
        if (!top) throw std::runtime_error("no dialog open");
        const auto box = t::boundsIn(*top, window->window());
        return [box](const t::PaintedTextMeasure& m) {
            return m.x >= box.get_x() && m.y >= box.get_y() && m.x < box.get_x() + box.get_width() &&
                   m.y < box.get_y() + box.get_height();
        };
    }
    tl::TracksArea& area() { return *page->timelineView().parts().area; }
    // The timeline's zoom button pressed until a second is at least `pps` pixels wide.
    void zoomTo(double pps) {
        for (int i = 0; i < 40 && area().layout().pps < pps; ++i) {
            t::clickCentre(one("zoom_plus"));
            settle();
        }
        ASSERT_GE(area().layout().pps, pps);
    }
    // The canvas scrolled by the wheel (with Shift: up and down) until `y` (from its top) is in view.
    void scrollToShow(double y) {
        auto& canvas = area().canvas();
        for (int i = 0; i < 20 && y + 8 > area().vOffset() + canvas.get_allocated_height(); ++i) {
            t::wheel(canvas, canvas.get_allocated_width() / 2.0, canvas.get_allocated_height() / 2.0, 0, 1, GDK_SHIFT_MASK);
            settle();
        }
        ASSERT_LE(y + 8, area().vOffset() + canvas.get_allocated_height());
    }
    // A point of the canvas at `seconds` on the timeline and `y` from its top, in its own coordinates.
    std::pair<double, double> onCanvas(double seconds, double y) {
        return {seconds * area().layout().pps - area().hOffset(), y - area().vOffset()};
    }
};

// On the timeline: the name of a video clip's keyframe lane (chosen and not, and the next lane a
// click on it shows), subtitle cues (chosen and not), a composition's name (chosen and not), and
// a range marker's name on the ruler, with and without a clip chosen.
TEST_F(PaintedReadability, TimelineStates) {
    installTestEffects();
    place({clipOf("v", "v1", 0, 8), clipOf("a", "a1", 0, 8), clipOf("top", "v2", 3, 4)});
    timeline().addEffect("v", testDef("talvo.colour.grade"));
    timeline().addKeyframe("v", 0, "amount", 30, 0.5);
    ASSERT_TRUE(timeline().addComposition("top"));
    const auto& made = *(*timeline().current().compositions)[0];
    // Wide enough for the composition's bar to carry its name.
    const double pps = std::max(80.0, 70 / made.duration);
    auto& cues = shell->editorContext().holders.subtitles();
    struct Case {
        const char* what;
        std::function<void()> reach;
        const char* text;
    };
    const auto clipV = [&] { return *std::ranges::find_if(*timeline().current().clips, [](auto& c) { return c->id == "v"; }); };
    zoomTo(pps);
    const std::vector<Case> cases{
        {"keyframe-lane", [] {}, "Amount"},
        {"keyframe-lane-chosen", [&] { timeline().select(std::string("v")); }, "Amount"},
        {"keyframe-lane-next",
         [&] {
             // The lane's name in the clip's label bar: a click there shows the next lane's.
             const auto& l = area().layout();
             const auto clip = clipV();
             const auto box = tl::clipRect(*clip, 1, l.pps, l.rowHeight);
             const tl::ClipLook look{clip.get(), tl::kSelectionBlue, false, false, true, false, box, false};
             const auto items = tl::labelRow(look, tl::AutoLane::volume, 3, box.w);
             const auto item = std::ranges::find(items, tl::LabelItemKind::keyframes, &tl::LabelItem::kind);
             ASSERT_NE(item, items.end());
             const double y = box.y + 2 + tl::labelBarTop(*clip) + tl::kLabelBarHeight / 2 - area().vOffset();
             t::click(area().canvas(), box.x + item->x + 6 - area().hOffset(), y);
             ASSERT_TRUE(t::pumpUntil(loop, [&] {
                 const auto* view = area().views().find("v");
                 return view && view->keyframeLane == 1;
             }, kWait, kStep));
         },
         "Level"},
        {"composition", [] {}, "Dissolve"},
        // A click on its bar chooses it and shows the transitions panel, its type's card chosen.
        {"composition-chosen",
         [&] {
             const auto bar = paintedAt("Dissolve");
             ASSERT_TRUE(bar);
             t::click(window->window(), bar->first + 6, bar->second + 4);
             ASSERT_TRUE(t::pumpUntil(loop, [&] { return timeline().current().selectedTransitionClipId.has_value(); },
                                      kWait, kStep));
             one("transitions-panel");
         },
         "Dissolve"},
        {"range-marker",
         [&] {
             // Back to the bin: with nothing chosen the transition cards are disabled.
             t::clickCentre(one("edit-tool-tab_media"));
             timeline().select(std::nullopt);
             timeline().addRangeMarker({0.5, 3, "Best take", "highlight"});
         },
         "Best take"},
        {"range-marker-review", [&] { timeline().addRangeMarker({4, 6.5, "Check sound", "review"}); }, "Check sound"},
        {"range-marker-clip-chosen", [&] { timeline().select(std::string("v")); }, "Best take"},
        {"subtitle-cue",
         [&] {
             cues.setCues({bloc::editor::SubtitleCue{1, 3, "Good evening"}});
             settle();
             scrollToShow(area().layout().rowsHeight + tl::kSubtitleLaneHeight);
         },
         "Good evening"},
        {"subtitle-cue-chosen",
         [&] {
             // A plain click opens the cue's editor; with Ctrl it chooses the cue.
             const auto [x, y] = onCanvas(2, area().layout().rowsHeight + tl::kSubtitleLaneHeight / 2);
             t::click(area().canvas(), x, y, 1, GDK_CONTROL_MASK);
             ASSERT_TRUE(t::pumpUntil(loop, [&] { return !area().deps().subtitles->selection.state().empty(); }, kWait,
                                      kStep));
         },
         "Good evening"},
    };
    for (const auto& c : cases) {
        c.reach();
        t::leave(window->window());
        expectPaintedAndReadable(c.text, c.what);
    }
}

// Over and beside the monitor: a subtitle cue over the picture, the scopes panel the toolbar's
// button opens with each of its tabs chosen by a click, and the notes panel's time chips.
TEST_F(PaintedReadability, MonitorScopesAndNotes) {
    auto& holders = shell->editorContext().holders;
    struct Case {
        const char* what;
        std::function<void()> reach;
        const char* text;
    };
    std::vector<Case> cases{
        {"subtitle-overlay", [&] { holders.subtitles().setCues({bloc::editor::SubtitleCue{0, 3, "Good evening"}}); },
         "Good evening"},
        {"scopes",
         [&] {
             t::clickCentre(one("edit-tool-toolbar_scopes"));
             ASSERT_TRUE(t::pumpUntil(loop, [&] { return scopes() && scopes()->get_allocated_height() > 40; }, kWait,
                                      kStep));
         },
         "Scopes"},
    };
    // Each tab by a click on it: its name in white on the chosen fill, the others' in grey.
    for (std::size_t i = 1; i < 4; ++i)
        cases.push_back({"scopes-tab", [this, i] {
                             auto* panel = scopes();
                             ASSERT_TRUE(panel);
                             const auto& poll = panel->driver().poll();
                             const auto tab = ui::editor::scopesLayout(poll.mode(), panel->get_allocated_height()).tabs[i];
                             t::click(*panel, tab.x + tab.w / 2, tab.y + tab.h / 2);
                             ASSERT_TRUE(t::pumpUntil(loop, [&] { return poll.mode() == ui::editor::kScopeModes[i]; },
                                                      kWait, kStep));
                         },
                         "Scopes"});
    cases.push_back({"notes",
                     [&] {
                         t::clickCentre(one("edit-tool-tab_notes"));
                         t::clickCentre(one("notes-field"));
                         t::typeText(window->window(), "Cut at 0:02, fade from 1:05.5");
                         ASSERT_TRUE(t::pumpUntil(loop, [&] { return !shown("notes-chips").empty(); }, kWait, kStep));
                     },
                     "1:05.5"});
    for (const auto& c : cases) {
        c.reach();
        t::leave(window->window());
        expectPaintedAndReadable(c.text, c.what);
    }
}

// The feature search's hits (the first and the next highlighted, and none found), the bubble of
// the spotlight choosing a hit shows (the rest of the window lies dimmed behind it on purpose), the
// title editor's preview of a typed text, and the font picker's list, a row under the pointer too.
TEST_F(PaintedReadability, SearchSpotlightTitlesAndFonts) {
    auto* bar = dynamic_cast<fs::FeatureSearchBar*>(&one("feature-search-bar"));
    ASSERT_TRUE(bar);
    const auto hitLabel = [bar](std::size_t i) {
        const auto& hits = bar->model().hits();
        return i < hits.size() ? tr(std::string(hits[i].feature->labelKey)) : std::string("?");
    };
    std::string chosen;
    const auto onBubble = [](const t::PaintedTextMeasure& m) {
        return m.measure.background == (fs::kSpotlightSurface & 0xFFFFFF);
    };
    struct Case {
        const char* what;
        std::function<void()> reach;
        std::function<std::string()> text;
        Only only;
        bool inDialog = false;
        bool pointerStays = false;  // else it leaves the window before the measure
    };
    const std::vector<Case> cases{
        {"search-hits",
         [&] {
             t::key(window->window(), GDK_KEY_k, GDK_CONTROL_MASK);
             ASSERT_TRUE(t::pumpUntil(loop, [&] { return bar->field().has_focus(); }, kWait, kStep));
             t::typeText(window->window(), "Zoom");
             ASSERT_TRUE(t::pumpUntil(loop, [&] { return bar->resultsPanel() && bar->resultsPanel()->get_mapped(); },
                                      kWait, kStep));
         },
         [&] { return hitLabel(0); }},
        {"search-hits-next",
         [&] {
             t::key(window->window(), GDK_KEY_Down);
             ASSERT_TRUE(t::pumpUntil(loop, [&] { return bar->model().highlighted() == 1; }, kWait, kStep));
         },
         [&] { return hitLabel(1); }},
        {"search-nothing-found",
         [&] {
             t::typeText(window->window(), "zzqq");
             ASSERT_TRUE(t::pumpUntil(loop, [&] { return bar->model().hits().empty(); }, kWait, kStep));
         },
         [] { return std::string(); }},
        {"spotlight",
         [&] {
             for (int i = 0; i < 8; ++i) t::key(window->window(), GDK_KEY_BackSpace);
             t::typeText(window->window(), "Notes");
             ASSERT_TRUE(t::pumpUntil(loop, [&] { return !bar->model().hits().empty(); }, kWait, kStep));
             chosen = hitLabel(0);
             t::key(window->window(), GDK_KEY_Return);
             ASSERT_TRUE(t::pumpUntil(loop, [] { return fs::spotlightsShown() == 1; }, kWait, kStep));
         },
         [&] { return chosen; }, onBubble},
        {"title-preview",
         [&] {
             // The spotlight goes by itself.
             ASSERT_TRUE(t::pumpUntil(loop, [] { return fs::spotlightsShown() == 0; }, kWait, kStep));
             t::clickCentre(one("edit-tool-toolbar_titles"));
             t::clickCentre(one("title-text"));
             t::key(window->window(), GDK_KEY_a, GDK_CONTROL_MASK);
             t::typeText(window->window(), "Opening night");
         },
         [] { return std::string("Opening night"); }, {}, true},
        {"font-list",
         [&] {
             t::clickCentre(one("font-field"));
             one("font-list");
             ASSERT_TRUE(t::pumpUntil(loop, [&] { return shown("font-loading").empty(); }, kWait, kStep));
         },
         [] { return std::string("DejaVu Sans"); }, {}, true},
        {"font-list-row-under-pointer",
         [&] { t::movePointer(one("font-list"), 60, 1.5 * ui::editor::kFontRowHeight); },
         [] { return std::string("DejaVu"); }, {}, true, true},
    };
    for (const auto& c : cases) {
        c.reach();
        if (!c.pointerStays) t::leave(window->window());
        expectPaintedAndReadable(c.text(), c.what, c.inDialog ? onTopDialog() : c.only);
    }
}

}  // namespace
}  // namespace talvo::testing
