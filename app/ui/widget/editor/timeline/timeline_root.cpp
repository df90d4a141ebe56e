// The timeline root: a dark frame holding the 38-px toolbar over the tracks area. The toolbar's
// buttons redraw from each new timeline state; its zoom row maps the zoom onto a log slider.
#include <fmt/format.h>

#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/message_bar.hpp"
#include "bloc/editor/assets_cubit.hpp"
#include "ui/widget/editor/audio/audio_mixer.hpp"
#include "ui/widget/editor/timeline/composition_bar.hpp"
#include "ui/widget/editor/timeline/marker_guide_dialogs.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"
#include "ui/widget/editor/timeline/timeline_root_paint.hpp"
#include "ui/widget/editor/timeline/track_headers_paint.hpp"

namespace talvo::ui::editor::timeline {

namespace bt = bloc::editor::timeline;

// One toolbar button, known only by its index into toolbarItems(). It keeps no copy of its item:
// painting and clicking each build the list anew from the current state, so look, enabled state
// and action cannot go stale. This rests on toolbarItems() returning the same items in the same
// order for every state.
class ToolButtonView : public Gtk::EventBox {
public:
    ToolButtonView(TimelineDeps& deps, std::size_t index, const ToolItem& item) : deps_(deps), index_(index) {
        area_.set_size_request(28, 28);
        area_.set_valign(Gtk::ALIGN_CENTER);
        area_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
            const auto items = toolbarItems(deps_.timeline.current());
            if (index_ < items.size()) paintToolButton(cr, items[index_], 28);
            return true;
        });
        add(area_);
        // The icon's drawing area has a window of its own: the box's input window goes over it, or
        // the pointer's presses pass it by for an ancestor. The press takes the implicit grab, so
        // the release comes here too.
        set_visible_window(false);
        set_above_child(true);
        // Read once, unlike the flags: an item's key does not change with the state. The tooltip
        // is the key's translation, the widget name the key itself.
        set_tooltip_text(pyrane::platform::tr(item.key));
        set_name(std::string(item.key));
        add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    }
    // Only asks for a repaint; the draw handler fetches the new state itself.
    void refresh() { area_.queue_draw(); }

protected:
    // Acts on release of the left button and leaves the enabled check to runToolAction(). The
    // result is true for every button, so the release does not travel on to the parents.
    bool on_button_release_event(GdkEventButton* e) override {
        const bool handled = Gtk::EventBox::on_button_release_event(e);
        if (e->button == 1) {
            const auto items = toolbarItems(deps_.timeline.current());
            if (index_ < items.size()) runToolAction(items[index_].action, deps_.timeline, deps_.playback);
        }
        return handled || true;
    }

private:
    TimelineDeps& deps_;
    std::size_t index_;
    Gtk::DrawingArea area_;
};

