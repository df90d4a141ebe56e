/*
 * Measures a picture's colours as counts and turns those counts into drawable images and bar
 * heights. Counts come from decodeScopeBlocks, which parses an engine answer, or from
 * measurePicture, which walks the pixels itself; both fill the same ScopeBlocks. ScopesPoll
 * decides when to ask and whether an answer still fits the chosen mode, while ScopesDriver owns
 * the timer and carries the requests out. Every outcome the living driver handles, failures
 * included, goes through finish, because that is where the poll's busy flag is released. The file
 * worker never touches the driver: it posts its result back to the event loop.
 */
#include "ui/widget/editor/scopes_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "service/engine/json_read.hpp"

namespace talvo::ui::editor {

namespace {

// The one layout accepted for a kind. Each row holds 256 counts.
struct KindShape {
    std::uint32_t kind;
    std::uint32_t rows;
    std::uint32_t width;  // bytes per count
};
// Sorted by kind, each kind a single bit. A block's size follows from its entry: kind 4 takes 256
// × 768 × 2 = 393216 bytes.
constexpr std::array<KindShape, 4> kShapes{{{1, 4, 4}, {2, 256, 2}, {4, 768, 2}, {8, 256, 2}}};

// Little-endian, put together byte by byte so neither the host's order nor alignment matters.
// There is no bounds check: the caller must have made sure that four bytes follow `at`.
std::uint32_t readU32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Reads 2 × n bytes, little-endian; the caller has already checked that they are there.
std::vector<std::uint16_t> readU16s(std::span<const std::uint8_t> b, std::size_t at, std::size_t n) {
    std::vector<std::uint16_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint16_t>(b[at + 2 * i] | (static_cast<std::uint16_t>(b[at + 2 * i + 1]) << 8));
    return out;
}

// An answer without blocks, carrying only the reason for the log.
ScopeDecode refused(std::string why) { return ScopeDecode{std::nullopt, std::move(why)}; }

// round_half_away(x) for x >= 0.
inline std::int32_t roundUp(double x) {
    // The cast truncates, which equals floor only because x is not negative. Comparing the
    // fraction avoids x + 0.5, whose own rounding could lift a value just below a half. 127.5
    // gives 128.
    const auto t = static_cast<std::int32_t>(x);
    return t + (x - static_cast<double>(t) >= 0.5 ? 1 : 0);
}
// Maps 0..1 to 0..255 and clamps before the cast. The comparisons are written so that a NaN fails
// the first one and becomes 0.
inline std::int32_t codeOf(float v) {
    double x = static_cast<double>(v) * 255.0;
    x = x > 0.0 ? x : 0.0;
    x = x < 255.0 ? x : 255.0;
    return roundUp(x);
}
// Maps -0.5..0.5 to 0..255, so zero chroma lands on 127.5 and rounds to bucket 128.
inline std::int32_t chromaBucket(float v) {
    double x = (static_cast<double>(v) + 0.5) * 255.0;
    x = x > 0.0 ? x : 0.0;
    x = x < 255.0 ? x : 255.0;
    return roundUp(x);
}
// Rounds to nearest by adding half the divisor: c = 64 at a = 128 gives (16320 + 64) / 128 = 128.
// Alpha 0 must leave early or it would divide by zero; the cap catches a channel larger than its
// alpha.
inline std::uint8_t unpremultiply(std::uint32_t c, std::uint32_t a) {
    if (a == 0) return 0;
    if (a == 255) return static_cast<std::uint8_t>(c);
    const std::uint32_t v = (c * 255 + a / 2) / a;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}
// Stops at 65535, since wrapping to 0 would show the densest cell as empty.
inline void bump(std::uint16_t& cell) {
    if (cell != 65535) ++cell;
}

// Channels as fractions from 0 to 1.
struct Rgb {
    double r, g, b;
};
// The alpha byte is ignored; strength comes from the opacity passed to addCell.
Rgb rgbOf(std::uint32_t argb) {
    return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0};
}

// Adds colour × min(1, n × opacity) to the pixel, saturating each premultiplied channel.
void addCell(std::uint32_t& px, std::uint16_t n, const Rgb& c, double opacity) {
    if (n == 0) return;
    // With opacity 0.05, 10 hits give k = 0.5 and 20 or more give full strength.
    const double k = std::min(1.0, n * opacity);
    const auto add = [&](int shift, double part) {
        const std::uint32_t old = (px >> shift) & 0xFF;
        const std::uint32_t v = std::min<std::uint32_t>(255, old + static_cast<std::uint32_t>(std::lround(part * 255.0)));
        px = (px & ~(0xFFu << shift)) | (v << shift);
    };
    // Alpha gets the whole k and each colour at most k, so no channel can pass alpha and the pixel
    // stays validly premultiplied.
    add(24, k);
    add(16, c.r * k);
    add(8, c.g * k);
    add(0, c.b * k);
}

// One level grid (bucket × 256 + level) into the image's columns from `x0`, level 255 on top.
void addLevels(GridImage& image, const std::uint16_t* grid, int x0, const Rgb& c, double opacity) {
    // The grid is stored bucket by bucket but the image row by row, hence the swapped indices.
    // Bucket 3 at level 200 lands in row 55, column x0 + 3. The image must be at least x0 + 256
    // wide.
    for (int bucket = 0; bucket < 256; ++bucket)
        for (int level = 0; level < 256; ++level)
            addCell(image.pixels[static_cast<std::size_t>(255 - level) * image.width + x0 + bucket],
                    grid[bucket * 256 + level], c, opacity);
}

// All-zero pixels are transparent, which addCell needs as its starting point for adding light.
GridImage blank(int width) {
    GridImage g;
    g.width = width;
    g.pixels.assign(static_cast<std::size_t>(width) * 256, 0);
    return g;
}

}  // namespace

