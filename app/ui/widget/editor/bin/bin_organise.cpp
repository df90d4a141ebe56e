/*
 * Builds the bin's organising controls: the folder button with its menu, the filter button with
 * its dialog, and an item's menu with its properties dialog. User actions call the assets cubit,
 * and the buttons and dialog views listen to it and redraw from its state. Both menus come from
 * newMenu, which owns a single menu at a time, so opening one closes and destroys the one before.
 * Dialogs are coroutines that wait on a modal; click handlers launch them through start().
 * installBinOrganiseHooks makes the controls reachable through the editor's hooks.
 */
#include "ui/widget/editor/bin/bin_organise.hpp"

#include <gtkmm.h>

#include <memory>

#include "pyrane/platform/localization.hpp"
#include "ui/support/entry_hint.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/format_model.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/life_token.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/bin/asset_browser_model.hpp"
#include "ui/widget/editor/bin/bin_organise_model.hpp"
#include "ui/widget/editor/bin/bin_organise_paint.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"

namespace talvo::ui::editor {

using bloc::editor::AssetsCubit;
using bloc::editor::AssetsState;
using bloc::editor::BinSort;
using pyrane::core::Task;
using pyrane::platform::tr;
using widget::editor::detail::CappedLabel;
namespace theme = support::theme;

namespace {

// Runs a task that reports its own failures; only its completion is awaited.
void start(Task<> task) {
    // The callback holds its own handle to the task, and any error is read there and dropped.
    task.onComplete([task] { (void)task.error(); });
}

// Colour and size go in as Pango attributes, so the text itself needs no markup. A label's earlier
// attributes are replaced as a whole, which is why both are set together.
void setTextLook(Gtk::Label& label, std::uint32_t argb, int px) {
    Pango::AttrList attributes;
    // Pango takes 16 bits per channel: a channel of 1.0 becomes 65535, one of 0.5 becomes 32767.
    const auto c = theme::rgba(argb);
    auto colour = Pango::Attribute::create_attr_foreground(guint16(c.red * 65535), guint16(c.green * 65535),
                                                          guint16(c.blue * 65535));
    attributes.insert(colour);
    // The size is absolute, in Pango units, so the font resolution does not scale it: 12 px is 12
    // * 1024 = 12288.
    auto size = Pango::Attribute::create_attr_size_absolute(px * PANGO_SCALE);
    attributes.insert(size);
    label.set_attributes(attributes);
}

// The label is managed: the container it is packed into owns it. Pass false for ellipsize where
// the text must keep its full width.
Gtk::Label* plainLabel(const std::string& text, std::uint32_t argb, int px, bool ellipsize = true) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(text);  // plain text: markup and mnemonics in names show as typed
    label->set_xalign(0);
    if (ellipsize) label->set_ellipsize(Pango::ELLIPSIZE_END);
    setTextLook(*label, argb, px);
    return label;
}

// A menu entry built from a box, since it needs an icon before the text and a tick at the far end.
// A disabled row is drawn dark grey and ignores textColour.
Gtk::MenuItem* menuRow(std::optional<char32_t> icon, const std::string& text, bool enabled, bool checked,
                       std::uint32_t textColour = theme::lightGrey, int px = 12) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    if (icon) row->pack_start(*support::makeIcon(*icon, 15, enabled ? theme::lightGrey : theme::darkGrey), false, false);
    auto* label = plainLabel(text, enabled ? textColour : theme::darkGrey, px);
    // Together with the ellipsis this keeps a long folder name from stretching the menu.
    label->set_max_width_chars(40);
    row->pack_start(*label, true, true);
    if (checked) row->pack_end(*support::makeIcon(support::icons::check, 14, theme::selectionBlue), false, false);
    auto* entry = Gtk::manage(new Gtk::MenuItem());
    entry->add(*row);
    entry->set_sensitive(enabled);
    return entry;
}

// The menu of the last opening: kept until the next one, as its own entry may be what runs.
std::unique_ptr<Gtk::Menu>& openMenu() {
    static std::unique_ptr<Gtk::Menu> menu;
    return menu;
}

