/*
 * Ranks the feature catalogue against typed text and holds the state, geometry and open signal of
 * the search bar that shows the hits. A query is folded, split into tokens and scored entry by
 * entry; the bar model keeps the resulting hits and moves a highlight through them. Query and
 * catalogue text go through the same folding, so matching is plain byte comparison. goToFeature
 * then leads from a chosen entry to its page and control through the ports handed in, checking
 * after each wait before the spotlight that the bar is still shown.
 */
#include "ui/widget/editor/feature_search/feature_search_model.hpp"

#include <glib.h>

#include <algorithm>
#include <chrono>

#include "pyrane/platform/localization.hpp"

namespace talvo::ui::widget::editor::feature_search {

namespace {

void appendUtf8(std::string& out, gunichar c) {
    char buffer[6];
    out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
}

// Lists lower-case letters only, so the caller lower-cases first. An empty result means the
// character is kept as it is; ß gives two letters, hence a string rather than a single char.
std::string_view fold(gunichar c) {
    switch (c) {
        case U'ą': return "a";
        case U'ć': return "c";
        case U'ę': return "e";
        case U'ł': return "l";
        case U'ń': return "n";
        case U'ó': return "o";
        case U'ś': return "s";
        case U'ź':
        case U'ż': return "z";
        case U'ä': return "a";
        case U'ö': return "o";
        case U'ü': return "u";
        case U'ß': return "ss";
        default: return {};
    }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Splits the folded query at ASCII white space: " Łódź map " gives "lodz" and "map", and a blank
// query gives no tokens.
std::vector<std::string> tokensOf(std::string_view query) {
    std::vector<std::string> tokens;
    const std::string folded = foldQuery(query);
    std::size_t i = 0;
    while (i < folded.size()) {
        while (i < folded.size() && isSpace(folded[i])) ++i;
        std::size_t start = i;
        while (i < folded.size() && !isSpace(folded[i])) ++i;
        if (i > start) tokens.emplace_back(folded.substr(start, i - start));
    }
    return tokens;
}

bool contains(std::string_view text, std::string_view token) { return text.find(token) != std::string_view::npos; }

bool isBlank(std::string_view text) { return std::ranges::all_of(text, isSpace); }

}  // namespace

std::string foldQuery(std::string_view text) {
    // Declared outside the block because text goes on viewing it after the repair. The decoding
    // loop below needs valid UTF-8, as g_utf8_get_char and g_utf8_next_char do not check it.
    std::string valid;
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        valid = made;
        g_free(made);
        text = valid;
    }
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        gunichar c = g_unichar_tolower(g_utf8_get_char(p));
        p = g_utf8_next_char(p);
        if (auto folded = fold(c); !folded.empty()) out += folded;
        else appendUtf8(out, c);
    }
    return out;
}

namespace detail {

bool startsAtWord(std::string_view text, std::string_view token) {
    if (token.empty()) return false;
    // A rejected occurrence does not end the search: in "mydo do" the token "do" fails at 2, after
    // 'y', and succeeds at 5, after the space.
    for (std::size_t at = text.find(token); at != std::string_view::npos; at = text.find(token, at + 1)) {
        if (at == 0) return true;
        // Unsigned, so that the bytes of a multi-byte UTF-8 character compare as above 127 even
        // where char is signed.
        const auto before = static_cast<unsigned char>(text[at - 1]);
        const bool wordChar = (before >= 'a' && before <= 'z') || (before >= '0' && before <= '9') || before > 127;
        if (!wordChar) return true;
    }
    return false;
}

// The tests run from strongest to weakest and the first match decides, so a token counts once per
// entry. For "map", the label "map view" gives 800, "open map" 600 and "remap" 400.
int scoreToken(std::string_view token, std::string_view label, std::string_view keywords, std::string_view trail) {
    if (label == token) return 1000;
    if (label.starts_with(token)) return 800;
    if (startsAtWord(label, token)) return 600;
    if (contains(label, token)) return 400;
    if (!keywords.empty() && startsAtWord(keywords, token)) return 300;
    if (!keywords.empty() && contains(keywords, token)) return 200;
    if (contains(trail, token)) return 100;
    return 0;
}

}  // namespace detail

