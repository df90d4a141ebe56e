// The media bin with 2,000 items in a 260 × 600 viewport: the first paint (layout and the tiles in
// view, thumbnails still pending, so every tile shows its icon), one frame of scrolling at a time
// across the whole grid, and the same frames with decoded thumbnails on every tile. Measured, not
// asserted.
#include <benchmark/benchmark.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <string>
#include <vector>

#include "ui/widget/editor/bin/asset_browser_model.hpp"
#include "ui/widget/editor/bin/asset_browser_paint.hpp"

namespace {

using namespace talvo::ui::editor;

constexpr int kItems = 2000, kWidth = 260, kHeight = 600;

struct Bin {
    std::vector<TileLook> looks;
    Cairo::RefPtr<Cairo::ImageSurface> target = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kWidth, kHeight);
    Cairo::RefPtr<Cairo::Context> cr = Cairo::Context::create(target);

    explicit Bin(bool pictures) {
        auto thumb = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 96, 54);
        for (int i = 0; i < kItems; ++i) {
            TileLook look;
            look.name = "take " + std::to_string(i) + ".mp4";
            look.duration = "00:04";
            look.tags = {i % 8};
            look.rating = i % 6;
            look.selected = i == 7;
            if (pictures) look.thumbnail = thumb;
            looks.push_back(std::move(look));
        }
    }
    void paint(const BinGridLayout& layout, double top) {
        cr->save();
        cr->set_source_rgb(0.11, 0.11, 0.13);
        cr->paint();
        cr->translate(0, -top);
        const auto [from, to] = layout.visible(top, top + kHeight);
        for (std::size_t i = from; i < to; ++i) {
            const BinTile& tile = layout.tiles()[i];
            if (tile.kind == BinTileKind::item)
                paintItemTile(cr, tile.rect, looks[tile.index]);
            else
                paintAddTile(cr, tile.rect, bin_glyphs::plus, "Add Media");
        }
        cr->restore();
        target->flush();
    }
};

void BM_BinFirstPaint(benchmark::State& state) {
    Bin bin(false);
    for (auto _ : state) {
        BinGridLayout layout(kWidth, kItems, true);
        bin.paint(layout, 0);
        benchmark::DoNotOptimize(layout.height());
    }
}
BENCHMARK(BM_BinFirstPaint)->Unit(benchmark::kMillisecond);

// One scroll step of 48 px per frame, wrapping round the grid.
void BM_BinScrollFrame(benchmark::State& state) {
    Bin bin(state.range(0) != 0);
    const BinGridLayout layout(kWidth, kItems, true);
    double top = 0;
    for (auto _ : state) {
        bin.paint(layout, top);
        top += 48;
        if (top > layout.height() - kHeight) top = 0;
    }
}
BENCHMARK(BM_BinScrollFrame)->Arg(0)->Arg(1)->ArgName("pictures")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
