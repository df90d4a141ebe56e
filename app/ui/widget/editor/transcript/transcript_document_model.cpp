/*
 * Turns the transcript state into geometry and decisions that need no widget. Paragraph shapes and
 * text widths become one list of boxes, and binary searches over it find the word under a point or
 * the words within a strip of the view. A box's index is also the word's index in the state's flat
 * list, so layout, look and press decisions share that one number. Nothing is kept between calls.
 */
#include "ui/widget/editor/transcript/transcript_document_model.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/analysis_types.hpp"
#include "ui/support/theme.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
namespace th = support::theme;

std::uint32_t reviewCategoryColour(be::ReviewCategory category) {
    switch (category) {
        case be::ReviewCategory::profanity: return 0xFFE0726E;
        case be::ReviewCategory::controversial: return 0xFFE0A34A;
        case be::ReviewCategory::algoRisk: return 0xFF5A8DB8;
        case be::ReviewCategory::disfluency: return 0xFF7FA86B;
    }
    return kTranscriptAccent;
}

std::vector<DocParagraphShape> paragraphShapes(const be::TranscriptEditState& state) {
    std::vector<DocParagraphShape> out;
    out.reserve(state.paragraphs->size());
    for (const auto& p : *state.paragraphs) out.push_back({p->speaker.has_value(), p->words.size()});
    return out;
}

// Walks the words with a pen: x is the next free place, y the top of the current line. With width
// 100, the default metrics, no speaker and text widths 30, 20 and 10, the line runs from 20 to 80.
// The chips are 34, 24 and 14 wide: the first takes 20 to 54, the second 56 to 80 and just fits,
// the third would start at 82 and wraps 28 px down.
DocLayout layoutTranscript(const std::vector<DocParagraphShape>& paragraphs, const std::vector<double>& textWidths,
                           double width, const DocMetrics& m) {
    DocLayout out;
    out.width = width;
    out.chips.reserve(textWidths.size());
    out.speakerTops.reserve(paragraphs.size());
    const double left = m.padLeft;
    const double right = std::max(left + 1, width - m.padRight);
    const double chipH = m.chipHeight();
    double y = m.padTop;
    std::size_t next = 0;
    for (const auto& p : paragraphs) {
        if (p.hasSpeaker) {
            y += m.speakerAbove;
            out.speakerTops.push_back(y);
            y += m.speakerHeight + m.speakerBelow;
        } else {
            // The placeholder keeps speakerTops in step with the paragraph index.
            out.speakerTops.push_back(-1);
        }
        double x = left;
        bool lineUsed = false;
        for (std::size_t i = 0; i < p.words && next < textWidths.size(); ++i, ++next) {
            const double w = std::max(0.0, textWidths[next]) + 2 * m.chipPadX;
            // Without lineUsed, a chip wider than the line would wrap away from an empty line and
            // leave a gap above itself.
            if (lineUsed && x + w > right) {
                y += chipH + m.lineGap;
                x = left;
            }
            out.chips.push_back({x, y, w, chipH});
            x += w + m.chipGap;
            lineUsed = true;
        }
        if (lineUsed) y += chipH;
        y += m.paragraphGap;
    }
    out.height = y - m.paragraphGap + m.padBottom;
    return out;
}

std::optional<std::size_t> chipAt(const DocLayout& layout, double x, double y) {
    const auto& c = layout.chips;
    // Chips lie in reading order: rows only go down, so the first row below the point starts here.
    auto it = std::partition_point(c.begin(), c.end(), [y](const ChipBox& b) { return b.y + b.h <= y; });
    for (; it != c.end() && it->y <= y; ++it)
        if (it->contains(x, y)) return std::size_t(it - c.begin());
    return std::nullopt;
}

std::pair<std::size_t, std::size_t> chipsBetween(const DocLayout& layout, double top, double bottom) {
    const auto& c = layout.chips;
    auto first = std::partition_point(c.begin(), c.end(), [top](const ChipBox& b) { return b.y + b.h <= top; });
    // Both edges are strict: a chip ending exactly at top or starting exactly at bottom is left
    // out.
    auto last = std::partition_point(first, c.end(), [bottom](const ChipBox& b) { return b.y < bottom; });
    return {std::size_t(first - c.begin()), std::size_t(last - c.begin())};
}

