#pragma once
// The Audio page without the toolkit: the compact layout's timeline height.
#include <cstdint>

namespace talvo::ui::editor {

inline constexpr std::uint32_t kAudioPageAccent = 0xFF44A37A;

// 0.32 of the window's height, kept within 120 and 280 px.
double compactAudioTimelineHeight(double windowHeight);

}  // namespace talvo::ui::editor
