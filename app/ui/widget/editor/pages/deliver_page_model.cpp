/*
 * Turns queue state, width and size class into plain values without touching a widget, so the
 * panel and page only apply the results.
 */
#include "ui/widget/editor/pages/deliver_page_model.hpp"

namespace talvo::ui::editor {

QueueHeader queueHeader(const bloc::editor::RenderQueueState& state, double contentWidth) {
    QueueHeader h;
    h.running = state.running;
    h.renderAllEnabled = queueButtons(state).renderAll;
    h.renderAllKey = state.running ? "queue_running" : "queue_render_all";
    // At exactly the limit the texts stay, which the panel relies on when it passes the limit to
    // ask for them.
    h.iconButtons = contentWidth < kQueueTextButtonsFrom;
    return h;
}

std::uint32_t jobRowColour(QueueIcon icon) {
    switch (icon) {
        case QueueIcon::clock: return 0xFF9A9AA3;
        case QueueIcon::turning: return 0xFF5B8CFF;
        case QueueIcon::tick: return 0xFF5A8DB8;
        case QueueIcon::error: return 0xFFE0726E;
    }
    // A value that no case names gets the clock's grey.
    return 0xFF9A9AA3;
}

DeliverSplit deliverSplit(bool compact) { return compact ? DeliverSplit{true, 0.6} : DeliverSplit{false, 0.5}; }

}  // namespace talvo::ui::editor
