/*
 * Builds the panel widgets that show and edit a composition. Both views work alike: held values
 * and running drags go through a view function, refresh() writes the result into the widgets, and
 * user input goes out through callbacks or the timeline. A ValueSlider reports pointer moves
 * through onDrag, which wireSlider() stores in the view's drags_ and follows with a refresh, and
 * hands over the final value through onRelease. CompositionProps also has to tell its own widget
 * updates from the user's, which it does with updating_.
 */
#include "ui/widget/editor/inspector/transition_control.hpp"

#include <cmath>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/inspector/transition_control_paint.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using pyrane::platform::tr;

namespace {

constexpr double kSliderKnob = 5;  // the painter's knob radius: the track runs between the knobs

const Glib::RefPtr<Gtk::CssProvider>& panelStyles() {
    static const Glib::RefPtr<Gtk::CssProvider> css = [] {
        auto p = Gtk::CssProvider::create();
        p->load_from_data(
            "label.panel-heading { color: " + theme::css(theme::lightGrey) + "; font-weight: 600; font-size: 12px; }\n"
            "label.panel-body { color: " + theme::css(theme::lightGrey) + "; font-size: 11px; }\n"
            "label.panel-value { color: " + theme::css(theme::grey) + "; font-size: 11px; }\n"
            "label.panel-accent { color: " + theme::css(theme::selectionBlueText) + "; font-size: 11px; }\n"
            "label.panel-audio { color: " + theme::css(theme::audio) + "; font-size: 11px; font-weight: 600; }\n"
            "label.panel-note { color: " + theme::css(theme::grey) + "; font-size: 10px; }\n"
            "button.panel-type { border-radius: 6px; padding: 2px 6px; }\n"
            "button.panel-remove { color: " + theme::css(theme::timelineAccent) + "; border-color: " +
            theme::css(theme::timelineAccent) + "; }\n"
            "button.panel-remove label { color: " + theme::css(theme::timelineAccent) + "; }\n");
        return p;
    }();
    return css;
}

// A provider added to a widget's own style context reaches that widget alone, not its children, so
// a widget that needs one of these classes has to be passed in itself.
void styled(Gtk::Widget& w, const char* cssClass) {
    auto context = w.get_style_context();
    context->add_provider(panelStyles(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    context->add_class(cssClass);
}

const char* classOf(PanelLabelStyle style) {
    switch (style) {
        case PanelLabelStyle::heading: return "panel-heading";
        case PanelLabelStyle::body: return "panel-body";
        case PanelLabelStyle::value: return "panel-value";
        case PanelLabelStyle::accent: return "panel-accent";
        case PanelLabelStyle::note: return "panel-note";
        case PanelLabelStyle::audio: return "panel-audio";
    }
    return "panel-body";
}

}  // namespace

// Can be called again on the same label: the six style classes are taken off before the new one
// goes on, else a label turned from accent to body would carry both and the sheet's order would
// pick the colour. A new style has to join this list.
void stylePanelLabel(Gtk::Label& label, PanelLabelStyle style) {
    label.set_use_markup(false);
    label.set_use_underline(false);
    label.set_xalign(0);
    for (auto s : {PanelLabelStyle::heading, PanelLabelStyle::body, PanelLabelStyle::value, PanelLabelStyle::accent,
                   PanelLabelStyle::note, PanelLabelStyle::audio})
        label.get_style_context()->remove_class(classOf(s));
    styled(label, classOf(style));
}

// Connected ahead of the default draw handler, which draws the children, so the ground lies
// beneath them. Returning false lets that handler run; true would leave the children undrawn.
void paintPanelGround(Gtk::Widget& area) {
    area.signal_draw().connect(
        [&area](const Cairo::RefPtr<Cairo::Context>& cr) {
            const auto c = theme::rgba(theme::panel);
            cr->set_source_rgba(c.red, c.green, c.blue, c.alpha);
            cr->rectangle(0, 0, area.get_allocated_width(), area.get_allocated_height());
            cr->fill();
            return false;
        },
        false);
}

// --- ValueSlider ---

ValueSlider::ValueSlider(SliderRange range) : range_(range) {
    set_name("value-slider");
    set_size_request(static_cast<int>(kValueSliderWidth), static_cast<int>(kValueSliderHeight));
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
    // When the pointer grab is lost the release may not arrive here, so the drag is dropped rather
    // than left hanging.
    signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
        cancel();
        return false;
    });
    signal_grab_notify().connect([this](bool wasGrabbed) {
        if (!wasGrabbed) cancel();
    });
}

