// The title preview at 480×270 with outline 12, a shadow, a gradient and ten objects beside the
// same text filled plainly; the font list's refilter per keystroke and its first page of rows at
// 3,000 names. Run side by side in one binary; the ratios are what to read.
#include <benchmark/benchmark.h>
#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <algorithm>
#include <chrono>

#include "pyrane/core/event_loop.hpp"
#include "service/platform/system_fonts.hpp"
#include "ui/widget/editor/dialogs/titles/font_catalog_model.hpp"
#include "ui/widget/editor/dialogs/titles/font_picker_model.hpp"
#include "ui/widget/editor/dialogs/titles/font_picker_paint.hpp"
#include "ui/widget/editor/dialogs/titles/title_preview_paint.hpp"

namespace {

using namespace talvo::ui::editor;
using talvo::bloc::editor::timeline::TitleItem;
using talvo::bloc::editor::timeline::TitleItemType;
using talvo::bloc::editor::timeline::TitleSpec;

TitleSpec plain() {
    TitleSpec s;
    s.text = "Summer in the mountains\nPart two";
    s.fontSize = 110;
    s.outline = 0;
    return s;
}

// Starts from plain(), so the text and the font size are equal and the difference in time comes
// from the decoration alone.
TitleSpec heavy() {
    auto s = plain();
    s.outline = 12;
    s.shadow = true;
    s.gradient = false;
    for (int i = 0; i < 10; ++i) {
        TitleItem item;
        // Ten objects give four ellipses (0, 3, 6, 9), three rectangles and three images.
        item.type = i % 3 == 0 ? TitleItemType::ellipse : i % 3 == 1 ? TitleItemType::rect : TitleItemType::image;
        // Each object is shifted by 80 and 60 from the one before but measures 400 by 200, so
        // neighbours overlap and their pixels are painted more than once.
        item.x = 80.0 * i;
        item.y = 60.0 * i;
        item.w = 400;
        item.h = 200;
        // Splits the objects evenly: the five odd ones get z 1, the five even ones z -1 and,
        // below, a gradient.
        item.z = i % 2 ? 1 : -1;
        item.gradient = i % 2 == 0;
        s.items.push_back(item);
    }
    return s;
}

// The surface is reused, so each round paints over the last one's pixels. The context is new every
// time, which keeps drawing state from carrying over and counts its creation in the result.
void paint(benchmark::State& state, const TitleSpec& spec) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 480, 270);
    for (auto _ : state) {
        auto cr = Cairo::Context::create(surface);
        paintTitlePreview(cr, {spec, spec.text, std::nullopt}, 480);
        surface->flush();
    }
}
void BM_PreviewPlain(benchmark::State& state) { paint(state, plain()); }
// The shadow pass draws only without a gradient; the gradient pass is timed on its own.
void BM_PreviewOutlineShadowObjects(benchmark::State& state) { paint(state, heavy()); }
// Changes only the title's own gradient flag; the objects keep theirs.
void BM_PreviewOutlineGradientObjects(benchmark::State& state) {
    auto s = heavy();
    s.gradient = true;
    paint(state, s);
}
BENCHMARK(BM_PreviewPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewOutlineShadowObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewOutlineGradientObjects)->Unit(benchmark::kMillisecond);

// A catalogue that answers at once and records nothing: only the list's own work is timed.
class QuietCatalog final : public FontCatalog {
public:
    explicit QuietCatalog(std::vector<std::string> names) : names_(std::move(names)) {}
    // The task is already complete when returned, so the caller need not wait for a turn of the
    // loop. It carries a copy of the names.
    pyrane::core::Task<std::vector<std::string>> families() override {
        return pyrane::core::Task<std::vector<std::string>>::fromValue(names_);
    }
    pyrane::core::Task<bool> ensureLoaded(std::string) override { return pyrane::core::Task<bool>::fromValue(false); }
    bool warm(const std::string&) override { return false; }
    // True for every name, while warm() and ensureLoaded() do nothing and answer false.
    bool isWarm(const std::string&) const override { return true; }
    std::optional<std::string> faceFor(const std::string&) const override { return std::nullopt; }
    void startPrewarm() override {}
    void pausePrewarm() override {}
    void prioritize(const std::vector<std::string>&) override {}
    bool warming() const override { return false; }
    // The callback is dropped and never runs, so no progress reaches the model during a
    // measurement.
    pyrane::core::Subscription onProgress(std::function<void()>) override { return {}; }

private:
    std::vector<std::string> names_;
};

