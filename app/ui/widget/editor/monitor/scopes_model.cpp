/*
 * Turns a picture into grids of colour counts, by counting its pixels here or by checking and
 * reading an engine's byte answer, and turns those grids into images, curve heights and panel
 * positions. The driver's timer asks the poll whether a picture needs measuring. A request then
 * goes to the engine for the programme or to a worker for a file, and both routes end in finish,
 * which hands the blocks to the poll and redraws. Both ways of measuring fill the same ScopeBlocks
 * layout, so the drawing needs no knowledge of the source. The poll has no lock: a worker only
 * counts, and posts its result back to the event loop.
 */
#include "ui/widget/editor/monitor/scopes_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "service/engine/json_read.hpp"

namespace talvo::ui::editor {

namespace {

struct KindShape {
    std::uint32_t kind;
    std::uint32_t rows;
    std::uint32_t width;  // bytes per count
};
constexpr std::array<KindShape, 4> kShapes{{{1, 4, 4}, {2, 256, 2}, {4, 768, 2}, {8, 256, 2}}};

// Puts the bytes together lowest first, whatever the processor's own order. There is no bounds
// check, so the caller must know that four bytes are left at `at`.
std::uint32_t readU32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::vector<std::uint16_t> readU16s(std::span<const std::uint8_t> b, std::size_t at, std::size_t n) {
    std::vector<std::uint16_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint16_t>(b[at + 2 * i] | (static_cast<std::uint16_t>(b[at + 2 * i + 1]) << 8));
    return out;
}

ScopeDecode refused(std::string why) { return ScopeDecode{std::nullopt, std::move(why)}; }

// round_half_away(x) for x >= 0.
inline std::int32_t roundUp(double x) {
    // The cast drops the fraction, which is rounding down only for x >= 0: 127.5 becomes 127 with
    // 0.5 left over, hence 128.
    const auto t = static_cast<std::int32_t>(x);
    return t + (x - static_cast<double>(t) >= 0.5 ? 1 : 0);
}
// The 8-bit code of a value: round_half_away(clamp(v × 255, 0, 255)); `top` is 255.
inline std::int32_t codeOf(float v, double top) {
    double x = static_cast<double>(v) * 255.0;
    // A NaN fails this comparison and becomes 0, so the cast in roundUp stays in range.
    x = x > 0.0 ? x : 0.0;
    x = x < top ? x : top;
    return roundUp(x);
}
// The vectorscope bucket of a colour difference: round_half_away(clamp((v + 0.5) × 255, 0, 255)).
inline std::int32_t chromaBucket(float v, double top) {
    // Adding 0.5 puts a difference of 0 in the middle: 0.5 × 255 = 127.5, bucket 128. Differences
    // of -0.5 and 0.5 land on 0 and 255.
    double x = (static_cast<double>(v) + 0.5) * 255.0;
    x = x > 0.0 ? x : 0.0;
    x = x < top ? x : top;
    return roundUp(x);
}
inline void bump(std::uint16_t& cell) {
    // Stops at the largest 16-bit count; wrapping to 0 would draw the fullest cells as empty.
    if (cell != 65535) ++cell;
}
inline std::uint8_t unpremultiply(std::uint32_t c, std::uint32_t a) {
    if (a == 0) return 0;
    if (a == 255) return static_cast<std::uint8_t>(c);
    // Adding a / 2 rounds to nearest: code 64 at alpha 128 gives (16,320 + 64) / 128 = 128. A
    // colour above its alpha would pass 255 and is capped: 200 at alpha 100 gives 510.
    const std::uint32_t v = (c * 255 + a / 2) / a;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

struct Rgb {
    double r, g, b;
};
Rgb rgbOf(std::uint32_t argb) {
    return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0};
}

// Adds colour × min(1, n × opacity) to the pixel, saturating each premultiplied channel.
void addCell(std::uint32_t& px, std::uint16_t n, const Rgb& c, double opacity) {
    if (n == 0) return;
    // Alpha grows by k and a colour by its share of k, so for opacities from 0 up no colour
    // exceeds alpha and the pixel stays premultiplied. At opacity 0.04, ten pixels give k = 0.4
    // and add 102 to alpha; 25 or more reach the limit.
    const double k = std::min(1.0, n * opacity);
    const auto add = [&](int shift, double part) {
        const std::uint32_t old = (px >> shift) & 0xFF;
        const std::uint32_t v = std::min<std::uint32_t>(255, old + static_cast<std::uint32_t>(std::lround(part * 255.0)));
        px = (px & ~(0xFFu << shift)) | (v << shift);
    };
    add(24, k);
    add(16, c.r * k);
    add(8, c.g * k);
    add(0, c.b * k);
}

// One level grid (bucket × 256 + level) into the image's columns from `x0`, level 255 on top.
void addLevels(GridImage& image, const std::uint16_t* grid, int x0, const Rgb& c, double opacity) {
    // The grid keeps a bucket's levels together while the image is stored by rows, so this
    // transposes: bucket 3, level 200 is grid cell 968 and lands in row 55, column x0 + 3. The
    // image must be at least x0 + 256 wide.
    for (int bucket = 0; bucket < 256; ++bucket)
        for (int level = 0; level < 256; ++level)
            addCell(image.pixels[static_cast<std::size_t>(255 - level) * image.width + x0 + bucket],
                    grid[bucket * 256 + level], c, opacity);
}

// Parts counted side by side for a large picture: up to half the processors, at most four, so
// that playback and decoding keep theirs; one for a small picture, where starting threads costs
// more than it saves.
std::size_t partsFor(std::size_t w, std::size_t h) {
    constexpr std::size_t kPixelsPerPart = 256 * 1024;
    // hardware_concurrency may return 0; the floor of 1 keeps the clamp's upper bound from falling
    // below its lower one.
    const std::size_t spare = std::max(1u, std::thread::hardware_concurrency() / 2);
    // 1920 × 1080 is 2,073,600 pixels, enough for 7 parts, and gets 4 on eight or more processors.
    // 640 × 360 comes to 0 and is raised to 1.
    return std::clamp<std::size_t>(std::min(w * h / kPixelsPerPart, w), 1, std::min<std::size_t>(spare, 4));
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
// Compiled twice, for AVX2 and baseline x86-64, picked at load. No fused multiply-adds either way
// (the build turns contraction off), so both give the same bits.
#define SCOPES_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define SCOPES_WIDE_LOOP
#endif

// A row's pixels as the counting needs them: the 8-bit codes of red, green and blue, their values
// code / 255 as floats, luma codes and the two vectorscope buckets.
struct RowCodes {
    std::vector<std::int32_t> R, G, B, Y, Cb, Cr;
    std::vector<float> r, g, b;
    explicit RowCodes(std::size_t n) : R(n), G(n), B(n), Y(n), Cb(n), Cr(n), r(n), g(n), b(n) {}
};

// The channels of a row, un-premultiplied, by table: per code its float value, as the division
// gives it, and per alpha the undone codes.
void rowChannels(const std::uint8_t* row, std::size_t n, RowCodes& c) {
    struct Tables {
        std::array<float, 256> value;
        std::array<std::array<std::uint8_t, 256>, 256> undo;  // [alpha][code]
    };
    // Filled on first use; the language makes other threads arriving meanwhile wait until it is
    // complete. From then on it is only read, so the parts share it without a lock.
    static const Tables t = [] {
        Tables t{};
        for (std::uint32_t v = 0; v < 256; ++v) t.value[v] = static_cast<float>(v) / 255.0f;
        for (std::uint32_t a = 0; a < 256; ++a)
            for (std::uint32_t v = 0; v < 256; ++v) t.undo[a][v] = unpremultiply(v, a);
        return t;
    }();
    for (std::size_t x = 0; x < n; ++x) {
        // The bytes are taken as blue, green, red, alpha, the order of an ARGB32 word in
        // little-endian memory.
        const std::uint8_t* px = row + 4 * x;
        const auto& undo = t.undo[px[3]];
        const std::uint8_t R = undo[px[2]], G = undo[px[1]], B = undo[px[0]];
        c.R[x] = R;
        c.G[x] = G;
        c.B[x] = B;
        c.r[x] = t.value[R];
        c.g[x] = t.value[G];
        c.b[x] = t.value[B];
    }
}

// Luma codes and, with `chroma`, the vectorscope buckets, without branches so that the loops
// vectorise. `top` is 255, passed in because with the constant in place GCC no longer vectorises
// the loop.
SCOPES_WIDE_LOOP void rowLevels(const float* __restrict r, const float* __restrict g, const float* __restrict b,
                                std::size_t n, bool chroma, double top, std::int32_t* __restrict luma,
                                std::int32_t* __restrict cb, std::int32_t* __restrict cr) {
    for (std::size_t x = 0; x < n; ++x) luma[x] = codeOf(0.2126f * r[x] + 0.7152f * g[x] + 0.0722f * b[x], top);
    if (!chroma) return;
    for (std::size_t x = 0; x < n; ++x) {
        // Luma is worked out again as a float, since the rounded code would shift the differences.
        // The divisors are 2 × (1 - 0.0722) and 2 × (1 - 0.2126), which brings the differences
        // into -0.5..0.5: pure blue has luma 0.0722, so 0.9278 / 1.8556 = 0.5, bucket 255.
        const float Y = 0.2126f * r[x] + 0.7152f * g[x] + 0.0722f * b[x];
        cb[x] = chromaBucket((b[x] - Y) / 1.8556f, top);
        cr[x] = chromaBucket((r[x] - Y) / 1.5748f, top);
    }
}

// What one part of the picture counts on its own: the histogram, and the vectorscope unless it
// writes the result's own grid.
struct PartCounts {
    std::array<std::array<std::uint32_t, 256>, 4> histogram{};
    std::vector<std::uint16_t> vector;
};

// Counts columns [x0, x1) of every row: the codes of a row first, then the counting, every grid
// in one pass so that the cells' increments overlap. The columns' waveform and parade cells
// belong to this part alone.
void countColumns(const std::uint8_t* pixels, std::size_t stride, std::size_t h, std::size_t x0, std::size_t x1,
                  const std::uint32_t* column, ScopeBlocks& out, PartCounts& part, std::uint16_t* vector) {
    const std::size_t n = x1 - x0;
    RowCodes c(n);
    const std::uint32_t* col = column + x0;
    auto& hist = part.histogram;
    const bool histogram = out.histogram.has_value();
    // `out` is shared by parts running at the same time. Through it a part writes only the
    // waveform and parade cells of its own buckets; histogram counts go to `part`, and
    // out.histogram merely tells whether they are wanted.
    std::uint16_t* wave = out.waveform.empty() ? nullptr : out.waveform.data();
    std::uint16_t* parade = out.parade.empty() ? nullptr : out.parade.data();
    for (std::size_t y = 0; y < h; ++y) {
        rowChannels(pixels + y * stride + 4 * x0, n, c);
        rowLevels(c.r.data(), c.g.data(), c.b.data(), n, vector != nullptr, 255.0, c.Y.data(), c.Cb.data(), c.Cr.data());
        for (std::size_t x = 0; x < n; ++x) {
            const std::int32_t R = c.R[x], G = c.G[x], B = c.B[x], Y = c.Y[x];
            if (histogram) {
                ++hist[0][R];
                ++hist[1][G];
                ++hist[2][B];
                ++hist[3][Y];
            }
            // col[x] is already bucket × 256, so adding the code gives the cell. Column 960 of
            // 1,920 has bucket 128 and at luma 200 counts in cell 32,968.
            if (wave) bump(wave[col[x] + Y]);
            if (parade) {
                bump(parade[col[x] + R]);
                bump(parade[kGridCells + col[x] + G]);
                bump(parade[2 * kGridCells + col[x] + B]);
            }
            if (vector) bump(vector[static_cast<std::size_t>(c.Cr[x]) * 256 + c.Cb[x]]);
        }
    }
}

GridImage blank(int width) {
    GridImage g;
    g.width = width;
    g.pixels.assign(static_cast<std::size_t>(width) * 256, 0);
    return g;
}

}  // namespace

// Depends on the order of the enumerators: vectorscope is the fourth, so 1 << 3 = 8. Reordering
// them would ask the engine for the wrong measurement.
std::uint32_t scopeKind(ScopeMode mode) { return 1u << static_cast<unsigned>(mode); }

std::string_view scopeModeKey(ScopeMode mode) {
    switch (mode) {
        case ScopeMode::histogram: return "scope_histogram";
        case ScopeMode::waveform: return "scope_waveform";
        case ScopeMode::parade: return "scope_parade";
        case ScopeMode::vectorscope: return "scope_vector";
    }
    return "scope_histogram";
}

// Tests the exact size, not just whether a grid is filled, because the image functions index the
// whole grid without checks of their own.
bool ScopeBlocks::has(ScopeMode mode) const {
    switch (mode) {
        case ScopeMode::histogram: return histogram.has_value();
        case ScopeMode::waveform: return waveform.size() == kGridCells;
        case ScopeMode::parade: return parade.size() == 3 * kGridCells;
        case ScopeMode::vectorscope: return vector.size() == kGridCells;
    }
    return false;
}

// Reads a 4-byte block count, then per block a header of four 32-bit numbers (kind, columns, rows,
// bytes per count) followed by the counts. A problem anywhere discards the blocks read so far, so
// the caller gets the whole answer or nothing.
ScopeDecode decodeScopeBlocks(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return refused("shorter than its block count");
    const std::uint32_t count = readU32(bytes, 0);
    if (count < 1 || count > 4) return refused("block count " + std::to_string(count));
    ScopeBlocks out;
    std::size_t at = 4;
    std::uint32_t lastKind = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // `at` never passes the end, as each advance is checked beforehand, so the subtraction
        // cannot wrap.
        if (bytes.size() - at < 16) return refused("block " + std::to_string(i) + " header cut short");
        const std::uint32_t kind = readU32(bytes, at), columns = readU32(bytes, at + 4), rows = readU32(bytes, at + 8),
                            width = readU32(bytes, at + 12);
        at += 16;
        const auto shape = std::find_if(kShapes.begin(), kShapes.end(), [&](const KindShape& s) { return s.kind == kind; });
        if (shape == kShapes.end()) return refused("unknown kind " + std::to_string(kind));
        // Kinds must rise strictly from 0, which also refuses a kind that occurs twice and would
        // overwrite its earlier block.
        if (kind <= lastKind) return refused("kind " + std::to_string(kind) + " out of order");
        lastKind = kind;
        if (columns != 256 || rows != shape->rows || width != shape->width)
            return refused("kind " + std::to_string(kind) + " shaped " + std::to_string(columns) + "x" +
                           std::to_string(rows) + "x" + std::to_string(width));
        const std::size_t n = std::size_t{256} * rows;
        // Follows the shape check, so n × width is at most 393,216 and cannot overflow, whatever
        // the header says.
        if (bytes.size() - at < n * width) return refused("kind " + std::to_string(kind) + " counts cut short");
        switch (kind) {
            case 1: {
                ScopeHistogram h{};
                for (std::size_t c = 0; c < 4; ++c)
                    for (std::size_t j = 0; j < 256; ++j) h[c][j] = readU32(bytes, at + 4 * (c * 256 + j));
                out.histogram = h;
                break;
            }
            case 2: out.waveform = readU16s(bytes, at, n); break;
            case 4: out.parade = readU16s(bytes, at, n); break;
            default: out.vector = readU16s(bytes, at, n); break;
        }
        at += n * width;
    }
    if (at != bytes.size()) return refused(std::to_string(bytes.size() - at) + " bytes past the last block");
    return ScopeDecode{std::move(out), {}};
}

std::optional<ScopeBlocks> measurePicture(const service::engine::PreviewPicture& p, std::uint32_t kinds,
                                          std::size_t parts) {
    kinds &= 15u;
    if (kinds == 0 || !p.pixels || p.width <= 0 || p.height <= 0 || p.stride < 0) return std::nullopt;
    // The sign checks above keep these casts exact. The bounds test below divides, so that a huge
    // stride cannot overflow it: 2 × 3 pixels at stride 8 need 24 bytes, and 23 give 15 / 2 = 7,
    // less than 8, so they are refused.
    const auto w = static_cast<std::size_t>(p.width), h = static_cast<std::size_t>(p.height),
               stride = static_cast<std::size_t>(p.stride);
    // The last row's pixels must lie inside the buffer: (h - 1) × stride + 4w <= bytes.
    if (stride < 4 * w || p.bytes < 4 * w || (h > 1 && (p.bytes - 4 * w) / (h - 1) < stride)) return std::nullopt;
    ScopeBlocks out;
    if (kinds & 1) out.histogram.emplace();
    if (kinds & 2) out.waveform.assign(kGridCells, 0);
    if (kinds & 4) out.parade.assign(3 * kGridCells, 0);
    if (kinds & 8) out.vector.assign(kGridCells, 0);
    // Each column's bucket × 256, worked out once for all rows. At 1,920 wide, 7 or 8 columns
    // share a bucket; at 100 wide, x = 1 goes to bucket 2 and some buckets stay empty.
    std::vector<std::uint32_t> column(w);
    for (std::size_t x = 0; x < w; ++x) column[x] = static_cast<std::uint32_t>(std::min<std::size_t>(255, x * 256 / w) * 256);
    // Parts of adjacent columns are counted side by side. Split on bucket edges, each part owns
    // its waveform and parade cells; the histograms and vectorscopes of the parts are summed, a
    // cell at most 65,535, which is what counting it up to there gives.
    parts = std::clamp<std::size_t>(parts == 0 ? partsFor(w, h) : parts, 1, w);
    std::vector<std::size_t> edges{0};
    for (std::size_t i = 1; i < parts; ++i) {
        // The first bucket of part i, turned into its first column; lower_bound works because
        // `column` never falls. Four parts at 1,920 wide give bucket 64 and column 480 for i = 1.
        // With more parts than buckets, edges can coincide, and countPart skips the empty part.
        const std::uint32_t bucket = static_cast<std::uint32_t>(256 * i / parts) * 256;
        edges.push_back(static_cast<std::size_t>(std::lower_bound(column.begin(), column.end(), bucket) - column.begin()));
    }
    edges.push_back(w);
    std::vector<PartCounts> counts(parts);
    // Part 0 counts straight into the result's vectorscope, so only the others need a grid to
    // merge.
    for (std::size_t i = 1; i < parts && (kinds & 8); ++i) counts[i].vector.assign(kGridCells, 0);
    const auto countPart = [&](std::size_t i) {
        if (edges[i] == edges[i + 1]) return;
        std::uint16_t* vector = (kinds & 8) ? (i == 0 ? out.vector.data() : counts[i].vector.data()) : nullptr;
        countColumns(p.pixels.get(), stride, h, edges[i], edges[i + 1], column.data(), out, counts[i], vector);
    };
    bool together = true;
    try {
        // Lives inside the try block so that its destructor joins the helpers before anything
        // below runs, also when starting a later thread throws. Otherwise helpers could still be
        // writing while the grids are cleared or summed.
        std::vector<std::jthread> helpers;
        helpers.reserve(parts - 1);
        for (std::size_t i = 1; i < parts; ++i) helpers.emplace_back(countPart, i);
        countPart(0);
    } catch (const std::system_error&) {
        together = false;  // no thread to spare: counted again here, from nothing
    }
    if (!together) {
        // Helpers that did start have left counts in these grids. The result's histogram is still
        // zero, as it is added to only in the merge below, and replacing `counts` drops the
        // partial ones.
        for (auto* grid : {&out.waveform, &out.parade, &out.vector}) std::fill(grid->begin(), grid->end(), 0);
        PartCounts all;
        countColumns(p.pixels.get(), stride, h, 0, w, column.data(), out, all, (kinds & 8) ? out.vector.data() : nullptr);
        counts.assign(1, std::move(all));
    }
    if (out.histogram)
        for (const auto& part : counts)
            for (std::size_t c = 0; c < 4; ++c)
                for (std::size_t j = 0; j < 256; ++j) (*out.histogram)[c][j] += part.histogram[c][j];
    // Adds in 32 bits before capping: 40,000 + 30,000 becomes 65,535, where 16 bits would wrap to
    // 4,464. After a recount there is one entry and nothing to merge.
    for (std::size_t i = 1; i < counts.size() && (kinds & 8); ++i)
        for (std::size_t c = 0; c < kGridCells; ++c)
            out.vector[c] = static_cast<std::uint16_t>(std::min<std::uint32_t>(65535, std::uint32_t{out.vector[c]} + counts[i].vector[c]));
    return out;
}

GridImage waveformImage(const ScopeBlocks& blocks, std::uint32_t argb, double opacity) {
    if (!blocks.has(ScopeMode::waveform)) return GridImage{0, 0, {}};
    auto image = blank(256);
    addLevels(image, blocks.waveform.data(), 0, rgbOf(argb), opacity);
    return image;
}

GridImage paradeImage(const ScopeBlocks& blocks, const std::array<std::uint32_t, 3>& argb, double opacity) {
    if (!blocks.has(ScopeMode::parade)) return GridImage{0, 0, {}};
    auto image = blank(768);
    for (int c = 0; c < 3; ++c)
        addLevels(image, blocks.parade.data() + static_cast<std::size_t>(c) * kGridCells, 256 * c, rgbOf(argb[c]), opacity);
    return image;
}

GridImage vectorImage(const ScopeBlocks& blocks, std::uint32_t argb, double opacity) {
    if (!blocks.has(ScopeMode::vectorscope)) return GridImage{0, 0, {}};
    auto image = blank(256);
    const Rgb c = rgbOf(argb);
    // The grid's outer index, Cr, is the vertical axis here, so addLevels, which draws the outer
    // index as columns, would turn the image on its side.
    for (int cr = 0; cr < 256; ++cr)
        for (int cb = 0; cb < 256; ++cb)
            addCell(image.pixels[static_cast<std::size_t>(255 - cr) * 256 + cb], blocks.vector[cr * 256 + cb], c, opacity);
    return image;
}

std::array<std::array<double, 256>, 4> histogramHeights(const ScopeHistogram& histogram) {
    std::array<std::array<double, 256>, 4> out{};
    for (std::size_t c = 0; c < 4; ++c) {
        // Starting at 1 avoids dividing by zero for an empty channel. With an inner peak of 300, a
        // bin of 150 gives 0.5, and 9,000 pixels in bin 0 give 30, clamped to 1.
        std::uint32_t peak = 1;
        for (std::size_t j = 1; j <= 254; ++j) peak = std::max(peak, histogram[c][j]);
        for (std::size_t j = 0; j < 256; ++j)
            out[c][j] = std::clamp(static_cast<double>(histogram[c][j]) / static_cast<double>(peak), 0.0, 1.0);
    }
    return out;
}

ScopesLayout scopesLayout(ScopeMode mode, double maxHeight) {
    using L = ScopesLayout;
    ScopesLayout l;
    l.close = {L::kWidth - L::kBorder - 8 - L::kClose, L::kBorder + (L::kHeader - L::kClose) / 2, L::kClose, L::kClose};
    const double barY = L::kBorder + L::kHeader + 1 + L::kBarGap;
    // Leaves 234 px, 58.5 for each tab. Taking a pixel off either side makes tabs of 56.5 with 2
    // px between them, where scopeTabAt finds none.
    const double barW = L::kWidth - 2 * L::kBorder - 2 * L::kBarMargin;
    for (std::size_t i = 0; i < 4; ++i)
        l.tabs[i] = {L::kBorder + L::kBarMargin + barW / 4 * static_cast<double>(i) + 1, barY, barW / 4 - 2, L::kTabHeight};
    const double fullW = L::kWidth - 2 * L::kBorder - 2 * L::kAreaMargin;
    const double ratio = mode == ScopeMode::vectorscope ? 1.0 : 3.0 / 4;
    const double areaY = barY + L::kTabHeight + L::kBarGap, below = L::kAreaMargin + L::kBorder;
    double areaH = std::round(fullW * ratio), areaW = fullW;
    // An infinite limit leaves infinite room, so a 4 : 3 panel is 55 + 176 + 7 = 238 high. A limit
    // of 200 leaves 138, an area of 184 × 138 starting at x = 32. Under 62 the area has no height
    // and the panel stays 62 high, above the limit.
    const double room = std::floor(maxHeight - areaY - below);
    if (areaH > room) {
        areaH = std::max(0.0, room);
        areaW = std::round(areaH / ratio);
    }
    l.area = {L::kBorder + L::kAreaMargin + std::round((fullW - areaW) / 2), areaY, areaW, areaH};
    l.height = areaY + areaH + below;
    return l;
}

std::optional<ScopeMode> scopeTabAt(const ScopesLayout& layout, double x, double y) {
    for (std::size_t i = 0; i < 4; ++i)
        if (layout.tabs[i].contains(x, y)) return kScopeModes[i];
    return std::nullopt;
}

std::optional<ScopesPoll::Request> ScopesPoll::tick(const service::engine::Picture& current) {
    // A tick during a running measurement is skipped, not queued, and leaves last_ alone, so the
    // first tick after the answer takes the picture shown by then. A refused picture stays in
    // last_, so ticks do not ask for it again while it is shown.
    if (busy_ || !current || current == last_) return std::nullopt;
    last_ = current;
    busy_ = true;
    return Request{mode_, current, true};
}

std::optional<ScopesPoll::Request> ScopesPoll::setMode(ScopeMode mode) {
    mode_ = mode;
    if (!last_) return std::nullopt;
    // Not marked as from a tick, so it neither waits for a running measurement nor clears busy_ on
    // that one's behalf.
    return Request{mode_, last_, false};
}

void ScopesPoll::answered(const Request& request, std::optional<ScopeBlocks> blocks) {
    // Has to come before the checks below: a refused or outdated answer must also free the poll,
    // or no later tick would measure. When an answer is dropped, data_ keeps the previous
    // measurement.
    if (request.fromTick) busy_ = false;
    if (!blocks || request.mode != mode_ || !blocks->has(request.mode)) return;
    data_ = ScopeData{request.mode, std::make_shared<const ScopeBlocks>(std::move(*blocks))};
}

ScopesDriver::ScopesDriver(ScopesPorts ports, pyrane::core::EventLoop& timers)
    : ports_(std::move(ports)), timers_(timers) {
    tick();
    schedule();
}

// Pending callbacks hold a weak reference to alive_ and test it before using the driver. No lock
// covers the test and the use, so the driver must be destroyed on the thread that runs them.
ScopesDriver::~ScopesDriver() {
    *alive_ = false;
    timer_.cancel();
}

void ScopesDriver::schedule() {
    std::weak_ptr<bool> alive = alive_;
    // Each run arms the next after its tick, so timer_ holds the latest handle, which the
    // destructor cancels.
    timer_ = timers_.postDelayed(kScopesPoll, [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        tick();
        schedule();
    });
}

void ScopesDriver::setMode(ScopeMode mode) {
    auto request = poll_.setMode(mode);
    // Comes before any answer, so that the spinner can show for the new mode even when there is no
    // picture to measure.
    if (ports_.redraw) ports_.redraw();
    if (request) run(*request, ports_.view ? ports_.view() : ScopesView{});
}

void ScopesDriver::tick() {
    if (!ports_.view) return;
    const ScopesView view = ports_.view();
    if (auto request = poll_.tick(view.picture)) run(*request, view);
}

void ScopesDriver::finish(const ScopesPoll::Request& request, std::optional<ScopeBlocks> blocks) {
    poll_.answered(request, std::move(blocks));
    if (ports_.redraw) ports_.redraw();
}

void ScopesDriver::run(const ScopesPoll::Request& request, const ScopesView& view) {
    // From here each outcome must reach finish while the driver lives; after a tick's request,
    // busy_ would otherwise stay set and polling would stop.
    ++requests_;
    std::weak_ptr<bool> alive = alive_;
    const std::uint32_t kinds = scopeKind(request.mode);
    if (view.programme) {
        if (!ports_.programme) {
            finish(request, std::nullopt);
            return;
        }
        // A picture with frame -1 and the playhead at 120 asks for frame 120.
        const std::int64_t frame = request.picture && request.picture->frame >= 0 ? request.picture->frame : view.position;
        pyrane::core::Task<std::vector<std::uint8_t>> asked;
        try {
            asked = ports_.programme(frame, kinds);
        } catch (const std::exception& e) {
            json::logLine(std::string("scopes: the engine could not be asked: ") + e.what());
            finish(request, std::nullopt);
            return;
        }
        asked.onComplete([this, alive, request, asked] {
            if (alive.expired() || !*alive.lock()) {
                (void)asked.error();
                return;
            }
            if (auto error = asked.error()) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    json::logLine(std::string("scopes: the engine refused the measurement: ") + e.what());
                } catch (...) {
                    json::logLine("scopes: the engine refused the measurement");
                }
                finish(request, std::nullopt);
                return;
            }
            auto decoded = decodeScopeBlocks(asked.result());
            if (!decoded.blocks) json::logLine("scopes: an engine answer was dropped: " + decoded.problem);
            finish(request, std::move(decoded.blocks));
        });
        return;
    }
    // A file's picture is counted on a worker from a handle of its own.
    auto& loop = timers_;
    auto work = [this, alive, request, kinds, &loop] {
        std::optional<ScopeBlocks> blocks;
        if (request.picture) blocks = measurePicture(*request.picture, kinds);
        // Moves the grids, up to 393,216 bytes for a parade, to the event loop, where alive_ is
        // tested before the poll changes.
        loop.post([this, alive, request, blocks = std::move(blocks)]() mutable {
            if (alive.expired() || !*alive.lock()) return;
            finish(request, std::move(blocks));
        });
    };
    if (ports_.offThread) {
        ports_.offThread(std::move(work));
        return;
    }
    try {
        // Detached, so destroying the driver does not wait for the counting.
        std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
        finish(request, std::nullopt);
    }
}

}  // namespace talvo::ui::editor