// Lays out a tool row that takes the free width and a zoom row of fixed width at the right end.
// The widgets are built once from the first state's items; later states only repaint them through
// the listener set up at the end of the constructor.
class TimelineToolbar : public Gtk::Box {
public:
    explicit TimelineToolbar(TimelineDeps& deps) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), deps_(deps) {
        set_size_request(-1, static_cast<int>(kToolbarHeight));
        // EXTERNAL shows no scrollbar and still lets the row be wider than the window, so a narrow
        // window does not get forced open to the width of the buttons. NEVER makes the height
        // follow the content.
        scroller_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
        scroller_.set_hexpand(true);
        scroller_.set_propagate_natural_width(true);
        scroller_.set_shadow_type(Gtk::SHADOW_NONE);
        scroller_.add(row_);
        const auto items = toolbarItems(deps_.timeline.current());
        // The index counts texts, gaps and dividers too, since the button looks itself up in the
        // full list: the select tool has index 2, after the label and the gap.
        for (std::size_t i = 0; i < items.size(); ++i) {
            const ToolItem& item = items[i];
            switch (item.kind) {
                case ToolItemKind::text: {
                    auto* label = Gtk::manage(new Gtk::Label());
                    label->set_text(pyrane::platform::tr(item.key));
                    auto attrs = Pango::AttrList();
                    auto font = Pango::Attribute::create_attr_font_desc(Pango::FontDescription("DejaVu Sans Mono 10"));
                    attrs.insert(font);
                    // Pango takes 16-bit channels, so each 8-bit value is written twice: 0xD8
                    // becomes 0xD8D8.
                    auto fg = Pango::Attribute::create_attr_foreground(0xD8D8, 0xD8D8, 0xDCDC);
                    attrs.insert(fg);
                    label->set_attributes(attrs);
                    label->set_margin_start(10);
                    row_.pack_start(*label, false, false);
                    break;
                }
                // Packs 8 empty pixels and then falls through to the 9-px divider, so 17 px
                // separate the label from the first button.
                case ToolItemKind::gap: {
                    auto* gap = Gtk::manage(new Gtk::Box());
                    gap->set_size_request(8, -1);
                    row_.pack_start(*gap, false, false);
                    [[fallthrough]];
                }
                case ToolItemKind::divider: {
                    auto* d = Gtk::manage(new Gtk::DrawingArea());
                    d->set_size_request(9, static_cast<int>(kToolbarHeight));
                    d->signal_draw().connect([d](const Cairo::RefPtr<Cairo::Context>& cr) {
                        paintDivider(cr, d->get_allocated_height());
                        return true;
                    });
                    row_.pack_start(*d, false, false);
                    break;
                }
                case ToolItemKind::button: {
                    auto* b = Gtk::manage(new ToolButtonView(deps_, i, item));
                    // A plain pointer for repaints; the row owns the managed button.
                    buttons_.push_back(b);
                    row_.pack_start(*b, false, false);
                    break;
                }
            }
        }
        pack_start(scroller_, true, true);
        auto* gap = Gtk::manage(new Gtk::Box());
        gap->set_size_request(8, -1);
        pack_start(*gap, false, false);
        zoomRow_.set_size_request(static_cast<int>(kZoomRowWidth), -1);
        // The slider inside expands, and GTK passes that wish up to a parent that has no setting
        // of its own. An explicit false stops it here, or the zoom row would compete with the
        // tools for the free width.
        zoomRow_.set_hexpand(false);
        minus_.set_size_request(16, 16);
        plus_.set_size_request(16, 16);
        minus_.set_name("zoom_minus");
        plus_.set_name("zoom_plus");
        slider_.set_name("zoom_slider");
        for (auto* icon : {&minus_, &plus_}) {
            // A release reaches the window that took the press, so both are asked for.
            icon->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
            icon->set_valign(Gtk::ALIGN_CENTER);
        }
        minus_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
            paintIcon(cr, "minus", 0, 0, 16, palette::grey);
            return true;
        });
        plus_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
            paintIcon(cr, "plus", 0, 0, 16, palette::grey);
            return true;
        });
        // Minus and plus use the same factor, so one undoes the other as long as setZoom() takes
        // the value as given: 140 goes to 100 and back to 140. On the log slider each step is the
        // same distance.
        minus_.signal_button_release_event().connect([this](GdkEventButton*) {
            deps_.timeline.setZoom(deps_.timeline.current().pixelsPerSecond / kZoomStep);
            return true;
        });
        plus_.signal_button_release_event().connect([this](GdkEventButton*) {
            deps_.timeline.setZoom(deps_.timeline.current().pixelsPerSecond * kZoomStep);
            return true;
        });
        slider_.set_hexpand(true);
        // BUTTON1_MOTION delivers motion only while the left button is held, so the motion handler
        // needs no drag flag.
        slider_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON1_MOTION_MASK);
        slider_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
            paintZoomSlider(cr, slider_.get_allocated_width(), slider_.get_allocated_height(),
                            deps_.timeline.current().pixelsPerSecond);
            return true;
        });
        slider_.signal_button_press_event().connect([this](GdkEventButton* e) {
            deps_.timeline.setZoom(zoomAtSlider(e->x, slider_.get_allocated_width()));
            return true;
        });
        // A drag uses the same mapping as the press. The grab keeps sending motion when the
        // pointer leaves the slider, with x below 0 or beyond the width; zoomAtSlider() clamps
        // both.
        slider_.signal_motion_notify_event().connect([this](GdkEventMotion* e) {
            deps_.timeline.setZoom(zoomAtSlider(e->x, slider_.get_allocated_width()));
            return true;
        });
        // Of the requested 140 px the icons take 32 and the slider's padding 16, which leaves 92
        // for the slider.
        zoomRow_.pack_start(minus_, false, false);
        zoomRow_.pack_start(slider_, true, true, 8);
        zoomRow_.pack_start(plus_, false, false);
        zoomRow_.set_margin_end(8);
        pack_start(zoomRow_, false, false);
        // The listener holds only a weak token. Members are destroyed in reverse order, so alive_
        // goes before sub_, and a state sent from then on returns before it touches a widget.
        sub_ = deps_.timeline.listen([this, alive = std::weak_ptr<bool>(alive_)](const bt::StatePtr&) {
            if (!alive.lock()) return;
            for (auto* b : buttons_) b->refresh();
            slider_.queue_draw();
        });
    }
    ~TimelineToolbar() override { *alive_ = false; }
    std::vector<ToolButtonView*>& buttons() { return buttons_; }
    Gtk::DrawingArea& slider() { return slider_; }

private:
    TimelineDeps& deps_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
    std::vector<ToolButtonView*> buttons_;
    Gtk::Box zoomRow_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::DrawingArea minus_, slider_, plus_;
    pyrane::core::Subscription sub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The toolbar and the area are given the member deps, not the argument, and the toolbar keeps a