// The value is kept as it is even when it lies outside the new range; sliderFraction() clamps it
// at drawing time.
void ValueSlider::setRange(SliderRange range) {
    range_ = range;
    queue_draw();
}

void ValueSlider::setValue(double value) {
    value_ = value;
    queue_draw();
}

// The knob's radius is left free at both ends, so 110 wide gives a track of 100. The floor of 1
// keeps the width positive before a real allocation.
double ValueSlider::trackWidth() const { return std::max(get_allocated_width() - 2 * kSliderKnob, 1.0); }

double ValueSlider::xOf(double value) const { return kSliderKnob + sliderFraction(value, range_) * trackWidth(); }

bool ValueSlider::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintValueSlider(cr, get_allocated_width(), get_allocated_height(), sliderFraction(value_, range_));
    return true;
}

bool ValueSlider::on_button_press_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_press_event(event);
    // Double and triple clicks arrive as extra events on top of the plain presses, so they are
    // swallowed here to keep from starting a drag twice.
    if (event->type != GDK_BUTTON_PRESS || event->button != 1) return true;
    // Pointer x counts from the widget's edge, the track from one knob radius in. The press itself
    // sets a value, so a click without a move still picks one.
    drag_.press(event->x - kSliderKnob, trackWidth(), range_);
    if (onDrag) onDrag(drag_.value());
    return true;
}

bool ValueSlider::on_motion_notify_event(GdkEventMotion* event) {
    Gtk::DrawingArea::on_motion_notify_event(event);
    // No value means no drag is running, as after a cancel with the button still down.
    if (!drag_.value()) return true;
    drag_.move(event->x - kSliderKnob, trackWidth(), range_);
    if (onDrag) onDrag(drag_.value());
    return true;
}

bool ValueSlider::on_button_release_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_release_event(event);
    if (event->button != 1 || !drag_.value()) return true;
    // The release position counts too, as the pointer may have moved since the last motion event.
    drag_.move(event->x - kSliderKnob, trackWidth(), range_);
    const auto released = drag_.release();
    // The end of the drag is told first: the owner clears its drag value, so a refresh caused by
    // onRelease shows the held value and not the old drag.
    if (onDrag) onDrag(std::nullopt);
    if (released && onRelease) onRelease(*released);
    return true;
}

// Ends a drag without a release, so nothing is committed and the owner goes back to its held
// value. Does nothing when no drag runs, which lets the grab signals and on_unrealize() call it
// freely.
void ValueSlider::cancel() {
    if (!drag_.value()) return;
    drag_.cancel();
    if (onDrag) onDrag(std::nullopt);
}

void ValueSlider::on_unrealize() {
    cancel();
    Gtk::DrawingArea::on_unrealize();
}

// --- TransitionThumb ---

TransitionThumb::TransitionThumb(ClipTransitionType type, bool current) : type_(type), current_(current) {
    set_name("transition-thumb");
    set_size_request(static_cast<int>(kTransitionThumbWidth), static_cast<int>(kTransitionThumbHeight));
    set_valign(Gtk::ALIGN_CENTER);
}

void TransitionThumb::setType(ClipTransitionType type, bool current) {
    if (type == type_ && current == current_) return;
    type_ = type;
    current_ = current;
    queue_draw();
}

bool TransitionThumb::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintTransitionThumb(cr, type_, current_, get_allocated_width(), get_allocated_height());
    return true;
}

// --- TransitionControl ---