std::vector<std::string> synthetic() {
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) names.push_back("Synthetic Family " + std::to_string(i));
    return names;
}

void BM_RefilterPerKeystroke3000(benchmark::State& state) {
    // The loop, its scope and the catalogue are declared before the model, so they are also
    // destroyed after it.
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    QuietCatalog fonts(synthetic());
    FontPickerModel model(fonts, "");
    model.open({});
    // Growing prefixes, a jump to another word, a longer query and finally the empty one, so a
    // cycle narrows, replaces and clears the filter. The reported time is the mean over this mix,
    // not the cost of one query.
    const char* queries[] = {"s", "sy", "syn", "synt", "fam", "family 1", "family 12", ""};
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(model.refilter(queries[i++ % std::size(queries)]));
}
BENCHMARK(BM_RefilterPerKeystroke3000)->Unit(benchmark::kMicrosecond);

void BM_FontPageOfRows3000(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    QuietCatalog fonts(synthetic());
    FontPickerModel model(fonts, "");
    model.open({});
    model.refilter("");
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 400, 420);
    double offset = 0;
    for (auto _ : state) {
        auto cr = Cairo::Context::create(surface);
        const auto first = FontPickerModel::firstVisibleRow(offset);
        // Draws at most twelve rows; the second condition stops at the end of the list.
        for (std::size_t row = first; row < first + 12 && row < model.rowCount(); ++row)
            paintFontRow(cr, {model.familyAt(row), std::nullopt, model.isCurrent(row), false},
                         static_cast<double>(row) * kFontRowHeight - offset, 400);
        // Part of the timed round, so a page costs its drawing plus what the model does on a
        // scroll.
        model.scrolled(offset);
        // The offset wraps only after passing 100,000: it runs 0, 420 and so on to 100,380, then
        // returns to 0, which makes a cycle of 240 pages.
        offset = offset > 100000 ? 0 : offset + 420;  // a page per iteration
    }
}
BENCHMARK(BM_FontPageOfRows3000)->Unit(benchmark::kMillisecond);

// One check per installed family, as the background ticks make them: p50 and p99 of a single check
// (each tick has 16 ms; a check must stay far below it).
void BM_WarmEveryInstalledFamily(benchmark::State& state) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    std::vector<double> ms;
    for (auto _ : state) {
        // A new object each round, reading the font folders of the machine it runs on, so results
        // from different machines do not compare.
        talvo::platform::SystemFonts fonts(talvo::platform::fontFolders());
        auto listing = fonts.families();
        // The listing may finish later, on the loop, and its result is read just below, so the
        // loop is driven until it is done or 60 s are up.
        loop.runUntil([&] { return listing.done(); }, std::chrono::seconds(60));
        for (const auto& family : listing.result()) {
            // Each check has its own clock. The benchmark's overall time also includes the
            // listing, so the percentiles are the figures for a single check.
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(fonts.warm(family));
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    // Without any family there is no percentile to pick, and size() - 1 would wrap around.
    if (!ms.empty()) {
        // The samples of all rounds are in one list, hence the division.
        state.counters["families"] = static_cast<double>(ms.size()) / static_cast<double>(state.iterations());
        state.counters["p50_ms"] = ms[ms.size() / 2];
        // With 200 samples, 200 * 99 / 100 = 198 picks the second largest of the sorted times.
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
}
// Fixed at one pass, so the library does not repeat the whole listing to gather more time.
BENCHMARK(BM_WarmEveryInstalledFamily)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