// The returned reference holds until the next call, which destroys this menu along with its
// entries and their handlers. Don't store it beyond that.
Gtk::Menu& newMenu(const char* name) {
    auto menu = std::make_unique<Gtk::Menu>();
    menu->set_name(name);
    menu->get_style_context()->add_class("talvo-top-menu");
    auto& kept = openMenu();
    // The old menu is closed while it still exists; the assignment below destroys it.
    if (kept) kept->popdown();
    kept = std::move(menu);
    return *kept;
}

// Opens the menu at a point inside the widget, or under the widget when no point is given or it
// has no window yet.
void popupAt(Gtk::Menu& menu, Gtk::Widget& at, std::optional<std::pair<double, double>> point) {
    menu.show_all();
    // GTK warns when a menu that already has an attach widget is attached again.
    if (!menu.get_attach_widget()) menu.attach_to_widget(at);
    // This is a copy of the event being handled, or null outside of one; the copy has to be freed
    // below.
    GdkEvent* trigger = gtk_get_current_event();
    if (point && at.get_window()) {
        // The point becomes a one-pixel anchor in the window's coordinates, fractions cut off:
        // 120.7, 40.2 anchors at 120, 40. The menu's top left corner goes there.
        GdkRectangle rect{int(point->first), int(point->second), 1, 1};
        gtk_menu_popup_at_rect(menu.gobj(), at.get_window()->gobj(), &rect, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, trigger);
    } else {
        // The menu's top left corner meets the widget's bottom left one, as for a drop-down.
        gtk_menu_popup_at_widget(menu.gobj(), at.gobj(), GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    }
    if (trigger) gdk_event_free(trigger);
}

// --- folder selector ---

// The selector's face: icon, name and arrow side by side, or in a narrow button the icon alone,
// drawn scaled to the space there is. It asks for no more than a few pixels at the least, so
// that a narrow header can give it less than the full face.
class FolderFaceRow : public Gtk::Box {
public:
    FolderFaceRow() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4) { set_name("bin-folder-face"); }
    // Width of the whole button, not of this row. FolderSelector writes it before each allocation,
    // as the choice of face depends on it.
    double buttonWidth = kFolderIconOnlyBelow;
    // Glyph for the icon-only face, which is painted directly and does not use the icon label.
    char32_t glyph = bin_icons::folderOpen;
    const FolderFaceLook& look() const { return look_; }

protected:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override {
        // Just the minimum is lowered, to 8 px at most. The natural width stays that of the full
        // face, so the row still asks for the room to show it.
        Gtk::Box::get_preferred_width_vfunc(minimum, natural);
        minimum = std::min(minimum, kFolderIconMin);
    }
    void on_size_allocate(Gtk::Allocation& allocation) override {
        // The face is chosen here because the real size is known only now; on_draw then follows
        // the same look_.
        look_ = folderFaceLook(buttonWidth, allocation.get_width(), allocation.get_height());
        // Child visibility is used rather than hide(), which would queue a new resize from inside
        // this one and take the children out of the width the row asks for.
        for (Gtk::Widget* child : get_children()) child->set_child_visible(!look_.iconOnly);
        if (!look_.iconOnly) {
            Gtk::Box::on_size_allocate(allocation);
            return;
        }
        // The hidden parts keep an allocation of their own least size, out of sight.
        set_allocation(allocation);
        for (Gtk::Widget* child : get_children()) {
            int minW = 0, natW = 0, minH = 0, natH = 0;
            child->get_preferred_width(minW, natW);
            // The height is asked for the very width that is handed out, so the two fit together.
            child->get_preferred_height_for_width(minW, minH, natH);
            Gtk::Allocation at(allocation.get_x(), allocation.get_y(), minW, minH);
            child->size_allocate(at);
        }
    }
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        // The full face is drawn by the box through its children; the rest of this method serves
        // the narrow one.
        if (!look_.iconOnly) return Gtk::Box::on_draw(cr);
        const double px = look_.iconPx;
        // A size of 0 leaves no room to paint. Otherwise the glyph is centred: 18 px in a row 30
        // px wide starts at (30 - 18) / 2 = 6.
        if (px > 0)
            support::paintIcon(cr, glyph, px, theme::lightGrey, (get_allocated_width() - px) / 2,
                               (get_allocated_height() - px) / 2);
        return true;
    }

private:
    static constexpr int kFolderIconMin = 8;
    FolderFaceLook look_;
};

