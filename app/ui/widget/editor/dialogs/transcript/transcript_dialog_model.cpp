/*
 * Holds the arithmetic and checks behind the transcript lists without touching a widget. All
 * geometry rests on one fixed row height, so a row follows from a coordinate by division and a
 * coordinate from a row by multiplication. A delete compares the segment a row showed with the one
 * now stored before it changes the timeline and the transcript.
 */
#include "ui/widget/editor/dialogs/transcript/transcript_dialog_model.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"

namespace talvo::ui::editor {

std::optional<std::int64_t> segmentSeekFrame(double start, double rate) {
    if (!std::isfinite(start)) return std::nullopt;
    if (!std::isfinite(rate) || !(rate > 0)) rate = 25;
    // A negative start lands on frame 0. With the fallback rate a start of 1.5 gives 37.5, which
    // rounds to 38.
    return std::max<std::int64_t>(0, bloc::editor::roundToInt(start * rate));
}

// For example " 0 " becomes "1", while "2a" comes back unchanged because parsing stops before the
// end. Text that is returned unchanged keeps its outer spaces.
std::string speakerArgument(const std::string& speaker) {
    constexpr const char* kSpace = " \t\r\n\f\v";
    const auto first = speaker.find_first_not_of(kSpace);
    if (first == std::string::npos) return speaker;
    const auto last = speaker.find_last_not_of(kSpace);
    const char* begin = speaker.data() + first;
    const char* end = speaker.data() + last + 1;
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // The whole text must be the number, and one more than it must still be a number.
    if (error != std::errc() || stop != end || value == std::numeric_limits<std::int64_t>::max()) return speaker;
    return std::to_string(value + 1);
}

namespace {

// Times compare as the same when both are not numbers, so a segment with a broken time still
// matches the row that showed it.
bool sameTime(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Compares all the fields, words included, because an index alone may point at another segment
// after a change. The word counts are compared first, which keeps the loop within both lists.
bool sameSegment(const bloc::editor::TranscriptSegment& a, const bloc::editor::TranscriptSegment& b) {
    if (!sameTime(a.start, b.start) || !sameTime(a.end, b.end) || a.text != b.text || a.speaker != b.speaker ||
        a.language != b.language || a.words.size() != b.words.size())
        return false;
    for (std::size_t i = 0; i < a.words.size(); ++i)
        if (!sameTime(a.words[i].start, b.words[i].start) || !sameTime(a.words[i].end, b.words[i].end) ||
            a.words[i].text != b.words[i].text)
            return false;
    return true;
}

}  // namespace

bool deleteShownSegment(bloc::editor::TimelineCubit& timeline, bloc::editor::TranscriptCubit& transcript,
                        std::size_t index, const bloc::editor::TranscriptSegment& shown) {
    const auto list = transcript.state();
    if (!list || index >= list->size() || !sameSegment((*list)[index], shown)) return false;
    // A range that is not a proper one (not finite, empty) leaves the timeline as it is.
    timeline.removeRange(shown.start, shown.end);
    // Runs even when the range left the timeline unchanged, so true means that the segment left
    // the transcript.
    transcript.removeAt(index);
    return true;
}

std::size_t TranscriptListGeometry::firstVisible(double offset) {
    // Written as a negation so that NaN also gives row 0. An offset of 100 gives row 2, whose top
    // lies 4 above the view.
    if (!(offset > 0)) return 0;
    return static_cast<std::size_t>(std::floor(offset / kTranscriptRowHeight));
}

std::optional<std::size_t> TranscriptListGeometry::rowAt(double y, double offset) const {
    const double at = y + offset;
    // NaN, infinite and negative positions must go before the cast, since converting them to an
    // unsigned integer is undefined.
    if (!std::isfinite(at) || at < 0) return std::nullopt;
    const auto row = static_cast<std::size_t>(std::floor(at / kTranscriptRowHeight));
    if (row >= count) return std::nullopt;
    return row;
}

TranscriptBox TranscriptListGeometry::deleteBox(std::size_t row, double offset) const {
    // The empty box contains no point, so onDelete is false everywhere in such a list.
    if (!deletable) return {};
    const double top = rowTop(row, offset);
    // The glyph's square grown by 4 on each side, as paintTranscriptRow highlights it. At a width
    // of 400 the box starts at x 370, 11 below the row's top, and is 26 square.
    return {width - kTranscriptRowPad - kTranscriptDeleteSize - 4, top + (kTranscriptRowHeight - kTranscriptDeleteSize) / 2 - 4,
            kTranscriptDeleteSize + 8, kTranscriptDeleteSize + 8};
}

bool TranscriptListGeometry::onDelete(double x, double y, double offset) const {
    const auto row = rowAt(y, offset);
    return row && deleteBox(*row, offset).contains(x, y);
}

// Twenty rows are 960 high, so a page of 300 allows 660; rows that fit the page allow 0.
double TranscriptListGeometry::maxOffset(double page) const { return std::max(0.0, contentHeight() - page); }

}  // namespace talvo::ui::editor
