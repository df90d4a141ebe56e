#pragma once
// The Deliver page's rules: the queue panel header's commands for a queue state and width, each
// job row's icon colour, and how the export and queue panels share the page.
#include <cstdint>
#include <string>

#include "bloc/editor/render_queue_cubit.hpp"
#include "ui/widget/editor/dialogs/export/render_queue_dialog_model.hpp"

namespace talvo::ui::editor {

inline constexpr double kQueueHeaderHeight = 32;
inline constexpr double kQueueTextButtonsFrom = 420;  // narrower header contents: icon buttons

struct QueueHeader {
    bool renderAllEnabled = false;
    bool running = false;
    std::string renderAllKey;  // "queue_running" or "queue_render_all"
    bool clearEnabled = true;  // always
    bool iconButtons = false;  // texts as tooltips
};
QueueHeader queueHeader(const bloc::editor::RenderQueueState& state, double contentWidth);

// The status icon's colour of a row.
std::uint32_t jobRowColour(QueueIcon icon);

// Regular: side by side 5 : 5; compact: the export panel above the queue, 3 : 2.
struct DeliverSplit {
    bool stacked = false;
    double exportShare = 0.5;
};
DeliverSplit deliverSplit(bool compact);

}  // namespace talvo::ui::editor
