#pragma once
// The framework's shared look as widgets: icons (plain, coloured, rotating, morphing, shaded by a
// gradient), the progress indicator and the form-field frame.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/ui/widget/decorations_model.hpp"

namespace pyrane::ui {

// The icon's shape (its alpha, to mask a colour with) as a surface of size × size; null when the
// icon theme lacks it.
Cairo::RefPtr<Cairo::ImageSurface> iconSurface(Icon icon, int size);

// One icon of the desktop's symbolic set, drawn at `size`, optionally in one colour and turned.
class IconView : public Gtk::DrawingArea {
public:
    explicit IconView(Icon icon, int size = 24, std::optional<std::uint32_t> colour = std::nullopt);
    void setTurns(double turns);
    double turns() const { return turns_; }
    Icon icon() const { return icon_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    Icon icon_;
    int size_;
    std::optional<std::uint32_t> colour_;
    double turns_ = 0;
};

// Turns its icon clockwise at constant speed, once per `perTurn`; the angle comes from the event
// loop's clock, so virtual time decides it in tests.
class RotatingIcon : public IconView {
public:
    explicit RotatingIcon(Icon icon, std::optional<core::Duration> perTurn = std::nullopt, int size = 24);
    ~RotatingIcon() override;
    core::Duration perTurn() const { return perTurn_; }
    // Reads the clock and turns the icon to where it is now.
    void update();

private:
    core::Duration perTurn_;
    core::Duration start_;
    guint tick_ = 0;
};

// The "autorenew" icon turning once every 1500 ms.
RotatingIcon* makeLoadingIcon();

// Drives a morph from 0 to 1 (forwards) or back, over one duration, on the event loop.
class MorphController {
public:
    explicit MorphController(core::Duration duration);
    ~MorphController();
    void forward();
    void reverse();
    double value() const { return value_; }
    core::Duration duration() const { return duration_; }
    // Runs on every step of the morph.
    std::function<void()> onChange;

private:
    void run(bool forwards);
    void step();
    core::Duration duration_;
    double value_ = 0, from_ = 0;
    bool forwards_ = true;
    core::Duration started_{0};
    core::TimerHandle timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The two ends of a morphing icon.
struct AnimatedIconData {
    Icon from;
    Icon to;
};

// The icon between its two ends, where its controller stands.
class AnimatedIcon : public Gtk::DrawingArea {
public:
    AnimatedIcon(AnimatedIconData data, MorphController& controller, int size = 24);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    AnimatedIconData data_;
    MorphController* controller_;
    int size_;
};

// Shows what its builder makes of a controller (not started) and the morphing icon; the owner
// plays the morph through the controller.
class AnimatedIconBuilder : public Gtk::Box {
public:
    using Builder = std::function<Gtk::Widget*(MorphController&, AnimatedIcon&)>;
    AnimatedIconBuilder(AnimatedIconData data, core::Duration duration, Builder builder);
    MorphController& controller() { return controller_; }

private:
    MorphController controller_;
    AnimatedIcon icon_;
};

// An indeterminate circular progress indicator over a faint ring.
class AppProgressIndicator : public Gtk::DrawingArea {
public:
    explicit AppProgressIndicator(int size = 36);
    ~AppProgressIndicator() override;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    int size_;
    guint tick_ = 0;
};

// Paints its child with a gradient over the child's bounds.
class ShaderMask : public Gtk::EventBox {
public:
    ShaderMask(Gtk::Widget& child, GradientSpec gradient);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    GradientSpec gradient_;
};
// An icon shaded with a gradient.
Gtk::Widget* shaderMask(Gtk::Widget* view, const GradientSpec& gradient);
Gtk::Widget* shadedIcon(Icon icon, const GradientSpec& gradient, int size = 24);
// The theme's icon `name` at `size` pixels, its shape filled with the gradient: for places that
// take a picture, not a view (an entry's icon). Null when the theme has no such icon.
Glib::RefPtr<Gdk::Pixbuf> gradientIconPixbuf(const std::string& name, int size, const GradientSpec& gradient);
// The same icon as the form editors show it: shaded with the indigo to light-blue gradient when
// `shaded`, else plain.
void setFormIcon(Gtk::Image& image, const std::string& name, int size, bool shaded);
void setFormIcon(Gtk::Entry& entry, const std::string& name, int size, bool shaded);

// A box that asks for a width as its natural size only, so the window around it can still be
// made narrower (down to the box's floor and its children's own minimum).
class WidthBox : public Gtk::Box {
public:
    explicit WidthBox(Gtk::Orientation orientation = Gtk::ORIENTATION_HORIZONTAL, int spacing = 0, int floor = 0)
        : Gtk::Box(orientation, spacing), floor_(floor) {}
    void setWanted(int width);
    int wanted() const { return wanted_; }

protected:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;

private:
    int floor_;
    int wanted_ = 0;
};

// A row that wraps its items onto further lines when the room is short, so it asks only for its
// widest item; up to `perLine` items share a line.
class WrapRow : public Gtk::FlowBox {
public:
    explicit WrapRow(int perLine, int spacing = 8);
    // Adds `item` in a cell that takes no focus and, with `expand`, an even share of its line.
    void append(Gtk::Widget& item, bool expand);
};

// A box inside the form-field frame (`radius` 12 unless a control asks for less).
class FieldFrameBox : public WidthBox {
public:
    explicit FieldFrameBox(Gtk::Orientation orientation = Gtk::ORIENTATION_VERTICAL, int spacing = 6,
                           double radius = 12);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    double radius_;
};

// Decides a layout from a width after each allocation (the owner's own, or its window's) and
// applies it from an idle callback, never inside the allocation.
class WidthLayout {
public:
    enum class Source { self, window };
    WidthLayout(Gtk::Widget& owner, Source source, std::function<void(int width)> apply);
    ~WidthLayout();
    WidthLayout(const WidthLayout&) = delete;
    WidthLayout& operator=(const WidthLayout&) = delete;
    // The width last applied (-1 before the first).
    int applied() const { return applied_; }

private:
    void watch();
    void decided(int width);
    Gtk::Widget* owner_;
    Source source_;
    std::function<void(int)> apply_;
    std::shared_ptr<bool> alive_;
    sigc::connection hierarchy_, allocation_, idle_;
    int seen_ = -1, applied_ = -1;
};

// The style of the framework's controls (outlined fields, badges, message bars); installed once
// per screen by the first control that needs it.
void installControlStyle();

}  // namespace pyrane::ui
