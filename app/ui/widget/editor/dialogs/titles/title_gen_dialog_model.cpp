/*
 * Turns transcript segments into title suggestions and puts the chosen text on the timeline as a
 * title clip. The constructor generates the suggestions once and preselects the first; after that
 * the public text and flags are the state, and shows(), canAdd() and at() work out their answers
 * from it on each call. add() ends in addStyled(), which makes the one timeline call and marks the
 * dialog as done.
 */
#include "ui/widget/editor/dialogs/titles/title_gen_dialog_model.hpp"

#include "bloc/editor/editor_text.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/title_gen.hpp"

namespace talvo::ui::editor {

using bloc::editor::timeline::TitleAlign;
using bloc::editor::timeline::TitleSpec;

double playheadSeconds(const bloc::editor::PlaybackState& playback) {
    const double rate = playback.rate > 0 ? playback.rate : 25.0;
    return static_cast<double>(playback.position) / rate;
}

TitleSpec defaultTitle(std::string text) {
    TitleSpec s;
    s.text = std::move(text);
    s.fontFamily = "";
    s.fontSize = 80;
    s.color = 0xFFFFFFFF;
    s.outlineColor = 0xFF000000;
    s.outline = 2;
    s.align = TitleAlign::center;
    s.bold = false;
    s.shadow = false;
    s.shadowColor = 0x96000000;
    s.gradient = false;
    s.gradientColor = 0xFF000000;
    s.offsetX = 0;
    s.offsetY = 0;
    s.items = {};
    return s;
}

TitleGenModel::TitleGenModel(std::vector<bloc::editor::TranscriptSegment> segments, double playhead)
    : segments_(std::move(segments)), playhead_(playhead) {
    // Reads the member, because the parameter has already been moved from.
    if (!segments_.empty()) suggestions_ = bloc::editor::generateTitleSuggestions(segments_);
    if (!suggestions_.empty()) text = suggestions_.front();
}

TitleGenShows TitleGenModel::shows() const {
    // The order matters: added is tested before the suggestions, so a hand-typed title still ends
    // in done when nothing was suggested.
    if (segments_.empty()) return TitleGenShows::empty;
    if (added) return TitleGenShows::done;
    return suggestions_.empty() ? TitleGenShows::none : TitleGenShows::choosing;
}

std::string TitleGenModel::trimmedText() const { return bloc::editor::trimText(text); }

bool TitleGenModel::canAdd() const { return !trimmedText().empty(); }

std::optional<double> TitleGenModel::at() const {
    if (atPlayhead) return playhead_;
    return std::nullopt;
}

void TitleGenModel::add(bloc::editor::TimelineCubit& timeline) {
    auto t = trimmedText();
    if (t.empty()) return;
    addStyled(timeline, defaultTitle(std::move(t)));
}

void TitleGenModel::addStyled(bloc::editor::TimelineCubit& timeline, TitleSpec spec) {
    timeline.addTitleClip(std::move(spec), at());
    added = true;
}

}  // namespace talvo::ui::editor