std::vector<FeatureHit> searchFeatures(std::string_view query) {
    const auto tokens = tokensOf(query);
    if (tokens.empty()) return {};
    struct Scored {
        FeatureHit hit;
        std::string label;
    };
    std::vector<Scored> scored;
    for (const auto& feature : uiFeatures()) {
        std::string label = feature.label();
        const std::string foldedLabel = foldQuery(label);
        const std::string trail = foldQuery(feature.trail());
        const std::string keywords = foldQuery(feature.keywords());
        int sum = 0;
        bool all = true;
        for (const auto& token : tokens) {
            const int score = detail::scoreToken(token, foldedLabel, keywords, trail);
            // Each token has to match somewhere in the entry; one miss drops it whatever the
            // others scored. "open map" against a label folding to the same text sums 800 + 600 =
            // 1400.
            if (score == 0) {
                all = false;
                break;
            }
            sum += score;
        }
        // The hit points at the catalogue entry itself, so the entry must outlive the hits.
        if (all) scored.push_back({{&feature, sum}, std::move(label)});
    }
    // Stable: hits of equal score and label keep the catalogue's order.
    std::ranges::stable_sort(scored, [](const Scored& a, const Scored& b) {
        if (a.hit.score != b.hit.score) return a.hit.score > b.hit.score;
        // Ties go by the unfolded label, compared byte by byte.
        return a.label < b.label;
    });
    std::vector<FeatureHit> hits;
    // Cut only after sorting, so the entries dropped are the lowest ranked.
    for (std::size_t i = 0; i < scored.size() && i < kMaxHits; ++i) hits.push_back(scored[i].hit);
    return hits;
}

FeatureSearchOpenSignal& FeatureSearchOpenSignal::instance() {
    static FeatureSearchOpenSignal signal;
    return signal;
}

void FeatureSearchOpenSignal::increment() {
    ++value_;
    // The ids are copied first because a listener may add or cancel listeners, which changes the
    // map. One cancelled meanwhile is skipped by the lookup, and one added meanwhile waits for the
    // next increment.
    std::vector<int> ids;
    for (auto& [id, _] : listeners_) ids.push_back(id);
    for (int id : ids) {
        auto it = listeners_.find(id);
        if (it == listeners_.end()) continue;
        auto listener = it->second;  // a listener may cancel itself while running
        listener();
    }
}

pyrane::core::Subscription FeatureSearchOpenSignal::listen(std::function<void()> listener) {
    // Ids only count up, so cancelling an old subscription cannot remove a newer listener.
    int id = nextId_++;
    listeners_.emplace(id, std::move(listener));
    return pyrane::core::Subscription([this, id] { listeners_.erase(id); });
}

FeatureSearchOpenSignal& featureSearchOpenSignal() { return FeatureSearchOpenSignal::instance(); }

void openFeatureSearch() { featureSearchOpenSignal().increment(); }

// A window 500 wide gives 240, one 300 wide gives 140 and one 1000 wide gives 300.
double barOpenWidth(double windowWidth) { return std::clamp(windowWidth - 260, 140.0, 300.0); }

// Interpolates linearly and clamps expand, so an overshooting value stays within the two end
// widths. Half open in a window 500 wide: 24 + (240 - 24) × 0.5 = 132.
double barWidth(double expand, double windowWidth) {
    return kBarHeight + (barOpenWidth(windowWidth) - kBarHeight) * std::clamp(expand, 0.0, 1.0);
}

Rect resultsPanelRect(double windowWidth, double windowHeight, std::optional<Rect> bar, double contentHeight) {
    const double width = std::min(windowWidth - 16, 340.0);
    // Never below 8, since std::clamp needs its lower bound to be no greater than its upper one.
    const double maxLeft = std::max(8.0, windowWidth - width - 8);
    // Lines the panel's right edge up with the bar's where the 8-px margins allow. In a window 800
    // wide with the bar ending at 700, the panel is 340 wide and starts at 360; without a bar it
    // starts at 452.
    const double left = bar ? std::clamp(bar->right() - width, 8.0, maxLeft) : maxLeft;
    const double top = (bar ? bar->bottom() : 32.0) + 6;
    const double maxHeight = std::max(120.0, windowHeight - top - 12);
    return {left, top, width, std::min(maxHeight, contentHeight)};
}

double resultsContentHeight(std::size_t hits) {
    return hits == 0 ? kEmptyPanelHeight : double(hits) * kPanelRowHeight + 2 * kPanelPadding;
}

