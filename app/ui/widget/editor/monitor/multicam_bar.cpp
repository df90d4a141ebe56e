/*
 * Builds the multicam bar and keeps it in step with the multicam state. The constructor lays out
 * the fixed controls and then subscribes; from there each state passes through MulticamBar::show,
 * which sets what is enabled and rebuilds the whole row of chips. Taps and menu choices do not
 * touch the widgets: they call the cubit or the model functions, and the change comes back as a
 * new state. Since a tap can thereby replace the chip it came from, and a sync can finish after
 * its button is gone, old chips are freed late and callbacks check a life token.
 */
#include "ui/widget/editor/monitor/multicam_bar.hpp"

#include <glibmm/main.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <memory>

#include "bloc/editor/multicam_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/errors.hpp"
#include "pyrane/platform/localization.hpp"
#include "service/media/timecode_service.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/view/editor_shortcuts_model.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"

namespace talvo::ui::editor {

using bloc::editor::MulticamState;
using pyrane::platform::tr;
namespace th = support::theme;
namespace sp = support;
using widget::editor::detail::CappedLabel;
using widget::editor::detail::HoverAction;
using widget::editor::detail::setTextLook;

namespace glyphs {
inline constexpr char32_t videoCamera = 0xF567;
inline constexpr char32_t stackedFrames = 0xF5D8;
inline constexpr char32_t clock = 0xF150;
inline constexpr char32_t listCheck = 0xF5C7;
inline constexpr char32_t headset = 0xF2CB;
inline constexpr char32_t speaker = 0xF57E;
inline constexpr char32_t dotsVertical = 0xF1D9;
inline constexpr char32_t windowClose = 0xF5AD;
}  // namespace glyphs

namespace {

// A 28-px square with a 16-px grey icon; disabled it shows the icon at 35 %.
HoverAction* squareButton(char32_t glyph, const std::string& tooltip, const std::string& name, std::function<void()> tap,
                          Gtk::Label** icon = nullptr) {
    // Managed, so the container it is packed into deletes it; the returned pointer and the one
    // written to `icon` are only borrowed.
    auto* button = Gtk::manage(new HoverAction(std::move(tap), {.radius = 4}));
    button->set_name(name);
    button->set_size_request(int(kMulticamButton), int(kMulticamButton));
    button->set_valign(Gtk::ALIGN_CENTER);
    auto* label = support::makeIcon(glyph, 16, th::grey);
    button->add(*label);
    if (!tooltip.empty()) button->set_tooltip_text(tooltip);
    if (icon) *icon = label;
    return button;
}

void setButtonEnabled(Gtk::Widget& button, Gtk::Label& icon, bool enabled) {
    button.set_sensitive(enabled);
    icon.set_opacity(enabled ? 1.0 : 0.35);
}

// The menu of the last opening: kept until the next one, as its own item may be what runs.
Gtk::Menu& freshMenu(const char* name) {
    // One slot serves both the audio menu and the chip menus, so the returned reference holds only
    // until the next call, which closes and deletes that menu.
    static std::unique_ptr<Gtk::Menu> kept;
    if (kept) kept->popdown();
    kept = std::make_unique<Gtk::Menu>();
    kept->set_name(name);
    kept->get_style_context()->add_class("talvo-top-menu");
    return *kept;
}

// For a divider the name, the text and `choose` are all ignored, so callers may pass a callback
// for every row.
void appendItem(Gtk::Menu& menu, const std::string& name, const MulticamMenuItem& item, std::function<void()> choose) {
    if (item.divider) {
        menu.append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
        return;
    }
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    auto* text = Gtk::manage(new Gtk::Label());
    text->set_text(item.text);  // labels are user text: never markup
    text->set_xalign(0);
    setTextLook(*text, 12, item.enabled ? th::lightGrey : th::darkGrey);
    row->pack_start(*text, true, true);
    if (item.marked) row->pack_end(*support::makeIcon(support::icons::check, 14, kMulticamAccent), false, false);
    auto* entry = Gtk::manage(new Gtk::MenuItem());
    entry->set_name(name);
    entry->add(*row);
    entry->set_size_request(-1, int(kMulticamMenuItem));
    entry->set_sensitive(item.enabled);
    entry->signal_activate().connect(std::move(choose));
    menu.append(*entry);
}

void popUnder(Gtk::Menu& menu, Gtk::Widget& at) {
    menu.show_all();
    // GTK accepts one attach widget per menu, hence the test before attaching.
    if (!menu.get_attach_widget()) menu.attach_to_widget(at);
    // GTK returns a copy of the event that the caller has to free, or null when no event is being
    // handled.
    GdkEvent* trigger = gtk_get_current_event();
    // The menu's top left corner is placed on the widget's bottom left corner.
    gtk_menu_popup_at_widget(menu.gobj(), at.gobj(), GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    if (trigger) gdk_event_free(trigger);
}

// The angle's number on a 16-px rounded badge.
class ChipBadge : public Gtk::DrawingArea {
public:
    ChipBadge(std::size_t number, bool active) : number_(std::to_string(number)), active_(active) {
        set_size_request(16, 16);
        set_valign(Gtk::ALIGN_CENTER);
    }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        sp::roundedRect(cr, 0, 0, 16, 16, 3);
        sp::setSource(cr, active_ ? kMulticamAccent : th::darkGrey);
        cr->fill();
        auto layout = create_pango_layout(number_);
        Pango::FontDescription font;
        font.set_family("Sans");
        font.set_weight(Pango::WEIGHT_BOLD);
        // An absolute size is given in Pango units, so this is 10 px whatever the screen's font
        // resolution.
        font.set_absolute_size(10 * PANGO_SCALE);
        layout->set_font_description(font);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        sp::setSource(cr, active_ ? 0xFF2A0C0B : th::grey);
        // Dividing by 2.0 keeps the half pixel: a text 7 px wide starts at 4.5.
        cr->move_to((16 - w) / 2.0, (16 - h) / 2.0);
        layout->show_in_cairo_context(cr);
        return true;
    }

private:
    std::string number_;
    bool active_;
};

// A chip's face: painted behind its children, accent when active.
class ChipFrame : public Gtk::Box {
public:
    explicit ChipFrame(bool active) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), active_(active) {
        set_size_request(-1, int(kCamChipHeight));
        set_valign(Gtk::ALIGN_CENTER);
    }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        sp::roundedRect(cr, 0, 0, get_allocated_width(), get_allocated_height(), 6);
        if (active_) sp::setSource(cr, kMulticamAccent, 0.30);
        else sp::setSource(cr, th::darkGrey, 0.40);
        cr->fill();
        // The base class draws the children, so it has to come after the fill or the face would
        // cover them.
        return Gtk::Box::on_draw(cr);
    }

private:
    bool active_;
};

