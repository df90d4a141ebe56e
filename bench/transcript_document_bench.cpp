// The transcript document at 10,000 and 50,000 words: the first layout (every word measured with
// the one shared layout, then the line breaks), a redraw of one screen of it, the hit test of one
// pointer move, and the area one karaoke step repaints (the old and the new chip).
#include <benchmark/benchmark.h>
#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <pango/pangocairo.h>

#include <random>

#include "ui/widget/editor/transcript/transcript_document_paint.hpp"

namespace {

namespace ed = talvo::ui::editor;
namespace be = talvo::bloc::editor;

constexpr int kWidth = 820, kView = 700;

be::TranscriptEditState document(std::size_t words) {
    static const char* vocabulary[] = {"so", "the", "camera", "was", "rolling", "and", "nobody", "noticed", "that",
                                       "we", "had", "already", "started", "recording", "everything", "uhm"};
    std::mt19937 random(7);
    be::TranscriptEditState s;
    std::vector<be::DocParagraphPtr> paragraphs;
    std::vector<be::DocWordPtr> flat;
    flat.reserve(words);
    while (flat.size() < words) {
        auto p = std::make_shared<be::DocParagraph>();
        p->speaker = std::to_string(paragraphs.size() % 3 + 1);
        for (std::size_t i = 0; i < 60 && flat.size() < words; ++i) {
            auto w = std::make_shared<be::DocWord>();
            // A spoken vocabulary: a few very common words and some thousands of rarer ones.
            w->text = vocabulary[random() % 16];
            if (random() % 4 == 0) w->text += std::to_string(random() % 4000);
            w->removed = random() % 40 == 0;
            p->words.push_back(w);
            flat.push_back(w);
        }
        paragraphs.push_back(p);
    }
    s.paragraphs = std::make_shared<const std::vector<be::DocParagraphPtr>>(std::move(paragraphs));
    s.flat = std::make_shared<const std::vector<be::DocWordPtr>>(std::move(flat));
    s.anchor = words / 2;
    s.focus = words / 2 + 12;
    s.karaoke = words / 2 + 3;
    return s;
}

struct Fixture {
    explicit Fixture(std::size_t words)
        : state(document(words)),
          surface(Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, kWidth, kView)),
          cr(Cairo::Context::create(surface)),
          pango(pango_cairo_create_context(cr->cobj())),
          measure(pango) {
        metrics.textHeight = measure.textHeight();
        layout = ed::layoutTranscript(ed::paragraphShapes(state), measure.widths(state), kWidth, metrics);
    }
    ~Fixture() { g_object_unref(pango); }
    be::TranscriptEditState state;
    be::TranscriptReviewState review;
    Cairo::RefPtr<Cairo::ImageSurface> surface;
    Cairo::RefPtr<Cairo::Context> cr;
    PangoContext* pango;
    ed::WordMeasure measure;
    ed::DocMetrics metrics;
    ed::DocLayout layout;
};

// Every word measured anew (a fresh measure each round), then laid out.
void firstLayout(benchmark::State& st) {
    Fixture f(std::size_t(st.range(0)));
    for (auto _ : st) {
        ed::WordMeasure fresh(f.pango);
        auto layout = ed::layoutTranscript(ed::paragraphShapes(f.state), fresh.widths(f.state), kWidth, f.metrics);
        benchmark::DoNotOptimize(layout.height);
    }
}

// A new word list after a cut: the widths come from the measure's memory.
void layoutAfterCut(benchmark::State& st) {
    Fixture f(std::size_t(st.range(0)));
    for (auto _ : st) {
        auto layout = ed::layoutTranscript(ed::paragraphShapes(f.state), f.measure.widths(f.state), kWidth, f.metrics);
        benchmark::DoNotOptimize(layout.height);
    }
}

// One screen in the middle of the document, as a frame draws it (16 ms budget).
void visibleRedraw(benchmark::State& st) {
    Fixture f(std::size_t(st.range(0)));
    const double top = f.layout.height / 2;
    for (auto _ : st) {
        f.cr->save();
        f.cr->translate(0, -top);
        const auto [first, last] = ed::chipsBetween(f.layout, top, top + kView);
        ed::paintTranscriptChips(f.cr, f.measure, f.layout, f.metrics, f.state, f.review, first, last);
        f.cr->restore();
        st.counters["chips"] = double(last - first);
    }
}

void hitTest(benchmark::State& st) {
    Fixture f(std::size_t(st.range(0)));
    std::mt19937 random(3);
    std::uniform_real_distribution<double> x(0, kWidth), y(0, f.layout.height);
    for (auto _ : st) benchmark::DoNotOptimize(ed::chipAt(f.layout, x(random), y(random)));
}

void karaokeStepArea(benchmark::State& st) {
    Fixture f(std::size_t(st.range(0)));
    std::size_t word = f.state.flat->size() / 3;
    double area = 0;
    for (auto _ : st) {
        const auto& a = f.layout.chips[word];
        const auto& b = f.layout.chips[word + 1];
        area = (a.w + 2) * (a.h + 2) + (b.w + 2) * (b.h + 2);
        benchmark::DoNotOptimize(area);
    }
    st.counters["px_repainted"] = area;
    st.counters["px_of_view"] = double(kWidth) * kView;
}

BENCHMARK(firstLayout)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(layoutAfterCut)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(visibleRedraw)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(hitTest)->Arg(10000)->Arg(50000);
BENCHMARK(karaokeStepArea)->Arg(10000)->Arg(50000);

}  // namespace

BENCHMARK_MAIN();
