/*
 * Builds the offer cards for lists and grids, and the header, media, description and parameter
 * sections of an offer's page. A card creates its parts once and arrange() moves them between a
 * row and a tile, while layoutFor() applies what depends on the window width. The page passes that
 * width to the constructors and again to layoutFor() when it changes. Cards and sections share one
 * style sheet, which their constructors install on first use. A card keeps its context by address
 * for clicks, so the context must outlive it.
 */
#include "pyrane/ui/widget/offer_entry.hpp"

#include <algorithm>

#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/widget/carousel.hpp"
#include "pyrane/ui/widget/decorations.hpp"
#include "pyrane/ui/widget/description.hpp"
#include "pyrane/ui/widget/engagement_action.hpp"
#include "pyrane/ui/widget/info.hpp"
#include "pyrane/ui/widget/location.hpp"
#include "pyrane/ui/widget/price.hpp"

namespace pyrane::ui {

namespace {

// The cards' and sections' look, installed once per screen.
void installOfferStyle() {
    static bool installed = false;
    auto screen = Gdk::Screen::get_default();
    // Without a screen nothing is marked as installed, so a later call tries again.
    if (installed || !screen) return;
    auto css = Gtk::CssProvider::create();
    // The sheet uses @pyrane_primary without defining it, so that colour has to come from another
    // provider on the screen.
    css->load_from_data(R"css(
.pyrane-offer-card { border-radius: 16px; padding: 0; background-image: none;
  box-shadow: 0 1px 4px rgba(0, 0, 0, 0.35); }
.pyrane-offer-card label { text-shadow: none; }
.pyrane-offer-section { border-radius: 16px; margin-left: 12px; margin-right: 12px; }
.pyrane-offer-header { background-image: linear-gradient(to right, #18FFFF, #448AFF, @pyrane_primary);
  border-radius: 16px; }
.pyrane-offer-header label { color: #FFFFFF; }
/* A button on the band keeps its own face's text colour: white on a light face cannot be read. */
.pyrane-offer-header button label { color: inherit; }
.pyrane-remove-offer { background-image: none; background-color: #F9DEDC; border-radius: 12px; }
.pyrane-parameter-row { border-bottom: 1px solid alpha(currentColor, 0.12); padding: 6px 0; }
)css");
    // One step below the application priority, so rules added at that priority override these.
    Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION - 1);
    installed = true;
}

// Zero points or a zero scale leaves that property to the style. The size is in points, so 18 is
// stored as 18432 Pango units. The new list replaces the attributes the label had.
void setFont(Gtk::Label& label, int points, bool bold, double scale = 0) {
    Pango::AttrList attrs;
    if (bold) {
        auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
        attrs.insert(weight);
    }
    if (points > 0) {
        auto size = Pango::Attribute::create_attr_size(points * PANGO_SCALE);
        attrs.insert(size);
    }
    if (scale > 0) {
        auto s = Pango::Attribute::create_attr_scale(scale);
        attrs.insert(s);
    }
    label.set_attributes(attrs);
}

// The label is managed, so the container it is packed into takes ownership.
Gtk::Label* heading(const std::string& key) {
    auto* label = Gtk::manage(new Gtk::Label(text(key)));
    setFont(*label, 32, false);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_xalign(0);
    return label;
}

}  // namespace

OfferEntryWidget::OfferEntryWidget(const core::Context& parent, const model::Offer& offer, bool tile,
                                   double windowWidth, AppNetworkImage::Fetch fetch)
    : context_(&parent), id_(offer.id), tile_(tile), windowWidth_(windowWidth) {
    installOfferStyle();
    get_style_context()->add_class("pyrane-offer-card");
    // Without a picture source both thumbnail pointers stay unset, which is why arrange() and
    // layoutFor() test them. thumbnail_ refers to the same widget as picture_, under the type that
    // can be resized.
    if (auto source = offerThumbnail(offer)) {
        thumbnail_ = new AppNetworkImage(parent, *source, offerThumbnailSize(windowWidth), std::move(fetch));
        thumbnail_->roundCorners(12);
        picture_.reset(thumbnail_);
    }
    title_.set_text(offer.title);
    setFont(title_, 18, true);
    auto* place = new LocationWidget(offer.location);
    showsPlace_ = !place->showsNothing();
    // Place, price and picture are held by the card's own pointers and not managed, so taking them
    // out of a container in arrange() does not destroy them.
    place_.reset(place);
    price_.reset(new PriceRangeTag(offer.price));
    first_.set_valign(Gtk::ALIGN_CENTER);
    titleLine_.set_valign(Gtk::ALIGN_CENTER);
    // The title line stays in first_ for the card's whole life; arrange() only fills and empties
    // it.
    first_.pack_start(titleLine_, false, false);
    content_.set_valign(Gtk::ALIGN_CENTER);
    // Needs the picture, place and price to exist, and finishes by calling layoutFor() with the
    // stored width.
    arrange();
    add(content_);
    signal_clicked().connect([this] {
        // Without an id there is no page to open.
        if (!id_) return;
        routing::OffersRoute route;
        route.id = *id_;
        route.go(*context_);
    });
}

void OfferEntryWidget::setTile(bool tile) {
    // Asking for the current shape does nothing, which spares a page that repeats the call from
    // taking the card apart.
    if (tile == tile_) return;
    tile_ = tile;
    arrange();
}

// The row: the thumbnail and the title over its place at one side, the price at the other; the
// title in a fixed one-line box, which lays out far faster than a wrapping one (lists of a
// thousand cards). The grid's tile: thumbnail, title (up to two lines), place and price under one
// another, all centred, so a tile never asks for more than its cell. (A wrapping box inside the
// card would take the card's clicks for itself.)
void OfferEntryWidget::arrange() {
    // A widget can have only one parent, so each movable part leaves its old box before it is
    // packed again. On the first run nothing has a parent yet.
    for (Gtk::Widget* part : {picture_.get(), static_cast<Gtk::Widget*>(&title_), place_.get(), price_.get(),
                              static_cast<Gtk::Widget*>(&first_)})
        if (part && part->get_parent()) part->get_parent()->remove(*part);
    content_.set_border_width(tile_ ? 16 : 6);
    content_.set_orientation(tile_ ? Gtk::ORIENTATION_VERTICAL : Gtk::ORIENTATION_HORIZONTAL);
    content_.set_spacing(tile_ ? 8 : 12);
    title_.set_xalign(tile_ ? 0.5 : 0);
    title_.set_justify(tile_ ? Gtk::JUSTIFY_CENTER : Gtk::JUSTIFY_LEFT);
    title_.set_line_wrap(tile_);
    title_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    // The limit of two lines works only with wrapping and ellipsizing both on; −1 removes it for
    // the row.
    title_.set_lines(tile_ ? 2 : -1);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    title_.set_max_width_chars(tile_ ? 24 : 40);
    const auto across = tile_ ? Gtk::ALIGN_CENTER : Gtk::ALIGN_FILL;
    if (picture_) picture_->set_halign(across);
    place_->set_halign(across);
    price_->set_halign(across);
    price_->set_valign(tile_ ? Gtk::ALIGN_FILL : Gtk::ALIGN_CENTER);
    if (tile_) {
        if (picture_) content_.pack_start(*picture_, false, false);
        content_.pack_start(title_, false, false);
        if (showsPlace_) content_.pack_start(*place_, false, false);
        content_.pack_start(*price_, false, false);
    } else {
        if (picture_) first_.pack_start(*picture_, false, false);
        // The title line was packed in the constructor, ahead of any picture, so it is moved to
        // the end to stand after the picture.
        first_.reorder_child(titleLine_, -1);
        titleLine_.pack_start(title_, false, false);
        if (showsPlace_) titleLine_.pack_start(*place_, false, false);
        content_.pack_start(first_, false, false);
        // Packed from the end, so the price moves to the far side once the content fills the card.
        content_.pack_end(*price_, false, false);
    }
    // The grid's cell decides a tile's height; a row takes its own.
    if (!tile_) set_size_request(-1, -1);
    content_.show_all();
    // The spread depends on the shape as well as the width, so it is worked out again with the
    // last known width.
    layoutFor(windowWidth_);
}

void OfferEntryWidget::layoutFor(double windowWidth) {
    windowWidth_ = windowWidth;
    spread_ = offerEntrySpread(windowWidth, tile_);
    // Filling gives the content the card's full width and pushes the price to the edge; centring
    // keeps the parts together at their natural width.
    content_.set_halign(spread_ ? Gtk::ALIGN_FILL : Gtk::ALIGN_CENTER);
    // A card made before its page had a width got a thumbnail for that width.
    if (thumbnail_) {
        int size = offerThumbnailSize(windowWidth);
        thumbnail_->resize(size, size);
    }
}

// The result is managed, so the caller has to put it into a container, which then owns it.
Gtk::Widget* OfferEntryWidget::withRemoveButton(const core::Context& parent, const OfferEntry& entry,
                                                std::function<void()> onRemove, double windowWidth,
                                                AppNetworkImage::Fetch fetch) {
    return Gtk::manage(new RemovableOfferEntry(parent, entry, std::move(onRemove), windowWidth, std::move(fetch)));
}

RemovableOfferEntry::RemovableOfferEntry(const core::Context& parent, const OfferEntry& entry,
                                         std::function<void()> onRemove, double windowWidth,
                                         AppNetworkImage::Fetch fetch)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), onRemove_(std::move(onRemove)) {
    installOfferStyle();
    // Built as a row, not a tile. box_ owns the card; entry_ is kept to pass later widths on to
    // it.
    entry_ = Gtk::manage(new OfferEntryWidget(parent, entry.offer, false, windowWidth, std::move(fetch)));
    box_.pack_start(*entry_, true, true);
    pack_start(box_, false, false);
    auto* icon = Gtk::manage(new IconView(Icon::close, 24, currentTheme().onError));
    remove_.add(*icon);
    remove_.get_style_context()->add_class("pyrane-remove-offer");
    remove_.signal_clicked().connect([this] {
        // A press only tells the creator, who has to take the entry away; the widget does not
        // remove itself.
        if (onRemove_) onRemove_();
    });
    pack_start(remove_, false, false);
    layoutFor(windowWidth);
}

void RemovableOfferEntry::layoutFor(double windowWidth) {
    // Only the width is requested; the height stays the card's natural one.
    box_.set_size_request(int(removeEntryWidth(windowWidth)), -1);
    auto align = removeButtonCentred(windowWidth) ? Gtk::ALIGN_CENTER : Gtk::ALIGN_START;
    box_.set_valign(align);
    remove_.set_valign(align);
    // The card gets the window's width, not the box's, because its thumbnail size and spread are
    // chosen from the window width.
    entry_->layoutFor(windowWidth);
}

OfferSectionBase::OfferSectionBase() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
    installOfferStyle();
    get_style_context()->add_class("pyrane-offer-section");
    set_margin_start(12);
    set_margin_end(12);
}

// Serves content that already exists. A subclass whose content is its own member uses the default
// constructor and calls setContent() in its body, since members are built after the base.
OfferSectionBase::OfferSectionBase(Gtk::Widget& content) : OfferSectionBase() { setContent(content); }

// Packs without removing anything, so a second call would add its content below the first.
void OfferSectionBase::setContent(Gtk::Widget& content) { pack_start(content, false, false); }

OfferHeader::OfferHeader(const core::Context& parent, const model::Offer& offer, double windowWidth) {
    setContent(band_);
    band_.get_style_context()->add_class("pyrane-offer-header");
    groups_.set_selection_mode(Gtk::SELECTION_NONE);
    groups_.set_max_children_per_line(2);
    groups_.set_border_width(16);
    groups_.set_homogeneous(false);
    band_.add(groups_);
    title_.set_text(offer.title);
    // Zero points skips the fixed size, so the title is 2.4 times the style's own font size.
    setFont(title_, 0, true, 2.4);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    title_.set_xalign(0);
    first_.pack_start(title_, false, false);
    auto* place = Gtk::manage(new LocationWidget(offer.location));
    if (offer.location) first_.pack_start(*place, false, false);
    second_.set_valign(Gtk::ALIGN_CENTER);
    auto* price = Gtk::manage(new PriceRangeTag(offer.price));
    price->set_valign(Gtk::ALIGN_CENTER);
    second_.append(*price, false);
    auto clock = parent.find<OfferClock>();
    // A clock in the context replaces the system time; the system clock is used when there is none
    // or its function is empty.
    auto now = clock && clock->now ? clock->now() : std::chrono::system_clock::now();
    if (ui::showsNewTag(offer.createdAt, now)) {
        newTag_ = Gtk::manage(new NewTag());
        newTag_->set_valign(Gtk::ALIGN_CENTER);
        second_.append(*newTag_, false);
    }
    auto* action = Gtk::manage(new EngagementAction(parent, offer));
    action->set_valign(Gtk::ALIGN_CENTER);
    second_.append(*action, false);
    groups_.add(first_);
    groups_.add(second_);
    // Has to follow both additions, because layoutFor() aligns the cells the flow box wraps around
    // the two groups.
    layoutFor(windowWidth);
}

void OfferHeader::layoutFor(double windowWidth) {
    startAligned_ = offerHeaderStartAligned(windowWidth);
    // Spread apart at the start and the end of the band, or both centred.
    for (auto* child : groups_.get_children()) {
        child->set_hexpand(true);
        child->set_halign(Gtk::ALIGN_CENTER);
    }
    // The parent here is the flow box's cell. When start-aligned, this replaces the centring set
    // in the loop, with the first group at the start and the second at the end.
    if (auto* a = first_.get_parent()) a->set_halign(startAligned_ ? Gtk::ALIGN_START : Gtk::ALIGN_CENTER);
    if (auto* b = second_.get_parent()) b->set_halign(startAligned_ ? Gtk::ALIGN_END : Gtk::ALIGN_CENTER);
}

OfferMediaSlider::OfferMediaSlider(const core::Context& parent, const std::optional<model::TextSet>& media,
                                   double width, double windowWidth, AppNetworkImage::Fetch fetch) {
    setContent(holder_);
    // A page not yet laid out may give a width of 0, so the carousel gets at least 1.
    carousel_ = Gtk::manage(new MediaCarousel(parent, media, std::max(1.0, width), windowWidth, std::move(fetch)));
    holder_.pack_start(*carousel_, false, false);
}

OfferDescription::OfferDescription(const core::Context& parent, const model::Description& description, int width,
                                   AppNetworkImage::Fetch fetch)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8) {
    // Returns before the style class, margins and height are set, so an empty description leaves a
    // bare box that takes up no room of its own.
    if (description.isEmpty()) return;
    installOfferStyle();
    get_style_context()->add_class("pyrane-offer-section");
    set_margin_start(12);
    set_margin_end(12);
    // Asks for a height of at least 380 and leaves the width to the page.
    set_size_request(-1, 380);
    pack_start(*heading("description"), false, false);
    pack_start(*Gtk::manage(new DescriptionWidget(parent, description, std::max(1, width), std::move(fetch))), false,
               false);
}

