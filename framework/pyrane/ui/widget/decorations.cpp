/*
 * Draws the shared icons, progress ring, gradient shading and field frames, and settles widths for
 * layouts that depend on them. Icons are reduced to their alpha shape, then a colour or gradient
 * is painted through that shape. Motion is computed from the event loop's clock at each tick or
 * timer step, so a late frame skips ahead and does not slow the movement. Width changes are noted
 * during allocation but applied later from an idle callback. Callbacks that could outlive their
 * object hold a weak flag, which its destructor clears.
 */
#include "pyrane/ui/widget/decorations.hpp"

#include <algorithm>
#include <cmath>

#include "pyrane/ui/widget/decorations_paint.hpp"

namespace pyrane::ui {

Cairo::RefPtr<Cairo::ImageSurface> iconSurface(Icon icon, int size) {
    auto theme = Gtk::IconTheme::get_default();
    if (!theme) return {};
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    try {
        pixbuf = theme->load_icon(iconName(icon), size, Gtk::ICON_LOOKUP_FORCE_SIZE | Gtk::ICON_LOOKUP_FORCE_SYMBOLIC);
    } catch (const Glib::Error&) {
        return {};
    }
    if (!pixbuf) return {};
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, size, size);
    auto cr = Cairo::Context::create(surface);
    // Centres the picture, since a loaded icon need not be square: one 20 wide in a size of 24
    // starts at x = 2.
    Gdk::Cairo::set_source_pixbuf(cr, pixbuf, (size - pixbuf->get_width()) / 2.0, (size - pixbuf->get_height()) / 2.0);
    cr->paint();
    return surface;
}

namespace {

// Replaces the alpha already in `argb` and does not multiply it. `alpha` has to lie in 0..1,
// because a larger value would overflow the top byte; 0.5 becomes 0x80.
std::uint32_t withAlpha(std::uint32_t argb, double alpha) {
    return (static_cast<std::uint32_t>(std::lround(alpha * 255)) << 24) | (argb & 0xFFFFFFu);
}

// Packs the style's text colour for the widget's current state as ARGB, so an icon without a
// colour of its own follows the theme and states such as insensitive.
std::uint32_t foreground(Gtk::Widget& w) {
    auto c = w.get_style_context()->get_color(w.get_state_flags());
    auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return byte(c.get_alpha()) << 24 | byte(c.get_red()) << 16 | byte(c.get_green()) << 8 | byte(c.get_blue());
}

}  // namespace

IconView::IconView(Icon icon, int size, std::optional<std::uint32_t> colour)
    : icon_(icon), size_(size), colour_(colour) {
    set_size_request(size, size);
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
}

void IconView::setTurns(double turns) {
    if (turns == turns_) return;
    turns_ = turns;
    queue_draw();
}

bool IconView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    auto shape = iconSurface(icon_, size_);
    if (!shape) return true;
    double w = get_allocated_width(), h = get_allocated_height();
    // Cairo applies the last transform to the shape first: the icon's centre moves to the origin,
    // is turned there, and then goes to the middle of the allocation. In another order the icon
    // would swing around a corner.
    cr->translate(w / 2, h / 2);
    cr->rotate(turns_ * 2 * M_PI);
    cr->translate(-size_ / 2.0, -size_ / 2.0);
    paint::setColour(cr, colour_.value_or(foreground(*this)));
    cr->mask(shape, 0, 0);
    return true;
}

RotatingIcon::RotatingIcon(Icon icon, std::optional<core::Duration> perTurn, int size)
    : IconView(icon, size), perTurn_(perTurn.value_or(kDefaultTurn)), start_(core::loop().now()) {
    // The frame clock only sets the pace of updates; the angle comes from the time since `start_`.
    // Returning true keeps the callback installed.
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        update();
        return true;
    });
}

// The toolkit drops a widget's tick callbacks as it destroys the widget.
RotatingIcon::~RotatingIcon() = default;

void RotatingIcon::update() { setTurns(rotationTurns(core::loop().now() - start_, perTurn_)); }

RotatingIcon* makeLoadingIcon() { return Gtk::manage(new RotatingIcon(Icon::autorenew, kLoadingTurn)); }

MorphController::MorphController(core::Duration duration) : duration_(duration) {}
MorphController::~MorphController() {
    *alive_ = false;
    timer_.cancel();
}
void MorphController::forward() { run(true); }
void MorphController::reverse() { run(false); }

