#pragma once
// Range arithmetic of the assistant's montage: the ranges to remove folded into a clean list,
// and the transcript re-timed after cuts and after a lead range moved to the front.
#include <vector>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/transcript_records.hpp"

namespace talvo::bloc::editor {

// Empty and reversed ranges dropped, the rest sorted by start and merged where they overlap or
// touch.
std::vector<Range> mergeRanges(const std::vector<Range>& ranges);

// The segments whose flag is true (a missing flag counts as false), each moved earlier by the
// lengths of the dropped segments before it; pauses between segments are not counted.
std::vector<TranscriptSegment> rippleAfterCuts(const std::vector<TranscriptSegment>& segments,
                                               const std::vector<bool>& keep);

// Every segment re-timed after the programme range leadStart..leadEnd moved to time 0, each
// placed by its start alone; the list order is kept.
// A list handed over by move is re-timed where it is.
std::vector<TranscriptSegment> shiftSegmentsForLead(std::vector<TranscriptSegment> segments, double leadStart,
                                                    double leadEnd);

}  // namespace talvo::bloc::editor
