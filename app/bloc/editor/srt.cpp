#include "bloc/editor/srt.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "bloc/editor/editor_text.hpp"

namespace talvo::bloc::editor {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isGap(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n'; }
bool isBlankLine(std::string_view line) {
    for (char c : line)
        if (!isBlank(c)) return false;
    return true;
}
bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isDigit(c)) return false;
    return true;
}
// Whether the line is empty once trimmed, without copying it.
bool blankAfterTrim(std::string_view line) {
    for (std::size_t at = 0; at < line.size();)
        if (!isWhiteSpace(nextCodePoint(line, at))) return false;
    return true;
}
int digitsValue(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// A time starting at `at`: H or HH, ":", MM, ":", SS, "," or ".", one to three fraction digits
// (as many as there are). Answers the seconds and moves `at` past the time.
std::optional<double> timeForward(std::string_view s, std::size_t& at) {
    std::size_t i = at;
    auto digits = [&](std::size_t least, std::size_t most) -> std::optional<std::string_view> {
        std::size_t begin = i;
        while (i < s.size() && i - begin < most && isDigit(s[i])) ++i;
        if (i - begin < least) return std::nullopt;
        return s.substr(begin, i - begin);
    };
    auto hours = digits(1, 2);
    if (!hours || i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    auto minutes = digits(2, 2);
    if (!minutes || i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    auto seconds = digits(2, 2);
    if (!seconds || i >= s.size() || (s[i] != ',' && s[i] != '.')) return std::nullopt;
    ++i;
    auto fraction = digits(1, 3);
    if (!fraction) return std::nullopt;
    int ms = digitsValue(*fraction);
    for (std::size_t k = fraction->size(); k < 3; ++k) ms *= 10;
    at = i;
    return digitsValue(*hours) * 3600.0 + digitsValue(*minutes) * 60.0 + digitsValue(*seconds) + ms / 1000.0;
}

// The start of a time that ends right at `end` (its fraction running up to it), if there is one.
std::optional<std::size_t> timeEndingAt(std::string_view s, std::size_t end) {
    std::size_t i = end, n = 0;
    while (i > 0 && n < 4 && isDigit(s[i - 1])) --i, ++n;
    if (n < 1 || n > 3) return std::nullopt;
    // SS, MM and the separators before the fraction.
    if (i < 8) return std::nullopt;
    std::size_t p = i - 1;
    if (s[p] != ',' && s[p] != '.') return std::nullopt;
    if (!isDigit(s[p - 1]) || !isDigit(s[p - 2]) || s[p - 3] != ':' || !isDigit(s[p - 4]) || !isDigit(s[p - 5]) ||
        s[p - 6] != ':' || !isDigit(s[p - 7]))
        return std::nullopt;
    std::size_t begin = p - 7;
    if (begin > 0 && isDigit(s[begin - 1])) --begin;
    return begin;
}

// The first "start --> end" anywhere in the line. Every arrow is looked at once, with a bounded
// look to either side, so a long line costs one pass.
std::optional<std::pair<double, double>> timing(std::string_view line) {
    for (std::size_t arrow = line.find("-->"); arrow != std::string_view::npos; arrow = line.find("-->", arrow + 1)) {
        std::size_t left = arrow;
        while (left > 0 && isGap(line[left - 1])) --left;
        auto begin = timeEndingAt(line, left);
        if (!begin) continue;
        std::size_t right = arrow + 3;
        while (right < line.size() && isGap(line[right])) ++right;
        std::size_t at = *begin;
        auto start = timeForward(line, at);
        auto end = timeForward(line, right);
        if (start && end) return std::pair{*start, *end};
    }
    return std::nullopt;
}

// A tag is "<" followed by a letter or "/", up to the next ">". Any other "<" is text (such as
// "speed < 50"), and so is a tag-shaped run without a ">" after it.
std::string withoutTags(std::string_view text) {
    auto opensTag = [&](std::size_t at) {
        if (at + 1 >= text.size()) return false;
        char c = text[at + 1];
        return c == '/' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1)) {
        if (!opensTag(open)) continue;
        std::size_t close = text.find('>', open);
        if (close == std::string_view::npos) break;
        out.append(text.substr(at, open - at));
        at = close + 1;
        open = close;
    }
    out.append(text.substr(at));
    return out;
}

void readBlock(const std::vector<std::string_view>& raw, std::vector<SubtitleCue>& cues) {
    std::vector<std::string_view> lines;
    for (auto l : raw)
        if (!blankAfterTrim(l)) lines.push_back(l);
    if (lines.empty()) return;
    std::size_t t = allDigits(trimText(lines[0])) ? 1 : 0;
    if (t >= lines.size()) return;
    auto times = timing(lines[t]);
    if (!times) return;
    std::string joined;
    for (std::size_t i = t + 1; i < lines.size(); ++i) {
        if (i > t + 1) joined += '\n';
        joined.append(lines[i]);
    }
    std::string text = trimText(withoutTags(joined));
    if (text.empty()) return;
    SubtitleCue cue;
    cue.start = times->first;
    cue.end = times->second;
    cue.text = std::move(text);
    cues.push_back(std::move(cue));
}

}  // namespace

std::vector<SubtitleCue> parseSrt(std::string_view input) {
    std::string text;
    text.reserve(input.size());
    for (std::size_t at = 0; at < input.size();) {
        std::size_t crlf = input.find("\r\n", at);
        if (crlf == std::string_view::npos) crlf = input.size();
        text.append(input.substr(at, crlf - at));
        at = crlf + 1;  // the line feed stays
    }
    // A line of nothing but spaces and tabs between two line feeds ends a block. Any other line
    // that trims to nothing is dropped inside its block, so both read alike.
    std::vector<SubtitleCue> cues;
    std::vector<std::string_view> block;
    std::string_view rest = text;
    bool first = true;
    while (true) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        bool separator = !first && nl != std::string_view::npos && isBlankLine(line);
        first = false;
        if (separator) {
            readBlock(block, cues);
            block.clear();
        } else {
            block.push_back(line);
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    readBlock(block, cues);
    return sortedByStart(std::move(cues));
}

std::string srtTime(double seconds) {
    if (!(seconds > 0)) seconds = 0;  // negative and NaN alike
    double rounded = std::round(seconds * 1000.0);
    // Far beyond any timeline; keeps the integer conversion defined.
    if (rounded > 9.0e15) rounded = 9.0e15;
    auto ms = static_cast<std::int64_t>(rounded);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return buf;
}

std::string toSrt(const std::vector<SubtitleCue>& cues) {
    std::string out;
    std::size_t n = 0;
    for (const auto& cue : sortedByStart(cues)) {
        out += std::to_string(++n);
        out += '\n';
        out += srtTime(cue.start);
        out += " --> ";
        out += srtTime(cue.end);
        out += '\n';
        // An empty or blank line would end the cue when the file is read back and lose the rest of
        // its text; the reader drops such lines anyway, so they are left out.
        std::string_view text = cue.text;
        bool wrote = false;
        while (true) {
            std::size_t nl = text.find('\n');
            std::string_view line = text.substr(0, nl);
            if (!blankAfterTrim(line)) {
                if (wrote) out += '\n';
                out.append(line);
                wrote = true;
            }
            if (nl == std::string_view::npos) break;
            text.remove_prefix(nl + 1);
        }
        out += "\n\n";
    }
    return out;
}

}  // namespace talvo::bloc::editor