// The button that shows the current folder and opens the folder menu. Its face follows the assets
// state; a choice in the menu goes to the cubit and comes back as a new state.
class FolderSelector : public Gtk::Button {
public:
    explicit FolderSelector(support::EditorContext& context) : context_(context), name_(kFolderNameMax) {
        set_name("bin-folders");
        set_relief(Gtk::RELIEF_NONE);
        set_tooltip_text(tr("bin_folders"));
        set_focus_on_click(false);
        name_.set_name("bin-folder-name");
        box_.pack_start(icon_, false, false);
        box_.pack_start(name_, false, false);
        box_.pack_start(*support::makeIcon(bin_icons::menuDown, 14, theme::grey), false, false);
        add(box_);
        signal_clicked().connect([this] { open(); });
        assets_ = context_.holders.assets().listen([this](const AssetsState& s) { show(s); });
        // The first face is drawn explicitly; the subscription above covers later changes.
        show(context_.holders.assets().state());
        show_all();
    }
    ~FolderSelector() override { life_.end(); }

    void show(const AssetsState& state) {
        const FolderFace face = folderFace(state);
        // The glyph is stored in the row and also set on the icon label, so the narrow and the
        // full face show the same folder sign.
        box_.glyph = face.root ? bin_icons::folderOpen : bin_icons::folder;
        support::setIcon(icon_, box_.glyph, static_cast<int>(kFolderIconPx), theme::lightGrey);
        name_.set_text(face.text);
        setTextLook(name_, theme::lightGrey, 12);
        // The narrow face reads the glyph while painting, and changing a plain field does not ask
        // for a redraw by itself.
        box_.queue_draw();
    }

    // The menu is built anew on each click from the state at that moment, so it needs no listener
    // of its own.
    void open() {
        Gtk::Menu& menu = newMenu("bin-folder-menu");
        AssetsCubit& assets = context_.holders.assets();
        for (const FolderEntry& entry : folderMenu(assets.state())) {
            if (entry.kind == FolderEntryKind::divider) {
                menu.append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
                continue;
            }
            std::optional<char32_t> icon;
            if (entry.kind == FolderEntryKind::all) icon = bin_icons::folderOpen;
            if (entry.kind == FolderEntryKind::folder) icon = bin_icons::folder;
            auto* row = menuRow(icon, entry.text, entry.enabled, entry.checked);
            row->set_name(entry.kind == FolderEntryKind::folder ? "bin-folder-" + entry.folderId : entryName(entry.kind));
            // The entry is copied into the handler: the list being walked is a temporary and is
            // gone when the user picks a row.
            row->signal_activate().connect([this, entry] { choose(entry); });
            menu.append(*row);
        }
        popupAt(menu, *this, std::nullopt);
    }

    const FolderFaceLook& look() const { return box_.look(); }

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override {
        // This has to come before the base call, which allocates the row inside; the row reads the
        // width there to choose its face. In the other order it would judge by the previous width.
        box_.buttonWidth = allocation.get_width();
        Gtk::Button::on_size_allocate(allocation);
    }

private:
    // Widget names for the fixed entries. Folder rows are named by their id and dividers get no
    // name, so neither reaches the default.
    static std::string entryName(FolderEntryKind kind) {
        switch (kind) {
            case FolderEntryKind::all: return "bin-folder-all";
            case FolderEntryKind::newFolder: return "bin-folder-new";
            case FolderEntryKind::renameFolder: return "bin-folder-rename";
            case FolderEntryKind::deleteFolder: return "bin-folder-delete";
            default: return "bin-folder-entry";
        }
    }

    // Rename and delete act on the folder that is current when the entry is activated, and do
    // nothing when no folder is current. The entry itself carries an id just for the folder rows.
    void choose(const FolderEntry& entry) {
        AssetsCubit& assets = context_.holders.assets();
        switch (entry.kind) {
            case FolderEntryKind::all: assets.setCurrentFolder(std::nullopt); break;
            case FolderEntryKind::folder: assets.setCurrentFolder(entry.folderId); break;
            case FolderEntryKind::newFolder: start(newFolder(context_)); break;
            case FolderEntryKind::renameFolder:
                if (auto id = assets.state().currentFolderId) start(renameFolder(context_, *id));
                break;
            case FolderEntryKind::deleteFolder:
                if (auto id = assets.state().currentFolderId) assets.removeFolder(*id);
                break;
            case FolderEntryKind::divider: break;
        }
    }

