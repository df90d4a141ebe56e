/*
 * Keeps the programme's text in step with the timeline and the media transcripts, and turns
 * selected words into cuts and struck words into restores. A change in either source rebuilds the
 * whole document and drops the selection and the karaoke word, since both are positions in the
 * replaced flat list. Cuts and restores are only handed to the timeline; the new text comes back
 * through its change notification. Single restores, seeking and the playhead lookup read the live
 * words kept by the last rebuild.
 */
#include "bloc/editor/transcript_edit_cubit.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/editor_text.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor {

namespace {

// The pointer is borrowed from the given timeline state and is good only while that state keeps
// the record.
const TranscriptEdit* findEdit(const TimelineState& s, const std::string& id) {
    for (const auto& e : *s.transcriptEdits)
        if (e->id == id) return e.get();
    return nullptr;
}

std::optional<std::size_t> indexIn(std::int64_t index, std::size_t size) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= size) return std::nullopt;
    return static_cast<std::size_t>(index);
}

}  // namespace

TranscriptEditState TranscriptEditState::copyWith(const Changes& c) const {
    TranscriptEditState s = *this;
    if (c.paragraphs) s.paragraphs = *c.paragraphs;
    if (c.flat) s.flat = *c.flat;
    // An absent value means unchanged, so an empty optional cannot clear a field; that takes the
    // flags below.
    if (c.anchor) s.anchor = c.anchor;
    if (c.focus) s.focus = c.focus;
    if (c.karaoke) s.karaoke = c.karaoke;
    if (c.clearSelection) s.anchor = s.focus = std::nullopt;
    if (c.clearKaraoke) s.karaoke = std::nullopt;
    return s;
}

std::vector<DocWordPtr> TranscriptEditState::selectedWords() const {
    if (!anchor || !focus) return {};
    const std::size_t lo = std::min(*anchor, *focus), hi = std::max(*anchor, *focus);
    // A selection reaching past the list gives no words at all, not the part that exists.
    if (hi >= flat->size()) return {};
    // The end iterator is exclusive, hence the 1: anchor 4 and focus 2 give words 2, 3 and 4.
    return {flat->begin() + static_cast<std::ptrdiff_t>(lo), flat->begin() + static_cast<std::ptrdiff_t>(hi) + 1};
}

std::size_t TranscriptEditState::selectedCuttableCount() const {
    std::size_t n = 0;
    for (const auto& w : selectedWords()) n += !w->removed && !w->locked;
    return n;
}

bool TranscriptEditState::isSelected(std::size_t index) const {
    return anchor && focus && std::min(*anchor, *focus) <= index && index <= std::max(*anchor, *focus);
}

std::vector<CutPiece> groupSelectionIntoPieces(const std::vector<DocWordPtr>& words) {
    std::vector<CutPiece> pieces;
    const DocWord* last = nullptr;
    for (const auto& w : words) {
        if (w->removed || w->locked) continue;
        // `last` is the last word taken, so skipped words do not end a run, while a change of file
        // does: words from files A, A, B, A give three pieces.
        if (!last || w->sourcePath != last->sourcePath) {
            pieces.push_back({w->sourcePath, w->srcStart, w->srcEnd, "", w->tlStart, w->tlEnd});
        }
        CutPiece& p = pieces.back();
        p.srcStart = std::min(p.srcStart, w->srcStart);
        p.srcEnd = std::max(p.srcEnd, w->srcEnd);
        p.tlStart = std::min(p.tlStart, w->tlStart);
        p.tlEnd = std::max(p.tlEnd, w->tlEnd);
        const std::string text = trimText(w->text);
        if (!p.text.empty()) p.text += ' ';
        p.text += text;
        last = w.get();
    }
    return pieces;
}

TranscriptEditCubit::TranscriptEditCubit(TimelineCubit& timeline, MediaTranscriptsCubit& transcripts,
                                         pyrane::core::EventLoop& loop)
    : Cubit(std::make_shared<const TranscriptEditState>(), loop), timeline_(timeline), transcripts_(transcripts) {
    // Fills the document at once, without waiting for the first change of either holder.
    rebuild();
    timelineSub_ = timeline_.listen([this](const auto&) { rebuild(); });
    transcriptsSub_ = transcripts_.listen([this](const auto&) { rebuild(); });
}

TranscriptEditCubit::~TranscriptEditCubit() { close(); }

void TranscriptEditCubit::close() {
    // Both callbacks hold this object's address and emit through it, so they are cancelled before
    // the base closes.
    timelineSub_.cancel();
    transcriptsSub_.cancel();
    Cubit::close();
}

