/*
 * Turns a description record into a tree of GTK widgets. DescriptionWidget makes one
 * DescriptionSectionWidget for each section in sorted order, and that one asks
 * makeDescriptionElement for a view of each element, skipping those that give null. The record is
 * read while the constructors run, so a changed description needs a new widget. Child widgets made
 * here are managed: the container they are packed into owns them. Links take a separate path, as
 * AnchorElementWidget keeps its address and opens it on a click.
 */
#include "pyrane/ui/widget/description.hpp"

#include "pyrane/ui/style/theme.hpp"
#include "pyrane/ui/widget/display_models.hpp"

namespace pyrane::ui {

namespace {

constexpr int kGap = 8;
constexpr double kCornerRadius = 12;

// The base of the text shown by the helpers below: left-aligned and wrapping. The label is managed
// but has no parent yet, so the caller must pack it into a container.
Gtk::Label* plainLabel(const std::string& text) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(text);  // user text: never markup
    label->set_xalign(0);
    label->set_line_wrap(true);
    // Breaks between words where it can and inside a word that is wider than the line, so a long
    // unbroken string cannot force the column wider.
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    return label;
}

// Replaces the label's whole attribute list, so pass all attributes in one call; a second call
// would drop those of the first. Each attribute covers the full text, as no range is set.
void style(Gtk::Label& label, std::initializer_list<Pango::Attribute> attributes) {
    Pango::AttrList list;
    // The copy is needed: an initializer list's items are const, while insert takes a non-const
    // reference.
    for (auto a : attributes) list.insert(a);
    label.set_attributes(list);
}

// The three flags are independent and add up, so bold and italic together give both. With none
// set, the list is empty and the text stays plain.
Gtk::Widget* textElement(const model::TextDescriptionElement& e) {
    auto* label = plainLabel(e.text);
    Pango::AttrList list;
    if (e.bold) {
        auto a = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
        list.insert(a);
    }
    if (e.italic) {
        auto a = Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC);
        list.insert(a);
    }
    if (e.underline) {
        auto a = Pango::Attribute::create_attr_underline(Pango::UNDERLINE_SINGLE);
        list.insert(a);
    }
    label->set_attributes(list);
    return label;
}

// Gives each item a row of its own with the bullet and the text as separate labels, so wrapped
// lines align with the text and not under the bullet.
Gtk::Widget* listElement(const model::ListDescriptionElement& e) {
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    column->set_halign(Gtk::ALIGN_START);
    for (const auto& item : e.items) {
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
        row->set_margin_start(16);
        auto* bullet = plainLabel("\u2022 ");
        // Keeps the bullet beside the first line when the item wraps over several; it would
        // otherwise be centred on the row's height.
        bullet->set_valign(Gtk::ALIGN_START);
        auto* text = plainLabel(item);
        text->set_valign(Gtk::ALIGN_START);
        row->pack_start(*bullet, false, false);
        row->pack_start(*text, true, true);
        column->pack_start(*row, false, false);
    }
    return column;
}

Gtk::Widget* imageElement(const core::Context& parent, const model::ImageDescriptionElement& e, int width,
                          AppNetworkImage::Fetch fetch) {
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    column->set_halign(Gtk::ALIGN_START);
    // Reserves a 16:9 box in whole pixels: a width of 480 gives 270. A width of 1 would divide
    // down to 0, so the height is held at 1 or more.
    int height = std::max(1, width * 9 / 16);
    auto* picture = Gtk::manage(new AppNetworkImage(parent, e.imageUrl, width, height, std::move(fetch)));
    picture->get_style_context()->add_class("pyrane-rounded");
    picture->roundCorners(kCornerRadius);
    column->pack_start(*picture, false, false);
    // A caption that is absent or empty adds no label, so no empty line or spacing follows the
    // picture.
    if (e.caption && !e.caption->empty()) {
        auto* caption = plainLabel(*e.caption);
        auto italic = Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC);
        auto small = Pango::Attribute::create_attr_scale(0.85);
        style(*caption, {italic, small});
        column->pack_start(*caption, false, false);
    }
    return column;
}

}  // namespace

