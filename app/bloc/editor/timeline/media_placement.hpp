#pragma once
// Placing files the timeline's ordinary placements cannot take as they are: sound without a
// picture, which goes to an audio track alone, and files the engine refused, which are not placed.
#include <string>

#include "pyrane/core/task.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}

namespace talvo::bloc::editor::timeline {

// A file the attached engine would not admit: nothing of it is placed, its notice names it.
bool refusedMedia(const TimelineCubit& timeline, const std::string& path);

// A sound-only file after the last clip of the target audio track, at its full gain.
pyrane::core::Task<> addSoundClip(TimelineCubit& timeline, std::string label, std::string path, double duration);

// A sound-only file dropped on a track: on an audio track where it falls, on a picture track at
// the same time on that track's audio track.
pyrane::core::Task<> dropSoundClip(TimelineCubit& timeline, std::string label, std::string path,
                                   std::string trackId, double time, double duration);

}  // namespace talvo::bloc::editor::timeline
