/*
 * Runs a transcript review as a cancellable job and carries the accepted findings over to the
 * timeline. A run numbers the document's words into lines, waits for the job and stores its hits
 * as pending; accepting a hit resolves its word range against the document's current list, changes
 * the timeline and only then updates the status. The token in `running_` identifies the run whose
 * reports and answer still count, so clearing or replacing it cuts off an older run. State changes
 * go out as modified copies through `emit`.
 */
#include "bloc/editor/transcript_review_cubit.hpp"

#include <algorithm>

#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor {

using pyrane::core::Task;
using service::ai::AiCancelToken;

// An empty optional in Changes means "leave as it is", so callers name only what they change.
TranscriptReviewState TranscriptReviewState::copyWith(const Changes& c) const {
    TranscriptReviewState s = *this;
    if (c.actions) s.actions = *c.actions;
    if (c.categories) s.categories = *c.categories;
    if (c.failed) s.failed = *c.failed;
    if (c.focused) s.focused = *c.focused;
    if (c.hits) s.hits = *c.hits;
    if (c.phase) s.phase = *c.phase;
    if (c.progress) s.progress = *c.progress;
    if (c.stage) s.stage = *c.stage;
    if (c.strength) s.strength = *c.strength;
    // Needed because an empty `focused` already means no change. It comes last so that it wins
    // over a focused id given in the same call.
    if (c.clearFocus) s.focused.reset();
    return s;
}

// Returns copies, so callers can go through them while the state is being replaced.
std::vector<ReviewHit> TranscriptReviewState::pending() const {
    std::vector<ReviewHit> out;
    for (const auto& h : hits)
        if (h.status == ReviewStatus::pending) out.push_back(h);
    return out;
}

// Both ends count: a hit on words 4 to 6 covers 6 but not 7. Hits already accepted or rejected no
// longer answer for their words.
std::optional<ReviewHit> TranscriptReviewState::hitAt(int wordIndex) const {
    for (const auto& h : hits)
        if (h.status == ReviewStatus::pending && h.startWord <= wordIndex && wordIndex <= h.endWord) return h;
    return std::nullopt;
}

// `client_` is declared before `api_`, so it already exists when it is passed on here; that order
// must stay.
TranscriptReviewCubit::TranscriptReviewCubit(TranscriptEditCubit& transcript, TimelineCubit& timeline)
    : Cubit(TranscriptReviewState{}),
      transcript_(transcript),
      timeline_(timeline),
      api_(std::make_shared<service::ai::TranscriptReviewApi>(client_)) {}

// The flag is lowered before the cancel, so even a report set off by the cancel itself finds the
// holder gone and leaves it alone.
TranscriptReviewCubit::~TranscriptReviewCubit() {
    *alive_ = false;
    if (running_) running_->cancel();
}

Task<> TranscriptReviewCubit::run() {
    if (state().phase == ReviewPhase::running || state().categories.empty()) co_return;
    // The lines carry positions in `flat`, with skipped words counted too, which is why the hits
    // can later index that list directly.
    auto lines = buildReviewLines(*transcript_.state()->flat);
    if (lines.empty()) co_return;
    AiCancelToken token;
    // Set before the running state goes out, so a listener that calls cancel() in response already
    // finds the token.
    running_ = token;
    emit(state().copyWith({.clearFocus = true, .failed = false, .hits = std::vector<ReviewHit>{},
                           .phase = ReviewPhase::running, .progress = 0.0, .stage = std::string()}));
    // The frame keeps the client and the holder's liveness flag: the holder may be gone when the
    // job ends.
    auto api = api_;
    // `current` tests this flag first because its other checks read members, which must not be
    // touched once the holder is destroyed.
    auto alive = alive_;
    // Reports and answers count only while the holder is open and this run is still the running one.
    auto current = [this, alive, token] { return *alive && !isClosed() && running_ && running_->sameAs(token); };
    auto reviewing = api->run(
        std::move(lines), token, state().categories,
        [this, current](double progress, const std::string& stage) {
            if (current()) emit(state().copyWith({.progress = progress, .stage = stage}));
        },
        state().strength);
    auto hits = co_await reviewing;
    // Nothing of the holder may be used between the wait and this check. It also stops a run that
    // was overtaken by reset() or by a newer run.
    if (!current()) co_return;
    running_.reset();
    if (!hits) {
        // No answer leads back to setup, but it counts as a failure only if the user had not
        // cancelled. The local token still knows this after `running_` is cleared.
        emit(state().copyWith({.failed = !token.isCancelled(), .phase = ReviewPhase::setup, .progress = 0.0,
                               .stage = std::string()}));
        co_return;
    }
    // Overrides are looked up when the answer arrives, so a choice made during the run still
    // applies. Categories without an override keep the reviewer's action.
    for (auto& h : *hits)
        if (auto it = state().actions.find(h.category); it != state().actions.end()) h = h.withAction(it->second);
    // An answer with no hits also lands in results; only a missing answer is treated as failed or
    // cancelled.
    emit(state().copyWith({.hits = std::move(*hits), .phase = ReviewPhase::results, .progress = 1.0, .stage = std::string()}));
}

void TranscriptReviewCubit::cancel() {
    // Only signals the job. The token stays in place, so run() still sees itself as current and
    // returns the state to setup when the job ends.
    if (running_) running_->cancel();
}

