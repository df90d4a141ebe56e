#pragma once
// The mixer without the toolkit: what each track strip and the master strip show, the fader's
// pointer law, the automation chips, the bracket a fader or pan drag runs in, and the controls'
// tooltips.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/timeline/timeline_state.hpp"
#include "bloc/editor/timeline/timeline_track.hpp"
#include "ui/widget/editor/timeline/tracks_gestures_model.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}  // namespace talvo::bloc::editor

namespace talvo::ui::editor {

// Layout of the strip row.
inline constexpr double kStripWidth = 56;
inline constexpr double kStripGap = 4;
inline constexpr double kMixerMarginX = 8;
inline constexpr double kMixerMarginTop = 6;
inline constexpr double kMixerMarginBottom = 14;
inline constexpr double kMixerScrollbar = 8;
inline constexpr double kMeterWidth = 5;
inline constexpr double kMeterGap = 3;
inline constexpr double kFaderGroove = 8;
inline constexpr double kMiniButtonWidth = 18;
inline constexpr double kMiniButtonHeight = 16;
inline constexpr double kAutoChipHeight = 14;
inline constexpr double kTrackVolumeMax = 2;
inline constexpr double kMonitorVolumeMax = 1;

inline constexpr std::uint32_t kMuteColour = 0xFFE0726E;
inline constexpr std::uint32_t kSoloColour = 0xFFB23D38;
inline constexpr std::uint32_t kAutomationColour = 0xFF5B8CFF;

// The filled fraction of a fader: value / maximum within 0..1.
double faderFill(double value, double maximum);
// The value under a point dy from the top of a fader h high: linear, 0 at the bottom.
double faderValueAt(double dy, double height, double maximum);
// "V" without points, else "V·" and their number.
std::string autoChipText(std::string_view letter, std::size_t points);
// The frame the automation chips key at: the playhead, 0 when it is negative.
double keyFrame(std::int64_t position);

enum class AutoChipKind { eq, volume, pan };
struct AutoChipLook {
    AutoChipKind kind;
    std::string text;
    bool active = false;
    std::uint32_t colour = 0;
    std::string_view tooltipKey;
    bool clears = false;  // a long press clears the automation
};

struct ChannelStripLook {
    std::string id, label;
    bloc::editor::timeline::TrackKind kind = bloc::editor::timeline::TrackKind::audio;
    bool silenced = false;
    bool dimmedBySolo = false;
    bool eqSet = false;
    double volume = 1, pan = 0;
    std::string volumeText;
    bool faderLit = true;  // neither muted nor dimmed by solo
    bool muted = false, soloed = false;
    bool meter = true;     // video and audio tracks
    bool panAndChips = false;  // audio tracks
    std::vector<AutoChipLook> chips;  // eq, volume, pan for audio tracks
    bool operator==(const ChannelStripLook& o) const;
};
ChannelStripLook channelStripLook(const bloc::editor::timeline::TimelineTrack& track, bool hasSolo);
std::vector<ChannelStripLook> channelStripLooks(const bloc::editor::timeline::TimelineState& state);

struct MasterStripLook {
    std::string volumeText;
    double volume = 0;
    bool muted = false;
    bool faderLit = true;
    bool operator==(const MasterStripLook&) const = default;
};
MasterStripLook masterStripLook(double volume, bool muted);

// The strip row is rebuilt only when the tracks' ids or kinds change; values update in place.
bool sameStripShape(const std::vector<ChannelStripLook>& a, const std::vector<ChannelStripLook>& b);

// A fader or pan drag of a track: without an engine one undo step of its own; on the engine only
// the holder's gesture, since the engine's history holds no track values.
class MixGesture {
public:
    explicit MixGesture(bloc::editor::TimelineCubit& timeline);
    ~MixGesture();
    MixGesture(const MixGesture&) = delete;
    MixGesture& operator=(const MixGesture&) = delete;
    void open();
    void close();
    bool isOpen() const { return local_.isOpen() || onEngine_; }

private:
    bloc::editor::TimelineCubit& timeline_;
    timeline::GestureScope local_;
    bool onEngine_ = false;
};

// The tooltip of a control: its own text, none without a key.
std::string mixTooltip(std::string_view ownKey);

}  // namespace talvo::ui::editor
