#pragma once
// The Transcript page without the toolkit: its sizes, the compact preview's height, the cut
// button's label and the playhead the karaoke word follows.
#include <optional>
#include <string>

namespace talvo::ui::editor {

inline constexpr double kTranscriptMonitorWidth = 460;
inline constexpr double kTranscriptReviewWidth = 300;
inline constexpr double kTranscriptCompactTimeline = 104;

// The preview's height in a compact middle area `available` px high: 0.3 of it within 140..240;
// none when 0.3 of it is below 140.
std::optional<double> compactTranscriptPreviewHeight(double available);

// "Cut selection" with no cuttable word selected, "Cut {n} words" otherwise.
std::string transcriptCutLabel(std::size_t cuttable);

// The playhead in seconds, a rate not above 0 counting as 25.
double transcriptPlayheadSeconds(long long position, double rate);

}  // namespace talvo::ui::editor
