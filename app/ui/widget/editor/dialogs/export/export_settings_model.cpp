/*
 * Keeps the export form's state: the formats, sizes and qualities on offer and which of each is
 * selected. ExportSettings::forProject fills it from the full format table, before any engine
 * capabilities are considered; narrowTo later replaces the format list and both codec sets with
 * what the encoders can do. Presets and hand-picked formats change the selection in between, and
 * openingFormat records whether that has happened, so that narrowTo knows if it may choose a
 * format itself. The selected size and quality share their objects with the lists, which grow when
 * a preset brings a value they lack.
 */
#include "ui/widget/editor/dialogs/export/export_settings_model.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <string_view>

#include "pyrane/platform/localization.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;
using service::engine::EncoderCapability;
using service::engine::EngineCapabilities;

namespace {

// The cast to unsigned char matters: toupper is undefined for a negative char, which a non-ASCII
// byte can be.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string containerName(const std::string& c) {
    if (c == "mp4") return "MP4";
    if (c == "mov") return "MOV";
    if (c == "mkv") return "MKV";
    if (c == "webm") return "WebM";
    return upper(c);
}

std::string codecName(const std::string& c) {
    static const std::vector<std::pair<std::string, std::string>> names = {
        {"h264", "H.264"}, {"hevc", "H.265"}, {"av1", "AV1"},   {"vp9", "VP9"},   {"aac", "AAC"},
        {"opus", "Opus"},  {"mp3", "MP3"},    {"flac", "FLAC"}, {"pcm", "PCM"}};
    for (const auto& [codec, name] : names) {
        if (codec == c) return name;
    }
    return upper(c);
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// An encoder that exists, can run and writes into the container.
bool encodes(const EncoderCapability* cap, const std::string& container) {
    // The null test comes first, so a codec for which no encoder was found simply counts as one
    // that cannot be written.
    return cap && cap->available() && contains(cap->containers, container);
}

// An encoder listing both implementations puts its codec in the hardware set and the software set
// alike; hardwareOnly and hardwareChoosable tell the cases apart by that overlap.
std::set<std::string> videoCodecsWith(const EngineCapabilities& caps, const std::string& implementation) {
    std::set<std::string> codecs;
    for (const auto& e : caps.encoders) {
        if (e.kind == "video" && contains(e.implementations, implementation)) codecs.insert(e.codec);
    }
    return codecs;
}

PresetRef builtIn(std::string name, std::string video, std::string audio, std::string container, int w, int h,
                  int vb) {
    return std::make_shared<const project::ExportPreset>(
        project::ExportPreset{std::move(name), std::move(video), std::move(audio), std::move(container), w, h, vb});
}

}  // namespace

// Order carries meaning here: the first row is the format the form opens with, narrowTo searches
// from the top, and the first usable audio codec of a row wins.
const std::vector<FormatOption>& formatTable() {
    static const std::vector<FormatOption> table = {
        {"h264", {"aac", "mp3"}, "mp4"},
        {"hevc", {"aac", "mp3"}, "mp4"},
        {"av1", {"aac", "mp3"}, "mp4"},
        {"vp9", {"opus"}, "webm"},
        {"av1", {"opus"}, "webm"},
        {"h264", {"aac", "pcm"}, "mov"},
        {"hevc", {"aac", "pcm"}, "mov"},
        {"h264", {"flac", "aac", "opus", "mp3"}, "mkv"},
        {"av1", {"flac", "opus", "aac"}, "mkv"},
        {"vp9", {"flac", "opus"}, "mkv"},
    };
    return table;
}

