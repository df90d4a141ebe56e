#pragma once
// The export form's model: the formats offered (narrowed to what the engine can encode), sizes,
// qualities, the hardware switch and the conversion to and from saved presets.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "service/engine/capabilities.hpp"
#include "service/project/export_preset.hpp"
#include "service/project/project_settings.hpp"

namespace talvo::ui::editor {

struct FormatOption {
    std::string video;
    std::vector<std::string> audios;  // in order of preference
    std::string container;
};

// The ten rows of the format table, in the order offered.
const std::vector<FormatOption>& formatTable();

struct ExportFormat {
    std::string label;
    std::string video;
    std::string audio;
    std::string container;
    // The label takes no part.
    bool operator==(const ExportFormat& o) const {
        return video == o.video && audio == o.audio && container == o.container;
    }
};

struct ExportFormatHash {
    std::size_t operator()(const ExportFormat& f) const;
};

struct ExportQuality {
    std::string label;  // a key starting "export_q", or a literal
    std::int32_t vbKbps = 0;  // 0: automatic
};

struct ResPreset {
    std::string label;
    std::int32_t width = 0;  // 0 × 0: the source size
    std::int32_t height = 0;
};

// A preset is a user's when it is one of the objects the preset row holds: identity, not value.
using PresetRef = std::shared_ptr<const project::ExportPreset>;

ExportFormat formatOf(const FormatOption& row, const std::string& audio);
// Every row with its first audio codec.
const std::vector<ExportFormat>& allFormats();
// The four built-in presets, the same objects on every call.
const std::vector<PresetRef>& builtInPresets();

// The extension after the last "/" is replaced (or one is added).
std::string withExt(const std::string& path, const std::string& ext);
// A typed output in a container: its own extension stays, another media extension gives way to
// it, and a name with neither gets it added.
std::string withContainerExt(const std::string& path, const std::string& container);

std::vector<ExportFormat> availableFormats(const service::engine::EngineCapabilities& caps);
std::set<std::string> hardwareCodecs(const service::engine::EngineCapabilities& caps);
std::set<std::string> softwareCodecs(const service::engine::EngineCapabilities& caps);

struct ExportSettings {
    std::vector<std::shared_ptr<ResPreset>> resolutions;
    std::shared_ptr<ResPreset> resolution;
    std::vector<ExportFormat> formats;
    ExportFormat format;
    std::vector<std::shared_ptr<ExportQuality>> qualities;
    std::shared_ptr<ExportQuality> quality;
    bool hardware = true;
    std::set<std::string> hardwareVideoCodecs;
    std::set<std::string> softwareVideoCodecs;
    bool useZone = false;
    bool splitSections = false;
    bool includeAudio = true;
    bool revealAfter = false;
    bool playAfter = false;
    bool addToBin = false;
    bool publish = false;
    PresetRef preset;
    // Still the format the form opened with: neither the user nor a preset chose one.
    bool openingFormat = true;

    // The project entry's label is translated here; hardware and publish come from the preferences.
    static ExportSettings forProject(const project::ProjectSettings& project, bool hardware, bool publish);

    bool hardwareAvailable() const;
    bool hardwareOnly() const;
    bool hardwareChoosable() const;
    bool hardwareEffective() const;

    project::ExportPreset toPreset(const std::string& name) const;
    void applyPreset(PresetRef preset);
    std::shared_ptr<ExportQuality> qualityFor(std::int32_t kbps);
    std::shared_ptr<ResPreset> resolutionFor(std::int32_t width, std::int32_t height);
    const ExportFormat* formatFor(const project::ExportPreset& preset, bool exact) const;
    bool repointFormat();
    // A format the user picked: it is never moved by detection.
    void chooseFormat(const ExportFormat& chosen);
    // The engine's encoders narrow the table; true when the current format was replaced. While the
    // format is still the opening one, the first offered format that software can encode becomes
    // current, so an export works on a machine without an encoding GPU.
    bool narrowTo(const service::engine::EngineCapabilities& caps);
};

}  // namespace talvo::ui::editor
