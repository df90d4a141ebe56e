/*
 * Turns transcripts and text-based cuts into JSON and back, and hashes words and segments in
 * keeping with their equality. Reading runs from the outside in: a transcript reads its segments
 * through `list`, each segment reads its words the same way, and every level extends `where` so
 * that a failure names the exact spot. Optional parts that are empty are left out on writing and
 * read back as empty, so both directions must change together. The cut record stands apart and
 * reads through the json helpers with a json::Path.
 */
#include "bloc/editor/transcript_records.hpp"

#include <functional>

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::bloc::editor {

namespace {

// The seed is mixed in shifted as well as plain, so the order of calls matters: swapping a word's
// start and end normally gives another hash. A zero value still changes the seed, because the
// constant is added first.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Must run before any field is read: `find` on a JSON value that is not an object returns `end()`,
// so a list or a number would otherwise pass as a record full of defaults.
void requireObject(const Json& json, const std::string& where) {
    if (!json.is_object()) throw TranscriptFormatError(where + ": expected an object");
}

// Missing or null gives the default; any JSON number reads as a double; anything else fails.
double number(const Json& json, const char* key, const std::string& where) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return 0.0;
    if (!it->is_number()) throw TranscriptFormatError(where + "." + key + ": expected a number");
    return it->get<double>();
}

// Keeps absent and empty apart: a missing key or null gives nullopt, while "" gives an engaged,
// empty string.
std::optional<std::string> optionalText(const Json& json, const char* key, const std::string& where) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw TranscriptFormatError(where + "." + key + ": expected a text");
    return it->get<std::string>();
}

// The fallback stands in for a missing or null key only; an empty string in the JSON is kept as it
// is.
std::string textField(const Json& json, const char* key, const std::string& where, std::string fallback = {}) {
    return optionalText(json, key, where).value_or(std::move(fallback));
}

// Each element of the list under `key` read with `read`; missing or null gives an empty list.
template <class T, class Read>
std::vector<T> list(const Json& json, const char* key, const std::string& where, Read read) {
    std::vector<T> out;
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return out;
    if (!it->is_array()) throw TranscriptFormatError(where + "." + key + ": expected a list");
    out.reserve(it->size());
    // The index goes into the path before the element is read. A number as the text of the second
    // word in the third segment fails with "transcript.segments[2].words[1].text: expected a
    // text".
    for (std::size_t i = 0; i < it->size(); ++i)
        out.push_back(read((*it)[i], where + "." + key + "[" + std::to_string(i) + "]"));
    return out;
}

}  // namespace

// Covers every member that operator== compares, so equal words have equal hashes. A member added
// to the struct belongs here too, or words differing only in it will collide.
std::size_t TranscriptWord::hash() const {
    std::size_t h = std::hash<double>{}(start);
    h = combine(h, std::hash<double>{}(end));
    return combine(h, std::hash<std::string>{}(text));
}

// Members are appended in table order: a project holds tens of thousands of words, and building
// them from initialiser lists would cost several allocations per member.
Json TranscriptWord::toJson() const {
    Json out = Json::object();
    out.get_ref<Json::object_t&>().reserve(3);
    timeline::put(out, "start", start);
    timeline::put(out, "end", end);
    timeline::put(out, "text", text);
    return out;
}

// The values fill the members by position, so their order must follow the declaration. Braces also
// evaluate left to right, so with several bad fields the error names the first of them.
TranscriptWord TranscriptWord::fromJson(const Json& json, const std::string& where) {
    requireObject(json, where);
    return {number(json, "start", where), number(json, "end", where), textField(json, "text", where)};
}

std::size_t TranscriptSegment::hash() const {
    const std::hash<std::optional<std::string>> optionalHash;
    std::size_t h = std::hash<double>{}(start);
    h = combine(h, std::hash<double>{}(end));
    h = combine(h, std::hash<std::string>{}(text));
    h = combine(h, optionalHash(speaker));
    h = combine(h, optionalHash(language));
    // Counting the words keeps hashing cheap for long segments. Two segments that differ only
    // inside their words share a hash and are told apart by operator==.
    return combine(h, words.size());
}

TranscriptSegment TranscriptSegment::copyWith(double newStart, double newEnd, std::vector<TranscriptWord> newWords) const {
    // Positional as well: speaker and language have the same type, so swapping them, here or in
    // the struct, would still compile and silently exchange the two.
    return {newStart, newEnd, text, std::move(newWords), speaker, language};
}

