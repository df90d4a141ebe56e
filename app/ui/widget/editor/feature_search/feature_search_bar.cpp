/*
 * Drives the search bar from click to destination. Opening animates one expand value from 0 to 1,
 * and that value sets the bar's width, its colour and which child widgets show. Typing goes from
 * the field to the model, whose hits refreshPanel() copies into a layer laid over the window;
 * pointer and keyboard both move the model's single highlight. Choosing a hit closes the bar first
 * and then starts a walk, given to goToFeature() as a set of callbacks. The model's open state is
 * changed before the panel is refreshed, since the panel follows it.
 */
#include "ui/widget/editor/feature_search/feature_search_bar.hpp"

#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/fixed.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/router.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/theme.hpp"
#include "ui/support/tween.hpp"
#include "ui/support/widget_frame_clock.hpp"
#include "ui/widget/editor/feature_search/feature_anchors.hpp"
#include "ui/widget/editor/feature_search/feature_search_bar_paint.hpp"
#include "ui/widget/editor/feature_search/spotlight.hpp"

namespace talvo::ui::widget::editor::feature_search {

using pyrane::platform::tr;
using std::chrono::milliseconds;
namespace pc = pyrane::core;

namespace detail {

// The results over the whole window: a transparent layer whose click closes the bar, and the panel.
class ResultsLayer : public Gtk::EventBox {
public:
    // The bar sets these after construction; while one is empty, its event does nothing.
    std::function<void()> onOutside;
    std::function<void(std::size_t)> onHover, onChoose;

    ResultsLayer() {
        set_name("feature-search-layer");
        set_visible_window(false);
        // The event box stays below its child, so the panel gets pointer events first and the
        // layer gets only what the panel leaves.
        set_above_child(false);
        add_events(Gdk::BUTTON_PRESS_MASK);
        panel_.set_name("feature-search-results");
        panel_.add_events(Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_PRESS_MASK);
        panel_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
            paintResultsPanel(cr, panel_.get_allocated_width(), panel_.get_allocated_height(), rows_, highlighted_,
                              tr("fs_empty"));
            return true;
        });
        panel_.signal_motion_notify_event().connect([this](GdkEventMotion* e) {
            // Between rows or on the padding there is no row, and the highlight stays where it
            // was.
            if (auto row = rowAt(e->y); row && onHover) onHover(*row);
            return true;
        });
        panel_.signal_button_press_event().connect([this](GdkEventButton* e) {
            // A double click also arrives here as GDK_2BUTTON_PRESS; the type test keeps it from
            // choosing a second time.
            if (e->type == GDK_BUTTON_PRESS && e->button == 1)
                if (auto row = rowAt(e->y); row && onChoose) onChoose(*row);
            // Handled even when no row was hit: a click on the panel's padding would otherwise
            // travel up to the layer and close the bar.
            return true;
        });
        fixed_.put(panel_, 0, 0);
        add(fixed_);
        show_all();
    }

    // `panel` is the visible box; the widget is larger by the shadow margin on each side. With a
    // margin of 6, a box at x 100 and 300 wide becomes a widget at 94 and 312 wide, and the
    // painter, drawing at 6 inside it, lands on 100 again.
    void present(const Rect& panel, std::vector<ResultRowText> rows, std::size_t highlighted) {
        rows_ = std::move(rows);
        highlighted_ = highlighted;
        const double m = kPanelShadowMargin;
        fixed_.move(panel_, int(std::lround(panel.x - m)), int(std::lround(panel.y - m)));
        panel_.set_size_request(int(std::lround(panel.width + 2 * m)), int(std::lround(panel.height + 2 * m)));
        panel_.queue_draw();
    }
    void highlight(std::size_t index) {
        // Pointer motion reports the same row many times over; only a change costs a redraw.
        if (index == highlighted_) return;
        highlighted_ = index;
        panel_.queue_draw();
    }
    Gtk::Widget& panel() { return panel_; }

protected:
    // Reached by clicks that the panel did not take, so each one counts as outside.
    bool on_button_press_event(GdkEventButton* event) override {
        Gtk::EventBox::on_button_press_event(event);
        if (onOutside) onOutside();
        return true;
    }

private:
    // `y` is measured from the widget's top, shadow margin included, while resultRowAt() counts
    // from the box's top: a click at 6 becomes 0.
    std::optional<std::size_t> rowAt(double y) const {
        auto row = resultRowAt(y - kPanelShadowMargin, rows_.size());
        return row;
    }
    Gtk::Fixed fixed_;
    Gtk::DrawingArea panel_;
    std::vector<ResultRowText> rows_;
    std::size_t highlighted_ = 0;
};

}  // namespace detail

