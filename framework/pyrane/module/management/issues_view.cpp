/*
 * Builds the issue page, its cards and the full-window picture viewer. Once the service is
 * resolved the page is put together; fetches, refreshes and searches then change the service's
 * `proposed` list, and sync() hands that list to the cards to append or rebuild. Scrolling to the
 * end asks for a further page through a gate that is released when the fetch ends. Cards fit their
 * picture grid to the list's width and report a tapped picture, for which the page opens a dialog
 * with one viewer per source. Late callbacks test a liveness token before they touch their widget.
 */
#include "pyrane/module/management/issues_view.hpp"

#include <gdk/gdkkeysyms.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "pyrane/client/http.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/picture_cache.hpp"
#include "pyrane/ui/style/theme.hpp"
#include "pyrane/ui/widget/info.hpp"
#include "pyrane/ui/widget/search.hpp"
#include "pyrane/ui/widgets.hpp"
#include "pyrane/util/log.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::module::management {

namespace {
std::string caps(const std::string& key) { return util::capitalize(platform::tr(key)); }

// The provider is attached to this one widget's style context, so a broad selector such as `label`
// does not restyle other labels in the window. Each call adds a further provider and replaces
// none.
void addCss(Gtk::Widget& w, const std::string& css) {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    w.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Used for the date on the cards; without a localization the date is formatted for en_US.
std::string currentLocale() {
    if (auto* l = platform::localization()) return l->locale().toString();
    return "en_US";
}

// False when the token's owner has gone and also when the flag still exists but was set to false.
// A late callback can ask this without touching the widget itself.
bool alive(const std::weak_ptr<bool>& token) {
    auto still = token.lock();
    return still && *still;
}

// Picture sources with a scheme other than http and https never reach the loader.
ui::AppNetworkImage::Fetch guarded(const std::string& source, ui::AppNetworkImage::Fetch fetch) {
    if (fetchablePictureSource(source)) return fetch;
    // The co_return is never reached, but it makes the lambda a coroutine, so the refusal comes
    // out as a failed task when awaited and not as an exception thrown while the card is being
    // built.
    return [](std::string) -> core::Task<std::string> {
        throw std::invalid_argument("refused picture source");
        co_return std::string();
    };
}

// A shared_ptr given a pointer and a deleter calls the deleter even for a null pointer, which is
// what decodeWhole() holds after a failed decode; hence the check.
struct PixbufUnref {
    void operator()(GdkPixbuf* p) const {
        if (p) g_object_unref(p);
    }
};

// The whole picture, at most 2048 on its longer side, decoded on a worker.
core::Task<std::shared_ptr<GdkPixbuf>> decodeWhole(ui::PictureBytes bytes) {
    static core::GlibEventLoop answers;
    return core::runInBackground(
        [bytes = std::move(bytes)]() -> std::shared_ptr<GdkPixbuf> {
            struct Want {
                bool tooLarge = false;
            } want;
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
            g_signal_connect(loader, "size-prepared",
                             G_CALLBACK(+[](GdkPixbufLoader* l, gint w, gint h, gpointer data) {
                                 auto* want = static_cast<Want*>(data);
                                 // The size is known here before the pixels are decoded. The
                                 // product is widened first, as 60000 by 60000 would overflow a
                                 // 32-bit int. A refused picture is shrunk to one pixel to keep
                                 // the rest of the decoding cheap, and the flag makes the result
                                 // count as a failure.
                                 if (w <= 0 || h <= 0 || std::int64_t(w) * h > ui::kMaxPicturePixels) {
                                     want->tooLarge = true;
                                     gdk_pixbuf_loader_set_size(l, 1, 1);
                                     return;
                                 }
                                 // A 4096 by 1024 picture gets a scale of 0.5 and is decoded at
                                 // 2048 by 512. Smaller ones keep their size, and a very thin one
                                 // never drops below one pixel.
                                 double scale = std::min(1.0, 2048.0 / std::max(w, h));
                                 if (scale < 1)
                                     gdk_pixbuf_loader_set_size(l, std::max(1, int(w * scale)), std::max(1, int(h * scale)));
                             }),
                             &want);
            const std::string& data = bytes ? *bytes : std::string();
            bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.data()), data.size(), nullptr);
            // The close comes first in the condition so that it runs even after a failed write,
            // and `ok` behind it keeps that failure. Closing also reports data that was cut short.
            ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
            GdkPixbuf* decoded = ok && !want.tooLarge ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
            // The loader owns the pixbuf it returns, so the result takes its own reference before
            // the loader is released.
            std::shared_ptr<GdkPixbuf> out(decoded ? GDK_PIXBUF(g_object_ref(decoded)) : nullptr, PixbufUnref{});
            g_object_unref(loader);
            if (!out) throw std::runtime_error("not a picture");
            return out;
        },
        answers);
}

