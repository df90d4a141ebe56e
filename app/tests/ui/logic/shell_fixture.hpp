#pragma once
// The editor frame's controller over real holders and stores, on virtual time, in a temporary
// home and data folder, with English texts and recording window and file ports.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../state/state_fixture.hpp"
#include "../support/key_passthrough.hpp"
#include "../support/recording_ports.hpp"
#include "bloc/editor/active_project_cubit.hpp"
#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "l10n/codegen_loader.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/platform/preferences.hpp"
#include "service/platform/app_preferences.hpp"
#include "service/project/project_store.hpp"
#include "service/project/store_files.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/view/editor_scaffold_model.hpp"

namespace talvo::testing {

namespace fs = std::filesystem;

// A locale's texts from the application's catalogues, loaded once per locale.
inline std::shared_ptr<pyrane::platform::Localization> catalogueTexts(const pyrane::platform::Locale& locale) {
    static std::map<std::string, std::shared_ptr<pyrane::platform::Localization>> loaded;
    auto& layer = loaded[locale.toString()];
    if (layer) return layer;
    pyrane::platform::Localization::Settings settings;
    settings.supportedLocales = {{"en", "US"}, {"pl", "PL"}, {"de", "DE"}};
    settings.fallbackLocale = {"en", "US"};
    settings.loader = std::make_shared<l10n::CodegenLoader>();
    layer = std::make_shared<pyrane::platform::Localization>(settings, nullptr);
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    auto init = layer->init(locale);
    loop.runUntil([&] { return init.done(); });
    return layer;
}

// English texts for the life of the object; the binary's other tests see the catalogue keys.
struct EnglishTexts {
    EnglishTexts() { pyrane::platform::setLocalization(catalogueTexts({"en", "US"})); }
    ~EnglishTexts() { ui::testing::installKeyPassthrough(); }
};

// Another locale's texts for the life of the object, English again after it.
struct TextsOf {
    explicit TextsOf(const pyrane::platform::Locale& locale) { pyrane::platform::setLocalization(catalogueTexts(locale)); }
    ~TextsOf() { pyrane::platform::setLocalization(catalogueTexts({"en", "US"})); }
};

class ShellTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        store = pyrane::platform::PreferencesStore::open(home / "prefs.json").value();
        preferences = std::make_shared<platform::AppPreferences>(store);
        makeHolders();
    }
    void TearDown() override {
        model.reset();
        await(ui::view::EditorScaffoldModel::lastTeardownWrite());
        if (holders) holders->close();
        holders.reset();
        StateTest::TearDown();
    }
    // A new frame over new holders, once the old frame's teardown write has landed.
    void rebuild() {
        model.reset();
        await(ui::view::EditorScaffoldModel::lastTeardownWrite());
        holders->close();
        makeHolders();
    }
    void makeHolders() {
        ui::support::HolderDeps deps;
        deps.preferences = preferences;
        deps.loop = &loop;
        holders = std::make_unique<ui::support::EditorHolders>(deps);
    }
    ui::view::ScaffoldPorts ports() {
        ui::view::ScaffoldPorts p{*holders, preferences, loop};
        p.window = &window;
        p.afterNextFrame = [this](std::function<void()> f) { loop.postDelayed(std::chrono::milliseconds(16), std::move(f)); };
        p.showMessage = [this](const std::string& text) { messages.push_back(text); };
        p.openEngine = openEngine;
        p.environment = [this](const char* name) -> std::optional<std::string> {
            if (auto it = environment.find(name); it != environment.end()) return it->second;
            return std::nullopt;
        };
        p.clock = [] { return std::int64_t{0x123456789}; };
        return p;
    }
    // Starts the frame and lets its start-up sequence run to its end.
    void start() {
        model = std::make_unique<ui::view::EditorScaffoldModel>(ports());
        model->start();
        ASSERT_TRUE(until([&] { return model->started().done() && model->loadSettled(); }));
        settle();
    }
    // Runs due work (waiting for the stores' worker threads) and moves time on a frame at a time
    // until `done` holds; a generous bound in real time ends a hang.
    bool until(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            if (loop.runUntil(done, std::chrono::milliseconds(50))) return true;
            loop.advance(std::chrono::milliseconds(16));
        }
        return done();
    }
    // Runs everything due now and the next few frames, waiting for the stores' queued work.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            loop.runUntil([] { return project::detail::lanes().tails.empty(); });
            loop.advance(std::chrono::milliseconds(20));
        }
    }
    fs::path recoveryFile() const { return *project::ProjectStore::recoveryFile(); }
    // Writes a recovery copy as the store would.
    void writeCopy(const project::ProjectSnapshot& snapshot) { writeFile(recoveryFile(), snapshot.toJson().dump()); }
    // The copy as it is on disk now, read without the loop: writes replace the file whole, so a
    // read never sees half of one.
    std::optional<project::ProjectSnapshot> copyOnDisk() const {
        try {
            auto text = project::store::readText(recoveryFile());
            if (!text) return std::nullopt;
            return project::ProjectSnapshot::fromJson(project::store::parse(*text));
        } catch (...) {
            return std::nullopt;
        }
    }
    std::optional<project::ProjectSnapshot> readCopy() {
        auto loaded = await(project::ProjectStore::load());
        if (!loaded) return std::nullopt;
        return std::move(*loaded);
    }

    bloc::editor::TimelineCubit& timeline() { return holders->timeline(); }
    bloc::editor::AssetsCubit& assets() { return holders->assets(); }
    bloc::editor::ActiveProjectCubit& active() { return holders->activeProject(); }

    EnglishTexts english;
    std::shared_ptr<pyrane::platform::PreferencesStore> store;
    std::shared_ptr<platform::AppPreferences> preferences;
    std::unique_ptr<ui::support::EditorHolders> holders;
    std::unique_ptr<ui::view::EditorScaffoldModel> model;
    RecordingWindowManager window;
    std::vector<std::string> messages;
    std::map<std::string, std::string> environment;
    std::function<pyrane::core::Task<std::optional<service::engine::EditorEngine>>(std::uint64_t, service::engine::TimeGrid)> openEngine;
};

// A copy holding one clip on the default picture track, optionally saying which file it belongs to.
inline project::ProjectSnapshot copyWithClip(std::optional<std::string> activePath = std::nullopt,
                                             std::string clipPath = "/media/take.webm", double seconds = 3) {
    project::ProjectSnapshot s;
    bloc::editor::TimelineTrack v;
    v.id = "v1";
    v.label = "V1";
    v.kind = bloc::editor::timeline::TrackKind::video;
    s.tracks = std::make_shared<const std::vector<bloc::editor::timeline::Ptr<bloc::editor::TimelineTrack>>>(
        std::vector{std::make_shared<const bloc::editor::TimelineTrack>(v)});
    bloc::editor::TimelineClip c;
    c.id = "c1";
    c.trackId = "v1";
    c.label = "take";
    c.start = 0;
    c.duration = seconds;
    c.path = std::move(clipPath);
    s.clips = std::make_shared<const std::vector<bloc::editor::timeline::Ptr<bloc::editor::TimelineClip>>>(
        std::vector{std::make_shared<const bloc::editor::TimelineClip>(c)});
    s.activePath = std::move(activePath);
    return s;
}

}  // namespace talvo::testing
