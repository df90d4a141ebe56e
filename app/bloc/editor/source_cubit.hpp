#pragma once
// The clip loaded in the source monitor, with its in and out points.
#include <optional>
#include <string>

#include "pyrane/core/cubit.hpp"

namespace talvo::bloc::editor {

struct SourceClip {
    std::string path;
    std::string label;
    double duration = 0;  // seconds, at least 0
    double inPoint = 0;
    double outPoint = 0;
    bool hasAudio = false;
    bool preview = false;  // loaded for viewing only

    SourceClip copyWith(std::optional<double> inPoint, std::optional<double> outPoint) const;
    bool operator==(const SourceClip&) const = default;
};

class SourceCubit : public pyrane::core::Cubit<std::optional<SourceClip>> {
public:
    explicit SourceCubit(pyrane::core::EventLoop& loop = pyrane::core::loop());
    void setSource(std::string path, std::string label, double duration, bool hasAudio, bool preview);
    // The in point stays at least 0.1 s before the out point (and not below 0).
    void setIn(double t);
    // The out point stays at least 0.1 s after the in point (and not past the end).
    void setOut(double t);
    void clear();
};

}  // namespace talvo::bloc::editor
