/*
 * Works out the numbers and texts behind the editor's dialogs: how much of the window a dialog may
 * take, a time as text, where a slider snaps, and the question for a media file. The functions
 * share no state.
 */
#include "ui/widget/editor/dialogs/editor_dialog_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/support/file_picker.hpp"

namespace talvo::ui::editor {

namespace {
// The window's share of a dialog: never below 120, never above 4000, whatever the window.
double windowShare(double window, double margin) { return std::min(std::max(window - margin, 120.0), 4000.0); }
}  // namespace

double DialogWidth::widthIn(double windowWidth) const { return std::min(width, windowShare(windowWidth, 128)); }

std::optional<double> DialogWidth::heightIn(double windowHeight) const {
    if (!height) return std::nullopt;
    return std::min(*height, windowShare(windowHeight, 208));
}

std::string formatTimecode(double seconds) {
    // Callers pass non-negative times; anything else (or not a number) reads as 0.
    double rounded = std::isfinite(seconds) && seconds > 0 ? std::round(seconds) : 0;
    // Keeps the value within what long long holds, since casting a larger double is undefined.
    rounded = std::min(rounded, 9.0e15);
    auto whole = static_cast<long long>(rounded);
    char text[40];
    std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
    return text;
}

double sliderValue(double value, double min, double max, std::optional<int> divisions) {
    if (!(max > min)) return min;
    // NaN would pass through std::clamp unchanged, as its comparisons are all false.
    if (std::isnan(value)) value = min;
    value = std::clamp(value, min, max);
    if (!divisions || *divisions <= 0) return value;
    double step = (max - min) / *divisions;
    // For 6 on 0..10 with 4 divisions the step is 2.5 and 6 / 2.5 = 2.4 rounds to 2, giving 5. The
    // outer min cuts floating-point overshoot.
    return std::min(max, min + std::round((value - min) / step) * step);
}

pyrane::core::Task<std::optional<std::string>> pickMediaFile(support::FilePicker& files, std::string title) {
    support::OpenFileRequest request;
    request.title = std::move(title);
    request.filter.media = true;
    auto picking = files.openFile(std::move(request));
    co_return co_await picking;
}

}  // namespace talvo::ui::editor