// The rows are worked out once, with keys translated through the passed function, and kept in
// rows_. With no rows the box stays bare, without a heading or margins.
OfferParameters::OfferParameters(const std::optional<model::TextMap>& parameters)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), rows_(parameterRows(parameters, [](std::string_view key) {
          return platform::tr(key);
      })) {
    if (rows_.empty()) return;
    installOfferStyle();
    get_style_context()->add_class("pyrane-offer-section");
    set_margin_start(12);
    set_margin_end(12);
    pack_start(*heading("parameters"), false, false);
    auto* table = Gtk::manage(new Gtk::Grid());
    // Names and values each get half the width, so the values line up whatever the length of the
    // names.
    table->set_column_homogeneous(true);
    int r = 0;
    for (const auto& row : rows_) {
        for (int c = 0; c < 2; ++c) {
            auto* cell = Gtk::manage(new Gtk::Label(c == 0 ? row.name : row.value));
            cell->set_xalign(0);
            cell->set_line_wrap(true);
            cell->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
            // The class goes on both cells of a row, and their bottom borders meet as one line
            // because the grid has no column spacing.
            cell->get_style_context()->add_class("pyrane-parameter-row");
            table->attach(*cell, c, r, 1, 1);
        }
        ++r;
    }
    pack_start(*table, false, false);
}

}  // namespace pyrane::ui
