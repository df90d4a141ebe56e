// The render queue dialog inside the editor shell: two exports added from the export dialog and
// rendered in order over the real engine, then a reorder by dragging a row's handle, removal,
// clearing and the ways the dialog closes.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>

#include "../support/program_under_test.hpp"
#include "../support/shell_widget.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "bloc/editor/render_queue_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "tests/ui/support/media_fixtures.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/export/export_dialog.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"
#include "pyrane/ui/style/theme.hpp"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
using bloc::editor::RenderQueueCubit;
using project::RenderJobStatus;

// Eight seconds at 640×360: long enough for several progress polls per render.
const std::string& longClip() {
    // Both statics are set on the first call, so the clip is encoded once per process and later
    // calls return the same path. The folder comes first because the encoding lambda reads it.
    static const fs::path dir = talvo::ui::testing::runFolder("queue-media");
    static const std::string file = [] {
        fs::create_directories(dir);
        return t::makeMediaFixture(dir, "long.webm", {.seconds = 8, .width = 640, .height = 360, .fps = 25}).string();
    }();
    return file;
}

// Shared ground for the queue tests: the helpers find widgets by name through the shell and read
// the queue from the editor context, so a test can compare what is shown with what the cubit
// holds.
class QueueDialog : public ShellWidgetTest {
protected:
    void configure(ui::view::EditorShellOptions& options) override { ui::editor::installExportHooks(options.hooks); }
    // Returns the first widget of that name in the job's row that is mapped. Null means the row is
    // missing or the widget is not shown, so a null check in a test also passes for a widget that
    // exists but is hidden.
    Gtk::Widget* inRow(const std::string& id, const std::string& name) {
        auto* row = find("queue-row-" + id);
        if (!row) return nullptr;
        for (auto* w : t::findAllByName(*row, name))
            if (w->get_mapped()) return w;
        return nullptr;
    }
    ui::support::EditorContext& context() { return shell->editorContext(); }
    RenderQueueCubit& queue() { return context().holders.renderQueue(); }
    std::vector<std::string> order() {
        std::vector<std::string> ids;
        for (const auto& job : queue().state().jobs) ids.push_back(job.id);
        return ids;
    }
    // The rows are laid out top to bottom in the queue's order, so a click goes to the row shown there.
    bool rowsFollowTheQueue() {
        // Starting at -1 lets a first row at 0 pass. Tops of 0, 40, 80 hold; 0, 80, 40 fail at the
        // third, and two equal tops fail too, as with rows not yet laid out. An empty queue gives
        // true.
        int y = -1;
        for (const auto& id : order()) {
            auto* row = find("queue-row-" + id);
            if (!row || !row->get_mapped()) return false;
            const int top = t::boundsIn(*row, window.window()).get_y();
            if (top <= y) return false;
            y = top;
        }
        return true;
    }
    // The returned task is still pending while the dialog is open; tests wait for its done() to
    // know it has closed. The check is an EXPECT because a gtest ASSERT cannot be used in a
    // function that returns a value.
    pyrane::core::Task<> openQueue() {
        auto dialog = context().hooks.showRenderQueueDialog(context());
        EXPECT_TRUE(t::pumpUntil(*vl, [&] { return find("queue-render-all") != nullptr; }, 10s, 16ms));
        return dialog;
    }

