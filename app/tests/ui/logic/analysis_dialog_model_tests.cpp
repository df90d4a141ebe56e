// The analysis frame's rules: which body and buttons each phase shows, the progress view's values
// and texts, the source's display name, the default source and the source picker.
#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bloc/editor/timeline/timeline_clip.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog_model.hpp"

namespace {

using namespace talvo::ui::editor;
using S = ActionSlot;
namespace tl = talvo::bloc::editor::timeline;

// One row of the layout table. The callback flags (configActions, onBack, failedActions) say
// whether the dialog gets that callback at all, as layoutFor goes by its presence and not by what
// it returns.
struct LayoutCase {
    const char* name;
    AiPhase phase;
    bool blocked, configActions, runBusy, onBack, failedActions;
    AnalysisLayout expected;
};

TEST(AnalysisFrame, LayoutFollowsPhaseAndOptions) {
    const ViewFactory view = [] { return nullptr; };
    const LayoutCase cases[] = {
        {"config", AiPhase::config, false, false, false, false, false, {BodyKind::config, {S::cancel, S::run}}},
        {"config busy", AiPhase::config, false, false, true, false, false, {BodyKind::config, {S::cancel, S::spinner}}},
        {"config own row", AiPhase::config, false, true, true, false, false, {BodyKind::config, {S::configControls}}},
        {"running", AiPhase::running, false, true, true, true, true, {BodyKind::progress, {S::wait}}},
        {"result", AiPhase::result, false, false, false, false, false, {BodyKind::result, {S::resultControls}}},
        {"result with back", AiPhase::result, false, false, false, true, false,
         {BodyKind::result, {S::back, S::resultControls}}},
        {"done", AiPhase::done, false, true, false, true, true, {BodyKind::done, {S::close}}},
        {"empty", AiPhase::empty, false, false, false, false, false, {BodyKind::empty, {S::close}}},
        {"failed", AiPhase::failed, false, false, false, false, false, {BodyKind::failed, {S::close}}},
        {"failed with retry", AiPhase::failed, false, false, false, false, true,
         {BodyKind::failed, {S::failedControls}}},
    };
    // Each row runs twice, without and with a blocked view. The second run shows that a blocked
    // view wins over the phase: "running", with its callbacks set, must still give the blocked
    // body with a lone close button.
    for (const auto& c : cases) {
        for (bool blocked : {false, true}) {
            AnalysisDialog d;
            d.phase = c.phase;
            d.runBusy = c.runBusy;
            // The widget lists are empty on purpose: nothing is built here, so the test needs no
            // widgets. In "config own row" this callback also beats runBusy, so neither a spinner
            // nor a run button is expected.
            if (c.configActions) d.configActions = [] { return std::vector<Gtk::Widget*>{}; };
            if (c.onBack) d.onBack = [] {};
            if (c.failedActions) d.failedActions = [] { return std::vector<Gtk::Widget*>{}; };
            if (blocked) d.blockedView = view;
            const AnalysisLayout want = blocked ? AnalysisLayout{BodyKind::blocked, {S::close}} : c.expected;
            EXPECT_EQ(layoutFor(d), want) << c.name << (blocked ? " blocked" : "");
        }
    }
    // canRun changes only the run button's sensitivity, never the row.
    AnalysisDialog d;
    d.canRun = true;
    EXPECT_EQ(layoutFor(d).actions, (std::vector<S>{S::cancel, S::run}));
}

TEST(AnalysisFrame, ProgressValuesAndTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::optional<std::string> label = std::string("running");
    struct Case {
        std::optional<std::string> label;
        std::optional<double> progress;
        ProgressLook expected;
    };
    // The first value of the look is whether the bar moves without a known share. Zero counts as
    // not known yet, so 0.0 and the clamped -0.3 both move, while 0.004 already fills the bar
    // although its text still rounds to "0%".
    const Case cases[] = {
        {label, 0.0, {true, 0, "0%"}},
        {label, 0.5, {false, 0.5, "50%"}},
        {label, std::nullopt, {true, 0, "0%"}},
        {label, 0.004, {false, 0.004, "0%"}},
        {label, 1.0, {false, 1.0, "100%"}},
        // Bad reports: clamped, or (not a number) treated as none.
        {label, nan, {true, 0, "0%"}},
        {label, inf, {true, 0, "0%"}},
        {label, -0.3, {true, 0, "0%"}},
        {label, 1.7, {false, 1.0, "100%"}},
        // No label: the bar alone, moving.
        {std::nullopt, 0.5, {true, 0, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressLook(c.label, c.progress), c.expected)
            << (c.progress ? std::to_string(*c.progress) : "none") << (c.label ? "" : " no label");
}

TEST(AnalysisFrame, SourceNames) {
    EXPECT_EQ(fileNameOf(std::string("/media/take/clip.mp4")), "clip.mp4");
    EXPECT_EQ(fileNameOf(std::string("clip.mp4")), "clip.mp4");
    // Spaces, quotes and dashes must come through untouched, since the name is text to show and
    // not part of a command.
    EXPECT_EQ(fileNameOf(std::string("/media/it's -a \"take\".mov")), "it's -a \"take\".mov");
    EXPECT_EQ(fileNameOf(std::nullopt), "");
    // A byte that is not UTF-8 is shown replaced: the name goes into labels and messages as text.
    const auto shown = fileNameOf(std::string("/media/t\xFFke.mov"));
    // The byte FF cannot occur in UTF-8, so it becomes the three bytes of U+FFFD and the letters
    // around it stay. The hex escapes end where they should because "k" is not a hex digit; a
    // letter from a to f there would be read into the escape.
    EXPECT_EQ(shown, "t\xEF\xBF\xBDke.mov");
    EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
}

// Builds a shared clip. The path and the title are set independently, so a clip can have both, one
// or neither.
tl::Ptr<tl::TimelineClip> clip(std::optional<std::string> path, bool title = false) {
    tl::TimelineClip c;
    c.path = std::move(path);
    if (title) c.title = talvo::bloc::editor::timeline::TitleSpec{};
    return tl::share(std::move(c));
}

TEST(AnalysisFrame, DefaultSourceSkipsTitlesAndClipsWithoutMedia) {
    EXPECT_EQ(defaultSource({}), std::nullopt);
    EXPECT_EQ(defaultSource({clip(std::nullopt, true), clip(std::nullopt)}), std::nullopt);
    // The first usable clip in list order wins: the title is passed over, and b.mov is taken
    // before c.mov.
    EXPECT_EQ(defaultSource({clip(std::nullopt, true), clip("/m/b.mov"), clip("/m/c.mov")}), "/m/b.mov");
    // A title clip that names a file still is no source.
    EXPECT_EQ(defaultSource({clip("/m/t.png", true), clip("/m/c.mov")}), "/m/c.mov");
}

// Answers the open request with whatever the test sets, when the test says.
struct FilePickerFake : talvo::ui::support::FilePicker {
    pyrane::core::VirtualEventLoop& loop;
    // Holds one request at a time. A new openFile replaces the completer, so a test must answer
    // the open request before it starts the next pick.
    std::optional<pyrane::core::Completer<std::optional<std::string>>> pending;
    explicit FilePickerFake(pyrane::core::VirtualEventLoop& l) : loop(l) {}
    pyrane::core::Task<std::optional<std::string>> openFile(talvo::ui::support::OpenFileRequest) override {
        pending.emplace(loop);
        return pending->task();
    }
    // Saving and folder picking play no part in these tests, so they answer at once as if
    // cancelled.
    pyrane::core::Task<std::optional<std::string>> saveFile(talvo::ui::support::SaveFileRequest) override {
        return pyrane::core::Task<std::optional<std::string>>::fromValue(std::nullopt);
    }
    pyrane::core::Task<std::optional<std::string>> pickFolder(std::string) override {
        return pyrane::core::Task<std::optional<std::string>>::fromValue(std::nullopt);
    }
};

TEST(AnalysisFrame, PickerChoiceCancelAndClose) {
    // Declared first so that the loop outlives the fake, which keeps a reference to it, and the
    // tasks made on it.
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    FilePickerFake files(loop);
    SourcePicker picker{std::string("/m/a.mov")};
    talvo::ui::support::LifeToken life;

    auto cancelled = picker.pickSource(files, life.watch());
    // No path means the user cancelled: the pick reports false and the earlier source stays.
    files.pending->complete(std::nullopt);
    loop.runUntilIdle();
    EXPECT_FALSE(cancelled.result());
    EXPECT_EQ(picker.source, "/m/a.mov");

    auto chosen = picker.pickSource(files, life.watch());
    files.pending->complete(std::string("/m/b c.mov"));
    // The answer reaches the waiting pick through the loop, so the loop runs before the result and
    // the source are read.
    loop.runUntilIdle();
    EXPECT_TRUE(chosen.result());
    EXPECT_EQ(picker.source, "/m/b c.mov");

    auto late = picker.pickSource(files, life.watch());
    // The life ends while the request is still open. The answer that follows is a real path, yet
    // the pick must report false and leave the source from the second pick in place.
    life.end();
    files.pending->complete(std::string("/m/late.mov"));
    loop.runUntilIdle();
    EXPECT_FALSE(late.result());
    EXPECT_EQ(picker.source, "/m/b c.mov");
}

}  // namespace
