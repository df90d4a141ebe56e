// The monitor's scopes on the UI side, per frame: each mode drawn into the scope area (234 × 176,
// the vectorscope 234 × 234) and at twice that, beside one paint of a same-size image and beside
// drawing 36,864 additive dots, the decode of the engine's four blocks beside a memcpy of their
// 659,524 bytes, and the picture measure of a 1080p frame beside a memcpy of it. Targets: under
// 2 ms per mode at panel size; the measure within 4 × the copy.
#include <benchmark/benchmark.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ui/widget/editor/monitor/scopes_model.hpp"
#include "ui/widget/editor/monitor/scopes_paint.hpp"

namespace {

using namespace talvo::ui::editor;
using talvo::service::engine::PreviewPicture;

PreviewPicture picture1080() {
    PreviewPicture p;
    p.width = 1920;
    p.height = 1080;
    p.stride = 1920 * 4;
    p.bytes = static_cast<std::size_t>(p.stride) * p.height;
    p.pixels = std::make_unique<std::uint8_t[]>(p.bytes);
    // Bars over a ramp: every column and level of the grids is reached.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* px = p.pixels.get() + y * p.stride + x * 4;
            const int bar = x * 8 / p.width;
            px[0] = static_cast<std::uint8_t>((bar & 1) ? 235 : (x * 255 / p.width));
            px[1] = static_cast<std::uint8_t>((bar & 2) ? 235 : (y * 255 / p.height));
            px[2] = static_cast<std::uint8_t>((bar & 4) ? 235 : ((x + y) & 0xFF));
            px[3] = 255;
        }
    return p;
}

struct World {
    PreviewPicture picture = picture1080();
    std::shared_ptr<const ScopeBlocks> blocks;
    ScopeImages images;
    World() {
        blocks = std::make_shared<const ScopeBlocks>(*measurePicture(picture, 15));
        images = scopeImagesOf(*blocks);
    }
};

World& world() {
    static World w;
    return w;
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The engine's answer shape for all four kinds, counts zero.
std::vector<std::uint8_t> fourBlocks() {
    struct H {
        std::uint32_t kind, columns, rows, width;
    };
    std::vector<std::uint8_t> out;
    putU32(out, 4);
    for (const H h : {H{1, 256, 4, 4}, H{2, 256, 256, 2}, H{4, 256, 768, 2}, H{8, 256, 256, 2}}) {
        putU32(out, h.kind);
        putU32(out, h.columns);
        putU32(out, h.rows);
        putU32(out, h.width);
        out.resize(out.size() + std::size_t{h.columns} * h.rows * h.width, 1);
    }
    return out;
}

void size(benchmark::State& state, int& W, int& H) {
    const auto mode = static_cast<ScopeMode>(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    W = 234 * scale;
    H = (mode == ScopeMode::vectorscope ? 234 : 176) * scale;
}

void BM_ScopeArea(benchmark::State& state) {
    World& w = world();
    int W, H;
    size(state, W, H);
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, W, H);
    auto cr = Cairo::Context::create(surface);
    const ScopeData data{static_cast<ScopeMode>(state.range(0)), w.blocks};
    ScopesPanelPaint p;
    p.mode = data.mode;
    p.data = &data;
    p.images = &w.images;
    for (auto _ : state) {
        paintScopeArea(cr, W, H, p);
        surface->flush();
    }
}

void BM_PaintImage(benchmark::State& state) {
    int W, H;
    size(state, W, H);
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, W, H);
    auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, W, H);
    {
        // Half-covered, so the paint blends every pixel as a grid image does.
        auto fill = Cairo::Context::create(image);
        fill->set_source_rgba(0.5, 0.7, 0.3, 0.5);
        fill->paint();
    }
    auto cr = Cairo::Context::create(surface);
    for (auto _ : state) {
        cr->set_source(image, 0, 0);
        cr->paint();
        surface->flush();
    }
}

// The literal way: one additive 1-px dot for each of 36,864 samples.
void BM_AdditiveDots(benchmark::State& state) {
    int W, H;
    size(state, W, H);
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, W, H);
    auto cr = Cairo::Context::create(surface);
    for (auto _ : state) {
        cr->set_operator(Cairo::OPERATOR_ADD);
        cr->set_source_rgba(0.55, 0.76, 0.29, 0.22);
        const int dots = static_cast<int>(state.range(2));
        for (int i = 0; i < dots; ++i) {
            cr->rectangle((i * 7919) % W, (i * 7907 / W) % H, 1, 1);
            cr->fill();
        }
        surface->flush();
    }
}

void BM_DecodeFourBlocks(benchmark::State& state) {
    const auto bytes = fourBlocks();
    for (auto _ : state) benchmark::DoNotOptimize(decodeScopeBlocks(bytes));
}

void BM_MemcpyFourBlocks(benchmark::State& state) {
    const auto bytes = fourBlocks();
    std::vector<std::uint8_t> to(bytes.size());
    for (auto _ : state) {
        std::memcpy(to.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
}

void BM_MeasureFrame1080(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) benchmark::DoNotOptimize(measurePicture(w.picture, 15));
}

// The same on the calling thread alone, all four kinds and each alone (the panel asks for one).
void BM_MeasureFrame1080OneThread(benchmark::State& state) {
    World& w = world();
    const auto kinds = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(measurePicture(w.picture, kinds, 1));
}

void BM_MemcpyFrame1080(benchmark::State& state) {
    World& w = world();
    std::vector<std::uint8_t> to(w.picture.bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), w.picture.pixels.get(), w.picture.bytes);
        benchmark::ClobberMemory();
    }
}

void modes(benchmark::internal::Benchmark* b) {
    for (int m = 0; m < 4; ++m)
        for (int scale : {1, 2}) b->Args({m, scale});
}

}  // namespace

BENCHMARK(BM_ScopeArea)->Apply(modes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintImage)->Apply(modes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdditiveDots)->Args({1, 1, 36864})->Args({1, 2, 36864})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFourBlocks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFourBlocks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasureFrame1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureFrame1080OneThread)->Arg(15)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame1080)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
