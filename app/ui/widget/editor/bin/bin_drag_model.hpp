#pragma once
// What a bin tile carries when it is dragged onto the timeline: the file, its label, and what the
// drop needs to place it, probed once while the pointer travels. Free of the toolkit.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bloc/editor/timeline/timeline_composition.hpp"
#include "pyrane/core/task.hpp"
#include "service/engine/views.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}

namespace talvo::ui::editor {

using MediaProbeFn = std::function<pyrane::core::Task<std::optional<service::engine::MediaProbe>>(std::string path)>;

// The timeline holder's probe, read as a media probe; none when the engine answers nothing or
// something that is not a probe.
pyrane::core::Task<std::optional<service::engine::MediaProbe>> probeMedia(bloc::editor::TimelineCubit& timeline,
                                                                          std::string path);
MediaProbeFn mediaProbeOf(bloc::editor::TimelineCubit& timeline);

class BinDrag : public std::enable_shared_from_this<BinDrag> {
public:
    static std::shared_ptr<BinDrag> make(std::string path, std::string label, MediaProbeFn probe);

    std::string path;
    std::string label;
    MediaProbeFn probe;
    std::optional<double> duration;  // none until a probe found a length above 0
    bool hasAudio = true;            // a file of unknown sound gets its linked audio clip
    bool hasVideo = true;            // a sound-only file goes to an audio track

    // The one probe of this payload: started on the first call, the same future afterwards.
    pyrane::core::Task<> ensureProbe();
    // The length a drop places: the probed one, else 5 s.
    double placedDuration() const { return duration.value_or(kUnknownDuration); }

    static constexpr double kUnknownDuration = 5.0;

private:
    BinDrag() = default;
    static pyrane::core::Task<> run(std::shared_ptr<BinDrag> self);
    std::optional<pyrane::core::Task<>> future_;
};

// Drags inside the process carry a token instead of the object: the token names the payload in
// this registry while its drag runs.
namespace bin_drags {
inline constexpr std::string_view kTarget = "application/x-talvo-bindrag";
std::string add(std::shared_ptr<BinDrag> drag);
// A transition family card's drag, on the same target: the token tells which payload it carries.
std::string addFamily(bloc::editor::timeline::TransitionFamily family);
std::shared_ptr<BinDrag> find(std::string_view token);
std::optional<bloc::editor::timeline::TransitionFamily> findFamily(std::string_view token);
void remove(std::string_view token);
std::size_t size();
}  // namespace bin_drags

}  // namespace talvo::ui::editor
