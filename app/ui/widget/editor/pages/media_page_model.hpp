#pragma once
// The Media page without the toolkit: which bin item its monitor shows, when it opens or clears
// it, and the compact layout's monitor height.
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/assets_cubit.hpp"

namespace talvo::ui::editor {

// Storage, bin and monitor share the regular page's width in these parts.
inline constexpr int kMediaPaneWeights[3] = {3, 5, 6};

// The first of the visible items that have a media path, or the selected one among them.
std::optional<bloc::editor::MediaItem> mediaTarget(const bloc::editor::AssetsState& state);

// The compact layout's monitor column for `height` px of page: 0.45 of it, at least 120, at
// most 0.6 of it (the upper limit wins).
double compactMonitorHeight(double height);

// What the monitor does after a change of the bin or of the source clip.
struct MonitorStep {
    enum Kind { none, open, clear } kind = none;
    std::optional<bloc::editor::MediaItem> item;  // for open
};

class MediaMonitorSync {
public:
    // The step for the bin's state; remembers what it opened.
    MonitorStep sync(const bloc::editor::AssetsState& state);
    // The source clip went from present to absent: the next sync opens its target again.
    void sourceClosed() { opened_.reset(); }
    // True when the bin changed in what the monitor follows: the selection, the items or the
    // items shown.
    bool followsChange(const bloc::editor::AssetsState& state);
    const std::optional<std::string>& opened() const { return opened_; }

private:
    std::optional<std::string> opened_;
    std::optional<std::string> lastSelected_;
    bloc::editor::MediaItems lastItems_;
    std::vector<std::string> lastVisible_;
    bool seen_ = false;
};

}  // namespace talvo::ui::editor
