#pragma once
// The rules of the framework's display elements, without the toolkit: the media carousel's pages,
// the place line, the order of description sections, which anchors may open, and the contact
// button's text.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/model/records.hpp"

namespace pyrane::ui {

// The carousel's current page and its autoplay. Autoplay, once stopped by the user, stays off.
class CarouselModel {
public:
    explicit CarouselModel(std::size_t pages) : pages_(pages) {}
    std::size_t pages() const { return pages_; }
    std::size_t index() const { return index_; }
    bool autoplay() const { return autoplay_; }
    // Autoplay holds while the carousel is being touched.
    void setTouched(bool touched) { touched_ = touched; }
    bool touched() const { return touched_; }

    // The autoplay step: the next page, wrapping; nothing while stopped or touched. True when it moved.
    bool autoplayTick();
    // A swipe by hand (+1 forward, -1 back), wrapping: autoplay stops for good.
    void swipe(int direction);
    // A page button: autoplay stops for good, then that page shows.
    void press(std::size_t page);

    // One page's width: 45 % of the carousel when the window is wider than 800, else 80 %.
    static double pageWidth(double carouselWidth, double windowWidth);
    static constexpr double kAspect = 16.0 / 9.0;

private:
    std::size_t pages_;
    std::size_t index_ = 0;
    bool autoplay_ = true;
    bool touched_ = false;
};

// One page as the strip draws it: its centre across the strip and its scale about that centre.
struct CarouselSlot {
    std::size_t page = 0;
    double centre = 0;
    double scale = 1;
    bool operator==(const CarouselSlot&) const = default;
};

// Where the carousel's strip stands, in pages. The position is unbounded and a page is the position
// modulo the page count, so going on from the last page to the first keeps moving forward. At rest
// it is a whole page; a move eases there over 800 ms from wherever the strip stood, and a drag
// holds it off the whole page by the dragged distance.
class CarouselMotion {
public:
    using Time = std::chrono::microseconds;
    static constexpr Time kDuration = std::chrono::milliseconds(800);
    // Pages away from the centre shrink by this much, down to 1 - kEnlarge one page away.
    static constexpr double kEnlarge = 0.3;

    explicit CarouselMotion(std::size_t pages) : pages_(pages) {}
    // The whole page the strip rests on, or moves to.
    long target() const { return target_; }
    // Moves `steps` pages on (negative: back).
    void step(int steps, Time now) { moveTo(target_ + steps, now); }
    // Moves to `page` within the current round: forward for a later page, back for an earlier one.
    void toPage(std::size_t page, Time now);
    // While dragged: the strip stands `pages` off its whole page, with no animation.
    void follow(double pages);
    // Back onto the whole page after a drag too short to be a swipe.
    void settle(Time now) { moveTo(target_, now); }

    double position(Time now) const;
    bool moving(Time now) const { return dragged_ == 0 && now < startedAt_ + kDuration && from_ != double(target_); }
    // The pages that show in a strip `stripWidth` wide, with pages `pageWidth` wide at full size.
    // With two or more pages the strip wraps, so a page may show on both sides.
    std::vector<CarouselSlot> slots(double stripWidth, double pageWidth, Time now) const;

private:
    void moveTo(long slot, Time now);
    std::size_t pages_;
    long target_ = 0;
    double from_ = 0;
    Time startedAt_{0};
    double dragged_ = 0;
};

// The one line of a place: city, region and postal code that are there, joined by ", "; else both
// coordinates with six decimals; else the empty text.
std::string locationText(const std::optional<model::Location>& location);

// The sections in ascending `order`; sections of one order keep their list order.
std::vector<const model::DescriptionSection*> orderedSections(const model::Description& description);

// How an anchor shows. Anchors come from other users' offers, so only absolute http, https and
// mailto addresses open; any other address is plain text.
struct AnchorView {
    bool shown = false;      // false: the address does not parse, nothing shows
    bool opens = false;      // a link that opens `address`
    std::string text;        // the label, or the address when there is none
    std::string address;     // the parsed address, also the tooltip
};
AnchorView anchorView(const model::AnchorDescriptionElement& anchor);

// Opens an address with the desktop's URL opener, when one is registered; a failure to open is
// the desktop's to report.
void openThroughLauncher(const std::string& address);

// The contact button's text before any press, and after one. `translate` maps a key to its text.
std::string phoneButtonText(const std::function<std::string(const std::string&)>& translate);
std::string revealedPhoneText(const model::Offer& offer,
                              const std::function<std::string(const std::string&)>& translate);

}  // namespace pyrane::ui
