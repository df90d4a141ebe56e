#include "service/engine/preview_session.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "service/engine/engine.hpp"
#include "service/engine/engine_worker.hpp"
#include "service/engine/project_session.hpp"

namespace talvo::service::engine {

using pyrane::core::Task;

namespace {

std::int64_t integerOf(const Json& object, const char* key, const json::Path& at, std::int64_t fallback) {
    const auto v = json::maybeNumber(object, key, at);
    if (!v) return fallback;
    if (std::isnan(*v)) return 0;
    return static_cast<std::int64_t>(std::clamp(*v, -9.2e18, 9.2e18));
}

const Json& memberObject(const Json& object, const char* key, const json::Path& at) {
    static const Json kEmpty = Json::object();
    const Json* v = json::find(object, key);
    return v ? json::requireObject(*v, at.child(key)) : kEmpty;
}

std::int64_t handleOf(WorkerValue value, const char* op) {
    if (auto* v = std::get_if<std::int64_t>(&value)) return *v;
    throw StateError(std::string("the engine worker answered \"") + op + "\" with a value of another kind");
}

}  // namespace

PreviewDescription previewDescriptionOf(const Json& answer) {
    const json::Path& at = json::kRoot;
    const Json& o = json::requireObject(answer, at);
    if (const Json* clock = json::find(o, "clock")) (void)json::text(*clock, at.child("clock"));
    const Json& picture = memberObject(o, "picture", at);
    const Json& rate = memberObject(o, "rate", at);
    PreviewDescription d;
    d.width = static_cast<int>(std::clamp<std::int64_t>(integerOf(picture, "width", at.child("picture"), 0), 0, 1 << 16));
    d.height = static_cast<int>(std::clamp<std::int64_t>(integerOf(picture, "height", at.child("picture"), 0), 0, 1 << 16));
    d.frames = integerOf(o, "frames", at, 0);
    d.rateNum = integerOf(rate, "num", at.child("rate"), 25);
    d.rateDen = integerOf(rate, "den", at.child("rate"), 1);
    return d;
}

std::int64_t sampleOfFrame(std::int64_t frame, const PreviewDescription& d) {
    if (d.rateNum == 0) return 0;
    // Every project is made at 48000 samples a second; 128 bits keep the product from wrapping.
    const __int128 s = static_cast<__int128>(frame) * 48000 * d.rateDen / d.rateNum;
    if (s > INT64_MAX) return INT64_MAX;
    if (s < INT64_MIN) return INT64_MIN;
    return static_cast<std::int64_t>(s);
}

namespace {

// The frame a picture's time names at the session's rate, to the nearest; -1 when either is unusable.
std::int64_t frameOfTime(const TeTime& t, const PreviewDescription& d) {
    if (t.den <= 0 || t.num <= 0 || d.rateNum <= 0 || d.rateDen <= 0) return -1;
    const __int128 num = static_cast<__int128>(t.value) * t.num * d.rateNum;
    const __int128 den = static_cast<__int128>(t.den) * d.rateDen;
    const __int128 q = (num + den / 2) / den;
    return q < 0 || q > INT64_MAX ? -1 : static_cast<std::int64_t>(q);
}

// round(c × a / 255) for 8-bit c and a, exactly: t = c × a + 128 fits 16 bits, and the high half of
// t × 257 is (t + t / 256) / 256. So the loops below run on 16-bit lanes, which the baseline
// instruction set multiplies (it has no 32-bit multiply). An opaque pixel keeps its values.
inline std::uint16_t premultiplied(std::uint16_t c, std::uint16_t a) {
    const auto t = static_cast<std::uint16_t>(c * a + 128);
    return static_cast<std::uint16_t>((std::uint32_t{t} * 257) >> 16);
}

bool opaque(const std::uint8_t* src, std::size_t n) {
    std::uint32_t alphas = 0xFF000000u;
    for (std::size_t x = 0; x < n; ++x) {
        std::uint32_t v;
        std::memcpy(&v, src + 4 * x, 4);
        alphas &= v;
    }
    return (alphas & 0xFF000000u) == 0xFF000000u;
}

// Opaque pixels only swap red and blue.
void swapped(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) {
        std::uint32_t v;
        std::memcpy(&v, src + 4 * x, 4);
        v = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
        std::memcpy(dst + 4 * x, &v, 4);
    }
}

// Each pixel as two 16-bit halves, red | green << 8 and blue | alpha << 8 in memory, written back as
// blue' | green' << 8 and red' | alpha << 8: Cairo's native-endian word on this little-endian target.
static_assert(std::endian::native == std::endian::little);
void premultipliedSwapped(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) {
        std::uint16_t rg, ba;
        std::memcpy(&rg, src + 4 * x, 2);
        std::memcpy(&ba, src + 4 * x + 2, 2);
        const std::uint16_t a = ba >> 8;
        const auto bg = static_cast<std::uint16_t>(premultiplied(ba & 0xFF, a) | premultiplied(rg >> 8, a) << 8);
        const auto ra = static_cast<std::uint16_t>(premultiplied(rg & 0xFF, a) | a << 8);
        std::memcpy(dst + 4 * x, &bg, 2);
        std::memcpy(dst + 4 * x + 2, &ra, 2);
    }
}