    // One job from the export dialog: WebM (AV1 / Opus) into `output`, added to the queue.
    void addFromExportDialog(const std::string& output) {
        // A failed ASSERT in here returns from this helper alone and the calling test goes on,
        // which is why the caller counts the jobs afterwards.
        auto dialog = context().hooks.showExportDialog(context());
        ASSERT_TRUE(t::pumpUntil(*vl, [&] { return find("export-add-queue") != nullptr; }, 30s, 16ms));
        // A format the user picks is never moved by the encoder detection.
        ASSERT_TRUE(t::pumpUntil(*vl, [&] {
            // The cast gives null while the combo box is missing, and the search gives false while
            // the format's row is not in the model, so both are retried until the timeout. The
            // loop counts rows because set_active takes a position, not a text.
            auto* format = dynamic_cast<Gtk::ComboBoxText*>(find("export-format"));
            if (!format) return false;
            int i = 0;
            for (const auto& row : format->get_model()->children()) {
                Glib::ustring text;
                row.get_value(0, text);
                if (text == "WebM (AV1 / Opus)") {
                    format->set_active(i);
                    return true;
                }
                ++i;
            }
            return false;
        }, 60s, 16ms));
        auto* field = dynamic_cast<Gtk::Entry*>(find("export-output"));
        ASSERT_TRUE(field);
        field->set_text(output);
        t::pump();
        ASSERT_TRUE(find("export-add-queue")->get_sensitive());
        t::clickCentre(*placed("export-add-queue"));
        // Adding to the queue also closes the export dialog, so its task finishing marks the end
        // of the step and the next dialog can be opened.
        ASSERT_TRUE(t::pumpUntil(*vl, [&] { return dialog.done(); }, 10s, 16ms));
    }

};

// Jobs here go through the real encoder; the tests on the plain fixture that start a render set a
// runner of their own instead.
class EngineQueueDialog : public QueueDialog {
protected:
    bool overEngine() const override { return true; }
};

// Gives ffprobe's bare values, one line per stream, with no section names. The entries go into the
// shell command unquoted, so they must be plain words; the path is quoted.
std::string probe(const fs::path& file, const char* entries) {
    return runCommand("ffprobe -v error -show_entries " + std::string(entries) + " -of csv=p=0 " +
                      shellQuoted(file.string()));
}

TEST_F(EngineQueueDialog, RendersTwoAddedExportsOneAfterTheOther) {
    ASSERT_TRUE(queue().canRender());
    auto settings = context().holders.project().state();
    // The project takes the clip's own size and rate, and the 640,360 probed from the finished
    // files at the end rests on these values.
    settings.width = 640;
    settings.height = 360;
    settings.fpsNum = 25;
    settings.fpsDen = 1;
    context().holders.project().publish(settings);
    auto adding = context().holders.timeline().addMediaClip("take", longClip(), true, 8);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return adding.done(); }, 60s, 16ms));
    ASSERT_EQ(context().holders.timeline().current().clips->size(), 2u);  // picture and sound
    const fs::path first = root / "first.webm", second = root / "second.webm";
    addFromExportDialog(first.string());
    addFromExportDialog(second.string());
    ASSERT_EQ(queue().state().jobs.size(), 2u);
    // The ids are copied because rows are named after them and the state they come from changes as
    // the queue runs.
    const auto a = queue().state().jobs[0].id, b = queue().state().jobs[1].id;
    EXPECT_EQ(queue().state().jobs[0].video, "av1");
    EXPECT_EQ(queue().state().jobs[0].audio, "opus");

    struct Seen {
        RenderJobStatus first, second;
        double progress;
        bool running;
    };
    // Declared before the listener that writes to it, so it is destroyed after it.
    std::vector<Seen> seen;
    // Records states as they are published, since the 16 ms polling below could miss a short one.
    // The size check guards the two indexed reads: the list is empty once the queue is cleared.
    auto listening = queue().listen([&](const bloc::editor::RenderQueueState& s) {
        if (s.jobs.size() == 2) seen.push_back({s.jobs[0].status, s.jobs[1].status, s.jobs[0].progress, s.running});
    });

    auto dialog = openQueue();
    EXPECT_TRUE(inRow(a, "queue-handle") && inRow(a, "queue-remove") && inRow(a, "queue-pending"));
    EXPECT_EQ(inRow(a, "queue-progress"), nullptr);
    shot("queue_pending");
    t::clickCentre(*placed("queue-render-all"));

    // The first render under way, its bar between the ends, the second still waiting.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] {
        auto* bar = dynamic_cast<Gtk::ProgressBar*>(inRow(a, "queue-progress"));
        return bar && bar->get_fraction() > 0 && bar->get_fraction() < 1 && inRow(b, "queue-pending");
    }, 120s, 16ms));
    // A row being rendered can be neither moved nor removed, while the waiting one keeps both
    // controls.
    EXPECT_EQ(inRow(a, "queue-handle"), nullptr);
    EXPECT_EQ(inRow(a, "queue-remove"), nullptr);
    EXPECT_TRUE(inRow(a, "queue-rendering"));
    EXPECT_TRUE(inRow(b, "queue-handle") && inRow(b, "queue-remove"));
    // Insensitive although the second job still waits, because a run is already under way.
    EXPECT_FALSE(find("queue-render-all")->get_sensitive());
    shot("queue_rendering");

    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return !queue().state().running; }, 300s, 16ms));
    EXPECT_TRUE(inRow(a, "queue-done"));
    EXPECT_TRUE(inRow(b, "queue-done"));
    // The run is over, but no job is pending, so there is still nothing to start.
    EXPECT_FALSE(find("queue-render-all")->get_sensitive());
    shot("queue_done");

    // Two things are checked over the recorded states: at least one shows the first job partway
    // with the second pending, such as rendering at 0.4 beside pending, and once the second has
    // left pending the first is already done. Two jobs rendering at once would fail the second
    // check.
    bool firstMidway = false;
    for (const auto& s : seen) {
        if (s.first == RenderJobStatus::rendering && s.progress > 0 && s.progress < 1 &&
            s.second == RenderJobStatus::pending)
            firstMidway = true;
        if (s.second != RenderJobStatus::pending) {
            EXPECT_EQ(s.first, RenderJobStatus::done);
        }
    }
    EXPECT_TRUE(firstMidway);
    for (const auto& file : {first, second}) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(probe(file, "stream=codec_name"), "av1\nopus\n");
        // The sound stream has no width or height and prints an empty line, hence the second line
        // break after 640,360.
        EXPECT_EQ(probe(file, "stream=width,height"), "640,360\n\n");
    }

    t::clickCentre(*placed("queue-clear"));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return find("queue-empty") != nullptr; }, 10s, 16ms));
    EXPECT_EQ(static_cast<Gtk::Label*>(find("queue-empty"))->get_text(), "Queue is empty");
    EXPECT_FALSE(find("queue-clear")->get_sensitive());
    shot("queue_empty");
    t::key(window.window(), GDK_KEY_Escape);
    EXPECT_TRUE(t::pumpUntil(*vl, [&] { return dialog.done(); }, 10s, 16ms));
}

