/*
 * Shows the render queue beside or below an export panel and keeps it in step with the queue's
 * state. Button presses go to the queue, and its listener then redraws the header and rebuilds the
 * rows from the new state, so the widgets hold no queue data that must be merged. The header also
 * depends on its own width, which is checked during allocation and acted on in an idle callback.
 * The page itself only chooses the orientation and the share of each panel.
 */
#include "ui/widget/editor/pages/deliver_page.hpp"

#include <glibmm/main.h>

#include "pyrane/platform/localization.hpp"
#include "ui/breakpoints.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/theme.hpp"

namespace talvo::ui::editor {

using bloc::editor::RenderQueueState;
using pyrane::platform::tr;

namespace {
constexpr char32_t kPlay = support::icons::play;
constexpr char32_t kRemoveFromList = 0xF412;  // playlist minus
}  // namespace

JobRow::JobRow(const QueueRow& row, bloc::editor::RenderQueueCubit& queue)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2), row_(row) {
    set_name("job-row");
    line_.pack_start(*support::makeIcon(queueGlyph(row.icon), 18, jobRowColour(row.icon)), false, false);
    label_.set_text(row.label);  // plain text, never markup
    label_.set_ellipsize(Pango::ELLIPSIZE_END);
    label_.set_xalign(0);
    label_.set_single_line_mode(true);
    line_.pack_start(label_, true, true);
    remove_.set_name("job-remove");
    remove_.set_relief(Gtk::RELIEF_NONE);
    remove_.add(*support::makeIcon(support::icons::close, 14, support::theme::grey));
    remove_.set_tooltip_text(tr("queue_remove"));
    // The queue ignores a rendering job's removal; the row passes every press on.
    remove_.signal_clicked().connect([&queue, id = row.id] { queue.removeJob(id); });
    line_.pack_end(remove_, false, false);
    pack_start(line_, false, false);
    progress_.set_name("job-progress");
    progress_.set_size_request(-1, 3);
    progress_.set_fraction(row.progress);
    pack_start(progress_, false, false);
    show_all();
    // Set after the first show_all, so the bar starts visible, but a later show_all on the list
    // cannot bring back one that is hidden below.
    progress_.set_no_show_all(true);
    if (!row.progressShown) progress_.hide();
}

QueuePanel::QueuePanel(bloc::editor::RenderQueueCubit& queue)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), queue_(queue) {
    set_name("queue-panel");
    header_.set_size_request(-1, static_cast<int>(kQueueHeaderHeight));
    title_.set_text(tr("queue_title"));
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    title_.set_xalign(0);
    header_.pack_start(title_, true, true);
    renderAll_.set_name("queue-render-all");
    clear_.set_name("queue-clear-finished");
    header_.pack_end(clear_, false, false);
    header_.pack_end(renderAll_, false, false);
    renderAll_.signal_clicked().connect([this] { (void)queue_.processAll(); });
    clear_.signal_clicked().connect([this] { queue_.clearFinished(); });
    header_.signal_size_allocate().connect([this](Gtk::Allocation& a) {
        // Only the width verdict is used here: 419 px asks for icon buttons, 420 keeps the texts.
        const bool icons = queueHeader(queue_.state(), a.get_width()).iconButtons;
        if (icons != iconButtons_) {
            // The flag is stored before the redraw is scheduled, so further allocations at the
            // same width schedule nothing more.
            iconButtons_ = icons;
            // Replacing the buttons' contents asks for a new layout, so it waits until this one is
            // over. track_obj drops the call if the panel is destroyed first.
            Glib::signal_idle().connect_once(sigc::track_obj([this] { redrawHeader(queue_.state()); }, *this));
        }
    });
    pack_start(header_, false, false);
    empty_.set_text(tr("queue_empty"));
    empty_.set_name("queue-empty");
    pack_start(empty_, true, true);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(list_);
    pack_start(scroller_, true, true);
    show_all();
    // From here on redraw alone decides which of the empty text and the list is visible; the
    // page's own show_all would otherwise reveal both.
    empty_.set_no_show_all(true);
    scroller_.set_no_show_all(true);
    subscription_ = queue_.listen([this](const RenderQueueState& s) { redraw(s); });
    redraw(queue_.state());
}

