/*
 * Loads a picture for a GTK box, decodes it to the box's size and puts it in place of the download
 * indicator, or puts an error view there. The AppNetworkImage constructor starts a coroutine that
 * gets the bytes, keeps them and hands over to decodeToFit, which ends in showPicture. Later calls
 * to resize and roundCorners work from the kept bytes and the kept picture, so they need no new
 * download. The widget can be destroyed during any wait, so the coroutines check the liveness flag
 * before they touch its members again.
 */
#include "pyrane/ui/network_image.hpp"

#include <cmath>

#include "pyrane/client/http.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/service/access.hpp"
#include "pyrane/ui/picture_cache.hpp"
#include "pyrane/ui/widget/decorations_paint.hpp"
#include "pyrane/ui/widgets.hpp"

namespace pyrane::ui {

std::string pictureUrl(const std::string& source, const std::string& host) {
    return pictureAddress(source, host).value_or("");
}

PictureProgressIndicator::PictureProgressIndicator() {
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
    spinner_.set_size_request(32, 32);
    spinner_.start();
    ring_.set_size_request(32, 32);
    ring_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        double w = ring_.get_allocated_width(), h = ring_.get_allocated_height();
        // The stroke is 4 wide and reaches 2 beyond the radius, so taking off 3 leaves one pixel
        // free. In a 32 by 32 area the radius is 13 and the ring ends at 15.
        double r = std::min(w, h) / 2 - 3;
        auto colour = ring_.get_style_context()->get_color(ring_.get_state_flags());
        cr->set_line_width(4);
        cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), 0.2);
        cr->arc(w / 2, h / 2, r, 0, 2 * M_PI);
        cr->stroke();
        cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), 1);
        // Angles start at the right and grow clockwise, so -M_PI / 2 is the top. A fraction of
        // 0.25 ends at angle 0, a quarter turn on.
        cr->arc(w / 2, h / 2, r, -M_PI / 2, -M_PI / 2 + 2 * M_PI * fraction_.value_or(0));
        cr->stroke();
        return true;
    });
    add(spinner_, "indeterminate");
    add(ring_, "determinate");
    set_visible_child(spinner_);
}

// Can go back from the ring to the spinner: a later call whose numbers give no fraction clears the
// old one.
void PictureProgressIndicator::setProgress(std::int64_t received, std::int64_t total) {
    fraction_ = downloadFraction(received, total);
    if (fraction_) {
        set_visible_child(ring_);
        ring_.queue_draw();
    } else {
        set_visible_child(spinner_);
    }
}

AppNetworkImage::AppNetworkImage(const core::Context& parent, std::string source, int size, Fetch fetch)
    : AppNetworkImage(parent, std::move(source), size, size, std::move(fetch)) {}

AppNetworkImage::AppNetworkImage(const core::Context& parent, std::string source, int width, int height, Fetch fetch)
    : context_(&parent), width_(width), height_(height) {
    get_style_context()->add_class("pyrane-network-image");
    set_size_request(width, height);
    // The indicator goes in before the load starts. A load that reaches showPicture without
    // waiting would otherwise have its result replaced by the indicator.
    show(progress_);
    // The lambda captures nothing and takes its values as parameters. Parameters are kept in the
    // coroutine's own frame, while captures would be gone with the temporary lambda at the end of
    // this statement.
    [](AppNetworkImage* self, std::weak_ptr<bool> alive, Fetch fetch, std::string source) -> core::Task<void> {
        auto shown = [&alive] {
            auto still = alive.lock();
            return still && *still;
        };
        PictureBytes bytes;
        try {
            if (fetch) {
                auto fetching = fetch(std::move(source));
                bytes = std::make_shared<const std::string>(co_await fetching);
            } else {
                // A client provided above the view (a page's own) comes before the registry's.
                auto http = self->context_.findShared<client::HttpClient>();
                if (!http) {
                    auto getting = launch::get<client::HttpClient>();
                    http = co_await getting;
                    if (!shown()) co_return;
                }
                auto address = pictureAddress(source, http->host);
                // Thrown inside the try block, so a refused source ends in the same error view as
                // a failed download.
                if (!address) throw std::invalid_argument("refused picture source");
                // The progress lands on the loop; the view may be gone by then.
                auto progress = [self, alive](std::int64_t received, std::int64_t total) {
                    auto still = alive.lock();
                    if (still && *still) self->progress_.setProgress(received, total);
                };
                auto fetching = PictureFetcher::shared().fetch(*address, http, progress);
                bytes = co_await fetching;
            }
        } catch (...) {
            bytes.reset();
        }
        // Checked before `self` is used on either path, after a failure as well as after a
        // success.
        if (!shown()) co_return;
        if (!bytes) {
            self->showPicture(nullptr);
            co_return;
        }
        self->bytes_ = std::move(bytes);
        auto decoding = self->decodeToFit(alive);
        co_await decoding;
    }(this, context_.liveness(), std::move(fetch), std::move(source));
}

