#pragma once
// The review panel without the toolkit: the categories and actions it lists, when a run may start,
// the count texts, the progress bar's fill and where a card seeks.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "bloc/editor/transcript_review_cubit.hpp"

namespace talvo::ui::editor {

struct ReviewCategoryRow {
    bloc::editor::ReviewCategory category;
    const char* labelKey;  // the description is the label key + "_desc"
    char32_t icon;
};
struct ReviewActionRow {
    bloc::editor::ReviewAction action;
    const char* labelKey;
    char32_t icon;
};

const std::array<ReviewCategoryRow, 4>& reviewCategoryRows();
const std::array<ReviewActionRow, 3>& reviewActionRows();
const ReviewCategoryRow& reviewCategoryRow(bloc::editor::ReviewCategory category);
const ReviewActionRow& reviewActionRow(bloc::editor::ReviewAction action);

bool reviewCategoryOn(const bloc::editor::TranscriptReviewState& state, bloc::editor::ReviewCategory category);
// A run needs words to read and at least one category.
bool reviewRunEnabled(const bloc::editor::TranscriptReviewState& state, std::size_t words);
// "Awaiting your call: {pending} of {all}".
std::string reviewFoundText(const bloc::editor::TranscriptReviewState& state);
// "Accept all ({pending})".
std::string reviewAcceptAllText(const bloc::editor::TranscriptReviewState& state);
// The strength slider: the position of a strength, and the strength at a position (rounded, 0..2).
double reviewStrengthPosition(bloc::editor::ReviewStrength strength);
bloc::editor::ReviewStrength reviewStrengthAt(double position);
const char* reviewStrengthKey(bloc::editor::ReviewStrength strength);
// The filled share of the running view's bar; none for the indeterminate animation.
std::optional<double> reviewProgressFill(double progress);
// The frame a card seeks to: none when its first word lies outside the document's words.
std::optional<std::int64_t> reviewCardSeekFrame(const bloc::editor::ReviewHit& hit,
                                                const bloc::editor::TranscriptEditCubit& edit, double rate);
// The quote between „ and ", cut with an ellipsis when the service sent too much.
std::string reviewQuoteText(const std::string& quote);

}  // namespace talvo::ui::editor
