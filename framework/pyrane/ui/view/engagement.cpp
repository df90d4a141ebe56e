/*
 * Lays out two scrolling pages, one with a pair of tabs and one that holds just an empty column.
 * The tabbed page builds both of its sections once in the constructor, and a tab press goes
 * through select(), which shows one section, hides the other and marks the matching tab.
 */
#include "pyrane/ui/view/engagement.hpp"

#include "pyrane/ui/dialog.hpp"

namespace pyrane::ui {

namespace {
void tabContent(Gtk::Button& tab, const char* icon, const std::string& key) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    row->set_halign(Gtk::ALIGN_CENTER);
    row->pack_start(*Gtk::manage(new Gtk::Image(icon, Gtk::ICON_SIZE_BUTTON)), false, false);
    row->pack_start(*Gtk::manage(new Gtk::Label(text(key))), false, false);
    tab.add(*row);
    tab.set_relief(Gtk::RELIEF_NONE);
}
}  // namespace

EngagementExplorer::EngagementExplorer(const core::Context& parent) : context_(&parent) {
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
    tabContent(pendingTab_, "bookmark-new-symbolic", "pending");
    tabContent(archivedTab_, "folder-symbolic", "archived");
    tabs_.set_homogeneous(true);
    tabs_.pack_start(pendingTab_, true, true);
    tabs_.pack_start(archivedTab_, true, true);
    pendingTab_.signal_clicked().connect([this] { select(0); });
    archivedTab_.signal_clicked().connect([this] { select(1); });
    column_.pack_start(tabs_, false, false);
    column_.pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
    // The archived section holds a full-width blue block for now.
    archived_.set_size_request(-1, 1200);
    archived_.signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
        // Cairo takes colour parts from 0 to 1, so each byte is divided by 255: 0x21 is 33, which
        // gives about 0.13.
        cr->set_source_rgb(0x21 / 255.0, 0x96 / 255.0, 0xF3 / 255.0);
        cr->paint();
        return true;
    });
    column_.pack_start(pending_, false, false);
    column_.pack_start(archived_, false, false);
    add(column_);
    // Both sections stay alive; only the selected one shows.
    archived_.set_no_show_all(true);
    pending_.set_no_show_all(true);
    // Comes last because show_all now skips both sections, so their visibility depends on select()
    // alone.
    select(0);
}

// Any index other than 1 falls back to the pending section, so select(5) acts like select(0).
void EngagementExplorer::select(int index) {
    selected_ = index == 1 ? 1 : 0;
    pending_.set_visible(selected_ == 0);
    archived_.set_visible(selected_ == 1);
    // The final true clears the flags set before. Without it, STATE_FLAG_NORMAL, which is zero,
    // would leave the old tab checked.
    pendingTab_.set_state_flags(selected_ == 0 ? Gtk::STATE_FLAG_CHECKED : Gtk::STATE_FLAG_NORMAL, true);
    archivedTab_.set_state_flags(selected_ == 1 ? Gtk::STATE_FLAG_CHECKED : Gtk::STATE_FLAG_NORMAL, true);
}

EngagementView::EngagementView(const core::Context& parent) : context_(&parent) {
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    add(column_);
}

}  // namespace pyrane::ui
