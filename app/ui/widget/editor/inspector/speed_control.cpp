/*
 * Shows a clip's speed as a read-out and a row of wrapping chips, and turns taps into calls to the
 * owner. A press and a release on the same chip reach onTap, where tapSpeedChip() decides what is
 * asked for. Speed and pitch lock are only requested there; they change on screen when the owner
 * calls setValues(). Ripple is flipped locally. Both ways end in refresh(), which rebuilds the
 * read-out and the chips from the stored values.
 */
#include "ui/widget/editor/inspector/speed_control.hpp"

#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/inspector/speed_control_paint.hpp"
#include "ui/widget/editor/inspector/transition_control.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using pyrane::platform::tr;

// --- SpeedChips ---

SpeedChips::SpeedChips() {
    set_name("speed-chips");
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    set_has_tooltip(true);
    signal_query_tooltip().connect([this](int x, int y, bool, const Glib::RefPtr<Gtk::Tooltip>& tip) {
        const int i = at(x, y);
        // Returning false shows no tooltip, both between chips and on chips without a key, such as
        // the presets.
        if (i < 0 || chips_[static_cast<std::size_t>(i)].tooltipKey.empty()) return false;
        tip->set_text(tr(chips_[static_cast<std::size_t>(i)].tooltipKey));
        return true;
    });
}

void SpeedChips::setChips(std::vector<SpeedChip> chips) {
    // Only a different number of chips asks for a new size; a change of selection just repaints.
    const bool resized = chips.size() != chips_.size();
    chips_ = std::move(chips);
    if (resized) queue_resize();
    queue_draw();
}

std::vector<ChipBox> SpeedChips::boxesAt(double width) const {
    std::vector<double> widths;
    for (const auto& c : chips_) widths.push_back(speedChipWidth(c.label));
    return wrapChips(widths, width);
}

// Boxes are worked out afresh from the allocated width, so drawing, tooltips and clicks share the
// same geometry after a resize.
std::vector<ChipBox> SpeedChips::boxes() const { return boxesAt(get_allocated_width()); }

int SpeedChips::at(double x, double y) const {
    const auto b = boxes();
    for (std::size_t i = 0; i < b.size(); ++i)
        if (b[i].contains(x, y)) return static_cast<int>(i);
    return -1;
}

// The height depends on how many rows the chips need, so GTK is told to settle the width first.
Gtk::SizeRequestMode SpeedChips::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void SpeedChips::get_preferred_width_vfunc(int& minimum, int& natural) const {
    minimum = 60;
    natural = 200;
}

void SpeedChips::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
    // Starting from one chip's height keeps a row's room even without chips. The nine speed chips
    // at width 200 fill a first row up to 198.5 and put four on a second, which gives 22 + 4 + 22
    // = 48.
    double bottom = kChipHeight;
    for (const auto& b : boxesAt(width)) bottom = std::max(bottom, b.y + b.h);
    minimum = natural = static_cast<int>(std::ceil(bottom));
}

bool SpeedChips::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintSpeedChips(cr, chips_, boxes());
    return true;
}

bool SpeedChips::on_button_press_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_press_event(event);
    // GDK also sends double and triple press events; the type test leaves those out, so pressed_
    // is set by plain presses only.
    if (event->type == GDK_BUTTON_PRESS && event->button == 1) pressed_ = at(event->x, event->y);
    return true;
}

bool SpeedChips::on_button_release_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_release_event(event);
    // Any release clears the press, so a later release can't act on an old one.
    const int pressed = std::exchange(pressed_, -1);
    // Sliding off the chip before letting go cancels the tap. A matching index also proves that
    // pressed is still within chips_, even if the chips were replaced in between.
    if (event->button != 1 || pressed < 0 || at(event->x, event->y) != pressed) return true;
    // A copy: the tap may replace the chips.
    const SpeedChip chip = chips_[static_cast<std::size_t>(pressed)];
    if (onTap) onTap(chip);
    return true;
}

// --- SpeedControl ---

SpeedControl::SpeedControl(SpeedCalls calls) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), calls_(std::move(calls)) {
    set_name("speed-control");
    header_.pack_start(*support::makeIcon(0xF4C5, 14, theme::timelineAccent), Gtk::PACK_SHRINK);
    title_.set_text(tr("clip_speed"));
    stylePanelLabel(title_, PanelLabelStyle::heading);
    header_.pack_start(title_, Gtk::PACK_SHRINK);
    readout_.set_name("speed-readout");
    stylePanelLabel(readout_, PanelLabelStyle::heading);
    // One provider is built on first use and shared by every speed control. Its priority is one
    // above the application's, so the accent colour wins over application style rules.
    static const auto accent = [] {
        auto p = Gtk::CssProvider::create();
        p->load_from_data("label { color: " + theme::css(theme::timelineAccent) + "; }");
        return p;
    }();
    readout_.get_style_context()->add_provider(accent, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    header_.pack_start(readout_, Gtk::PACK_SHRINK);
    pack_start(header_, Gtk::PACK_SHRINK);
    chips_.set_margin_top(10);
    pack_start(chips_, Gtk::PACK_SHRINK);
    chips_.onTap = [this](const SpeedChip& chip) {
        const SpeedTap tap = tapSpeedChip(chip, speed_, preservePitch_, ripple_);
        switch (tap.what) {
            case SpeedTap::What::speed:
                // speed_ is left alone here, so the read-out keeps the old value until setValues()
                // brings the new one.
                if (calls_.speed) calls_.speed(tap.speed, tap.ripple);
                break;
            case SpeedTap::What::toggleRipple:
                // No call goes out for ripple; the new flag travels with the next speed tap.
                ripple_ = !ripple_;
                refresh();
                break;
            case SpeedTap::What::pitchLock:
                if (calls_.pitchLock) calls_.pitchLock(tap.pitchLock);
                break;
            case SpeedTap::What::ramp:
                if (calls_.ramp) calls_.ramp();
                break;
        }
    };
    // Fills the read-out and chips from the defaults, so the control shows 1× before the first
    // setValues().
    refresh();
    show_all();
}

void SpeedControl::setValues(double speed, bool preservePitch) {
    speed_ = speed;
    preservePitch_ = preservePitch;
    refresh();
}

void SpeedControl::refresh() {
    readout_.set_text(speedReadout(speed_));
    chips_.setChips(speedChips(speed_, preservePitch_, ripple_));
}

}  // namespace talvo::ui::editor