// A resize during a decode only changes width_ and height_. If a decode for 100 by 100 returns
// when the box is 200 by 200, the loop decodes again and the first result is never shown.
core::Task<void> AppNetworkImage::decodeToFit(std::weak_ptr<bool> alive) {
    if (decoding_) co_return;  // the run under way picks up the new size
    decoding_ = true;
    auto shown = [&alive] {
        auto still = alive.lock();
        return still && *still;
    };
    Pixbuf picture;
    int w = 0, h = 0;
    do {
        w = width_;
        h = height_;
        try {
            auto decoding = decodePicture(bytes_, w, h);
            picture = co_await decoding;
        } catch (...) {
            // A failure does not leave the loop: if the size changed meanwhile, the next round
            // tries again, and only the last round's result counts.
            picture.reset();
        }
        if (!shown()) co_return;
    } while (w != width_ || h != height_);
    decoding_ = false;
    showPicture(picture);
}

void AppNetworkImage::resize(int width, int height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    set_size_request(width, height);
    // Still loading: the decode to come reads the new size; failed: nothing to fit.
    if (state_ == State::shown && bytes_) decodeToFit(context_.liveness());
}

// After a failure, resize and roundCorners only store their values, because both act on the
// picture only in the shown state.
void AppNetworkImage::showPicture(const std::shared_ptr<GdkPixbuf>& picture) {
    if (!picture) {
        state_ = State::failed;
        show(*makeErrorInfo());
        return;
    }
    state_ = State::shown;
    picture_ = picture;
    if (cornerRadius_ > 0) {
        // Drawn once into a surface of its own: the picture's box already has the final size.
        int w = gdk_pixbuf_get_width(picture.get()), h = gdk_pixbuf_get_height(picture.get());
        // A new ARGB32 surface starts transparent, so the corners that the clip leaves out stay
        // see-through.
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
        auto cr = Cairo::Context::create(surface);
        paint::roundedRectangle(cr, 0, 0, w, h, cornerRadius_);
        cr->clip();
        gdk_cairo_set_source_pixbuf(cr->cobj(), picture.get(), 0, 0);
        cr->paint();
        image_.set(surface);
    } else {
        // The wrapper takes over one reference, so one is added for it here and picture_ keeps its
        // own.
        image_.set(Glib::wrap(GDK_PIXBUF(g_object_ref(picture.get())), false));
    }
    show(image_);
}

// picture_ holds the picture with square corners, so the radius can be changed again, even back to
// 0.
void AppNetworkImage::roundCorners(double radius) {
    cornerRadius_ = radius;
    if (state_ == State::shown && picture_) showPicture(picture_);
}

// progress_ and image_ are members, so removing them only takes them out of the box. That lets
// image_ be removed and packed again when a new picture is shown.
void AppNetworkImage::show(Gtk::Widget& w) {
    for (auto* child : get_children()) remove(*child);
    pack_start(w, true, true);
    w.show_all();
}

// An empty address counts as none. An address that fails to load gives the error view, not the
// placeholder. The widget is managed, so the container it is added to owns it.
Gtk::Widget* beingImage(const core::Context& parent, const std::optional<std::string>& imageUrl, int size,
                        AppNetworkImage::Fetch fetch) {
    if (imageUrl && !imageUrl->empty()) return Gtk::manage(new AppNetworkImage(parent, *imageUrl, size, std::move(fetch)));
    auto* placeholder = Gtk::manage(new Gtk::Image());
    placeholder->set_from_icon_name("avatar-default", Gtk::ICON_SIZE_DIALOG);
    placeholder->set_pixel_size(size);
    placeholder->get_style_context()->add_class("pyrane-user-placeholder");
    return placeholder;
}

}  // namespace pyrane::ui
