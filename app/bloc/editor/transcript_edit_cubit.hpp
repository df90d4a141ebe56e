#pragma once
// Transcript-based editing: the programme read as text, a word selection that cuts its media out of
// the timeline, struck words that put it back, and the word spoken at the playhead. The document
// follows every change of the timeline and of the media transcripts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "bloc/editor/transcript_cubits.hpp"
#include "bloc/editor/transcript_cut.hpp"
#include "bloc/editor/transcript_document.hpp"
#include "pyrane/core/cubit.hpp"

namespace talvo::bloc::editor {

class TimelineCubit;

using DocWords = std::shared_ptr<const std::vector<DocWordPtr>>;
using DocParagraphs = std::shared_ptr<const std::vector<DocParagraphPtr>>;

struct TranscriptEditState {
    DocParagraphs paragraphs = std::make_shared<const std::vector<DocParagraphPtr>>();
    DocWords flat = std::make_shared<const std::vector<DocWordPtr>>();  // word indices point here
    std::optional<std::size_t> anchor;                                  // the fixed end of the selection
    std::optional<std::size_t> focus;                                   // the moving end
    std::optional<std::size_t> karaoke;                                 // the word at the playhead

    struct Changes {
        std::optional<std::size_t> anchor;
        bool clearKaraoke = false;
        bool clearSelection = false;
        std::optional<DocWords> flat;
        std::optional<std::size_t> focus;
        std::optional<std::size_t> karaoke;
        std::optional<DocParagraphs> paragraphs;
    };
    // clearSelection and clearKaraoke win over the values given with them.
    TranscriptEditState copyWith(const Changes& c) const;

    // The words between anchor and focus, both included, in document order.
    std::vector<DocWordPtr> selectedWords() const;
    // Selected words that are neither struck nor locked.
    std::size_t selectedCuttableCount() const;
    bool isSelected(std::size_t index) const;
};

// Shared, so states compare by identity and every change is emitted.
using TranscriptEditStatePtr = std::shared_ptr<const TranscriptEditState>;

// Runs of consecutive cuttable words of one media file, in the given order; struck and locked words
// are skipped, and a run goes on across clips of the same file.
std::vector<CutPiece> groupSelectionIntoPieces(const std::vector<DocWordPtr>& words);

class TranscriptEditCubit : public pyrane::core::Cubit<TranscriptEditStatePtr> {
public:
    // Both holders outlive this one (the editor shell closes this one first).
    TranscriptEditCubit(TimelineCubit& timeline, MediaTranscriptsCubit& transcripts,
                        pyrane::core::EventLoop& loop = pyrane::core::loop());
    ~TranscriptEditCubit() override;

    // Out-of-range indices are ignored.
    void selectWord(std::int64_t index);
    void extendSelectionTo(std::int64_t index);
    // Cuts the selected cuttable words' media out of every unlocked track, as one undo step.
    void deleteSelection();
    // Puts back the cut that removed this word, at its restore seam.
    void restore(const DocWord& word);
    // Puts back every recorded cut, each as its own undo step.
    void restoreAll();
    bool hasEdits() const;
    // The word heard at programme time `t`, or none; emits only when it changes.
    void karaokeAt(double t);
    // Where to seek for the word: a live word's start, a struck word's restore seam, else 0.
    double programTimeForWord(const DocWord& word) const;
    // The live words of the document by programme start.
    const std::vector<DocWordPtr>& activeWordIndex() const { return active_; }

    void close() override;

private:
    void rebuild();

    TimelineCubit& timeline_;
    MediaTranscriptsCubit& transcripts_;
    pyrane::core::Subscription timelineSub_;
    pyrane::core::Subscription transcriptsSub_;
    std::vector<DocWordPtr> active_;
    std::vector<std::size_t> activeFlat_;  // each active word's index in the flat list
};

}  // namespace talvo::bloc::editor