// Hands the label back through `label`, so the card can read its text later. The widgets are
// managed and belong to the container that takes them. Without `iconColour` the icon keeps the
// theme's colour.
Gtk::Box* infoRow(const char* icon, const std::string& text, std::optional<std::uint32_t> iconColour, double opacity,
                  Gtk::Label*& label) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
    auto* image = Gtk::manage(new Gtk::Image());
    image->set_from_icon_name(icon, Gtk::ICON_SIZE_MENU);
    image->set_pixel_size(16);
    if (iconColour) addCss(*image, "image { color: " + cssColour(*iconColour) + "; }");
    label = Gtk::manage(new Gtk::Label(text));
    label->set_halign(Gtk::ALIGN_START);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->get_style_context()->add_class("dim-label");
    addCss(*label, "label { font-size: small; }");
    row->pack_start(*image, false, false);
    row->pack_start(*label, true, true);
    row->set_opacity(opacity);
    return row;
}
}  // namespace

StatusChip::StatusChip(model::IssueStatus status) : colour_(statusColour(statusName(status))) {
    set_text(statusName(status));
    set_valign(Gtk::ALIGN_START);
    // Doubled braces are fmt's escape for the literal braces of the CSS; the two single pairs take
    // the fill and the border colour.
    addCss(*this, fmt::format("label {{ font-size: 12px; padding: 2px 8px; border-radius: 8px;"
                              " background-color: {}; border: 1px solid {}; }}",
                              cssColour(colour_, 0.2), cssColour(colour_)));
}

// Reads everything it needs from `issue` here and keeps no reference to it. An optional field adds
// a row only when it is set. `context` is kept by address for later grid layouts, so it has to
// outlive a card with media.
IssueCard::IssueCard(const core::Context& context, const model::Issue& issue, double width,
                     std::function<void(const std::vector<std::string>&, std::size_t)> onPicture,
                     ui::AppNetworkImage::Fetch fetch) {
    const auto& theme = ui::currentTheme();
    get_style_context()->add_class("pyrane-issue-card");
    addCss(*this, fmt::format(".pyrane-issue-card {{ background-color: {}; border: 1px solid {}; border-radius: 8px;"
                              " box-shadow: 0 2px 4px rgba(0,0,0,0.25); margin: 0 2px 8px 2px; }}",
                              cssColour(theme.card), cssColour(theme.divider)));
    column_.set_border_width(16);
    // Escaped because the text goes between markup tags: a `<` or `&` in a description would
    // otherwise make the markup invalid.
    description_.set_markup("<b>" + Glib::Markup::escape_text(issue.description) + "</b>");
    description_.set_line_wrap(true);
    description_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    // The limit of two lines works only together with the wrapping above and the ellipsis below.
    description_.set_lines(2);
    description_.set_ellipsize(Pango::ELLIPSIZE_END);
    description_.set_xalign(0);
    description_.set_halign(Gtk::ALIGN_FILL);
    description_.set_max_width_chars(1);  // takes the room the row gives, never asks for more
    chip_ = Gtk::manage(new StatusChip(issue.status));
    head_.pack_start(description_, true, true);
    head_.pack_end(*chip_, false, false);
    column_.pack_start(head_, false, false);
    // Adds to rows_ and rowLabels_ in step, so that the same index means the same row in both.
    auto addRow = [this](const char* what, const char* icon, const std::string& text,
                         std::optional<std::uint32_t> iconColour, double opacity) {
        Gtk::Label* label = nullptr;
        auto* row = infoRow(icon, text, iconColour, opacity, label);
        rows_.push_back(what);
        rowLabels_.push_back(label);
        column_.pack_start(*row, false, false);
    };
    if (issue.priority) addRow("priority", "emoji-flags-symbolic", priorityName(*issue.priority), theme.primary, 1);
    if (issue.appVersion) addRow("version", "phone-symbolic", *issue.appVersion, theme.outline, 1);
    if (issue.dateCreated)
        addRow("date", "x-office-calendar-symbolic", issueDate(*issue.dateCreated, currentLocale()), std::nullopt, 0.6);
    if (issue.media && !issue.media->empty()) {
        std::vector<std::string> sources(issue.media->items.begin(), issue.media->items.end());
        addRow("media", "mail-attachment-symbolic", filesText(sources.size()), std::nullopt, 0.6);
        // Moved only after the row above has read the count. A card without media leaves sources_
        // empty, and that is what makes layoutMedia() return at once.
        sources_ = std::move(sources);
        context_ = &context;
        onPicture_ = std::move(onPicture);
        fetch_ = std::move(fetch);
        rows_.push_back("grid");
        // The grid has no text; the null entry keeps both lists the same length.
        rowLabels_.push_back(nullptr);
        layoutMedia(width);
    }
    add(column_);
}

