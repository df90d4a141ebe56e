/*
 * Detects scene changes in one source file and maps them to timeline times, which are then used to
 * split the clips or to place numbered guides. Detection starts only from the config phase;
 * splitting, marking and going back need the result phase, so a repeated click after either action
 * does nothing.
 */
#include "ui/widget/editor/dialogs/analysis/scene_split_dialog_model.hpp"

#include "bloc/editor/timeline_cubit.hpp"
#include "service/media/frame_scores.hpp"
#include "ui/support/format_model.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;

// The detector is made from the member services_, as the parameter has been moved from; this
// relies on services_ being declared before detector_.
SceneSplitModel::SceneSplitModel(be::TimelineCubit& timeline, support::AnalysisServices services,
                                 std::optional<std::string> source_)
    : timeline_(timeline), services_(std::move(services)), detector_(services_.makeSceneDetect()) {
    source = std::move(source_);
}

pyrane::core::Task<> SceneSplitModel::detect() {
    if (!source || phase != AiPhase::config) co_return;
    const auto alive = watch();
    const std::string path = *source;
    // The service stays alive for the call even when the dialog goes first.
    const auto detector = detector_;
    phase = AiPhase::running;
    changed();
    auto detecting = services_.detectScenes(*detector, path, sensitivity);
    const auto times = co_await detecting;
    if (!alive) co_return;
    // Cuts of an earlier run go first, so a run that finds nothing ends in the empty phase and not
    // with old results.
    cuts.clear();
    if (times && !times->empty()) {
        const auto clips = clipRecords(*timeline_.current().clips);
        cuts = media::mapSceneTimesToTimeline(*times, clips, path);
    }
    phase = cuts.empty() ? AiPhase::empty : AiPhase::result;
    changed();
}

void SceneSplitModel::split() {
    if (phase != AiPhase::result || cuts.empty()) return;
    timeline_.splitAtPositions(cuts);
    phase = AiPhase::done;
    changed();
}

void SceneSplitModel::mark(const std::string& marker) {
    if (phase != AiPhase::result || cuts.empty()) return;
    for (std::size_t i = 0; i < cuts.size(); ++i) timeline_.addGuide(cuts[i], marker + " " + std::to_string(i + 1));
    phase = AiPhase::done;
    changed();
}

void SceneSplitModel::back() {
    if (phase != AiPhase::result) return;
    phase = AiPhase::config;
    changed();
}

// Two decimals, so the default 0.4 reads "0.40".
std::string SceneSplitModel::sensitivityText(double sensitivity) { return support::fixed(sensitivity, 2); }

}  // namespace talvo::ui::editor
