/*
 * Finds the silent stretches of one source file from its peak envelope, maps them onto the
 * timeline and previews them there until they are removed or the user goes back. The phase keeps
 * the order: detection runs only from config, removal and going back only from result.
 */
#include "ui/widget/editor/dialogs/analysis/silence_dialog_model.hpp"

#include "bloc/editor/silence_detect.hpp"
#include "bloc/editor/source_mapping.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "ui/support/format_model.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;

SilenceModel::SilenceModel(be::TimelineCubit& timeline, support::AnalysisServices services,
                           std::optional<std::string> source_)
    : timeline_(timeline), services_(std::move(services)) {
    source = std::move(source_);
}

pyrane::core::Task<> SilenceModel::detect() {
    if (!source || phase != AiPhase::config) co_return;
    const auto alive = watch();
    const std::string path = *source;
    phase = AiPhase::running;
    changed();
    auto reading = services_.peaks(path);
    const auto envelope = co_await reading;
    // The dialog may have closed during the read, so no member is touched before this test.
    if (!alive) co_return;
    if (envelope.empty()) {
        phase = AiPhase::empty;
        changed();
        co_return;
    }
    // Read after the await, so the silences are mapped through the clips as they are now.
    const auto clips = clipRecords(*timeline_.current().clips);
    ranges = be::mapSilencesToTimeline(be::detectSilences(envelope, minSilence, padding, threshold), clips, path);
    phase = AiPhase::result;
    std::vector<be::timeline::PreviewRange> preview;
    preview.reserve(ranges.size());
    for (const auto& r : ranges) preview.push_back({r.start, r.end});
    timeline_.setPreviewRanges(std::move(preview));
    changed();
}

void SilenceModel::remove() {
    if (phase != AiPhase::result || ranges.empty()) return;
    // The second argument asks for the gaps to be closed: lifting leaves them open, so the flag is
    // inverted.
    timeline_.removeRanges(ranges, !lift);
    timeline_.clearPreviewRanges();
    phase = AiPhase::done;
    changed();
}

void SilenceModel::back() {
    if (phase != AiPhase::result) return;
    // The preview belongs to the result page and goes with it; the ranges themselves stay until
    // the next detection replaces them.
    timeline_.clearPreviewRanges();
    phase = AiPhase::config;
    changed();
}

std::string SilenceModel::thresholdText(double threshold) { return support::fixed(threshold * 100, 0) + "%"; }
std::string SilenceModel::minText(double seconds) { return support::fixed(seconds, 1) + " s"; }
// Seconds are shown as milliseconds, so the default padding of 0.1 reads "100 ms".
std::string SilenceModel::paddingText(double seconds) { return support::fixed(seconds * 1000, 0) + " ms"; }
std::string SilenceModel::totalText() const { return support::fixed(be::totalSilence(ranges), 1); }

}  // namespace talvo::ui::editor