// Runs once from the constructor and again when the list's width changes. It either keeps the
// present grid or deletes it and builds a new one with new images.
void IssueCard::layoutMedia(double width) {
    if (sources_.empty()) return;
    // Less the list's, the card's and its border's room on both sides.
    double room = std::max(0.0, width - 2 * (8 + 2 + 16 + 1));
    // The sum above is the list's border, the card's margin, the column's border and the card's
    // outline, so a change to one of them belongs there too. A list 400 wide leaves 400 - 54 =
    // 346.
    auto cells = mediaGridCells(room);
    // Rounded down so that whole pixels do not exceed the computed cell, and at least 1 even when
    // there is no room at all.
    int side = std::max(1, static_cast<int>(std::floor(cells.cell)));
    if (grid_) {
        // The pictures are fetched again for new cells: the grid stays while it fits, its rows
        // stay the same and its cells would not grow by much.
        auto used = [this](int columns) { return static_cast<int>(std::min<std::size_t>(sources_.size(), columns)); };
        // Only filled columns count: two pictures in a four-column layout use two. With three
        // pictures in two columns at side 100 the grid takes 208, so it stays while the room is at
        // least 208, two columns are still used and the new side is at most 125.
        bool fits = used(columns_) * side_ + 8 * (used(columns_) - 1) <= room;
        bool sameRows = used(columns_) == used(cells.columns);
        if (fits && sameRows && side <= side_ * 5 / 4) return;
    }
    side_ = side;
    columns_ = cells.columns;
    if (grid_) {
        column_.remove(*grid_);
        delete grid_;
    }
    // The cells went with the deleted grid, so their pointers are dropped before new ones are
    // added.
    cells_.clear();
    // A plain grid of square cells: it asks for exactly the room of its columns, so it is built
    // again when the room no longer holds it.
    grid_ = Gtk::manage(new Gtk::Grid());
    grid_->set_column_spacing(8);
    grid_->set_row_spacing(8);
    grid_->set_halign(Gtk::ALIGN_START);
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        auto* cell = Gtk::manage(new Gtk::EventBox());
        cell->set_name("issue-picture");
        addCss(*cell, "eventbox { background-color: white; border-radius: 8px; }");
        auto* image = Gtk::manage(new ui::AppNetworkImage(*context_, sources_[i], side, guarded(sources_[i], fetch_)));
        image->roundCorners(8);
        cell->add(*image);
        cell->add_events(Gdk::BUTTON_RELEASE_MASK);
        // The handler has its own copies of the callback and the sources, and `i` counts within
        // that same list. Buttons other than the first return false, so the event travels on to
        // the parents.
        cell->signal_button_release_event().connect([onPicture = onPicture_, sources = sources_, i](GdkEventButton* e) {
            if (e->button != 1) return false;
            if (onPicture) onPicture(sources, i);
            return true;
        });
        cells_.push_back(cell);
        // With three columns, picture 4 lands in column 1 of row 1.
        grid_->attach(*cell, static_cast<int>(i) % cells.columns, static_cast<int>(i) / cells.columns);
    }
    column_.pack_start(*grid_, false, false);
    grid_->show_all();
}

// Skips the grid's null entry, so for a card with media the result is one shorter than rows().
std::vector<std::string> IssueCard::rowTexts() const {
    std::vector<std::string> out;
    for (auto* l : rowLabels_)
        if (l) out.push_back(l->get_text());
    return out;
}