namespace {

// Keypad Enter chooses just as the main Enter key does. Keys without a case become `other`, which
// the model still gets to see.
SearchKey searchKeyOf(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Escape: return SearchKey::escape;
        case GDK_KEY_Down: return SearchKey::down;
        case GDK_KEY_Up: return SearchKey::up;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter: return SearchKey::enter;
        default: return SearchKey::other;
    }
}

// Strips the entry of its own background, border and padding so that the bar's painted background
// shows through. The provider is added to this entry's style context alone, so other entries keep
// their look.
void styleField(Gtk::Entry& field) {
    auto css = Gtk::CssProvider::create();
    // The hint reads in the editor's grey, as in the dialogs' fields, also before any dialog has
    // set that colour for the whole screen.
    css->load_from_data(
        "@define-color placeholder_text_color " + ui::support::theme::css(ui::support::theme::grey) + ";\n"
        "entry { background: transparent; border: none; box-shadow: none; outline: none; padding: 0; min-height: 0;"
        " color: #DCDCE0; font-size: 12px; caret-color: #5B8CFF; }"
        " entry selection { background-color: rgba(91, 140, 255, 0.45); }");
    field.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

FeatureSearchBar::FeatureSearchBar(support::EditorContext& context, support::FrameClock* clock)
    : context_(context), clock_(clock) {
    if (!clock_) {
        ownClock_ = std::make_unique<support::WidgetFrameClock>(*this);
        clock_ = ownClock_.get();
    }
    set_name("feature-search-bar");
    // Without a visible window the bar paints on its parent's, so what lies behind shows around
    // the rounded corners.
    set_visible_window(false);
    set_app_paintable(true);
    add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_PRESS_MASK);
    set_valign(Gtk::ALIGN_CENTER);

    support::setIcon(closedGlyph_, support::icons::magnify, 14, kSearchAccent);
    support::setIcon(searchGlyph_, support::icons::magnify, 13, kSearchAccent);
    support::setIcon(closeLabel_, support::icons::close, 13, support::theme::grey);
    closedGlyph_.set_hexpand(true);
    closedGlyph_.set_halign(Gtk::ALIGN_CENTER);
    searchGlyph_.set_margin_start(7);
    searchGlyph_.set_margin_end(5);
    field_.set_name("feature-search-field");
    field_.set_placeholder_text(tr("fs_hint"));
    field_.set_has_frame(false);
    // An entry's default minimum width would hold the bar wider than the size request asks for;
    // one character lets it shrink, and the expand flag fills the room there is.
    field_.set_width_chars(1);
    field_.set_hexpand(true);
    styleField(field_);
    close_.set_name("feature-search-close");
    close_.set_visible_window(false);
    close_.add(closeLabel_);
    close_.set_margin_start(6);
    close_.set_margin_end(6);
    close_.add_events(Gdk::BUTTON_PRESS_MASK);
    close_.signal_button_press_event().connect([this](GdkEventButton* e) {
        if (e->button == 1) close();
        // Stops the click here: passed on to the bar, it would find the model closed and open it
        // again at once.
        return true;
    });
    // Which of these shows follows the expand value, whatever a container's show_all does.
    for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(&closedGlyph_), static_cast<Gtk::Widget*>(&searchGlyph_),
                           static_cast<Gtk::Widget*>(&field_), static_cast<Gtk::Widget*>(&close_)})
        w->set_no_show_all(true);
    // show_all() does not go into a widget marked no-show-all, so the label inside the close
    // button has to be shown by hand.
    closeLabel_.show();
    content_.pack_start(closedGlyph_, true, true);
    content_.pack_start(searchGlyph_, false, false);
    content_.pack_start(field_, true, true);
    content_.pack_start(close_, false, false);
    border_.set_size_request(int(kBarHeight), int(kBarHeight));
    add(border_);

    field_.signal_changed().connect([this] {
        // close() empties the field itself, and that change must not be taken as a new query.
        if (settingText_) return;
        model_.setQuery(field_.get_text());
        refreshPanel();
    });
    // With `false` the handler runs before the entry's own, so arrows, Enter and Escape reach the
    // bar before the entry can act on them.
    field_.signal_key_press_event().connect([this](GdkEventKey* e) { return onFieldKey(e); }, false);

    opens_ = featureSearchOpenSignal().listen([this] {
        // A bar that is not on screen ignores the call.
        if (get_mapped()) open();
    });
    // show_all() skips the four marked children, so updateLook() has to follow it to show the
    // closed glyph.
    show_all();
    updateLook();
}

