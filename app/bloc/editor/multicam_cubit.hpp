#pragma once
// Multicam records: the angles with their offsets, the cuts between them and the sound angle.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/timeline/source_ops.hpp"
#include "pyrane/core/cubit.hpp"
#include "service/engine/json_read.hpp"

namespace talvo::bloc::editor {

using json::Json;

struct MulticamAngle {
    std::string path;
    std::string label;
    double total = 0;
    bool hasAudio = false;
    double offset = 0;  // the angle's own time that plays at program time 0

    Json toJson() const;
    static MulticamAngle fromJson(const Json& object, const json::Path& at = json::kRoot);
    bool operator==(const MulticamAngle&) const = default;
};

struct MulticamCut {
    double at = 0;
    std::int32_t angle = 0;

    Json toJson() const;
    static MulticamCut fromJson(const Json& object, const json::Path& at = json::kRoot);
    bool operator==(const MulticamCut&) const = default;
};

inline constexpr std::int32_t kNoAudioAngle = -1;

struct MulticamState {
    std::vector<MulticamAngle> angles;
    std::vector<MulticamCut> cuts;
    std::int32_t activeAngle = 0;
    std::int32_t audioAngle = 0;  // kNoAudioAngle: the program has no sound piece

    bool isReady() const { return angles.size() >= 2; }
    double programDuration() const;

    Json toJson() const;
    static MulticamState fromJson(const Json& object, const json::Path& at = json::kRoot);
    bool operator==(const MulticamState&) const = default;
};

// A run of the program showing one angle, in program seconds (start < end).
struct MulticamRun {
    std::int32_t angle = 0;
    double start = 0;
    double end = 0;
    bool operator==(const MulticamRun&) const = default;
};

// The runs the cuts make of a program `total` seconds long; the program opens on the first cut's
// angle and cuts to the angle already shown merge.
std::vector<MulticamRun> multicamSegments(std::vector<MulticamCut> cuts, double total);

struct MulticamProgram {
    std::optional<timeline::MulticamAudio> audio;
    std::vector<timeline::MulticamSegment> pieces;
};
// The pieces the timeline's multicam placement takes, and the sound piece when there is one.
MulticamProgram multicamProgram(const MulticamState& state);

// Cuts closer than this to a new one are replaced by it.
inline constexpr double kCutMergeSeconds = 0.04;

class MulticamCubit : public pyrane::core::Cubit<MulticamState> {
public:
    explicit MulticamCubit(pyrane::core::EventLoop& loop = pyrane::core::loop());
    struct NewAngle {
        std::string path, label;
        double total = 0;
        bool hasAudio = false;
    };
    void addAngle(NewAngle angle);
    void removeAngle(std::size_t index);
    void setOffset(std::size_t index, double seconds);
    void setOffsets(const std::vector<double>& seconds);
    void setAudioAngle(std::int32_t index);
    void switchTo(std::size_t angle, double at);
    void clearCuts();
    void reset();
    // Restore and open replace the state whole.
    void publish(MulticamState state) { emit(std::move(state)); }
};

}  // namespace talvo::bloc::editor