namespace {

// The slider's drag value goes to `drag` and redraws the view; the release goes to `commit`.
void wireSlider(ValueSlider& slider, std::optional<double>& drag, std::function<void()> refresh,
                std::function<void(double)> commit) {
    // The drag is held by reference, so it has to outlive the slider. Both owners declare drags_
    // before their sliders, which are therefore destroyed first.
    slider.onDrag = [&drag, refresh = std::move(refresh)](std::optional<double> v) {
        drag = v;
        refresh();
    };
    slider.onRelease = std::move(commit);
}

void sliderRow(Gtk::Box& row, Gtk::Label& text, ValueSlider& slider) {
    stylePanelLabel(text, PanelLabelStyle::value);
    text.set_hexpand(true);
    row.pack_start(text, Gtk::PACK_EXPAND_WIDGET);
    slider.set_valign(Gtk::ALIGN_CENTER);
    row.pack_end(slider, Gtk::PACK_SHRINK);
}

}  // namespace

TransitionControl::TransitionControl(TransitionControlCalls calls)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), calls_(std::move(calls)) {
    set_name("transition-control");
    stylePanelLabel(header_, PanelLabelStyle::heading);
    header_.set_name("transition-header");
    pack_start(header_, Gtk::PACK_SHRINK);

    typeRow_.pack_start(*support::makeIcon(0xF4E1, 14, theme::selectionBlue), Gtk::PACK_SHRINK);
    stylePanelLabel(typeText_, PanelLabelStyle::body);
    typeText_.set_ellipsize(Pango::ELLIPSIZE_END);
    typeRow_.pack_start(typeText_, Gtk::PACK_EXPAND_WIDGET);
    typeRow_.pack_end(*support::makeIcon(support::icons::chevronDown, 14, theme::grey), Gtk::PACK_SHRINK);
    typeButton_.add(typeRow_);
    typeButton_.set_name("transition-type");
    typeButton_.set_tooltip_text(tr("transition_label"));
    typeButton_.set_halign(Gtk::ALIGN_START);
    typeButton_.set_margin_top(6);
    styled(typeButton_, "panel-type");
    typeButton_.signal_clicked().connect([this] { openTypeMenu(); });
    pack_start(typeButton_, Gtk::PACK_SHRINK);

    lengthRow_.set_margin_top(6);
    sliderRow(lengthRow_, lengthText_, length_);
    length_.set_name("transition-length");
    pack_start(lengthRow_, Gtk::PACK_SHRINK);
    softnessRow_.set_margin_top(4);
    sliderRow(softnessRow_, softnessText_, softness_);
    softness_.set_name("transition-softness");
    pack_start(softnessRow_, Gtk::PACK_SHRINK);

    wireSlider(length_, drags_.length, [this] { refresh(); }, [this](double v) {
        if (calls_.length) calls_.length(v);
    });
    wireSlider(softness_, drags_.softness, [this] { refresh(); }, [this](double v) {
        if (calls_.softness) calls_.softness(v);
    });
    refresh();
    show_all();
}

TransitionControl::~TransitionControl() {
    if (menu_) menu_->popdown();
}

// New values are stored even in the middle of a drag; refresh() lets the drag value win for its
// own row until it ends.
void TransitionControl::setValues(ClipTransitionType type, double length, double softness) {
    type_ = type;
    lengthValue_ = length;
    softnessValue_ = softness;
    refresh();
}

// Needs no guard against its own updates: ValueSlider::setValue() stores and redraws but does not
// call onDrag or onRelease.
void TransitionControl::refresh() {
    const auto v = transitionControlView(type_, lengthValue_, softnessValue_, drags_);
    header_.set_text(v.header);
    typeText_.set_text(v.typeLabel);
    lengthText_.set_text(v.lengthText);
    softnessText_.set_text(v.softnessText);
    length_.setValue(v.lengthValue);
    softness_.setValue(v.softnessValue);
}

