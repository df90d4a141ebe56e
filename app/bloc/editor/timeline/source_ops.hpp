#pragma once
// The pure steps of the source operations: the multicam program's pieces and free-place snapping.
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/timeline/clip_ops.hpp"

namespace talvo::bloc::editor::timeline {

// One cut of the multicam program: an angle's media over a time of the program.
struct MulticamSegment {
    double duration = 0;
    std::string label;
    std::string path;
    double sourceStart = 0;
    double start = 0;  // within the program
    bool operator==(const MulticamSegment&) const = default;
};

// The program's sound: one angle over the whole program.
struct MulticamAudio {
    double duration = 0;
    std::string label;
    std::string path;
    double sourceStart = 0;
    bool operator==(const MulticamAudio&) const = default;
};

// The place nearest `time` where `duration` fits on every one of the tracks: the time itself when
// free, else the nearest clip end or clip start − duration at or after 0 (of equal distances the
// first found, ends before starts); none when nothing fits.
std::optional<double> freePlace(const Clips& clips, const std::vector<std::string>& trackIds, double time,
                                double duration);

}  // namespace talvo::bloc::editor::timeline
