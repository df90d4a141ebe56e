// The account button's avatar: pictures from outside are checked before they are decoded (format,
// bytes, size), decoded by the project's decoders into premultiplied pixels, and drawn round
// over the letter disc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/ui/support/media_fixtures.hpp"
#include "tests/ui/support/shots.hpp"
#include "ui/widget/editor/shell/account_button_paint.hpp"

namespace talvo::testing {
namespace {

using namespace ui::widget::editor;
using ui::testing::pixelAt;

// A file that can't be opened gives an empty vector and no error, so callers have to tell that
// apart from real content.
std::vector<std::uint8_t> readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Cairo may hand the PNG over in several pieces, so the callback appends each one, and the vector
// is complete once write_to_png_stream returns.
std::vector<std::uint8_t> pngOf(const Cairo::RefPtr<Cairo::ImageSurface>& surface) {
    std::vector<std::uint8_t> out;
    surface->write_to_png_stream([&](const unsigned char* data, unsigned int length) {
        out.insert(out.end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
    });
    return out;
}

// A picture written by ffmpeg in the format its name says.
std::vector<std::uint8_t> ffmpegPicture(const ui::testing::TempDir& dir, const std::string& name, const std::string& size) {
    const auto file = dir.path() / name;
    const std::string command = "ffmpeg -v error -y -f lavfi -i color=c=0x00ff00:s=" + size + " -frames:v 1 '" +
                                file.string() + "' >/dev/null 2>&1";
    // Not fatal, since an ASSERT can't be used in a function that returns a value. After a failed
    // run the test goes on with whatever can be read, usually an empty vector, which the test's
    // own check for empty bytes then catches.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readBytes(file);
}

TEST(AvatarPicture, OnlyPngJpegAndWebpWithinTheLimitsAreDecoded) {
    ui::testing::TempDir dir;
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::pair<int, int>> size;  // none: refused
    };
    auto half = ui::testing::makeSurface(40, 30, 0x80FF0000);
    // The buffer is 10 * 1,048,576 = 10,485,760 bytes and begins with the same 64 x 48 PNG that is
    // accepted on its own. Only the zeros after it differ, so a refusal can't come from the
    // picture's format or its sides.
    std::vector<std::uint8_t> huge(10u << 20, 0);
    auto png = pngOf(ui::testing::makeSurface(64, 48, 0xFF00FF00));
    std::copy(png.begin(), png.end(), huge.begin());
    auto truncated = png;
    truncated.resize(png.size() / 2);
    // The side limit is pinned from both sides: 1024 px is decoded and 1025 px is refused. The
    // tall JPEG and the wide WebP show that the limit holds for height as well as width, and in
    // the other formats too.
    std::vector<Case> cases = {
        {"PNG", png, std::pair{64, 48}},
        {"PNG at the largest side", pngOf(ui::testing::makeSurface(1024, 8)), std::pair{1024, 8}},
        {"JPEG", ffmpegPicture(dir, "a.jpg", "64x48"), std::pair{64, 48}},
        {"WebP", ffmpegPicture(dir, "a.webp", "64x48"), std::pair{64, 48}},
        {"PNG one pixel too wide", pngOf(ui::testing::makeSurface(1025, 8)), std::nullopt},
        {"JPEG too tall", ffmpegPicture(dir, "tall.jpg", "16x2000"), std::nullopt},
        {"WebP too wide", ffmpegPicture(dir, "wide.webp", "1100x16"), std::nullopt},
        {"TIFF", ffmpegPicture(dir, "a.tiff", "64x48"), std::nullopt},
        {"a 10-MB file that starts as a PNG", huge, std::nullopt},
        {"a truncated PNG", truncated, std::nullopt},
        {"text", {'<', 'h', 't', 'm', 'l', '>'}, std::nullopt},
        {"nothing", {}, std::nullopt},
        {"half-transparent PNG", pngOf(half), std::pair{40, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a picture that ffmpeg failed to write would be empty and refused, and the
        // cases that expect a refusal would pass for the wrong reason. Only the case named
        // "nothing" may be empty.
        ASSERT_FALSE(c.bytes.empty() && c.name != "nothing");
        const auto pixels = decodeAvatar(c.bytes);
        // Once this holds, a decoded picture also has an expected size, so c.size can be
        // dereferenced after the refused cases have been skipped.
        ASSERT_EQ(pixels.has_value(), c.size.has_value());
        if (!pixels) continue;
        EXPECT_EQ(pixels->width, c.size->first);
        EXPECT_EQ(pixels->height, c.size->second);
        ASSERT_EQ(pixels->data.size(), std::size_t(pixels->stride) * pixels->height);
        // Read as one native 32-bit word, alpha is in the top byte and red, green and blue follow,
        // whatever the machine's byte order.
        const auto first = *reinterpret_cast<const std::uint32_t*>(pixels->data.data());
        if (c.name.starts_with("half")) {
            // Cairo's layout: premultiplied red at half alpha.
            EXPECT_NEAR(int(first >> 24), 0x80, 1);
            EXPECT_NEAR(int((first >> 16) & 0xFF), 0x80, 1);
        } else if (c.name == "PNG" || c.name == "JPEG" || c.name == "WebP") {
            // JPEG and WebP may shift the colour slightly, so green is checked by limits and not
            // by equality. The other accepted pictures are checked for size only.
            EXPECT_EQ(first >> 24, 0xFFu);
            EXPECT_LT((first >> 16) & 0xFF, 0x20u);
            EXPECT_GT((first >> 8) & 0xFF, 0xE0u);
        }
    }
}

TEST(AvatarPaint, TheLetterDiscAndThePictureAreRound) {
    auto surface = ui::testing::makeSurface(18, 18, 0);
    auto cr = Cairo::Context::create(surface);
    paintAvatar(cr, 18, "A", nullptr);
    ui::testing::writeShot(surface, "avatar-letter");
    EXPECT_EQ(pixelAt(surface, 0, 0), 0u);  // outside the disc
    EXPECT_EQ(pixelAt(surface, 17, 17), 0u);
    // Left of the letter but inside the disc: about 5.5 px from the centre, where the radius is 9.
    EXPECT_EQ(pixelAt(surface, 3, 9), kAvatarBlue);
    int white = 0;
    // Counts nearly white pixels in the middle 10 x 10 square instead of probing fixed points, so
    // the test doesn't depend on the exact shape the font gives the letter.
    for (int y = 4; y < 14; ++y)
        for (int x = 4; x < 14; ++x) white += ui::testing::colourDistance(pixelAt(surface, x, y), 0xFFFFFFFF) < 40;
    EXPECT_GT(white, 6);

    // A picture replaces the letter; a wide one is cropped to its middle square.
    AvatarPixels picture{40, 20, 160, std::vector<std::uint8_t>(160 * 20)};
    // Columns 10 to 29, the middle 20 x 20 square, are green and both sides are red, so red in the
    // result means a wrong crop. The stride is 40 * 4 = 160 bytes with no padding, which is why y
    // * 40 + x finds the pixel.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            reinterpret_cast<std::uint32_t*>(picture.data.data())[y * 40 + x] = x < 10 || x >= 30 ? 0xFFFF0000 : 0xFF00FF00;
    auto shown = ui::testing::makeSurface(18, 18, 0);
    paintAvatar(Cairo::Context::create(shown), 18, "A", &picture);
    ui::testing::writeShot(shown, "avatar-picture");
    EXPECT_EQ(pixelAt(shown, 0, 0), 0u);
    // With the crop, x = 2 shows column 10 + 2.5 * 20 / 18, about 12.8, which is green. Squeezing
    // the whole width in would show column 2.5 * 40 / 18, about 5.6, which is red.
    for (auto [x, y] : {std::pair{9, 9}, {2, 9}, {15, 9}, {9, 2}})
        EXPECT_LT(ui::testing::colourDistance(pixelAt(shown, x, y), 0xFF00FF00), 40) << x << "," << y;
}

}  // namespace
}  // namespace talvo::testing
