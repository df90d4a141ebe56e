/*
 * Builds chapter lists by three routes and renders such lists as text. A list that is not empty
 * opens with a chapter at 0, and only starts are stored: chaptersToFfmetadata takes a chapter's
 * end from the next entry, or from the duration for the last one, so it depends on rising starts.
 * Transcript chapters are titled with the opening words of a segment, the other two kinds with a
 * prefix and a number.
 */
#include "bloc/editor/auto_chapters.hpp"

#include <cmath>
#include <cstdio>

#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/editor_text.hpp"

namespace talvo::bloc::editor {

namespace detail {

std::string title(std::string_view text) {
    constexpr std::size_t kMaxWords = 6;
    const auto words = splitWords(text);
    std::string out;
    for (std::size_t i = 0; i < words.size() && i < kMaxWords; ++i) out += (i ? " " : "") + words[i];
    if (words.size() > kMaxWords) out += "…";
    return out;
}

// 3725.9 is cut to 3725 and gives "1:02:05", while 65 gives "1:05". NaN fails the comparison with
// 0 and so also counts as 0.
std::string timestamp(double seconds) {
    const std::int64_t s = seconds > 0 ? saturatingInt(std::floor(seconds)) : 0;
    const auto h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    char buf[48];
    if (h > 0) std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                             static_cast<long long>(sec));
    else std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(m), static_cast<long long>(sec));
    return buf;
}

}  // namespace detail

std::vector<Chapter> buildChapters(const std::vector<TranscriptSegment>& segments, const ChapterOptions& options) {
    std::vector<Chapter> out;
    if (segments.empty()) return out;
    double chapterStart = 0;
    const std::string* chapterText = &segments.front().text;
    double previousEnd = segments.front().end;
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const auto& s = segments[i];
        // The pause is measured from the segment directly before, the length from the current
        // chapter's start. With the defaults, a pause from 30 to 33 opens nothing because only 33
        // s have passed, and it is not remembered; a later one from 50 to 52 does open a chapter
        // at 52.
        if (s.start - previousEnd >= options.gapThresholdSec && s.start - chapterStart >= options.minChapterSec) {
            out.push_back({chapterStart, detail::title(*chapterText)});
            chapterStart = s.start;
            chapterText = &s.text;
        }
        previousEnd = s.end;
    }
    // The loop stores a chapter only when the next one begins, so the last is still open here.
    out.push_back({chapterStart, detail::title(*chapterText)});
    return out;
}

namespace {

constexpr std::int64_t kMaxChapters = 100000;

std::vector<Chapter> numbered(const std::vector<double>& starts, std::string_view prefix) {
    std::vector<Chapter> out;
    out.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i)
        out.push_back({starts[i], std::string(prefix) + " " + std::to_string(i + 1)});
    return out;
}

}  // namespace

std::vector<Chapter> chaptersAtIntervals(std::string_view prefix, double interval, double duration) {
    if (!(duration > 0) || !(interval > 0) || !std::isfinite(duration)) return {};
    // An interval tiny against the duration would ask for more chapters than memory holds.
    if (saturatingInt(std::ceil(duration / interval)) > kMaxChapters) return {};
    std::vector<double> starts;
    for (double t = 0; t < duration; t += interval) starts.push_back(t);
    // With an interval of 60 and a duration of 200 the starts are 0, 60, 120 and 180; the last
    // would run only 20 s, under half of 60, so it goes and the chapter at 120 runs to the end.
    // The size test keeps the chapter at 0 however short the duration is.
    if (starts.size() >= 2 && duration - starts.back() < interval / 2) starts.pop_back();
    return numbered(starts, prefix);
}

std::vector<Chapter> chaptersFromScenes(const std::vector<double>& times, std::string_view prefix, double minimum) {
    std::vector<double> starts{0.0};
    // The distance counts from the last accepted start, not from the previous cut: with a minimum
    // of 5, cuts at 3, 6 and 9 leave only 0 and 6.
    for (double t : times)
        if (t - starts.back() >= minimum) starts.push_back(t);
    return numbered(starts, prefix);
}

namespace {

// Backslashes first, then the characters the metadata format gives a meaning, then line
// breaks (a carriage return as much as a line feed), each behind a backslash.
std::string escapeMetadata(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '=' || c == ';' || c == '#' || c == '\n' || c == '\r') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string chaptersToFfmetadata(const std::vector<Chapter>& chapters, double duration) {
    std::string out = ";FFMETADATA1\n";
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const auto startMs = roundToInt(chapters[i].start * 1000.0);
        const auto endMs = roundToInt((i + 1 < chapters.size() ? chapters[i + 1].start : duration) * 1000.0);
        // Two starts that round to the same millisecond leave nothing between them. The comparison
        // also drops a chapter whose end lies before its start, such as a last one beyond the
        // duration.
        if (!(startMs < endMs)) continue;
        out += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(startMs) + "\nEND=" + std::to_string(endMs) +
               "\ntitle=" + escapeMetadata(chapters[i].title) + "\n";
    }
    return out;
}

std::string chaptersToYouTube(const std::vector<Chapter>& chapters) {
    std::string out;
    // Trimming removes the blank that an empty title would leave after the timestamp.
    for (const auto& c : chapters) out += trimEnd(detail::timestamp(c.start) + " " + c.title) + "\n";
    return out;
}

}  // namespace talvo::bloc::editor
