/*
 * Builds the stabilise button for one clip and links it to the model that decides its label, look
 * and clickability. The model reaches the engine through a tap looked up on demand, and reports
 * back through its changed callback, which runs refresh(). A click goes the other way, to the
 * model, if it is clickable. The tap comes from a registered factory if there is one, otherwise
 * from the engine and the current project session.
 */
#include "ui/widget/editor/inspector/stabilize_button.hpp"

#include <gtkmm.h>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "service/engine/render_job.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_paint.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_parts.hpp"
#include "ui/widget/editor/inspector/stabilize_button_paint.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
using pyrane::platform::tr;

namespace {

// The engine's calls, made directly from the interface thread.
class EngineStabiliseTap final : public StabiliseTap {
public:
    // The tap takes over the shared session, while the timeline is only referenced and must
    // outlive this object.
    EngineStabiliseTap(service::engine::Engine& engine, std::shared_ptr<service::engine::LiveProjectSession> session,
                       be::TimelineCubit& timeline)
        : tap_(engine, std::move(session)), timeline_(timeline) {}
    void requestStabilise(const std::string& source) override { tap_.requestStabilise(source); }
    std::string stabiliseState(const std::string& source) override { return tap_.stabiliseState(source); }
    void commitStabilise(const std::string& source) override {
        tap_.commitStabilise(source);
        // The engine's edit becomes a step of the timeline's history of its own, so one Undo takes
        // out the analysis and nothing before it.
        timeline_.noteEdit([] {});
    }
    std::optional<std::string> sourceOf(const std::string& path) override { return timeline_.sourceOf(path); }

private:
    service::engine::Tap tap_;
    be::TimelineCubit& timeline_;
};

// A function-local static is built on first use, so it doesn't depend on the order in which other
// globals are set up.
std::function<std::shared_ptr<StabiliseTap>()>& standIn() {
    static std::function<std::shared_ptr<StabiliseTap>()> tap;
    return tap;
}

}  // namespace

// Replaces the factory for the whole program; an empty function brings back the engine's own tap.
void standInStabiliseTap(std::function<std::shared_ptr<StabiliseTap>()> tap) { standIn() = std::move(tap); }

std::shared_ptr<StabiliseTap> stabiliseTapOf(support::EditorContext& context) {
    // A registered factory has the last word: if it returns null, the engine isn't tried.
    if (standIn()) return standIn()();
    if (!context.services.engine || !context.services.projectSession) return nullptr;
    auto session = context.services.projectSession();
    // Null tells the caller that there is no engine or no open session, so each use must check for
    // it.
    if (!session) return nullptr;
    return std::make_shared<EngineStabiliseTap>(*context.services.engine, std::move(session), context.holders.timeline());
}

StabilizeButton::StabilizeButton(support::EditorContext& context, std::string clipId, bool enabled) : enabled_(enabled) {
    detail::installFxStyles();
    set_name("fx-stabilise");
    set_relief(Gtk::RELIEF_NONE);
    set_focus_on_click(false);
    set_size_request(-1, 26);
    get_style_context()->add_class("talvo-fx-stab");
    icon_.get_style_context()->add_class("talvo-fx-icon");
    label_.set_name("fx-stabilise-label");
    label_.get_style_context()->add_class("talvo-fx-dim");
    spinner_.set_size_request(12, 12);
    box_.set_halign(Gtk::ALIGN_CENTER);
    box_.pack_start(icon_, false, false);
    box_.pack_start(spinner_, false, false);
    box_.pack_start(label_, false, false);
    add(box_);
    // The callbacks below keep this pointer, so the context must outlive the button and its model.
    auto* ctx = &context;
    StabiliseDeps deps;
    // A fresh lookup on each call means the tap follows the session that is current then, not the
    // one at construction.
    deps.tap = [ctx] { return stabiliseTapOf(*ctx); };
    deps.source = [ctx, clipId]() -> std::optional<std::string> {
        // Checked before timeline() is touched. A missing clip, a clip without a path and a
        // missing tap likewise yield no source.
        if (ctx->holders.closed()) return std::nullopt;
        auto& timeline = ctx->holders.timeline();
        auto clip = be::byId(*timeline.current().clips, clipId);
        if (!clip || !clip->path || clip->path->empty()) return std::nullopt;
        auto tap = stabiliseTapOf(*ctx);
        return tap ? tap->sourceOf(*clip->path) : std::nullopt;
    };
    deps.timers = &context.timers;
    deps.changed = [this] { refresh(); };
    // The model must exist before refresh() runs at the end, as that reads its look and label.
    model_ = std::make_unique<StabiliseModel>(std::move(deps));
    signal_clicked().connect([this] {
        if (model_->clickable(enabled_)) model_->click();
    });
    show_all();
    // Comes after show_all(), which makes both the icon and the spinner visible; refresh() then
    // hides the one that isn't wanted.
    refresh();
}

// Stops the model while the label, icon and spinner still exist, since its changed callback ends
// in refresh(), which uses them.
StabilizeButton::~StabilizeButton() { model_->stop(); }

void StabilizeButton::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    refresh();
}

void StabilizeButton::refresh() {
    const auto look = model_->look();
    label_.set_text(tr(model_->labelKey()));
    const bool spinning = look == StabiliseLook::analyzing;
    // Icon and spinner take turns in the same place: the spinner shows and runs only during
    // analysis.
    icon_.set_visible(!spinning);
    spinner_.set_visible(spinning);
    if (spinning)
        spinner_.start();
    else
        spinner_.stop();
    icon_.set_text(support::iconText(look == StabiliseLook::analyzed ? fx_glyphs::check : fx_glyphs::wand));
    // Sensitivity follows the same test as the click handler, with the owner's enabled flag and
    // the model's state combined.
    set_sensitive(model_->clickable(enabled_));
    queue_draw();
}

bool StabilizeButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // The tint under the face and the texts (over them it dimmed the label below 4.5:1), the
    // outline over the face, so that it shows under the pointer too.
    const auto look = model_->look();
    paintStabiliseTint(cr, get_allocated_width(), get_allocated_height(), look);
    const bool drawn = Gtk::Button::on_draw(cr);
    // Runs even when the base class reports the event as handled, and its result is still passed
    // on unchanged.
    paintStabiliseFrame(cr, get_allocated_width(), get_allocated_height(), look, enabled_);
    return drawn;
}

}  // namespace talvo::ui::editor
