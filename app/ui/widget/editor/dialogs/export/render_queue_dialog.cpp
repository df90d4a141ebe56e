/*
 * Shows the render queue as a live list and passes the user's actions back to it. Each state from
 * the queue goes to redraw(), which plans the rows, then removes, creates, updates and reorders
 * widgets to match. Buttons and drags do not change the list themselves: they call the queue, and
 * the rows follow with its next state. The view also switches the frame's Clear and Render all
 * buttons, so those are created first and handed to it.
 */
#include "ui/widget/editor/dialogs/export/render_queue_dialog.hpp"

#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "bloc/editor/render_queue_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/layers/layer_stack.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/export/render_queue_dialog_model.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
namespace icons = support::icons;
using bloc::editor::RenderQueueCubit;
using bloc::editor::RenderQueueState;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace {

constexpr int kWidth = 420;
// The list grows with its rows up to this height and scrolls beyond it.
constexpr int kMaxListHeight = 360;
constexpr int kIconSize = 18;
constexpr char32_t kDragVertical = 0xF1DD;

std::uint32_t colourOf(QueueIcon icon) {
    switch (icon) {
        case QueueIcon::clock: return theme::grey;
        case QueueIcon::turning: return theme::selectionBlue;
        case QueueIcon::tick: return theme::lightGrey;
        case QueueIcon::error: return theme::alert;
    }
    // Reached only for a value outside the enum; the switch has no default, so a compiler can warn
    // about a new icon that is not handled.
    return theme::grey;
}

// One job's row; kept while its job is listed and updated in place.
class QueueRowView : public Gtk::Box {
public:
    explicit QueueRowView(const std::string& id) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
        set_name("queue-row-" + id);
        handle_.set_name("queue-handle");
        handle_.set_tooltip_text(tr("queue_reorder"));
        handle_.add(*support::makeIcon(kDragVertical, kIconSize, theme::grey));
        handle_.set_size_request(kIconSize + 4, -1);
        // The cursor belongs to the widget's window, which exists only once the handle is
        // realized.
        handle_.signal_realize().connect([this] {
            handle_.get_window()->set_cursor(Gdk::Cursor::create(get_display(), "grab"));
        });
        // The rendering row keeps the handle's width free, so its texts stay in line.
        spacer_.set_size_request(kIconSize + 4, -1);
        // Handle and spacer share the slot, and update() shows exactly one of them. Both ask for
        // kIconSize + 4 = 22 pixels.
        handleSlot_.pack_start(handle_, false, false);
        handleSlot_.pack_start(spacer_, false, false);
        pack_start(handleSlot_, false, false);
        pack_start(statusSlot_, false, false);
        label_.set_name("queue-label");
        label_.set_xalign(0);
        label_.set_ellipsize(Pango::ELLIPSIZE_END);
        label_.set_single_line_mode(true);
        bar_.set_name("queue-progress");
        text_.pack_start(label_, false, false);
        text_.pack_start(bar_, false, false);
        text_.set_valign(Gtk::ALIGN_CENTER);
        pack_start(text_, true, true);
        close_.set_name("queue-remove");
        close_.set_relief(Gtk::RELIEF_NONE);
        close_.set_tooltip_text(tr("queue_remove"));
        close_.add(*support::makeIcon(icons::close, 14, theme::grey));
        pack_start(close_, false, false);
        set_margin_top(4);
        set_margin_bottom(4);
        // Must come before the no-show-all flags below: show_all skips flagged widgets along with
        // their children, so the icons inside the handle and the close button would stay hidden
        // even after set_visible(true).
        show_all();
        // Shown and hidden by each state; a later show_all of the dialog leaves them as they are.
        for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&handle_, &spacer_, &close_, &bar_}) w->set_no_show_all(true);
    }

    void update(const QueueRow& row) {
        // Plain text, never markup.
        const std::string text = row.interrupted ? tr("queue_interrupted", {row.label}) : row.label;
        // Progress reports repeat the same label many times, so the text is set only when it
        // differs.
        if (label_.get_text() != text) label_.set_text(text);
        // The widget's name records which icon is on show. The icon is swapped only when the
        // status icon changes, not at each progress report.
        if (!icon_ || icon_->get_name() != iconName(row.icon)) {
            if (icon_) statusSlot_.remove(*icon_);
            icon_ = support::makeIcon(queueGlyph(row.icon), kIconSize, colourOf(row.icon));
            icon_->set_name(iconName(row.icon));
            statusSlot_.pack_start(*icon_, false, false);
            // The row's show_all ran in the constructor, before this icon existed, so it has to be
            // shown here.
            icon_->show();
        }
        handle_.set_visible(row.handle);
        spacer_.set_visible(!row.handle);
        close_.set_visible(row.closable);
        bar_.set_visible(row.progressShown);
        // queueRow() has already brought the progress into 0..1.
        bar_.set_fraction(row.progress);
    }

    Gtk::EventBox& handle() { return handle_; }
    Gtk::Button& close() { return close_; }