// Starts from the present value, so reversing halfway turns back from there without a jump. The
// pending timer is cancelled first, or two chains of steps would run at once. The first step runs
// inside this call, so `onChange` fires before forward() or reverse() returns.
void MorphController::run(bool forwards) {
    timer_.cancel();
    forwards_ = forwards;
    from_ = value_;
    started_ = core::loop().now();
    step();
}

void MorphController::step() {
    value_ = morphProgress(from_, forwards_, core::loop().now() - started_, duration_);
    // Called before the end test so that the final value is reported too.
    if (onChange) onChange();
    // The end depends on the direction: a forward run begins at 0 and a reverse one at 1, and
    // neither may stop there.
    if ((forwards_ && value_ >= 1) || (!forwards_ && value_ <= 0)) return;
    std::weak_ptr<bool> alive = alive_;
    // Each step schedules the next, about 60 a second. The value comes from elapsed time, so a
    // late timer does not lengthen the morph.
    timer_ = core::loop().postDelayed(std::chrono::milliseconds(16), [this, alive] {
        if (auto a = alive.lock(); a && *a) step();
    });
}

// Keeps only a pointer to the controller, which must outlive the icon.
AnimatedIcon::AnimatedIcon(AnimatedIconData data, MorphController& controller, int size)
    : data_(data), controller_(&controller), size_(size) {
    set_size_request(size, size);
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
}

bool AnimatedIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // At 0.25 the first icon is drawn at 0.75 opacity and the second at 0.25, both turned by 45
    // degrees.
    double t = controller_->value();
    double w = get_allocated_width(), h = get_allocated_height();
    std::uint32_t colour = foreground(*this);
    // The two ends cross-fade while the icon makes half a turn.
    for (auto [icon, alpha] : {std::pair{data_.from, 1 - t}, std::pair{data_.to, t}}) {
        auto shape = iconSurface(icon, size_);
        if (!shape || alpha <= 0) continue;
        cr->save();
        cr->translate(w / 2, h / 2);
        cr->rotate(t * M_PI);
        cr->translate(-size_ / 2.0, -size_ / 2.0);
        // The text colour's own alpha is multiplied in, so a half-transparent colour (0x80) at a
        // fade of 0.5 is drawn with 0x40.
        paint::setColour(cr, withAlpha(colour, alpha * ((colour >> 24) / 255.0)));
        cr->mask(shape, 0, 0);
        cr->restore();
    }
    return true;
}

// The controller is built before the icon that points to it and destroyed after it, which the
// order of the members ensures. Without a builder the icon itself is shown; a builder that returns
// null leaves the box empty.
AnimatedIconBuilder::AnimatedIconBuilder(AnimatedIconData data, core::Duration duration, Builder builder)
    : controller_(duration), icon_(data, controller_) {
    // This is what redraws the icon during a morph; assigning another `onChange` to the controller
    // replaces it.
    controller_.onChange = [this] { icon_.queue_draw(); };
    Gtk::Widget* shown = builder ? builder(controller_, icon_) : &icon_;
    if (shown) pack_start(*shown, true, true);
}

AppProgressIndicator::AppProgressIndicator(int size) : size_(size) {
    set_size_request(size, size);
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        queue_draw();
        return true;
    });
}

AppProgressIndicator::~AppProgressIndicator() = default;

bool AppProgressIndicator::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const ThemeData& theme = currentTheme();
    // Uses the loop's time itself, with no start of its own, so indicators on screen together turn
    // in step.
    double turns = rotationTurns(core::loop().now(), std::chrono::milliseconds(1400));
    cr->translate((get_allocated_width() - size_) / 2.0, (get_allocated_height() - size_) / 2.0);
    paint::progressRing(cr, size_, withAlpha(theme.onSurface, 0.065), theme.primary, turns);
    return true;
}

ShaderMask::ShaderMask(Gtk::Widget& child, GradientSpec gradient) : gradient_(std::move(gradient)) {
    set_visible_window(false);
    add(child);
}

bool ShaderMask::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // The child is drawn into a temporary group of which only the alpha is used afterwards, so its
    // own colours give way to the gradient.
    cr->push_group();
    Gtk::EventBox::on_draw(cr);
    auto shape = cr->pop_group();
    cr->set_source(paint::gradientPattern(gradient_, get_allocated_width(), get_allocated_height()));
    cr->mask(shape);
    return true;
}

