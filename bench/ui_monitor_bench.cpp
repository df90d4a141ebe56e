// The monitor's cost per frame, 1080p and 2160p side by side: turning a preview picture into what
// it paints (a wrap of the pixels, no copy), the fitted paint into 960 × 540, the paint at zoom 2,
// and one memcpy of the same bytes to compare with. The wrap should stay under a tenth of the copy.
#include <benchmark/benchmark.h>

#include <cairomm/context.h>

#include <cstring>
#include <memory>
#include <vector>

#include "service/engine/engine_boundary.hpp"
#include "ui/widget/editor/monitor/video_preview_paint.hpp"

namespace eng = talvo::service::engine;
namespace ed = talvo::ui::editor;

namespace {

eng::Picture frame(int w, int h) {
    auto p = std::make_shared<eng::PreviewPicture>();
    p->width = w;
    p->height = h;
    p->stride = w * 4;
    p->bytes = static_cast<std::size_t>(p->stride) * h;
    p->pixels = std::make_unique<std::uint8_t[]>(p->bytes);
    for (std::size_t i = 0; i < p->bytes; ++i) p->pixels[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
    for (std::size_t i = 3; i < p->bytes; i += 4) p->pixels[i] = 0xFF;
    return p;
}

void args(benchmark::internal::Benchmark* b) {
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
}

void BM_Memcpy(benchmark::State& state) {
    const auto pic = frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::uint8_t> out(pic->bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), pic->pixels.get(), pic->bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pic->bytes));
}
BENCHMARK(BM_Memcpy)->Apply(args);

void BM_WrapPicture(benchmark::State& state) {
    const auto pic = frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto surface = ed::pictureSurface(pic);
        benchmark::DoNotOptimize(surface.operator->());
    }
}
BENCHMARK(BM_WrapPicture)->Apply(args);

void paintAt(benchmark::State& state, std::optional<double> zoom) {
    const auto pic = frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto target = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 960, 540);
    auto cr = Cairo::Context::create(target);
    ed::PictureAreaPaint p;
    p.canvas = ed::MonitorCanvas::picture;
    p.aspect = 16.0 / 9.0;
    p.zoom = zoom;
    for (auto _ : state) {
        p.surface = ed::pictureSurface(pic);
        ed::paintPictureArea(cr, 960, 540, p);
        target->flush();
        benchmark::DoNotOptimize(target->get_data());
    }
}
void BM_PaintFitted(benchmark::State& state) { paintAt(state, std::nullopt); }
void BM_PaintZoom2(benchmark::State& state) { paintAt(state, 2.0); }
BENCHMARK(BM_PaintFitted)->Apply(args);
BENCHMARK(BM_PaintZoom2)->Apply(args);

}  // namespace

BENCHMARK_MAIN();