Json TranscriptSegment::toJson() const {
    Json out = Json::object();
    timeline::put(out, "start", start);
    timeline::put(out, "end", end);
    timeline::put(out, "text", text);
    // A segment without words gets no "words" key; `list` reads the missing key as an empty
    // vector, so the segment survives the round trip.
    if (!words.empty()) {
        Json list = Json::array();
        list.get_ref<Json::array_t&>().reserve(words.size());
        for (const auto& w : words) list.push_back(w.toJson());
        timeline::put(out, "words", std::move(list));
    }
    // Tested for presence, not for content: a speaker set to "" is still written and comes back as
    // set.
    if (speaker) timeline::put(out, "speaker", *speaker);
    if (language) timeline::put(out, "language", *language);
    return out;
}

TranscriptSegment TranscriptSegment::fromJson(const Json& json, const std::string& where) {
    requireObject(json, where);
    TranscriptSegment s;
    s.start = number(json, "start", where);
    s.end = number(json, "end", where);
    s.text = textField(json, "text", where);
    s.words = list<TranscriptWord>(json, "words", where,
                                   [](const Json& j, const std::string& w) { return TranscriptWord::fromJson(j, w); });
    s.speaker = optionalText(json, "speaker", where);
    s.language = optionalText(json, "language", where);
    return s;
}

Json MediaTranscript::toJson() const {
    Json list = Json::array();
    for (const auto& s : segments) list.push_back(s.toJson());
    Json out = Json::object();
    timeline::putPath(out, "path", path);
    out["language"] = language;
    out["createdAt"] = formatLocalDateTime(createdAt);
    out["segments"] = std::move(list);
    if (model) out["model"] = *model;
    return out;
}

// Strict about shape except for the date: a wrong type in any other field read here, or a broken
// segment or word, throws and no transcript is returned.
MediaTranscript MediaTranscript::fromJson(const Json& json, DateTime readAt, const std::string& where) {
    requireObject(json, where);
    MediaTranscript t;
    t.path = textField(json, "path", where);
    // The plain text is read first, which also checks its type; the exact form, when there is one,
    // then replaces it.
    if (auto exact = timeline::exactPath(json, "path")) t.path = std::move(*exact);
    t.language = textField(json, "language", where, "unknown");
    // The stamp is informative only: whatever cannot be read as a date becomes the time of reading.
    std::optional<DateTime> created;
    // The type test has to come before `get_ref`, which throws when the value is not a string.
    if (auto it = json.find("createdAt"); it != json.end() && it->is_string())
        created = parseIsoDateTime(it->get_ref<const std::string&>());
    t.createdAt = created.value_or(readAt);
    t.segments = list<TranscriptSegment>(
        json, "segments", where, [](const Json& j, const std::string& w) { return TranscriptSegment::fromJson(j, w); });
    t.model = optionalText(json, "model", where);
    return t;
}

Json TranscriptEdit::toJson() const {
    Json o = Json::object();
    o["id"] = id;
    timeline::putPath(o, "sourcePath", sourcePath);
    // The times pass through json::finite because JSON has no way to write infinity or NaN.
    o["srcStart"] = json::finite(srcStart);
    o["srcEnd"] = json::finite(srcEnd);
    o["text"] = text;
    o["tlLen"] = json::finite(tlLen);
    o["atSeconds"] = json::finite(atSeconds);
    if (!removed.empty()) {
        Json a = Json::array();
        for (const auto& c : removed) a.push_back(c.toJson());
        o["removed"] = std::move(a);
    }
    return o;
}

TranscriptEdit TranscriptEdit::fromJson(const Json& o, const json::Path& at) {
    json::requireObject(o, at);
    TranscriptEdit e;
    // The id is the one required field. The numbers fall back to 0, and a cut without "removed"
    // keeps an empty list, matching what toJson leaves out.
    e.id = json::reqText(o, "id", at);
    e.sourcePath = timeline::optPath(o, "sourcePath", at);
    e.srcStart = json::optNumber(o, "srcStart", at, 0);
    e.srcEnd = json::optNumber(o, "srcEnd", at, 0);
    e.text = json::optText(o, "text", at);
    e.tlLen = json::optNumber(o, "tlLen", at, 0);
    e.atSeconds = json::optNumber(o, "atSeconds", at, 0);
    if (const Json* r = json::find(o, "removed")) {
        const json::Path rp = at.child("removed");
        json::requireArray(*r, rp);
        for (std::size_t i = 0; i < r->size(); ++i)
            e.removed.push_back(timeline::TimelineClip::fromJson((*r)[i], rp.item(i)));
    }
    return e;
}

}  // namespace talvo::bloc::editor