DescriptionWidget::DescriptionWidget(const core::Context& parent, const model::Description& description, int width,
                                     AppNetworkImage::Fetch fetch)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, kGap), context_(&parent) {
    get_style_context()->add_class("pyrane-description");
    set_halign(Gtk::ALIGN_START);
    // orderedSections returns pointers into `description`, which are used only within this loop.
    // Sections get this widget's own context_ as their parent, and each gets a copy of `fetch`.
    for (const auto* section : orderedSections(description))
        pack_start(*Gtk::manage(new DescriptionSectionWidget(context_, *section, width, fetch)), false, false);
}

DescriptionSectionWidget::DescriptionSectionWidget(const core::Context& parent, const model::DescriptionSection& section,
                                                   int width, AppNetworkImage::Fetch fetch)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, kGap) {
    set_halign(Gtk::ALIGN_START);
    if (section.title && !section.title->empty()) {
        auto* title = plainLabel(*section.title);
        auto bold = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
        auto large = Pango::Attribute::create_attr_scale(1.6);
        style(*title, {bold, large});
        title->get_style_context()->add_class("pyrane-section-title");
        pack_start(*title, false, false);
    }
    // An element without a view is not packed at all, so it leaves no gap of kGap in the column.
    for (const auto& element : section.content)
        if (auto* view = makeDescriptionElement(parent, element, width, fetch)) pack_start(*view, false, false);
}

Gtk::Widget* makeDescriptionElement(const core::Context& parent, const model::DescriptionElement& element, int width,
                                    AppNetworkImage::Fetch fetch) {
    // The branch is picked at compile time for each type the variant can hold. The last one takes
    // whatever is left as an anchor, so a new kind of element needs its own branch before it.
    return std::visit(
        [&](const auto& e) -> Gtk::Widget* {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, model::TextDescriptionElement>) return textElement(e);
            else if constexpr (std::is_same_v<E, model::ListDescriptionElement>) return listElement(e);
            else if constexpr (std::is_same_v<E, model::ImageDescriptionElement>)
                return imageElement(parent, e, width, fetch);
            else if constexpr (std::is_same_v<E, model::UnknownDescriptionElement>) return nullptr;
            else {
                // The check comes before the widget is made, because AnchorElementWidget itself
                // does not look at `shown`.
                if (!anchorView(e).shown) return nullptr;
                return Gtk::manage(new AnchorElementWidget(e));
            }
        },
        element.kind);
}

// Works the anchor out once and keeps only what activate needs: whether it opens and the parsed
// address. An anchor that does not open gets no link style, click handler or pointer cursor.
AnchorElementWidget::AnchorElementWidget(const model::AnchorDescriptionElement& anchor) {
    auto view = anchorView(anchor);
    opens_ = view.opens;
    address_ = view.address;
    label_.set_text(view.text);
    label_.set_xalign(0);
    label_.set_line_wrap(true);
    label_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    if (!view.address.empty()) set_tooltip_text(view.address);  // the real address, whatever the label says
    set_halign(Gtk::ALIGN_START);
    if (opens_) {
        auto primary = Theme::lightTheme.primary;
        // Pango's colour channels have 16 bits; times 257 maps 0 to 0 and 255 to 65535, the full
        // range.
        auto colour = Pango::Attribute::create_attr_foreground(guint16(((primary >> 16) & 0xFF) * 257),
                                                                guint16(((primary >> 8) & 0xFF) * 257),
                                                                guint16((primary & 0xFF) * 257));
        auto underline = Pango::Attribute::create_attr_underline(Pango::UNDERLINE_SINGLE);
        style(label_, {colour, underline});
        add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
        signal_button_release_event().connect([this](GdkEventButton* e) {
            // Returning false for the other buttons lets their event travel on to the parent
            // widgets.
            if (e->button != 1) return false;
            activate();
            return true;
        });
        // The cursor belongs to the GDK window, which does not exist until the widget is realized.
        signal_realize().connect([this] {
            auto cursor = Gdk::Cursor::create(get_display(), "pointer");
            get_window()->set_cursor(cursor);
        });
    }
    add(label_);
}

void AnchorElementWidget::activate() {
    // activate is public and can be called without a click, so it checks again that the anchor
    // opens.
    if (!opens_) return;
    openThroughLauncher(address_);
}

}  // namespace pyrane::ui
