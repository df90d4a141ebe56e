// The mixer over the real engine: no note that track mixing goes unheard, each fader drag an undo
// step of its own beside an earlier clip move and carried to the engine's track, and M reaching the
// engine's document.
#include <gtest/gtest.h>

#include <unistd.h>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "service/project/project_store.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "tests/ui/support/shell_widget.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/widget/editor/audio/audio_mixer.hpp"
#include "ui/widget/editor/inspector/transition_control_model.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace bt = bloc::editor::timeline;
using namespace ui::editor;

const std::string& generatedClip() {
    static const fs::path dir = talvo::ui::testing::runFolder("mixer-media");
    static const std::string file = [] {
        fs::create_directories(dir);
        return ui::testing::makeMediaFixture(dir, "take.webm", {.seconds = 2}).string();
    }();
    return file;
}

class MixerOnEngine : public ShellWidgetTest {
protected:
    bool overEngine() const override { return true; }
    void prepare() override {
        auto copy = copyWithClip(std::nullopt, generatedClip(), 2);
        auto tracks = *copy.tracks;
        bt::TimelineTrack a;
        a.id = "a1";
        a.label = "A1";
        a.kind = bt::TrackKind::audio;
        tracks.push_back(bt::share(a));
        copy.tracks = bt::makeList(std::move(tracks));
        writeFile(*project::ProjectStore::recoveryFile(), copy.toJson().dump());
    }
    bloc::editor::TimelineCubit& timeline() { return shell->editorContext().holders.timeline(); }
    bt::Ptr<bt::TimelineTrack> audioTrack() {
        for (const auto& tr : *timeline().current().tracks)
            if (tr->kind == bt::TrackKind::audio) return tr;
        return nullptr;
    }
    bool settle(const std::function<bool()>& done) { return t::pumpAlongsideEngine(*vl, done); }
    void dragToTop(VerticalFader& fader) {
        const double h = fader.get_allocated_height();
        t::drag(fader, 4, h / 2, 4, -40);
    }
};

TEST_F(MixerOnEngine, NoNoticeUndoAndMute) {
    ASSERT_TRUE(settle([&] { return timeline().attached() && !timeline().current().clips->empty() && audioTrack(); }));
    auto* mixer = Gtk::manage(new AudioMixer(shell->editorContext()));
    shell->setChild(mixer);
    mixer->show();
    const std::string trackId = audioTrack()->id;
    ASSERT_TRUE(settle([&] { return mixer->strip(trackId) && mixer->strip(trackId)->fader().get_allocated_height() > 40; }));
    auto* strip = mixer->strip(trackId);
    EXPECT_FALSE(strip->fader().get_has_tooltip());
    EXPECT_EQ(strip->chip(AutoChipKind::volume)->get_tooltip_text(), pyrane::platform::tr("track_vol_auto"));

    // An earlier clip move, one engine step.
    const auto clip = timeline().current().clips->front();
    timeline().beginGesture();
    timeline().moveClip(clip->id, clip->trackId, 1.0);
    timeline().endGesture();
    ASSERT_TRUE(settle([&] {
        const auto& cs = *timeline().current().clips;
        return !cs.empty() && std::abs(cs.front()->start - 1.0) < 1e-6 && timeline().current().canUndo;
    }));

    // A fader move is heard, so nothing is said about it.
    auto& bar = shell->messageBar();
    dragToTop(mixer->strip(trackId)->fader());
    ASSERT_TRUE(settle([&] { return !timeline().current().interacting && audioTrack()->volume == 2; }));
    EXPECT_FALSE(bar.shownText());
    t::drag(mixer->strip(trackId)->fader(), 4, 10, 4, mixer->strip(trackId)->fader().get_allocated_height() / 2.0);
    ASSERT_TRUE(settle([&] { return !timeline().current().interacting && audioTrack()->volume < 1.5; }));
    const double kept = audioTrack()->volume;
    EXPECT_FALSE(bar.shownText());

    // Each fader drag is an undo step of its own: undo takes them back one by one and leaves the
    // clip move, the next undoes the move; redo brings all three back.
    auto clipStart = [&] {
        const auto& cs = *timeline().current().clips;
        return cs.empty() ? -1.0 : cs.front()->start;
    };
    timeline().undo();
    ASSERT_TRUE(settle([&] { return audioTrack()->volume == 2; }));
    EXPECT_NEAR(clipStart(), 1.0, 1e-6);
    timeline().undo();
    ASSERT_TRUE(settle([&] { return audioTrack()->volume == 1; }));
    EXPECT_NEAR(clipStart(), 1.0, 1e-6);
    timeline().undo();
    ASSERT_TRUE(settle([&] { return std::abs(clipStart()) < 1e-6; }));
    EXPECT_DOUBLE_EQ(audioTrack()->volume, 1);
    for (int i = 0; i < 3; ++i) timeline().redo();
    ASSERT_TRUE(settle([&] { return std::abs(clipStart() - 1.0) < 1e-6 && audioTrack()->volume == kept; }));
    EXPECT_EQ(mixer->strip(trackId)->look().volumeText, percentText(kept));
    EXPECT_FALSE(timeline().current().canRedo);

    // M goes to the engine, and its document comes back muted.
    t::clickCentre(mixer->strip(trackId)->mute());
    ASSERT_TRUE(settle([&] { return audioTrack()->muted; }));
    EXPECT_TRUE(mixer->strip(trackId)->mute().active());
    timeline().undo();
    EXPECT_TRUE(settle([&] { return !audioTrack()->muted; }));
}

}  // namespace
}  // namespace talvo::testing
