/*
 * Builds the common parts of the stage pages and the style sheet they share. The style is
 * installed on first use by the builders that need its classes, so callers need no set-up step.
 * The entrance animation runs on the widget's frame clock and restores the widget's own margin at
 * the end. The error box and the tall button switch their parts by visibility, which is why they
 * control what a page-wide show_all() may reveal.
 */
#include "pyrane/ui/view/stage_parts.hpp"

#include <algorithm>
#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "pyrane/ui/style/theme.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

namespace {

// Runs its body once per process, since a second provider would only repeat the same rules.
void installStageStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".pyrane-stage-bar { padding: 12px 16px; border-bottom: 1px solid alpha(currentColor, 0.12); }\n"
        ".pyrane-stage-card { border: 1px solid alpha(currentColor, 0.15); border-radius: 12px; padding: 16px; }\n"
        ".pyrane-stage-error { background-color: alpha(#B3261E, 0.12); border-radius: 8px; padding: 12px; }\n"
        ".pyrane-stage-error label { color: #B3261E; }\n"
        ".pyrane-stage-file-valid { border: 1px solid alpha(#1E88E5, 0.35); background-color: alpha(#1E88E5, 0.05);"
        " border-radius: 12px; padding: 12px; }\n"
        ".pyrane-stage-file-invalid { border: 1px solid alpha(#B3261E, 0.5); background-color: alpha(#B3261E, 0.06);"
        " border-radius: 12px; padding: 12px; }\n"
        ".pyrane-stage-ok { color: #1E88E5; }\n"
        ".pyrane-stage-badge { background-color: #1E88E5; color: #FFFFFF; border-radius: 10px; padding: 0 8px; }\n"
        ".pyrane-stage-band { background-color: rgba(0, 0, 0, 0.55); color: #FFFFFF; padding: 2px 6px; }\n");
    // Added to the screen rather than to one widget, so the classes work wherever they are set,
    // and at application priority they override the theme.
    if (auto screen = Gdk::Screen::get_default())
        Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

void enterWidget(Gtk::Widget& widget, int delayMs, int durationMs, int slideFrom) {
    auto settings = Gtk::Settings::get_default();
    // Leaves before opacity or margin is changed, so without animations the widget simply stands
    // in its final state.
    if (!settings || !settings->property_gtk_enable_animations().get_value()) return;
    int margin = widget.get_margin_start();
    widget.set_opacity(0);
    widget.set_margin_start(margin + slideFrom);
    // -1 means no frame has been seen yet. The value is shared because the callback is const and
    // may be copied, yet must remember its start between frames.
    auto start = std::make_shared<gint64>(-1);
    // Holding the widget by reference works because GTK drops a tick callback together with its
    // widget.
    widget.add_tick_callback([&widget, start, delayMs, durationMs, slideFrom, margin](
                                 const Glib::RefPtr<Gdk::FrameClock>& clock) {
        gint64 now = clock->get_frame_time();
        if (*start < 0) *start = now + gint64(delayMs) * 1000;
        // Frame times are in microseconds, hence the factors of 1000. During the delay the
        // difference is negative and clamps to 0; durationMs is the divisor and must be above 0.
        double t = std::clamp(double(now - *start) / (double(durationMs) * 1000), 0.0, 1.0);
        // Cubic ease-out: halfway, t = 0.5 gives 0.875, so a slide from 20 pixels has 2.5 left,
        // which rounds to 3.
        double eased = 1 - (1 - t) * (1 - t) * (1 - t);
        widget.set_opacity(eased);
        widget.set_margin_start(margin + int(std::lround(slideFrom * (1 - eased))));
        // At t = 1 the opacity is 1 and the margin is the original one; returning false then
        // removes the callback.
        return t < 1;
    });
}

std::string stageText(const std::string& key) { return util::capitalize(platform::tr(key)); }

