#include "bloc/editor/source_mapping.hpp"

namespace talvo::bloc::editor {

std::vector<SourceSpan> sourceSpansOf(const std::vector<timeline::TimelineClip>& clips, std::string_view path) {
    std::vector<SourceSpan> spans;
    for (const auto& c : clips)
        if (!c.title && c.path && *c.path == path) spans.push_back({c.start, c.duration, c.sourceStart});
    return spans;
}

std::vector<Range> mapSilencesToTimeline(const std::vector<Range>& ranges,
                                         const std::vector<timeline::TimelineClip>& clips, std::string_view path) {
    return mapThroughSpans(ranges, sourceSpansOf(clips, path));
}

std::vector<AdaptiveSilenceRange> mapAdaptiveSilencesToTimeline(const std::vector<AdaptiveSilenceRange>& ranges,
                                                                const std::vector<timeline::TimelineClip>& clips,
                                                                std::string_view path) {
    return mapThroughSpans(ranges, sourceSpansOf(clips, path));
}

std::vector<Highlight> mapHighlightsToTimeline(const std::vector<Highlight>& highlights,
                                               const std::vector<timeline::TimelineClip>& clips,
                                               std::string_view path) {
    return mapThroughSpans(highlights, sourceSpansOf(clips, path));
}

}  // namespace talvo::bloc::editor
