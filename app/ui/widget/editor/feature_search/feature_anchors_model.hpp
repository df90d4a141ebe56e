#pragma once
// The process-wide registry of on-screen controls by feature id, without the toolkit. A binding is
// identified by its key's token, never by the address of a view: a freed view's address can come
// back for a new view, and unbinding by it would drop the newer binding.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvo::ui::widget::editor::feature_search {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    double centerX() const { return x + width / 2; }
    double centerY() const { return y + height / 2; }
    Rect grown(double by) const { return {x - by, y - by, width + 2 * by, height + 2 * by}; }
    bool operator==(const Rect&) const = default;
};

// What identifies one registered view on screen: a token unique for the process's life, a way to
// find the view's rectangle in window coordinates (none while it is not laid out) and a way to
// scroll the view into sight within what scrolls around it.
class FeatureAnchorKey {
public:
    using Locate = std::function<std::optional<Rect>()>;
    explicit FeatureAnchorKey(Locate locate, std::function<void()> bringIntoView = {});
    FeatureAnchorKey(const FeatureAnchorKey&) = delete;
    FeatureAnchorKey& operator=(const FeatureAnchorKey&) = delete;

    std::uint64_t token() const { return token_; }
    std::optional<Rect> locate() const { return locate_ ? locate_() : std::nullopt; }
    void bringIntoView() const {
        if (bringIntoView_) bringIntoView_();
    }

private:
    std::uint64_t token_;
    Locate locate_;
    std::function<void()> bringIntoView_;
};

class FeatureAnchors {
public:
    // The one registry of the process (UI thread only).
    static FeatureAnchors& instance();

    // Stores the binding, replacing any binding of the id.
    void bind(std::string id, const std::shared_ptr<const FeatureAnchorKey>& key, std::function<void()> reveal = {});
    // Removes the id's binding only while it is this key's.
    void unbind(std::string_view id, const FeatureAnchorKey& key);
    // The bound view's rectangle in window coordinates, when it is shown and laid out.
    std::optional<Rect> rectOf(std::string_view id) const;
    // Runs the binding's reveal action when there is one.
    void reveal(std::string_view id) const;
    // Scrolls the bound view into sight, when it is bound.
    void bringIntoView(std::string_view id) const;
    bool isBound(std::string_view id) const;

private:
    struct Anchor {
        std::uint64_t token = 0;
        std::weak_ptr<const FeatureAnchorKey> key;
        std::function<void()> reveal;
    };
    std::map<std::string, Anchor, std::less<>> anchors_;
};

}  // namespace talvo::ui::widget::editor::feature_search