    // Static on purpose of lifetime: the coroutine uses the context and not the button, so the
    // button may go away while the prompt is open. A prompt without an answer adds nothing.
    static Task<> newFolder(support::EditorContext& context) {
        auto name = co_await promptText(context, tr("bin_new_folder"));
        if (name) context.holders.assets().addFolder(*name);
    }
    // The id is taken by value, so it lives in the coroutine across the wait and still names the
    // same folder if the current one changes meanwhile.
    static Task<> renameFolder(support::EditorContext& context, std::string id) {
        std::string current;
        // Finds the present name to fill the field with; it stays empty if the id is no longer in
        // the list.
        for (const auto& folder : *context.holders.assets().state().folders)
            if (folder.id == id) current = folder.name;
        auto name = co_await promptText(context, tr("bin_rename_folder"), current);
        if (name) context.holders.assets().renameFolder(id, *name);
    }

    support::EditorContext& context_;
    FolderFaceRow box_;
    Gtk::Label icon_;
    CappedLabel name_;
    pyrane::core::Subscription assets_;
    support::LifeToken life_;
};

// --- filter button ---

class BinFilterButton : public Gtk::Button {
public:
    explicit BinFilterButton(support::EditorContext& context) : context_(context) {
        set_name("bin-filter");
        set_relief(Gtk::RELIEF_NONE);
        set_focus_on_click(false);
        set_tooltip_text(tr("bin_filter"));
        add(icon_);
        // The dialog's task is not kept by the button; it runs on its own until the dialog closes.
        signal_clicked().connect([this] { start(showBinFilterDialog(context_)); });
        assets_ = context_.holders.assets().listen([this](const AssetsState& s) { show(s); });
        show(context_.holders.assets().state());
        show_all();
    }

private:
    void show(const AssetsState& state) {
        // The blue icon tells that a filter is on while the dialog is closed.
        support::setIcon(icon_, bin_icons::filter, 15, state.hasFilter() ? theme::selectionBlue : theme::lightGrey);
    }
    support::EditorContext& context_;
    Gtk::Label icon_;
    pyrane::core::Subscription assets_;
};

// --- dialog parts ---

// A tag swatch; taps run `onTap`.
class Swatch : public Gtk::DrawingArea {
public:
    // The tag number picks the colour and the widget name. What a tap means is up to the owner,
    // which also sets the look; a tap does not change the look by itself.
    Swatch(std::int32_t tag, std::function<void()> onTap) : tag_(tag), onTap_(std::move(onTap)) {
        set_name("bin-swatch-" + std::to_string(tag));
        set_size_request(kSwatchSide, kSwatchSide);
        // A drawing area gets no button events unless it asks for them.
        add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    }
    void setLook(bool outlined, bool checked) {
        // The owners call this for each swatch on each state change, so an unchanged look must not
        // cost a redraw.
        if (outlined == outlined_ && checked == checked_) return;
        outlined_ = outlined, checked_ = checked;
        queue_draw();
    }
    bool outlined() const { return outlined_; }
    bool checked() const { return checked_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        paintTagSwatch(cr, kSwatchSide, tagColour(tag_), outlined_, checked_);
        return true;
    }
    bool on_button_release_event(GdkEventButton* event) override {
        // The tap counts on release and with the primary button. Other buttons are swallowed
        // without effect.
        if (event->button == 1) onTap_();
        return true;
    }

private:
    std::int32_t tag_;
    std::function<void()> onTap_;
    bool outlined_ = false, checked_ = false;
};

// Takes a translation key, not the text to show.
Gtk::Label* caption(const std::string& key) {
    auto* label = plainLabel(tr(key), theme::grey, 11);
    label->set_margin_top(10);
    return label;
}

