/*
 * Reads a clip's dynamics out of a timeline state, formats them, and writes them back through
 * setClipDynamics. Each write passes nullopt for the values it does not concern. The writer keeps
 * no values, only the timeline and the clip id, so several writers for one clip can exist side by
 * side.
 */
#include "ui/widget/editor/dialogs/canvas/dynamics_dialog_model.hpp"

#include <fmt/format.h>

#include <cmath>

#include "bloc/editor/timeline_cubit.hpp"
#include "ui/widget/editor/dialogs/dialog_texts_model.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;

std::optional<DynamicsRecord> dynamicsRecord(const be::timeline::TimelineState& state, const std::string& clipId) {
    auto c = be::byId(*state.clips, clipId);
    if (!c) return std::nullopt;
    return DynamicsRecord{c->label, {c->compThreshold, c->compRatio, c->reverb}};
}

std::string dynThresholdText(double db) { return wholeDbText(db); }
std::string dynRatioText(double ratio) { return fmt::format("{:.1f}:1", ratio); }
// Rounds to the nearest whole number: 34.6 reads "35%".
std::string dynReverbText(double percent) { return fmt::format("{}%", static_cast<long long>(std::llround(percent))); }

void DynamicsWriter::threshold(double db, bool live) {
    auto c = be::byId(*timeline_.current().clips, clipId_);
    if (!c) return;
    // With a ratio of 1 the compressor is off and a new threshold would do nothing, so 1 becomes
    // 4, while 2.5 is passed on as it is.
    timeline_.setClipDynamics(clipId_, db, c->compRatio <= 1 ? kDynamicsOnRatio : c->compRatio, std::nullopt, live);
}

void DynamicsWriter::ratio(double ratio, bool live) {
    timeline_.setClipDynamics(clipId_, std::nullopt, ratio, std::nullopt, live);
}

void DynamicsWriter::reverb(double percent, bool live) {
    timeline_.setClipDynamics(clipId_, std::nullopt, std::nullopt, percent, live);
}

void DynamicsWriter::reset() { timeline_.setClipDynamics(clipId_, std::nullopt, 1.0, 0.0); }

void DynamicsWriter::beginGesture() {
    timeline_.beginEdit();
    timeline_.beginGesture();
}

void DynamicsWriter::endGesture() { timeline_.endGesture(); }

}  // namespace talvo::ui::editor
