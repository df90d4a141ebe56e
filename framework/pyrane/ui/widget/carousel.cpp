/*
 * Shows a set of pictures as sliding pages, with numbered buttons below. Two objects hold the
 * state: model_ knows the current page and whether autoplay still runs, and motion_ turns a moment
 * in time into slots, each with a page, a centre and a scale. A drag, a button press and the
 * autoplay timer each change both, then call animate() and redraw(). Those queue an allocation of
 * the strip, which asks motion_ for its slots again when it allocates and when it draws. With no
 * media, a blank box is built and neither strip, buttons nor timers exist.
 */
#include "pyrane/ui/widget/carousel.hpp"

#include <cmath>

#include "pyrane/ui/style/theme.hpp"

namespace pyrane::ui {

namespace {

// A drag wider than this counts as a swipe.
constexpr double kSwipeDistance = 30;

// The colour's own top byte is ignored and `alpha` (0 to 255) is used instead: 0xFF2196F3 with
// alpha 128 gives "rgba(33,150,243,0.501961)".
std::string rgba(std::uint32_t argb, int alpha) {
    return "rgba(" + std::to_string((argb >> 16) & 0xFF) + "," + std::to_string((argb >> 8) & 0xFF) + "," +
           std::to_string(argb & 0xFF) + "," + std::to_string(alpha / 255.0) + ")";
}

// The round page buttons: outlined in the primary colour, the current one filled at alpha 128.
Glib::RefPtr<Gtk::CssProvider> buttonStyle() {
    // Built on the first call and shared by the buttons of every carousel, so the primary colour
    // is the one the theme had at that moment.
    static Glib::RefPtr<Gtk::CssProvider> css = [] {
        auto p = Gtk::CssProvider::create();
        auto primary = Theme::lightTheme.primary;
        p->load_from_data(".pyrane-carousel-button { border-radius: 50%; min-width: 28px; min-height: 28px; padding: 0;"
                          " border: 2px solid " + rgba(primary, 255) + "; background-image: none; }"
                          ".pyrane-carousel-button.pyrane-current { background-color: " + rgba(primary, 128) + "; }");
        return p;
    }();
    return css;
}

}  // namespace

// The pages' row. Each page is allocated, full size, at the slot nearest the middle where it shows
// (so that its own redraws fall where it is drawn: a page drawn smaller stays inside its
// allocation), and drawn at every slot where it shows, scaled about the slot's centre.
class CarouselStrip : public Gtk::Fixed {
public:
    // Motion and loop are kept by reference and must outlive the strip. In MediaCarousel, motion_
    // is declared before strip_, so it is destroyed after the strip's holder.
    CarouselStrip(const CarouselMotion& motion, core::EventLoop& loop, int width, int pageWidth, int pageHeight)
        : motion_(motion), loop_(loop), width_(width), pageWidth_(pageWidth), pageHeight_(pageHeight) {}
    // The order of the calls matters: a page's place in pages_ is the number that slot.page refers
    // to. The position 0, 0 is a placeholder that on_size_allocate() replaces.
    void addPage(Gtk::Widget& page) {
        put(page, 0, 0);
        pages_.push_back(&page);
    }

protected:
    // The strip asks for a fixed size, whatever its pages request, so a picture that arrives
    // cannot change the layout around it.
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
    void get_preferred_width_vfunc(int& minimum, int& natural) const override { minimum = natural = width_; }
    void get_preferred_height_vfunc(int& minimum, int& natural) const override { minimum = natural = pageHeight_; }
    void get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const override {
        minimum = natural = width_;
    }
    void get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const override {
        minimum = natural = pageHeight_;
    }

