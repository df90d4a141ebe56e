#include "pyrane/ui/network_image.hpp"

#include "pyrane/client/http.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/service/access.hpp"
#include "pyrane/ui/widgets.hpp"

namespace pyrane::ui {

namespace {

core::Task<std::string> fetchThroughClient(std::string source) {
    auto getting = launch::get<client::HttpClient>();
    auto http = co_await getting;
    auto fetching = http->get(pictureUrl(source, http->host));
    auto response = co_await fetching;
    co_return std::move(response.body);
}

// The picture scaled to `size` wide, keeping its shape, then cut to a square from the top.
Glib::RefPtr<Gdk::Pixbuf> squareOf(const std::string& bytes, int size) {
    auto loader = Gdk::PixbufLoader::create();
    loader->write(reinterpret_cast<const guint8*>(bytes.data()), bytes.size());
    loader->close();
    auto picture = loader->get_pixbuf();
    if (!picture || picture->get_width() <= 0) throw std::runtime_error("not a picture");
    int height = std::max(1, picture->get_height() * size / picture->get_width());
    auto scaled = picture->scale_simple(size, height, Gdk::INTERP_BILINEAR);
    if (height <= size) return scaled;
    return Gdk::Pixbuf::create_subpixbuf(scaled, 0, 0, size, size);
}

}  // namespace

std::string pictureUrl(const std::string& source, const std::string& host) {
    if (source.starts_with("http")) return source;
    // An asset id comes from the service's records: one path segment, never a way elsewhere.
    return host + "/api/v1/assets/" + service::pathSegment(source);
}

AppNetworkImage::AppNetworkImage(const core::Context& parent, std::string source, int size, Fetch fetch)
    : context_(&parent) {
    get_style_context()->add_class("pyrane-network-image");
    set_size_request(size, size);
    spinner_.start();
    show(spinner_);
    if (!fetch) fetch = fetchThroughClient;
    [](AppNetworkImage* self, std::weak_ptr<bool> alive, Fetch fetch, std::string source, int size) -> core::Task<void> {
        Glib::RefPtr<Gdk::Pixbuf> picture;
        try {
            auto fetching = fetch(std::move(source));
            auto bytes = co_await fetching;
            picture = squareOf(bytes, size);
        } catch (...) {
        }
        auto still = alive.lock();
        if (!still || !*still) co_return;
        if (!picture) {
            self->state_ = State::failed;
            self->show(*makeErrorInfo());
            co_return;
        }
        self->state_ = State::shown;
        self->image_.set(picture);
        self->show(self->image_);
    }(this, context_.liveness(), std::move(fetch), std::move(source), size);
}

void AppNetworkImage::show(Gtk::Widget& w) {
    for (auto* child : get_children()) remove(*child);
    pack_start(w, true, true);
    w.show_all();
}

Gtk::Widget* beingImage(const core::Context& parent, const std::optional<std::string>& imageUrl, int size,
                        AppNetworkImage::Fetch fetch) {
    if (imageUrl && !imageUrl->empty()) return Gtk::manage(new AppNetworkImage(parent, *imageUrl, size, std::move(fetch)));
    auto* placeholder = Gtk::manage(new Gtk::Image());
    placeholder->set_from_icon_name("avatar-default", Gtk::ICON_SIZE_DIALOG);
    placeholder->set_pixel_size(size);
    placeholder->get_style_context()->add_class("pyrane-user-placeholder");
    return placeholder;
}

OfferEntryWidget::OfferEntryWidget(const core::Context& parent, const model::Offer& offer, bool tile,
                                   double windowWidth, AppNetworkImage::Fetch fetch)
    : context_(&parent), id_(offer.id) {
    get_style_context()->add_class("pyrane-offer-card");
    auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    content->set_border_width(tile ? 16 : 6);
    auto* first = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    first->set_valign(Gtk::ALIGN_CENTER);
    if (offer.id && offer.media && !offer.media->empty()) {
        thumbnail_ = Gtk::manage(
            new AppNetworkImage(parent, offer.media->items.front(), std::max(1, int(windowWidth / 5.5)), std::move(fetch)));
        first->pack_start(*thumbnail_, false, false);
    }
    auto* titleLine = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    auto* title = Gtk::manage(new Gtk::Label());
    title->set_text(offer.title);
    Pango::AttrList attrs;
    auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
    auto points = Pango::Attribute::create_attr_size(18 * PANGO_SCALE);
    attrs.insert(weight);
    attrs.insert(points);
    title->set_attributes(attrs);
    title->set_xalign(0);
    title->set_line_wrap(true);
    titleLine->pack_start(*title, false, false);
    if (offer.location && offer.location->city) {
        auto* place = Gtk::manage(new Gtk::Label());
        place->set_text(*offer.location->city);
        place->set_xalign(0);
        titleLine->pack_start(*place, false, false);
    }
    first->pack_start(*titleLine, false, false);
    content->pack_start(*first, false, false);
    if (offer.price) {
        auto* price = Gtk::manage(new Gtk::Label());
        price->set_text(std::to_string(offer.price->min) + " \u2013 " + std::to_string(offer.price->max) + " " +
                        offer.price->currency);
        price->set_valign(Gtk::ALIGN_CENTER);
        price->get_style_context()->add_class("pyrane-price-tag");
        content->pack_end(*price, false, false);
    }
    spread_ = !tile && windowWidth > 680;
    content->set_halign(spread_ ? Gtk::ALIGN_FILL : Gtk::ALIGN_CENTER);
    add(*content);
    signal_clicked().connect([this] {
        routing::OffersRoute route;
        route.id = id_.value_or("");
        route.go(*context_);
    });
}

}  // namespace pyrane::ui
