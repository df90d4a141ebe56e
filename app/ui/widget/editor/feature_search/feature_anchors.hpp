#pragma once
// Registering on-screen controls in the feature-anchor registry: `AnchorBinding` for a control that
// binds itself, `FeatureAnchor` to wrap any other view.
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/widget/editor/feature_search/feature_anchors_model.hpp"

namespace talvo::ui::widget::editor::feature_search {

// The rectangle `view` occupies in its toplevel's coordinates: only while it is mapped and has been
// allocated at least once; none otherwise.
std::optional<Rect> rectInWindow(const Gtk::Widget& view);

// Scrolls every scrolled window around `view` as little as makes the view's start visible in it
// (the whole view when it fits).
void scrollIntoView(Gtk::Widget& view);

// Binds one view under a feature id with a key of its own, made once and kept for the view's life.
// It binds when the view is first mapped, rebinds on an id change and unbinds when it is destroyed,
// each time only its own binding.
class AnchorBinding {
public:
    AnchorBinding(Gtk::Widget& view, std::string id, std::function<void()> reveal = {});
    ~AnchorBinding();
    AnchorBinding(const AnchorBinding&) = delete;
    AnchorBinding& operator=(const AnchorBinding&) = delete;

    void setId(std::string id);
    const std::string& id() const { return id_; }
    const FeatureAnchorKey& key() const { return *key_; }

private:
    void bind();

    Gtk::Widget& view_;
    std::string id_;
    std::function<void()> reveal_;
    std::shared_ptr<FeatureAnchorKey> key_;
    bool shown_ = false;
};

// A view that registers its child under a feature id, without a reveal action. It draws only its child.
class FeatureAnchor : public Gtk::Box {
public:
    FeatureAnchor(std::string featureId, Gtk::Widget& child);
    void setFeatureId(std::string featureId) { binding_.setId(std::move(featureId)); }
    const std::string& featureId() const { return binding_.id(); }

private:
    AnchorBinding binding_;
};

}  // namespace talvo::ui::widget::editor::feature_search
