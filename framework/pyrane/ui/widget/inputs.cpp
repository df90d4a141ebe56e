/*
 * Wires GTK input widgets to their creators' buffers and callbacks, leaving widths and heights to
 * the toolkit-free model functions. User edits arrive as GTK signals, update what is shown and
 * then reach the creator's callback. Width-dependent inputs are laid out again through a
 * WidthLayout callback, and the growing text area is driven by buffer changes and a timer.
 * Handlers on a creator's text buffer are disconnected on destruction, because that buffer can
 * outlive the widget.
 */
#include "pyrane/ui/widget/inputs.hpp"

#include <cmath>

#include "pyrane/core/event_loop.hpp"

namespace pyrane::ui {

namespace {
// With no default settings object, as when there is no display, this answers false and heights
// change at once.
bool animationsEnabled() {
    auto settings = Gtk::Settings::get_default();
    return settings && settings->property_gtk_enable_animations().get_value();
}
// Held as a core::Duration, like the start time, because step() divides their raw tick counts.
constexpr core::Duration kGrowTime = std::chrono::milliseconds(500);
}  // namespace

// The view is built from controller_, which the parameter has been moved into, so controller_ must
// stay declared before view_.
TextArea::TextArea(Glib::RefPtr<Gtk::TextBuffer> controller, const std::string& hint)
    : controller_(std::move(controller)), view_(controller_) {
    view_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    view_.set_accepts_tab(false);
    scroll_.set_shadow_type(Gtk::SHADOW_NONE);
    scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll_.add(view_);
    scroll_.set_vexpand(true);
    add(scroll_);
    hint_.set_text(hint);
    hint_.get_style_context()->add_class("pyrane-hint");
    hint_.set_halign(Gtk::ALIGN_START);
    hint_.set_valign(Gtk::ALIGN_START);
    hint_.set_margin_start(4);
    // Keeps a show_all() on the page from revealing the hint over text that is already there.
    hint_.set_no_show_all(true);
    add_overlay(hint_);
    // Lets clicks on the hint reach the text view beneath it.
    set_overlay_pass_through(hint_, true);
    hint_.set_visible(controller_->size() == 0);
    changed_ = controller_->signal_changed().connect([this] { hint_.set_visible(controller_->size() == 0); });
}

TextArea::~TextArea() { changed_.disconnect(); }

AdaptiveTextArea::AdaptiveTextArea(Glib::RefPtr<Gtk::TextBuffer> controller, const std::string& hint)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), controller_(controller), area_(controller, hint) {
    // The model starts at 90 (80 + 10). Text already in the buffer is not measured until the first
    // change.
    shown_ = model_.height();
    set_size_request(-1, static_cast<int>(shown_));
    pack_start(area_, true, true);
    changed_ = controller_->signal_changed().connect([this] { changed(); });
}

AdaptiveTextArea::~AdaptiveTextArea() {
    *alive_ = false;
    // Together with the cleared alive flag, this keeps a pending step from running on a destroyed
    // box.
    timer_.cancel();
    changed_.disconnect();  // the buffer stays the creator's
}

void AdaptiveTextArea::changed() {
    // The model answers true only when the height changes, so typing within a line costs no new
    // layout.
    if (!model_.onText(controller_->get_text(true).raw())) return;
    timer_.cancel();
    if (!animationsEnabled()) {
        shown_ = model_.height();
        set_size_request(-1, static_cast<int>(std::lround(shown_)));
        return;
    }
    // Starts from the height now shown, which may be halfway through an earlier growth, so a
    // second change does not make the box jump.
    from_ = shown_;
    started_ = core::loop().now();
    step();
}

void AdaptiveTextArea::step() {
    double t = std::min(1.0, static_cast<double>((core::loop().now() - started_).count()) / kGrowTime.count());
    // Eases out: fast at first, slow at the end. Going from 90 to 104, half the time gives 0.75 of
    // the way, 100.5, which is requested as 101.
    double eased = 1 - (1 - t) * (1 - t);
    shown_ = from_ + (model_.height() - from_) * eased;
    set_size_request(-1, static_cast<int>(std::lround(shown_)));
    // As t is capped at 1, the last step lands exactly on the target and no further timer is set.
    if (t >= 1) return;
    std::weak_ptr<bool> alive = alive_;
    timer_ = core::loop().postDelayed(std::chrono::milliseconds(16), [this, alive] {
        if (auto a = alive.lock(); a && *a) step();
    });
}

FormTextField::FormTextField(Options options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2), options_(std::move(options)) {
    installControlStyle();
    // The creator's buffer wins: the initial value is ignored when one is given.
    if (options_.controller) {
        entry_.set_buffer(options_.controller);
    } else {
        entry_.set_text(options_.initialValue);
    }
    entry_.set_placeholder_text(options_.hint);
    entry_.set_visibility(!options_.obscure);
    if (options_.prefixIcon) entry_.set_icon_from_icon_name(iconName(*options_.prefixIcon), Gtk::ENTRY_ICON_PRIMARY);
    entry_.get_style_context()->add_class("pyrane-outlined");
    // Connected after the starting text is set, so that text is not reported as a change.
    entry_.signal_changed().connect([this] {
        if (options_.onChange) options_.onChange(entry_.get_text());
    });
    entry_.signal_activate().connect([this] {
        if (options_.onSubmit) options_.onSubmit(entry_.get_text());
    });
    error_.get_style_context()->add_class("pyrane-error");
    error_.set_xalign(0);
    error_.set_line_wrap(true);
    error_.set_no_show_all(true);
    pack_start(entry_, false, false);
    pack_start(error_, false, false);
}