// Connects the gestures and starts loading the picture right away. The load ends later in the
// coroutine at the bottom, and until then on_draw() shows an ellipsis.
PictureViewer::PictureViewer(const core::Context& context, std::string source, std::function<void(double)> onSwipe,
                             ui::AppNetworkImage::Fetch fetch)
    : context_(&context), onSwipe_(std::move(onSwipe)) {
    set_name("picture-viewer");
    set_hexpand(true);
    set_vexpand(true);
    add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
               Gdk::POINTER_MOTION_MASK | Gdk::TOUCH_MASK);
    drag_ = Gtk::GestureDrag::create(*this);
    drag_->signal_drag_begin().connect([this](double, double) { dragX_ = dragY_ = 0; });
    // The gesture reports the distance from where the drag began, while panBy() takes a step:
    // offsets of 10 and then 25 pan by 10 and then 15.
    drag_->signal_drag_update().connect([this](double x, double y) {
        if (panZoom_.scale() > PanZoom::kMinScale) {
            panZoom_.panBy(x - dragX_, y - dragY_);
            queue_draw();
        }
        // Noted even while nothing is panned, so a picture that gets zoomed in the middle of a
        // drag does not jump by the whole distance covered so far.
        dragX_ = x;
        dragY_ = y;
    });
    // The scale at the end of the drag decides, so dragging a zoomed picture around does not turn
    // the page.
    drag_->signal_drag_end().connect([this](double x, double) {
        if (panZoom_.scale() <= PanZoom::kMinScale && onSwipe_) onSwipe_(x);
    });
    zoom_ = Gtk::GestureZoom::create(*this);
    zoom_->signal_begin().connect([this](GdkEventSequence*) { zoomScale_ = 1; });
    // The gesture's scale counts from the start of the pinch, but zoomAt() multiplies the present
    // zoom, so the last reading is divided out: readings of 1.5 and then 3 zoom by 1.5 and then by
    // 2.
    zoom_->signal_scale_changed().connect([this](double scale) {
        double cx = 0, cy = 0;
        // Without a centre between the fingers the zoom is held at the middle of the widget.
        if (!zoom_->get_bounding_box_center(cx, cy)) {
            cx = get_allocated_width() / 2.0;
            cy = get_allocated_height() / 2.0;
        }
        if (zoomScale_ > 0 && scale > 0) panZoom_.zoomAt(scale / zoomScale_, cx, cy);
        zoomScale_ = scale;
        queue_draw();
    });
    // The pinch takes over from the drag while two fingers are down.
    zoom_->group(drag_);
    // What the coroutine needs comes in as parameters, which live in its own frame; captures would
    // vanish with the temporary lambda at the first suspension. After a co_await the token is
    // tested before `self` is used again.
    [](PictureViewer* self, std::weak_ptr<bool> token, std::string source, ui::AppNetworkImage::Fetch fetch) -> core::Task<void> {
        std::shared_ptr<GdkPixbuf> picture;
        try {
            ui::PictureBytes bytes;
            // The dialog passes `fetch` on without guarded(), so the source is checked here, ahead
            // of both ways of loading.
            if (!fetchablePictureSource(source)) throw std::invalid_argument("refused picture source");
            if (fetch) {
                auto fetching = fetch(source);
                bytes = std::make_shared<const std::string>(co_await fetching);
            } else {
                // A client shared through the context is preferred. It has to be at hand before
                // the address can be worked out, because that depends on the client's host.
                auto http = self->context_.findShared<client::HttpClient>();
                if (!http) {
                    auto getting = launch::get<client::HttpClient>();
                    http = co_await getting;
                }
                if (!alive(token)) co_return;
                auto address = ui::pictureAddress(source, http->host);
                if (!address) throw std::invalid_argument("refused picture source");
                auto fetching = ui::PictureFetcher::shared().fetch(*address, http);
                bytes = co_await fetching;
            }
            if (!alive(token)) co_return;
            auto decoding = decodeWhole(std::move(bytes));
            picture = co_await decoding;
        } catch (...) {
        }
        if (!alive(token)) co_return;
        self->picture_ = picture;
        // A refused source, a failed fetch and undecodable data all arrive here as a null picture
        // and show the same error text.
        self->failed_ = !picture;
        self->fitBox();
        self->queue_draw();
    }(this, context_.liveness(), std::move(source), std::move(fetch));
}

