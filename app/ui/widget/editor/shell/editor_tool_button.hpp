#pragma once
// A page toolbar button: an icon and its label, lit while active or emphasised, registered in the
// feature-anchor registry so search can find and press it.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/support/theme.hpp"
#include "ui/widget/editor/feature_search/feature_anchors.hpp"

namespace talvo::ui::widget::editor {

struct ToolButtonSpec {
    char32_t icon = 0;
    std::string label;  // already translated
    std::function<void()> onTap;
    bool active = false;
    bool emphasised = false;
    std::uint32_t accent = support::theme::selectionBlue;
    std::string anchorId;  // e.g. "edit.scopes"; empty binds nothing
};

class EditorToolButton : public Gtk::Button {
public:
    explicit EditorToolButton(ToolButtonSpec spec);

    void setActive(bool active);
    void setEmphasised(bool emphasised);
    void setLabel(std::string label);
    void setAnchorId(std::string id) { anchor_.setId(std::move(id)); }

    bool active() const { return spec_.active; }
    bool emphasised() const { return spec_.emphasised; }
    bool hovered() const { return hovered_; }
    const std::string& anchorId() const { return anchor_.id(); }
    const feature_search::FeatureAnchorKey& key() const { return anchor_.key(); }
    // Icon and label colour as drawn now.
    std::uint32_t foreground() const;

    static constexpr double kIconSize = 18;

protected:
    void on_clicked() override;
    void on_realize() override;
    bool on_enter_notify_event(GdkEventCrossing* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;

private:
    void restyle();

    ToolButtonSpec spec_;
    bool hovered_ = false;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::DrawingArea icon_;
    Gtk::Label label_;
    Glib::RefPtr<Gtk::CssProvider> css_ = Gtk::CssProvider::create();
    feature_search::AnchorBinding anchor_;
};

}  // namespace talvo::ui::widget::editor