bool FormTextField::validate() {
    // Without a validator any text is valid. The presence of a message decides, so even an empty
    // one means invalid.
    auto message = options_.validator ? options_.validator(entry_.get_text()) : std::nullopt;
    error_.set_text(message.value_or(""));
    error_.set_visible(message.has_value());
    return !message;
}

SelectOptionBase::SelectOptionBase(Icon icon, const std::string& title, const std::string& hint,
                                   std::vector<std::string> itemLabels, std::optional<std::size_t> selected)
    : FieldFrameBox(Gtk::ORIENTATION_VERTICAL), title_(title), items_(std::move(itemLabels)) {
    titleLabel_.set_text(title);
    header_.pack_start(*Gtk::manage(new IconView(icon)), false, false);
    header_.pack_start(titleLabel_, false, false);
    // Sets the text directly, since choose() would report a choice and call the pure virtual
    // chosen() before the derived class exists. An index past the items shows the hint.
    shown_.set_text(selected && *selected < items_.size() ? items_[*selected] : hint);
    shown_.set_xalign(0);
    shown_.set_ellipsize(Pango::ELLIPSIZE_END);
    if (!selected) shown_.get_style_context()->add_class("pyrane-hint");
    button_.set_relief(Gtk::RELIEF_NONE);
    button_.add(shown_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto* item = Gtk::manage(new Gtk::MenuItem(items_[i]));
        item->signal_activate().connect([this, i] { choose(i); });
        menu_.append(*item);
    }
    menu_.show_all();
    button_.set_popup(menu_);
    wrap_.pack_start(header_, false, false);
    wrap_.pack_start(button_, true, true);
    pack_start(wrap_, true, true);
    // Made last because place() uses the widgets set up above; being the last member, it is also
    // destroyed before them.
    layout_ = std::make_unique<WidthLayout>(*this, WidthLayout::Source::self, [this](int w) { place(w); });
}

void SelectOptionBase::place(int available) {
    // With 600 available and a title of 10 characters the drop-down gets 600 − 48 − 80 = 472; at
    // 400 or less there is no width.
    applied_ = selectDropDownWidth(available, characterCount(title_));
    if (applied_) {
        // Beside the header at its computed width.
        wrap_.set_orientation(Gtk::ORIENTATION_HORIZONTAL);
        // The button was packed to expand and fill, which would stretch it past the computed
        // width.
        gtk_box_set_child_packing(wrap_.gobj(), GTK_WIDGET(button_.gobj()), FALSE, FALSE, 0, GTK_PACK_START);
        button_.set_size_request(static_cast<int>(*applied_), -1);
    } else {
        // Unbounded: a line of its own.
        wrap_.set_orientation(Gtk::ORIENTATION_VERTICAL);
        gtk_box_set_child_packing(wrap_.gobj(), GTK_WIDGET(button_.gobj()), TRUE, TRUE, 0, GTK_PACK_START);
        // Clears the width left by an earlier side-by-side layout, which would otherwise remain as
        // a minimum.
        button_.set_size_request(-1, -1);
    }
}

void SelectOptionBase::choose(std::size_t index) {
    // The method is public, so an index past the items is ignored. The shown text changes before
    // chosen() runs, so a callback already sees the new choice.
    if (index >= items_.size()) return;
    shown_.set_text(items_[index]);
    shown_.get_style_context()->remove_class("pyrane-hint");
    chosen(index);
}

CheckboxInput::CheckboxInput(const std::string& title, bool initial, std::function<void(bool)> onChanged)
    : Gtk::CheckButton(title), checked_(initial), onChanged_(std::move(onChanged)) {
    // Set before the handler is connected, so an initial tick is not reported.
    set_active(initial);
    signal_toggled().connect([this] {
        checked_ = get_active();
        if (onChanged_) onChanged_(checked_);
    });
}

SubmitFormButton::SubmitFormButton(const std::string& label, std::function<void()> onPressed)
    : layout_(*this, WidthLayout::Source::window,
              [this](int windowWidth) { box_.setWanted(static_cast<int>(submitLabelWidth(windowWidth))); }) {
    installControlStyle();
    get_style_context()->add_class("pyrane-outlined");
    label_.set_text(label);
    label_.get_style_context()->add_class("pyrane-hint");
    box_.set_center_widget(label_);
    // A window width of 0 gives the lower bound, 200, which holds until the layout supplies a real
    // width.
    box_.setWanted(static_cast<int>(submitLabelWidth(0)));
    add(box_);
    set_halign(Gtk::ALIGN_CENTER);
    if (onPressed)
        signal_clicked().connect(std::move(onPressed));
    else
        set_sensitive(false);
}

}  // namespace pyrane::ui
