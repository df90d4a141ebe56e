/*
 * Finds the liveliest windows of one source file and turns them into timeline ranges. The
 * detection step reads the file's loudness envelope, optionally boosts it with scene changes and
 * faces, detects highlights in source time and maps them through the current clips. The ranges are
 * then previewed until the user marks them or keeps only them. The phase guards the order:
 * detection starts only from config, and marking, keeping and going back work only from result.
 */
#include "ui/widget/editor/dialogs/analysis/highlights_dialog_model.hpp"

#include <exception>

#include "bloc/editor/source_mapping.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "service/media/frame_scores.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;

HighlightsModel::HighlightsModel(be::TimelineCubit& timeline, support::AnalysisServices services,
                                 std::optional<std::string> source_, SignalNames names)
    : timeline_(timeline), services_(std::move(services)), names_(std::move(names)) {
    // The source is an inherited member, so it can't stand in the initialiser list and is assigned
    // here.
    source = std::move(source_);
}

// The gap between highlights follows the window length: with the default length 4 and count 5 this
// asks for at most 5 windows of 4 s with a minimum gap of 6 s.
be::HighlightOptions HighlightsModel::detectOptions() const {
    be::HighlightOptions o;
    o.windowSec = length;
    o.maxCount = static_cast<int>(be::roundToInt(count));
    o.minGapSec = 1.5 * length;
    return o;
}

// Static and with parameters by value, so the coroutine owns what it works on and can still
// dispose of its frames after the model is gone.
pyrane::core::Task<HighlightsModel::Weighted> HighlightsModel::weightByVisuals(support::AnalysisServices services,
                                                                              be::Envelope envelope, std::string path,
                                                                              SignalNames names,
                                                                              support::LifeToken::Watch alive) {
    Weighted out{std::move(envelope), {"audio"}};
    auto scoring = services.scores(path);
    const auto scores = co_await scoring;
    // Without scores there is nothing to weight by: the envelope goes back unchanged with "audio"
    // as its only signal. The same exit stops the work before frames are extracted for a closed
    // dialog.
    if (!scores || scores->empty() || !alive) co_return out;
    out.signalNames.push_back(names.motion);
    auto extracting = services.extractFrames(path, media::sampleFrameTimes(*scores));
    const auto frames = co_await extracting;
    std::vector<double> faceTimes;
    if (!frames.empty()) {
        std::optional<std::vector<service::ai::FrameMetrics>> metrics;
        // A handler can't contain co_await, so the exception is kept here, the frames are disposed
        // of after the try block, and only then is it thrown on.
        std::exception_ptr failure;
        try {
            auto analysing = services.analyzeFrames(frames);
            metrics = co_await analysing;
        } catch (...) {
            failure = std::current_exception();
        }
        // The temporary folder goes whatever the analysis did.
        auto disposing = services.disposeFrames(frames);
        co_await disposing;
        if (failure) std::rethrow_exception(failure);
        // Faces are named as a signal once the analysis gave metrics, even if no frame held a
        // face; without metrics only the motion signal is added.
        if (metrics) {
            for (const auto& m : *metrics)
                if (m.faces > 0) faceTimes.push_back(m.time);
            out.signalNames.push_back(names.faces);
        }
    }
    std::vector<be::VisualCue> cues;
    cues.reserve(scores->size());
    for (const auto& s : *scores) cues.push_back({s.score, s.time});
    // The boost also runs with an empty face list, so scene changes still count when no frames
    // were extracted or analysed.
    out.envelope = be::applyVisualBoost(out.envelope, faceTimes, cues);
    co_return out;
}

pyrane::core::Task<> HighlightsModel::detect() {
    if (!source || phase != AiPhase::config) co_return;
    // Taken before the first suspension. After each await it is tested before a member is touched,
    // because the model may be gone by then.
    const auto alive = watch();
    // A copy, so that choosing another source during the awaits can't mix two files between
    // reading and mapping.
    const std::string path = *source;
    phase = AiPhase::running;
    changed();
    auto reading = services_.peaks(path);
    auto envelope = co_await reading;
    if (!alive) co_return;
    if (envelope.empty()) {
        phase = AiPhase::empty;
        changed();
        co_return;
    }
    std::vector<std::string> used{"audio"};
    if (visual) {
        auto weighing = weightByVisuals(services_, std::move(envelope), path, names_, alive);
        auto weighted = co_await weighing;
        if (!alive) co_return;
        envelope = std::move(weighted.envelope);
        used = std::move(weighted.signalNames);
    }
    signalsUsed = std::move(used);
    // The clips are read after the awaits, so the highlights land on the timeline as it is now and
    // not as it was at the start.
    const auto clips = clipRecords(*timeline_.current().clips);
    highlights = be::mapHighlightsToTimeline(be::detectHighlights(envelope, detectOptions()), clips, path);
    phase = AiPhase::result;
    std::vector<be::timeline::PreviewRange> preview;
    for (const auto& h : highlights) preview.push_back({h.start, h.end});
    timeline_.setPreviewRanges(std::move(preview));
    changed();
}

void HighlightsModel::mark(const std::string& marker) {
    if (phase != AiPhase::result || highlights.empty()) return;
    for (std::size_t i = 0; i < highlights.size(); ++i)
        timeline_.addGuide(highlights[i].start, marker + " " + std::to_string(i + 1));
    timeline_.clearPreviewRanges();
    phase = AiPhase::done;
    changed();
}

// Removes the complement of the highlights: with highlights at 2 to 6 s and 12 to 16 s on a 20 s
// timeline, the parts 0 to 2, 6 to 12 and 16 to 20 s go.
void HighlightsModel::keepOnly() {
    if (phase != AiPhase::result || highlights.empty()) return;
    std::vector<be::Range> keep;
    for (const auto& h : highlights) keep.push_back({h.start, h.end});
    timeline_.removeRanges(be::gapsBetween(keep, timelineEnd(*timeline_.current().clips)));
    timeline_.clearPreviewRanges();
    phase = AiPhase::done;
    changed();
}

void HighlightsModel::back() {
    if (phase != AiPhase::result) return;
    // The preview ranges stay until the next detection or the dialog's closing.
    phase = AiPhase::config;
    changed();
}

std::optional<std::string> HighlightsModel::signalsLine() const {
    // "audio" is the first entry after a detection, so one entry means sound alone, and none means
    // nothing was detected yet.
    if (signalsUsed.size() <= 1) return std::nullopt;
    std::string line;
    for (const auto& s : signalsUsed) line += (line.empty() ? "" : " + ") + s;
    return line;
}

}  // namespace talvo::ui::editor