// Builds a job without adding it; the id comes from the queue so that jobs do not share one.
// Nothing is written to the output path: the tests using this either start no render or set a
// runner that writes no file.
project::RenderQueueEntry entry(RenderQueueCubit& queue, const std::string& label) {
    project::RenderQueueEntry e;
    e.id = queue.newJobId();
    e.label = label;
    e.output = "/tmp/" + label;
    return e;
}

// The share of a widget's pixels in the accent's blue.
double accentShare(Gtk::Widget& widget) {
    auto pixels = t::snapshot(widget);
    const int w = pixels->get_width(), h = pixels->get_height();
    int blue = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = t::pixelAt(pixels, x, y);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Adds one for a pixel that is strongly blue, with green above red. For example
            // 0x3B82F6 is 59, 130, 246 and counts, as 246 is over both 160 and 119; white fails
            // because 255 is not above 315.
            blue += b > 160 && b > r + 60 && g > r;
        }
    // A widget without pixels gives 0 instead of a division by zero.
    return w * h > 0 ? double(blue) / (w * h) : 0;
}

TEST_F(QueueDialog, ADisabledRenderAllIsNotTheAccentAndAClickOnItDoesNothing) {
    // The editor's styles, as the program loads them, for this test alone.
    auto styles = Gtk::CssProvider::create();
    styles->load_from_data(pyrane::ui::themeCss(pyrane::ui::currentTheme()));
    auto screen = Gdk::Screen::get_default();
    Gtk::StyleContext::add_provider_for_screen(screen, styles, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The provider applies to the whole screen, so it would outlast this test and restyle later
    // ones. A destructor removes it even when a failed ASSERT returns early.
    struct Unstyle {
        Glib::RefPtr<Gdk::Screen> screen;
        Glib::RefPtr<Gtk::CssProvider> styles;
        ~Unstyle() { Gtk::StyleContext::remove_provider_for_screen(screen, styles); }
    } unstyle{screen, styles};
    int renders = 0;
    queue().setRunner([&](project::RenderQueueEntry, RenderQueueCubit::Progress) {
        ++renders;
        return pyrane::core::Task<bool>::fromValue(true);
    });
    auto dialog = openQueue();
    auto& renderAll = *find("queue-render-all");
    ASSERT_FALSE(renderAll.get_sensitive());
    t::shoot(renderAll, "queue_render_all_disabled");
    EXPECT_LT(accentShare(renderAll), 0.02);
    t::clickCentre(renderAll);
    // There is no event to wait for when nothing should happen, so the loop is turned a few times
    // to let a wrongly started render show up.
    for (int i = 0; i < 10; ++i) t::pump();
    EXPECT_EQ(renders, 0);
    EXPECT_TRUE(queue().state().jobs.empty());
    // With a job waiting it is the accent again.
    queue().addJob(entry(queue(), "waiting.webm"));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return find("queue-render-all")->get_sensitive(); }, 10s, 16ms));
    EXPECT_GT(accentShare(*find("queue-render-all")), 0.3);
    t::key(window.window(), GDK_KEY_Escape);
    EXPECT_TRUE(t::pumpUntil(*vl, [&] { return dialog.done(); }, 10s, 16ms));
}