// Called for a new allocation and again when the picture arrives, since either can come first.
// Until there is a picture its size is given as 0 by 0.
void PictureViewer::fitBox() {
    double pw = picture_ ? gdk_pixbuf_get_width(picture_.get()) : 0;
    double ph = picture_ ? gdk_pixbuf_get_height(picture_.get()) : 0;
    panZoom_.setBox(get_allocated_width(), get_allocated_height(), pw, ph);
}

void PictureViewer::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::DrawingArea::on_size_allocate(allocation);
    fitBox();
}

void PictureViewer::resetZoom() {
    panZoom_.reset();
    queue_draw();
}

bool PictureViewer::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    double w = get_allocated_width(), h = get_allocated_height();
    if (!picture_) {
        cr->set_source_rgb(1, 1, 1);
        cr->set_font_size(14);
        Cairo::TextExtents ext;
        std::string text = failed_ ? caps("error") : "…";
        cr->get_text_extents(text, ext);
        cr->move_to(w / 2 - ext.width / 2, h / 2);
        cr->show_text(text);
        return true;
    }
    double fw = panZoom_.fitWidth() * panZoom_.scale(), fh = panZoom_.fitHeight() * panZoom_.scale();
    // Also keeps a zero out of the scale() below, which would put the cairo context into an error
    // state.
    if (fw <= 0 || fh <= 0) return true;
    // The offsets move the picture's centre away from the widget's: a picture drawn 200 wide in a
    // widget of 400 starts at x = 100 when the offset is 0.
    double x = w / 2 + panZoom_.offsetX() - fw / 2, y = h / 2 + panZoom_.offsetY() - fh / 2;
    // The white ground shows through the transparent parts of a picture.
    cr->rectangle(x, y, fw, fh);
    cr->set_source_rgb(1, 1, 1);
    cr->fill();
    cr->save();
    cr->translate(x, y);
    cr->scale(fw / gdk_pixbuf_get_width(picture_.get()), fh / gdk_pixbuf_get_height(picture_.get()));
    gdk_cairo_set_source_pixbuf(cr->cobj(), picture_.get(), 0, 0);
    cr->paint();
    cr->restore();
    return true;
}

// One notch up and one down are inverse factors. A smooth delta of 0.5 gives 1.2 to the power of
// -0.5, about 0.91. Sideways scrolling and a zero delta leave the factor at 1, and the event is
// passed on.
bool PictureViewer::on_scroll_event(GdkEventScroll* event) {
    double factor = 1;
    if (event->direction == GDK_SCROLL_UP)
        factor = 1.2;
    else if (event->direction == GDK_SCROLL_DOWN)
        factor = 1 / 1.2;
    else if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0)
        factor = std::pow(1.2, -event->delta_y);
    if (factor == 1) return false;
    panZoom_.zoomAt(factor, event->x, event->y);
    queue_draw();
    return true;
}

// Creates a viewer for each source at once, so all pictures start loading when the dialog is built
// and not when their page is turned to. The stack knows each page by its index written as text,
// which showPage() relies on.
MediaDialog::MediaDialog(const core::Context& context, std::vector<std::string> sources, std::size_t index,
                         ui::AppNetworkImage::Fetch fetch)
    : context_(&context) {
    set_name("media-dialog");
    set_can_focus(true);
    set_margin_top(16);
    set_margin_bottom(16);
    set_margin_start(16);
    set_margin_end(16);
    pages_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
    pages_.set_transition_duration(200);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // index_ and the number of viewers are read when the swipe happens, so the viewers created
        // first also see the full count.
        auto* viewer = Gtk::manage(new PictureViewer(context_, sources[i], [this](double dx) {
            showPage(swipeTarget(index_, viewers_.size(), dx, get_allocated_width()));
        }, fetch));
        viewers_.push_back(viewer);
        pages_.add(*viewer, std::to_string(i));
    }
    add(pages_);
    close_.set_image_from_icon_name("window-close-symbolic");
    close_.set_name("media-dialog-close");
    close_.set_halign(Gtk::ALIGN_END);
    close_.set_valign(Gtk::ALIGN_START);
    close_.set_margin_top(8);
    close_.set_margin_end(8);
    addCss(close_, "button { background: rgba(0,0,0,0.54); color: white; border-radius: 999px; border: none; }"
                   " button image { color: white; }");
    close_.signal_clicked().connect([this] { close(); });
    add_overlay(close_);
    counter_.set_name("media-dialog-counter");
    counter_.set_halign(Gtk::ALIGN_CENTER);
    counter_.set_valign(Gtk::ALIGN_END);
    counter_.set_margin_bottom(16);
    addCss(counter_, "label { color: white; font-size: 14px; background-color: rgba(0,0,0,0.54);"
                     " border-radius: 16px; padding: 4px 12px; }");
    // Keeps show_all() from revealing the counter; its visibility is set by hand at the end, as a
    // single picture needs none.
    counter_.set_no_show_all(true);
    add_overlay(counter_);
    show_all();
    // Comes after show_all() because a Gtk::Stack switches only to a child that is visible.
    showPage(index);
    counter_.set_visible(viewers_.size() > 1);
}

