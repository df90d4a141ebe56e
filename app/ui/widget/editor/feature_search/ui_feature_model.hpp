#pragma once
// The feature catalogue: the fixed list of things feature search can find, each with where it lives
// on screen and which anchor must be revealed first to make it appear.
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace talvo::ui::widget::editor::feature_search {

// The kind of place a feature lives in.
enum class FeatureHost { topMenu, toolbar, inside, page };

struct UiFeature {
    std::string_view id;
    std::string_view labelKey;
    char32_t icon = 0;
    std::string_view route;
    FeatureHost host = FeatureHost::page;
    std::string_view whereKey;        // empty when none
    std::string_view anchorId;        // empty when the feature has no anchor (pages)
    std::string_view revealAnchorId;  // empty when nothing needs revealing
    bool hasKeywords = false;

    // The translated label.
    std::string label() const;
    // Where the thing is, e.g. "Edit ▸ Effects", in the current locale.
    std::string trail() const;
    // "fs_kw_" and the id; only meaningful when hasKeywords.
    std::string keywordsKey() const;
    // The translated keyword text, empty for entries without keywords.
    std::string keywords() const;
};

// The catalogue, in the order search walks it.
std::span<const UiFeature> uiFeatures();
// The entry of `id`, or null.
const UiFeature* findUiFeature(std::string_view id);

// The translated name of the page of `route`; empty for any other route.
std::string routeLabel(std::string_view route);

inline constexpr std::string_view kTrailSeparator = " \u25B8 ";

}  // namespace talvo::ui::widget::editor::feature_search
