#pragma once
// The licence notices the about box shows: a process-wide registry of sources, each asked for its
// notices when the licence text is composed, and the notices of the native libraries, media
// formats, typeface and models the editor relies on. GTK-free.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace talvo::ui::widget::branding {

struct LicenseNotice {
    std::vector<std::string> packages;
    std::string text;
    bool operator==(const LicenseNotice&) const = default;
};

using LicenseSource = std::function<std::vector<LicenseNotice>()>;

class LicenseRegistry {
public:
    // Sources are asked in the order they were added, every time the notices are wanted.
    static void addSource(LicenseSource source);
    static std::vector<LicenseNotice> notices();
};

// How the linked FFmpeg was built, as far as the notices depend on it.
struct FfmpegBuild {
    bool known = false;
    std::string license;  // the library's own words ("GPL version 2 or later")
    bool x264 = false;
    bool x265 = false;
    bool openH264 = false;
    bool softwareH264Encoder = false;
    bool softwareHevcEncoder = false;
    bool hevcDecoder = false;
};
// The build this program was configured against.
FfmpegBuild linkedFfmpegBuild();

// Which of the files the notices may point to are shipped beside the program.
struct ShippedFiles {
    bool licensesFolder = false;  // "licenses/" beside the program
    bool writtenOffer = false;    // "licenses/WRITTEN-OFFER.txt"
    std::filesystem::path typefaceLicense;  // the brand typeface's licence text
};
ShippedFiles shippedFiles();

// The five notices (patents, FFmpeg and LAME, the BSD-licensed codecs, the typeface, the models),
// each claim stated only where the build and the shipped files bear it out.
std::vector<LicenseNotice> nativeLicenseNotices(const FfmpegBuild& ffmpeg, const ShippedFiles& files);

// The notices as one licence text: per notice its packages, then its text.
std::string composeLicenseText(const std::vector<LicenseNotice>& notices);

// Where the application's assets live: "data/assets" beside the program unless set.
void setAssetsFolder(std::filesystem::path folder);
std::filesystem::path assetsFolder();

}  // namespace talvo::ui::widget::branding