// Null means that there was nothing to show or that the layer did not open. The dialog keeps its
// own layer, which is how close() can end it later.
MediaDialog* MediaDialog::open(const core::Context& context, std::vector<std::string> sources, std::size_t index,
                               ui::AppNetworkImage::Fetch fetch) {
    if (sources.empty()) return nullptr;
    auto* dialog = Gtk::manage(new MediaDialog(context, std::move(sources), index, std::move(fetch)));
    dialog->layer_ = ui::layers::openFullWindow(context, dialog);
    if (!dialog->layer_.isOpen()) return nullptr;
    // The arrow keys reach on_key_press_event() only while the dialog has the focus.
    dialog->grab_focus();
    return dialog;
}

// An index past the end is cut to the last page, so callers may pass index_ + 1 unchecked: of
// three pages, page 2 stays on 2.
void MediaDialog::showPage(std::size_t index) {
    if (viewers_.empty()) return;
    index_ = std::min(index, viewers_.size() - 1);
    pages_.set_visible_child(std::to_string(index_));
    if (auto text = mediaCounter(index_, viewers_.size())) counter_.set_text(*text);
}

bool MediaDialog::on_key_press_event(GdkEventKey* event) {
    if (event->keyval == GDK_KEY_Right) {
        showPage(index_ + 1);
        return true;
    }
    if (event->keyval == GDK_KEY_Left) {
        // The index is unsigned: 0 - 1 would wrap to a huge number, and showPage() would then jump
        // to the last page.
        showPage(index_ > 0 ? index_ - 1 : 0);
        return true;
    }
    return Gtk::Overlay::on_key_press_event(event);
}

// Sets up only the title and the resolver; the rest waits in buildPage() for the service.
// cardsBox_ is built from context_ and fetch_, so both must stay declared before it in the class.
IssuesView::IssuesView(const core::Context& parent, ui::AppNetworkImage::Fetch fetch)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(&parent),
      fetch_(std::move(fetch)),
      cardsBox_(context_, [this](const std::vector<std::string>& sources, std::size_t index) { openViewer(sources, index); },
                fetch_) {
    set_name("management-issues");
    title_.set_markup("<b>" + Glib::Markup::escape_text(caps("issues")) + "</b>");
    auto* resolver = Gtk::manage(new ui::DependencyBuilder<service::IssueService>(
        context_, [this](const core::Context&, const std::shared_ptr<service::IssueService>& service) {
            return buildPage(service);
        }));
    pack_start(*resolver, true, true);
}

// Both handlers capture `this`, so they are cut before the members they use are destroyed.
IssuesView::~IssuesView() {
    scrolled_.disconnect();
    listSized_.disconnect();
    context_.unmount();
}

