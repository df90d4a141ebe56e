#pragma once
// The track meter's estimate without the toolkit: the level of the media under the playhead from
// its 20 ms RMS envelope, scaled by the clip's gain and the strip's volume, with an instant rise
// and a geometric fall per playback state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/timeline/timeline_clip.hpp"
#include "bloc/editor/timeline/timeline_state.hpp"

namespace talvo::ui::editor {

inline constexpr double kVuWindowSeconds = 0.02;
inline constexpr double kVuFall = 0.82;
inline constexpr double kVuFloor = 0.001;
inline constexpr std::uint32_t kVuRed = 0xFFE0726E;
inline constexpr std::uint32_t kVuAmber = 0xFFE0A030;
inline constexpr std::uint32_t kVuBlue = 0xFF5A8DB8;

// The envelope's value for timeline time t of a clip starting at clipStart that reads its media
// from sourceStart at `speed` (a magnitude); 0 outside the envelope, for speed 0 or bad numbers.
double vuLevelAt(const std::vector<double>& envelope, double t, double clipStart, double sourceStart, double speed);
// Red above 0.92, amber above 0.7, blue otherwise.
std::uint32_t vuColour(double level);
// The next level: the target when it is not lower, else a fall by kVuFall, 0 below kVuFloor.
double vuPush(double level, double target);

// One meter's state between playback states.
class VuMeter {
public:
    using Clips = bloc::editor::timeline::List<bloc::editor::timeline::TimelineClip>;
    std::string trackId;
    double gain = 1;
    bool silenced = false;

    // One playback state; answers a media path whose envelope the caller should start loading.
    std::optional<std::string> tick(bool playing, std::int64_t position, double rate, const Clips& clips);
    // An envelope loaded for `path`; dropped unless it is still the loaded path.
    void envelopeArrived(const std::string& path, std::vector<double> envelope);
    double level() const { return level_; }
    // Off screen: the level, the envelope and the remembered clip are let go.
    void reset();
    const std::optional<std::string>& loadedPath() const { return loadedPath_; }

private:
    const bloc::editor::timeline::TimelineClip* playingClip(double t, const Clips& clips);
    double level_ = 0;
    std::optional<std::string> loadedPath_;
    std::optional<std::vector<double>> envelope_;
    Clips scanned_;
    bloc::editor::timeline::Ptr<bloc::editor::timeline::TimelineClip> playing_;
};

}  // namespace talvo::ui::editor
