#pragma once
// The render queue dialog's rules: what each row shows for its job, which rows the list keeps,
// adds and drops as the queue's states arrive, where a dragged row lands, and the buttons' states.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bloc/editor/render_queue_cubit.hpp"

namespace talvo::ui::editor {

enum class QueueIcon { clock, turning, tick, error };

struct QueueRow {
    std::string id;
    std::string label;
    QueueIcon icon = QueueIcon::clock;
    // The rendering job cannot be dragged or removed; only it shows a progress bar.
    bool handle = true;
    bool closable = true;
    bool progressShown = false;
    double progress = 0;  // 0..1
    bool interrupted = false;  // its session ended while it rendered: said beside the label
};

QueueRow queueRow(const project::RenderQueueEntry& job);
// The icon font's glyph of a row's status.
char32_t queueGlyph(QueueIcon icon);

struct QueueButtons {
    bool clear = false;      // "queue_clear": some job is listed
    bool renderAll = false;  // "queue_render_all": not running and something pending
};
QueueButtons queueButtons(const bloc::editor::RenderQueueState& state);

// How the list goes from the rows it shows to the jobs of a new state: rows are kept per job id
// and updated in place, so a row being dragged survives a progress report of another job.
struct QueueRowPlan {
    std::vector<std::string> removed;  // shown ids no longer in the queue
    std::vector<std::string> added;    // ids new to the list
    std::vector<QueueRow> rows;        // every row of the new state, in queue order
};
QueueRowPlan planQueueRows(const std::vector<std::string>& shownIds, const std::vector<project::RenderQueueEntry>& jobs);

// A row's vertical span in the list's coordinates.
struct RowSpan {
    double y = 0;
    double height = 0;
};
// The index a row dropped at `y` takes: the row under the point, 0 above the first row and the
// last index below the last one (the queue clamps again).
std::int64_t landingIndex(const std::vector<RowSpan>& rows, double y);

}  // namespace talvo::ui::editor