// The menu is built anew at each opening so that the mark on the current type is right. The
// returned reference holds until the next opening or the control's end.
Gtk::Menu& TransitionControl::openTypeMenu() {
    if (menu_) menu_->popdown();
    menu_ = std::make_unique<Gtk::Menu>();
    menu_->set_name("transition-type-menu");
    for (const auto& row : typeMenuRows(type_)) {
        auto* item = Gtk::manage(new Gtk::MenuItem());
        item->set_name("transition-type-item");
        auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        box->pack_start(*Gtk::manage(new TransitionThumb(row.type, row.current)), Gtk::PACK_SHRINK);
        auto* label = Gtk::manage(new Gtk::Label());
        label->set_text(row.label);
        stylePanelLabel(*label, row.current ? PanelLabelStyle::accent : PanelLabelStyle::body);
        box->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
        item->add(*box);
        item->set_size_request(-1, 34);
        // Copied because the rows are gone by the time the item is activated.
        const auto type = row.type;
        item->signal_activate().connect([this, type] {
            // Popped down but not destroyed: this handler runs inside an item the menu owns.
            if (menu_) menu_->popdown();
            if (calls_.type) calls_.type(type);
        });
        menu_->append(*item);
    }
    menu_->show_all();
    menu_->attach_to_widget(typeButton_);
    menu_->popup_at_widget(&typeButton_, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
    return *menu_;
}

// --- CompositionProps ---

CompositionProps::CompositionProps(bloc::editor::TimelineCubit& timeline)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), timeline_(timeline) {
    set_name("composition-props");
    pack_start(rule_, Gtk::PACK_SHRINK);
    stylePanelLabel(title_, PanelLabelStyle::heading);
    title_.set_name("composition-title");
    title_.set_margin_top(10);
    pack_start(title_, Gtk::PACK_SHRINK);

    directionLabel_.set_text(tr("tr_direction"));
    stylePanelLabel(directionLabel_, PanelLabelStyle::value);
    directionLabel_.set_size_request(110, -1);
    directionRow_.pack_start(directionLabel_, Gtk::PACK_SHRINK);
    direction_.set_name("composition-direction");
    directionRow_.pack_start(direction_, Gtk::PACK_EXPAND_WIDGET);
    directionRow_.set_margin_top(8);
    // The row shows only for a family with types; its children show whenever it does.
    directionLabel_.show();
    direction_.show();
    // show_all() skips the row, so its visibility stays as refresh() set it.
    directionRow_.set_no_show_all(true);
    pack_start(directionRow_, Gtk::PACK_SHRINK);
    direction_.signal_changed().connect([this] {
        // Setting the active row from code also emits this signal. Without the guard a refresh
        // would send the held type back as an edit.
        if (updating_ || !composition_) return;
        const int i = direction_.get_active_row_number();
        // The row number is an index into listed_, which refresh() keeps in step with the combo's
        // rows; it is -1 when nothing is chosen.
        if (i >= 0 && static_cast<std::size_t>(i) < listed_.size())
            timeline_.setCompositionType(composition_->id, listed_[static_cast<std::size_t>(i)]);
        // The shown choice stays the composition's until the holder's new state says otherwise
        // (a locked track refuses without one).
        showHeldChoices();
    });

    reverseLabel_.set_text(tr("composition_reverse"));
    stylePanelLabel(reverseLabel_, PanelLabelStyle::value);
    reverseRow_.pack_start(reverseLabel_, Gtk::PACK_EXPAND_WIDGET);
    reverse_.set_name("composition-reverse");
    reverse_.set_valign(Gtk::ALIGN_CENTER);
    reverseRow_.pack_end(reverse_, Gtk::PACK_SHRINK);
    reverseRow_.set_margin_top(8);
    pack_start(reverseRow_, Gtk::PACK_SHRINK);
    reverse_.property_active().signal_changed().connect([this] {
        if (updating_ || !composition_) return;
        // The timeline's call flips rather than sets, so it is made only when the switch differs
        // from the held direction; otherwise a repeat would turn it back.
        if (reverse_.get_active() != composition_->inverted) timeline_.flipCompositionDirection(composition_->id);
        showHeldChoices();
    });
    note_.set_text(tr("composition_reverse_none"));
    stylePanelLabel(note_, PanelLabelStyle::note);
    note_.set_name("composition-note");
    note_.set_line_wrap(true);
    note_.set_max_width_chars(36);
    note_.set_no_show_all(true);
    pack_start(note_, Gtk::PACK_SHRINK);

    for (auto [row, text, slider, name] :
         {std::tuple{&lengthRow_, &lengthText_, &length_, "composition-length"},
          std::tuple{&softnessRow_, &softnessText_, &softness_, "composition-softness"}}) {
        stylePanelLabel(*text, PanelLabelStyle::value);
        text->set_size_request(110, -1);
        text->set_ellipsize(Pango::ELLIPSIZE_END);
        row->pack_start(*text, Gtk::PACK_SHRINK);
        slider->set_size_request(-1, static_cast<int>(kValueSliderHeight));
        slider->set_hexpand(true);
        slider->set_name(name);
        row->pack_start(*slider, Gtk::PACK_EXPAND_WIDGET);
        row->set_margin_top(8);
        pack_start(*row, Gtk::PACK_SHRINK);
    }
    wireSlider(length_, drags_.length, [this] { refresh(); }, [this](double v) {
        if (composition_) timeline_.setCompositionDuration(composition_->id, v);
    });
    wireSlider(softness_, drags_.softness, [this] { refresh(); }, [this](double v) {
        if (composition_) timeline_.setCompositionSoftness(composition_->id, v);
    });

    auto* removeRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    removeRow->pack_start(*support::makeIcon(support::icons::close, 14, theme::timelineAccent), Gtk::PACK_SHRINK);
    auto* removeText = Gtk::manage(new Gtk::Label());
    removeText->set_text(tr("transition_remove"));
    removeRow->pack_start(*removeText, Gtk::PACK_SHRINK);
    remove_.add(*removeRow);
    remove_.set_name("composition-remove");
    remove_.set_halign(Gtk::ALIGN_START);
    remove_.set_margin_top(4);
    styled(remove_, "panel-remove");
    remove_.signal_clicked().connect([this] {
        if (composition_) timeline_.removeComposition(composition_->id);
    });
    pack_start(remove_, Gtk::PACK_SHRINK);
    show_all();
}

