#pragma once
// The title generation dialog's state, free of the toolkit: the suggestions from the transcript,
// the text to add, where the title goes, and what Add does.
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/timeline/title_spec.hpp"
#include "bloc/editor/transcript_records.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
struct PlaybackState;
}  // namespace talvo::bloc::editor

namespace talvo::ui::editor {

// The playhead in seconds: position / rate, with 25 where the rate is not above 0.
double playheadSeconds(const bloc::editor::PlaybackState& playback);
// A title of the default look with that text.
bloc::editor::timeline::TitleSpec defaultTitle(std::string text);

enum class TitleGenShows { empty, done, choosing, none };

class TitleGenModel {
public:
    TitleGenModel(std::vector<bloc::editor::TranscriptSegment> segments, double playhead);

    TitleGenShows shows() const;
    const std::vector<std::string>& suggestions() const { return suggestions_; }
    // The radio mark of suggestion i is filled while the text equals it.
    bool marked(std::size_t i) const { return i < suggestions_.size() && text == suggestions_[i]; }
    // Add and Style and add: only for a text other than white space.
    bool canAdd() const;
    std::string trimmedText() const;
    // Where the title goes: the playhead taken at opening, or after the last clip.
    std::optional<double> at() const;
    double playhead() const { return playhead_; }

    // The default look with the trimmed text added; nothing for a blank text.
    void add(bloc::editor::TimelineCubit& timeline);
    // A title the editor returned.
    void addStyled(bloc::editor::TimelineCubit& timeline, bloc::editor::timeline::TitleSpec spec);

    std::string text;
    bool atPlayhead = true;
    bool added = false;

private:
    std::vector<bloc::editor::TranscriptSegment> segments_;
    std::vector<std::string> suggestions_;
    double playhead_;
};

}  // namespace talvo::ui::editor
