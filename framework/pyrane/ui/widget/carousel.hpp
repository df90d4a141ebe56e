#pragma once
// The media carousel: a strip of picture pages with the current one in the middle, full size, and
// its neighbours peeking in smaller at both sides; numbered page buttons below; autoplay every 5 s
// on the program's event loop until the user takes over. Page changes slide in 800 ms.
#include <gtkmm.h>

#include <optional>
#include <vector>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/model/codec.hpp"
#include "pyrane/ui/network_image.hpp"
#include "pyrane/ui/widget/display_models.hpp"

namespace pyrane::ui {

class CarouselStrip;

class MediaCarousel : public Gtk::Box {
public:
    static constexpr auto kAutoplayPeriod = std::chrono::seconds(5);
    // `width`: the carousel's width; `windowWidth` picks the page-width rule.
    MediaCarousel(const core::Context& parent, const std::optional<model::TextSet>& media, double width,
                  double windowWidth, AppNetworkImage::Fetch fetch = {}, core::EventLoop& loop = core::loop());
    ~MediaCarousel() override;

    const CarouselModel& model() const { return model_; }
    const CarouselMotion& motion() const { return motion_; }
    const std::vector<Gtk::Button*>& buttons() const { return buttons_; }
    // The area that takes swipes.
    Gtk::EventBox& strip() { return strip_; }
    AppNetworkImage* page(std::size_t i) { return i < pages_.size() ? pages_[i] : nullptr; }
    bool empty() const { return pages_.empty(); }

private:
    void scheduleAutoplay();
    // Runs animation frames until the strip comes to rest.
    void animate();
    void redraw();
    core::Context context_;
    core::EventLoop* loop_;
    CarouselModel model_;
    CarouselMotion motion_;
    double pageWidth_ = 1;
    Gtk::EventBox strip_;
    CarouselStrip* pagesStrip_ = nullptr;
    Gtk::Box buttonRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::DrawingArea blank_;
    std::vector<AppNetworkImage*> pages_;
    std::vector<Gtk::Button*> buttons_;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    core::TimerHandle timer_;
    core::TimerHandle frame_;
};

}  // namespace pyrane::ui
