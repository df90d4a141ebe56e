#pragma once
// The transcript document without the toolkit: where every word chip lies, which chip is under a
// point, how a chip looks from the selection, the karaoke word and the review findings, and what
// a press or a key does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bloc/editor/transcript_edit_cubit.hpp"
#include "bloc/editor/transcript_review_cubit.hpp"
#include "ui/widget/editor/chip_box.hpp"

namespace talvo::ui::editor {

inline constexpr std::uint32_t kTranscriptAccent = 0xFF9B6BD6;
inline constexpr std::uint32_t kStruckRed = 0xFFE0726E;

std::uint32_t reviewCategoryColour(bloc::editor::ReviewCategory category);

// Pixel sizes of the document; the chip text height comes from the font.
struct DocMetrics {
    double padLeft = 20, padRight = 20, padTop = 16, padBottom = 40;
    double chipGap = 2, lineGap = 4, paragraphGap = 14;
    double chipPadX = 2, chipPadY = 1;
    double textHeight = 22;  // 15 px at a line height of 1.45
    double speakerAbove = 4, speakerBelow = 6, speakerHeight = 15;
    double chipHeight() const { return textHeight + 2 * chipPadY; }
};

struct DocParagraphShape {
    bool hasSpeaker = false;
    std::size_t words = 0;
};

struct DocLayout {
    std::vector<ChipBox> chips;        // by word index, in reading order
    std::vector<double> speakerTops;   // per paragraph; negative without a speaker line
    double width = 0;
    double height = 0;
};

std::vector<DocParagraphShape> paragraphShapes(const bloc::editor::TranscriptEditState& state);

// Chips flow left to right and wrap at the width; a chip wider than a line gets a line of its own.
// `textWidths` holds one text width per word of the paragraphs, in order.
DocLayout layoutTranscript(const std::vector<DocParagraphShape>& paragraphs, const std::vector<double>& textWidths,
                           double width, const DocMetrics& metrics = {});

// The word whose chip holds the point; none between chips.
std::optional<std::size_t> chipAt(const DocLayout& layout, double x, double y);
// The word indexes [first, last) whose chips meet the rows top..bottom.
std::pair<std::size_t, std::size_t> chipsBetween(const DocLayout& layout, double top, double bottom);
// The scroll value that puts the chip's middle at 40 % of the view, within the scroll range.
double karaokeScrollValue(const ChipBox& chip, double viewHeight, double docHeight);

enum class ChipDecoration { none, strike, wavy };

struct ChipLook {
    std::uint32_t fill = 0;  // 0: no fill
    std::uint32_t text = 0;
    ChipDecoration decoration = ChipDecoration::none;
    std::uint32_t decorationColour = 0;
    bool italic = false;
    bool operator==(const ChipLook&) const = default;
};

ChipLook chipLookAt(const bloc::editor::TranscriptEditState& edit, const bloc::editor::TranscriptReviewState& review,
                    std::size_t index);

enum class PressKind { none, restore, extend, select };
PressKind pressKind(const bloc::editor::TranscriptEditState& state, std::optional<std::size_t> word, bool shift);

// Backspace and Delete cut the selection when it holds a cuttable word; every other key, or those
// two with nothing cuttable, belong to the editor's shortcuts.
bool documentTakesKey(const bloc::editor::TranscriptEditState& state, unsigned keyval, bool repeat);

// The frame a word is sought at: round(seconds × rate), 25 when the rate is not above 0.
std::int64_t wordSeekFrame(double seconds, double rate);

// The word as one line: line breaks in a transcript are shown as spaces.
std::string chipText(const std::string& word);

// Text of the review service cut to `limit` characters (code points) with an ellipsis.
std::string cutReviewText(const std::string& text, std::size_t limit = 2000);

}  // namespace talvo::ui::editor