void QueuePanel::redrawHeader(const RenderQueueState& state) {
    // The mode is already chosen, so a width is passed that yields it again: 0 is below the limit
    // and gives icons, the limit itself gives texts.
    const auto h = queueHeader(state, iconButtons_ ? 0 : kQueueTextButtonsFrom);
    const auto fill = [&](Gtk::Button& b, std::optional<char32_t> glyph, const std::string& text) {
        // A button holds one child, so the old content has to leave before the new one is added.
        if (b.get_child()) b.remove();
        if (iconButtons_ || glyph) {
            auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
            if (glyph) box->pack_start(*support::makeIcon(*glyph, 14, support::theme::lightGrey), false, false);
            if (!iconButtons_) box->pack_start(*Gtk::manage(new Gtk::Label(text)), false, false);
            b.add(*box);
        } else {
            b.add(*Gtk::manage(new Gtk::Label(text)));
        }
        b.set_tooltip_text(iconButtons_ ? text : "");
        b.show_all();
    };
    const char32_t runGlyph = h.running ? queueGlyph(QueueIcon::turning) : kPlay;
    fill(renderAll_, runGlyph, tr(h.renderAllKey));
    // With texts this button has no glyph and gets a plain label, whereas the render button keeps
    // its glyph in both modes.
    fill(clear_, iconButtons_ ? std::optional<char32_t>(kRemoveFromList) : std::nullopt, tr("queue_clear_done"));
    renderAll_.set_sensitive(h.renderAllEnabled);
    clear_.set_sensitive(h.clearEnabled);
}

void QueuePanel::redraw(const RenderQueueState& state) {
    redrawHeader(state);
    for (auto* row : rows_) list_.remove(*row);
    // The rows are not managed, so taking them out of the list does not free them. They are
    // deleted after removal, and the vector is cleared before new ones are stored.
    for (auto* row : rows_) delete row;
    rows_.clear();
    const auto plan = planQueueRows({}, state.jobs);
    for (const auto& r : plan.rows) {
        auto* row = new JobRow(r, queue_);
        list_.pack_start(*row, false, false);
        rows_.push_back(row);
    }
    empty_.set_visible(plan.rows.empty());
    scroller_.set_visible(!plan.rows.empty());
    if (!plan.rows.empty()) list_.show_all();
}

DeliverPage::DeliverPage(support::EditorContext& context) : Gtk::Paned(Gtk::ORIENTATION_HORIZONTAL) {
    set_name("deliver-page");
    Gtk::Widget* exportPanel = context.hooks.exportPanel ? context.hooks.exportPanel(context) : nullptr;
    // The hook may be missing or return null; an empty label then fills the first pane.
    if (!exportPanel) exportPanel = Gtk::manage(new Gtk::Label());
    queue_ = Gtk::manage(new QueuePanel(context.holders.renderQueue()));
    pack1(*exportPanel, true, false);
    pack2(*queue_, true, false);
    show_all();
}

void DeliverPage::on_size_allocate(Gtk::Allocation& allocation) {
    const auto split = deliverSplit(Breakpoints::isCompact(*this));
    if (split.stacked != stacked_) {
        stacked_ = split.stacked;
        set_orientation(stacked_ ? Gtk::ORIENTATION_VERTICAL : Gtk::ORIENTATION_HORIZONTAL);
    }
    const int total = stacked_ ? allocation.get_height() : allocation.get_width();
    // Set before the base class lays out the panes, so the same pass uses it. Compact at 800 px
    // high gives the export panel 480; regular at 1000 px wide gives it 500.
    set_position(static_cast<int>(total * split.exportShare));
    Gtk::Paned::on_size_allocate(allocation);
}

}  // namespace talvo::ui::editor
