#pragma once
// The subtitle style dialog's working style and the choices it offers, free of the toolkit; the
// colour, font and position lists also serve the cue editor.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bloc/editor/subtitles.hpp"

namespace talvo::ui::editor {

inline constexpr std::array<std::uint32_t, 6> kSubtitleTextColours{0xFFFFFFFF, 0xFFFFEB3B, 0xFF4CAF50,
                                                                  0xFF03A9F4, 0xFFFF5252, 0xFF000000};
inline constexpr std::array<std::uint32_t, 4> kSubtitleOutlineColours{0xFF000000, 0xFFFFFFFF, 0xFFFF5252, 0xFF03A9F4};
inline constexpr std::array<const char*, 4> kSubtitleFonts{"Arial", "DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"};
inline constexpr std::array<bloc::editor::SubtitlePosition, 3> kSubtitlePositions{
    bloc::editor::SubtitlePosition::bottom, bloc::editor::SubtitlePosition::top,
    bloc::editor::SubtitlePosition::center};
inline constexpr int kSubtitleSizeMin = 20;
inline constexpr int kSubtitleSizeMax = 100;

struct SubtitlePreset {
    std::string name;
    bloc::editor::SubtitleStyle style;
};
const std::vector<SubtitlePreset>& subtitlePresets();

// What a font drop-down shows: the font when it is one of the four, else "Arial" (the stored
// name is not changed by that).
std::string shownSubtitleFont(const std::string& font);
// Where a size slider's handle stands: the size kept within 20..100.
double subtitleSizeHandle(double size);

class SubtitleStyleForm {
public:
    explicit SubtitleStyleForm(const bloc::editor::SubtitleStyleCubit& styles) : s(styles.state()) {}

    void choosePreset(std::size_t index);
    void save(bloc::editor::SubtitleStyleCubit& styles) const { styles.set(s); }
    void applyToAll(bloc::editor::SubtitleStyleCubit& styles, bloc::editor::SubtitlesCubit& cues) const;
    // The holder's history step; unsaved changes here are dropped.
    void undo(bloc::editor::SubtitleStyleCubit& styles);
    void redo(bloc::editor::SubtitleStyleCubit& styles);

    bloc::editor::SubtitleStyle s;
};

}  // namespace talvo::ui::editor