// The returned key is used twice, as the translation key of the item's text and as part of its
// widget name. A new action needs its case here, or it falls through to an empty key.
std::string chipItemKey(ChipAction action) {
    switch (action) {
        case ChipAction::setAudio: return "multicam_set_audio";
        case ChipAction::syncBack: return "multicam_sync_back";
        case ChipAction::syncForward: return "multicam_sync_fwd";
        case ChipAction::remove: return "multicam_remove";
    }
    return {};
}

}  // namespace

namespace detail {

SyncButton::SyncButton(char32_t glyph, const std::string& tooltip, const std::string& name, Action action,
                       std::function<void(const std::string&)> show)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), action_(std::move(action)), show_(std::move(show)) {
    set_size_request(int(kMulticamButton), int(kMulticamButton));
    set_valign(Gtk::ALIGN_CENTER);
    button_ = squareButton(glyph, tooltip, name, [this] { run(); }, &icon_);
    spinner_.set_name(name + "-spinner");
    spinner_.set_size_request(14, 14);
    spinner_.set_halign(Gtk::ALIGN_CENTER);
    spinner_.set_valign(Gtk::ALIGN_CENTER);
    pack_start(*button_, true, true);
    pack_start(spinner_, true, true);
    show_all();
    // Set after the button's own show_all, so that the bar's later show_all cannot bring up a
    // spinner while nothing runs.
    spinner_.set_no_show_all(true);
    spinner_.hide();
}

// Ending the token first makes a task that is still running find it dead, so its completion leaves
// the destroyed members alone.
SyncButton::~SyncButton() { life_.end(); }

// This may be called during a run: the hidden button takes the new sensitivity and shows it once
// it is back.
void SyncButton::setEnabled(bool enabled) { setButtonEnabled(*button_, *icon_, enabled); }

// Swaps the button for the spinner, starts the action and swaps back when its task completes. The
// action gets a message callback and the completion handler gets `this`, both guarded by the same
// life token.
void SyncButton::run() {
    // Keeps a second run from starting before the first has ended, also when run is reached other
    // than by a click.
    if (running_ || !button_->get_sensitive()) return;
    running_ = true;
    button_->hide();
    spinner_.show();
    spinner_.start();
    auto alive = life_.watch();
    // Captures a copy of the callback instead of `this`, so calling it after the button's end
    // reads no member.
    auto task = action_([alive, show = show_](const std::string& text) {
        if (alive) show(text);
    });
    // The handler keeps its own copy of the task in order to ask it for the error. It reports that
    // error before the life check, so a failure is not lost when the button has gone in the
    // meantime.
    task.onComplete([this, alive, task] {
        // A failure still ends the busy look, and goes on to the uncaught-error handler.
        if (auto error = task.error()) pyrane::core::reportUncaught(error);
        if (!alive) return;
        running_ = false;
        spinner_.stop();
        spinner_.hide();
        button_->show();
    });
}

}  // namespace detail

