#pragma once
// The pure step of the speed operations: retiming one clip.
#include <optional>
#include <string>

#include "bloc/editor/timeline/clip_ops.hpp"

namespace talvo::bloc::editor::timeline {

inline constexpr double kMinSpeed = 0.1;
inline constexpr double kMaxSpeed = 10;

// The clip plays the same source at the new speed (its sign kept, its magnitude held to 0.1..10),
// its ramp and freeze cleared. With ripple the later clips of its track move by the change of
// length; without, a clip that would run into the next one fills the room up to it instead, and
// stays as it is when the room is not positive or filling it needs a speed outside 0.1..10.
// None when nothing changes, for titles, unknown ids and a speed that is not finite.
std::optional<Clips> withClipSpeed(const Clips& clips, const std::string& clipId, bool ripple, double speed);

// The clip and the clips of its group that share its media, start and length.
IdSet avPartnerIds(const TimelineClip& clip, const Clips& clips);

}  // namespace talvo::bloc::editor::timeline
