/*
 * Reads the pixel size of a PNG, JPEG or WebP picture straight from its header bytes, and decodes
 * pictures within the avatar limits into premultiplied 32-bit pixels. pictureSize picks a header
 * reader by the sniffed format, and decodeAvatar calls it before any decoding. A failed check on
 * either path yields an empty optional, so a caller gets a complete picture or none. The byte
 * readers do no bounds checks of their own; the functions calling them test the length first.
 */
#include "ui/widget/editor/shell/account_button_model.hpp"

#include <cstring>

#include "te_image/pool.hpp"
#include "te_image/still.hpp"

// The avatar picture's checks and decoding, apart from the rest of the button so that they build
// on their own (the fuzz target).
namespace talvo::ui::widget::editor {

namespace {

std::uint32_t be16(std::span<const std::uint8_t> b, std::size_t at) { return std::uint32_t(b[at]) << 8 | b[at + 1]; }
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) { return std::uint32_t(b[at + 1]) << 8 | b[at]; }
std::uint32_t le24(std::span<const std::uint8_t> b, std::size_t at) { return le16(b, at) | std::uint32_t(b[at + 2]) << 16; }
// The length is compared before memcmp, so a tag that would run past the end counts as absent.
bool tagAt(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
    const std::size_t n = std::strlen(tag);
    return b.size() >= at + n && std::memcmp(b.data() + at, tag, n) == 0;
}

using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// Walks the segments from offset 2, just after the two-byte start marker, until a frame header
// gives the size. A length field counts its own two bytes but not the marker, so a segment at 2
// with length 16 puts the next one at 2 + 2 + 16 = 20.
Size jpegSize(std::span<const std::uint8_t> b) {
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
        if (b[i] != 0xFF) return std::nullopt;
        const std::uint8_t marker = b[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
            i += 2;
            continue;
        }
        const std::size_t length = be16(b, i + 2);
        // A length below 2 could not even cover its own field, so the data is malformed.
        if (length < 2) return std::nullopt;
        // C4, C8 and CC lie in the frame range but are not frame headers, so their bytes must not
        // be read as a size.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > b.size()) return std::nullopt;
            // JPEG stores the height before the width; the pair is swapped to width first.
            return std::pair{be16(b, i + 7), be16(b, i + 5)};
        }
        i += 2 + length;
    }
    return std::nullopt;
}

Size webpSize(std::span<const std::uint8_t> b) {
    // 30 bytes reach the last byte read by the three layouts below, the extended one ending at
    // offset 29.
    if (b.size() < 30 || !tagAt(b, 0, "RIFF") || !tagAt(b, 8, "WEBP")) return std::nullopt;
    if (tagAt(b, 12, "VP8 ")) {
        if (b[23] != 0x9D || b[24] != 0x01 || b[25] != 0x2A) return std::nullopt;
        // The upper two bits of each field are a scaling hint, so the mask keeps the 14 bits of
        // size.
        return std::pair{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    }
    if (tagAt(b, 12, "VP8L")) {
        if (b[20] != 0x2F) return std::nullopt;
        const std::uint32_t bits = le24(b, 21) | std::uint32_t(b[24]) << 24;
        // Both sides are stored less one in 14 bits each: a field of 99 means 100 pixels, and
        // neither side can come out as 0.
        return std::pair{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (tagAt(b, 12, "VP8X")) return std::pair{le24(b, 24) + 1, le24(b, 27) + 1};
    return std::nullopt;
}

// Adding 127 rounds to the nearest: 200 at alpha 128 gives 25727 / 255 = 100. Both inputs must be
// at most 255 for the result to fit a byte.
std::uint8_t premultiply(std::uint32_t value, std::uint32_t alpha) { return std::uint8_t((value * alpha + 127) / 255); }

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> pictureSize(std::span<const std::uint8_t> bytes) {
    const auto format = te_image::still::sniff(bytes);
    if (!format) return std::nullopt;
    switch (*format) {
        case te_image::still::StillFormat::Png:
            if (bytes.size() < 24 || !tagAt(bytes, 12, "IHDR")) return std::nullopt;
            return std::pair{be32(bytes, 16), be32(bytes, 20)};
        case te_image::still::StillFormat::Jpeg: return jpegSize(bytes);
        case te_image::still::StillFormat::WebP: return webpSize(bytes);
        default: return std::nullopt;
    }
}

std::optional<AvatarPixels> decodeAvatar(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kAvatarMaxBytes) return std::nullopt;
    // The header's size is checked first: a small file may claim a picture of gigabytes.
    const auto size = pictureSize(bytes);
    if (!size || size->first == 0 || size->second == 0 || size->first > kAvatarMaxSide || size->second > kAvatarMaxSide)
        return std::nullopt;
    // Eight bytes hold one 16-bit RGBA pixel, so the figure equals two frames of the largest size.
    // The cast comes first to do the product in 64 bits.
    const te_image::pool::FramePool pool(std::uint64_t(kAvatarMaxSide) * kAvatarMaxSide * 8 * 2);
    auto decoded = te_image::still::decode(bytes, pool, te_time::time::RationalTime{});
    if (!decoded) return std::nullopt;
    const auto& frame = decoded->frame;
    const auto format = frame.format();
    const std::uint32_t w = frame.size().width, h = frame.size().height;
    // The limits are tested again on the decoded frame, because its own size, not the header's,
    // sets the buffer and the loops.
    if (w == 0 || h == 0 || w > kAvatarMaxSide || h > kAvatarMaxSide) return std::nullopt;
    if (format != te_image::format::PixelFormat::Rgba8 && format != te_image::format::PixelFormat::Rgba16)
        return std::nullopt;
    auto cpu = frame.cpu();
    if (!cpu) return std::nullopt;
    AvatarPixels out{int(w), int(h), int(w) * 4, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out.data.data() + std::size_t(y) * out.stride);
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t r, g, b, a;
            if (format == te_image::format::PixelFormat::Rgba8) {
                auto px = (*cpu)->row_bytes(0, y);
                if (!px) return std::nullopt;
                const std::uint8_t* p = px->data() + std::size_t(x) * 4;
                r = p[0], g = p[1], b = p[2], a = p[3];
            } else {
                auto px = (*cpu)->row_u16(0, y);
                if (!px) return std::nullopt;
                const std::uint16_t* p = px->data() + std::size_t(x) * 4;
                // The high byte is kept, so 0xFFFF becomes 0xFF and both formats go on as 8-bit
                // values.
                r = p[0] >> 8, g = p[1] >> 8, b = p[2] >> 8, a = p[3] >> 8;
            }
            // Pixels that arrive premultiplied are left alone; a second multiplication would
            // darken translucent edges.
            if (decoded->straight_alpha) r = premultiply(r, a), g = premultiply(g, a), b = premultiply(b, a);
            // Packed as a native-endian word with alpha on top, as Cairo's ARGB32 expects.
            row[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return out;
}

}  // namespace talvo::ui::widget::editor
