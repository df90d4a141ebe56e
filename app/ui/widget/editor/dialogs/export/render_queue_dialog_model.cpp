/*
 * Works out what the render queue dialog shows, without touching a widget. planQueueRows()
 * compares the ids on show with the jobs of a new state and uses queueRow() to describe each
 * listed job. queueButtons() and landingIndex() answer the two other questions of the view: which
 * buttons can be pressed, and where a dropped row goes.
 */
#include "ui/widget/editor/dialogs/export/render_queue_dialog_model.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace talvo::ui::editor {

using project::RenderJobStatus;

QueueRow queueRow(const project::RenderQueueEntry& job) {
    QueueRow row;
    row.id = job.id;
    row.label = job.label;
    const bool rendering = job.status == RenderJobStatus::rendering;
    switch (job.status) {
        case RenderJobStatus::pending: row.icon = QueueIcon::clock; break;
        case RenderJobStatus::rendering: row.icon = QueueIcon::turning; break;
        case RenderJobStatus::done: row.icon = QueueIcon::tick; break;
        case RenderJobStatus::failed: row.icon = QueueIcon::error; break;
        // Shares the error icon with a failed job; only the flag, which changes the text, tells
        // the two apart.
        case RenderJobStatus::interrupted:
            row.icon = QueueIcon::error;
            row.interrupted = true;
            break;
    }
    row.handle = !rendering;
    row.closable = !rendering;
    row.progressShown = rendering;
    row.progress = std::clamp(job.progress, 0.0, 1.0);
    // NaN passes through the clamp because its comparisons are all false, so it needs a check of
    // its own. A report of 1.2 is already cut to 1 above.
    if (std::isnan(row.progress)) row.progress = 0;  // a broken report
    return row;
}

char32_t queueGlyph(QueueIcon icon) {
    switch (icon) {
        case QueueIcon::clock: return 0xF150;    // clock outline
        case QueueIcon::turning: return 0xF4E6;  // rotating arrows
        case QueueIcon::tick: return 0xF5E0;     // check in a circle
        case QueueIcon::error: return 0xF028;    // alert circle
    }
    return 0xF150;
}

QueueButtons queueButtons(const bloc::editor::RenderQueueState& state) {
    // Clear needs only a listed job, whatever its status; Render all needs a pending job and a
    // queue that is not running.
    return {!state.jobs.empty(), !state.running && state.pendingCount() > 0};
}

// With a, b, c shown and jobs c, a, d, a the plan has the rows c, a, d, removes b and adds d.
QueueRowPlan planQueueRows(const std::vector<std::string>& shownIds, const std::vector<project::RenderQueueEntry>& jobs) {
    QueueRowPlan plan;
    std::set<std::string> now;
    for (const auto& job : jobs) {
        // A repeated id is one row: the queue treats the id as the job's identity.
        if (!now.insert(job.id).second) continue;
        plan.rows.push_back(queueRow(job));
    }
    // A set makes each lookup below cheap; removed still follows the shown order, and added the
    // queue's.
    std::set<std::string> shown(shownIds.begin(), shownIds.end());
    for (const auto& id : shownIds)
        if (!now.count(id)) plan.removed.push_back(id);
    for (const auto& row : plan.rows)
        if (!shown.count(row.id)) plan.added.push_back(row.id);
    return plan;
}

// Expects the rows from top to bottom. For three rows of 40 pixels starting at 0, y = -5 gives 0,
// y = 40 gives 1 because a row's lower edge belongs to the next one, and y = 500 gives 2.
std::int64_t landingIndex(const std::vector<RowSpan>& rows, double y) {
    if (rows.empty()) return 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (y < rows[i].y + rows[i].height) return static_cast<std::int64_t>(i);
    }
    return static_cast<std::int64_t>(rows.size()) - 1;
}

}  // namespace talvo::ui::editor
