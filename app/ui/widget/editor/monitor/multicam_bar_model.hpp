#pragma once
// The multicam bar without the toolkit: what its controls show and allow over a multicam state,
// the two syncs over injected media readers, and the commit to the timeline.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/multicam_cubit.hpp"
#include "pyrane/core/task.hpp"

namespace talvo::bloc::editor {
class PlaybackCubit;
class TimelineCubit;
}  // namespace talvo::bloc::editor

namespace talvo::ui::editor {

inline constexpr double kMulticamBarHeight = 44;
inline constexpr double kCamChipHeight = 28;
inline constexpr double kCamLabelMax = 84;
inline constexpr double kMulticamButton = 28;
inline constexpr double kMulticamMenuItem = 48;
inline constexpr std::uint32_t kMulticamAccent = 0xFFE0726E;

// "+1.5s" (one decimal, "+" from 0 up); empty for an offset of 0, which the chip does not show.
std::string multicamOffsetText(double offset);

struct MulticamControls {
    bool shown = false;        // the bar takes no space without angles
    bool syncEnabled = false;  // both syncs need two angles
    bool clearEnabled = false;
};
MulticamControls multicamControls(const bloc::editor::MulticamState& state);

// One row of a multicam menu; a divider has no text.
struct MulticamMenuItem {
    std::string text;
    bool enabled = true;
    bool marked = false;
    bool divider = false;
};
// The programme-audio menu: "follows video", a divider, then "1. label" per angle (enabled only
// with sound). Choosing row r asks for audio angle r − 2, and −1 for the first row.
std::vector<MulticamMenuItem> audioMenuItems(const bloc::editor::MulticamState& state);
std::int32_t audioMenuChoice(std::size_t row);

enum class ChipAction { setAudio, syncBack, syncForward, remove };
struct ChipMenuItem {
    std::optional<ChipAction> action;  // none: the divider
    bool enabled = true;
};
std::vector<ChipMenuItem> chipMenuItems(const bloc::editor::MulticamAngle& angle);
void runChipAction(bloc::editor::MulticamCubit& multicam, std::size_t index, ChipAction action);

using StartSecondsReader = std::function<pyrane::core::Task<std::optional<double>>(const std::string& path)>;
using EnvelopeReader = std::function<pyrane::core::Task<std::vector<double>>(const std::string& path)>;
using MulticamMessage = std::function<void(const std::string& text)>;

// Offsets found for the angles `paths` reach the holder only while its angles are still those
// paths, in that order: a sync that outlived a change of angles changes nothing.
void applySyncOffsets(bloc::editor::MulticamCubit& multicam, const std::vector<std::string>& paths,
                      const std::vector<double>& offsets);

// Aligns the angles by their recorded start timecodes; with fewer than two, says
// "multicam_tc_missing" and changes nothing.
pyrane::core::Task<> timecodeSync(bloc::editor::MulticamCubit& multicam, StartSecondsReader startSeconds,
                                  MulticamMessage message);
// Aligns the angles by their sound: the envelopes are read in order (none for an angle without
// sound) and correlated on a worker thread over copies.
pyrane::core::Task<> autoSync(bloc::editor::MulticamCubit& multicam, EnvelopeReader peaks, MulticamMessage message);

// Places the cut programme at the playhead as one undo step.
void commitMulticam(const bloc::editor::MulticamCubit& multicam, const bloc::editor::PlaybackCubit& playback,
                    bloc::editor::TimelineCubit& timeline);

}  // namespace talvo::ui::editor