// Five star buttons; `rating` fills the first stars, a tap on star k calls `onTap(k)`.
class StarRow : public Gtk::Box {
public:
    // The row keeps no rating of its own: a tap reports the star's number, and the stars change
    // when the owner calls setRating with the new value.
    StarRow(const std::string& prefix, std::function<void(std::int32_t)> onTap)
        : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 2) {
        for (std::int32_t k = 1; k <= 5; ++k) {
            auto* star = Gtk::manage(new Gtk::Button());
            star->set_name(prefix + std::to_string(k));
            star->set_relief(Gtk::RELIEF_NONE);
            star->set_focus_on_click(false);
            auto* icon = Gtk::manage(new Gtk::Label());
            star->add(*icon);
            // Each button keeps its own copy of the callback and of its number, from 1 to 5.
            star->signal_clicked().connect([onTap, k] { onTap(k); });
            icons_.push_back(icon);
            pack_start(*star, false, false);
        }
        // The labels are empty until a first call gives them their icons.
        setRating(0);
    }
    void setRating(std::int32_t rating) {
        // Star k sits at index k - 1. A rating of 3 fills stars 1 to 3 and outlines 4 and 5; 0
        // outlines all five.
        for (std::int32_t k = 1; k <= 5; ++k)
            support::setIcon(*icons_[std::size_t(k - 1)], rating >= k ? bin_icons::star : bin_icons::starOutline, 18,
                             rating >= k ? 0xFFF4B400 : theme::grey);
    }

private:
    std::vector<Gtk::Label*> icons_;
};

Gtk::Button* chip(const std::string& name, const std::string& text) {
    auto* button = Gtk::manage(new Gtk::Button());
    button->set_name(name);
    // No ellipsis here, so the chip grows with its text.
    button->add(*plainLabel(text, theme::lightGrey, 11, false));
    button->set_size_request(-1, 22);
    button->set_focus_on_click(false);
    return button;
}

void setChipSelected(Gtk::Button& button, bool selected) {
    // The style sheet is parsed once, on the first call, and shared by the chips from then on.
    static const Glib::RefPtr<Gtk::CssProvider> style = [] {
        auto css = Gtk::CssProvider::create();
        // The selected chip's background swaps the blue's alpha byte for 0x40, 64 of 255, so a
        // quarter of its strength lies behind the text.
        css->load_from_data("button { min-height: 22px; padding: 0 8px; border-radius: 11px; border: 1px solid " +
                            theme::css(theme::border) + "; background: none; } button.selected { border-color: " +
                            theme::css(theme::selectionBlue) + "; background-color: " +
                            theme::css((theme::selectionBlue & 0x00FFFFFF) | 0x40000000) + "; }");
        return css;
    }();
    auto sc = button.get_style_context();
    sc->add_provider(style, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    if (selected)
        sc->add_class("selected");
    else
        sc->remove_class("selected");
}

Gtk::Box* swatchRow() {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, kSwatchGap));
    row->set_margin_top(6);
    return row;
}

// --- filter dialog ---

class FilterView : public Gtk::Box {
public:
    // The view writes each change straight to the cubit, so the bin is filtered while the dialog
    // is open. The stars set the lowest rating to show, with starTap working out the new value
    // from the present one and the tapped star.
    explicit FilterView(AssetsCubit& assets)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), assets_(assets),
          stars_("bin-filter-star-", [this](std::int32_t k) { assets_.setMinRating(starTap(assets_.state().minRating, k)); }) {
        set_name("bin-filter-view");
        search_.set_name("bin-filter-search");
        support::showHintWhileEmpty(search_, tr("bin_search"));
        search_.set_icon_from_icon_name("edit-find-symbolic", Gtk::ENTRY_ICON_PRIMARY);
        // The field is filled before its change handler is connected, so opening the dialog does
        // not send the query back to the cubit.
        search_.set_text(assets_.state().query);
        search_.signal_changed().connect([this] {
            // The flag is up while clear() empties the field, and that change must not reach the
            // cubit as typing.
            if (!filling_) assets_.setQuery(search_.get_text());
        });
        pack_start(search_, false, false);

        pack_start(*caption("bin_filter_tag"), false, false);
        auto* tags = swatchRow();
        any_ = chip("bin-filter-any", tr("bin_any"));
        any_->signal_clicked().connect([this] { assets_.setFilterTag(std::nullopt); });
        tags->pack_start(*any_, false, false);
        for (std::int32_t tag = 0; tag < kTagCount; ++tag) {
            auto* swatch = Gtk::manage(new Swatch(tag, [this, tag] { assets_.setFilterTag(tag); }));
            // Tags are added in order from 0, so a swatch's index is its tag; redraw relies on
            // this.
            swatches_.push_back(swatch);
            tags->pack_start(*swatch, false, false);
        }
        pack_start(*tags, false, false);

        pack_start(*caption("bin_filter_rating"), false, false);
        pack_start(stars_, false, false);

        pack_start(*caption("bin_sort"), false, false);
        auto* sorts = swatchRow();
        const std::pair<BinSort, const char*> choices[] = {
            {BinSort::added, "bin_sort_added"}, {BinSort::name, "bin_sort_name"}, {BinSort::rating, "bin_sort_rating"}};
        for (const auto& [sort, key] : choices) {
            auto* button = chip(std::string("bin-filter-") + key, tr(key));
            button->signal_clicked().connect([this, sort] { assets_.setSort(sort); });
            sorts->pack_start(*button, false, false);
            // Kept as a pair so that redraw can mark the chip whose order is in use.
            sorts_.emplace_back(sort, button);
        }
        pack_start(*sorts, false, false);

        listening_ = assets_.listen([this](const AssetsState& s) { redraw(s); });
        // Shows the state the dialog opens with; the fields above are built without a selection.
        redraw(assets_.state());
    }

    // The search field is emptied by hand because redraw leaves it alone. With the flag up, the
    // cubit gets one clearFilters call and no separate query change before it.
    void clear() {
        filling_ = true;
        search_.set_text("");
        filling_ = false;
        assets_.clearFilters();
    }

