/*
 * Holds the style form's logic without widgets: the presets, the mapping of a stored font or size
 * to what a control can show, and the exchange of the working style with the holders.
 */
#include "ui/widget/editor/dialogs/titles/subtitle_style_dialog_model.hpp"

#include <algorithm>

namespace talvo::ui::editor {

using bloc::editor::SubtitlePosition;
using bloc::editor::SubtitleStyle;

// Built on the first call and kept from then on, so references to an entry stay valid.
const std::vector<SubtitlePreset>& subtitlePresets() {
    static const std::vector<SubtitlePreset> presets = [] {
        auto style = [](int size, const char* font, bool bold, bool box) {
            SubtitleStyle s;
            s.color = 0xFFFFFFFF;
            s.bold = bold;
            s.italic = false;
            s.position = SubtitlePosition::bottom;
            s.fontSize = size;
            s.fontName = font;
            s.outlineColor = 0xFF000000;
            s.box = box;
            return s;
        };
        return std::vector<SubtitlePreset>{{"Domyślny", style(48, "Arial", false, false)},
                                           {"Kino", style(56, "DejaVu Serif", false, false)},
                                           {"YouTube", style(44, "Arial", true, true)},
                                           {"Minimal", style(34, "DejaVu Sans", false, false)}};
    }();
    return presets;
}

std::string shownSubtitleFont(const std::string& font) {
    // The match is exact, so "arial" takes the fallback as well.
    for (const char* f : kSubtitleFonts)
        if (font == f) return font;
    return kSubtitleFonts[0];
}

double subtitleSizeHandle(double size) {
    // Written as a negated test so that NaN also lands on 20; otherwise 12 gives 20, 56 stays and
    // 250 gives 100.
    if (!(size >= kSubtitleSizeMin)) return kSubtitleSizeMin;
    return std::min<double>(size, kSubtitleSizeMax);
}

void SubtitleStyleForm::choosePreset(std::size_t index) {
    // An index past the end leaves the working style as it was.
    if (index < subtitlePresets().size()) s = subtitlePresets()[index].style;
}

void SubtitleStyleForm::applyToAll(bloc::editor::SubtitleStyleCubit& styles, bloc::editor::SubtitlesCubit& cues) const {
    styles.set(s);
    cues.applyStyle(s);
}

void SubtitleStyleForm::undo(bloc::editor::SubtitleStyleCubit& styles) {
    styles.undo();
    // Read after the step, so the form gets the style the holder has now.
    s = styles.state();
}

void SubtitleStyleForm::redo(bloc::editor::SubtitleStyleCubit& styles) {
    styles.redo();
    s = styles.state();
}

}  // namespace talvo::ui::editor
