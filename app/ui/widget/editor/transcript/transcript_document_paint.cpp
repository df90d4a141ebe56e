/*
 * Measures and draws the words through one Pango layout, whose font and text change from word to
 * word. Widths are remembered by raw text, separately for the regular and the italic face, and
 * feed the layout model; painting then takes the boxes back and sets each word into them. Both
 * steps clean the text with chipText and use italics for locked words, so a drawn word matches the
 * width its chip was given.
 */
#include "ui/widget/editor/transcript/transcript_document_paint.hpp"

#include <pango/pangocairo.h>

#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/shapes_paint.hpp"
#include "ui/widget/editor/shell/panel_text_paint.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;

namespace {

// The caller owns the description and must free it. The absolute size is in pixels, so the font
// resolution does not scale it.
PangoFontDescription* chipFont(bool italic) {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "Sans");
    pango_font_description_set_absolute_size(font, kChipFontPx * PANGO_SCALE);
    if (italic) pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
    return font;
}

// A wave under the text, two px thick, in periods of 4 px.
void wavyLine(const Cairo::RefPtr<Cairo::Context>& cr, double x0, double x1, double y) {
    // Each half period is a cubic whose two control points sit at its middle, so the curve reaches
    // 0.75 × 1.2 = 0.9 px from y. The last piece is cut at x1: from 10 to 15 the pieces end at 12,
    // 14 and 15.
    const double half = 2, amplitude = 1.2;
    cr->move_to(x0, y);
    bool up = true;
    for (double x = x0; x < x1; x += half) {
        const double end = std::min(x + half, x1);
        cr->curve_to(x + half / 2, y + (up ? -amplitude : amplitude), x + half / 2, y + (up ? -amplitude : amplitude),
                     end, y);
        up = !up;
    }
    cr->stroke();
}

}  // namespace

WordMeasure::WordMeasure(PangoContext* context)
    : layout_(pango_layout_new(context)), regular_(chipFont(false)), italic_(chipFont(true)) {
    // Matches italicNow_, which starts as false; setItalic relies on the two agreeing.
    pango_layout_set_font_description(layout_, regular_);
    pango_layout_set_single_paragraph_mode(layout_, TRUE);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, regular_, nullptr);
    const double natural = double(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) /
                           PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    // 15 × 1.45 = 21.75 rounds to 22; a font whose ascent and descent need 25.2 gives 25 instead.
    textHeight_ = std::round(std::max(natural, kChipFontPx * kChipLineHeight));
}

WordMeasure::~WordMeasure() {
    // The layout keeps its own copy of the font description, so the order of these three releases
    // does not matter.
    g_object_unref(layout_);
    pango_font_description_free(regular_);
    pango_font_description_free(italic_);
}

void WordMeasure::setItalic(bool italic) {
    // Font changes must pass through here, even for code that holds layout(), or the flag goes
    // stale and a later change is skipped.
    if (italic == italicNow_) return;
    italicNow_ = italic;
    pango_layout_set_font_description(layout_, italic ? italic_ : regular_);
}

double WordMeasure::width(const std::string& text, bool italic) {
    setItalic(italic);
    // Replaces the shared layout's text, so whoever draws with that layout has to set its own text
    // again.
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout_, nullptr, &logical);
    // Rounded up so that a chip is never narrower than its text: 30.2 becomes 31.
    return std::ceil(double(logical.width) / PANGO_SCALE);
}

double WordMeasure::cachedWidth(const std::string& text, bool italic) {
    auto& cache = italic ? italicWidths_ : regularWidths_;
    if (auto it = cache.find(text); it != cache.end()) return it->second;
    // Drops the widths of this face alone; they are measured again as they are asked for.
    if (cache.size() > 200000) cache.clear();  // a bound for very varied transcripts
    const double w = width(chipText(text), italic);
    cache.emplace(text, w);
    return w;
}

std::vector<double> WordMeasure::widths(const be::TranscriptEditState& state) {
    std::vector<double> out;
    out.reserve(state.flat->size());
    // Goes paragraph by paragraph, the order in which layoutTranscript uses the widths up.
    for (const auto& p : *state.paragraphs)
        for (const auto& w : p->words) out.push_back(cachedWidth(w->text, w->locked));
    return out;
}

void paintTranscriptChips(const Cairo::RefPtr<Cairo::Context>& cr, WordMeasure& measure, const DocLayout& layout,
                          const DocMetrics& m, const be::TranscriptEditState& edit, const be::TranscriptReviewState& review,
                          std::size_t first, std::size_t last) {
    // The layout and the edit state come in separately, so the range is held to what both contain
    // before either is indexed.
    last = std::min({last, layout.chips.size(), edit.flat->size()});
    PangoLayout* text = measure.layout();
    pango_cairo_update_layout(cr->cobj(), text);
    // Speaker lines of the paragraphs the drawn chips belong to.
    std::size_t start = 0;
    // start and end bound the paragraph's words. With paragraphs of 5 and 7 words and chips [6,
    // 9), the first ends at 5 and is passed over, while the second, [5, 12), gets its speaker line
    // even though its first word is not drawn.
    for (std::size_t p = 0; p < edit.paragraphs->size() && start < last; ++p) {
        const auto& para = *(*edit.paragraphs)[p];
        const std::size_t end = start + para.words.size();
        if (para.speaker && end > first && p < layout.speakerTops.size() && layout.speakerTops[p] >= 0) {
            const double top = layout.speakerTops[p];
            support::paintIcon(cr, 0xF5CB, 13, kTranscriptAccent, m.padLeft, top + (m.speakerHeight - 13) / 2);  // a voice
            paintPanelText(cr, pyrane::platform::tr("transcript_speaker", {*para.speaker}), m.padLeft + 18, top,
                           {.px = 11, .colour = kTranscriptAccent, .weight = 600}, layout.width - m.padLeft - 18 - m.padRight);
        }
        start = end;
    }
    for (std::size_t i = first; i < last; ++i) {
        const ChipBox& b = layout.chips[i];
        const ChipLook look = chipLookAt(edit, review, i);
        if (look.fill) {
            support::roundedRect(cr, b.x, b.y, b.w, b.h, 3);
            support::setSource(cr, look.fill);
            cr->fill();
        }
        // The layout still has the previous word's face, so it is set before the size is read.
        measure.setItalic(look.italic);
        const std::string word = chipText((*edit.flat)[i]->text);
        pango_layout_set_text(text, word.data(), static_cast<int>(word.size()));
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(text, &tw, &th);
        const double tx = b.x + m.chipPadX;
        // Centres the word in the common text height, as a fallback font can make a single word
        // taller or shorter.
        const double ty = b.y + m.chipPadY + (measure.textHeight() - th) / 2;
        support::setSource(cr, look.text);
        cr->move_to(tx, ty);
        pango_cairo_show_layout(cr->cobj(), text);
        if (look.decoration == ChipDecoration::none) continue;
        support::setSource(cr, look.decorationColour);
        cr->set_line_width(2);
        if (look.decoration == ChipDecoration::strike) {
            const double y = std::round(ty + th * 0.55);
            // Both decorations span the text itself and leave out the chip's side padding.
            cr->move_to(tx, y);
            cr->line_to(tx + tw, y);
            cr->stroke();
        } else {
            // The wave reaches 0.9 px plus half its 2 px stroke, 1.9 in all, so 2.5 px above the
            // bottom edge keeps it inside the chip.
            wavyLine(cr, tx, tx + tw, b.y + b.h - 2.5);
        }
    }
}

}  // namespace talvo::ui::editor