// Stops whatever could still call into the bar before its members go: the life token ends first,
// which a walk under way sees through its `shown` callback, then the open signal and both
// animations are cancelled.
FeatureSearchBar::~FeatureSearchBar() {
    life_.end();
    opens_.cancel();
    expandAnim_.cancel();
    spinAnim_.cancel();
    // Through its parent of now: a window torn down first has already let the layer go.
    if (layer_)
        if (auto* parent = layer_->get_parent()) parent->remove(*layer_);
    layer_.reset();
}

void FeatureSearchBar::on_realize() {
    Gtk::EventBox::on_realize();
    // The click cursor over the whole bar; the field keeps its own.
    if (auto window = get_window()) window->set_cursor(Gdk::Cursor::create(get_display(), "pointer"));
}

void FeatureSearchBar::on_map() {
    Gtk::EventBox::on_map();
    // The bar's width depends on the window's, so the size request is worked out again on mapping.
    updateLook();
}

double FeatureSearchBar::windowWidth() const {
    if (context_.window) return context_.window->get_allocated_width();
    if (auto* top = get_toplevel()) return top->get_allocated_width();
    return 1280;
}

std::optional<Rect> FeatureSearchBar::barRect() const { return rectInWindow(*this); }

// Applies the current expand value, open state and hover to the widgets. Whatever changes one of
// them calls this afterwards.
void FeatureSearchBar::updateLook() {
    const bool row = expand_ >= 0.35;
    // Children are switched only when the threshold is crossed, not on every animation frame. The
    // mapped test matters in the constructor: `row` and `rowShown_` are both false there, and
    // without it the closed glyph would stay hidden.
    if (row != rowShown_ || !get_mapped()) {
        rowShown_ = row;
        closedGlyph_.set_visible(!row);
        searchGlyph_.set_visible(row);
        field_.set_visible(row);
        close_.set_visible(row);
        // When a closed bar opens, the field is still hidden at first, so it takes the focus in
        // the step that shows it and not in open().
        if (row && model_.isOpen()) field_.grab_focus();
    }
    set_size_request(int(std::lround(barWidth(expand_, windowWidth()))), int(kBarHeight));
    border_.setGlow(model_.isOpen() || model_.hovered() ? 0.35 : 0);
    if (model_.isOpen()) set_has_tooltip(false);
    else set_tooltip_text(tr("fs_tooltip"));
    queue_draw();
}

void FeatureSearchBar::setExpand(double expand) {
    expand_ = expand;
    updateLook();
}

bool FeatureSearchBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // The background goes first; the base class then draws the children over it.
    paintSearchBarBackground(cr, get_allocated_width(), get_allocated_height(), expand_);
    return Gtk::EventBox::on_draw(cr);
}