// A null view passes through as null; otherwise the managed wrapper belongs to the container it is
// added to.
Gtk::Widget* shaderMask(Gtk::Widget* view, const GradientSpec& gradient) {
    if (!view) return nullptr;
    return Gtk::manage(new ShaderMask(*view, gradient));
}

Gtk::Widget* shadedIcon(Icon icon, const GradientSpec& gradient, int size) {
    return shaderMask(Gtk::manage(new IconView(icon, size)), gradient);
}

Glib::RefPtr<Gdk::Pixbuf> gradientIconPixbuf(const std::string& name, int size, const GradientSpec& gradient) {
    if (name.empty() || size <= 0) return {};
    Glib::RefPtr<Gdk::Pixbuf> shape;
    try {
        shape = Gtk::IconTheme::get_default()->load_icon(name, size, Gtk::ICON_LOOKUP_FORCE_SIZE);
    } catch (const Glib::Error&) {
        return {};
    }
    if (!shape) return {};
    // Takes the size the theme really delivered, which need not be `size` in both directions.
    const int w = shape->get_width(), h = shape->get_height();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
    auto cr = Cairo::Context::create(surface);
    // Only the icon's coverage counts: its own colour is replaced by the gradient.
    cr->push_group();
    Gdk::Cairo::set_source_pixbuf(cr, shape, 0, 0);
    cr->paint();
    auto mask = cr->pop_group();
    cr->set_source(paint::gradientPattern(gradient, w, h));
    cr->mask(mask);
    // Pending drawing has to reach the surface before its pixels are read.
    surface->flush();
    return Gdk::Pixbuf::create(Cairo::RefPtr<Cairo::Surface>(surface), 0, 0, w, h);
}

// Falls back to the plain named icon when no shading is asked for or the shaded picture can't be
// made.
void setFormIcon(Gtk::Image& image, const std::string& name, int size, bool shaded) {
    if (auto pixbuf = shaded ? gradientIconPixbuf(name, size, Gradients::currency()) : Glib::RefPtr<Gdk::Pixbuf>()) {
        image.set(pixbuf);
        return;
    }
    image.set_from_icon_name(name, Gtk::ICON_SIZE_BUTTON);
    image.set_pixel_size(size);
}

// An empty name leaves the entry's icon as it was. `size` counts only for the shaded picture; the
// plain icon is sized by the entry.
void setFormIcon(Gtk::Entry& entry, const std::string& name, int size, bool shaded) {
    if (name.empty()) return;
    if (auto pixbuf = shaded ? gradientIconPixbuf(name, size, Gradients::currency()) : Glib::RefPtr<Gdk::Pixbuf>()) {
        entry.set_icon_from_pixbuf(pixbuf);
        return;
    }
    entry.set_icon_from_icon_name(name);
}

FieldFrameBox::FieldFrameBox(Gtk::Orientation orientation, int spacing, double radius)
    : WidthBox(orientation, spacing), radius_(radius) {
    set_border_width(8);
    get_style_context()->add_class("pyrane-form-field");
}

bool FieldFrameBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // The children are drawn first, so the frame lies over them.
    Gtk::Box::on_draw(cr);
    FieldFrame frame = formFieldDecoration(currentTheme());
    frame.radius = radius_;
    paint::fieldFrame(cr, frame, get_allocated_width(), get_allocated_height());
    return true;
}

WidthLayout::WidthLayout(Gtk::Widget& owner, Source source, std::function<void(int)> apply)
    : owner_(&owner), source_(source), apply_(std::move(apply)), alive_(std::make_shared<bool>(true)) {
    hierarchy_ = owner.signal_hierarchy_changed().connect([this](Gtk::Widget*) { watch(); });
    watch();
}

WidthLayout::~WidthLayout() {
    *alive_ = false;
    hierarchy_.disconnect();
    allocation_.disconnect();
    idle_.disconnect();
}

