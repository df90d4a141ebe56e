// The licence notices: five entries in a fixed order whose claims follow the linked FFmpeg and the
// files shipped beside the program, registered once however often the start-up asks.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "di/editor_dependencies.hpp"
#include "ui/widget/branding/licenses.hpp"
#include "test_paths.hpp"

namespace talvo::testing {
namespace {

namespace branding = ui::widget::branding;

// Serves both as the input to the notices and as the file the fourth notice is compared with, so
// the expected text follows the file when it is edited.
const std::filesystem::path kTypeface = std::filesystem::path(talvo::test_paths::sourceDir()) / "assets/fonts/LICENSE-Oxanium.txt";

// Reads in binary mode so that the bytes are compared as they are on disk. A file that cannot be
// opened gives an empty string, not an error.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts matches that do not overlap, since each search resumes behind the last match: "aa" occurs
// twice in "aaaa". The part must not be empty, because the search would then find the same place
// for ever.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Debian's FFmpeg: GPL-configured, linking x264 and x265, with an HEVC decoder.
branding::FfmpegBuild gplBuild() {
    // The licence string is worded to fit into a sentence: the FFmpeg notice expected below
    // repeats it as "licensed under the GPL version 2 or later".
    return {.known = true, .license = "GPL version 2 or later", .x264 = true, .x265 = true, .openH264 = false,
            .softwareH264Encoder = true, .softwareHevcEncoder = true, .hevcDecoder = true};
}
// A build as the notices were first written for.
branding::FfmpegBuild lgplBuild() {
    return {.known = true, .license = "LGPL version 2.1 or later", .x264 = false, .x265 = false, .openH264 = false,
            .softwareH264Encoder = false, .softwareHevcEncoder = false, .hevcDecoder = false};
}

// The order is part of what is checked, because the other tests here pick notices by index: 0 is
// the patent notice, 1 FFmpeg and LAME, 2 the codec libraries.
TEST(LicenseNotices, FiveEntriesInOrderWithTheirPackages) {
    const auto notices = branding::nativeLicenseNotices(gplBuild(), {.typefaceLicense = kTypeface});
    ASSERT_EQ(notices.size(), 5u);
    using Packages = std::vector<std::string>;
    EXPECT_EQ(notices[0].packages, Packages{"H.264 / HEVC (patent notice)"});
    // The extra parentheses keep the macro from splitting the braced list at its comma; the
    // one-element lists need none.
    EXPECT_EQ(notices[1].packages, (Packages{"FFmpeg (libavcodec/format/util/swscale/swresample)", "LAME"}));
    EXPECT_EQ(notices[2].packages, (Packages{"libvpx", "libaom (AV1)", "dav1d", "libopus"}));
    EXPECT_EQ(notices[3].packages, Packages{"Oxanium (brand typeface)"});
    EXPECT_EQ(notices[4].packages, Packages{"AI models"});
    EXPECT_EQ(notices[3].text, fileText(kTypeface));
    // Guards the comparison above, which would also hold if both sides were empty.
    EXPECT_NE(notices[3].text.find("SIL Open Font License"), std::string::npos);
}

// Only the typeface file is given as shipped, so the expected texts offer the source on request
// and point to no folder or written offer. The first three notices are compared whole, which means
// that any change of wording has to be made here too.
TEST(LicenseNotices, TheGplBuildDropsEveryClaimItContradicts) {
    const auto notices = branding::nativeLicenseNotices(gplBuild(), {.typefaceLicense = kTypeface});
    EXPECT_EQ(notices[0].text,
              "H.264 and HEVC are encoded only by the hardware encoder of your graphics driver, which is licensed by the "
              "chip vendor and is not redistributed with this product; without such an encoder, H.264/HEVC export is "
              "unavailable and AV1 or VP9 is offered instead.\n\n"
              "AVC/H.264 and HEVC are covered by patents administered by pooling entities (e.g. Via LA, Access "
              "Advance); distributing an encoder or decoder commercially may require a separate patent licence, "
              "independent of the software licences listed here.");
    EXPECT_EQ(notices[1].text,
              "FFmpeg, as built for the libraries Talvo links to, is licensed under the GPL version 2 or later. "
              "LAME is licensed under the GNU Lesser General Public License (LGPL), v2.1 or later. "
              "Talvo links to them dynamically (as separate shared libraries), so they can be replaced with compatible "
              "builds. The complete corresponding source code, including the exact build configuration (FFmpeg built "
              "WITHOUT OpenH264), is available on request.");
    EXPECT_EQ(notices[2].text,
              "Licensed under BSD-style licences (BSD-2/BSD-3-Clause). libaom is also subject to the Alliance for Open "
              "Media Patent License 1.0.");
    // Searches all notices joined together, so a claim that moved from one notice to another would
    // still be found. The list holds the phrases that fit only a build without x264, x265 and a
    // HEVC decoder, or a shipped licence folder.
    const auto all = branding::composeLicenseText(notices);
    for (const char* false_ : {"No HEVC decoder", "WITHOUT the GPL x264/x265", "ships no OpenH264", "licenses/",
                               "WRITTEN OFFER"})
        EXPECT_EQ(all.find(false_), std::string::npos) << false_;
}

// Each row pairs a build with a set of shipped files and lists phrases that must and must not
// appear in the joined text. In the files column the first flag stands for the licence folder and
// the second for the written offer, as the second row shows by turning only the latter off.
TEST(LicenseNotices, ClaimsStandWhereTheBuildAndTheShippedFilesBearThemOut) {
    struct Case {
        const char* name;
        branding::FfmpegBuild build;
        branding::ShippedFiles files;
        std::vector<std::string> present, absent;
    };
    // The third row changes a copy of the LGPL build: OpenH264 and a software H.264 encoder come
    // in, but the HEVC decoder stays off, so "No HEVC decoder" must remain while the claims about
    // OpenH264 go. The last row uses a default build, about which no FFmpeg claim may be made,
    // while the LAME sentence still stands.
    const Case cases[] = {
        {"lgpl build, files shipped", lgplBuild(), {true, true, kTypeface},
         {"This product ships no OpenH264 and no other software H.264 or HEVC encoder.",
          "No HEVC decoder is shipped either.", "licensed under the LGPL version 2.1 or later.",
          "(FFmpeg built WITHOUT the GPL x264/x265 and WITHOUT OpenH264), is available on request — see the WRITTEN "
          "OFFER shipped with the application (licenses/WRITTEN-OFFER.txt).",
          "Full licence texts are in the licenses/ folder next to the application binary.",
          "Full texts are in the licenses/ folder next to the application binary."},
         {}},
        {"folder without the offer", lgplBuild(), {true, false, kTypeface},
         {"Full licence texts are in the licenses/ folder"}, {"WRITTEN-OFFER"}},
        {"openh264 linked", [] { auto b = lgplBuild(); b.openH264 = b.softwareH264Encoder = true; return b; }(), {},
         {"No HEVC decoder"}, {"encoded only by the hardware encoder", "WITHOUT OpenH264", "ships no OpenH264"}},
        {"build unknown", branding::FfmpegBuild{}, {},
         {"LAME is licensed", "is available on request."},
         {"FFmpeg, as built", "WITHOUT", "No HEVC decoder", "encoded only by", "ships no"}},
    };
    for (const auto& c : cases) {
        const auto text = branding::composeLicenseText(branding::nativeLicenseNotices(c.build, c.files));
        // The case name and the phrase go into the message, as the line number is the same for
        // every row.
        for (const auto& part : c.present) EXPECT_NE(text.find(part), std::string::npos) << c.name << ": " << part;
        for (const auto& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << c.name << ": " << part;
    }
}

TEST(LicenseNotices, TheConfiguredBuildIsKnownAndNamesItsLicence) {
    const auto build = branding::linkedFfmpegBuild();
    EXPECT_TRUE(build.known);
    // "GPL" is also found inside "LGPL", so either licence family passes.
    EXPECT_NE(build.license.find("GPL"), std::string::npos);
}

// The registry is reached through static calls, so its notices outlast this test, and the total of
// five holds only while nothing else in the process registers one. That total also catches a
// repeat of an entry whose name is not counted here.
TEST(LicenseNotices, RegisteredOnceHoweverOftenAsked) {
    di::registerNativeLicenses();
    di::registerNativeLicenses();
    const auto text = branding::composeLicenseText(branding::LicenseRegistry::notices());
    EXPECT_EQ(occurrences(text, "AI models"), 1u);
    EXPECT_EQ(occurrences(text, "H.264 / HEVC (patent notice)"), 1u);
    EXPECT_EQ(occurrences(text, "Oxanium (brand typeface)"), 1u);
    EXPECT_EQ(branding::LicenseRegistry::notices().size(), 5u);
}

}  // namespace
}  // namespace talvo::testing
