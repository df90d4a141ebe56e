// The multicam bar over the shell's real holders and real media tools: hidden without angles,
// three chips, timecode sync on files that carry recorded timecodes (and the message when only
// one does), sound sync on tone bursts 1.5 s apart with the spinner meanwhile, a chip tap that
// switches, Clear and Close.
#include <gtest/gtest.h>

#include "../support/media_fixtures.hpp"
#include "../support/program_under_test.hpp"
#include "../support/shell_widget.hpp"
#include "bloc/editor/multicam_cubit.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/widget/editor/monitor/multicam_bar.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;

class MulticamBarGui : public ShellWidgetTest {
protected:
    bloc::editor::MulticamCubit& multicam() { return shell->editorContext().holders.multicam(); }
    bool settle(const std::function<bool()>& done) { return t::pumpUntil(*vl, done, 60s, 16ms); }
    // A one-second test pattern whose recorded start is `timecode` (none when empty).
    fs::path clip(const std::string& name, const std::string& timecode) {
        const fs::path path = media.path() / name;
        runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 1 -pix_fmt yuv420p "
                   "-c:v libx264 -preset ultrafast " + (timecode.empty() ? "" : "-timecode " + timecode + " ") +
                   shellQuoted("file:" + path.string()));
        return path;
    }
    // Four seconds of quiet with a 0.3-s tone from `at` seconds.
    fs::path tone(const std::string& name, double at) {
        const fs::path path = media.path() / name;
        runCommand("ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc=0.8*sin(2*PI*440*t)*between(t\\," +
                   std::to_string(at) + "\\," + std::to_string(at + 0.3) + "):s=8000:d=4\" " +
                   shellQuoted("file:" + path.string()));
        return path;
    }
    std::vector<double> offsets() {
        std::vector<double> out;
        for (const auto& a : multicam().state().angles) out.push_back(a.offset);
        return out;
    }
    t::TempDir media;
};

TEST_F(MulticamBarGui, SyncsSwitchesClearsAndCloses) {
    t::TestWindow host(900, 60);
    auto* bar = Gtk::manage(new ui::editor::MulticamBar(shell->editorContext()));
    bar->set_valign(Gtk::ALIGN_START);
    host.setChild(*bar);
    host.present();
    t::pump();
    EXPECT_FALSE(bar->get_visible());

    const auto early = clip("early.mp4", "00:00:10:05");
    const auto late = clip("late.mp4", "00:00:12:00");
    const auto plain = clip("-plain.mp4", "");  // a name like an option is still a file
    multicam().addAngle({early.string(), "Wide shot", 1, false});
    ASSERT_TRUE(settle([&] { return bar->get_visible() && bar->get_allocated_height() == 44; }));
    EXPECT_FALSE(bar->audioSync().button().get_sensitive());  // one angle cannot be synced
    EXPECT_FALSE(bar->timecodeSync().button().get_sensitive());
    multicam().addAngle({late.string(), "Close-up with a very long camera name", 1, false});
    multicam().addAngle({plain.string(), "Plain", 1, false});
    ASSERT_TRUE(settle([&] { return bar->chips().size() == 3; }));
    EXPECT_TRUE(bar->timecodeSync().button().get_sensitive());
    EXPECT_FALSE(t::findByName(*bar, "multicam-clear")->get_sensitive());

    t::clickCentre(bar->timecodeSync().button());
    ASSERT_TRUE(settle([&] { return !bar->timecodeSync().running() && offsets()[0] > 0; }));
    EXPECT_NEAR(offsets()[0], 1.8, 1e-6);
    EXPECT_EQ(offsets()[1], 0);
    EXPECT_EQ(offsets()[2], 0);

    // A tap on the second chip switches to it at the playhead.
    t::clickCentre(*t::findByName(*bar->chips()[1], "multicam-chip-tap"));
    ASSERT_TRUE(settle([&] { return multicam().state().activeAngle == 1; }));
    ASSERT_EQ(multicam().state().cuts.size(), 1u);
    ASSERT_TRUE(settle([&] { return t::findByName(*bar, "multicam-clear")->get_sensitive(); }));
    for (int i = 0; i < 4; ++i) t::pump();
    t::shoot(*bar, "multicam-bar-three-angles");

    // Only one timecode left: the message, and no offset changes.
    multicam().removeAngle(1);
    ASSERT_TRUE(settle([&] { return bar->chips().size() == 2; }));
    t::clickCentre(bar->timecodeSync().button());
    ASSERT_TRUE(settle([&] {
        return shell->messageBar().shownText() == std::optional<std::string>(
                                                      "Fewer than 2 angles carry a timecode \u2014 use audio sync");
    }));
    EXPECT_NEAR(offsets()[0], 1.8, 1e-6);

    // By sound: the second tone plays 1.5 s later in its file; the spinner shows meanwhile.
    multicam().reset();
    multicam().addAngle({tone("a.wav", 1.0).string(), "A", 4, true});
    multicam().addAngle({tone("b.wav", 2.5).string(), "B", 4, true});
    ASSERT_TRUE(settle([&] { return bar->chips().size() == 2; }));
    t::clickCentre(bar->audioSync().button());
    EXPECT_TRUE(bar->audioSync().running());
    ASSERT_TRUE(settle([&] { return !bar->audioSync().running(); }));
    EXPECT_NEAR(offsets()[0], 0, 0.02);
    EXPECT_NEAR(offsets()[1], 1.5, 0.02);

    t::clickCentre(*t::findByName(*bar, "multicam-close"));
    ASSERT_TRUE(settle([&] { return !bar->get_visible(); }));
    EXPECT_TRUE(multicam().state().angles.empty());
}

}  // namespace
}  // namespace talvo::testing
