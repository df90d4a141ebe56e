/*
 * Turns a cue into editable form values and back. The constructor writes the times out with two
 * decimals, and result() reads them again through cueTimes() and parseCueTime(), so unreadable
 * text yields a fallback time, not an error. A cue that had both free coordinates keeps them until
 * a position is picked; apply() then replaces the cue in the cubit's list.
 */
#include "ui/widget/editor/dialogs/titles/cue_editor_dialog_model.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "bloc/editor/editor_text.hpp"
#include "ui/support/format_model.hpp"

namespace talvo::ui::editor {

using bloc::editor::SubtitleCue;
using bloc::editor::SubtitlePosition;

// from_chars accepts a leading minus but no plus, so one plus is removed first. A second sign is
// refused, or "+-5" would pass as -5.
std::optional<double> parseCueTime(std::string_view text) {
    const std::string whole = bloc::editor::trimText(text);
    std::string_view t = whole;
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && (t.front() == '+' || t.front() == '-')) return std::nullopt;
    }
    if (t.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    if (error != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

CueTimes cueTimes(std::string_view startText, std::string_view endText) {
    CueTimes t;
    t.start = parseCueTime(startText).value_or(0);
    t.end = parseCueTime(endText).value_or(t.start + 1);
    // A start of "5" with an end of "3" gives 5 and 5.5.
    if (!(t.end > t.start)) t.end = t.start + 0.5;
    return t;
}

bool cueEditorOpens(const bloc::editor::SubtitlesCubit& cues, long index) {
    // The sign is tested before the cast, which would turn -1 into a huge index.
    return index >= 0 && static_cast<std::size_t>(index) < cues.cues().size();
}

CueEditorModel::CueEditorModel(const SubtitleCue& cue)
    : text(cue.text), start(support::fixed(cue.start, 2)), end(support::fixed(cue.end, 2)), color(cue.color),
      bold(cue.bold), italic(cue.italic), position(cue.position), size(cue.fontSize), font(cue.fontName),
      hadFree_(cue.posX.has_value() && cue.posY.has_value()) {}

std::optional<SubtitlePosition> CueEditorModel::activePosition() const {
    if (keepsFreePosition()) return std::nullopt;
    return position;
}

SubtitleCue CueEditorModel::result(const SubtitleCue& now) const {
    const auto times = cueTimes(start, end);
    SubtitleCue cue;
    cue.start = times.start;
    cue.end = times.end;
    cue.text = bloc::editor::trimText(text);
    cue.color = color;
    cue.bold = bold;
    cue.italic = italic;
    cue.position = position;
    // The clamp keeps the rounded size inside 32 bits; 24.6 becomes 25.
    cue.fontSize = static_cast<std::int32_t>(std::lround(std::clamp(size, -1e9, 1e9)));
    cue.fontName = font;
    if (keepsFreePosition()) {
        // Read from the current cue, so coordinates changed since the form was filled are kept.
        cue.posX = now.posX;
        cue.posY = now.posY;
    }
    return cue;
}

void CueEditorModel::apply(bloc::editor::SubtitlesCubit& cues, std::size_t index) const {
    if (index >= cues.cues().size()) return;
    cues.updateCue(index, result(cues.cues()[index]));
}

}  // namespace talvo::ui::editor