private:
    void redraw(const AssetsState& state) {
        // "Any" is selected exactly when no tag is filtered. The swatch of the filtered tag gets
        // an outline but no tick, unlike in the item's dialog.
        setChipSelected(*any_, !state.filterTag);
        for (std::size_t i = 0; i < swatches_.size(); ++i) swatches_[i]->setLook(state.filterTag == std::int32_t(i), false);
        stars_.setRating(state.minRating);
        for (auto& [sort, button] : sorts_) setChipSelected(*button, state.sort == sort);
    }

    AssetsCubit& assets_;
    Gtk::Entry search_;
    Gtk::Button* any_ = nullptr;
    std::vector<Swatch*> swatches_;
    StarRow stars_;
    std::vector<std::pair<BinSort, Gtk::Button*>> sorts_;
    bool filling_ = false;
    pyrane::core::Subscription listening_;
};

// --- properties dialog ---

class ItemView : public Gtk::Box {
public:
    // Rating and tags are written at once with each tap; the name waits for apply(). The view
    // holds the item's id and looks the item up again when needed, as the state may have changed
    // or lost it.
    ItemView(AssetsCubit& assets, std::string id)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), assets_(assets), id_(std::move(id)),
          stars_("bin-item-star-", [this](std::int32_t k) {
              // A tap after the item has gone from the bin does nothing.
              if (const auto* item = binItem(assets_.state(), id_)) assets_.setItemRating(id_, starTap(item->rating, k));
          }) {
        set_name("bin-item-view");
        name_.set_name("bin-item-name");
        support::showHintWhileEmpty(name_, tr("bin_name"));
        if (const auto* item = binItem(assets_.state(), id_)) name_.set_text(support::displayName(item->name));
        // Enter stores the name and leaves the dialog open.
        name_.signal_activate().connect([this] { apply(); });
        pack_start(name_, false, false);
        pack_start(*caption("bin_rating"), false, false);
        pack_start(stars_, false, false);
        pack_start(*caption("bin_tags"), false, false);
        auto* tags = swatchRow();
        for (std::int32_t tag = 0; tag < kTagCount; ++tag) {
            auto* swatch = Gtk::manage(new Swatch(tag, [this, tag] { assets_.toggleItemTag(id_, tag); }));
            swatches_.push_back(swatch);
            tags->pack_start(*swatch, false, false);
        }
        pack_start(*tags, false, false);
        listening_ = assets_.listen([this](const AssetsState& s) { redraw(s); });
        redraw(assets_.state());
    }

    void apply() { assets_.renameItem(id_, std::string(name_.get_text())); }

