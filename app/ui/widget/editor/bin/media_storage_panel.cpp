/*
 * Shows a panel with a list of kept folders above the media files of the selected one, and adds a
 * clicked file to the bin. Clicks go to a MediaStorageModel, which reports changes back; the panel
 * then rebuilds both lists from the model's state in an idle callback, so rows hold no state of
 * their own. The model is started when the panel is mapped. Callbacks that may outlive the panel,
 * the idle redraw and the folder picker's completion, check a life token before they touch it.
 */
#include "ui/widget/editor/bin/media_storage_panel.hpp"

#include <gtkmm.h>

#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/life_token.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/bin/bin_organise_model.hpp"
#include "ui/widget/editor/bin/media_storage_panel_model.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;
namespace theme = support::theme;

namespace {

constexpr char32_t kFolderPlus = 0xF257;

const Glib::RefPtr<Gtk::CssProvider>& panelStyle() {
    // Built on first use and shared by all the panel's widgets. The selected row's wash keeps the
    // blue's colour bits and replaces its alpha with 0x24, 36 of 255, or about 14 per cent.
    static const Glib::RefPtr<Gtk::CssProvider> css = [] {
        auto p = Gtk::CssProvider::create();
        p->load_from_data("#media-storage { background-color: " + theme::css(theme::panel) +
                          "; } .storage-row { padding: 2px 8px; border-radius: 0; border: none; background: none; "
                          "box-shadow: none; } .storage-row.selected { background-color: " +
                          theme::css((theme::selectionBlue & 0x00FFFFFF) | 0x24000000) +
                          "; } .storage-text { color: " + theme::css(theme::grey) +
                          "; font-size: 12px; } .storage-row.selected .storage-text { color: " +
                          theme::css(theme::white) + "; } .storage-title { color: " + theme::css(theme::lightGrey) +
                          "; font-weight: 600; font-size: 12px; } .storage-hint { color: " + theme::css(theme::grey) +
                          "; font-size: 12px; }");
        return p;
    }();
    return css;
}

// A provider added to a style context applies to that widget alone and not to its children, so
// each widget that relies on these classes has to pass through here.
void styled(Gtk::Widget& widget, const char* cssClass) {
    widget.get_style_context()->add_provider(panelStyle(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    widget.get_style_context()->add_class(cssClass);
}

// The path as the file system's names decode to text; the bytes stay the path.
std::string shownName(const std::string& path) { return Glib::filename_display_name(storageDisplayName(path)); }

// Cuts long text with an ellipsis by default; a caller that wants wrapping has to turn that off,
// as the empty-list hint does.
Gtk::Label* textLabel(const std::string& text, const char* cssClass) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(text);  // plain text
    label->set_xalign(0);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    styled(*label, cssClass);
    return label;
}

Gtk::Button* flatButton() {
    auto* button = Gtk::manage(new Gtk::Button());
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_focus_on_click(false);
    styled(*button, "storage-row");
    return button;
}

class MediaStoragePanel : public Gtk::Box {
public:
    // Keeps a reference to the context, which therefore has to outlive the panel.
    explicit MediaStoragePanel(support::EditorContext& context)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), model_(context.preferences, context.timers) {
        set_name("media-storage");
        styled(*this, "storage-panel");
        // Header: title and the add-folder button.
        header_.set_size_request(-1, kStorageHeaderHeight - 1);
        auto* title = textLabel(tr("media_storage_title"), "storage-title");
        title->set_margin_start(8);
        header_.pack_start(*title, true, true);
        auto* add = Gtk::manage(new Gtk::Button());
        add->set_name("media-storage-add");
        add->set_relief(Gtk::RELIEF_NONE);
        add->set_focus_on_click(false);
        add->set_tooltip_text(tr("media_storage_add"));
        add->add(*support::makeIcon(kFolderPlus, 16, theme::lightGrey));
        add->signal_clicked().connect([this] { addFolder(); });
        header_.pack_end(*add, false, false);
        pack_start(header_, false, false);
        pack_start(*Gtk::manage(new Gtk::Separator()), false, false);

        favouritesScroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        favouritesScroll_.set_max_content_height(kStorageFavouritesMax);
        // The list takes the height of its rows until it reaches the maximum, and scrolls from
        // there on; the file area gets the rest.
        favouritesScroll_.set_propagate_natural_height(true);
        favouritesScroll_.add(favourites_);
        pack_start(favouritesScroll_, false, false);
        pack_start(*Gtk::manage(new Gtk::Separator()), false, false);

        filesScroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        filesScroll_.add(files_);
        fileArea_.pack_start(filesScroll_, true, true);
        pack_start(fileArea_, true, true);

        // Rows are rebuilt after the event that changed them: a row's own click may be running.
        model_.onChange([this] {
            // Several changes before the idle callback runs lead to one redraw, which reads the
            // model's state at that moment and so shows the latest.
            if (redrawPending_) return;
            redrawPending_ = true;
            Glib::signal_idle().connect_once([this, watch = life_.watch()] {
                // Has to come before any member is used, since the panel may have been destroyed
                // while the callback was queued.
                if (!watch) return;
                // Cleared before the rebuild, so a change reported during it queues another redraw
                // instead of being dropped.
                redrawPending_ = false;
                redraw();
            });
        });
        // Runs at each mapping, so the model's start can be called more than once in a panel's
        // life.
        signal_map().connect([this] { model_.start(); });
        // Draws the model's initial state at once, so the panel has content before the first
        // change is reported.
        redraw();
        show_all();
    }
    // Ends the token before the members are destroyed, so callbacks still waiting find their watch
    // false.
    ~MediaStoragePanel() override { life_.end(); }

private:
    void addFolder() {
        auto picking = context_.files.pickFolder(tr("media_storage_add"));
        // The task is captured by value because the callback reads its error and result from it.
        picking.onComplete([this, picking, watch = life_.watch()] {
            // Checked ahead of the life token, as it touches only the captured task; a failed pick
            // leaves the panel as it was.
            if (picking.failed()) {
                (void)picking.error();
                return;
            }
            // A folder picked after the panel was destroyed or hidden is dropped.
            if (!watch || !get_mapped()) return;
            // An empty result adds nothing.
            if (auto path = picking.result()) model_.addFolder(*path);
        });
    }

    void clear(Gtk::Box& box) {
        // get_children returns its own vector, so deleting a child, which also takes it out of the
        // box, doesn't disturb the loop.
        for (auto* child : box.get_children()) delete child;
    }

    // Deletes and recreates all rows, so no pointer to a row may be kept across a call, and it
    // must not run from inside a row's own click handler.
    void redraw() {
        const StorageState& s = model_.state();
        clear(favourites_);
        if (s.favourites.empty()) {
            auto* empty = textLabel(tr("media_storage_empty"), "storage-hint");
            empty->set_name("media-storage-empty");
            empty->set_line_wrap(true);
            empty->set_ellipsize(Pango::ELLIPSIZE_NONE);
            empty->set_margin_start(8), empty->set_margin_top(8), empty->set_margin_bottom(8);
            favourites_.pack_start(*empty, false, false);
        }
        // With no selection the comparison is false for each path, and no row is marked.
        for (const std::string& path : s.favourites) favourites_.pack_start(*folderRow(path, s.selected == path), false, false);
        favourites_.show_all();

        clear(files_);
        auto centred = [&](const std::string& key) {
            auto* hint = textLabel(tr(key), "storage-hint");
            hint->set_name("media-storage-hint");
            hint->set_xalign(0.5);
            hint->set_margin_top(24);
            files_.pack_start(*hint, false, false);
        };
        // The order of the cases matters: while a folder is being listed its files may still be
        // empty, and testing for that first would show the "no media" hint in place of the
        // spinner.
        if (!s.selected) {
            centred("media_storage_pick_hint");
        } else if (s.listing) {
            auto* spinner = Gtk::manage(new Gtk::Spinner());
            spinner->set_name("media-storage-busy");
            spinner->set_size_request(18, 18);
            spinner->set_margin_top(24);
            spinner->start();
            files_.pack_start(*spinner, false, false);
        } else if (s.files.empty()) {
            centred("media_storage_no_media");
        } else {
            for (const std::string& path : s.files) files_.pack_start(*fileRow(path), false, false);
        }
        files_.show_all();
    }

    // The row holds two sibling buttons, not one inside the other, so a click on the close button
    // removes the folder without also selecting it.
    Gtk::Widget* folderRow(const std::string& path, bool selected) {
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
        auto* body = flatButton();
        body->set_name("media-storage-folder");
        auto* inner = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        inner->pack_start(*support::makeIcon(selected ? bin_icons::folderOpen : bin_icons::folder, 15,
                                             selected ? theme::selectionBlue : theme::grey),
                          false, false);
        inner->pack_start(*textLabel(shownName(path), "storage-text"), true, true);
        body->add(*inner);
        // The path is captured by copy, because the string passed in belongs to the model's state,
        // which can change while the row exists.
        body->signal_clicked().connect([this, path] { model_.select(path); });
        auto* close = Gtk::manage(new Gtk::Button());
        close->set_name("media-storage-remove");
        close->set_relief(Gtk::RELIEF_NONE);
        close->set_focus_on_click(false);
        close->add(*support::makeIcon(support::icons::close, 12, theme::grey));
        close->signal_clicked().connect([this, path] { model_.removeFolder(path); });
        row->pack_start(*body, true, true);
        row->pack_end(*close, false, false);
        // The wash spans the whole row, its close button too.
        styled(*row, "storage-row");
        // Only the outer row gets this class; the button inside shares "storage-row" but stays
        // without it, so the translucent wash is painted once. The label's white text follows from
        // the same class through the style sheet.
        if (selected) row->get_style_context()->add_class("selected");
        return row;
    }

    Gtk::Widget* fileRow(const std::string& path) {
        auto* row = flatButton();
        row->set_name("media-storage-file");
        // The label shows a shortened name, so the tooltip carries the whole path.
        row->set_tooltip_text(Glib::filename_display_name(path));
        auto* inner = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        inner->pack_start(*support::makeIcon(bin_icons::film, 15, theme::grey), false, false);
        inner->pack_start(*textLabel(shownName(path), "storage-text"), true, true);
        inner->pack_end(*support::makeIcon(support::icons::plus, 14, theme::lightGrey), false, false);
        row->add(*inner);
        // Hands over the path itself and not the decoded display text, which may differ from the
        // real file name.
        row->signal_clicked().connect([this, path] { context_.holders.assets().addMedia(path); });
        return row;
    }

    support::EditorContext& context_;
    MediaStorageModel model_;
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::ScrolledWindow favouritesScroll_, filesScroll_;
    Gtk::Box favourites_{Gtk::ORIENTATION_VERTICAL}, files_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box fileArea_{Gtk::ORIENTATION_VERTICAL};
    bool redrawPending_ = false;
    // Gives out the watches that deferred callbacks test; the destructor ends it.
    support::LifeToken life_;
};

}  // namespace

// The widget is managed: the container it is added to owns it and deletes it.
Gtk::Widget* makeMediaStoragePanel(support::EditorContext& context) {
    return Gtk::manage(new MediaStoragePanel(context));
}

}  // namespace talvo::ui::editor