// With null the last texts stay in place, and the handlers do nothing because they test
// composition_ first.
void CompositionProps::setComposition(bloc::editor::timeline::Ptr<TimelineComposition> composition) {
    composition_ = std::move(composition);
    refresh();
}

// Puts combo and switch back to view_. If the timeline has already passed in a new composition,
// view_ shows the accepted edit; if it refused, the old choice returns.
void CompositionProps::showHeldChoices() {
    updating_ = true;
    if (view_.currentDirection) direction_.set_active(static_cast<int>(*view_.currentDirection));
    reverse_.set_active(view_.reverseOn);
    updating_ = false;
}

void CompositionProps::refresh() {
    if (!composition_) return;
    const auto& c = *composition_;
    view_ = compositionPropsView(c, timeline_.compositionCeiling(c.id), timeline_.compositionHasDirection(c.id), drags_);
    // Stays set to the end of the method, because remove_all() and both set_active() calls can
    // emit the signals that would edit the timeline.
    updating_ = true;
    title_.set_text(view_.title);
    std::vector<ClipTransitionType> types;
    for (const auto& d : view_.directions) types.push_back(d.type);
    // The combo is refilled only when the types differ, as a drag refreshes on each pointer move.
    // Refilling loses the active row, so it is chosen again below.
    if (types != listed_) {
        direction_.remove_all();
        for (const auto& d : view_.directions) direction_.append(d.label);
        listed_ = types;
    }
    if (view_.currentDirection) direction_.set_active(static_cast<int>(*view_.currentDirection));
    directionRow_.set_visible(!view_.directions.empty());
    reverse_.set_active(view_.reverseOn);
    reverse_.set_sensitive(view_.reverseEnabled);
    note_.set_visible(view_.dissolveNote);
    lengthText_.set_text(view_.lengthText);
    // The length's upper end comes from the timeline and is passed on at each refresh; softness
    // keeps the range it was built with.
    length_.setRange(view_.lengthRange);
    length_.setValue(view_.lengthValue);
    softnessText_.set_text(view_.softnessText);
    softness_.setValue(view_.softnessValue);
    updating_ = false;
}

}  // namespace talvo::ui::editor
