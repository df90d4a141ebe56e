#pragma once
// The transcript review's records and pure functions: what is asked for, the numbered lines sent to
// the reviewer, the reader of its findings, and where a finding lies in the document's words.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bloc/editor/editor_text.hpp"
#include "service/engine/json_read.hpp"

namespace talvo::bloc::editor {

enum class ReviewCategory { profanity, controversial, algoRisk, disfluency };
enum class ReviewAction { cut, mute, mark };
enum class ReviewStrength { light, moderate, aggressive };
enum class ReviewStatus { pending, accepted, rejected };

std::string_view reviewCategoryName(ReviewCategory category);
std::optional<ReviewCategory> reviewCategoryFromName(std::string_view name);
std::string_view reviewActionName(ReviewAction action);
std::optional<ReviewAction> reviewActionFromName(std::string_view name);
std::string_view reviewStrengthName(ReviewStrength strength);

struct ReviewHit {
    std::string id;
    int startWord = 0;
    int endWord = 0;
    ReviewCategory category = ReviewCategory::profanity;
    ReviewAction action = ReviewAction::mark;
    std::string quote;
    std::string reason;
    double severity = 0.5;
    ReviewStatus status = ReviewStatus::pending;

    ReviewHit withAction(ReviewAction a) const {
        ReviewHit h = *this;
        h.action = a;
        return h;
    }
    ReviewHit withStatus(ReviewStatus s) const {
        ReviewHit h = *this;
        h.status = s;
        return h;
    }
    bool operator==(const ReviewHit&) const = default;
};

struct ReviewLineWord {
    int i = 0;
    std::string t;
    bool operator==(const ReviewLineWord&) const = default;
};

struct ReviewLine {
    int index = 0;
    double start = 0;
    double end = 0;
    std::string text;
    std::vector<ReviewLineWord> words;
    bool operator==(const ReviewLine&) const = default;
};

struct ProgramRange {
    double start = 0;
    double end = 0;
    bool operator==(const ProgramRange&) const = default;
};

inline constexpr std::size_t kReviewLineMaxWords = 40;

// The findings of a review answer. Throws json::DecodeError when a read key has the wrong type
// (the job client turns that into no answer); elements with a missing or unknown range or category
// are dropped.
std::vector<ReviewHit> parseReviewHits(const std::optional<json::Json>& answer);

// The hits by first word, highest first: cuts with ripple applied in this order leave the
// programme times of the hits still to come where they were.
std::vector<ReviewHit> applyOrder(std::vector<ReviewHit> hits);

namespace review_detail {
// Words come as values or as shared pointers to the document's words.
template <class W>
const auto& word(const W& w) {
    if constexpr (requires { *w; }) return *w;
    else return w;
}
bool endsSentence(std::string_view trimmed);
}  // namespace review_detail

// Numbers the live, unlocked words with text into lines of at most 40 words, closed at ".", "?",
// "!" and "…".
template <class Words>
std::vector<ReviewLine> buildReviewLines(const Words& words) {
    std::vector<ReviewLine> lines;
    ReviewLine open;
    std::vector<std::string> texts;
    auto close = [&] {
        if (open.words.empty()) return;
        open.index = int(lines.size());
        for (std::size_t k = 0; k < open.words.size(); ++k) {
            if (k) open.text += ' ';
            open.text += open.words[k].t;
        }
        lines.push_back(std::move(open));
        open = ReviewLine{};
    };
    int index = 0;
    for (const auto& item : words) {
        const auto& w = review_detail::word(item);
        int at = index++;
        if (w.removed || w.locked) continue;
        std::string text = trimText(w.text);
        if (text.empty()) continue;
        if (open.words.empty()) open.start = w.tlStart;
        open.end = w.tlEnd;
        bool ends = review_detail::endsSentence(text);
        open.words.push_back({at, std::move(text)});
        if (ends || open.words.size() >= kReviewLineMaxWords) close();
    }
    close();
    return lines;
}

// The hit's live, unlocked words; none for a range outside the list.
template <class Words>
auto wordsForHit(const ReviewHit& hit, const Words& words) {
    std::vector<std::decay_t<decltype(*std::begin(words))>> out;
    if (hit.startWord < 0 || hit.endWord < hit.startWord || std::size_t(hit.endWord) >= std::size(words)) return out;
    for (int i = hit.startWord; i <= hit.endWord; ++i) {
        const auto& w = review_detail::word(words[std::size_t(i)]);
        if (!w.removed && !w.locked) out.push_back(words[std::size_t(i)]);
    }
    return out;
}

template <class Words>
std::optional<ProgramRange> programRangeForHit(const ReviewHit& hit, const Words& words) {
    auto found = wordsForHit(hit, words);
    if (found.empty()) return std::nullopt;
    double start = INFINITY, end = -INFINITY;
    for (const auto& item : found) {
        const auto& w = review_detail::word(item);
        start = std::min(start, double(w.tlStart));
        end = std::max(end, double(w.tlEnd));
    }
    if (!std::isfinite(start) || !std::isfinite(end) || end <= start) return std::nullopt;
    return ProgramRange{start, end};
}

}  // namespace talvo::bloc::editor