// Fills the member widgets and returns pageBox_, which stays a member of the view. It connects
// signals and packs children, so it is meant to run once per view.
Gtk::Widget* IssuesView::buildPage(const std::shared_ptr<service::IssueService>& service) {
    service_ = service;
    title_.set_halign(Gtk::ALIGN_START);
    title_.set_margin_start(16);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    bar_.set_border_width(4);
    bar_.pack_start(title_, true, true);
    refresh_.set_image_from_icon_name("view-refresh-symbolic");
    refresh_.set_relief(Gtk::RELIEF_NONE);
    refresh_.set_tooltip_text(caps("refresh"));
    refresh_.signal_clicked().connect([this] { refresh(); });
    searchToggle_.set_relief(Gtk::RELIEF_NONE);
    searchToggle_.set_image_from_icon_name("system-search-symbolic");
    searchToggle_.set_tooltip_text(caps("show-search"));
    searchToggle_.signal_clicked().connect([this] { toggleSearch(); });
    bar_.pack_start(refresh_, false, false);
    bar_.pack_start(searchToggle_, false, false);
    pageBox_.pack_start(bar_, false, false);
    search_ = Gtk::manage(new ui::Search([this](const std::string& text) { runSearch(text); }));
    search_->set_border_width(16);
    // The field narrows with the page beside an open rail instead of pushing its button out.
    search_->field().set_width_chars(1);
    searchRow_.add(*search_);
    searchRow_.set_reveal_child(false);
    searchRow_.set_transition_duration(150);
    pageBox_.pack_start(searchRow_, false, false);
    cardsBox_.set_border_width(8);
    // The list takes the width the page is given and never asks for its cards' width: the cards
    // are laid out to it (from an idle, as a new size request inside an allocation would start
    // another one).
    scroll_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_AUTOMATIC);
    scroll_.add(cardsBox_);
    listSized_ = scroll_.signal_size_allocate().connect([this](Gtk::Allocation& a) {
        // A width of 1 means not yet laid out. Ignoring an unchanged width also stops the cycle in
        // which freshly laid out cards cause another allocation.
        if (a.get_width() <= 1 || a.get_width() == listWidth_) return;
        listWidth_ = a.get_width();
        auto token = context_.liveness();
        // The view may be gone when the idle runs, hence the token. listWidth_ is read only then,
        // so after several quick changes the latest width counts.
        Glib::signal_idle().connect_once([this, token] {
            if (alive(token)) cardsBox_.layoutFor(listWidth_);
        });
    });
    auto* empty = Gtk::manage(new ui::NoResultsFound());
    empty->set_halign(Gtk::ALIGN_CENTER);
    empty->set_valign(Gtk::ALIGN_CENTER);
    emptyBox_.pack_start(*empty, true, true);
    stack_.add(scroll_, "list");
    stack_.add(emptyBox_, "empty");
    pageBox_.pack_start(stack_, true, true);
    auto adjustment = scroll_.get_vadjustment();
    // Fires for every scroll step, so near the end fetchNext() is called repeatedly and its gate
    // lets one call through.
    scrolled_ = adjustment->signal_value_changed().connect([this] {
        auto a = scroll_.get_vadjustment();
        if (PagingGate::atEnd(a->get_value(), a->get_upper(), a->get_page_size())) fetchNext();
    });
    // sync() does nothing before page_ is set. It first shows what the service already holds;
    // firstFetch() then loads only if that is nothing.
    page_ = &pageBox_;
    sync();
    firstFetch();
    return &pageBox_;
}

// Loads once per list: the flag is cleared again only when the search is closed. Beginning the
// gate here makes scrolling hold back until this fetch has ended.
void IssuesView::firstFetch() {
    if (firstFetchDone_ || !service_ || !service_->proposed.empty()) return;
    firstFetchDone_ = true;
    gate_.begin();
    follow(service_->fetchPropose([] {}));
}

void IssuesView::fetchNext() {
    if (!service_ || !gate_.begin()) return;  // one page at a time for this view
    follow(service_->fetchPropose([] {}));
}

// Handles success and failure alike. The error is logged even if the view has gone, as that
// touches no member. The gate must end after a failure too, or scrolling would fetch no further
// page.
void IssuesView::follow(core::Task<void> task) {
    auto token = context_.liveness();
    task.onComplete([this, token, task] {
        if (task.failed()) util::debugLog("Issues not fetched: " + core::describe(task.error()));
        if (!alive(token)) return;
        gate_.end();
        sync();
    });
}

void IssuesView::refresh() {
    if (!service_) return;
    // Tells the next sync() to rebuild. Otherwise a refreshed list at least as long as the shown
    // one would pass for the old list with more after it.
    replaced_ = true;
    gate_.begin();
    follow(service_->refreshPropose([] {}));
}