// Inverse of the layout in resultsContentHeight. With 3 hits the content is 128 high: y = 84 falls
// in row 2, while y = 125 computes row 3, the bottom padding, and gives none. Testing the top
// padding first keeps the value converted to unsigned from being negative.
std::optional<std::size_t> resultRowAt(double y, std::size_t hits) {
    if (hits == 0 || y < kPanelPadding) return std::nullopt;
    const auto row = static_cast<std::size_t>((y - kPanelPadding) / kPanelRowHeight);
    if (row >= hits) return std::nullopt;
    return row;
}

bool FeatureSearchBarModel::open() {
    if (open_) return false;
    open_ = true;
    return true;
}

// Forgets the search, so the next opening starts with an empty field; the hover state is left
// alone.
bool FeatureSearchBarModel::close() {
    if (!open_) return false;
    open_ = false;
    text_.clear();
    hits_.clear();
    highlighted_ = 0;
    panelShown_ = false;
    return true;
}

// Resets the highlight with the hits, which keeps it a valid index whenever there are any. The
// panel also shows for a non-blank text without hits, but not for a blank one. The text is moved
// last because the lines before still read it.
void FeatureSearchBarModel::setQuery(std::string text) {
    hits_ = searchFeatures(text);
    highlighted_ = 0;
    panelShown_ = !hits_.empty() || !isBlank(text);
    text_ = std::move(text);
}

void FeatureSearchBarModel::highlight(std::size_t index) {
    if (index < hits_.size()) highlighted_ = index;
}

bool FeatureSearchBarModel::key(SearchKey key, const UiFeature** chosen) {
    const std::size_t n = hits_.size();
    switch (key) {
        // Escape counts as handled even when the bar was already closed.
        case SearchKey::escape: close(); return true;
        case SearchKey::down:
            if (n == 0) return false;
            highlighted_ = (highlighted_ + 1) % n;
            return true;
        case SearchKey::up:
            if (n == 0) return false;
            // Adding n before subtracting keeps the unsigned value from wrapping: with 3 hits, up
            // from 0 gives (0 + 3 - 1) % 3 = 2.
            highlighted_ = (highlighted_ + n - 1) % n;
            return true;
        case SearchKey::enter:
            if (n == 0) return false;
            // Points into the catalogue, not into hits_, so it stays usable after close() clears
            // the hits. Enter itself does not close the bar.
            if (chosen) *chosen = hits_[highlighted_].feature;
            return true;
        case SearchKey::other: return false;
    }
    return false;
}

// The feature is held by reference across the waits, so it must outlive the task; the ports are
// kept in the coroutine by value.
pyrane::core::Task<std::optional<Rect>> goToFeature(const UiFeature& feature, FeatureGoPorts ports) {
    using std::chrono::milliseconds;
    auto& timers = *ports.timers;
    const bool shownAtStart = ports.shown();
    if (!shownAtStart) co_return std::nullopt;
    if (std::string(feature.route) != ports.currentPath()) {
        ports.navigate(std::string(feature.route));
        auto frame = ports.nextFrame();
        co_await frame;
        if (!ports.shown()) co_return std::nullopt;
    }
    // An entry without an anchor ends with the page switch and yields no rectangle.
    if (feature.anchorId.empty()) co_return std::nullopt;
    if (!feature.revealAnchorId.empty()) {
        ports.reveal(feature.revealAnchorId);
        co_await pyrane::core::delay(milliseconds(kRevealWaitMs), timers);
        if (!ports.shown()) co_return std::nullopt;
    }
    std::optional<Rect> rect;
    // The control may take a while to appear, so it is looked up as many as 20 times, 40 ms apart,
    // about 800 ms in all.
    for (int lookup = 0; lookup < kAnchorLookups; ++lookup) {
        rect = ports.rectOf(feature.anchorId);
        if (rect) break;
        co_await pyrane::core::delay(milliseconds(kAnchorRetryMs), timers);
        if (!ports.shown()) co_return std::nullopt;
    }
    // When the control never turned up, the spotlight falls back to what was revealed to reach it.
    if (!rect && !feature.revealAnchorId.empty()) rect = ports.rectOf(feature.revealAnchorId);
    if (!rect || !ports.shown()) co_return std::nullopt;
    auto spot = ports.spotlight(*rect, feature.label(), feature.trail(), pyrane::platform::tr("fs_spot_click"));
    co_await spot;
    co_return rect;
}

}  // namespace talvo::ui::widget::editor::feature_search
