#include "service/engine/preview_session.hpp"

#include <algorithm>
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

// round(c × a / 255), exact for 8-bit c and a; an opaque pixel keeps its values.
inline std::uint32_t premultiplied(std::uint32_t c, std::uint32_t a) {
    const std::uint32_t t = c * a + 128;
    return (t + (t >> 8)) >> 8;
}

}  // namespace

void fillCairo(const TeFrame& f, PreviewPicture& into) {
    const std::size_t w = f.width, h = f.height;
    into.width = static_cast<int>(w);
    into.height = static_cast<int>(h);
    into.stride = static_cast<int>(w * 4);
    into.pixels = std::make_unique_for_overwrite<std::uint8_t[]>(w * h * 4);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* __restrict src = f.data + y * f.stride;
        std::uint8_t* dst = into.pixels.get() + y * w * 4;
        // Branch-free over whole pixels so the compiler can vectorise the row.
        std::uint32_t* __restrict out = reinterpret_cast<std::uint32_t*>(dst);
        // Video is mostly opaque, and an opaque pixel keeps its values: such a row only swaps red
        // and blue, in 32-bit operations the baseline instruction set has (its 32-bit multiply
        // does not exist and is slow to emulate).
        std::uint32_t alphas = 0xFF000000u;
        for (std::size_t x = 0; x < w; ++x) {
            std::uint32_t v;
            std::memcpy(&v, src + 4 * x, 4);
            alphas &= v;
        }
        if ((alphas & 0xFF000000u) == 0xFF000000u) {
            for (std::size_t x = 0; x < w; ++x) {
                std::uint32_t v;
                std::memcpy(&v, src + 4 * x, 4);
                out[x] = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
            }
            continue;
        }
        for (std::size_t x = 0; x < w; ++x) {
            std::uint32_t v;
            std::memcpy(&v, src + 4 * x, 4);  // R, G, B, A in memory
            const std::uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF, a = v >> 24;
            out[x] = (a << 24) | (premultiplied(r, a) << 16) | (premultiplied(g, a) << 8) | premultiplied(b, a);
        }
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
        if (!engine_.binding().previewNextFrameWith(preview_, [&](const TeFrame& f) { fillCairo(f, *picture); }))
            return Task<Picture>::fromValue(nullptr);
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
