/*
 * Reads a reviewer's JSON answer into hits, maps the review enums to and from their wire names,
 * and orders hits for applying. An answer is handled element by element: the word range is
 * truncated and bounded, the names are looked up in the tables, and elements that cannot be placed
 * are dropped while the rest go on. A hit's range is inclusive and counts positions in the word
 * list from which the review lines were numbered.
 */
#include "bloc/editor/transcript_review.hpp"

#include <algorithm>
#include <array>

namespace talvo::bloc::editor {

namespace {

// Each table is indexed by the enum's value, so entries must stay in the order of the enumerators:
// "disfluency" at index 3 is ReviewCategory::disfluency. An enumerator added without a name would
// read past the end.
constexpr std::array<std::string_view, 4> kCategoryNames = {"profanity", "controversial", "algo_risk", "disfluency"};
constexpr std::array<std::string_view, 3> kActionNames = {"cut", "mute", "mark"};
constexpr std::array<std::string_view, 3> kStrengthNames = {"light", "moderate", "aggressive"};

// The match is exact, including case; anything else gives nullopt, and the caller decides what
// that means.
template <class E, std::size_t N>
std::optional<E> byName(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return E(i);
    return std::nullopt;
}

}  // namespace

std::string_view reviewCategoryName(ReviewCategory category) { return kCategoryNames[std::size_t(category)]; }
std::optional<ReviewCategory> reviewCategoryFromName(std::string_view name) {
    return byName<ReviewCategory>(kCategoryNames, name);
}
std::string_view reviewActionName(ReviewAction action) { return kActionNames[std::size_t(action)]; }
std::optional<ReviewAction> reviewActionFromName(std::string_view name) {
    return byName<ReviewAction>(kActionNames, name);
}
std::string_view reviewStrengthName(ReviewStrength strength) { return kStrengthNames[std::size_t(strength)]; }

namespace review_detail {
// Looks only at the very end, so the text must be trimmed first: "Yes. " with its trailing space
// does not count. The ellipsis is compared as a string because it takes three bytes in UTF-8.
bool endsSentence(std::string_view t) {
    return t.ends_with('.') || t.ends_with('?') || t.ends_with('!') || t.ends_with("\xE2\x80\xA6");
}
}  // namespace review_detail

namespace {

// A number truncated to an integer, held within a range that cannot overflow; a huge index
// simply points past every word.
std::optional<long long> wordIndex(const json::Json& o, std::string_view key, const json::Path& at) {
    auto value = json::maybeNumber(o, key, at);
    // NaN has to go before the clamp, which would let it through, and converting it to an integer
    // is undefined.
    if (!value || std::isnan(*value)) return std::nullopt;
    // Truncation is towards zero: 4.9 becomes 4, and -0.5 becomes 0 and so passes as the first
    // word.
    double clamped = std::clamp(std::trunc(*value), -1e15, 1e15);
    return (long long)clamped;
}

}  // namespace

std::vector<ReviewHit> parseReviewHits(const std::optional<json::Json>& answer) {
    std::vector<ReviewHit> hits;
    if (!answer || !answer->is_object()) return hits;
    auto list = answer->find("hits");
    if (list == answer->end() || !list->is_array()) return hits;
    json::Path root = json::kRoot.child("hits");
    for (std::size_t n = 0; n < list->size(); ++n) {
        const auto& e = (*list)[n];
        if (!e.is_object()) continue;
        json::Path at = root.item(n);
        auto start = wordIndex(e, "start_word", at);
        auto end = wordIndex(e, "end_word", at);
        auto categoryName = json::maybeText(e, "category", at);
        auto actionName = json::maybeText(e, "action", at);
        // Every field is read before the element is judged, so a wrong type fails the whole answer
        // even in an element that would have been dropped.
        std::string quote = json::optText(e, "quote", at);
        std::string reason = json::optText(e, "reason", at);
        double severity = json::optNumber(e, "severity", at, 0.5);
        auto category = categoryName ? reviewCategoryFromName(*categoryName) : std::nullopt;
        // An end equal to the start is a valid hit of one word.
        if (!start || !end || !category || *start < 0 || *end < *start) continue;
        // Indices past the 32-bit range point past every word just as well.
        constexpr long long kBeyond = 2'000'000'000;
        ReviewHit hit;
        hit.startWord = int(std::min(*start, kBeyond));
        hit.endWord = int(std::min(*end, kBeyond));
        // `n` counts all elements, dropped ones included, so two hits on the same words still get
        // different ids. The third element on words 5 to 7 becomes "rev_2_5_7".
        hit.id = "rev_" + std::to_string(n) + "_" + std::to_string(*start) + "_" + std::to_string(*end);
        hit.category = *category;
        // Unlike an unknown category, a missing or unknown action keeps the hit and falls back to
        // marking.
        hit.action = actionName ? reviewActionFromName(*actionName).value_or(ReviewAction::mark) : ReviewAction::mark;
        hit.quote = std::move(quote);
        hit.reason = std::move(reason);
        // 1.7 becomes 1.0; NaN gets the same 0.5 as a missing severity.
        hit.severity = std::isnan(severity) ? 0.5 : std::clamp(severity, 0.0, 1.0);
        hits.push_back(std::move(hit));
    }
    return hits;
}

std::vector<ReviewHit> applyOrder(std::vector<ReviewHit> hits) {
    // Stable, so hits with the same first word keep the answer's order: starts 3, 10, 3 become 10,
    // 3, 3 with the earlier 3 still ahead.
    std::stable_sort(hits.begin(), hits.end(), [](const ReviewHit& a, const ReviewHit& b) { return a.startWord > b.startWord; });
    return hits;
}

}  // namespace talvo::bloc::editor
