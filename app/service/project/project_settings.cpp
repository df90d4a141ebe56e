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
    if (width <= 0 || height <= 0) return "Źródło";
    return std::to_string(width) + "×" + std::to_string(height);
}

Json ProjectSettings::toJson() const { return toObject(table(), *this); }

ProjectSettings ProjectSettings::fromJson(const Json& object, const json::Path& at) {
    return fromObject(table(), object, at);
}

}  // namespace talvo::project