bool FeatureSearchBar::on_enter_notify_event(GdkEventCrossing* event) {
    Gtk::EventBox::on_enter_notify_event(event);
    model_.setHovered(true);
    updateLook();
    return false;
}

bool FeatureSearchBar::on_leave_notify_event(GdkEventCrossing* event) {
    Gtk::EventBox::on_leave_notify_event(event);
    // Moving onto a child (the field, the close glyph) is not leaving the bar.
    if (event->detail != GDK_NOTIFY_INFERIOR) {
        model_.setHovered(false);
        updateLook();
    }
    return false;
}

bool FeatureSearchBar::on_button_press_event(GdkEventButton* event) {
    Gtk::EventBox::on_button_press_event(event);
    if (event->button == 1 && !model_.isOpen()) open();
    return true;
}

void FeatureSearchBar::open() {
    // When the model refuses, nothing is animated, so a repeated call does not restart the
    // opening.
    if (!model_.open()) return;
    expandAnim_.cancel();
    // Starting from the current value lets an interrupted closing turn round without a jump. The
    // time shrinks with the distance left: from 0.5 the opening takes 220 * 0.5 = 110 ms.
    const double from = expand_;
    expandAnim_ = support::animate(*clock_, {from, 1, milliseconds(int(kExpandMs * (1 - from))), support::Curve::easeOut},
                                   [this](double v) { setExpand(v); });
    if (!spinAnim_.active()) {
        spinStart_.reset();
        spinAnim_ = clock_->onTick([this](pc::Duration frame) {
            // Frame times have no fixed zero here, so the first frame becomes the start and the
            // spin begins at 0.
            if (!spinStart_) spinStart_ = frame;
            const auto turn = std::chrono::duration_cast<pc::Duration>(milliseconds(kSpinTurnMs)).count();
            // The remainder wraps the time into one turn: 6250 ms after the start leaves 1250 of
            // 5000, a spin of 0.25.
            border_.setSpin(double((frame - *spinStart_).count() % turn) / double(turn));
        });
    }
    updateLook();
}

void FeatureSearchBar::close() {
    // The model closes first, so that refreshPanel() below finds it closed and takes the layer
    // away.
    if (!model_.close()) return;
    expandAnim_.cancel();
    const double from = expand_;
    expandAnim_ = support::animate(*clock_, {from, 0, milliseconds(int(kExpandMs * from)), support::Curve::easeOut},
                                   [this](double v) { setExpand(v); });
    settingText_ = true;
    field_.set_text("");
    settingText_ = false;
    refreshPanel();
    // Focus is dropped only when the field holds it, so focus in another control is left alone.
    if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel()); window && field_.has_focus()) window->unset_focus();
    spinAnim_.cancel();
    spinStart_.reset();
    border_.setSpin(0);
    updateLook();
}

// Returning false hands the key on to the entry, which is how ordinary typing gets through; true
// keeps it from the entry.
bool FeatureSearchBar::onFieldKey(GdkEventKey* event) {
    if (event->type != GDK_KEY_PRESS) return false;
    const auto key = searchKeyOf(event->keyval);
    if (key == SearchKey::escape) {
        close();
        return true;
    }
    // Stays null when the key only moved the highlight; then the panel is redrawn, and no walk
    // starts.
    const UiFeature* chosen = nullptr;
    if (!model_.key(key, &chosen)) return false;
    if (chosen) walk_ = go(*chosen);
    else if (layer_) layer_->highlight(model_.highlighted());
    return true;
}

