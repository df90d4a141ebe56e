#pragma once
// The transcript document: the programme as text. Every transcribed word the clips play, in
// programme order with the span in which it is heard, grouped into paragraphs by speaker; words a
// transcript cut removed stay as struck words where restoring the cut would put them back.
// Computed whole from the media transcripts, the clips and the transcript edits; holds nothing.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/timeline/timeline_state.hpp"
#include "bloc/editor/transcript_records.hpp"

namespace talvo::bloc::editor {

// One word of the document. Shared and compared by identity: the holder finds a word in its flat
// list by its address.
struct DocWord {
    std::string text;
    std::string sourcePath;
    double srcStart = 0;  // the transcript's own times, not cut to the clip
    double srcEnd = 0;
    double tlStart = -1;  // -1 for a struck word
    double tlEnd = -1;
    bool removed = false;
    bool locked = false;  // its clip is ramped, reversed or frozen: not editable through words
    std::optional<std::string> speaker;
    std::optional<std::string> editId;  // the cut that removed it
    // Of a live word, so a cut's way back in front of it is known: its clip's programme start and
    // the source time played there, the source seconds played per programme second (0 for a locked
    // clip), and where the run of pieces on its track that continue one another's source begins.
    double clipStart = 0;
    double clipSource = 0;
    double pace = 0;
    double runStart = 0;
};
using DocWordPtr = std::shared_ptr<const DocWord>;

struct DocParagraph {
    std::optional<std::string> speaker;
    std::vector<DocWordPtr> words;
};
using DocParagraphPtr = std::shared_ptr<const DocParagraph>;

using TranscriptsByPath = std::map<std::string, MediaTranscriptPtr>;
using TranscriptDocument = std::vector<DocParagraphPtr>;

// Seconds the word offsets 1e-6 and the struck words' place 1e-4 before the seam.
inline constexpr double kWordEpsilon = 0.000001;
inline constexpr double kStruckLead = 0.0001;

// Ramped clips and those played backwards or frozen cannot be cut through words.
bool isClipLocked(const timeline::TimelineClip& clip);
// Source seconds the whole clip plays.
double sourceConsumed(const timeline::TimelineClip& clip);
// Where the clip's material ends in the source.
double coveredSrcEnd(const timeline::TimelineClip& clip);

// The live words of the clips that play transcribed media, sorted by programme start; a file used
// by several clips gives its words once per clip, except where two clips play the same words at the
// same time (a picture and its sound): those are one word, locked when either clip is.
std::vector<DocWordPtr> activeWords(const TranscriptsByPath& transcripts,
                                    const std::vector<timeline::Ptr<timeline::TimelineClip>>& clips);
// The struck words of one cut in source order; one word with the cut's text when the file's
// transcript has none in the range.
std::vector<DocWordPtr> struckWords(const TranscriptsByPath& transcripts, const TranscriptEdit& edit);
// Programme time where the cut goes back: where it was taken out in front of the earliest live word
// of its file that follows it in the source (where the word's pieces play the cut's end, not before
// the run of pieces continuing one another's source that holds the word), else where it was cut.
// `words` are the live words.
double resolveRestoreSeam(const TranscriptEdit& edit, const std::vector<DocWordPtr>& words);

TranscriptDocument buildTranscriptDocument(const TranscriptsByPath& transcripts,
                                           const std::vector<timeline::Ptr<timeline::TimelineClip>>& clips,
                                           const std::vector<timeline::Ptr<TranscriptEdit>>& edits);

}  // namespace talvo::bloc::editor