MulticamBar::MulticamBar(support::EditorContext& context) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), context_(context) {
    set_name("multicam-bar");
    set_size_request(-1, int(kMulticamBarHeight));
    support::setIcon(icon_, glyphs::videoCamera, 14, kMulticamAccent);
    icon_.set_margin_end(6);
    title_.set_name("multicam-title");
    title_.set_text(tr("multicam_title"));
    setTextLook(title_, 11, th::lightGrey);
    title_.set_margin_end(10);
    // Chips that do not fit scroll sideways; the row never scrolls vertically.
    chipScroll_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
    chipScroll_.set_shadow_type(Gtk::SHADOW_NONE);
    chipScroll_.set_overlay_scrolling(true);
    chipRow_.set_name("multicam-chips");
    chipRow_.set_valign(Gtk::ALIGN_CENTER);
    chipScroll_.add(chipRow_);

    auto& multicam = context.holders.multicam();
    audioMenu_ = squareButton(glyphs::headset, tr("multicam_audio"), "multicam-audio", [this] { openAudioMenu(); });
    audioMenu_->set_margin_start(8);
    // Refers to the message bar and not to this widget, so both sync buttons can hold a copy of
    // it.
    const auto shown = [&messages = context.messages](const std::string& text) { messages.show(text); };
    audioSync_ = Gtk::manage(new detail::SyncButton(
        glyphs::stackedFrames, tr("multicam_autosync"), "multicam-autosync",
        [&multicam, peaks = context.services.analysis.peaks](MulticamMessage message) {
            return autoSync(multicam, peaks, std::move(message));
        },
        shown));
    timecodeSync_ = Gtk::manage(new detail::SyncButton(
        glyphs::clock, tr("multicam_tcsync"), "multicam-tcsync",
        [&multicam](MulticamMessage message) {
            // The qualifier is needed: inside this class the plain name finds the member function
            // that returns the button.
            return editor::timecodeSync(multicam, &media::TimecodeService::startSeconds, std::move(message));
        },
        shown));
    auto& holders = context.holders;
    // Keeps the holders and looks up the three cubits at the click, so the commit works on the
    // state and playhead of that moment.
    auto* commit = squareButton(glyphs::listCheck, tr("multicam_commit"), "multicam-commit", [&holders] {
        commitMulticam(holders.multicam(), holders.playback(), holders.timeline());
    });
    clear_ = squareButton(support::icons::close, tr("multicam_clear_cuts"), "multicam-clear",
                          [&multicam] { multicam.clearCuts(); }, &clearIcon_);
    auto* close = squareButton(glyphs::windowClose, tr("multicam_close"), "multicam-close",
                               [&multicam] { multicam.reset(); });

    pack_start(icon_, false, false);
    pack_start(title_, false, false);
    pack_start(chipScroll_, true, true);
    pack_start(*audioMenu_, false, false);
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{audioSync_, timecodeSync_, commit, clear_, close})
        pack_start(*w, false, false);
    show_all();
    // From here on only MulticamBar::show decides the visibility; a parent's show_all would
    // otherwise reveal the bar without angles.
    set_no_show_all(true);
    // Comes after all controls are built, because the listener dereferences their pointers.
    multicam_ = multicam.listen([this](const MulticamState& s) { show(s); });
    // Draws the present state at once instead of waiting for the next change.
    show(multicam.state());
}

// The listener is cancelled before the row is emptied, so no state can rebuild it halfway. Chips
// are not managed widgets, so those still in the row are deleted by hand; chips already retired go
// with their unique_ptr.
MulticamBar::~MulticamBar() {
    life_.end();
    multicam_.cancel();
    for (auto* child : chipRow_.get_children()) {
        chipRow_.remove(*child);
        delete child;
    }
}

std::vector<Gtk::Widget*> MulticamBar::chips() const {
    std::vector<Gtk::Widget*> out;
    // The const overload would give pointers to const widgets, hence the cast.
    for (auto* child : const_cast<Gtk::Box&>(chipRow_).get_children()) out.push_back(child);
    return out;
}