// Brings the layer in line with the model: it is created on first need, refilled in place as the
// query changes and removed when the panel should not show. It needs both an overlay to sit in and
// a window to measure.
void FeatureSearchBar::refreshPanel() {
    // Moving `layer_` into the idle callback leaves it null at once, so later calls see no layer.
    // It becomes a shared pointer because the slot must be copyable, which a unique pointer is
    // not.
    if (!model_.isOpen() || !model_.panelShown() || !context_.topLayer || !context_.window) {
        if (layer_) {
            if (auto* parent = layer_->get_parent()) parent->remove(*layer_);
            // A click on the layer itself may be what closes the bar: it is freed once that
            // event's handling has returned.
            Glib::signal_idle().connect_once([gone = std::shared_ptr<detail::ResultsLayer>(std::move(layer_))] {});
        }
        return;
    }
    if (!layer_) {
        layer_ = std::make_unique<detail::ResultsLayer>();
        layer_->onOutside = [this] { close(); };
        layer_->onHover = [this](std::size_t row) {
            // The model takes the row first and the layer then reads it back, so arrow keys
            // continue from the row under the pointer.
            model_.highlight(row);
            if (layer_) layer_->highlight(model_.highlighted());
        };
        layer_->onChoose = [this](std::size_t row) { choose(row); };
        context_.topLayer->add_overlay(*layer_);
        layer_->show();
    }
    std::vector<ResultRowText> rows;
    for (auto& hit : model_.hits()) rows.push_back({hit.feature->icon, hit.feature->label(), hit.feature->trail()});
    const double w = context_.window->get_allocated_width(), h = context_.window->get_allocated_height();
    // The panel is placed from the bar's present rectangle, so its position is worked out again on
    // each refresh.
    const auto panel = resultsPanelRect(w, h, barRect(), resultsContentHeight(rows.size()));
    layer_->present(panel, std::move(rows), model_.highlighted());
}

void FeatureSearchBar::choose(std::size_t index) {
    // The index comes from the rows as last shown, so it is checked against the hits of now.
    if (index >= model_.hits().size()) return;
    walk_ = go(*model_.hits()[index].feature);
}

Gtk::Widget* FeatureSearchBar::resultsPanel() { return layer_ ? &layer_->panel() : nullptr; }
Gtk::Widget* FeatureSearchBar::resultsLayer() { return layer_.get(); }

// Closes the bar, then describes to goToFeature() how to navigate, find and highlight the control.
// `feature` is read after close(), so it must not belong to anything that closing discards.
pc::Task<std::optional<Rect>> FeatureSearchBar::go(const UiFeature& feature) {
    close();
    FeatureGoPorts ports;
    ports.timers = &context_.timers;
    ports.shown = [alive = life_.watch()] { return alive.alive(); };
    // Copied out as a pointer so that the callbacks below do not go through the bar for it. With
    // no router the path is empty and navigation does nothing.
    auto* router = context_.router;
    ports.currentPath = [router] {
        if (!router) return std::string();
        std::string path;
        std::map<std::string, std::string> query;
        pyrane::routing::parseLocation(router->location(), path, query);
        return path;
    };
    ports.navigate = [router](const std::string& route) {
        if (router) router->go(route);
    };
    ports.nextFrame = [this, alive = life_.watch()] {
        pc::Completer<> done(context_.timers);
        if (alive) clock_->afterNextFrame([done] { done.complete(); });
        else done.complete();
        return done.task();
    };
    ports.reveal = [](std::string_view id) { FeatureAnchors::instance().reveal(id); };
    // A control in a scrolled form may lie outside what shows: scrolled into sight first.
    ports.rectOf = [](std::string_view id) {
        auto& anchors = FeatureAnchors::instance();
        anchors.bringIntoView(id);
        return anchors.rectOf(id);
    };
    auto& context = context_;
    // The hint comes last in the port but second in showFeatureSpotlight(); label, trail and hint
    // are all strings, so the compiler would not notice a swap.
    ports.spotlight = [&context](Rect rect, std::string label, std::string trail, std::string hint) {
        return showFeatureSpotlight(context, std::move(hint), rect, std::move(label), std::move(trail));
    };
    return goToFeature(feature, std::move(ports));
}

// The hook captures no bar and ignores the context it is given, so it can be installed before a
// bar exists.
void installFeatureSearchHook(support::EditorHooks& hooks) {
    hooks.openFeatureSearch = [](support::EditorContext&) { openFeatureSearch(); };
}

}  // namespace talvo::ui::widget::editor::feature_search
