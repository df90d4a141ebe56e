#pragma once
// The Deliver page: the export panel beside the render queue panel, whose header renders all
// pending jobs and clears finished ones, and whose rows show each job's status and progress.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/paned.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>

#include <vector>

#include "pyrane/core/cubit.hpp"
#include "ui/widget/editor/pages/deliver_page_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

// One job: status icon, label cut with an ellipsis, a thin progress bar while it renders, remove.
class JobRow : public Gtk::Box {
public:
    JobRow(const QueueRow& row, bloc::editor::RenderQueueCubit& queue);
    const QueueRow& row() const { return row_; }
    Gtk::Button& removeButton() { return remove_; }

private:
    QueueRow row_;
    Gtk::Box line_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Label label_;
    Gtk::Button remove_;
    Gtk::ProgressBar progress_;
};

class QueuePanel : public Gtk::Box {
public:
    explicit QueuePanel(bloc::editor::RenderQueueCubit& queue);
    Gtk::Button& renderAll() { return renderAll_; }
    Gtk::Button& clearFinished() { return clear_; }
    Gtk::Label& emptyLabel() { return empty_; }
    const std::vector<JobRow*>& rows() const { return rows_; }

private:
    void redraw(const bloc::editor::RenderQueueState& state);
    void redrawHeader(const bloc::editor::RenderQueueState& state);

    bloc::editor::RenderQueueCubit& queue_;
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label title_;
    Gtk::Button renderAll_, clear_;
    Gtk::Label empty_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 4};
    std::vector<JobRow*> rows_;
    bool iconButtons_ = false;
    pyrane::core::Subscription subscription_;
};

class DeliverPage : public Gtk::Paned {
public:
    explicit DeliverPage(support::EditorContext& context);
    QueuePanel& queuePanel() { return *queue_; }

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    QueuePanel* queue_ = nullptr;
    bool stacked_ = false;
};

}  // namespace talvo::ui::editor
