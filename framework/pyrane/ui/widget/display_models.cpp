/*
 * Holds the display rules as plain logic that can run without a window. CarouselModel decides
 * which page is current, and CarouselMotion separately works out where the strip stands at a time
 * the caller passes in; neither calls the other. Positions are computed on request from the last
 * move's start, target and time, so no timer runs here. The remaining functions turn records into
 * text, order or link decisions for the widgets.
 */
#include "pyrane/ui/widget/display_models.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "pyrane/platform/plugins.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

bool CarouselModel::autoplayTick() {
    if (!autoplay_ || touched_ || pages_ < 2) return false;
    index_ = (index_ + 1) % pages_;
    return true;
}

// A direction of 0 counts as forward. Autoplay stops even when there are no pages.
void CarouselModel::swipe(int direction) {
    autoplay_ = false;
    if (pages_ == 0) return;
    // The index is unsigned, so going back adds pages_ - 1 and does not subtract 1: from page 0 of
    // 4 it gives 3.
    index_ = direction >= 0 ? (index_ + 1) % pages_ : (index_ + pages_ - 1) % pages_;
}

void CarouselModel::press(std::size_t page) {
    // Stops autoplay even for a page out of range, which otherwise changes nothing.
    autoplay_ = false;
    if (page < pages_) index_ = page;
}

double CarouselModel::pageWidth(double carouselWidth, double windowWidth) {
    return carouselWidth * (windowWidth > 800 ? 0.45 : 0.8);
}

namespace {

// Slow start, slow end.
double easeInOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    // Two mirrored cubic halves that meet at 0.5: t = 0.25 gives 0.0625 and t = 0.75 gives 0.9375.
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

}  // namespace

void CarouselMotion::toPage(std::size_t page, Time now) {
    if (pages_ == 0 || page >= pages_) return;
    long n = long(pages_);
    // The target can be negative, and so can its remainder; adding n and reducing again gives a
    // true page. With 4 pages, target -1 becomes page 3.
    long current = ((target_ % n) + n) % n;
    // Keeps the rounds already travelled, so the strip does not unwind: at target 5 of 4 pages the
    // current page is 1, and going to page 3 moves to 7.
    moveTo(target_ + long(page) - current, now);
}

void CarouselMotion::follow(double pages) { dragged_ = pages; }

void CarouselMotion::moveTo(long slot, Time now) {
    // Must come first: position depends on the fields changed below. Reading it now lets a move
    // that interrupts another move or a drag start from where the strip stands, without a jump.
    from_ = position(now);
    dragged_ = 0;
    startedAt_ = now;
    target_ = pages_ < 2 ? 0 : slot;
}

double CarouselMotion::position(Time now) const {
    // A drag of exactly 0 means no drag, so the strip then follows its animation again.
    if (dragged_ != 0) return double(target_) + dragged_;
    if (now >= startedAt_ + kDuration) return double(target_);
    double t = std::chrono::duration<double>(now - startedAt_) / std::chrono::duration<double>(kDuration);
    return from_ + (double(target_) - from_) * easeInOut(t);
}

std::vector<CarouselSlot> CarouselMotion::slots(double stripWidth, double pageWidth, Time now) const {
    std::vector<CarouselSlot> out;
    if (pages_ == 0 || pageWidth <= 0) return out;
    double at = position(now);
    // A single page does not wrap: it stays centred at full size, whatever the position.
    if (pages_ == 1) {
        out.push_back({0, stripWidth / 2, 1});
        return out;
    }
    // Every slot whose page could reach into the strip, nearest first out to the edges.
    long reach = long(std::ceil(stripWidth / 2 / pageWidth)) + 1;
    long n = long(pages_);
    // `k` counts unbounded slots, not pages. In a strip of 600 with pages of 400 and the position
    // at 0, it runs from -2 to 2. Slots -1 and 1 have scale 0.7 and centres -100 and 700, so their
    // half width of 140 still reaches in; slots -2 and 2 are left out. With 4 pages that shows
    // pages 3, 0 and 1.
    for (long k = long(std::floor(at)) - reach; k <= long(std::ceil(at)) + reach; ++k) {
        double distance = double(k) - at;
        double scale = 1 - kEnlarge * std::min(std::abs(distance), 1.0);
        double centre = stripWidth / 2 + distance * pageWidth;
        double half = pageWidth * scale / 2;
        if (centre + half <= 0 || centre - half >= stripWidth) continue;
        out.push_back({std::size_t(((k % n) + n) % n), centre, scale});
    }
    return out;
}

