#pragma once
// The session's transcripts: each media file's in source time, and the timeline's in programme
// time, with the mapping from one to the other through the file's clips.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bloc/editor/timeline/timeline_state.hpp"
#include "bloc/editor/transcript_records.hpp"
#include "pyrane/core/cubit.hpp"

namespace talvo::bloc::editor {

using TranscriptMap = std::shared_ptr<const std::map<std::string, MediaTranscriptPtr>>;
using SegmentList = std::shared_ptr<const std::vector<TranscriptSegment>>;

class MediaTranscriptsCubit : public pyrane::core::Cubit<TranscriptMap> {
public:
    explicit MediaTranscriptsCubit(pyrane::core::EventLoop& loop = pyrane::core::loop());
    // Replaces the transcript held for the same path.
    void put(MediaTranscriptPtr transcript);
    // A later transcript of the same path wins.
    void restore(const std::vector<MediaTranscriptPtr>& transcripts);
    // The held transcripts in path order, as the project document stores them.
    std::vector<MediaTranscriptPtr> list() const;
};

class TranscriptCubit : public pyrane::core::Cubit<SegmentList> {
public:
    explicit TranscriptCubit(pyrane::core::EventLoop& loop = pyrane::core::loop());
    void setSegments(std::vector<TranscriptSegment> segments);
    void removeAt(std::size_t index);
    void clear();
};

// The list without the segment at `index`; the segments after it move back by its length.
std::vector<TranscriptSegment> shiftAfterRemoval(const std::vector<TranscriptSegment>& segments, std::size_t index);
// Source-time segments of the file at `path` in programme time, each through the first clip of the
// file that plays part of it; words outside the clip collapse onto its edge.
std::vector<TranscriptSegment> mapSegmentsToTimeline(const std::vector<TranscriptSegment>& segments,
                                                     const std::vector<timeline::Ptr<timeline::TimelineClip>>& clips,
                                                     const std::string& path);
// The part of the transcript one clip plays, in programme time; words outside it are dropped.
std::vector<TranscriptSegment> transcriptSliceForClip(const MediaTranscript& transcript,
                                                      const timeline::TimelineClip& clip);

}  // namespace talvo::bloc::editor
