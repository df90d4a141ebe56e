#pragma once
// The monitor's transport strip without the toolkit: the timecode, the frame-rate badge's
// measurement and text, the volume bar's mapping and the shuttle badge's text.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "pyrane/core/event_loop.hpp"

namespace talvo::bloc::editor {
class PlaybackCubit;
}

namespace talvo::ui::editor {

inline constexpr double kVolumeControlMinRow = 400;  // narrower rows have no volume control

// The rate every transport view reads: the playback rate when above 0, otherwise 25.
double nominalRate(double rate);
// "HH:MM:SS:FF" at the rate rounded to whole frames; frames before 0 read as frame 0.
std::string timecodeText(std::int64_t frame, double rate);
// "25 fps", or with two decimals when the rate is not whole: "29.97 fps".
std::string nominalRateText(double rate);

// "4×" for a shuttle of -4 or 4; empty while not shuttling.
std::string shuttleText(int shuttle);

// The volume the bar shows: nothing while muted.
double effectiveVolume(double volume, bool muted);
// The bar's fill: an empty bar still draws a sliver so the track keeps its shape.
double volumeFill(double volume, bool muted);
bool speakerOff(double volume, bool muted);
// The volume a press or drag at x inside a bar w wide asks for.
double volumeAt(double x, double w);
bool hasVolumeControl(double rowWidth);

// How fast the preview really advances while playing: fed every playback state, it keeps about the
// last second of (time, frame) samples and shows their rate.
class FrameRateMeter {
public:
    // Answers whether the badge must redraw.
    bool onState(bool isPlaying, std::int64_t position, double rate, pyrane::core::Duration now);
    const std::optional<double>& shown() const { return shown_; }
    // The shown rate with one decimal, or the nominal text while none is shown.
    std::string text(double rate) const;
    // Shown and more than 2 frames per second below the nominal rate.
    bool slow(double rate) const;

private:
    struct Sample {
        pyrane::core::Duration at;
        std::int64_t frame;
    };
    std::deque<Sample> samples_;
    std::int64_t lastFrame_ = -1;
    std::optional<double> shown_;
};

}  // namespace talvo::ui::editor

namespace talvo::ui::editor {

inline constexpr double kTransportMargin = 16;
inline constexpr double kTimecodeBox = 80;
inline constexpr double kVolumeBox = 88;
inline constexpr double kSpeakerIcon = 16;
inline constexpr double kVolumeBarHeight = 4;

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

enum class TransportButton { toStart, back, playPause, forward, toEnd };
// The button group centred in an area `width` × `height`, shrunk as a whole when it does not fit.
struct TransportButtons {
    double scale = 1;
    Rect toStart, back, play, forward, toEnd, shuttle;  // `play` is the light square, margins aside
};
TransportButtons transportButtons(double width, double height);
// The button under a point, or none (the shuttle badge and the gaps do nothing).
std::optional<TransportButton> transportButtonAt(const TransportButtons& layout, double x, double y);

// The volume control in its box, right-aligned: the speaker, 8 px, then the 4-px bar.
struct VolumeLayout {
    Rect speaker, bar;
};
VolumeLayout volumeLayout(double width, double height);

// What a button asks of the holder: to start, ten frames back, play or pause, ten forward, to the
// last frame (frame 0 without frames). None is ever disabled; the holder clamps every seek.
void pressTransportButton(bloc::editor::PlaybackCubit& playback, TransportButton button);

}  // namespace talvo::ui::editor
