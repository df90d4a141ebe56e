/*
 * Builds the inspector column for the selected clip and sends what its controls do to the
 * timeline. Each timeline state arrives in onTimeline, which drops it when the key is unchanged,
 * rebuilds the blocks only when their list differs, and then writes the current values through
 * update. The controls call back with ids held in the panel, so a control made for one clip goes
 * on to serve the next clip with the same blocks. Gain and pan drags share one gesture, which is
 * closed on a rebuild, on a change of clip and on destruction.
 */
#include "ui/widget/editor/inspector/effects_panel.hpp"

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/inspector/effects_panel_parts.hpp"
#include "ui/widget/editor/inspector/transitions_panel.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using pyrane::platform::tr;

// --- TitleControl ---

TitleControl::TitleControl(std::function<void()> onEdit) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {
    set_name("title-control");
    header_.pack_start(*support::makeIcon(0xF5F4, 14, theme::grey), Gtk::PACK_SHRINK);
    title_.set_text(tr("title_label"));
    stylePanelLabel(title_, PanelLabelStyle::heading);
    header_.pack_start(title_, Gtk::PACK_SHRINK);
    pack_start(header_, Gtk::PACK_SHRINK);
    preview_.set_name("title-preview");
    stylePanelLabel(preview_, PanelLabelStyle::body);
    preview_.set_single_line_mode(true);
    preview_.set_ellipsize(Pango::ELLIPSIZE_END);
    // An ellipsized label asks for hardly any width of its own, so this request keeps a readable
    // part of the line.
    preview_.set_size_request(160, -1);
    preview_.set_halign(Gtk::ALIGN_START);
    preview_.set_margin_top(6);
    pack_start(preview_, Gtk::PACK_SHRINK);
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    row->pack_start(*support::makeIcon(0xF3EB, 14, theme::lightGrey), Gtk::PACK_SHRINK);
    auto* text = Gtk::manage(new Gtk::Label());
    text->set_text(tr("title_edit"));
    row->pack_start(*text, Gtk::PACK_SHRINK);
    edit_.add(*row);
    edit_.set_name("title-edit");
    edit_.set_halign(Gtk::ALIGN_START);
    edit_.set_margin_top(8);
    edit_.signal_clicked().connect(std::move(onEdit));
    pack_start(edit_, Gtk::PACK_SHRINK);
    show_all();
}

void TitleControl::setTitle(const bloc::editor::timeline::TitleSpec& spec) { preview_.set_text(titlePreviewLine(spec.text)); }

// --- EffectsPanel ---

namespace {

void inset(Gtk::Widget& w) {
    w.set_margin_start(12);
    w.set_margin_end(12);
    w.set_margin_top(8);
    w.set_margin_bottom(8);
}

}  // namespace

EffectsPanel::EffectsPanel(support::EditorContext& context)
    : context_(context), gesture_(context.holders.timeline()) {
    set_name("effects-panel");
    // Narrower than its controls (the bin goes down to 180 px), the panel scrolls to them rather
    // than widening the bin.
    set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    // The stack goes into the outer column rather than into blocks_, so a rebuild, which empties
    // only blocks_, leaves it and its state alone.
    stack_ = support::panelOrPlaceholder(context_, "effect_stack");
    column_.pack_start(*stack_, Gtk::PACK_SHRINK);
    column_.pack_start(blocks_, Gtk::PACK_SHRINK);
    add(column_);
    paintPanelGround(*this);
    show_all();
    auto& timeline = context_.holders.timeline();
    subscription_ = timeline.listen([this](const bloc::editor::timeline::StatePtr& state) { onTimeline(*state); });
    // Fills the panel from the state at hand instead of waiting for the next change. Had the
    // listener already run for that state, the equal key would make this call do nothing.
    onTimeline(timeline.current());
}

EffectsPanel::~EffectsPanel() {
    // The token ends first, so a title editor that completes later finds its watch dead. The
    // subscription goes before the gesture closes, so a state emitted by that closing no longer
    // reaches onTimeline.
    life_.end();
    subscription_.cancel();
    // A drag still open on a bar ends with its undo step.
    gesture_.close();
}

void EffectsPanel::onTimeline(const TimelineState& state) {
    const InspectorKey key = inspectorKey(state);
    // key_ is empty until the first state, so that one passes. Later a state counts only if the
    // selection or one of the two list addresses changed.
    if (key_ == key) return;
    key_ = key;
    ++redraws_;
    const InspectorLayout layout = inspectorLayout(state);
    const std::string clipId = layout.clip ? layout.clip->id : "";
    // Set ahead of the rebuild and the update, since the gain and audio callbacks read this
    // member. It differs from the clip's own id for a linked picture, and is empty for a title or
    // with no selection.
    soundClipId_ = layout.sound ? layout.sound->id : "";
    // The blocks with local state keep it while they stay in place.
    if (layout.blocks != shown_)
        rebuild(layout);
    else if (clipId != clipId_)
        gesture_.close();  // a drag never carries over to another clip
    // Stored only now because the comparison above needs the id of the clip shown before.
    clipId_ = clipId;
    update(layout);
}

