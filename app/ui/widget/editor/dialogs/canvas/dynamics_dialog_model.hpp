#pragma once
// The dynamics dialog without the toolkit: a clip's compressor and reverb as read from the
// timeline state, the rows' texts, and the writes through the timeline holder.
#include <optional>
#include <string>

#include "bloc/editor/timeline/timeline_state.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}

namespace talvo::ui::editor {

struct DynamicsValues {
    double threshold = 0;  // dB
    double ratio = 1;      // 1 = compressor off
    double reverb = 0;     // %
};

struct DynamicsRecord {
    std::string label;
    DynamicsValues values;
};

// The clip with that id; none when it is gone, so the dialog closes.
std::optional<DynamicsRecord> dynamicsRecord(const bloc::editor::timeline::TimelineState& state,
                                             const std::string& clipId);

inline constexpr double kDynamicsWidth = 380;
// The ratio a threshold move switches an idle compressor on at.
inline constexpr double kDynamicsOnRatio = 4;

// "-20 dB", "4.0:1", "35%".
std::string dynThresholdText(double db);
std::string dynRatioText(double ratio);
std::string dynReverbText(double percent);

class DynamicsWriter {
public:
    DynamicsWriter(bloc::editor::TimelineCubit& timeline, std::string clipId)
        : timeline_(timeline), clipId_(std::move(clipId)) {}
    // With the clip's ratio, or 4:1 when its compressor is off.
    void threshold(double db, bool live = false);
    void ratio(double ratio, bool live = false);
    void reverb(double percent, bool live = false);
    // Reverb 0 and ratio 1 as one edit; the threshold stays.
    void reset();
    // A slider drag: one undo step.
    void beginGesture();
    void endGesture();
    const std::string& clipId() const { return clipId_; }
    bloc::editor::TimelineCubit& timeline() const { return timeline_; }

private:
    bloc::editor::TimelineCubit& timeline_;
    std::string clipId_;
};

}  // namespace talvo::ui::editor