    void on_size_allocate(Gtk::Allocation& allocation) override {
        set_allocation(allocation);
        double width = allocation.get_width();
        auto slots = motion_.slots(width, pageWidth_, loop_.now());
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            // A page that shows nowhere waits one strip away, out of sight.
            double centre = -width;
            // Of several slots with the same page the one nearest the middle wins. In a strip 400
            // wide, centres 20 and 420 lie 180 and 220 from the middle, so 20 is taken.
            for (const auto& slot : slots)
                if (slot.page == i && std::abs(slot.centre - width / 2) < std::abs(centre - width / 2)) centre = slot.centre;
            int minimum = 0, natural = 0;
            // The results are unused, but GTK expects a widget to be asked for its size before it
            // is allocated and warns otherwise.
            pages_[i]->get_preferred_width(minimum, natural);
            pages_[i]->get_preferred_height(minimum, natural);
            // From centre to top left corner: a page 300 wide centred at 200 starts 50 from the
            // strip's left edge.
            Gtk::Allocation page(allocation.get_x() + int(std::lround(centre - pageWidth_ / 2.0)),
                                 allocation.get_y() + (allocation.get_height() - pageHeight_) / 2, pageWidth_, pageHeight_);
            pages_[i]->size_allocate(page);
        }
        // A page that changed (a picture arrived) may also show as a copy at another slot.
        queue_draw();
    }

    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        Gtk::Allocation own = get_allocation();
        double width = own.get_width(), height = own.get_height();
        // Pages at the sides may reach past the strip's edges; the clip cuts them off there.
        cr->rectangle(0, 0, width, height);
        cr->clip();
        for (const auto& slot : motion_.slots(width, pageWidth_, loop_.now())) {
            auto* page = pages_[slot.page];
            Gtk::Allocation at = page->get_allocation();
            cr->save();
            // These steps put the page's middle on the slot's centre and scale about it. A page
            // 300 wide at centre 350 with scale 0.8 spans 230 to 470.
            cr->translate(slot.centre, height / 2);
            cr->scale(slot.scale, slot.scale);
            cr->translate(-pageWidth_ / 2.0, -pageHeight_ / 2.0);
            // Drawing a child moves to its allocation; the slot decides where it shows instead.
            cr->translate(own.get_x() - at.get_x(), own.get_y() - at.get_y());
            propagate_draw(*page, cr);
            cr->restore();
        }
        // The base handler is not called: it would draw the pages once more, unscaled, at their
        // allocations.
        return true;
    }

private:
    const CarouselMotion& motion_;
    core::EventLoop& loop_;
    int width_, pageWidth_, pageHeight_;
    // Not owned here; the pages are children of the container.
    std::vector<Gtk::Widget*> pages_;
};

