#pragma once
// The engine-facing layout of each clip, and the commands that turn one list of layouts into
// another: removals, range changes and moves first, then insertions, then each clip's settings.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/timeline/command_translation.hpp"
#include "bloc/editor/timeline/title_spec.hpp"

namespace talvo::bloc::editor::timeline {

struct GeneratorSpec {
    std::optional<std::string> generator;  // none until the engine has it
    std::string kind = "talvo.generator.title";
    std::int64_t version = 1;
    Json params = Json::array();  // [{"name", "value"}]
    bool operator==(const GeneratorSpec&) const = default;
};

struct TimelineLayout {
    std::string clip;
    std::string track;
    double start = 0;
    double length = 0;
    double sourceStart = 0;
    std::optional<std::string> source;
    std::optional<GeneratorSpec> generator;
    std::string label;
    double gain = 1;
    double speed = 1;
    std::vector<EffectLayout> effects;
    std::optional<Keyframes> gainEnv;
    std::optional<Keyframes> speedRamp;
    std::optional<double> freezeAt;
    bool preservePitch = false;
    bool operator==(const TimelineLayout&) const = default;
};

using IdSource = std::function<std::string()>;

// The commands that turn `previous` into `next`, clips matched by id. New clips with neither a
// source nor a generator get no command and their ids go to `refused` when it is given.
Json reconcileLayouts(const std::vector<TimelineLayout>& next, const std::vector<TimelineLayout>& previous,
                      const service::engine::TimeGrid& grid, const IdSource& effectId, const IdSource& generatorId,
                      std::vector<std::string>* refused = nullptr);

// The title generator's parameters.
Json titleParams(const TitleSpec& title);

}  // namespace talvo::bloc::editor::timeline