private:
    // These names are compared in update() to tell one icon from another, so each icon needs its
    // own.
    static std::string iconName(QueueIcon icon) {
        switch (icon) {
            case QueueIcon::clock: return "queue-pending";
            case QueueIcon::turning: return "queue-rendering";
            case QueueIcon::tick: return "queue-done";
            case QueueIcon::error: return "queue-failed";
        }
        return "";
    }

    Gtk::Box handleSlot_{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::EventBox handle_;
    Gtk::Box spacer_{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::Box statusSlot_{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::Label* icon_ = nullptr;
    Gtk::Box text_{Gtk::ORIENTATION_VERTICAL, 4};
    Gtk::Label label_;
    Gtk::ProgressBar bar_;
    Gtk::Button close_;
};

// Holds references to buttons it does not create; they must stay alive for as long as states can
// arrive.
class RenderQueueView : public Gtk::Box {
public:
    RenderQueueView(RenderQueueCubit& queue, Gtk::Button& clear, Gtk::Button& close, Gtk::Button& renderAll)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), queue_(queue), clear_(clear), close_(close), renderAll_(renderAll) {
        set_name("render-queue");
        empty_.set_name("queue-empty");
        empty_.set_text(tr("queue_empty"));
        empty_.set_xalign(0);
        pack_start(empty_, false, false);
        scrollBesideBody(scroller_);
        scroller_.set_propagate_natural_height(true);
        scroller_.set_max_content_height(kMaxListHeight);
        scroller_.set_name("queue-scroller");
        list_.set_name("queue-list");
        scroller_.add(list_);
        pack_start(scroller_, false, false);
        // Shows the children first and then shuts them out of later show_all calls, so that
        // redraw() alone decides between the empty text and the list.
        show_all();
        empty_.set_no_show_all(true);
        scroller_.set_no_show_all(true);
        subscription_ = queue_.listen([this](const RenderQueueState& state) { redraw(state); });
        // Draws the state the queue already has, so the view is filled before it is first shown.
        redraw(queue_.state());
    }

private:
    // Brings the widgets in line with a state while keeping the row of every job that is still
    // listed. If a, b, c are shown and the jobs are now c, a, d, the row of b goes, c and a are
    // updated and moved to 0 and 1, and d gets a new row at 2.
    void redraw(const RenderQueueState& state) {
        auto plan = planQueueRows(shownIds_, state.jobs);
        for (const auto& id : plan.removed) {
            auto it = rows_.find(id);
            if (it == rows_.end()) continue;
            // The dragged job is gone, so the drag is called off; drag end then finds dragFrom_
            // empty and does nothing.
            if (dragFrom_ && dragId_ == id) dragFrom_.reset();
            // The widget leaves the list before erase() destroys it, as the map owns the row and
            // the box only shows it.
            list_.remove(*it->second);
            rows_.erase(it);
        }
        // Cleared only now because the plan above was made from the old ids; the loop refills it
        // in queue order.
        shownIds_.clear();
        int position = 0;
        for (const auto& row : plan.rows) {
            auto it = rows_.find(row.id);
            if (it == rows_.end()) it = rows_.emplace(row.id, makeRow(row.id)).first;
            it->second->update(row);
            // makeRow() packs a new row at the end, so new rows need this move as much as old ones
            // do.
            list_.reorder_child(*it->second, position++);
            shownIds_.push_back(row.id);
        }
        empty_.set_visible(plan.rows.empty());
        scroller_.set_visible(!plan.rows.empty());
        auto buttons = queueButtons(state);
        clear_.set_sensitive(buttons.clear);
        renderAll_.set_sensitive(buttons.renderAll);
        // A focused button that was disabled, or a removed row, leaves the window without a focus,
        // and keys (Escape) would no longer reach the dialog.
        auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
        // The first redraw runs in the constructor, when the view is not yet inside a window. The
        // cast then gives null and the focus is left alone.
        if (window && !window->get_focus() && close_.get_mapped()) close_.grab_focus();
    }

    // Creates the row, packs it and connects its controls. The handlers hold the job's id and not
    // its position, because rows move while the widget lives on.
    std::unique_ptr<QueueRowView> makeRow(const std::string& id) {
        auto row = std::make_unique<QueueRowView>(id);
        list_.pack_start(*row, false, false);
        row->close().signal_clicked().connect([this, id] { queue_.removeJob(id); });
        // Reordering follows the pointer from the handle; the list's own row positions give the
        // landing place, so no toolkit drag-and-drop (and no X selection traffic) is involved.
        auto drag = Gtk::GestureDrag::create(row->handle());
        drag->set_button(GDK_BUTTON_PRIMARY);
        Gtk::Widget* handle = &row->handle();
        // Records the row's index and where the press lies in the list. A press at 10 inside a
        // handle whose top is at 80 gives dragStartY_ = 90, the same coordinates the row spans use
        // at the end.
        drag->signal_drag_begin().connect([this, id, handle](double x, double y) {
            dragFrom_.reset();
            for (std::size_t i = 0; i < shownIds_.size(); ++i)
                if (shownIds_[i] == id) dragFrom_ = static_cast<std::int64_t>(i);
            dragId_ = id;
            int lx = 0, ly = 0;
            handle->translate_coordinates(list_, static_cast<int>(x), static_cast<int>(y), lx, ly);
            dragStartY_ = ly;
        });
        drag->signal_drag_end().connect([this, id](double, double dy) {
            // Skips a drag that was called off or that belongs to another row.
            if (!dragFrom_ || dragId_ != id) return;
            auto from = *dragFrom_;
            dragFrom_.reset();
            // Spans are measured at the drop and in the order of shownIds_, so the index found
            // among them is a place in the shown order.
            std::vector<RowSpan> spans;
            for (const auto& shown : shownIds_) {
                auto& view = *rows_.at(shown);
                int x = 0, y = 0;
                view.translate_coordinates(list_, 0, 0, x, y);
                spans.push_back({static_cast<double>(y), static_cast<double>(view.get_allocated_height())});
            }
            // The gesture reports an offset from its start, not a position. With four rows of 40
            // pixels, a start at 90 and an offset of 60 give 150, which lies in the last row,
            // index 3.
            auto to = landingIndex(spans, dragStartY_ + dy);
            if (to != from) queue_.placeJob(from, to);
        });
        // A GTK 3 widget does not own its gestures. Without this reference the gesture would be
        // destroyed when makeRow() returns, and dragging would do nothing.
        gestures_.push_back(drag);
        return row;
    }

    RenderQueueCubit& queue_;
    Gtk::Button& clear_;
    Gtk::Button& close_;
    Gtk::Button& renderAll_;
    Gtk::Label empty_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 0};
    // Owns the row widgets, keyed by job id.
    std::map<std::string, std::unique_ptr<QueueRowView>> rows_;
    // Ids of the rows on show, from top to bottom and without repeats; each has an entry in rows_.
    std::vector<std::string> shownIds_;
    std::vector<Glib::RefPtr<Gtk::GestureDrag>> gestures_;
    // Index of the dragged row when the drag began; empty while no drag counts.
    std::optional<std::int64_t> dragFrom_;
    std::string dragId_;
    double dragStartY_ = 0;
    // Declared last and so destroyed first, before the rows and widgets that redraw() uses.
    pyrane::core::Subscription subscription_;
};

}  // namespace