// Applies one state: visibility and enabled looks first, then the old chips are moved out and a
// new one is made for each angle. Nothing is reused, so a chip's captured index always belongs to
// the state it was built from.
void MulticamBar::show(const MulticamState& state) {
    const MulticamControls controls = multicamControls(state);
    set_visible(controls.shown);
    audioSync_->setEnabled(controls.syncEnabled);
    timecodeSync_->setEnabled(controls.syncEnabled);
    setButtonEnabled(*clear_, *clearIcon_, controls.clearEnabled);
    // A chip's own tap may be what changed the state: old chips go once the event is over.
    for (auto* child : chipRow_.get_children()) {
        chipRow_.remove(*child);
        retired_.emplace_back(child);
    }
    // Several states may arrive before the loop is idle. The first callback then frees everything
    // retired so far and the later ones find an empty list.
    if (!retired_.empty())
        Glib::signal_idle().connect_once([this, alive = life_.watch()] {
            // The bar may be destroyed before the idle callback runs.
            if (alive) retired_.clear();
        });
    auto& holders = context_.holders;
    for (std::size_t i = 0; i < state.angles.size(); ++i) {
        const auto& angle = state.angles[i];
        const bool active = state.activeAngle == std::int32_t(i);
        // Not managed, as removing a managed widget from the row could delete it during its own
        // click. The row shows it, while the bar owns it and later hands it to retired_.
        auto* frame = new ChipFrame(active);
        frame->set_name("multicam-chip-" + std::to_string(i));
        auto* face = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
        face->set_margin_start(6);
        face->pack_start(*Gtk::manage(new ChipBadge(i + 1, active)), false, false);
        auto* label = Gtk::manage(new CappedLabel(int(kCamLabelMax)));
        label->set_text(angle.label);
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        label->set_single_line_mode(true);
        label->set_margin_start(5);
        setTextLook(*label, 10, th::lightGrey);
        face->pack_start(*label, false, false);
        // With no fixed audio angle the value matches no index, so no chip carries the speaker.
        if (state.audioAngle == std::int32_t(i)) {
            auto* speaker = support::makeIcon(glyphs::speaker, 12, kMulticamAccent);
            speaker->set_name("multicam-chip-audio");
            speaker->set_margin_start(4);
            face->pack_start(*speaker, false, false);
        }
        // An offset of 0 gives an empty text and so no label at all.
        if (const std::string offset = multicamOffsetText(angle.offset); !offset.empty()) {
            auto* text = Gtk::manage(new Gtk::Label(offset));
            text->set_name("multicam-chip-offset");
            text->set_margin_start(4);
            setTextLook(*text, 9, th::grey, "Monospace");
            face->pack_start(*text, false, false);
        }
        // The index is captured by value, while the playhead is read at the tap, so the cut lands
        // where playback stands then.
        auto* tap = Gtk::manage(new HoverAction([&holders, i] {
            holders.multicam().switchTo(i, view::playheadSeconds(holders.playback()));
        }, {.hoverBackground = 0, .radius = 6}));
        tap->set_name("multicam-chip-tap");
        tap->add(*face);
        frame->pack_start(*tap, false, false);
        // Made without a tap callback, because the handler needs the button's own pointer to place
        // the menu and can only be connected once it exists.
        auto* dots = squareButton(glyphs::dotsVertical, "", "multicam-chip-menu", {});
        dots->set_size_request(20, int(kCamChipHeight));
        auto* dotsRef = dots;
        dots->signal_clicked().connect([this, i, dotsRef] { openChipMenu(i, *dotsRef); });
        frame->pack_start(*dots, false, false);
        // The bar's own show_all ran in the constructor, so chips made later have to be shown
        // here.
        frame->show_all();
        chipRow_.pack_start(*frame, false, false);
    }
}

void MulticamBar::openAudioMenu() {
    Gtk::Menu& menu = freshMenu("multicam-audio-menu");
    auto& multicam = context_.holders.multicam();
    const auto items = audioMenuItems(multicam.state());
    // Row numbers count the divider in row 1, and audioMenuChoice relies on that: row 2 is the
    // first angle.
    for (std::size_t row = 0; row < items.size(); ++row)
        appendItem(menu, "multicam-audio-" + std::to_string(row), items[row],
                   [&multicam, row] { multicam.setAudioAngle(audioMenuChoice(row)); });
    popUnder(menu, *audioMenu_);
}

void MulticamBar::openChipMenu(std::size_t index, Gtk::Widget& at) {
    auto& multicam = context_.holders.multicam();
    // Tested before freshMenu, so an index that is out of range leaves an open menu as it is.
    if (index >= multicam.state().angles.size()) return;
    Gtk::Menu& menu = freshMenu("multicam-chip-menu");
    for (const ChipMenuItem& item : chipMenuItems(multicam.state().angles[index])) {
        if (!item.action) {
            appendItem(menu, "", {.divider = true}, {});
            continue;
        }
        // Copied out of the item, which is gone by the time the menu entry is chosen.
        const ChipAction action = *item.action;
        appendItem(menu, "multicam-chip-" + chipItemKey(action), {.text = tr(chipItemKey(action)), .enabled = item.enabled},
                   [&multicam, index, action] { runChipAction(multicam, index, action); });
    }
    popUnder(menu, at);
}

}  // namespace talvo::ui::editor
