#pragma once
// Turning one clip layout of the timeline into another as engine commands: removals, then the
// range changes and moves in an order where every placement lands on free room, then insertions,
// then the clips' properties and effect stacks. Parameter values go out in the form the engine's
// readers take for the parameter's catalogue type; anything else is left at the catalogue default.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/effect.hpp"
#include "bloc/editor/timeline/command_translation.hpp"
#include "bloc/editor/timeline/title_spec.hpp"
#include "service/engine/catalog.hpp"
#include "service/engine/commands.hpp"
#include "service/engine/model.hpp"

namespace talvo::service::engine {

using bloc::editor::Keyframes;
using bloc::editor::timeline::EffectLayout;

struct GeneratorSpec {
    std::optional<std::string> generator;  // none until the engine has it
    std::string kind = "talvo.generator.title";
    std::int64_t version = 1;
    Json params = Json::array();  // {"name", "value"} entries
    bool operator==(const GeneratorSpec&) const = default;
};

// One clip as the engine should hold it; times in seconds.
struct TimelineLayout {
    std::string clip;
    std::string track;
    double start = 0;
    double length = 0;
    double sourceStart = 0;
    std::optional<std::string> source;
    std::optional<GeneratorSpec> generator;
    std::string label;
    double gain = 1.0;
    double opacity = 1.0;  // 0 for a switched-off clip
    double speed = 1.0;
    std::vector<EffectLayout> effects;
    std::optional<Keyframes> gainEnv;
    std::optional<Keyframes> speedRamp;
    std::optional<double> freezeAt;
    bool preservePitch = false;
};

struct ReconcileOptions {
    // Receives the ids of clips that were not (wholly) sent: a new clip with neither source nor
    // generator, a clip with a non-finite number, a clip whose file could not be imported.
    std::vector<std::string>* refused = nullptr;
    // Parameter types; a parameter the catalogue does not describe is not sent.
    const EngineCatalog* catalogue = nullptr;
    // The content hash of an imported file, or none when it could not be imported.
    std::function<std::optional<std::string>(const std::string& path)> assetHash;
};

using IdSource = std::function<std::string()>;

struct Edits {
    static Json reconcile(const std::vector<TimelineLayout>& next, const std::vector<TimelineLayout>& previous,
                          const TimeGrid& grid, const IdSource& effectId, const IdSource& generatorId,
                          const ReconcileOptions& options = {});
    // The commands that turn a track's effects from `previous` into `next`.
    static Json trackEffects(const std::string& track, const std::vector<EffectLayout>& next,
                             const std::vector<EffectLayout>& previous, const TimeGrid& grid, const IdSource& effectId,
                             const ReconcileOptions& options = {});
    static Json insert(const std::string& clip, const TimeGrid& grid, const std::string& label,
                       const std::string& source, const std::string& track, double start, double length,
                       double sourceStart);
    static Json insertGenerator(const std::string& clip, const std::string& generator, const TimeGrid& grid,
                                const std::string& label, const std::string& track, double start, double length);
    static Json gain(const std::string& clip, double gain);
    static Json titleParams(const bloc::editor::timeline::TitleSpec& title);
    static Json addTrack(const std::string& track, const std::string& name, bool isVideo, std::int64_t lower,
                         std::int64_t upper, const std::string& sequence);
    // [red, green, blue, alpha] of an ARGB colour, each byte / 255.
    static Json rgba(std::uint32_t argb);
    // The engine's parameter name of a curve-editor channel ("r" is "red"); other names unchanged.
    static std::string channelParam(const std::string& channel);
};

}  // namespace talvo::service::engine