Task<> showRenderQueueDialog(support::EditorContext& context) {
    auto& queue = context.holders.renderQueue();
    // A press beside it and Escape both close it (the defaults).
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        auto* clear = Gtk::manage(new Gtk::Button(tr("queue_clear")));
        clear->set_name("queue-clear");
        // The queue is captured by reference and belongs to the editor's holders, not to the
        // dialog.
        clear->signal_clicked().connect([&queue] { queue.clearFinished(); });
        auto* close = Gtk::manage(new Gtk::Button(tr("dialog_close")));
        close->set_name("queue-close");
        close->signal_clicked().connect([modal] { modal.cancel(); });
        // The first row's remove button comes first in the tab order: the focus starts on Close.
        pyrane::ui::layers::focusOnOpen(*close);
        auto* renderAll = Gtk::manage(new Gtk::Button(tr("queue_render_all")));
        renderAll->set_name("queue-render-all");
        renderAll->get_style_context()->add_class("suggested-action");
        // The loop runs on in the queue after the dialog has gone.
        renderAll->signal_clicked().connect([&queue] { (void)queue.processAll(); });
        // Comes after the three buttons because the constructor already draws once and sets their
        // sensitivity.
        auto* view = Gtk::manage(new RenderQueueView(queue, *clear, *close, *renderAll));
        EditorDialog frame;
        frame.title = tr("queue_title");
        frame.content = dialogWidth(DialogWidth{kWidth}, view);
        frame.actions = {clear, close, renderAll};
        return frame.build();
    });
    co_await showing;
}

}  // namespace talvo::ui::editor