// Video is mostly opaque: a run is tested while it is still in the first-level cache, and an opaque
// one takes the cheaper loop.
inline void converted(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t n) {
    if (opaque(src, n))
        swapped(src, dst, n);
    else
        premultipliedSwapped(src, dst, n);
}

constexpr std::size_t kRun = 64;  // pixels

}  // namespace

void fillCairo(const TeFrame& f, PreviewPicture& into) {
    const std::size_t w = f.width, h = f.height;
    into.width = static_cast<int>(w);
    into.height = static_cast<int>(h);
    into.stride = static_cast<int>(w * 4);
    into.pixels = std::make_unique_for_overwrite<std::uint8_t[]>(w * h * 4);
    into.bytes = w * h * 4;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* src = f.data + y * f.stride;
        std::uint8_t* dst = into.pixels.get() + y * w * 4;
        std::size_t x = 0;
        for (; x + kRun <= w; x += kRun) converted(src + 4 * x, dst + 4 * x, kRun);
        if (x < w) converted(src + 4 * x, dst + 4 * x, w - x);
    }
}

Task<std::shared_ptr<LivePreviewSession>> LivePreviewSession::described(Engine& engine, EngineWorker& worker,
                                                                        std::int64_t preview) {
    std::shared_ptr<LivePreviewSession> session(new LivePreviewSession(engine, worker, preview));
    try {
        session->description_ = previewDescriptionOf(engine.binding().previewDescribe(preview));
    } catch (...) {
        session->close();
        throw;
    }
    co_return session;
}

Task<std::shared_ptr<LivePreviewSession>> LivePreviewSession::open(Engine& engine, EngineWorker& worker, Json options,
                                                                   const LiveProjectSession& project) {
    if (project.closed()) throw StateError("the project session is closed: preview");
    WorkerArgs args{project.handle(), std::int64_t{0}, std::move(options)};
    const std::int64_t preview = handleOf(co_await worker.call("previewOpen", std::move(args)), "previewOpen");
    co_return co_await described(engine, worker, preview);
}

Task<std::shared_ptr<LivePreviewSession>> LivePreviewSession::openSource(Engine& engine, EngineWorker& worker,
                                                                         std::string path, Json options,
                                                                         const LiveProjectSession& project) {
    auto place = engine.locate(path);
    if (!place) throw StateError("no place for " + path);
    if (project.closed()) throw StateError("the project session is closed: preview");
    WorkerArgs args{project.handle(), place->second, place->first, std::move(options)};
    const std::int64_t preview =
        handleOf(co_await worker.call("previewOpenSource", std::move(args)), "previewOpenSource");
    co_return co_await described(engine, worker, preview);
}

LivePreviewSession::~LivePreviewSession() { close(); }

void LivePreviewSession::transport(const Json& command) {
    // The handle is gone once closed: nothing reaches the engine.
    if (closed_) return;
    engine_.binding().previewTransport(preview_, command);
}

void LivePreviewSession::play() { transport({{"play", {{"num", 1}, {"den", 1}}}}); }
void LivePreviewSession::pause() { transport({{"pause", Json::object()}}); }
void LivePreviewSession::shuttle(int speed) { transport({{"shuttle", {{"num", speed}, {"den", 1}}}}); }
void LivePreviewSession::seekToFrame(std::int64_t frame) {
    transport({{"seek", {{"sample", sampleOfFrame(frame, description_)}}}});
}

Task<Picture> LivePreviewSession::nextFrame() {
    if (closed_) return Task<Picture>::fromValue(nullptr);
    auto picture = std::make_shared<PreviewPicture>();
    try {
        const auto use = [&](const TeFrame& f) {
            fillCairo(f, *picture);
            picture->frame = frameOfTime(f.time, description_);
        };
        // Only the newest waiting picture is shown: taking one a tick while several wait would keep
        // the monitor those pictures behind the playhead for good, and the loans they hold would keep
        // the engine from presenting the frames now due.
        bool any = false;
        while (engine_.binding().previewNextFrameWith(preview_, use)) any = true;
        if (!any) return Task<Picture>::fromValue(nullptr);
    } catch (...) {
        return Task<Picture>::fromError(std::current_exception());
    }
    return Task<Picture>::fromValue(std::move(picture));
}

std::int64_t LivePreviewSession::frame() const {
    if (closed_) return 0;
    return engine_.binding().previewPosition(preview_).value;
}

void LivePreviewSession::close() {
    if (closed_) return;
    closed_ = true;
    // Not awaited: the worker closes it after whatever was sent before, and before any later open.
    (void)worker_.call("previewClose", WorkerArgs{preview_});
}

}  // namespace talvo::service::engine
