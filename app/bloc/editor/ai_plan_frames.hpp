#pragma once
// A few still frames from the media under the timeline, spread over the sources by how much of
// each the timeline uses, extracted as JPEG files for the highlight and cut-plan jobs.
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "bloc/editor/ai_plan.hpp"
#include "bloc/editor/keep_cut.hpp"
#include "pyrane/core/task.hpp"
#include "service/media/frame_probe_service.hpp"

namespace talvo::bloc::editor {

inline constexpr int kMaxSampleFrames = 240;

// Owns the written frame files: they are disposed when the owner is, on every path.
class ExtractedFrames {
public:
    ExtractedFrames() = default;
    explicit ExtractedFrames(std::shared_ptr<media::FrameProbeService> probe) : probe_(std::move(probe)) {}
    ExtractedFrames(ExtractedFrames&& other) noexcept;
    ExtractedFrames& operator=(ExtractedFrames&& other) noexcept;
    ExtractedFrames(const ExtractedFrames&) = delete;
    ExtractedFrames& operator=(const ExtractedFrames&) = delete;
    ~ExtractedFrames();

    void append(const std::vector<media::Frame>& frames);
    const std::vector<media::Frame>& frames() const { return frames_; }
    // Deletes the files now; the owner is empty afterwards.
    pyrane::core::Task<void> dispose();

private:
    std::shared_ptr<media::FrameProbeService> probe_;
    std::vector<media::Frame> frames_;
};

// Awaited results are copied, so the one owner is shared; the last holder disposes.
struct FrameSample {
    std::shared_ptr<ExtractedFrames> extracted;  // source times, extraction order
    std::vector<media::Frame> frames;     // timeline times, ascending
    std::shared_ptr<media::FrameProbeService> probe;
};

struct AiPlanRunner::SampledFrames {
    FrameSample sample;
    std::optional<std::string> session;
};

struct SampleTime {
    std::string path;
    double sourceTime = 0;
    double timelineTime = 0;
    bool operator==(const SampleTime&) const = default;
};

// Each time through the first media clip that holds it on the timeline; speed is not applied.
std::vector<SampleTime> mapSampleTimesToClips(const std::vector<double>& times,
                                              const std::vector<timeline::Ptr<TimelineClip>>& clips);

namespace detail {
// At most `cap` items, evenly spread: those at positions floor(d × size / cap).
template <class T>
std::vector<T> thinEvenly(std::vector<T> items, std::size_t cap) {
    if (items.size() <= cap) return items;
    const double q = static_cast<double>(items.size()) / static_cast<double>(cap);
    std::vector<T> kept;
    kept.reserve(cap);
    for (std::size_t d = 0; d < cap; ++d) kept.push_back(items[static_cast<std::size_t>(static_cast<double>(d) * q)]);
    return kept;
}
// Seconds of source covered by the union of the clips' used spans.
double unionDuration(const std::vector<timeline::Ptr<TimelineClip>>& clips);

// A used span of a clip in its source, speed applied; joined with `mergeRanges`.
using SourceSpan = Range;
std::vector<SourceSpan> usedSpans(const std::vector<timeline::Ptr<TimelineClip>>& clips);
// The policy's frame cap (at most kMaxSampleFrames), or none when the policy is unusable: fewer
// than one frame, or a gap or threshold that is not finite.
std::optional<int> policyFrameCap(const service::ai::FrameSamplingPolicy& policy);
// Each source's share of `maxFrames` by how much of it is used, at least one frame each.
std::vector<int> frameBudgets(const std::vector<double>& used, int maxFrames);
// Evenly spaced times over the spans (whole milliseconds), at most four times the budget.
std::vector<double> evenSampleTimes(const std::vector<SourceSpan>& spans, double used, int budget);
// Frames of one source (source times) placed through each of its clips onto the timeline, keyed
// by whole milliseconds; a later frame replaces an earlier one on the same key.
void placeOnTimeline(const std::vector<media::Frame>& frames, const std::vector<timeline::Ptr<TimelineClip>>& clips,
                     std::map<long long, media::Frame>& table);
}  // namespace detail

pyrane::core::Task<FrameSample> sampleTimelineFrames(std::shared_ptr<TimelineCubit> timeline,
                                                     AiPlanServices services, service::ai::AiCancelToken token,
                                                     std::function<void(double)> onProgress);

}  // namespace talvo::bloc::editor