private:
    void redraw(const AssetsState& state) {
        const auto* item = binItem(state, id_);
        // If the item is gone, the view keeps its last look.
        if (!item) return;
        stars_.setRating(item->rating);
        for (std::size_t i = 0; i < swatches_.size(); ++i) {
            // Swatch i stands for tag i. An item with tags 0 and 3 gets those two swatches
            // outlined and ticked, the others plain.
            const bool held = std::find(item->tags.begin(), item->tags.end(), std::int32_t(i)) != item->tags.end();
            swatches_[i]->setLook(held, held);
        }
    }

    AssetsCubit& assets_;
    std::string id_;
    Gtk::Entry name_;
    StarRow stars_;
    std::vector<Swatch*> swatches_;
    pyrane::core::Subscription listening_;
};

Gtk::Button* dialogButton(const char* name, const std::string& text, bool emphasised) {
    auto* button = Gtk::manage(new Gtk::Button(text));
    button->set_name(name);
    button->get_style_context()->add_class(emphasised ? "suggested-action" : "flat");
    return button;
}

}  // namespace

Gtk::Widget* makeFolderSelector(support::EditorContext& context) { return Gtk::manage(new FolderSelector(context)); }

Gtk::Widget* makeBinFilterButton(support::EditorContext& context) { return Gtk::manage(new BinFilterButton(context)); }

// Asks for one line of text. The title and initial text are taken by value, so they stay in the
// coroutine while the builder reads them by reference.
Task<std::optional<std::string>> promptText(support::EditorContext& context, std::string title, std::string initial) {
    auto asking = context.modals.show<std::string>([&](support::Modal<std::string> modal) {
        auto* field = Gtk::manage(new Gtk::Entry());
        field->set_name("bin-prompt-field");
        field->set_text(initial);
        // Enter answers just as the apply button does.
        field->signal_activate().connect([modal, field] { modal.answer(field->get_text()); });
        // The focus goes to the field once it is on screen.
        field->signal_map().connect([field] { field->grab_focus(); });
        auto* cancel = dialogButton("bin-prompt-cancel", tr("export_cancel"), false);
        cancel->signal_clicked().connect([modal] { modal.cancel(); });
        auto* apply = dialogButton("bin-prompt-apply", tr("title_apply"), true);
        apply->signal_clicked().connect([modal, field] { modal.answer(field->get_text()); });
        EditorDialog dialog;
        dialog.title = title;
        dialog.content = dialogWidth(DialogWidth{kFilterDialogWidth}, field);
        dialog.actions = {cancel, apply};
        return dialog.build();
    });
    auto answer = co_await asking;
    // A cancelled prompt gives none. Otherwise promptAnswer has the last word on the typed text,
    // so a given answer may still come out as none.
    co_return answer ? promptAnswer(true, *answer) : std::nullopt;
}

Task<> showBinFilterDialog(support::EditorContext& context) {
    // The modal's bool is not used: the close button cancels, and the filters have been stored by
    // then through the view.
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        auto* view = Gtk::manage(new FilterView(context.holders.assets()));
        auto* clear = dialogButton("bin-filter-clear", tr("bin_clear_filter"), false);
        // Clearing leaves the dialog open, with the view showing the reset state.
        clear->signal_clicked().connect([view] { view->clear(); });
        auto* close = dialogButton("bin-filter-close", tr("bin_close"), true);
        close->signal_clicked().connect([modal] { modal.cancel(); });
        EditorDialog dialog;
        dialog.title = tr("bin_filter");
        dialog.content = dialogWidth(DialogWidth{kFilterDialogWidth}, view);
        dialog.actions = {clear, close};
        return dialog.build();
    });
    co_await showing;
}

Task<> showBinItemDialog(support::EditorContext& context, std::string id) {
    // The item may have left the bin since the id was taken; then no dialog opens.
    if (!binItem(context.holders.assets().state(), id)) co_return;
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        auto* view = Gtk::manage(new ItemView(context.holders.assets(), id));
        auto* apply = dialogButton("bin-item-apply", tr("title_apply"), true);
        // The name is read from the view before the modal is told to close. Cancelling the modal
        // here drops nothing, since rating and tags were stored by their taps.
        apply->signal_clicked().connect([view, modal] {
            view->apply();
            modal.cancel();
        });
        EditorDialog dialog;
        dialog.title = tr("bin_props");
        dialog.content = dialogWidth(DialogWidth{kItemDialogWidth}, view);
        dialog.actions = {apply};
        return dialog.build();
    });
    co_await showing;
}

