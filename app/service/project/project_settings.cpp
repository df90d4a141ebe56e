/*
 * Converts project settings to and from JSON through one field table and decides which frame rate
 * a project runs at. A rate is either usable, 0/0 for following the source, or unusable; the rate
 * functions all build on that split.
 */
#include "service/project/project_settings.hpp"

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::project {

namespace {

using namespace talvo::bloc::editor::timeline;

const FieldTable<ProjectSettings>& table() {
    static const ProjectSettings d;
    static const FieldTable<ProjectSettings> t{
        fields::text("name", &ProjectSettings::name, d.name, Write::always),
        fields::integer("width", &ProjectSettings::width, d.width, Write::always),
        fields::integer("height", &ProjectSettings::height, d.height, Write::always),
        fields::integer("fpsNum", &ProjectSettings::fpsNum, d.fpsNum, Write::always),
        fields::integer("fpsDen", &ProjectSettings::fpsDen, d.fpsDen, Write::always),
        fields::text("notes", &ProjectSettings::notes, "", Write::unlessDefault),
    };
    return t;
}

}  // namespace

ProjectSettings ProjectSettings::copyWith(const Changes& c) const {
    ProjectSettings s = *this;
    take(s.name, c.name);
    take(s.width, c.width);
    take(s.height, c.height);
    take(s.fpsNum, c.fpsNum);
    take(s.fpsDen, c.fpsDen);
    take(s.notes, c.notes);
    return s;
}

std::string ProjectSettings::resolutionLabel() const {
    // One missing dimension is enough, since half a size says nothing.
    if (width <= 0 || height <= 0) return "Źródło";
    return std::to_string(width) + "×" + std::to_string(height);
}

Json ProjectSettings::toJson() const { return toObject(table(), *this); }

ProjectSettings ProjectSettings::fromJson(const Json& object, const json::Path& at) {
    return fromObject(table(), object, at);
}

namespace {

bool usable(std::int64_t num, std::int64_t den) {
    // The sign checks come first, so the division never meets a zero. 30000/1001 (about 29.97) and
    // 256/1 pass; 257/1 does not.
    return num > 0 && den > 0 && static_cast<double>(num) / static_cast<double>(den) <= kMostFramesPerSecond;
}

}  // namespace

// Both parts must be 0; 0/1 is an unusable rate, not a request to follow the source.
bool followsSource(const ProjectSettings& settings) { return settings.fpsNum == 0 && settings.fpsDen == 0; }

bool hasUsableRate(const ProjectSettings& settings) {
    return followsSource(settings) || usable(settings.fpsNum, settings.fpsDen);
}

ProjectSettings withUsableRate(ProjectSettings settings) {
    // Both parts are replaced together, so a leftover denominator never pairs with the default
    // numerator.
    if (!hasUsableRate(settings)) {
        settings.fpsNum = kDefaultFpsNum;
        settings.fpsDen = kDefaultFpsDen;
    }
    return settings;
}

service::engine::TimeGrid frameGridOf(const ProjectSettings& settings, std::optional<service::engine::TimeGrid> source) {
    if (usable(settings.fpsNum, settings.fpsDen)) return {settings.fpsNum, settings.fpsDen};
    // The source counts for 0/0 projects alone: with a 25/1 source, 0/0 runs at 25/1 but 0/1 falls
    // through to 30/1.
    if (followsSource(settings) && source && usable(source->num, source->den)) return *source;
    return {kDefaultFpsNum, kDefaultFpsDen};
}

}  // namespace talvo::project