// reference to it. The object must therefore stay at one address, which Timeline ensures by
// holding it through a unique_ptr.
TimelineParts::TimelineParts(TimelineDeps d, double height) : deps(std::move(d)) {
    root.get_style_context()->add_class("talvo-timeline");
    auto css = Gtk::CssProvider::create();
    css->load_from_data(".talvo-timeline { background-color: #1B1B1E; border: 1px solid #3A3A3E; }");
    // A provider added to one widget's context styles that widget alone, so the frame and
    // background do not spread to the children.
    root.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // GTK reads -1 as "no request", so a negative height is raised to 0 first.
    root.set_size_request(-1, static_cast<int>(std::max(height, 0.0)));
    toolbar = std::make_unique<TimelineToolbar>(deps);
    area = std::make_unique<TracksArea>(deps);
    root.pack_start(*toolbar, false, false);
    root.pack_start(*area, true, true);
    root.show_all();
}

// The unique_ptrs own both children, not root, so each is taken out of the box before it is
// destroyed.
TimelineParts::~TimelineParts() {
    // The area goes first: its canvas closes any open gesture while the holders still exist.
    root.remove(*area);
    area.reset();
    root.remove(*toolbar);
    toolbar.reset();
}

namespace {

// Wraps the context's hooks for the timeline. The lambdas keep a pointer to the context, which
// must outlive the timeline. Whether an optional hook exists is tested once, here; an absent one
// leaves the timeline's hook empty, and callers such as the header column test for that before
// calling.
TimelineDeps depsFrom(support::EditorContext& ctx) {
    TimelineHooks hooks;
    support::EditorContext* c = &ctx;
    if (ctx.hooks.editTitle)
        hooks.editTitle = [c](bt::TitleSpec spec) { return c->hooks.editTitle(*c, std::move(spec)); };
    if (ctx.hooks.openDialogFor) {
        hooks.speedRamp = [c](const std::string& id) { c->hooks.openDialogFor(*c, "speed_ramp", id); };
        hooks.autoDuck = [c](const std::string& id) { c->hooks.openDialogFor(*c, "auto_duck", id); };
        // The guide's position as the shortest text that reads back to the same number.
        hooks.guideDialog = [c](double position) { c->hooks.openDialogFor(*c, "guide", fmt::format("{}", position)); };
        hooks.cueEditor = [c](std::size_t index) { c->hooks.openDialogFor(*c, "cue_editor", std::to_string(index)); };
    }
    if (ctx.hooks.openDialog) hooks.subtitleStyle = [c] { c->hooks.openDialog(*c, "subtitle_style"); };
    hooks.message = [c](const std::string& text) { c->messages.show(text); };
    hooks.markerDialog = [c](const std::string& clipId, std::size_t index) {
        auto editing = showClipMarkerDialog(*c, clipId, static_cast<std::int64_t>(index), std::nullopt);
        editing.onComplete([editing] { (void)editing.error(); });
    };
    hooks.addComposition = [c](const std::string& clipId) { addCompositionWithFeedback(*c, clipId); };
    // The composition's properties show in the bin's Transitions tab.
    hooks.compositionPicked = [c](const std::string&) { c->holders.assets().setTab(bloc::editor::AssetTab::transitions); };
    // Subtitle holders are passed on this route without condition, so rebuildHeaders() does not
    // need its empty lane here.
    return {ctx.holders.timeline(), ctx.holders.playback(), ctx.timers, std::move(hooks),
            SubtitleHolders{ctx.holders.subtitles(), ctx.holders.cueSelection(), ctx.holders.subtitleStyle()}};
}

}  // namespace

// The clip menu hook needs the canvas, which exists only after the delegated constructor has built
// the parts. It is therefore written into parts_->deps afterwards instead of coming from
// depsFrom().
Timeline::Timeline(support::EditorContext& context, double height) : Timeline(depsFrom(context), height) {
    if (context.hooks.clipMenu) {
        support::EditorContext* c = &context;
        auto* canvas = &parts_->area->canvas();
        parts_->deps.hooks.clipMenu = [c, canvas](const std::string& id, double x, double y) {
            c->hooks.clipMenu(*c, id, *canvas, x, y);
        };
    }
}

Timeline::Timeline(TimelineDeps deps, double height) : parts_(std::make_unique<TimelineParts>(std::move(deps), height)) {}
// Defined here, where TimelineParts is complete, as the unique_ptr needs in order to delete it.
Timeline::~Timeline() = default;
Gtk::Widget& Timeline::widget() { return parts_->root; }
void Timeline::setHeight(double height) { parts_->root.set_size_request(-1, static_cast<int>(std::max(height, 0.0))); }
TimelineParts& Timeline::parts() { return *parts_; }

}  // namespace talvo::ui::editor::timeline