// Runs again whenever the owner's hierarchy changes, since its window may then be another one; the
// old connection goes first so that only one widget is watched.
void WidthLayout::watch() {
    allocation_.disconnect();
    Gtk::Widget* watched = owner_;
    if (source_ == Source::window) {
        watched = owner_->get_toplevel();
        // Outside a window, get_toplevel() returns the topmost container, which is not a toplevel.
        // The next hierarchy change tries again.
        if (!watched || !watched->get_is_toplevel()) return;
    }
    allocation_ = watched->signal_size_allocate().connect([this](Gtk::Allocation& a) { decided(a.get_width()); });
    // A widget already on screen may not be allocated again soon, so its present width is used at
    // once.
    if (watched->get_realized()) decided(watched->get_allocated_width());
}

void WidthLayout::decided(int width) {
    if (width == seen_) return;
    seen_ = width;
    // Applying a size request inside an allocation would start another one from within it.
    idle_.disconnect();
    std::weak_ptr<bool> alive = alive_;
    // Replacing the pending callback merges a burst of changes: widths 400 and then 500 before the
    // loop is idle cause one call with 500. Returning false makes it run once.
    idle_ = Glib::signal_idle().connect([this, alive] {
        if (auto a = alive.lock(); a && *a) {
            applied_ = seen_;
            apply_(seen_);
        }
        return false;
    });
}

WrapRow::WrapRow(int perLine, int spacing) {
    set_selection_mode(Gtk::SELECTION_NONE);
    set_homogeneous(false);
    set_min_children_per_line(1);
    set_max_children_per_line(unsigned(perLine));
    set_column_spacing(unsigned(spacing));
    set_row_spacing(unsigned(spacing));
}

void WrapRow::append(Gtk::Widget& item, bool expand) {
    add(item);
    // FlowBox wraps an ordinary widget in a FlowBoxChild, which is then the item's parent. `item`
    // must not be a FlowBoxChild itself, or this cast yields null.
    auto* cell = dynamic_cast<Gtk::FlowBoxChild*>(item.get_parent());
    cell->set_can_focus(false);
    cell->set_hexpand(expand);
}

void WidthBox::setWanted(int width) {
    if (width == wanted_) return;
    wanted_ = width;
    queue_resize();
}

// With a floor of 200, a wanted width of 480 and children asking for 120 and 300, the result is
// 200 and 480. The last test keeps the natural width from falling below a raised minimum, as GTK
// requires.
void WidthBox::get_preferred_width_vfunc(int& minimum, int& natural) const {
    Gtk::Box::get_preferred_width_vfunc(minimum, natural);
    if (floor_ > minimum) minimum = floor_;
    if (wanted_ > natural) natural = wanted_;
    if (natural < minimum) natural = minimum;
}

void installControlStyle() {
    static bool installed = false;
    auto screen = Gdk::Screen::get_default();
    // Without a default screen the flag stays unset, so a later call can still install the style.
    if (installed || !screen) return;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(R"css(
.pyrane-outlined { border: 1px solid alpha(currentColor, 0.45); border-radius: 12px; background-image: none; }
.pyrane-search { border-radius: 30px; border: 1px solid alpha(currentColor, 0.3); padding: 4px 8px; }
.pyrane-search entry { border: none; box-shadow: none; background: transparent; }
.pyrane-price-badge { background-color: rgba(0, 0, 0, 0.26); border-radius: 16px; padding: 4px 10px; }
.pyrane-chip { border: 1px solid alpha(currentColor, 0.4); border-radius: 12px; padding: 2px 6px; }
.pyrane-chip button { padding: 0; min-width: 16px; min-height: 16px; }
.pyrane-message { border-radius: 8px; padding: 10px 16px; margin: 12px; color: #FFFFFF; }
.pyrane-message-error { background-color: #D32F2F; }
.pyrane-message-success { background-color: #388E3C; }
.pyrane-sheet { border-radius: 16px 16px 0 0; padding: 16px; background-color: @theme_bg_color; }
.pyrane-full-window { background-color: @theme_bg_color; }
.pyrane-question { background-color: @theme_bg_color; border-radius: 16px; }
/* A question's card, and the cards that look like one (the base address, an alert). The room
   inside is CSS padding, within the box's face: a container's border width lies outside its
   allocation, where no face is drawn, and the content would touch the card's edge. */
box.pyrane-dialog { background-color: @theme_bg_color; border-radius: 16px; padding: 24px; }
)css");
    // One step below the application priority, so an application's own CSS added at that priority
    // wins.
    Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION - 1);
    installed = true;
}

}  // namespace pyrane::ui
