#pragma once
// A timeline clip that plays a file, for the tools and dialogs that work on media clips.
#include <string>

#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::testing {

inline bloc::editor::timeline::TimelineClip mediaClip(std::string id, std::string track, double start,
                                                      double duration, std::string path, double sourceStart = 0) {
    bloc::editor::timeline::TimelineClip c;
    c.id = std::move(id);
    c.trackId = std::move(track);
    c.label = c.id;
    c.start = start;
    c.duration = duration;
    c.sourceStart = sourceStart;
    c.path = std::move(path);
    return c;
}

}  // namespace talvo::testing
