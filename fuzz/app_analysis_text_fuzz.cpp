// The analysis tools' readers of outside input: the notes text, timecode and date-time texts,
// the tokenizer, and a project's transcript JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bloc/editor/date_time.hpp"
#include "bloc/editor/multicam_sync.hpp"
#include "bloc/editor/note_timestamps.hpp"
#include "bloc/editor/title_gen.hpp"
#include "bloc/editor/transcript_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace talvo::bloc::editor;
    // Breaking the parser's promise of a non-empty text and a non-negative time traps, which the
    // fuzzer records as a crash.
    for (const auto& stamp : parseNoteTimestamps(text))
        if (stamp.text.empty() || stamp.seconds < 0) __builtin_trap();
    (void)parseTimecode(text, 29.97);
    (void)parseIsoDateTime(text);
    (void)tokenizeWords(text);
    (void)generateTitleSuggestions({{0, 1, std::string(text), {}, {}, {}}});
    // With exceptions turned off, malformed JSON yields a discarded value, so such input ends
    // here.
    const auto json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) return 0;
    // Only the format error is an accepted refusal; another exception type would escape and count
    // as a crash.
    try {
        // An accepted transcript is written out and read again, so toJson runs on fuzzed content
        // too.
        const auto transcript = MediaTranscript::fromJson(json);
        (void)MediaTranscript::fromJson(transcript.toJson());
    } catch (const TranscriptFormatError&) {
    }
    return 0;
}