// Leaves out the label, as operator== does, because equal formats must hash alike. The shifts make
// the result depend on field order.
std::size_t ExportFormatHash::operator()(const ExportFormat& f) const {
    std::hash<std::string> h;
    std::size_t seed = h(f.video);
    seed ^= h(f.audio) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= h(f.container) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

// The h264 row in mp4 with aac is labelled "MP4 (H.264 / AAC)".
ExportFormat formatOf(const FormatOption& row, const std::string& audio) {
    return ExportFormat{containerName(row.container) + " (" + codecName(row.video) + " / " + codecName(audio) + ")",
                        row.video, audio, row.container};
}

const std::vector<ExportFormat>& allFormats() {
    static const std::vector<ExportFormat> formats = [] {
        std::vector<ExportFormat> out;
        for (const auto& row : formatTable()) out.push_back(formatOf(row, row.audios.front()));
        return out;
    }();
    return formats;
}

// The static list keeps the same objects alive across calls, which matters because presets are
// told apart by identity. In the last one, zeros select the source size and the automatic quality.
const std::vector<PresetRef>& builtInPresets() {
    static const std::vector<PresetRef> presets = {
        builtIn("YouTube 1080p", "h264", "aac", "mp4", 1920, 1080, 12000),
        builtIn("YouTube 720p", "h264", "aac", "mp4", 1280, 720, 6000),
        builtIn("Web (WebM)", "vp9", "opus", "webm", 1280, 720, 4000),
        builtIn("Master (AV1)", "av1", "opus", "webm", 0, 0, 0),
    };
    return presets;
}

std::string withExt(const std::string& path, const std::string& ext) {
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    std::string stem = path;
    // A dot before the last slash belongs to a folder: "/a.b/clip" with "mp4" gives
    // "/a.b/clip.mp4". Unlike withContainerExt, any extension is replaced, so "take.v2" becomes
    // "take.mp4".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem = path.substr(0, dot);
    return stem + "." + ext;
}

std::string withContainerExt(const std::string& path, const std::string& container) {
    static const std::vector<std::string_view> media = {"mp4", "m4v", "mov", "mkv", "webm", "avi", "wmv", "flv",
                                                        "mpg", "mpeg", "ts", "mts", "m2ts", "ogv", "ogg", "3gp",
                                                        "mxf", "gif", "wav", "mp3", "m4a", "aac", "flac", "opus"};
    // Trailing dots go first, so "clip." ends as "clip.mp4" and not "clip..mp4".
    std::string stem = path;
    while (!stem.empty() && stem.back() == '.') stem.pop_back();
    const auto dot = stem.rfind('.');
    const auto slash = stem.rfind('/');
    // A dot that opens the name (".take") or lies in a folder starts no extension.
    if (dot != std::string::npos && dot + 1 < stem.size() && (slash == std::string::npos ? dot > 0 : dot > slash + 1)) {
        std::string ext = stem.substr(dot + 1);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only the copy in ext was lowered, so "clip.MP4" keeps its own spelling for mp4.
        if (ext == container) return stem;
        // "clip.mov" becomes "clip.mkv" for mkv, while "take.v2" falls through to "take.v2.mkv",
        // since "v2" is part of the name and no media extension.
        if (std::find(media.begin(), media.end(), ext) != media.end()) return stem.substr(0, dot) + "." + container;
    }
    return stem + "." + container;
}

// Gives at most one format per table row, with the first audio codec that can be encoded into its
// container. If aac is missing but mp3 works, the first row is offered as h264 with mp3. The
// result is empty when encoders are listed but none fits a row.
std::vector<ExportFormat> availableFormats(const EngineCapabilities& caps) {
    // An empty encoder list is taken as "not known", so the whole table stays on offer.
    if (caps.encoders.empty()) return allFormats();
    std::vector<ExportFormat> out;
    for (const auto& row : formatTable()) {
        if (!encodes(caps.encoderFor(row.video), row.container)) continue;
        for (const auto& audio : row.audios) {
            if (encodes(caps.encoderFor(audio), row.container)) {
                out.push_back(formatOf(row, audio));
                break;
            }
        }
    }
    return out;
}

std::set<std::string> hardwareCodecs(const EngineCapabilities& caps) { return videoCodecsWith(caps, "hardware"); }
std::set<std::string> softwareCodecs(const EngineCapabilities& caps) { return videoCodecsWith(caps, "software"); }

ExportSettings ExportSettings::forProject(const project::ProjectSettings& project, bool hardware, bool publish) {
    ExportSettings s;
    s.resolutions = {
        std::make_shared<ResPreset>(ResPreset{tr("export_res_project", {project.resolutionLabel()}),
                                              project.width, project.height}),
        std::make_shared<ResPreset>(ResPreset{"export_res_source", 0, 0}),
        std::make_shared<ResPreset>(ResPreset{"1080p", 1920, 1080}),
        std::make_shared<ResPreset>(ResPreset{"720p", 1280, 720}),
    };
    // The project's own size is first and therefore the default. It also wins in resolutionFor
    // when it equals a later entry, such as 1920 × 1080.
    s.resolution = s.resolutions.front();
    s.formats = allFormats();
    s.format = s.formats.front();
    s.qualities = {
        std::make_shared<ExportQuality>(ExportQuality{"export_q_auto", 0}),
        std::make_shared<ExportQuality>(ExportQuality{"export_q_high", 12000}),
        std::make_shared<ExportQuality>(ExportQuality{"export_q_medium", 6000}),
        std::make_shared<ExportQuality>(ExportQuality{"export_q_low", 2500}),
    };
    s.quality = s.qualities.front();
    s.hardware = hardware;
    s.publish = publish;
    return s;
}

bool ExportSettings::hardwareAvailable() const { return hardwareVideoCodecs.contains(format.video); }
bool ExportSettings::hardwareOnly() const {
    return hardwareVideoCodecs.contains(format.video) && !softwareVideoCodecs.contains(format.video);
}
bool ExportSettings::hardwareChoosable() const {
    return hardwareVideoCodecs.contains(format.video) && softwareVideoCodecs.contains(format.video);
}
// The switch counts only when the codec has both kinds of encoder. Hardware alone forces true, and
// no hardware forces false, as is the case before narrowTo has filled the sets.
bool ExportSettings::hardwareEffective() const {
    if (hardwareOnly()) return true;
    return hardwareAvailable() && hardware;
}

// Stores the numbers rather than the labels, so applyPreset can find or rebuild the entries. Both
// resolution and quality must be set, as forProject leaves them.
project::ExportPreset ExportSettings::toPreset(const std::string& name) const {
    return project::ExportPreset{name,
                                 format.video,
                                 format.audio,
                                 format.container,
                                 resolution->width,
                                 resolution->height,
                                 quality->vbKbps};
}

void ExportSettings::applyPreset(PresetRef chosen) {
    preset = std::move(chosen);
    // A null preset only clears the choice; format, size and quality stay as they are.
    if (!preset) return;
    const ExportFormat* match = formatFor(*preset, true);
    // Second try without the audio codec: a preset with h264 and aac in mp4 still selects the mp4
    // row when that is offered with mp3. If this fails too, the format stays, but size and quality
    // are still taken over.
    if (!match) match = formatFor(*preset, false);
    if (match) {
        format = *match;
        openingFormat = false;
    }
    resolution = resolutionFor(preset->w, preset->h);
    quality = qualityFor(preset->vb);
}

std::shared_ptr<ExportQuality> ExportSettings::qualityFor(std::int32_t kbps) {
    for (const auto& q : qualities) {
        if (q->vbKbps == kbps) return q;
    }
    // Only the label is rounded: 4000 reads "4 Mbps", and 2600 reads "3 Mbps" but keeps 2600 as
    // its rate.
    auto mbps = static_cast<long long>(std::round(kbps / 1000.0));
    qualities.push_back(std::make_shared<ExportQuality>(ExportQuality{std::to_string(mbps) + " Mbps", kbps}));
    return qualities.back();
}

// Reuses an entry only when both sides match, else appends one, so the selection is always in the
// list. 2560 × 1440 is added as "1440p".
std::shared_ptr<ResPreset> ExportSettings::resolutionFor(std::int32_t width, std::int32_t height) {
    for (const auto& r : resolutions) {
        if (r->width == width && r->height == height) return r;
    }
    std::string label = height < 1 ? "export_res_source" : std::to_string(height) + "p";
    resolutions.push_back(std::make_shared<ResPreset>(ResPreset{std::move(label), width, height}));
    return resolutions.back();
}

// The pointer refers into formats and is void once that list is replaced, so callers copy the
// format at once.
const ExportFormat* ExportSettings::formatFor(const project::ExportPreset& p, bool exact) const {
    for (const auto& f : formats) {
        if (f.video == p.video && f.container == p.container && (!exact || f.audio == p.audio)) return &f;
    }
    return nullptr;
}

bool ExportSettings::repointFormat() {
    if (formats.empty() || std::find(formats.begin(), formats.end(), format) != formats.end()) return false;
    format = formats.front();
    return true;
}

void ExportSettings::chooseFormat(const ExportFormat& chosen) {
    preset = nullptr;
    format = chosen;
    openingFormat = false;
}

// Replaces the list and the codec sets before choosing, because the choice reads both. When
// nothing can be offered it returns early and changes nothing.
bool ExportSettings::narrowTo(const EngineCapabilities& caps) {
    auto offered = availableFormats(caps);
    if (offered.empty()) return false;
    formats = std::move(offered);
    hardwareVideoCodecs = hardwareCodecs(caps);
    softwareVideoCodecs = softwareCodecs(caps);
    // A chosen format moves only if it is no longer offered.
    if (!openingFormat) return repointFormat();
    ExportFormat before = format;
    // The fallback when every offered codec is hardware-only. Otherwise the loop moves on: with
    // h264 and hevc in hardware only and av1 in software, the av1 row in mp4 is selected.
    format = formats.front();
    for (const auto& f : formats) {
        if (!(hardwareVideoCodecs.contains(f.video) && !softwareVideoCodecs.contains(f.video))) {
            format = f;
            break;
        }
    }
    return !(format == before);
}

}  // namespace talvo::ui::editor
