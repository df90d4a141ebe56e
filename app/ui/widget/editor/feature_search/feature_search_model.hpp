#pragma once
// Feature search without the toolkit: folding and ranking the catalogue against a query, the search
// bar's state and keys, its geometry, and the walk from a chosen hit to its control on screen.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"
#include "ui/widget/editor/feature_search/feature_anchors_model.hpp"
#include "ui/widget/editor/feature_search/ui_feature_model.hpp"

namespace talvo::ui::widget::editor::feature_search {

struct FeatureHit {
    const UiFeature* feature = nullptr;
    int score = 0;
    bool operator==(const FeatureHit&) const = default;
};

inline constexpr std::size_t kMaxHits = 12;

// Lower-cases the text and folds the Polish and German letters to ASCII. Invalid UTF-8 is read
// with replacement characters.
std::string foldQuery(std::string_view text);
// The best hits of the catalogue for the query, at most 12, best first.
std::vector<FeatureHit> searchFeatures(std::string_view query);

namespace detail {
// Whether some occurrence of `token` in `text` starts the text or follows a character that cannot
// be part of a word (neither a-z, 0-9 nor beyond ASCII).
bool startsAtWord(std::string_view text, std::string_view token);
// The score of one folded token against an entry's folded label, keywords and trail; 0 for none.
int scoreToken(std::string_view token, std::string_view label, std::string_view keywords, std::string_view trail);
}  // namespace detail

// The process-wide counter every shown search bar listens to; its value means nothing beyond its
// changes. Listeners run synchronously (UI thread only).
class FeatureSearchOpenSignal {
public:
    static FeatureSearchOpenSignal& instance();
    std::uint64_t value() const { return value_; }
    void increment();
    pyrane::core::Subscription listen(std::function<void()> listener);

private:
    std::uint64_t value_ = 0;
    int nextId_ = 0;
    std::map<int, std::function<void()>> listeners_;
};

FeatureSearchOpenSignal& featureSearchOpenSignal();
// Asks every shown search bar that is not open to open.
void openFeatureSearch();

// Keys the field hands the bar before the text field sees them.
enum class SearchKey { escape, down, up, enter, other };

// Geometry of the bar and of its results panel.
inline constexpr double kBarHeight = 24;
inline constexpr double kPanelRowHeight = 40;
inline constexpr double kPanelPadding = 4;
inline constexpr double kEmptyPanelHeight = 40;
// The open width: the window width less 260, within 140..300.
double barOpenWidth(double windowWidth);
// The width at an expand value of 0 (a 24-px disc) .. 1 (open).
double barWidth(double expand, double windowWidth);
// The results panel in window coordinates; the bar's rectangle when it could be measured.
Rect resultsPanelRect(double windowWidth, double windowHeight, std::optional<Rect> bar, double contentHeight);
// The height the panel's content asks for with `hits` rows (0: the "no such thing" line).
double resultsContentHeight(std::size_t hits);
// The row under a point of the panel's content, or none.
std::optional<std::size_t> resultRowAt(double y, std::size_t hits);

// The search bar's state: open, the hits of the field's text and the highlighted one.
class FeatureSearchBarModel {
public:
    bool isOpen() const { return open_; }
    bool hovered() const { return hovered_; }
    const std::string& text() const { return text_; }
    const std::vector<FeatureHit>& hits() const { return hits_; }
    std::size_t highlighted() const { return highlighted_; }
    bool panelShown() const { return panelShown_; }
    const FeatureHit* highlightedHit() const { return hits_.empty() ? nullptr : &hits_[highlighted_]; }

    // Both answer whether anything changed: opening an open bar and closing a closed one do nothing.
    bool open();
    bool close();
    void setHovered(bool hovered) { hovered_ = hovered; }
    // Every edit of the field.
    void setQuery(std::string text);
    void highlight(std::size_t index);
    // What a key does; false when it goes on to the text field. `chosen` gets the hit Enter picked.
    bool key(SearchKey key, const UiFeature** chosen = nullptr);

private:
    bool open_ = false;
    bool hovered_ = false;
    std::string text_;
    std::vector<FeatureHit> hits_;
    std::size_t highlighted_ = 0;
    bool panelShown_ = false;
};

// What the walk from a hit to its control reaches. The bar fills them in; tests record them.
struct FeatureGoPorts {
    pyrane::core::EventLoop* timers = nullptr;
    // Whether the bar is still shown; every wait checks it.
    std::function<bool()> shown;
    std::function<std::string()> currentPath;
    std::function<void(const std::string&)> navigate;
    // Completes after the next frame has been drawn.
    std::function<pyrane::core::Task<>()> nextFrame;
    std::function<void(std::string_view)> reveal;
    std::function<std::optional<Rect>(std::string_view)> rectOf;
    // Shows the spotlight and completes when it has gone.
    std::function<pyrane::core::Task<>(Rect rect, std::string label, std::string trail, std::string hint)> spotlight;
};

inline constexpr int kRevealWaitMs = 260;
inline constexpr int kAnchorLookups = 20;
inline constexpr int kAnchorRetryMs = 40;

// Switches to the entry's page, reveals what holds it, waits for its control and spotlights it.
// The bar closes itself before calling this. Completes with the rectangle spotlighted, if any.
pyrane::core::Task<std::optional<Rect>> goToFeature(const UiFeature& feature, FeatureGoPorts ports);

}  // namespace talvo::ui::widget::editor::feature_search