MediaCarousel::MediaCarousel(const core::Context& parent, const std::optional<model::TextSet>& media, double width,
                             double windowWidth, AppNetworkImage::Fetch fetch, core::EventLoop& loop)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      context_(&parent),
      loop_(&loop),
      model_(media ? media->size() : 0),
      motion_(media ? media->size() : 0) {
    get_style_context()->add_class("pyrane-media-carousel");
    // Rounding could give 0 for a very narrow carousel; at least one pixel keeps the sizes valid
    // and the division by pageWidth_ in the drag handler defined.
    int pageWidth = std::max(1, int(std::lround(CarouselModel::pageWidth(width, windowWidth))));
    int pageHeight = std::max(1, int(std::lround(pageWidth / CarouselModel::kAspect)));
    pageWidth_ = pageWidth;
    if (!media || media->empty()) {
        // Nothing to page through: an empty white box of the page's size.
        blank_.set_size_request(pageWidth, pageHeight);
        blank_.set_halign(Gtk::ALIGN_CENTER);
        blank_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
            // Its own box only: a paint would cover whatever is drawn around it.
            cr->rectangle(0, 0, blank_.get_allocated_width(), blank_.get_allocated_height());
            cr->set_source_rgb(1, 1, 1);
            cr->fill();
            return true;
        });
        pack_start(blank_, false, false);
        // pages_ stays empty and pagesStrip_ null, which redraw() and animate() check for.
        return;
    }
    pagesStrip_ = Gtk::manage(
        new CarouselStrip(motion_, loop, std::max(1, int(std::lround(width))), pageWidth, pageHeight));
    for (const auto& source : media->items) {
        auto* image = Gtk::manage(new AppNetworkImage(context_, source, pageWidth, pageHeight, fetch));
        pages_.push_back(image);
        pagesStrip_->addPage(*image);
    }
    strip_.set_halign(Gtk::ALIGN_CENTER);
    strip_.add(*pagesStrip_);
    // The event box's window delivers just the events in its mask, and the drag gesture needs
    // these three.
    strip_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
    pack_start(strip_, false, false);

    // The widget does not own its gesture in GTK 3, so drag_ must hold it for swipes to keep
    // working.
    drag_ = Gtk::GestureDrag::create(strip_);
    drag_->signal_drag_begin().connect([this](double, double) { model_.setTouched(true); });
    drag_->signal_drag_update().connect([this](double dx, double) {
        // The strip follows the pointer: dragging leftwards brings the next page in.
        motion_.follow(-dx / pageWidth_);
        pagesStrip_->queue_allocate();
    });
    drag_->signal_drag_end().connect([this](double dx, double) {
        model_.setTouched(false);
        // A short drag slides back and leaves autoplay's timer running. At 29 the strip settles;
        // at exactly 30 it already swipes.
        if (std::abs(dx) < kSwipeDistance) {
            motion_.settle(loop_->now());
        } else {
            int direction = dx < 0 ? 1 : -1;
            // Model and motion get the same direction, or the highlighted button and the page in
            // the middle would part. Cancelling the timer ends autoplay for good, as only the
            // constructor and the timer's own callback schedule it.
            model_.swipe(direction);
            timer_.cancel();
            motion_.step(direction, loop_->now());
        }
        animate();
        redraw();
    });

    buttonRow_.set_halign(Gtk::ALIGN_CENTER);
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        auto* button = Gtk::manage(new Gtk::Button(std::to_string(i + 1)));
        auto style = button->get_style_context();
        // One step above the application's priority, so these rules win over an application-wide
        // style sheet.
        style->add_provider(buttonStyle(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        style->add_class("pyrane-carousel-button");
        button->signal_clicked().connect([this, i] {
            model_.press(i);
            timer_.cancel();
            motion_.toPage(i, loop_->now());
            animate();
            redraw();
        });
        buttons_.push_back(button);
        buttonRow_.pack_start(*button, false, false);
    }
    pack_start(buttonRow_, false, false);
    redraw();
    scheduleAutoplay();
}

// Both callbacks hold a plain pointer to the carousel, so neither may stay pending after it.
MediaCarousel::~MediaCarousel() {
    timer_.cancel();
    frame_.cancel();
}

// Each timer fires once and arms the next one itself, also when autoplayTick() declines to move.
// The chain ends when the model's autoplay is off, and does not start with fewer than two pages.
void MediaCarousel::scheduleAutoplay() {
    if (!model_.autoplay() || pages_.size() < 2) return;
    auto alive = context_.liveness();
    timer_ = loop_->postDelayed(kAutoplayPeriod, [this, alive] {
        // Checked before any member is touched: the token tells whether the carousel still exists.
        auto still = alive.lock();
        if (!still || !*still) return;
        if (model_.autoplayTick()) {
            motion_.step(1, loop_->now());
            animate();
            redraw();
        }
        scheduleAutoplay();
    });
}

// At most one frame is pending, so calls from several handlers join the running chain instead of
// adding a second one.
void MediaCarousel::animate() {
    if (frame_.active() || !pagesStrip_) return;
    auto alive = context_.liveness();
    frame_ = loop_->postDelayed(std::chrono::milliseconds(16), [this, alive] {
        auto still = alive.lock();
        if (!still || !*still) return;
        // Cleared first, so that the animate() call below finds no pending frame and can post the
        // next.
        frame_ = {};
        pagesStrip_->queue_allocate();
        // The last frame lands exactly on the page.
        if (motion_.moving(loop_->now())) animate();
    });
}

// Moves the highlight to the model's current page and has the strip place its pages anew.
void MediaCarousel::redraw() {
    if (pages_.empty()) return;
    pagesStrip_->queue_allocate();
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto style = buttons_[i]->get_style_context();
        if (i == model_.index()) style->add_class("pyrane-current");
        else style->remove_class("pyrane-current");
    }
}

}  // namespace pyrane::ui
