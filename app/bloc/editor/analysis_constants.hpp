#pragma once
// Fixed numbers shared by the editor's local analysis tools.

namespace talvo::bloc::editor {

// One envelope value covers this many seconds of a media file's audio.
inline constexpr double kWindowSec = 0.02;
// Clip bounds are compared with this slack, so a range ending on a clip edge is not cut by a hair.
inline constexpr double kClipEpsilon = 1e-6;
// A speed whose magnitude is below this counts as 1.
inline constexpr double kSpeedEpsilon = 1e-9;

}  // namespace talvo::bloc::editor
