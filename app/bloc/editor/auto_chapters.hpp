#pragma once
// Chapter lists of the programme (from transcript pauses, at intervals, at scene cuts) and their
// two text forms: the metadata file handed to ffmpeg and a list for a video description.
#include <string>
#include <string_view>
#include <vector>

#include "bloc/editor/transcript_records.hpp"

namespace talvo::bloc::editor {

// A chapter runs from `start` (programme seconds) to the next chapter's start, the last one to
// the end of the programme.
struct Chapter {
    double start = 0;
    std::string title;
    bool operator==(const Chapter&) const = default;
};

struct ChapterOptions {
    double gapThresholdSec = 1.5;
    double minChapterSec = 45.0;
};

// The first chapter starts at 0; a new one starts at a segment after a pause of at least the
// threshold once the current chapter is at least the minimum long. Titles come from the
// chapter's first segment.
std::vector<Chapter> buildChapters(const std::vector<TranscriptSegment>& segments, const ChapterOptions& options = {});

// Chapters every `interval` seconds, titled "<prefix> <n>"; a last one less than half an
// interval before the end is folded into the one before. None for a duration or interval ≤ 0,
// and none when that would make more than 100,000 chapters.
std::vector<Chapter> chaptersAtIntervals(std::string_view prefix, double interval, double duration);

// A chapter at 0 and at every scene cut at least `minimum` after the last accepted start.
std::vector<Chapter> chaptersFromScenes(const std::vector<double>& times, std::string_view prefix, double minimum);

// The FFmpeg metadata text (";FFMETADATA1", one [CHAPTER] block per chapter with millisecond
// bounds); chapters without length are left out and titles escaped so none can break a line.
std::string chaptersToFfmetadata(const std::vector<Chapter>& chapters, double duration);

// One "<timestamp> <title>" line per chapter.
std::string chaptersToYouTube(const std::vector<Chapter>& chapters);

namespace detail {
// At most 6 words of `text`, "…" appended when there were more.
std::string title(std::string_view text);
// "m:ss" or "h:mm:ss" of the whole seconds; negative times count as 0.
std::string timestamp(double seconds);
}  // namespace detail

}  // namespace talvo::bloc::editor