void TranscriptEditCubit::rebuild() {
    const auto& tl = timeline_.current();
    auto doc = buildTranscriptDocument(*transcripts_.state(), *tl.clips, *tl.transcriptEdits);
    std::vector<DocWordPtr> flat;
    for (const auto& p : doc) flat.insert(flat.end(), p->words.begin(), p->words.end());
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < flat.size(); ++i)
        if (!flat[i]->removed) order.push_back(i);
    // karaokeAt halves this list by programme start, so it must stay sorted; struck words have no
    // programme time and are left out above.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return flat[a]->tlStart < flat[b]->tlStart; });
    active_.clear();
    active_.reserve(order.size());
    // Both lists come from the same `order`, so entry n of each means the same word.
    for (auto i : order) active_.push_back(flat[i]);
    activeFlat_ = std::move(order);
    emit(std::make_shared<const TranscriptEditState>(state()->copyWith(
        {.clearKaraoke = true,
         .clearSelection = true,
         .flat = std::make_shared<const std::vector<DocWordPtr>>(std::move(flat)),
         .paragraphs = std::make_shared<const std::vector<DocParagraphPtr>>(std::move(doc))})));
}

void TranscriptEditCubit::selectWord(std::int64_t index) {
    auto i = indexIn(index, state()->flat->size());
    if (!i) return;
    emit(std::make_shared<const TranscriptEditState>(state()->copyWith({.anchor = i, .focus = i})));
}

void TranscriptEditCubit::extendSelectionTo(std::int64_t index) {
    auto i = indexIn(index, state()->flat->size());
    if (!i) return;
    // Without an anchor the selection starts and ends at this word.
    const auto anchor = state()->anchor ? state()->anchor : i;
    emit(std::make_shared<const TranscriptEditState>(state()->copyWith({.anchor = anchor, .focus = i})));
}

void TranscriptEditCubit::deleteSelection() {
    auto pieces = groupSelectionIntoPieces(state()->selectedWords());
    // With nothing selected, or only struck and locked words, the timeline is not called.
    if (pieces.empty()) return;
    timeline_.cutTranscriptRange(std::move(pieces));
}

void TranscriptEditCubit::restore(const DocWord& word) {
    if (!word.editId) return;
    const auto* edit = findEdit(timeline_.current(), *word.editId);
    if (!edit) return;
    // Copied because `edit` points into the timeline state that the restore is about to change.
    const std::string id = edit->id;
    // If source 4 to 5 was cut and the next piece plays source 5 from programme time 4 at normal
    // speed, with its first word at 4.3, the seam is 4, so the pause stays behind the restored
    // part.
    timeline_.restoreTranscriptEdit(id, resolveRestoreSeam(*edit, active_));
}

void TranscriptEditCubit::restoreAll() {
    // Latest in the source first: a cut's way back is found in front of the next live word, which
    // holds only while the source between them plays; a later cut still out would break that.
    std::vector<timeline::Ptr<TranscriptEdit>> edits(timeline_.current().transcriptEdits->begin(), timeline_.current().transcriptEdits->end());
    std::stable_sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a->srcStart > b->srcStart; });
    // Only ids are kept, as each round looks its record up again in the current state.
    std::vector<std::string> ids;
    for (const auto& e : edits) ids.push_back(e->id);
    for (const auto& id : ids) {
        // Each restore changes the clips, so the seam is found against the timeline as it is now;
        // the held document only follows once the change notification arrives.
        const auto& tl = timeline_.current();
        const auto* edit = findEdit(tl, id);
        if (!edit) continue;
        const double seam = resolveRestoreSeam(*edit, activeWords(*transcripts_.state(), *tl.clips));
        timeline_.restoreTranscriptEdit(id, seam);
    }
}

bool TranscriptEditCubit::hasEdits() const { return !timeline_.current().transcriptEdits->empty(); }

void TranscriptEditCubit::karaokeAt(double t) {
    std::optional<std::size_t> found;
    // Signed, so an empty list gives -1 and the loop does not run.
    std::int64_t lo = 0, hi = static_cast<std::int64_t>(active_.size()) - 1;
    // NaN fails both comparisons below and would count as a hit on the middle word, so it finds
    // none.
    while (lo <= hi && !std::isnan(t)) {
        const std::int64_t mid = (lo + hi) / 2;
        const DocWord& w = *active_[static_cast<std::size_t>(mid)];
        // A word's span includes its start but not its end: at 2, a word over 1 to 2 has passed
        // and one over 2 to 3 is found. In a pause the loop runs out.
        if (t < w.tlStart) hi = mid - 1;
        else if (t >= w.tlEnd) lo = mid + 1;
        else {
            // `mid` counts live words only, while the state's index also counts struck ones.
            found = activeFlat_[static_cast<std::size_t>(mid)];
            break;
        }
    }
    if (found == state()->karaoke) return;
    emit(std::make_shared<const TranscriptEditState>(
        state()->copyWith({.clearKaraoke = !found, .karaoke = found})));
}

double TranscriptEditCubit::programTimeForWord(const DocWord& word) const {
    if (!word.removed) return word.tlStart;
    if (!word.editId) return 0;
    const auto* edit = findEdit(timeline_.current(), *word.editId);
    // A word held from an earlier document may name a cut that is no longer recorded; it gives 0.
    return edit ? resolveRestoreSeam(*edit, active_) : 0;
}

}  // namespace talvo::bloc::editor
