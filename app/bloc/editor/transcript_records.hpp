#pragma once
// The records of spoken words: timed words and phrases, the transcript of one media file and the
// text-based cuts made through them, with their JSON forms. Times are seconds, in source or
// programme time as the holder decides.
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bloc/editor/date_time.hpp"
#include "bloc/editor/timeline/timeline_clip.hpp"
#include "service/engine/json_read.hpp"

namespace talvo::bloc::editor {

using json::Json;

// A record's JSON did not have the expected shape; the message starts with the JSON path.
class TranscriptFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TranscriptWord {
    double start = 0;
    double end = 0;
    std::string text;

    bool operator==(const TranscriptWord&) const = default;
    std::size_t hash() const;
    Json toJson() const;
    // `where` names the object in failure messages ("segments[2].words[0]").
    static TranscriptWord fromJson(const Json& json, const std::string& where = "word");
};

struct TranscriptSegment {
    double start = 0;
    double end = 0;
    std::string text;
    std::vector<TranscriptWord> words;  // may be empty
    std::optional<std::string> speaker;
    std::optional<std::string> language;

    bool operator==(const TranscriptSegment&) const = default;
    // Combines the fields and the number of words, not the words themselves.
    std::size_t hash() const;
    // A copy at new times with new words; text, speaker and language carried over.
    TranscriptSegment copyWith(double newStart, double newEnd, std::vector<TranscriptWord> newWords) const;
    Json toJson() const;
    static TranscriptSegment fromJson(const Json& json, const std::string& where = "segment");
};

// The transcript of one media file, in source time. Held by shared pointer and compared by
// identity; holders find one by its path.
struct MediaTranscript {
    std::string path;
    std::string language = "unknown";
    DateTime createdAt{};
    std::vector<TranscriptSegment> segments;
    std::optional<std::string> model;

    Json toJson() const;
    // A missing or unreadable "createdAt" reads as `readAt` (the time of reading).
    static MediaTranscript fromJson(const Json& json, DateTime readAt = nowDateTime(),
                                    const std::string& where = "transcript");
};

using MediaTranscriptPtr = std::shared_ptr<const MediaTranscript>;

// One text-based cut, with the clip pieces it took out (under the ids they had before the cut).
struct TranscriptEdit {
    std::string id;
    std::string sourcePath;
    double srcStart = 0;
    double srcEnd = 0;
    std::string text;
    double tlLen = 0;
    double atSeconds = 0;
    std::vector<timeline::TimelineClip> removed;

    Json toJson() const;
    static TranscriptEdit fromJson(const Json& object, const json::Path& at = json::kRoot);
};

}  // namespace talvo::bloc::editor

template <>
struct std::hash<talvo::bloc::editor::TranscriptWord> {
    std::size_t operator()(const talvo::bloc::editor::TranscriptWord& w) const { return w.hash(); }
};
template <>
struct std::hash<talvo::bloc::editor::TranscriptSegment> {
    std::size_t operator()(const talvo::bloc::editor::TranscriptSegment& s) const { return s.hash(); }
};
