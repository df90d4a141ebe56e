/*
 * Checks the plain data behind the render queue dialog, with no widgets involved. Queue entries
 * built by a small helper go through the model's functions, which turn them into row looks, button
 * states, a plan of rows to add or remove, and the index where a dragged row lands. The tables
 * pair an input with its expected result, so a new rule usually means a new table line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/widget/editor/dialogs/export/render_queue_dialog_model.hpp"

namespace editor = talvo::ui::editor;
namespace project = talvo::project;
using project::RenderJobStatus;
using talvo::bloc::editor::RenderQueueState;

namespace {

project::RenderQueueEntry job(std::string id, RenderJobStatus status, double progress = 0) {
    project::RenderQueueEntry e;
    // The id is moved into the entry first, so the label has to be built from e.id; the parameter
    // no longer holds a usable value.
    e.id = std::move(id);
    e.label = e.id + ".webm";
    e.status = status;
    e.progress = progress;
    return e;
}

std::vector<std::string> idsOf(const std::vector<editor::QueueRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

TEST(RenderQueueDialogModelTest, EachStatusShowsItsIconAndOnlyTheRenderingRowLosesHandleAndClose) {
    struct Case {
        RenderJobStatus status;
        double progress;
        editor::QueueIcon icon;
        bool handle, closable, bar;
        double shownProgress;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Progress is brought into 0 to 1 before it is shown: 1.7 becomes 1 and NaN becomes 0. NaN
    // needs its own line because comparisons with it are false, so a plain clamp would let it
    // through.
    const Case cases[] = {
        {RenderJobStatus::pending, 0, editor::QueueIcon::clock, true, true, false, 0},
        {RenderJobStatus::rendering, 0.4, editor::QueueIcon::turning, false, false, true, 0.4},
        {RenderJobStatus::rendering, 1.7, editor::QueueIcon::turning, false, false, true, 1},
        {RenderJobStatus::rendering, nan, editor::QueueIcon::turning, false, false, true, 0},
        {RenderJobStatus::done, 1, editor::QueueIcon::tick, true, true, false, 1},
        {RenderJobStatus::failed, 0, editor::QueueIcon::error, true, true, false, 0},
    };
    for (const auto& c : cases) {
        auto row = editor::queueRow(job("job_1", c.status, c.progress));
        SCOPED_TRACE(project::renderJobStatusText(c.status) + " at " + std::to_string(c.progress));
        EXPECT_EQ(row.label, "job_1.webm");
        EXPECT_EQ(row.icon, c.icon);
        EXPECT_EQ(row.handle, c.handle);
        EXPECT_EQ(row.closable, c.closable);
        EXPECT_EQ(row.progressShown, c.bar);
        EXPECT_DOUBLE_EQ(row.progress, c.shownProgress);
    }
}

TEST(RenderQueueDialogModelTest, ClearNeedsAJobAndRenderAllAnIdleQueueWithSomethingPending) {
    struct Case {
        std::vector<RenderJobStatus> jobs;
        bool running;
        bool clear, renderAll;
    };
    // Clear depends on there being a job at all, even while the queue runs. Render all needs a
    // pending job and an idle queue, so finished and failed jobs alone leave it off.
    const Case cases[] = {
        {{}, false, false, false},
        {{RenderJobStatus::pending}, false, true, true},
        {{RenderJobStatus::rendering, RenderJobStatus::pending}, true, true, false},
        {{RenderJobStatus::done, RenderJobStatus::failed}, false, true, false},
        {{RenderJobStatus::done, RenderJobStatus::pending}, false, true, true},
    };
    for (const auto& c : cases) {
        RenderQueueState state;
        int n = 0;
        // The counter gives the jobs of one state distinct ids, since rows are matched by id.
        for (auto status : c.jobs) state.jobs.push_back(job("job_" + std::to_string(n++), status));
        state.running = c.running;
        auto buttons = editor::queueButtons(state);
        EXPECT_EQ(buttons.clear, c.clear) << c.jobs.size() << " jobs";
        EXPECT_EQ(buttons.renderAll, c.renderAll) << c.jobs.size() << " jobs, running " << c.running;
    }
}

TEST(RenderQueueDialogModelTest, RowsAreKeptPerJobIdAcrossStates) {
    std::vector<project::RenderQueueEntry> jobs{job("job_0", RenderJobStatus::rendering, 0.2),
                                                job("job_1", RenderJobStatus::pending)};
    // The first argument lists the ids already on show. With none, both jobs count as added, in
    // queue order.
    auto first = editor::planQueueRows({}, jobs);
    EXPECT_EQ(first.added, (std::vector<std::string>{"job_0", "job_1"}));
    EXPECT_TRUE(first.removed.empty());

    // A progress report: the same rows, updated, nothing added or dropped.
    jobs[0].progress = 0.6;
    auto progress = editor::planQueueRows({"job_0", "job_1"}, jobs);
    EXPECT_TRUE(progress.added.empty());
    EXPECT_TRUE(progress.removed.empty());
    EXPECT_DOUBLE_EQ(progress.rows[0].progress, 0.6);

    // A move, a removal and a new job; a repeated id stays one row.
    std::vector<project::RenderQueueEntry> next{job("job_2", RenderJobStatus::pending),
                                                job("job_1", RenderJobStatus::pending),
                                                job("job_2", RenderJobStatus::pending)};
    // job_2 appears twice in the new list but gives one row, at its first place. job_1 was there
    // before, so it is neither added nor removed although it moved.
    auto changed = editor::planQueueRows({"job_0", "job_1"}, next);
    EXPECT_EQ(changed.removed, (std::vector<std::string>{"job_0"}));
    EXPECT_EQ(changed.added, (std::vector<std::string>{"job_2"}));
    EXPECT_EQ(idsOf(changed.rows), (std::vector<std::string>{"job_2", "job_1"}));

    auto cleared = editor::planQueueRows({"job_2", "job_1"}, {});
    EXPECT_EQ(cleared.removed, (std::vector<std::string>{"job_2", "job_1"}));
    EXPECT_TRUE(cleared.rows.empty());
}

TEST(RenderQueueDialogModelTest, ADroppedRowLandsOnTheRowUnderThePointer) {
    // Three rows of 30 px from y 10, with a 2 px gap between them.
    const std::vector<editor::RowSpan> rows{{10, 30}, {42, 30}, {74, 30}};
    struct Case {
        double y;
        std::int64_t index;
    };
    const Case cases[] = {{-50, 0}, {10, 0}, {39.9, 0}, {41, 1}, {60, 1}, {80, 2}, {103.9, 2}, {500, 2}};
    for (const auto& c : cases) EXPECT_EQ(editor::landingIndex(rows, c.y), c.index) << "y " << c.y;
    // With no rows there is no last index to hold to, so the result is 0 and not -1.
    EXPECT_EQ(editor::landingIndex({}, 20), 0);
}

}  // namespace
