/*
 * Turns review state into what a panel displays, through free functions that keep nothing between
 * calls and touch no widget. Categories and actions come from two constant tables: callers walk
 * them in table order or look up one row, and the references handed out stay valid for the whole
 * run. The remaining functions derive texts, slider positions, the bar's fill and a seek frame
 * from their arguments, with a defined answer for values out of range.
 */
#include "ui/widget/editor/transcript/transcript_review_panel_model.hpp"

#include <algorithm>
#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/widget/editor/transcript/transcript_document_model.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
using pyrane::platform::tr;

namespace {

constexpr std::array<ReviewCategoryRow, 4> kCategories{{
    {be::ReviewCategory::profanity, "review_cat_profanity", 0xF0AD},         // a blocked sign
    {be::ReviewCategory::controversial, "review_cat_controversial", 0xF029},  // a report sign
    {be::ReviewCategory::algoRisk, "review_cat_algo_risk", 0xF533},          // a falling trend
    {be::ReviewCategory::disfluency, "review_cat_disfluency", 0xF1D8},       // an ellipsis
}};

constexpr std::array<ReviewActionRow, 3> kActions{{
    {be::ReviewAction::cut, "review_action_cut", support::icons::contentCut},
    {be::ReviewAction::mute, "review_action_mute", support::icons::volumeOff},
    {be::ReviewAction::mark, "review_action_mark", 0xF23B},  // a flag
}};

}  // namespace

const std::array<ReviewCategoryRow, 4>& reviewCategoryRows() { return kCategories; }
const std::array<ReviewActionRow, 3>& reviewActionRows() { return kActions; }

const ReviewCategoryRow& reviewCategoryRow(be::ReviewCategory category) {
    for (const auto& row : kCategories)
        if (row.category == category) return row;
    // A category without a row gets the first one, so the returned reference always points at a
    // real row.
    return kCategories[0];
}

const ReviewActionRow& reviewActionRow(be::ReviewAction action) {
    for (const auto& row : kActions)
        if (row.action == action) return row;
    return kActions[0];
}

bool reviewCategoryOn(const be::TranscriptReviewState& state, be::ReviewCategory category) {
    return std::find(state.categories.begin(), state.categories.end(), category) != state.categories.end();
}

bool reviewRunEnabled(const be::TranscriptReviewState& state, std::size_t words) {
    return words > 0 && !state.categories.empty();
}

std::string reviewFoundText(const be::TranscriptReviewState& state) {
    // The order of the arguments matters: with 3 of 5 hits still pending, tr receives "3" and then
    // "5".
    return tr("review_found", {std::to_string(state.pending().size()), std::to_string(state.hits.size())});
}

std::string reviewAcceptAllText(const be::TranscriptReviewState& state) {
    return tr("review_accept_all", {std::to_string(state.pending().size())});
}

double reviewStrengthPosition(be::ReviewStrength strength) {
    switch (strength) {
        case be::ReviewStrength::light: return 0;
        case be::ReviewStrength::moderate: return 1;
        case be::ReviewStrength::aggressive: return 2;
    }
    // Reached only by a value outside the enumerators; the middle position agrees with what
    // reviewStrengthAt picks for a non-finite position.
    return 1;
}

be::ReviewStrength reviewStrengthAt(double position) {
    // NaN would fail both comparisons below and come out as aggressive, so non-finite input
    // becomes 1, moderate. Otherwise 1.4 rounds to 1, 0.5 rounds up to 1, and 7 is clamped to 2.
    const double p = std::isfinite(position) ? std::clamp(std::round(position), 0.0, 2.0) : 1.0;
    return p < 0.5 ? be::ReviewStrength::light : p < 1.5 ? be::ReviewStrength::moderate : be::ReviewStrength::aggressive;
}

const char* reviewStrengthKey(be::ReviewStrength strength) {
    switch (strength) {
        case be::ReviewStrength::light: return "review_strength_light";
        case be::ReviewStrength::moderate: return "review_strength_moderate";
        case be::ReviewStrength::aggressive: return "review_strength_aggressive";
    }
    return "review_strength_moderate";
}

std::optional<double> reviewProgressFill(double progress) {
    // The negated test also catches NaN, which a plain progress <= 0 would let through.
    if (!(progress > 0)) return std::nullopt;
    return std::min(progress, 1.0);
}

std::optional<std::int64_t> reviewCardSeekFrame(const be::ReviewHit& hit, const be::TranscriptEditCubit& edit,
                                                double rate) {
    const auto& flat = *edit.state()->flat;
    // An index equal to the word count is already outside, so an empty document gives no frame for
    // any hit.
    if (hit.startWord < 0 || std::size_t(hit.startWord) >= flat.size()) return std::nullopt;
    return wordSeekFrame(edit.programTimeForWord(*flat[std::size_t(hit.startWord)]), rate);
}

// Cutting comes before the marks are added, so a shortened quote still has its closing mark.
std::string reviewQuoteText(const std::string& quote) { return "„" + cutReviewText(quote) + "\""; }

}  // namespace talvo::ui::editor
