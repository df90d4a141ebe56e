#pragma once
// A child framed by the rotating gradient outline; the owner turns it and sets its glow.
#include <gtkmm/box.h>

namespace talvo::ui::widget::editor::feature_search {

class AnimatedGradientBorder : public Gtk::Box {
public:
    AnimatedGradientBorder(Gtk::Widget& child, double radius);
    // One full turn per unit.
    void setSpin(double spin);
    void setRadius(double radius);
    // 0..1: the halo's strength; none at 0.
    void setGlow(double glow);
    double spin() const { return spin_; }
    double glow() const { return glow_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    double spin_ = 0, radius_, glow_ = 0;
};

}  // namespace talvo::ui::widget::editor::feature_search
