/*
 * Turns transcript text into title suggestions by counting words. Each text is lower-cased and cut
 * into tokens, short tokens and stop words are dropped, and the most frequent of the rest become
 * the keywords. These serve twice: joined together they make the first title, and they score the
 * segments whose trimmed text fills the remaining places. Nothing is kept between calls except the
 * constant stop word table.
 */
#include "bloc/editor/title_gen.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "bloc/editor/editor_text.hpp"

namespace talvo::bloc::editor {

namespace {

constexpr std::size_t kMinKeywordLength = 4;
constexpr std::size_t kMaxKeywords = 4;
constexpr std::size_t kMaxSuggestions = 3;

// Expects lower-cased input: an upper-case letter counts as a separator here, so the text must go
// through lowerText first.
bool isTokenChar(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case U'ą': case U'ć': case U'ę': case U'ł': case U'ń': case U'ó': case U'ś': case U'ź': case U'ż':
        case U'ä': case U'ö': case U'ü': case U'ß':
            return true;
        default:
            return false;
    }
}

// Counts characters rather than bytes, so Polish words are not favoured by their UTF-8 size:
// "łódź" is 4 code points but 7 bytes. The loop ends because nextCodePoint moves `at` forward.
std::size_t codePoints(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size(); ++n) nextCodePoint(text, at);
    return n;
}

// Entries must be lower case, since they are compared with lower-cased tokens. The views point at
// string literals, which live as long as the program.
const std::unordered_set<std::string_view>& stopWords() {
    static const std::unordered_set<std::string_view> words{
        "this", "that", "with", "from", "have", "they", "them", "then", "than", "will", "your", "about", "just",
        "like", "what", "when", "where", "which", "were", "been", "into", "over", "some", "more", "very", "also",
        "because", "there", "their", "these", "those", "here", "only", "much", "many", "such",
        "jest", "oraz", "ale", "lub", "czy", "jako", "tego", "tych", "tym", "jak", "tak", "nie", "dla", "przez",
        "które", "która", "który", "być", "sobie", "tutaj", "teraz", "bardzo", "może", "gdzie", "kiedy", "ponieważ"};
    return words;
}

}  // namespace

std::vector<std::string> tokenizeWords(std::string_view text) {
    const auto lower = lowerText(text);
    std::vector<std::string> tokens;
    // npos means no token is open; otherwise this is the byte offset where the open one began.
    std::size_t start = std::string::npos;
    for (std::size_t at = 0; at < lower.size();) {
        const std::size_t begin = at;
        const bool inside = isTokenChar(nextCodePoint(lower, at));
        if (inside && start == std::string::npos) start = begin;
        if (!inside && start != std::string::npos) {
            // `begin` is the offset of the separator itself, so the token stops just before it.
            tokens.push_back(lower.substr(start, begin - start));
            start = std::string::npos;
        }
    }
    // A token that runs to the end of the text has no separator to close it.
    if (start != std::string::npos) tokens.push_back(lower.substr(start));
    return tokens;
}

std::vector<std::string> extractKeywords(const std::vector<std::string>& texts) {
    struct Seen {
        std::size_t count = 0;
        std::size_t first = 0;
    };
    std::unordered_map<std::string, Seen> seen;
    std::vector<std::string> order;
    for (const auto& text : texts) {
        for (auto& token : tokenizeWords(text)) {
            if (codePoints(token) < kMinKeywordLength || stopWords().contains(token)) continue;
            // A token seen before keeps its entry and count; only a new one joins `order`, so that
            // list holds each token once, by first appearance.
            auto [it, added] = seen.try_emplace(token, Seen{0, order.size()});
            if (added) order.push_back(token);
            ++it->second.count;
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        return seen[a].count > seen[b].count;  // ties keep first-seen order
    });
    // Cut only after sorting, or a frequent word that first appears late would be lost.
    if (order.size() > kMaxKeywords) order.resize(kMaxKeywords);
    return order;
}

namespace detail {

std::string capitalize(std::string_view text) { return upperFirst(text); }

std::string trimWords(std::string_view text) {
    constexpr std::size_t kMaxWords = 8;
    const auto words = splitWords(text);
    if (words.empty()) return {};
    std::string out;
    // Words are rejoined with single spaces; a ninth word is left out and only causes the "…".
    for (std::size_t i = 0; i < words.size() && i < kMaxWords; ++i) out += (i ? " " : "") + words[i];
    out = capitalize(out);
    if (words.size() > kMaxWords) out += "…";
    return out;
}

}  // namespace detail

std::vector<std::string> generateTitleSuggestions(const std::vector<TranscriptSegment>& segments) {
    std::vector<std::string> texts;
    texts.reserve(segments.size());
    for (const auto& s : segments) texts.push_back(s.text);
    const auto keywords = extractKeywords(texts);
    if (keywords.empty()) return {};

    std::vector<std::string> suggestions;
    std::string first;
    // Uses three keywords at most, while a fourth still counts in the segment scores below.
    for (std::size_t i = 0; i < keywords.size() && i < 3; ++i) first += (i ? " · " : "") + detail::capitalize(keywords[i]);
    suggestions.push_back(first);

    struct Candidate {
        std::size_t order;
        std::size_t score;
        std::string text;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto tokens = tokenizeWords(segments[i].text);
        // A set, so repeating a keyword adds nothing: with "coffee" and "milk" as keywords,
        // "coffee, coffee" scores 1 and "milk coffee" scores 2.
        const std::set<std::string> present(tokens.begin(), tokens.end());
        const auto score = static_cast<std::size_t>(
            std::count_if(keywords.begin(), keywords.end(), [&](const std::string& k) { return present.contains(k); }));
        if (score > 0) candidates.push_back({i, score, trimText(segments[i].text)});
    }
    // Stable, so segments with equal scores stay in transcript order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    for (const auto& c : candidates) {
        if (suggestions.size() >= kMaxSuggestions) break;
        auto title = detail::trimWords(c.text);
        // Compared after trimming: two long sentences with the same first 8 words give one title,
        // and the next candidate gets the place.
        if (title.empty() || std::find(suggestions.begin(), suggestions.end(), title) != suggestions.end()) continue;
        suggestions.push_back(std::move(title));
    }
    return suggestions;
}

}  // namespace talvo::bloc::editor
