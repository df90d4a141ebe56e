/*
 * Turns the toolkit-free row list into GTK widgets and gives each tile its hover look and click
 * action. ManagementDrawer::children() walks managementTiles() and makes a separator, a heading
 * label or a HoverTile per row, wiring each tile to a closure that navigates first and closes the
 * drawer second. Colours are read from the theme while a widget is built, so a theme change shows
 * only in rows built afterwards. The closures keep a pointer to the context, which must outlive
 * the tiles.
 */
#include "pyrane/module/management/management_drawer.hpp"

#include <fmt/format.h>

#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/router.hpp"
#include "pyrane/ui/style/theme.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::module::management {

namespace {
// The tiles' colours follow the theme in force when they are built.
void styleTile(Gtk::Widget& tile) {
    const auto& theme = ui::currentTheme();
    auto css = Gtk::CssProvider::create();
    css->load_from_data(fmt::format(
        ".pyrane-tile {{ background-color: transparent; color: {0};"
        " transition: background-color 100ms ease-in-out, color 100ms ease-in-out; }}"
        " .pyrane-tile.hovered {{ background-color: {1}; color: {2}; }}"
        " .pyrane-tile label, .pyrane-tile image {{ color: inherit; transition: color 100ms ease-in-out; }}",
        cssColour(theme.onSurface), cssColour(theme.primary), cssColour(theme.onPrimary)));
    tile.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    tile.get_style_context()->add_class("pyrane-tile");
}

Gtk::Widget* divider() {
    const auto& theme = ui::currentTheme();
    auto* line = Gtk::manage(new Gtk::Separator());
    auto css = Gtk::CssProvider::create();
    css->load_from_data(fmt::format("separator {{ background-color: {}; min-height: 1px; }}",
                                    cssColour(dividerColour(theme.outline, theme.onBackground))));
    line->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    line->set_margin_top(4);
    line->set_margin_bottom(4);
    return line;
}

Gtk::Widget* heading(const std::string& key) {
    auto* label = Gtk::manage(new Gtk::Label());
    // Translated text goes into markup, so it is escaped: a bare & or < in a translation would
    // make the markup invalid. Pango counts size in 1024ths of a point, so 9216 is 9 points.
    label->set_markup("<span size='9216' weight='bold'>" +
                      Glib::Markup::escape_text(util::capitalize(platform::tr(key))) + "</span>");
    label->set_halign(Gtk::ALIGN_START);
    label->set_margin_start(16);
    label->set_margin_top(4);
    label->set_margin_bottom(4);
    return label;
}
}  // namespace

HoverTile::HoverTile(const TileSpec& spec, bool listForm, std::function<void()> onTap)
    : spec_(spec), listForm_(listForm), onTap_(std::move(onTap)) {
    set_name("management-tile-" + spec.label);
    add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    // The background colour is painted on the tile's own window, so that window has to be visible.
    set_visible_window(true);
    styleTile(*this);
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name(spec.icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
    row_.pack_start(*icon, false, false);
    row_.set_margin_start(16);
    row_.set_margin_end(16);
    // Only the list form shows the label; the icon form offers the same text as its tooltip.
    // Literal text is used as it stands, other labels are translated and capitalized.
    if (listForm) {
        auto* label = Gtk::manage(new Gtk::Label(spec.literal ? spec.label : util::capitalize(platform::tr(spec.label))));
        label->set_halign(Gtk::ALIGN_START);
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        row_.pack_start(*label, true, true);
        set_tooltip_text("");
    } else {
        set_tooltip_text(spec.literal ? spec.label : util::capitalize(platform::tr(spec.label)));
    }
    set_size_request(-1, 48);
    row_.set_valign(Gtk::ALIGN_CENTER);
    row_.set_halign(listForm ? Gtk::ALIGN_FILL : Gtk::ALIGN_START);
    add(row_);
}

void HoverTile::tap() {
    if (onTap_) onTap_();
}

void HoverTile::setHovered(bool hovered) {
    // The flag and the style class change together here, and a repeated event for the same state
    // does nothing.
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    if (hovered)
        get_style_context()->add_class("hovered");
    else
        get_style_context()->remove_class("hovered");
}

bool HoverTile::on_enter_notify_event(GdkEventCrossing* event) {
    // Crossings into and out of the tile's own children keep the pointer over the tile.
    if (event->detail != GDK_NOTIFY_INFERIOR) setHovered(true);
    return false;
}

bool HoverTile::on_leave_notify_event(GdkEventCrossing* event) {
    if (event->detail != GDK_NOTIFY_INFERIOR) setHovered(false);
    return false;
}

bool HoverTile::on_button_release_event(GdkEventButton* event) {
    if (event->button != 1) return false;
    int w = get_allocated_width(), h = get_allocated_height();
    // The press grabs the pointer, so the release arrives here even when it happens elsewhere;
    // this check lets the user cancel by dragging off. On a 48 high tile y = 47 counts and y = 48
    // does not.
    if (event->x < 0 || event->y < 0 || event->x >= w || event->y >= h) return false;
    tap();
    return true;
}

std::vector<Gtk::Widget*> ManagementDrawer::children(const core::Context& context, bool opened,
                                                     std::function<void()> closeDrawer) {
    std::vector<Gtk::Widget*> out;
    for (const auto& spec : managementTiles(opened)) {
        switch (spec.kind) {
            case TileSpec::Kind::divider: out.push_back(divider()); break;
            case TileSpec::Kind::heading: out.push_back(heading(spec.label)); break;
            case TileSpec::Kind::tile: {
                // The closure outlives the loop's spec, so it takes a copy of the action.
                auto action = spec.action;
                const core::Context* ctx = &context;
                out.push_back(Gtk::manage(new HoverTile(spec, opened, [ctx, action, closeDrawer] {
                    // The router is looked up at click time. Dashboard navigates and then closes,
                    // issues and statistics only navigate, and data has no location and only
                    // closes.
                    if (auto location = tileLocation(action)) ctx->read<routing::Router>().go(*location);
                    if (tileClosesDrawer(action) && closeDrawer) closeDrawer();
                })));
                break;
            }
        }
    }
    return out;
}

}  // namespace pyrane::module::management