Gtk::Widget* makeStageTitleBar(const std::string& key) {
    installStageStyle();
    auto* bar = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    bar->get_style_context()->add_class("pyrane-stage-bar");
    auto* title = Gtk::manage(new Gtk::Label());
    title->set_text(stageText(key));
    title->set_xalign(0);
    Pango::AttrList attrs;
    auto bold = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
    auto size = Pango::Attribute::create_attr_scale(1.25);
    // Attributes made without a range cover the whole text, so a translation of whatever length is
    // bold and enlarged.
    attrs.insert(bold);
    attrs.insert(size);
    title->set_attributes(attrs);
    bar->pack_start(*title, true, true);
    return bar;
}

StageColumn::StageColumn(int spacing, int width) : column_(Gtk::ORIENTATION_VERTICAL, spacing) {
    installStageStyle();
    // With no horizontal scrolling the content must fit the window's width, so the column's width
    // box has to give way in a narrow window.
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    set_hexpand(true);
    set_vexpand(true);
    column_.setWanted(width);
    column_.set_border_width(16);
    column_.set_halign(Gtk::ALIGN_CENTER);
    column_.set_hexpand(true);
    centre_.pack_start(column_, true, true);
    add(centre_);
}

Gtk::Frame* makeStageCard(Gtk::Widget& content, const char* styleClass) {
    installStageStyle();
    auto* frame = Gtk::manage(new Gtk::Frame());
    frame->set_shadow_type(Gtk::SHADOW_NONE);
    frame->get_style_context()->add_class(styleClass);
    frame->add(content);
    return frame;
}

StageErrorBox::StageErrorBox(std::function<void()> onClose) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12) {
    installStageStyle();
    get_style_context()->add_class("pyrane-stage-error");
    pack_start(*Gtk::manage(new IconView(Icon::errorOutline, 24, currentTheme().error)), false, false);
    label_.set_xalign(0);
    label_.set_line_wrap(true);
    label_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    label_.set_max_width_chars(40);  // a long message wraps instead of widening the column
    pack_start(label_, true, true);
    // The button only runs the callback. Hiding the box is up to the caller, by a setMessage()
    // without text.
    if (onClose) {
        auto* close = Gtk::manage(new Gtk::Button());
        close->set_relief(Gtk::RELIEF_NONE);
        close->add(*Gtk::manage(new IconView(Icon::close, 18, currentTheme().error)));
        close->set_name("close-error");
        close->signal_clicked().connect(std::move(onClose));
        pack_start(*close, false, false);
    }
    // Keeps the page's show_all() from revealing the box before it has a message.
    set_no_show_all(true);
}

void StageErrorBox::setMessage(const std::optional<std::string>& message) {
    label_.set_text(message.value_or(""));
    if (message && !message->empty()) {
        bool wasShown = get_visible();
        // The flag has to be lifted first, as GTK skips a widget with no-show-all set. The box
        // fades in only when it was hidden, so replacing one message by another does not restart
        // the animation.
        set_no_show_all(false);
        show_all();
        if (!wasShown) enterWidget(*this, 0, 300);
    } else {
        hide();
        set_no_show_all(true);
    }
}

TallButton::TallButton(const std::string& key, bool outlined) {
    set_size_request(-1, 56);
    set_hexpand(true);
    get_style_context()->add_class(outlined ? "pyrane-outlined" : "suggested-action");
    label_.set_text(stageText(key));
    inner_.set_halign(Gtk::ALIGN_CENTER);
    inner_.pack_start(label_, false, false);
    inner_.pack_start(spinner_, false, false);
    // The spinner must stay hidden through the page's show_all(), also because busy() reads its
    // visibility.
    spinner_.set_no_show_all(true);
    add(inner_);
}

// Insensitive while busy, so a second press cannot start the same work again.
void TallButton::setBusy(bool busy) {
    set_sensitive(!busy);
    label_.set_visible(!busy);
    spinner_.set_visible(busy);
    if (busy) spinner_.start();
    else spinner_.stop();
}

}  // namespace pyrane::ui