void TranscriptReviewCubit::reset() {
    // With the token gone, whatever a run in progress still delivers fails its `current` check and
    // cannot overwrite the fresh state. The chosen categories, strength and actions are kept.
    running_.reset();
    emit(state().copyWith({.clearFocus = true, .failed = false, .hits = std::vector<ReviewHit>{},
                           .phase = ReviewPhase::setup, .progress = 0.0, .stage = std::string()}));
}

// A category switched back on goes to the end of the list. The list may become empty, and run()
// then does nothing.
void TranscriptReviewCubit::toggleCategory(ReviewCategory category) {
    auto categories = state().categories;
    if (auto it = std::find(categories.begin(), categories.end(), category); it != categories.end()) categories.erase(it);
    else categories.push_back(category);
    emit(state().copyWith({.categories = std::move(categories)}));
}

void TranscriptReviewCubit::setStrength(ReviewStrength strength) { emit(state().copyWith({.strength = strength})); }

void TranscriptReviewCubit::setCategoryAction(ReviewCategory category, ReviewAction action) {
    auto actions = state().actions;
    actions[category] = action;
    auto hits = state().hits;
    for (auto& h : hits)
        if (h.status == ReviewStatus::pending && h.category == category) h = h.withAction(action);
    emit(state().copyWith({.actions = std::move(actions), .hits = std::move(hits)}));
}

void TranscriptReviewCubit::setHitAction(const std::string& id, ReviewAction action) {
    auto hits = state().hits;
    for (auto& h : hits)
        if (h.id == id) h = h.withAction(action);
    emit(state().copyWith({.hits = std::move(hits)}));
}

void TranscriptReviewCubit::focus(const std::string& id) {
    const auto& hits = state().hits;
    // An unknown id is ignored, so the focus cannot be set to a hit that is not in the list.
    if (std::none_of(hits.begin(), hits.end(), [&](const ReviewHit& h) { return h.id == id; })) return;
    emit(state().copyWith({.focused = id}));
}

// Returns false when the hit has nothing left to act on, such as when all its words are removed or
// locked; the callers then leave it pending.
bool TranscriptReviewCubit::apply(const ReviewHit& hit, const std::vector<DocWordPtr>& words) {
    switch (hit.action) {
        case ReviewAction::cut: {
            // A cut works from the words themselves rather than from one time span, since the hit
            // may have removed or locked words in between.
            auto pieces = groupSelectionIntoPieces(wordsForHit(hit, words));
            if (pieces.empty()) return false;
            timeline_.cutTranscriptRange(std::move(pieces));
            return true;
        }
        case ReviewAction::mute: {
            // One span from the earliest start to the latest end: words at 2.0–2.4 and 2.5–3.1
            // give 2.0–3.1.
            auto range = programRangeForHit(hit, words);
            if (!range) return false;
            timeline_.applySilenceRanges({Range{range->start, range->end}}, SilenceAction::mute);
            return true;
        }
        case ReviewAction::mark: {
            auto range = programRangeForHit(hit, words);
            if (!range) return false;
            timeline_.addRangeMarker(timeline::RangeMarker{range->start, range->end, hit.quote, "review"});
            return true;
        }
    }
    return false;
}

// Changes all given hits in one emit, and drops the focus whichever hit had it.
void TranscriptReviewCubit::mark(const std::vector<std::string>& ids, ReviewStatus status) {
    auto hits = state().hits;
    for (auto& h : hits)
        if (std::find(ids.begin(), ids.end(), h.id) != ids.end()) h = h.withStatus(status);
    emit(state().copyWith({.clearFocus = true, .hits = std::move(hits)}));
}

void TranscriptReviewCubit::accept(const std::string& id) {
    const auto& hits = state().hits;
    auto it = std::find_if(hits.begin(), hits.end(), [&](const ReviewHit& h) { return h.id == id; });
    if (it == hits.end()) return;
    // The document is rebuilt only after the timeline's change, so this list stays as it was.
    auto words = transcript_.state()->flat;
    // The status comes last: `it` points into the current state's hits, which `mark` replaces.
    if (apply(*it, *words)) mark({id}, ReviewStatus::accepted);
}

void TranscriptReviewCubit::reject(const std::string& id) {
    const auto& hits = state().hits;
    // Without this check an unknown id would still reach `mark` and clear the focus.
    if (std::none_of(hits.begin(), hits.end(), [&](const ReviewHit& h) { return h.id == id; })) return;
    mark({id}, ReviewStatus::rejected);
}

void TranscriptReviewCubit::acceptAllPending() {
    auto words = transcript_.state()->flat;  // every hit resolves against the list as the batch began
    std::vector<std::string> applied;
    // With hits at words 2 and 10, the one at 10 is applied first, so a cut there does not shift
    // the times of word 2. Hits that could not be applied stay pending.
    for (const auto& h : applyOrder(state().pending()))
        if (apply(h, *words)) applied.push_back(h.id);
    if (!applied.empty()) mark(applied, ReviewStatus::accepted);
}

void TranscriptReviewCubit::rejectAll() {
    // The ids are collected first so that one emit settles them all; the timeline is not touched.
    std::vector<std::string> ids;
    for (const auto& h : state().pending()) ids.push_back(h.id);
    mark(ids, ReviewStatus::rejected);
}

void TranscriptReviewCubit::close() {
    // Cancelled before the base closes. From then on `current` fails on isClosed(), so the ending
    // run emits nothing.
    if (running_) running_->cancel();
    Cubit::close();
}

}  // namespace talvo::bloc::editor