// Replaces the controls below the effect stack with new ones for the layout's blocks. The values
// are not set here: the new controls get them from the update call that follows in onTimeline. The
// gesture is closed first, since the bar that would have closed it is about to be deleted.
void EffectsPanel::rebuild(const InspectorLayout& layout) {
    ++rebuilds_;
    gesture_.close();
    // get_children returns a vector of its own, so removing while looping is fine. The blocks are
    // made with plain new, not Gtk::manage, so taking one out does not free it and the delete has
    // to.
    for (auto* child : blocks_.get_children()) {
        blocks_.remove(*child);
        delete child;
    }
    // The old controls are gone, and update tests these pointers to learn which blocks exist.
    transition_ = nullptr;
    speed_ = nullptr;
    gain_ = nullptr;
    title_ = nullptr;
    audio_ = nullptr;
    shown_ = layout.blocks;
    auto& timeline = context_.holders.timeline();
    auto* c = &context_;
    // These are references to members, so the lambdas may capture them by reference and outlive
    // this function. Turned into local string copies, they would dangle as soon as rebuild
    // returned.
    const std::string& clipId = clipId_;  // read when a control calls: the clip shown then
    const std::string& soundId = soundClipId_;
    auto open = [this] { gesture_.open(); };
    auto close = [this] { gesture_.close(); };
    for (auto block : layout.blocks) {
        Gtk::Widget* w = nullptr;
        switch (block) {
            case InspectorBlock::effectStack: continue;  // stays at the top
            case InspectorBlock::separator:
                w = new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL);
                break;
            case InspectorBlock::transition:
                w = transition_ = new TransitionControl(TransitionControlCalls{
                    [this, &timeline](ClipTransitionType t) { timeline.setCompositionType(compositionId_, t); },
                    [this, &timeline](double s) { timeline.setCompositionDuration(compositionId_, s); },
                    [this, &timeline](double v) { timeline.setCompositionSoftness(compositionId_, v); }});
                break;
            case InspectorBlock::speed:
                w = speed_ = new SpeedControl(SpeedCalls{
                    [&timeline, &clipId](double speed, bool ripple) { timeline.setClipSpeed(clipId, speed, ripple); },
                    [c, &clipId] {
                        if (c->hooks.openDialogFor) c->hooks.openDialogFor(*c, "speed_ramp", clipId);
                    },
                    [&timeline, &clipId](bool on) { timeline.setClipPreservePitch(clipId, on); }});
                break;
            case InspectorBlock::gain:
                // Gain and clip audio act on the sound clip's id, while speed acts on the selected
                // clip's. For a linked picture these are two different clips.
                w = gain_ = new GainControl(
                    GainCalls{[&timeline, &soundId](double v) { timeline.setClipGain(soundId, v, true); }, open, close});
                break;
            case InspectorBlock::title:
                w = title_ = new TitleControl([this] { editTitle(); });
                break;
            case InspectorBlock::clipAudio:
                w = audio_ = new ClipAudioFx(
                    ClipAudioCalls{PanCalls{[&timeline, &soundId](double p) { timeline.setClipPan(soundId, p); }, open, close},
                                   [c, &soundId] {
                                       if (c->hooks.openDialogFor) c->hooks.openDialogFor(*c, "clip_eq", soundId);
                                   },
                                   [c, &soundId] {
                                       if (c->hooks.openDialogFor) c->hooks.openDialogFor(*c, "clip_dynamics", soundId);
                                   }},
                    context_.timers);
                break;
        }
        // Separators get no margins and so run the full width of the column.
        if (block != InspectorBlock::separator) inset(*w);
        blocks_.pack_start(*w, Gtk::PACK_SHRINK);
        w->show();
    }
}

// Writes the state's values into the controls that exist. Each one is checked together with the
// data it needs, because a title layout has no sound clip and many clips have no composition.
void EffectsPanel::update(const InspectorLayout& layout) {
    // Refreshed even when the controls are kept: two clips can have equal block lists but
    // different compositions, and the transition callbacks read the id from here.
    compositionId_ = layout.composition ? layout.composition->id : "";
    if (!layout.clip) return;
    const auto& clip = *layout.clip;
    if (transition_ && layout.composition)
        transition_->setValues(layout.composition->type, layout.composition->duration, layout.composition->softness);
    if (speed_) speed_->setValues(clip.speed, clip.preservePitch);
    if (gain_ && layout.sound) gain_->setGain(layout.sound->gain);
    if (title_ && clip.title) title_->setTitle(*clip.title);
    if (audio_ && layout.sound) audio_->setClip(*layout.sound);
}

// Opens the title editor for the clip shown and applies its result when it completes. The clip is
// looked up again in the current state, and nothing happens if it is gone, has no title or the
// hook is not set.
void EffectsPanel::editTitle() {
    auto& timeline = context_.holders.timeline();
    const auto clip = clipById(timeline.current(), clipId_);
    if (!clip || !clip->title || !context_.hooks.editTitle) return;
    auto editing = context_.hooks.editTitle(context_, *clip->title);
    // The id is copied, so the result goes to the clip the editor was opened for even if the
    // selection has moved on meanwhile.
    editing.onComplete([editing, watch = life_.watch(), &timeline, id = clip->id] {
        if (editing.failed()) {
            (void)editing.error();
            return;
        }
        // The panel may have been destroyed while the editor was open; the timeline is touched
        // only if it still lives.
        if (!watch) return;
        // An empty result leaves the title as it was.
        if (const auto& spec = editing.result()) timeline.updateTitle(id, *spec);
    });
}

Gtk::Widget* makeEffectsPanel(support::EditorContext& context) { return Gtk::manage(new EffectsPanel(context)); }

void installInspectorHooks(support::EditorHooks& hooks) {
    // Copied before the assignment and captured by value: read through hooks later, it would be
    // this same lambda calling itself. With no earlier hook, an unknown name gives null.
    auto previous = hooks.panelView;
    hooks.panelView = [previous](support::EditorContext& c, std::string_view name) -> Gtk::Widget* {
        if (name == "bin.effects") return makeEffectsPanel(c);
        if (name == "bin.transitions") return makeTransitionsPanel(c);
        return previous ? previous(c, name) : nullptr;
    };
}

}  // namespace talvo::ui::editor