// Opens the menu of one item at a point inside the given widget. Returns null, and leaves an
// earlier menu as it is, when the id is not in the bin.
Gtk::Menu* showItemMenu(support::EditorContext& context, const std::string& itemId, Gtk::Widget& at, double x,
                        double y) {
    AssetsCubit& assets = context.holders.assets();
    const auto* item = binItem(assets.state(), itemId);
    if (!item) return nullptr;
    Gtk::Menu& menu = newMenu("bin-item-menu");
    // Entries act only while the tile's view is still there.
    auto alive = std::make_shared<bool>(true);
    static sigc::connection watching;  // one menu at a time: the previous watch goes
    watching.disconnect();
    // The handlers share this flag with the watch, so it outlives the call. Once the widget is
    // unmapped, picking an entry has no effect.
    watching = at.signal_unmap().connect([alive] { *alive = false; });
    for (const ItemEntry& entry : itemMenu(assets.state(), *item)) {
        if (entry.kind == ItemEntryKind::divider) {
            menu.append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
            continue;
        }
        std::optional<char32_t> icon;
        switch (entry.kind) {
            case ItemEntryKind::properties: icon = bin_icons::tag; break;
            case ItemEntryKind::root: icon = bin_icons::folderOff; break;
            case ItemEntryKind::folder: icon = bin_icons::folder; break;
            case ItemEntryKind::remove: icon = bin_icons::trash; break;
            default: break;
        }
        const bool header = entry.kind == ItemEntryKind::header;
        // The header counts as enabled here to get its normal grey and not the darker disabled
        // colour; it is made unselectable right after.
        auto* row = menuRow(icon, entry.text, entry.enabled || header, false, header ? theme::grey : theme::lightGrey,
                            header ? 10 : 12);
        if (header) row->set_sensitive(false);
        // Indexed by the numeric value of ItemEntryKind, so a new or moved kind must be matched
        // here. The empty places are not used: dividers have been handled above and folders build
        // their name from the id.
        static const char* names[] = {"bin-item-properties", "", "bin-item-header", "bin-item-root", "", "bin-item-remove"};
        row->set_name(entry.kind == ItemEntryKind::folder ? "bin-item-folder-" + entry.folderId
                                                          : std::string(names[int(entry.kind)]));
        // Id and entry are copied, since the caller's string and the list of entries may be gone
        // by the time of the choice. The context is held by reference and must outlive the menu.
        row->signal_activate().connect([&context, alive, entry, itemId] {
            if (!*alive) return;
            // The cubit is asked again by id; the item pointer from above may be stale once the
            // state has changed.
            AssetsCubit& bin = context.holders.assets();
            switch (entry.kind) {
                case ItemEntryKind::properties: start(showBinItemDialog(context, itemId)); break;
                case ItemEntryKind::root: bin.moveItemToFolder(itemId, std::nullopt); break;
                case ItemEntryKind::folder: bin.moveItemToFolder(itemId, entry.folderId); break;
                case ItemEntryKind::remove: bin.removeItem(itemId); break;
                default: break;
            }
        });
        menu.append(*row);
    }
    popupAt(menu, at, std::pair{x, y});
    // The menu stays owned by openMenu(), so the pointer is good until the next bin menu opens.
    return &menu;
}

// Null until a first menu has been opened. A closed menu is still returned, as it is kept until
// the next one.
Gtk::Menu* lastBinMenu() { return openMenu().get(); }

void installBinOrganiseHooks(support::EditorHooks& hooks) {
    // The earlier hook is copied before it is replaced and gets the names not handled here, so
    // several installers can be chained. With no earlier hook an unknown name gives null.
    auto previous = hooks.panelView;
    hooks.panelView = [previous](support::EditorContext& c, std::string_view name) -> Gtk::Widget* {
        if (name == "bin.folders") return makeFolderSelector(c);
        if (name == "bin.filter") return makeBinFilterButton(c);
        return previous ? previous(c, name) : nullptr;
    };
    // Unlike panelView this hook is replaced outright; an earlier item menu hook is no longer
    // called.
    hooks.binItemMenu = [](support::EditorContext& c, const std::string& id, Gtk::Widget& at, double x, double y) {
        showItemMenu(c, id, at, x, y);
    };
}

}  // namespace talvo::ui::editor
