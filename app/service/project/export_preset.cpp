/*
 * Converts export presets to and from JSON and splits one export into sections with a file name
 * each. One field table serves both directions, so reading and writing use the same keys.
 */
#include "service/project/export_preset.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::project {

namespace {

using namespace talvo::bloc::editor::timeline;

constexpr double kMargin = 0.000001;

const FieldTable<ExportPreset>& table() {
    static const ExportPreset d;
    static const FieldTable<ExportPreset> t{
        fields::text("name", &ExportPreset::name, d.name, Write::always),
        fields::text("video", &ExportPreset::video, d.video, Write::always),
        fields::text("audio", &ExportPreset::audio, d.audio, Write::always),
        fields::text("container", &ExportPreset::container, d.container, Write::always),
        fields::integer("w", &ExportPreset::w, 0, Write::unlessDefault),
        fields::integer("h", &ExportPreset::h, 0, Write::unlessDefault),
        fields::integer("vb", &ExportPreset::vb, 0, Write::unlessDefault),
    };
    return t;
}

}  // namespace

Json ExportPreset::toJson() const { return toObject(table(), *this); }
ExportPreset ExportPreset::fromJson(const Json& object, const json::Path& at) { return fromObject(table(), object, at); }

std::vector<Section> exportSections(std::vector<double> markers, double total) {
    // Written as a negation so that NaN also gives no sections.
    if (!(total > 0)) return {};
    // Drops markers at or next to either end, which would cut an almost empty section, and NaN,
    // which would break the sort. With total 10, {5, 0, 5, 10} leaves a single 5 after `unique`,
    // giving 0–5 and 5–10.
    std::erase_if(markers, [&](double m) { return !(m > kMargin && m < total - kMargin); });
    std::sort(markers.begin(), markers.end());
    markers.erase(std::unique(markers.begin(), markers.end()), markers.end());
    std::vector<Section> out;
    double from = 0;
    for (double m : markers) {
        out.push_back({from, m});
        from = m;
    }
    out.push_back({from, total});
    return out;
}

std::string sectionOutputPath(const std::string& path, int n) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    const std::string suffix = "_" + std::to_string(n);
    // A dot before the last slash belongs to a folder: "/a.b/clip" with 2 becomes "/a.b/clip_2".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + suffix;
    return path.substr(0, dot) + suffix + path.substr(dot);
}

}  // namespace talvo::project