// Opening the search only reveals and focuses the field, and the list stays until a search
// succeeds. Closing it throws the list away, whether or not a search was made.
void IssuesView::toggleSearch() {
    if (!service_) return;
    searchShown_ = !searchShown_;
    searchToggle_.set_image_from_icon_name(searchShown_ ? "window-close-symbolic" : "system-search-symbolic");
    searchToggle_.set_tooltip_text(caps(searchShown_ ? "hide-search" : "show-search"));
    searchRow_.set_reveal_child(searchShown_);
    if (searchShown_) {
        search_->field().grab_focus();
        return;
    }
    // Back from the search results: the list starts again at the first page.
    service_->proposed.clear();
    service_->page = 0;
    replaced_ = true;
    // Without this reset firstFetch() would return at once and the cleared list would stay empty.
    // The sync() before it takes the old cards away while the first page loads.
    firstFetchDone_ = false;
    sync();
    firstFetch();
}

void IssuesView::runSearch(const std::string& text) {
    if (!service_) return;
    service::SearchRequest request;
    request.q = text;
    auto token = context_.liveness();
    [](IssuesView* self, std::weak_ptr<bool> token, std::shared_ptr<service::IssueService> service,
       service::SearchRequest request) -> core::Task<void> {
        // Stays unset when the search fails, which leaves the list as it was. A search without
        // hits is a set but empty vector, and it does replace the list.
        std::optional<std::vector<model::Issue>> found;
        try {
            auto searching = service->search(std::move(request));
            found = co_await searching;
        } catch (...) {
            util::debugLog("Issue search failed: " + core::describe(std::current_exception()));
        }
        // A result for a page that has gone leaves the service's list as it is.
        if (!alive(token)) co_return;
        if (found) {
            service->proposed = std::move(*found);
            self->replaced_ = true;
        }
        self->sync();
    }(this, token, service_, std::move(request));
}

// Brings cards and stack in line with the service's list. It is called after each change of that
// list, and it uses up replaced_, so the next fetched page is appended again.
void IssuesView::sync() {
    if (!service_ || !page_) return;
    const auto& items = service_->proposed;
    // The list's width once it has one, else the page's; the window's until then.
    auto* top = get_toplevel();
    // GTK reports a width of 1 for a widget not yet allocated, so only larger values count. A
    // guess made from the window is put right by the list's size handler once the real width is
    // known.
    double width = listWidth_ > 1 ? listWidth_
                   : get_allocated_width() > 1 ? get_allocated_width()
                   : top && top->get_is_toplevel() ? top->get_allocated_width() - kRailCollapsed
                                                   : 0;
    cardsBox_.show(items, replaced_, width);
    replaced_ = false;
    stack_.set_visible_child(items.empty() ? "empty" : "list");
}

std::vector<IssueCard*> IssuesView::cards() const { return cardsBox_.cards(); }

IssueCardList::IssueCardList(const core::Context& context, OnPicture onPicture, ui::AppNetworkImage::Fetch fetch)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(&context), onPicture_(std::move(onPicture)), fetch_(std::move(fetch)) {}

// Builds cards only from shown_ onwards: with 20 shown and 30 items, cards 20 to 29 are made. A
// rebuild sets shown_ to 0, so the same loop then builds them all.
void IssueCardList::show(const std::vector<model::Issue>& items, bool replaced, double width) {
    auto update = listUpdate(shown_, items.size(), replaced);
    if (update.rebuild) {
        // get_children() returns a vector of its own, so removing children does not disturb the
        // loop.
        for (auto* child : get_children()) {
            remove(*child);
            delete child;
        }
        shown_ = 0;
    }
    for (std::size_t i = shown_; i < items.size(); ++i) {
        auto* card = Gtk::manage(new IssueCard(*context_, items[i], width, onPicture_, fetch_));
        pack_start(*card, false, false);
        card->show_all();
    }
    shown_ = items.size();
}

// Each card decides for itself whether its present grid still fits.
void IssueCardList::layoutFor(double width) {
    for (auto* card : cards()) card->layoutMedia(width);
}

std::vector<IssueCard*> IssueCardList::cards() const {
    std::vector<IssueCard*> out;
    // The const overload yields const widgets, while callers such as layoutFor() need cards they
    // can change.
    for (auto* w : const_cast<IssueCardList*>(this)->get_children())
        if (auto* c = dynamic_cast<IssueCard*>(w)) out.push_back(c);
    return out;
}

// The returned pointer is not kept, as the dialog closes itself through its own layer.
void IssuesView::openViewer(const std::vector<std::string>& sources, std::size_t index) {
    MediaDialog::open(context_, sources, index, fetch_);
}

}  // namespace pyrane::module::management
