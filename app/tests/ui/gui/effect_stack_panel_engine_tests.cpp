// The effect stack over the engine library: the add menu holds exactly the engine's catalogue in
// category order, and greyscale chosen there turns the monitor's picture of a colour bar grey,
// bypass brings the colour back and Undo removes the effect.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../support/program_under_test.hpp"
#include "../support/shell_widget.hpp"
#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_parts.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace be = bloc::editor;

class StackOverEngine : public ShellWidgetTest {
protected:
    bool overEngine() const override { return true; }
    ui::support::EditorContext& context() { return shell->editorContext(); }
    // How far apart the channels of the monitor's pixel are (0 for a grey).
    int spread(int x, int y) {
        const auto& picture = context().holders.playback().state().picture;
        if (!picture || x >= picture->width || y >= picture->height) return -1;
        const std::uint8_t* p = picture->pixels.get() + static_cast<std::size_t>(y) * picture->stride + x * 4;
        return std::max({std::abs(p[0] - p[1]), std::abs(p[1] - p[2]), std::abs(p[0] - p[2])});
    }
};

TEST_F(StackOverEngine, GreyscaleFromTheAddMenuTurnsTheMonitorGrey) {
    const fs::path bars = root / "bars.mp4";
    runCommand("ffmpeg -nostdin -v error -y -f lavfi -i smptebars=size=320x240:rate=25 -t 2 -pix_fmt yuv420p -c:v libx264 "
               "-preset ultrafast " + shellQuoted("file:" + bars.string()));
    auto& timeline = context().holders.timeline();
    auto adding = timeline.addMediaClip("bars", bars.string(), false, 2);
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return adding.done(); }, 60s));
    ASSERT_FALSE(timeline.current().clips->empty());
    const std::string clipId = timeline.current().clips->front()->id;
    timeline.select(clipId);

    t::TestWindow side(900, 140);
    auto* panel = Gtk::manage(new ui::editor::EffectStackPanel(context()));
    side.setChild(*panel);
    side.present();
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return panel->addTile() != nullptr; }, 30s));
    t::clickCentre(*panel->addTile());
    t::pump();
    ASSERT_TRUE(panel->addMenu());
    // Exactly the engine's picture definitions for this picture clip, by category, a divider between two.
    std::vector<std::shared_ptr<const be::EffectDef>> installed;
    for (const auto& d : be::installedEffects())
        if (d->category != be::EffectCategory::audio) installed.push_back(d);
    ASSERT_FALSE(installed.empty());
    std::vector<std::string> menu, expected;
    for (auto* child : panel->addMenu()->get_children())
        menu.push_back(dynamic_cast<Gtk::SeparatorMenuItem*>(child) ? std::string("--") : std::string(child->get_name()));
    for (const auto& e : ui::editor::addMenuEntries(installed)) expected.push_back(e.divider() ? "--" : "fx-add-" + e.def->id);
    EXPECT_EQ(menu, expected);
    EXPECT_EQ(std::count_if(menu.begin(), menu.end(), [](const auto& m) { return m != "--"; }),
              static_cast<std::ptrdiff_t>(installed.size()));
    for (std::size_t i = 1; i < expected.size(); ++i)
        if (expected[i] != "--" && expected[i - 1] != "--")
            EXPECT_EQ(be::effectDefById(expected[i].substr(7))->category, be::effectDefById(expected[i - 1].substr(7))->category);

    // A pixel over a coloured bar: the most coloured one of a row across the upper bars.
    int x = 0, y = 0;
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] {
        const auto& picture = context().holders.playback().state().picture;
        if (!picture) return false;
        y = picture->height / 3;
        for (int i = 0; i < picture->width; i += 4)
            if (spread(i, y) > spread(x, y)) x = i;
        return spread(x, y) > 60;
    }, 60s)) << spread(x, y);
    auto* greyscale = dynamic_cast<Gtk::MenuItem*>(t::findByName(*panel->addMenu(), "fx-add-talvo.colour.greyscale"));
    ASSERT_TRUE(greyscale);
    greyscale->activate();
    panel->addMenu()->popdown();
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return panel->cards().size() == 1 && spread(x, y) >= 0 && spread(x, y) < 8; }, 60s))
        << spread(x, y);
    t::shoot(side.window(), "effect_stack_engine_greyscale");
    // Bypass: the colour comes back.
    t::clickCentre(*t::findByName(*panel->cards()[0], "fx-card-bypass"));
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return spread(x, y) > 60; }, 60s)) << spread(x, y);
    t::clickCentre(*t::findByName(*panel->cards()[0], "fx-card-bypass"));
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return spread(x, y) >= 0 && spread(x, y) < 8; }, 60s));
    // Undo (the second bypass, the first, then the add): the effect goes.
    for (int i = 0; i < 3; ++i) timeline.undo();
    ASSERT_TRUE(t::pumpAlongsideEngine(*vl, [&] { return panel->cards().empty() && spread(x, y) > 60; }, 60s));
    EXPECT_TRUE(timeline.current().clips->front()->effects.empty());
}

}  // namespace
}  // namespace talvo::testing
