#pragma once
// The rules of the transcript lists, free of the toolkit: where a row click seeks, how a speaker
// reads, which segment a delete removes, and the geometry of the drawn list (fixed-height rows, so
// tens of thousands of segments cost only the rows in view).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/transcript_records.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
class TranscriptCubit;
}  // namespace talvo::bloc::editor

namespace talvo::ui::editor {

// The frame a click on a segment starting at `start` seeks to: start × rate rounded half away from
// zero, with a rate of 25 when the monitor's is not above 0 or not a number. None for a start that
// is not finite: such a segment cannot say where it is.
std::optional<std::int64_t> segmentSeekFrame(double start, double rate);

// The argument of the speaker chip: the speaker number plus 1 when the whole trimmed text is one
// integer in range, else the text unchanged.
std::string speakerArgument(const std::string& speaker);

// Deletes the segment a row showed: its time range leaves the timeline with ripple (one edit) and
// the segment leaves the transcript. When the transcript no longer holds that segment at that
// index (it changed since the row was drawn), nothing is removed. Answers whether it removed.
bool deleteShownSegment(bloc::editor::TimelineCubit& timeline, bloc::editor::TranscriptCubit& transcript,
                        std::size_t index, const bloc::editor::TranscriptSegment& shown);

inline constexpr double kTranscriptRowHeight = 48;
inline constexpr double kTranscriptTimeColumn = 48;
inline constexpr double kTranscriptDeleteSize = 18;
inline constexpr double kTranscriptRowPad = 8;  // at both sides and above the first line

struct TranscriptBox {
    double x = 0, y = 0, width = 0, height = 0;
    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The drawn list of `count` rows, `width` wide, scrolled by `offset` from its top.
struct TranscriptListGeometry {
    std::size_t count = 0;
    double width = 0;
    bool deletable = false;

    double contentHeight() const { return static_cast<double>(count) * kTranscriptRowHeight; }
    // The top of the row in view coordinates.
    double rowTop(std::size_t row, double offset) const { return static_cast<double>(row) * kTranscriptRowHeight - offset; }
    // The first row that shows at least partly.
    static std::size_t firstVisible(double offset);
    // The row under a point of the view; none beside the rows.
    std::optional<std::size_t> rowAt(double y, double offset) const;
    // The delete button of a row, in view coordinates (empty when rows cannot be deleted).
    TranscriptBox deleteBox(std::size_t row, double offset) const;
    // Whether the point lies on the delete button of the row under it.
    bool onDelete(double x, double y, double offset) const;
    // The largest offset that still fills a view `page` high.
    double maxOffset(double page) const;
};

}  // namespace talvo::ui::editor