// Opened over a waiting job, the focus is on Close: Space closes the dialog and the job stays.
TEST_F(QueueDialog, TheFocusStartsOnCloseNotOnARowsRemove) {
    // Added before the dialog opens, so that a row with a remove button is there to compete for
    // the focus.
    queue().addJob(entry(queue(), "waiting.webm"));
    auto dialog = openQueue();
    auto* close = placed("queue-close");
    ASSERT_TRUE(close);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return close->has_focus(); }, 10s, 16ms));
    t::key(window.window(), GDK_KEY_space);
    EXPECT_TRUE(t::pumpUntil(*vl, [&] { return dialog.done(); }, 10s, 16ms));
    // Space presses the focused button: had the focus been on the row's remove button, the job
    // would be gone.
    EXPECT_EQ(queue().state().jobs.size(), 1u);
}

TEST_F(QueueDialog, TheTopBarsFileMenuOpensIt) {
    // The File menu is a popup of its own, outside the window, built when it opens.
    auto& bar = shell->scaffold().topBar();
    bar.openMenu(ui::widget::editor::TopMenu::file);
    t::pump();
    auto* item = dynamic_cast<Gtk::MenuItem*>(t::findByName(*bar.openedMenu(), "top-menu-queue_title"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->get_sensitive());
    // Activates the item through GTK directly, without a pointer event; TRUE also closes the menu.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(bar.openedMenu()->gobj()), GTK_WIDGET(item->gobj()), TRUE);
    EXPECT_TRUE(t::pumpUntil(*vl, [&] { return find("queue-empty") != nullptr; }, 10s, 16ms));
    t::clickCentre(*placed("queue-close"));
    EXPECT_TRUE(t::pumpUntil(*vl, [&] { return find("queue-empty") == nullptr; }, 10s, 16ms));
}

TEST_F(QueueDialog, ADraggedRowLandsWhereItIsDroppedAndTheRenderingRowStays) {
    // Each job the runner is given puts a fresh completer here, so the test decides when a render
    // ends and how. A render stays at 0.3 until then.
    std::optional<pyrane::core::Completer<bool>> render;
    queue().setRunner([&](project::RenderQueueEntry, RenderQueueCubit::Progress report) {
        render.emplace(*vl);
        report(0.3);
        return render->task();
    });
    auto dialog = openQueue();
    shot("queue_empty_dialog");
    EXPECT_TRUE(find("queue-empty"));
    EXPECT_FALSE(find("queue-render-all")->get_sensitive());
    // A label is plain text.
    for (const char* label : {"running.webm", "<b>second</b>.webm", "a_very_long_name_that_does_not_fit_in_the_row_of_the_queue_at_all.webm"})
        queue().addJob(entry(queue(), label));
    t::pump();
    // The order at the start, kept as the reference: ids[0] is the rendering job, and later orders
    // are written in terms of these three.
    const auto ids = order();
    (void)queue().processAll();
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return render.has_value() && inRow(ids[0], "queue-progress"); }, 10s, 16ms));
    EXPECT_EQ(static_cast<Gtk::Label*>(inRow(ids[1], "queue-label"))->get_text(), "<b>second</b>.webm");

    shot("queue_rendering_and_pending");
    // The third row's handle dropped onto the second row.
    auto* handle = inRow(ids[2], "queue-handle");
    auto* target = find("queue-row-" + ids[1]);
    ASSERT_TRUE(handle && target);
    auto h = t::boundsIn(*handle, window.window()), r = t::boundsIn(*target, window.window());
    double fromY = h.get_height() / 2.0;
    // The drag takes points relative to the handle, while the bounds are in window coordinates.
    // With a handle at y 100, 20 high, and a target row at y 50, 40 high, fromY is 10 and toY is
    // 10 + 70 - 110 = -30, which is window y 70, the middle of the row.
    double toY = fromY + (r.get_y() + r.get_height() / 2.0) - (h.get_y() + fromY);
    t::drag(*handle, h.get_width() / 2.0, fromY, h.get_width() / 2.0, toY);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return order() == std::vector{ids[0], ids[2], ids[1]}; }, 5s, 16ms));
    // Rows follow the queue's order.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return rowsFollowTheQueue(); }, 5s, 16ms));
    for (int i = 0; i < 5; ++i) t::pump();

    // A drop below the list lands on the last place.
    handle = inRow(ids[2], "queue-handle");
    auto last = t::boundsIn(*find("queue-row-" + ids[1]), window.window());
    // Measured again because the row has moved since the first drag. The handle's offset cancels
    // out below, leaving the drop 64 px under the last row's bottom edge.
    h = t::boundsIn(*handle, window.window());
    t::drag(*handle, 4, 4, 4, 4 + (last.get_y() + last.get_height() - h.get_y()) + 60);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return order() == ids; }, 5s, 16ms));
    // The remove button is clicked where the row is shown once the list is laid out again.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return rowsFollowTheQueue(); }, 5s, 16ms));

    t::clickCentre(*inRow(ids[2], "queue-remove"));
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return queue().state().jobs.size() == 2; }, 5s, 16ms));
    EXPECT_EQ(find("queue-row-" + ids[2]), nullptr);

    render->complete(false);
    // A failed job does not stop the queue: the runner is called for the next one and replaces the
    // completer. Waiting for one whose task is not done keeps the next complete() from reaching
    // the finished render.
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return inRow(ids[0], "queue-failed") && render && !render->task().done(); }, 10s, 16ms));
    render->complete(true);
    ASSERT_TRUE(t::pumpUntil(*vl, [&] { return !queue().state().running; }, 10s, 16ms));
    EXPECT_TRUE(inRow(ids[1], "queue-done"));
    EXPECT_FALSE(find("queue-render-all")->get_sensitive());
    shot("queue_failed_and_done");

    // Many jobs: the list stops growing at 360 px and scrolls.
    for (int i = 0; i < 20; ++i) queue().addJob(entry(queue(), "more_" + std::to_string(i) + ".webm"));
    EXPECT_TRUE(t::pumpUntil(*vl, [&] { return find("queue-scroller")->get_allocated_height() == 360; }, 5s, 16ms))
        << find("queue-scroller")->get_allocated_height();
    shot("queue_scrolling");

    // A press beside the dialog closes it; the queue is untouched.
    t::click(shell->widget(), 10, 790);
    EXPECT_TRUE(t::pumpUntil(*vl, [&] { return dialog.done(); }, 10s, 16ms));
    // Three jobs, less the removed one, plus the twenty added; failed and finished jobs stay in
    // the list.
    EXPECT_EQ(queue().state().jobs.size(), 22u);
}

}  // namespace
}  // namespace talvo::testing
