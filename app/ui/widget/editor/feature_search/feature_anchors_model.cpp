/*
 * Maps feature ids to the keys of on-screen views and answers each lookup by asking the key. The
 * map holds keys weakly, so whoever made the key decides how long it lives, and lookups after that
 * find nothing. All calls share one registry.
 */
#include "ui/widget/editor/feature_search/feature_anchors_model.hpp"

#include <atomic>

namespace talvo::ui::widget::editor::feature_search {

namespace {
// Starts at 1, so the 0 of a default Anchor matches no key.
std::atomic<std::uint64_t> g_nextToken{1};
}

FeatureAnchorKey::FeatureAnchorKey(Locate locate, std::function<void()> bringIntoView)
    : token_(g_nextToken++), locate_(std::move(locate)), bringIntoView_(std::move(bringIntoView)) {}

FeatureAnchors& FeatureAnchors::instance() {
    static FeatureAnchors registry;
    return registry;
}

void FeatureAnchors::bind(std::string id, const std::shared_ptr<const FeatureAnchorKey>& key,
                          std::function<void()> reveal) {
    if (!key) return;
    anchors_.insert_or_assign(std::move(id), Anchor{key->token(), key, std::move(reveal)});
}

void FeatureAnchors::unbind(std::string_view id, const FeatureAnchorKey& key) {
    auto it = anchors_.find(id);
    // If key 1 binds an id and key 2 then replaces it, unbinding with key 1 leaves key 2's binding
    // in place.
    if (it != anchors_.end() && it->second.token == key.token()) anchors_.erase(it);
}

std::optional<Rect> FeatureAnchors::rectOf(std::string_view id) const {
    auto it = anchors_.find(id);
    if (it == anchors_.end()) return std::nullopt;
    auto key = it->second.key.lock();
    // The locked pointer keeps the key alive while its callback runs; an expired key gives no
    // rectangle.
    return key ? key->locate() : std::nullopt;
}

void FeatureAnchors::bringIntoView(std::string_view id) const {
    auto it = anchors_.find(id);
    if (it == anchors_.end()) return;
    if (auto key = it->second.key.lock()) key->bringIntoView();
}

void FeatureAnchors::reveal(std::string_view id) const {
    auto it = anchors_.find(id);
    if (it == anchors_.end() || !it->second.reveal) return;
    // A copy: the action may rebind or unbind this very id while it runs.
    auto action = it->second.reveal;
    action();
}

bool FeatureAnchors::isBound(std::string_view id) const { return anchors_.contains(id); }

}  // namespace talvo::ui::widget::editor::feature_search
