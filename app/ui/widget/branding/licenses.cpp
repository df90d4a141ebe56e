/*
 * Collects licence notices from registered callbacks and composes them into one text. The notices
 * for the native parts are built from two plain inputs, the FFmpeg build facts and the files found
 * beside the program, so the wording follows from those values plus the typeface licence read from
 * disk. The registry also holds the assets folder, and one mutex guards both. Sources have to be
 * added before the text is composed to appear in it.
 */
#include "ui/widget/branding/licenses.hpp"

#include <fstream>
#include <iterator>
#include <mutex>

#include "generated/ffmpeg_build.hpp"

namespace talvo::ui::widget::branding {

namespace fs = std::filesystem;

namespace {

// State shared by LicenseRegistry and the assets folder functions; lock covers both other fields.
struct Registry {
    std::mutex lock;
    std::vector<LicenseSource> sources;
    fs::path assets;
};

Registry& registry() {
    // Created on first use, so a source may be added during static initialisation of another file.
    static Registry r;
    return r;
}

fs::path programFolder() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, paths become relative to the working directory.
    return ec ? fs::path(".") : exe.parent_path();
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty string, so a notice may end up with packages but
    // no text.
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string join(const std::vector<std::string>& parts, const std::string& between) {
    std::string out;
    for (const auto& part : parts) {
        // Empty parts are skipped together with their separator, which lets callers pass optional
        // pieces: {"", "b"} gives just "b".
        if (part.empty()) continue;
        if (!out.empty()) out += between;
        out += part;
    }
    return out;
}

}  // namespace

void LicenseRegistry::addSource(LicenseSource source) {
    std::lock_guard guard(registry().lock);
    registry().sources.push_back(std::move(source));
}

std::vector<LicenseNotice> LicenseRegistry::notices() {
    std::vector<LicenseSource> sources;
    {
        std::lock_guard guard(registry().lock);
        // The list is copied so that the sources run without the lock. The mutex is not recursive:
        // a source that calls shippedFiles() reaches assetsFolder(), which takes the same lock and
        // would otherwise deadlock.
        sources = registry().sources;
    }
    std::vector<LicenseNotice> out;
    for (const auto& source : sources) {
        auto some = source();
        // The notices are moved out of the source's temporary result, keeping the order of
        // registration.
        out.insert(out.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    return out;
}

FfmpegBuild linkedFfmpegBuild() {
    FfmpegBuild build;
    // These values come from a generated header, so they describe the FFmpeg seen when the build
    // was configured, not a library swapped in later.
    build.known = generated::kFfmpegKnown;
    build.license = generated::kFfmpegLicense;
    build.x264 = generated::kFfmpegX264;
    build.x265 = generated::kFfmpegX265;
    build.openH264 = generated::kFfmpegOpenH264;
    build.softwareH264Encoder = generated::kFfmpegSoftwareH264Encoder;
    build.softwareHevcEncoder = generated::kFfmpegSoftwareHevcEncoder;
    build.hevcDecoder = generated::kFfmpegHevcDecoder;
    return build;
}

ShippedFiles shippedFiles() {
    std::error_code ec;
    const auto licenses = programFolder() / "licenses";
    ShippedFiles files;
    // The error_code overloads keep a missing or unreadable folder from throwing; it counts as not
    // shipped.
    files.licensesFolder = fs::is_directory(licenses, ec);
    files.writtenOffer = fs::is_regular_file(licenses / "WRITTEN-OFFER.txt", ec);
    // Only the path is recorded here, without a check; the file is read when the notices are
    // built.
    files.typefaceLicense = assetsFolder() / "fonts" / "LICENSE-Oxanium.txt";
    return files;
}

std::vector<LicenseNotice> nativeLicenseNotices(const FfmpegBuild& ffmpeg, const ShippedFiles& files) {
    // Only what the linked build shows to hold is said; an unknown build claims nothing about itself.
    const bool noSoftwareEncoder = ffmpeg.known && !ffmpeg.softwareH264Encoder && !ffmpeg.softwareHevcEncoder &&
                                   !ffmpeg.openH264 && !ffmpeg.x264 && !ffmpeg.x265;
    std::vector<std::string> patents;
    // Needs a known build with all five encoder flags off, so a single one of them suppresses this
    // sentence.
    if (noSoftwareEncoder) patents.push_back("This product ships no OpenH264 and no other software H.264 or HEVC encoder.");
    // The editor names no software H.264 or HEVC encoder but OpenH264.
    if (ffmpeg.known && !ffmpeg.openH264)
        patents.push_back(
            "H.264 and HEVC are encoded only by the hardware encoder of your graphics driver, which is licensed by the "
            "chip vendor and is not redistributed with this product; without such an encoder, H.264/HEVC export is "
            "unavailable and AV1 or VP9 is offered instead.");
    // Tested separately from the encoders, since a build can decode HEVC without encoding it.
    if (ffmpeg.known && !ffmpeg.hevcDecoder) patents.push_back("No HEVC decoder is shipped either.");
    const std::string patentPools =
        "AVC/H.264 and HEVC are covered by patents administered by pooling entities (e.g. Via LA, Access Advance); "
        "distributing an encoder or decoder commercially may require a separate patent licence, independent of the "
        "software licences listed here.";

    std::vector<std::string> codecs;
    // Skipped when the build is unknown or names no licence; the sentences on LAME and dynamic
    // linking are added regardless.
    if (ffmpeg.known && !ffmpeg.license.empty())
        codecs.push_back("FFmpeg, as built for the libraries Talvo links to, is licensed under the " + ffmpeg.license +
                         ".");
    codecs.push_back("LAME is licensed under the GNU Lesser General Public License (LGPL), v2.1 or later.");
    codecs.push_back("Talvo links to them dynamically (as separate shared libraries), so they can be replaced with "
                     "compatible builds.");
    std::vector<std::string> without;
    if (ffmpeg.known && !ffmpeg.x264 && !ffmpeg.x265) without.push_back("WITHOUT the GPL x264/x265");
    if (ffmpeg.known && !ffmpeg.openH264) without.push_back("WITHOUT OpenH264");
    std::string source = "The complete corresponding source code, including the exact build configuration";
    // A known build without x264, x265 and OpenH264 gives " (FFmpeg built WITHOUT the GPL
    // x264/x265 and WITHOUT OpenH264)". If neither entry applies, the brackets are left out as
    // well.
    if (!without.empty()) source += " (FFmpeg built " + join(without, " and ") + ")";
    source += ", is available on request";
    // The offer is pointed to only when the file was found, so the text does not refer to
    // something absent.
    if (files.writtenOffer)
        source += " — see the WRITTEN OFFER shipped with the application (licenses/WRITTEN-OFFER.txt)";
    codecs.push_back(source + ".");
    if (files.licensesFolder)
        codecs.push_back("Full licence texts are in the licenses/ folder next to the application binary.");

    std::vector<std::string> bsd{
        "Licensed under BSD-style licences (BSD-2/BSD-3-Clause). libaom is also subject to the Alliance for Open "
        "Media Patent License 1.0."};
    if (files.licensesFolder) bsd.push_back("Full texts are in the licenses/ folder next to the application binary.");

    // For an unknown build patents is empty; the inner join then yields "" and the outer one drops
    // it, leaving the patent pool paragraph alone without leading blank lines.
    return {
        {{"H.264 / HEVC (patent notice)"}, join({join(patents, " "), patentPools}, "\n\n")},
        {{"FFmpeg (libavcodec/format/util/swscale/swresample)", "LAME"}, join(codecs, " ")},
        {{"libvpx", "libaom (AV1)", "dav1d", "libopus"}, join(bsd, " ")},
        {{"Oxanium (brand typeface)"}, readText(files.typefaceLicense)},
        {{"AI models"},
         "Speech-to-text uses whisper.cpp with Whisper weights (MIT) and Silero VAD (MIT). On-device reasoning/vision "
         "uses Qwen (Apache-2.0) via a local model runner. Models are fetched by the user/host, so their licence terms "
         "are accepted at download time."},
    };
}

std::string composeLicenseText(const std::vector<LicenseNotice>& notices) {
    std::vector<std::string> parts;
    // Packages {"A", "B"} with text "t" become "A, B", a blank line and "t"; two blank lines
    // separate one notice from the next.
    for (const auto& notice : notices) parts.push_back(join(notice.packages, ", ") + "\n\n" + notice.text);
    return join(parts, "\n\n\n");
}

// Call this before building logos, since a picture already loaded is not reloaded. An empty path
// brings back the default folder.
void setAssetsFolder(fs::path folder) {
    std::lock_guard guard(registry().lock);
    registry().assets = std::move(folder);
}

fs::path assetsFolder() {
    {
        std::lock_guard guard(registry().lock);
        // Returns a copy made while the lock is held, so a later change cannot affect the caller's
        // path.
        if (!registry().assets.empty()) return registry().assets;
    }
    return programFolder() / "data" / "assets";
}

}  // namespace talvo::ui::widget::branding
