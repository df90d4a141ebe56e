#pragma once
// The management area's navigation tiles, shared by the side drawer and the rail.
#include <gtkmm.h>

#include <functional>
#include <vector>

#include "pyrane/core/provider.hpp"
#include "pyrane/module/management/management_model.hpp"

namespace pyrane::module::management {

// One tile: the icon alone in a 48 high box (container form) or the icon and the label (list
// form). The pointer over it sets its hover flag, which colours it in the primary colours.
class HoverTile : public Gtk::EventBox {
public:
    HoverTile(const TileSpec& spec, bool listForm, std::function<void()> onTap);
    bool hovered() const { return hovered_; }
    bool listForm() const { return listForm_; }
    const TileSpec& spec() const { return spec_; }
    // Runs the tap action, as a click on the tile does.
    void tap();

protected:
    bool on_enter_notify_event(GdkEventCrossing* event) override;
    bool on_leave_notify_event(GdkEventCrossing* event) override;
    bool on_button_release_event(GdkEventButton* event) override;

private:
    void setHovered(bool hovered);
    TileSpec spec_;
    bool listForm_;
    bool hovered_ = false;
    std::function<void()> onTap_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 16};
};

class ManagementDrawer {
public:
    // The rows in order, as managed widgets; `closeDrawer` closes the side drawer when it is open.
    static std::vector<Gtk::Widget*> children(const core::Context& context, bool opened,
                                              std::function<void()> closeDrawer);
};

}  // namespace pyrane::module::management