// The mode's number is its bit position, so the enumerators must stay in the order of the kinds 1,
// 2, 4 and 8 used in kShapes and measurePicture.
std::uint32_t scopeKind(ScopeMode mode) { return 1u << static_cast<unsigned>(mode); }

std::string_view scopeModeKey(ScopeMode mode) {
    switch (mode) {
        case ScopeMode::histogram: return "scope_histogram";
        case ScopeMode::waveform: return "scope_waveform";
        case ScopeMode::parade: return "scope_parade";
        case ScopeMode::vectorscope: return "scope_vector";
    }
    // Reached only by a value outside the enumerators.
    return "scope_histogram";
}

// A grid that was not measured is an empty vector, so an exact size tells both that it is there
// and that it is complete. The image builders index without further checks and rely on this.
bool ScopeBlocks::has(ScopeMode mode) const {
    switch (mode) {
        case ScopeMode::histogram: return histogram.has_value();
        case ScopeMode::waveform: return waveform.size() == kGridCells;
        case ScopeMode::parade: return parade.size() == 3 * kGridCells;
        case ScopeMode::vectorscope: return vector.size() == kGridCells;
    }
    return false;
}

// Expects a four-byte block count, then for each block a 16-byte header (kind, columns, rows,
// bytes per count) and its counts. The first mismatch refuses the whole answer, so a partly filled
// ScopeBlocks never gets out.
ScopeDecode decodeScopeBlocks(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return refused("shorter than its block count");
    const std::uint32_t count = readU32(bytes, 0);
    if (count < 1 || count > 4) return refused("block count " + std::to_string(count));
    ScopeBlocks out;
    std::size_t at = 4;
    std::uint32_t lastKind = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // `at` never passes the end, so the subtraction cannot wrap; adding to `at` and comparing
        // would not give that for free.
        if (bytes.size() - at < 16) return refused("block " + std::to_string(i) + " header cut short");
        const std::uint32_t kind = readU32(bytes, at), columns = readU32(bytes, at + 4), rows = readU32(bytes, at + 8),
                            width = readU32(bytes, at + 12);
        at += 16;
        const auto shape = std::find_if(kShapes.begin(), kShapes.end(), [&](const KindShape& s) { return s.kind == kind; });
        if (shape == kShapes.end()) return refused("unknown kind " + std::to_string(kind));
        // Strictly rising kinds also rule out a duplicate, which would overwrite an earlier block.
        if (kind <= lastKind) return refused("kind " + std::to_string(kind) + " out of order");
        lastKind = kind;
        // Checked before the size is computed, so the product below comes from table values and
        // not from whatever the header claims.
        if (columns != 256 || rows != shape->rows || width != shape->width)
            return refused("kind " + std::to_string(kind) + " shaped " + std::to_string(columns) + "x" +
                           std::to_string(rows) + "x" + std::to_string(width));
        const std::size_t n = std::size_t{256} * rows;
        if (bytes.size() - at < n * width) return refused("kind " + std::to_string(kind) + " counts cut short");
        switch (kind) {
            case 1: {
                ScopeHistogram h{};
                // Channel c starts 1024 × c bytes into the block: c = 2, j = 10 is read at offset
                // 2088.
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
    // Leftover bytes mean the count and the content disagree, so nothing is kept.
    if (at != bytes.size()) return refused(std::to_string(bytes.size() - at) + " bytes past the last block");
    return ScopeDecode{std::move(out), {}};
}

// Counts every pixel into the grids whose bits are set in `kinds`. Bits above the four known ones
// are dropped; nothing left to measure, or a picture whose sizes do not fit its buffer, gives
// none.
std::optional<ScopeBlocks> measurePicture(const service::engine::PreviewPicture& p, std::uint32_t kinds) {
    kinds &= 15u;
    if (kinds == 0 || !p.pixels || p.width <= 0 || p.height <= 0 || p.stride < 0) return std::nullopt;
    const auto w = static_cast<std::size_t>(p.width), h = static_cast<std::size_t>(p.height),
               stride = static_cast<std::size_t>(p.stride);
    // The last row's pixels must lie inside the buffer: (h - 1) × stride + 4w <= bytes.
    if (stride < 4 * w || p.bytes < 4 * w || (h > 1 && (p.bytes - 4 * w) / (h - 1) < stride)) return std::nullopt;
    ScopeBlocks out;
    // Only the requested grids get storage; the pixel loop then takes an empty one as not asked
    // for.
    if (kinds & 1) out.histogram.emplace();
    if (kinds & 2) out.waveform.assign(kGridCells, 0);
    if (kinds & 4) out.parade.assign(3 * kGridCells, 0);
    if (kinds & 8) out.vector.assign(kGridCells, 0);
    std::vector<std::size_t> column(w);
    // Holds the offset of each pixel column's bucket, already times 256. At a width of 1920, x =
    // 960 gives bucket 128 and offset 32768. A picture narrower than 256 leaves some buckets
    // without counts.
    for (std::size_t x = 0; x < w; ++x) column[x] = std::min<std::size_t>(255, x * 256 / w) * 256;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = p.pixels.get() + y * stride;
        for (std::size_t x = 0; x < w; ++x) {
            std::uint32_t px;
            // Copied as a native-order word, alpha in the top byte; memcpy needs no alignment of
            // the row.
            std::memcpy(&px, row + 4 * x, 4);
            const std::uint32_t a = px >> 24;
            // A fully transparent pixel comes out as black and is counted as such, not skipped.
            const std::uint8_t R = unpremultiply((px >> 16) & 0xFF, a), G = unpremultiply((px >> 8) & 0xFF, a),
                               B = unpremultiply(px & 0xFF, a);
            const float r = R / 255.0f, g = G / 255.0f, b = B / 255.0f;
            // The Rec. 709 luma weights; they add up to 1, so white reaches level 255.
            const float Y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            const auto luma = static_cast<std::size_t>(codeOf(Y));
            if (out.histogram) {
                auto& hist = *out.histogram;
                ++hist[0][R];
                ++hist[1][G];
                ++hist[2][B];
                ++hist[3][luma];
            }
            if (!out.waveform.empty()) bump(out.waveform[column[x] + luma]);
            if (!out.parade.empty()) {
                bump(out.parade[column[x] + R]);
                bump(out.parade[kGridCells + column[x] + G]);
                bump(out.parade[2 * kGridCells + column[x] + B]);
            }
            if (!out.vector.empty()) {
                // The divisors are 2 × (1 - 0.0722) and 2 × (1 - 0.2126), which keep both
                // differences within ±0.5. Pure blue gives 0.9278 / 1.8556 = 0.5 and bucket 255.
                const auto cb = static_cast<std::size_t>(chromaBucket((b - Y) / 1.8556f));
                const auto cr = static_cast<std::size_t>(chromaBucket((r - Y) / 1.5748f));
                bump(out.vector[cr * 256 + cb]);
            }
        }
    }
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
    // Three panels side by side, one for each channel: green's bucket 10 is drawn in column 266.
    for (int c = 0; c < 3; ++c)
        addLevels(image, blocks.parade.data() + static_cast<std::size_t>(c) * kGridCells, 256 * c, rgbOf(argb[c]), opacity);
    return image;
}

GridImage vectorImage(const ScopeBlocks& blocks, std::uint32_t argb, double opacity) {
    if (!blocks.has(ScopeMode::vectorscope)) return GridImage{0, 0, {}};
    auto image = blank(256);
    const Rgb c = rgbOf(argb);
    // This grid is stored row by row (cr × 256 + cb), unlike the level grids, so addLevels would
    // draw it transposed. Cr grows upwards and cb to the right.
    for (int cr = 0; cr < 256; ++cr)
        for (int cb = 0; cb < 256; ++cb)
            addCell(image.pixels[static_cast<std::size_t>(255 - cr) * 256 + cb], blocks.vector[cr * 256 + cb], c, opacity);
    return image;
}

std::array<std::array<double, 256>, 4> histogramHeights(const ScopeHistogram& histogram) {
    std::array<std::array<double, 256>, 4> out{};
    for (std::size_t c = 0; c < 4; ++c) {
        // Starting at 1 avoids dividing by zero for an empty channel. Levels 0 and 255 are left
        // out, so a large clipped area does not flatten the rest; their own bars are clamped to 1.
        std::uint32_t peak = 1;
        for (std::size_t j = 1; j <= 254; ++j) peak = std::max(peak, histogram[c][j]);
        for (std::size_t j = 0; j < 256; ++j)
            out[c][j] = std::clamp(static_cast<double>(histogram[c][j]) / static_cast<double>(peak), 0.0, 1.0);
    }
    return out;
}

ScopesLayout scopesLayout(ScopeMode mode) {
    using L = ScopesLayout;
    ScopesLayout l;
    l.close = {L::kWidth - L::kBorder - 8 - L::kClose, L::kBorder + (L::kHeader - L::kClose) / 2, L::kClose, L::kClose};
    const double barY = L::kBorder + L::kHeader + 1 + L::kBarGap;
    const double barW = L::kWidth - 2 * L::kBorder - 2 * L::kBarMargin;
    // Each tab takes a quarter of the bar less one pixel on either side, so a click between two
    // tabs hits neither.
    for (std::size_t i = 0; i < 4; ++i)
        l.tabs[i] = {L::kBorder + L::kBarMargin + barW / 4 * static_cast<double>(i) + 1, barY, barW / 4 - 2, L::kTabHeight};
    const double areaW = L::kWidth - 2 * L::kBorder - 2 * L::kAreaMargin;
    // The vectorscope is square because both its axes are chroma; the others are 4:3. The total
    // height below follows, so it changes with the mode.
    const double areaH = mode == ScopeMode::vectorscope ? areaW : std::round(areaW * 3 / 4);
    l.area = {L::kBorder + L::kAreaMargin, barY + L::kTabHeight + L::kBarGap, areaW, areaH};
    l.height = l.area.y + areaH + L::kAreaMargin + L::kBorder;
    return l;
}

std::optional<ScopeMode> scopeTabAt(const ScopesLayout& layout, double x, double y) {
    for (std::size_t i = 0; i < 4; ++i)
        if (layout.tabs[i].contains(x, y)) return kScopeModes[i];
    return std::nullopt;
}

// Lets one polled request run at a time and skips a picture already asked about. The picture is
// remembered before its answer comes, so a failed measurement is not repeated on every tick.
std::optional<ScopesPoll::Request> ScopesPoll::tick(const service::engine::Picture& current) {
    if (busy_ || !current || current == last_) return std::nullopt;
    last_ = current;
    busy_ = true;
    return Request{mode_, current, true};
}

// Asks again for the last picture even while a polled request is running, since that one's answer
// belongs to the old mode and will be dropped.
std::optional<ScopesPoll::Request> ScopesPoll::setMode(ScopeMode mode) {
    mode_ = mode;
    if (!last_) return std::nullopt;
    return Request{mode_, last_, false};
}

void ScopesPoll::answered(const Request& request, std::optional<ScopeBlocks> blocks) {
    // Released before the answer is judged: a failed or outdated one must free the poll too, or
    // polling would stop for good. A request from setMode never took the flag and leaves it alone.
    if (request.fromTick) busy_ = false;
    // A rejected answer leaves the previous data in place.
    if (!blocks || request.mode != mode_ || !blocks->has(request.mode)) return;
    data_ = ScopeData{request.mode, std::make_shared<const ScopeBlocks>(std::move(*blocks))};
}

ScopesDriver::ScopesDriver(ScopesPorts ports, pyrane::core::EventLoop& timers)
    : ports_(std::move(ports)), timers_(timers) {
    // The first measurement does not wait for a poll period.
    tick();
    schedule();
}

// Callbacks still under way hold only a weak reference to this flag and check it before touching
// the driver.
ScopesDriver::~ScopesDriver() {
    *alive_ = false;
    timer_.cancel();
}

void ScopesDriver::schedule() {
    std::weak_ptr<bool> alive = alive_;
    // A one-shot timer that sets itself again after each tick.
    timer_ = timers_.postDelayed(kScopesPoll, [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        tick();
        schedule();
    });
}

void ScopesDriver::setMode(ScopeMode mode) {
    auto request = poll_.setMode(mode);
    // Redraws at once, so the new mode shows before its data arrives.
    if (ports_.redraw) ports_.redraw();
    if (request) run(*request, ports_.view ? ports_.view() : ScopesView{});
}

void ScopesDriver::tick() {
    if (!ports_.view) return;
    const ScopesView view = ports_.view();
    if (auto request = poll_.tick(view.picture)) run(*request, view);
}

// Each request must end here exactly once; skipping it would leave the poll busy.
void ScopesDriver::finish(const ScopesPoll::Request& request, std::optional<ScopeBlocks> blocks) {
    poll_.answered(request, std::move(blocks));
    if (ports_.redraw) ports_.redraw();
}

void ScopesDriver::run(const ScopesPoll::Request& request, const ScopesView& view) {
    ++requests_;
    std::weak_ptr<bool> alive = alive_;
    const std::uint32_t kinds = scopeKind(request.mode);
    if (view.programme) {
        if (!ports_.programme) {
            finish(request, std::nullopt);
            return;
        }
        // The frame of the picture on show wins over the position, so the counts match what was
        // asked about; a negative frame falls back to the position.
        const std::int64_t frame = request.picture && request.picture->frame >= 0 ? request.picture->frame : view.position;
        pyrane::core::Task<std::vector<std::uint8_t>> asked;
        // The port may throw instead of returning a task; that counts as a failed answer.
        try {
            asked = ports_.programme(frame, kinds);
        } catch (const std::exception& e) {
            json::logLine(std::string("scopes: the engine could not be asked: ") + e.what());
            finish(request, std::nullopt);
            return;
        }
        // The callback holds its own copy of the task to read the error or the result from.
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
    // The copied request keeps the picture alive on the worker. The loop is held by reference and
    // must outlive the work.
    auto work = [this, alive, request, kinds, &loop] {
        std::optional<ScopeBlocks> blocks;
        if (request.picture) blocks = measurePicture(*request.picture, kinds);
        loop.post([this, alive, request, blocks = std::move(blocks)]() mutable {
            if (alive.expired() || !*alive.lock()) return;
            finish(request, std::move(blocks));
        });
    };
    if (ports_.offThread) {
        ports_.offThread(std::move(work));
        return;
    }
    // Starting a thread can fail when the system has none to give; the request is then answered
    // with nothing.
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
        finish(request, std::nullopt);
    }
}

}  // namespace talvo::ui::editor
