// The monitor's poll tick against one copy of the picture it shows: 1,000 ticks, each showing a new
// 1280×720 ARGB32 picture from a scripted session, beside 1,000 memcpy calls of the same bytes. The
// tick adds no copy of its own, so it stays a small share of the copy; the "alive" counter says how
// many pictures were held between ticks (one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bloc/editor/playback_cubit.hpp"

using namespace talvo::bloc::editor;
namespace eng = talvo::service::engine;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kTicks = 1000;
// The braces turn kWidth into a size_t before the multiplication, so the product is computed in
// that type: 1280 × 720 × 4 = 3,686,400 bytes a picture.
constexpr std::size_t kBytes = std::size_t{kWidth} * kHeight * 4;

// Pictures come from two recycled buffers, as a binding's loaned frames would; `alive` counts the
// pictures not yet let go.
struct PicturePool {
    std::vector<std::unique_ptr<std::uint8_t[]>> free;
    int alive = 0, mostAlive = 0;
    PicturePool() {
        for (int i = 0; i < 2; ++i) {
            free.push_back(std::make_unique<std::uint8_t[]>(kBytes));
            // Writing to the buffers here brings their memory in before the timed loop, so the
            // first ticks do not pay for it.
            std::memset(free.back().get(), i, kBytes);
        }
    }
    eng::Picture take() {
        auto* p = new eng::PreviewPicture{kWidth, kHeight, kWidth * 4, nullptr};
        // A third buffer is allocated when both are out on loan. It joins the free list on return,
        // so the pool grows to the largest number of pictures held at once and then stops
        // allocating.
        if (free.empty()) free.push_back(std::make_unique<std::uint8_t[]>(kBytes));
        p->pixels = std::move(free.back());
        free.pop_back();
        mostAlive = std::max(mostAlive, ++alive);
        // The deleter captures the pool by address, so the pool must outlive its pictures. It
        // moves the pixels back to the free list before deleting the picture, which would
        // otherwise free the buffer; the const_cast is allowed because take() created the object
        // non-const.
        return eng::Picture(p, [this](const eng::PreviewPicture* q) {
            auto* m = const_cast<eng::PreviewPicture*>(q);
            free.push_back(std::move(m->pixels));
            --alive;
            delete m;
        });
    }
};

class PoolSession : public eng::PreviewSession {
public:
    explicit PoolSession(PicturePool& pool) : pool_(pool) {}
    const eng::PreviewDescription& description() const override { return d_; }
    void play() override {}
    void pause() override {}
    void shuttle(int) override {}
    void seekToFrame(std::int64_t f) override { frame_ = f; }
    // The task is already complete when returned, so a tick measures the cubit's own work with no
    // wait for decoding.
    pyrane::core::Task<eng::Picture> nextFrame() override {
        ++frame_;
        return pyrane::core::Task<eng::Picture>::fromValue(pool_.take());
    }
    std::int64_t frame() const override { return frame_; }
    void close() override {}

private:
    PicturePool& pool_;
    eng::PreviewDescription d_{kWidth, kHeight, 1'000'000'000, 25, 1};
    std::int64_t frame_ = 0;
};

class PoolEngine : public eng::EngineAccess {
public:
    explicit PoolEngine(PicturePool& pool) : pool_(pool) {}
    bool available() override { return true; }
    pyrane::core::Task<std::shared_ptr<eng::PreviewSession>> openPreview(const talvo::json::Json&,
                                                                         std::shared_ptr<eng::ProjectSession>) override {
        // Sessions opened here share the one pool, so its `alive` count covers them together.
        return pyrane::core::Task<std::shared_ptr<eng::PreviewSession>>::fromValue(std::make_shared<PoolSession>(pool_));
    }
    pyrane::core::Task<std::shared_ptr<eng::PreviewSession>> openSource(const std::string&, const talvo::json::Json& o,
                                                                        std::shared_ptr<eng::ProjectSession> p) override {
        return openPreview(o, p);
    }
    const eng::EngineCapabilities& capabilities() const override { return caps_; }
    pyrane::core::Task<> warmUp() override { return pyrane::core::Task<>::completed(); }
    std::shared_ptr<eng::RenderJob> startRender(const talvo::json::Json&, const std::string&,
                                                std::shared_ptr<eng::ProjectSession>) override {
        return nullptr;
    }

private:
    PicturePool& pool_;
    eng::EngineCapabilities caps_;
};

class StillProject : public eng::ProjectSession {
public:
    std::int64_t revision() const override { return 1; }
    // The callback is dropped and the revision stays at 1, so no project change adds work to the
    // ticks.
    pyrane::core::Subscription onChange(std::function<void()>) override { return {}; }
};

void BM_PollTicks(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    // Locals are destroyed in reverse order: the cubit, then the pool, then the loop. A picture
    // still queued in the loop would come back to a destroyed pool, so the loop has to be drained
    // before the function ends.
    PicturePool pool;
    PlaybackCubit cubit(std::make_shared<PoolEngine>(pool), nullptr, loop, 8);
    auto attach = cubit.attachEngine(std::make_shared<StillProject>());
    loop.runUntilIdle();
    auto play = cubit.play();
    int mostBetweenTicks = 0;
    // One iteration is 1,000 ticks, so a result in milliseconds reads directly as microseconds per
    // tick: 5 ms means 5 µs a tick.
    for (auto _ : state) {
        for (int i = 0; i < kTicks; ++i) {
            loop.advance(33ms);
            // Sampled after advance() returns, so an old and a new picture that overlap inside a
            // tick do not count here; the pool's mostAlive does include such overlaps.
            mostBetweenTicks = std::max(mostBetweenTicks, pool.alive);
        }
    }
    benchmark::DoNotOptimize(cubit.state().position);
    state.counters["alive"] = mostBetweenTicks;
    cubit.close();
    loop.runUntilIdle();  // notifications still queued hold pictures of the pool
}
BENCHMARK(BM_PollTicks)->Unit(benchmark::kMillisecond);

void BM_PictureCopies(benchmark::State& state) {
    std::vector<std::uint8_t> from(kBytes, 1), to(kBytes);
    for (auto _ : state) {
        for (int i = 0; i < kTicks; ++i) {
            // One byte changes before each copy, so the source differs from call to call. The cast
            // keeps the low eight bits: i = 300 writes 44.
            from[i % kBytes] = static_cast<std::uint8_t>(i);
            std::memcpy(to.data(), from.data(), kBytes);
            benchmark::ClobberMemory();
        }
    }
    benchmark::DoNotOptimize(to.data());
}
BENCHMARK(BM_PictureCopies)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
