#pragma once
// A transcript of one speaker saying `count` words "w0", "w1", … one after the other, each
// `seconds` long less a 50-ms pause, for tests that edit through the words.
#include <memory>
#include <string>

#include "bloc/editor/transcript_records.hpp"

namespace talvo::ui::testing {

inline std::shared_ptr<const bloc::editor::MediaTranscript> wordTranscript(std::string path, int count, double seconds) {
    bloc::editor::MediaTranscript transcript;
    transcript.path = std::move(path);
    bloc::editor::TranscriptSegment segment;
    segment.speaker = "1";
    segment.end = count * seconds;
    for (int i = 0; i < count; ++i)
        segment.words.push_back({i * seconds, (i + 1) * seconds - 0.05, "w" + std::to_string(i)});
    transcript.segments.push_back(std::move(segment));
    return std::make_shared<const bloc::editor::MediaTranscript>(std::move(transcript));
}

}  // namespace talvo::ui::testing