std::string locationText(const std::optional<model::Location>& location) {
    if (!location) return {};
    std::string out;
    for (const auto* part : {&location->city, &location->region, &location->postalCode})
        if (*part && !(*part)->empty()) out += (out.empty() ? "" : ", ") + **part;
    if (!out.empty()) return out;
    // Coordinates count only as a pair of finite numbers; with one missing, infinite or not a
    // number, the text is empty.
    if (!location->latitude || !location->longitude) return {};
    if (!std::isfinite(*location->latitude) || !std::isfinite(*location->longitude)) return {};
    return fmt::format("{:.6f}, {:.6f}", *location->latitude, *location->longitude);
}

std::vector<const model::DescriptionSection*> orderedSections(const model::Description& description) {
    std::vector<const model::DescriptionSection*> out;
    out.reserve(description.sections.size());
    // The result points into `description`, so it is valid only while that record lives and its
    // section list is unchanged.
    for (const auto& s : description.sections) out.push_back(&s);
    std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->order < b->order; });
    return out;
}

AnchorView anchorView(const model::AnchorDescriptionElement& anchor) {
    AnchorView view;
    // Accepts absolute addresses only, so a relative one such as "terms.html" comes back null and
    // is sorted out below. The encoded flag keeps percent escapes as they were written.
    GUri* uri = g_uri_parse(anchor.url.c_str(), GUriFlags(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED), nullptr);
    if (!uri) {
        // A relative reference parses leniently too: it shows as text, having nowhere to open.
        char* resolved = anchor.url.empty() ? nullptr
                                            : g_uri_resolve_relative("http://relative.invalid/", anchor.url.c_str(),
                                                                     G_URI_FLAGS_PARSE_RELAXED, nullptr);
        bool hasScheme = anchor.url.find(':') != std::string::npos && g_uri_peek_scheme(anchor.url.c_str());
        // An address with a scheme that still failed to parse is broken, not relative, so the view
        // stays hidden.
        if (!resolved || hasScheme) {
            g_free(resolved);
            return view;
        }
        g_free(resolved);
        view.shown = true;
        view.text = anchor.label ? *anchor.label : anchor.url;
        view.address = anchor.url;
        return view;
    }
    char* text = g_uri_to_string(uri);
    view.address = text ? text : anchor.url;
    g_free(text);
    std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    for (auto& c : scheme) c = char(g_ascii_tolower(c));
    const char* host = g_uri_get_host(uri);
    // The scheme alone is not enough: a web address also needs a host, and a mailto address
    // something after the colon.
    bool web = (scheme == "http" || scheme == "https") && host && *host;
    bool mail = scheme == "mailto" && g_uri_get_path(uri) && *g_uri_get_path(uri);
    // `host` and the path belong to `uri`, so it may be released only after both checks above.
    g_uri_unref(uri);
    view.shown = true;
    view.opens = web || mail;
    view.text = anchor.label ? *anchor.label : anchor.url;
    return view;
}

// Passes the address on as given and does nothing when no launcher is registered. Whether it may
// open is for the caller to decide first, as AnchorElementWidget does through opens_.
void openThroughLauncher(const std::string& address) {
    auto launcher = platform::plugins().urlLauncher;
    if (!launcher) return;
    auto launching = launcher->launch(address);
    launching.onComplete([launching] { (void)launching.error(); });
}

std::string phoneButtonText(const std::function<std::string(const std::string&)>& translate) {
    return util::capitalize(translate("show-phone-number"));
}

// A phone number is returned exactly as stored; an offer without a contact or without a phone
// gives the translated word for unknown.
std::string revealedPhoneText(const model::Offer& offer,
                              const std::function<std::string(const std::string&)>& translate) {
    if (offer.contact && offer.contact->phone) return *offer.contact->phone;
    return util::capitalize(translate("unknown"));
}

}  // namespace pyrane::ui
