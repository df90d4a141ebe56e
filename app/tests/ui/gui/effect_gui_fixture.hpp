#pragma once
// The effect views in a real window over real holders: a local-mode timeline with the test
// catalogue, and playback over a scripted preview so the playhead moves, with a layered window for
// the dialogs.
#include <gtest/gtest.h>

#include "../../state/fake_engine.hpp"
#include "../logic/effect_fixture.hpp"
#include "../logic/shell_fixture.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "tests/ui/support/gui.hpp"
#include "tests/ui/support/recording_message_bar.hpp"
#include "ui/support/editor_context.hpp"

namespace talvo::testing {

namespace t = ui::testing;

class EffectGui : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        installTestEffects();
        holders->close();
        ui::support::HolderDeps deps;
        deps.preferences = preferences;
        deps.loop = &loop;
        engine->description.frames = 200000;
        deps.engine = engine;
        holders = std::make_unique<ui::support::EditorHolders>(deps);
        auto attaching = holders->playback().attachEngine(project);
        loop.runUntilIdle();
        context = std::make_unique<ui::support::EditorContext>(ui::support::EditorContext{
            *holders, preferences, {}, files, windowPort, opener, bar, layered.modals(), hooks, loop});
        page.set_size_request(900, 400);
        layered.testWindow().present();
    }
    void TearDown() override {
        for (auto* child : page.get_children()) page.remove(*child);
        settle();
        layered.dropModals();
        context.reset();
        holders->playback().close();
        loop.advance(std::chrono::seconds(10));
        be::installEngineEffects({});
        ShellTest::TearDown();
    }
    // Shows a managed view in the page.
    template <class W>
    W& show(W* view) {
        page.pack_start(*view, true, true);
        view->show();
        settle();
        return *view;
    }
    // Runs what is due now (later timers wait for virtual time), the stores' queued work, and lets
    // the toolkit draw.
    void settle() {
        t::pumpUntil(loop, [&] {
            loop.runUntilIdle();
            return project::detail::lanes().tails.empty();
        });
        for (int i = 0; i < 3; ++i) {
            t::pump();
            loop.runUntilIdle();
        }
    }
    // A seek whose picture the scripted preview has ready.
    void seekTo(std::int64_t frame) {
        if (!engine->sessions.empty()) engine->sessions.back()->pictures.push_back(numberedPicture(std::uint32_t(frame) + 1));
        auto seeking = holders->playback().seek(frame);
        t::pumpUntil(loop, [&] { return seeking.done(); });
        settle();
    }
    // The clip "c" from 2 s to 6 s (frames 50 .. 149), selected, with the effects given.
    void clipWith(std::vector<const char*> effects) {
        placeClips(timeline(), {testClip("c", 2, 4)});
        for (const char* id : effects) timeline().addEffect("c", testDef(id));
        timeline().select(std::string("c"));
        timeline().forgetSnapshots();
        settle();
    }
    // The shown widget of that name inside `root`.
    Gtk::Widget* shown(Gtk::Widget& root, const std::string& name) {
        for (auto* w : t::findAllByName(root, name))
            if (w->get_mapped()) return w;
        return nullptr;
    }
    const be::TimelineClip& clip() { return *timeline().clip("c"); }

    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeProject> project = std::make_shared<FakeProject>();
    RecordingFilePicker files;
    RecordingWindowManager windowPort;
    RecordingSystemOpener opener;
    t::RecordingMessageBar bar;
    ui::support::EditorHooks hooks;
    Gtk::Box page{Gtk::ORIENTATION_VERTICAL};
    t::LayeredWindow layered{900, 600, page};
    std::unique_ptr<ui::support::EditorContext> context;
};

}  // namespace talvo::testing
