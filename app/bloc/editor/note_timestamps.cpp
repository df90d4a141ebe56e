#include "bloc/editor/note_timestamps.hpp"

#include <charconv>
#include <optional>
#include <string>

namespace talvo::bloc::editor {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordOrColon(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

struct Match {
    std::size_t end;
    double seconds;
};

// Two digits, the first 0-5, at `at`.
bool sixtyPart(std::string_view s, std::size_t at) {
    return at + 1 < s.size() && s[at] >= '0' && s[at] <= '5' && isDigit(s[at + 1]);
}

int twoDigits(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

// The pattern tried at `start` the way a backtracking matcher would: the optional seconds part
// first with it and then without, and for each the optional fraction first with it and then
// without, the first arrangement whose end is not followed by a word character or a colon
// winning. The first group is as many digits (one or two) as stand there: taking fewer would
// leave a digit where the colon must be.
std::optional<Match> matchAt(std::string_view s, std::size_t start) {
    if (start > 0 && isWordOrColon(s[start - 1])) return std::nullopt;
    std::size_t at = start;
    if (at >= s.size() || !isDigit(s[at])) return std::nullopt;
    int first = s[at++] - '0';
    if (at < s.size() && isDigit(s[at])) first = first * 10 + (s[at++] - '0');
    if (at >= s.size() || s[at] != ':' || !sixtyPart(s, at + 1)) return std::nullopt;
    const int second = twoDigits(s, at + 1);
    at += 3;
    const bool canHaveThird = at < s.size() && s[at] == ':' && sixtyPart(s, at + 1);
    const auto freeAfter = [&](std::size_t end) { return end >= s.size() || !isWordOrColon(s[end]); };
    for (const bool withThird : {true, false}) {
        if (withThird && !canHaveThird) continue;
        const std::size_t base = withThird ? at + 3 : at;
        const double whole =
            withThird ? first * 3600.0 + second * 60.0 + twoDigits(s, at + 1) : first * 60.0 + second;
        // With the fraction: all its digits (fewer would leave a digit right after the match).
        if (base < s.size() && (s[base] == '.' || s[base] == ',') && base + 1 < s.size() && isDigit(s[base + 1])) {
            std::size_t end = base + 1;
            while (end < s.size() && isDigit(s[end])) ++end;
            if (freeAfter(end)) {
                // The fraction is the number "0." followed by its digits, rounded once.
                const std::string decimal = "0." + std::string(s.substr(base + 1, end - base - 1));
                double fraction = 0;
                std::from_chars(decimal.data(), decimal.data() + decimal.size(), fraction);
                return Match{end, whole + fraction};
            }
        }
        if (freeAfter(base)) return Match{base, whole};
    }
    return std::nullopt;
}

}  // namespace

std::vector<NoteTimestamp> parseNoteTimestamps(std::string_view text) {
    std::vector<NoteTimestamp> out;
    for (std::size_t at = 0; at < text.size();) {
        if (auto m = matchAt(text, at)) {
            out.push_back({m->seconds, std::string(text.substr(at, m->end - at))});
            at = m->end;
        } else {
            ++at;
        }
    }
    return out;
}

}  // namespace talvo::bloc::editor
