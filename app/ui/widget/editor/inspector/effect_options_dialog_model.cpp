/*
 * Turns timeline and playback state into the rows of the options dialog, and turns input on those
 * rows back into timeline writes. optionsView() finds the clip and effect, places the playhead
 * inside the clip and reads each parameter into a row. toggleKeyAt() and ValueBarGesture go the
 * other way, the gesture holding its target from press to release or cancel.
 */
#include "ui/widget/editor/inspector/effect_options_dialog_model.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/engine_effects.hpp"
#include "ui/support/format_model.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_model.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;

double valueAtX(double x, double width, double min, double max) {
    // The negated comparisons also catch NaN, which fails any ordering test. With x 95 on a 380
    // wide bar and a range of 0 to 2, the result is 0.25 × 2 = 0.5.
    if (!(max > min) || !(width > 0) || !std::isfinite(x)) return min;
    return min + std::clamp(x / width, 0.0, 1.0) * (max - min);
}

double barFill(double value, double min, double max) {
    if (!(max > min)) return 0;
    const double t = std::isfinite(value) ? std::clamp((value - min) / (max - min), 0.0, 1.0) : 0.0;
    // A proper range never gives exactly 0, even at its minimum or for a non-finite value; 0 is
    // kept for the empty range.
    return std::clamp(t, 0.0001, 1.0);
}

std::string paramValueText(double value, double min, double max, const std::string& unit) {
    // A range of 0 to 5 is not above the limit, so 2.5 shows as 2.50; with 0 to 10 it shows as 3.
    return support::fixed(value, max - min > 5 ? 0 : 2) + unit;
}

std::size_t choiceShown(double value, std::size_t count) {
    if (count == 0) return 0;
    // NaN gives the first entry and positive infinity the last. Limiting before the cast matters,
    // as converting an out-of-range double to an integer is undefined. With 4 entries, 1.5 gives 2
    // and 9 gives 3.
    if (!std::isfinite(value)) return value > 0 ? count - 1 : 0;
    const double r = std::round(value);  // halves away from zero
    if (r <= 0) return 0;
    if (r >= static_cast<double>(count - 1)) return count - 1;
    return static_cast<std::size_t>(r);
}

std::optional<std::string> fileShown(const std::string& path) {
    if (path.empty()) return std::nullopt;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// A parameter without stored keys reads as a constant track of its default, so callers need no
// separate case.
be::Keyframes keysOf(const be::ClipEffectInstance& fx, const be::EffectParam& p) {
    if (const auto* k = fx.params.find(p.id)) return *k;
    return be::Keyframes::constant(p.defaultValue);
}

OptionRow rowOf(const be::ClipEffectInstance& fx, const be::EffectParam& p, std::int32_t frame, bool editable) {
    OptionRow r;
    r.paramId = p.id;
    r.label = p.nameKey.empty() ? p.id : p.name();
    r.enabled = editable;
    r.min = p.min;
    r.max = p.max;
    if (p.isColor) {
        r.kind = OptionRowKind::colour;
        const auto* c = fx.colors.find(p.id);
        r.colour = c ? *c : p.defaultColor;
    } else if (p.isAsset) {
        r.kind = OptionRowKind::file;
        const auto* f = fx.files.find(p.id);
        r.fileText = f ? fileShown(*f).value_or("") : "";
        r.accepts = p.accepts;
    } else if (p.isChoice()) {
        r.kind = OptionRowKind::choice;
        // A choice is shown as the engine names it: its texts are values ("rec709",
        // "hh:mm:ss.mmm"), not catalogue keys, even where one looks like a key.
        r.items = p.choices;
        // A choice is read at frame 0 wherever the playhead is, while numbers are read at the
        // local frame.
        r.choice = choiceShown(keysOf(fx, p).valueAt(0), r.items.size());
    } else {
        const auto keys = keysOf(fx, p);
        r.value = keys.valueAt(frame);
        r.valueText = r.label + "  " + paramValueText(r.value, p.min, p.max, p.unit);
        r.fill = barFill(r.value, p.min, p.max);
        r.keyed = keys.hasPointAt(frame);
    }
    return r;
}

}  // namespace

OptionsView optionsView(const be::TimelineState& timeline, const be::PlaybackState& playback, const std::string& clipId,
                        std::int64_t index) {
    OptionsView v;
    auto clip = be::byId(*timeline.clips, clipId);
    // The signed index is checked before the cast, where a negative one would become huge. The
    // default view returned here has present unset, which makes the dialog close.
    if (!clip || index < 0 || index >= static_cast<std::int64_t>(clip->effects.size())) return v;
    const auto& fx = clip->effects[static_cast<std::size_t>(index)];
    auto def = fx.def();
    const auto at = clipPlayhead(*clip, playback);
    v.present = true;
    v.title = effectTitle(def.get(), fx.defId);
    v.on = fx.enabled;
    v.offClip = !at.inside;
    v.localFrame = static_cast<std::int32_t>(at.localFrame);
    // An effect without a definition stays present with a title but no rows, so the dialog remains
    // open.
    if (!def) return v;
    const bool editable = at.inside && fx.enabled;
    for (const auto& p : def->params) v.rows.push_back(rowOf(fx, p, v.localFrame, editable));
    return v;
}

void toggleKeyAt(be::TimelineCubit& timeline, const std::string& clipId, std::int64_t index, const OptionRow& row,
                 std::int32_t frame) {
    if (!row.enabled || row.kind != OptionRowKind::number) return;
    if (row.keyed)
        timeline.removeKeyframe(clipId, index, row.paramId, frame);
    else
        timeline.addKeyframe(clipId, index, row.paramId, frame, row.value);
}

void ValueBarGesture::press(Target target, double x) {
    cancel();
    target_ = std::move(target);
    startX_ = x;
}

void ValueBarGesture::move(double x) {
    if (!target_) return;
    // A move of exactly 3 px is still a tap; 3.5 px opens the scope. It opens before the first
    // live write, which sets the value under the press point.
    if (!scope_.isOpen()) {
        if (std::abs(x - startX_) <= kFxDragSlop) return;
        scope_.open();
        timeline_.setEffectParamLive(target_->clipId, target_->index, target_->paramId, target_->frame, valueAt(startX_));
    }
    timeline_.setEffectParamLive(target_->clipId, target_->index, target_->paramId, target_->frame, valueAt(x));
}

void ValueBarGesture::release(double x) {
    if (!target_) return;
    if (scope_.isOpen()) {
        // The last value is written while the scope is still open, so it belongs to the drag.
        timeline_.setEffectParamLive(target_->clipId, target_->index, target_->paramId, target_->frame, valueAt(x));
        scope_.close();
    } else {
        timeline_.setEffectParam(target_->clipId, target_->index, target_->paramId, valueAt(x), target_->frame);
    }
    target_.reset();
}

// Also called with nothing pressed, as by press() itself before it takes a new target.
void ValueBarGesture::cancel() {
    target_.reset();
    scope_.close();
}

}  // namespace talvo::ui::editor