double karaokeScrollValue(const ChipBox& chip, double viewHeight, double docHeight) {
    // A chip at y 1000, 24 high, in a view of 500 over a document of 3000 gives 1012 - 200 = 812,
    // inside the range 0 to 2500.
    const double want = chip.y + chip.h / 2 - 0.4 * viewHeight;
    return std::clamp(want, 0.0, std::max(0.0, docHeight - viewHeight));
}

namespace {

std::uint32_t withOpacity(std::uint32_t argb, double opacity) {
    // 0.38 gives round(96.9) = 97, an alpha byte of 0x61; the colour's own alpha is dropped.
    const auto alpha = static_cast<std::uint32_t>(std::lround(opacity * 255.0));
    return (alpha << 24) | (argb & 0xFFFFFF);
}

}  // namespace

ChipLook chipLookAt(const be::TranscriptEditState& edit, const be::TranscriptReviewState& review, std::size_t index) {
    ChipLook look;
    const auto& flat = *edit.flat;
    if (index >= flat.size()) return look;
    const be::DocWord& w = *flat[index];
    const bool selected = edit.isSelected(index) && !w.removed && !w.locked;
    const bool karaoke = edit.karaoke == index && !w.removed;
    std::optional<be::ReviewHit> hit;
    // Removed and locked words take no finding, so neither the focus fill nor the wave can appear
    // on them.
    if (!w.removed && !w.locked) hit = review.hitAt(static_cast<int>(index));
    const bool focused = hit && review.focused == hit->id;
    // One fill wins: selection over the playhead word, and that over the focused finding.
    if (selected) look.fill = withOpacity(kTranscriptAccent, 0.38);
    else if (karaoke) look.fill = withOpacity(kTranscriptAccent, 0.20);
    else if (focused) look.fill = withOpacity(reviewCategoryColour(hit->category), 0.22);
    look.text = (w.removed || w.locked) ? th::grey : th::lightGrey;
    if (w.removed) {
        look.decoration = ChipDecoration::strike;
        look.decorationColour = kStruckRed;
    } else if (hit) {
        look.decoration = ChipDecoration::wavy;
        look.decorationColour = reviewCategoryColour(hit->category);
    }
    look.italic = w.locked;
    return look;
}

PressKind pressKind(const be::TranscriptEditState& state, std::optional<std::size_t> word, bool shift) {
    if (!word || *word >= state.flat->size()) return PressKind::none;
    // Tested before shift, so a struck word is restored with or without it.
    if ((*state.flat)[*word]->removed) return PressKind::restore;
    return shift ? PressKind::extend : PressKind::select;
}

bool documentTakesKey(const be::TranscriptEditState& state, unsigned keyval, bool repeat) {
    constexpr unsigned kBackSpace = 0xFF08, kDelete = 0xFFFF, kKeypadDelete = 0xFF9F;
    if (repeat || (keyval != kBackSpace && keyval != kDelete && keyval != kKeypadDelete)) return false;
    return state.selectedCuttableCount() > 0;
}

std::int64_t wordSeekFrame(double seconds, double rate) {
    // A NaN rate also fails the comparison and falls back to 25; 2 s then gives frame 50.
    return be::roundToInt(seconds * (rate > 0 ? rate : 25.0));
}

std::string chipText(const std::string& word) {
    std::string out = word;
    // Bytes are swapped one for one, so the length stays the same and a CR LF pair shows as two
    // spaces.
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return out;
}

std::string cutReviewText(const std::string& text, std::size_t limit) {
    std::size_t points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a code point
        // Reached only when one more code point follows, so text of exactly limit points comes
        // back whole. "héllo" with limit 2 stops at byte 3, after the two bytes of é, and gives
        // "hé…".
        if (points == limit) return text.substr(0, i) + "…";
        ++points;
    }
    return text;
}

}  // namespace talvo::ui::editor
