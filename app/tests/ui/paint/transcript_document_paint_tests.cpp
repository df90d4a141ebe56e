// The transcript's word chips drawn: the selection's fill, the struck word's red line and the
// review hit's wavy underline, measured with one shared layout.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include "tests/ui/support/shots.hpp"
#include "ui/widget/editor/transcript/transcript_document_paint.hpp"

namespace {

namespace ed = talvo::ui::editor;
namespace be = talvo::bloc::editor;
namespace t = talvo::ui::testing;

std::uint32_t rgbAt(const Cairo::RefPtr<Cairo::ImageSurface>& s, int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(s->get_data() + y * s->get_stride())[x] & 0xFFFFFF;
}

// Pixels of the box whose colour is within 12 per channel of `rgb`.
int count(const Cairo::RefPtr<Cairo::ImageSurface>& s, const ed::ChipBox& b, std::uint32_t rgb) {
    int n = 0;
    auto near = [](unsigned a, unsigned b) { return (a > b ? a - b : b - a) < 12; };
    for (int y = int(b.y); y < int(b.y + b.h); ++y)
        for (int x = int(b.x); x < int(b.x + b.w); ++x) {
            const auto p = rgbAt(s, x, y);
            if (near((p >> 16) & 255, (rgb >> 16) & 255) && near((p >> 8) & 255, (rgb >> 8) & 255) &&
                near(p & 255, rgb & 255))
                ++n;
        }
    return n;
}

TEST(TranscriptDocumentPaint, SelectionStrikeAndWavyUnderline) {
    std::vector<be::DocWordPtr> words;
    for (const char* w : {"plain", "chosen", "struck", "flagged", "<b>&"}) {
        auto d = std::make_shared<be::DocWord>();
        d->text = w;
        d->removed = std::string(w) == "struck";
        words.push_back(d);
    }
    be::TranscriptEditState s;
    auto p = std::make_shared<be::DocParagraph>();
    p->speaker = "A";
    p->words = words;
    s.paragraphs = std::make_shared<const std::vector<be::DocParagraphPtr>>(std::vector<be::DocParagraphPtr>{p});
    s.flat = std::make_shared<const std::vector<be::DocWordPtr>>(words);
    s.anchor = s.focus = 1;
    be::TranscriptReviewState review;
    be::ReviewHit hit;
    hit.id = "h";
    hit.startWord = hit.endWord = 3;
    hit.category = be::ReviewCategory::disfluency;
    review.hits = {hit};

    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 420, 120);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(0x1C / 255.0, 0x1C / 255.0, 0x21 / 255.0);
    cr->paint();
    PangoContext* pango = pango_cairo_create_context(cr->cobj());
    {
        ed::WordMeasure measure(pango);
        ed::DocMetrics m;
        m.textHeight = measure.textHeight();
        EXPECT_GE(m.textHeight, 21);  // 15 px at 1.45
        const auto widths = measure.widths(s);
        EXPECT_GT(widths[1], widths[0]);  // "chosen" is wider than "plain"
        const auto layout = ed::layoutTranscript(ed::paragraphShapes(s), widths, 420, m);
        ed::paintTranscriptChips(cr, measure, layout, m, s, review, 0, layout.chips.size());
        surface->flush();
        t::writeShot(surface, "transcript-chips");
        // The selection: violet at 38 % over the panel grey, 0x4C3C65.
        EXPECT_GT(count(surface, layout.chips[1], 0x4C3C65), int(layout.chips[1].w * 4));
        EXPECT_EQ(count(surface, layout.chips[0], 0x4C3C65), 0);
        // The struck word's line in red, the finding's wave in green.
        EXPECT_GT(count(surface, layout.chips[2], 0xE0726E), int(layout.chips[2].w * 0.6));
        EXPECT_GT(count(surface, layout.chips[3], 0x7FA86B), int(layout.chips[3].w * 0.6));
        EXPECT_EQ(count(surface, layout.chips[0], 0xE0726E), 0);
    }
    g_object_unref(pango);
}

}  // namespace
