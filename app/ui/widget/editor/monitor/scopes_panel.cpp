/*
 * Runs the scopes panel as a widget: it passes mode changes to a ScopesDriver, paints what the
 * driver holds and animates the spinner while it waits. The driver reaches the editor through
 * ports, which scopesPortsOf ties to the playback state and the engine project, and its redraw
 * port leads back here to resize and repaint. Painting and hit testing lay the panel out from the
 * same mode and height, so a click meets the tab that was drawn. Callbacks hold a weak reference
 * to alive_ and do nothing once the panel is being destroyed.
 */
#include "ui/widget/editor/monitor/scopes_panel.hpp"

#include <limits>

#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "service/engine/programme_scopes.hpp"
#include "service/engine/timeline_engine.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;

namespace {
// One tick adds 0.033 of a turn, so the spinner goes round about once a second.
constexpr auto kSpinTick = std::chrono::milliseconds(33);
}

ScopesPanel::ScopesPanel(ScopesPorts ports, std::function<void()> close, pyrane::core::EventLoop& timers)
    : close_(std::move(close)), timers_(timers) {
    add_events(Gdk::BUTTON_PRESS_MASK);
    std::weak_ptr<bool> alive = alive_;
    auto redraw = ports.redraw;
    // The caller's redraw port is wrapped rather than replaced: the panel updates itself first,
    // then calls it. The resize is needed because the panel's height depends on the mode.
    ports.redraw = [this, alive, redraw] {
        if (alive.expired()) return;
        resize();
        queue_draw();
        if (redraw) redraw();
    };
    // The driver must exist before the panel is measured or the spinner ticks, since both read it.
    driver_ = std::make_unique<ScopesDriver>(std::move(ports), timers_);
    resize();
    spin();
}

ScopesPanel::~ScopesPanel() {
    // This comes first so that a redraw or tick arriving during teardown returns early. The driver
    // is destroyed after this body, when its redraw port already finds alive_ expired.
    alive_.reset();
    spinTimer_.cancel();
}

void ScopesPanel::resize() { queue_resize(); }

void ScopesPanel::get_preferred_width_vfunc(int& minimum, int& natural) const {
    minimum = natural = static_cast<int>(ScopesLayout::kWidth);
}

// Over a low picture the panel may be given less than its whole height: the scope area shrinks.
void ScopesPanel::get_preferred_height_vfunc(int& minimum, int& natural) const {
    minimum = 1;
    natural = static_cast<int>(scopesLayout(driver_->poll().mode()).height);
}

ScopesLayout ScopesPanel::layout() const {
    // GTK reports a height of 1 before the first allocation. That is taken as no limit, so the
    // layout isn't squeezed into a single pixel.
    return scopesLayout(driver_->poll().mode(), get_allocated_height() > 1 ? get_allocated_height()
                                                                           : std::numeric_limits<double>::infinity());
}

// The spinner turns only while it shows.
void ScopesPanel::spin() {
    std::weak_ptr<bool> alive = alive_;
    // Each tick posts the next one, also while no spinner shows; only the turning and the repaint
    // are skipped then.
    spinTimer_ = timers_.postDelayed(kSpinTick, [this, alive] {
        if (alive.expired()) return;
        if (driver_->poll().showsSpinner()) {
            spinnerTurn_ += kSpinTick.count() / 1000.0;
            // Keeps the turn below 1 and carries the remainder over: 0.99 + 0.033 becomes 0.023,
            // without a jump.
            if (spinnerTurn_ >= 1) spinnerTurn_ -= 1;
            queue_draw();
        }
        spin();
    });
}

void ScopesPanel::setMode(ScopeMode mode) { driver_->setMode(mode); }

bool ScopesPanel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const auto& data = driver_->poll().data();
    // The images are rebuilt only when the blocks are another object, not for every spinner or
    // resize repaint. Since imagesOf_ shares ownership, the old blocks stay alive and new ones
    // cannot turn up at the same address.
    if (data && data->blocks != imagesOf_) {
        imagesOf_ = data->blocks;
        images_ = scopeImagesOf(*imagesOf_);
    }
    ScopesPanelPaint p;
    p.mode = driver_->poll().mode();
    // The paint data borrows from the driver and from images_, so it must not be kept beyond this
    // call.
    p.data = data ? &*data : nullptr;
    p.images = data ? &images_ : nullptr;
    p.spinnerTurn = spinnerTurn_;
    p.maxHeight = get_allocated_height();
    p.title = tr("scopes_title");
    for (std::size_t i = 0; i < 4; ++i) p.tabLabels[i] = tr(std::string(scopeModeKey(kScopeModes[i])));
    paintScopesPanel(cr, p);
    return true;
}

bool ScopesPanel::on_button_press_event(GdkEventButton* event) {
    // GTK also sends double and triple press events; ignoring them keeps a double click from
    // closing or switching an extra time.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return false;
    const auto layout = this->layout();
    if (layout.close.contains(event->x, event->y)) {
        if (close_) close_();
        return true;
    }
    if (auto mode = scopeTabAt(layout, event->x, event->y)) {
        if (*mode != driver_->poll().mode()) setMode(*mode);
        return true;
    }
    return false;
}

ScopesPorts scopesPortsOf(support::EditorContext& context) {
    auto& playback = context.holders.playback();
    auto& timeline = context.holders.timeline();
    ScopesPorts ports;
    // The ports keep references to the playback and timeline holders, which must therefore outlive
    // the panel.
    ports.view = [&playback] {
        const auto& s = playback.state();
        return ScopesView{s.picture, !s.videoPath.has_value(), s.position};
    };
    ports.programme = [&timeline](std::int64_t frame, std::uint32_t kinds) -> pyrane::core::Task<std::vector<std::uint8_t>> {
        // The project is looked up at each request, so one attached later is found. With none,
        // another kind, or a closed session, the caller gets a failed task instead of a thrown
        // exception.
        auto* project = dynamic_cast<service::engine::SessionEngineProject*>(timeline.engineProject().get());
        if (!project || !project->session() || project->session()->closed())
            return pyrane::core::Task<std::vector<std::uint8_t>>::fromError(
                std::make_exception_ptr(std::runtime_error("no engine project is attached")));
        const auto& session = *project->session();
        return service::engine::programmeScopesAsync(session.handle(), session.overview(), frame, kinds);
    };
    return ports;
}

Gtk::Widget* makeScopesPanel(support::EditorContext& context) {
    auto& layout = context.holders.layout();
    // Gtk::manage leaves the deletion to the container the panel is added to.
    return Gtk::manage(new ScopesPanel(scopesPortsOf(context), [&layout] { layout.toggleScopes(); }, context.timers));
}

void installScopesHooks(support::EditorHooks& hooks) {
    // The earlier hook is copied before it is overwritten, so installers can be chained; without
    // one, unknown names yield null.
    auto previous = hooks.panelView;
    hooks.panelView = [previous](support::EditorContext& c, std::string_view name) -> Gtk::Widget* {
        if (name == "scopes") return makeScopesPanel(c);
        return previous ? previous(c, name) : nullptr;
    };
}

}  // namespace talvo::ui::editor
