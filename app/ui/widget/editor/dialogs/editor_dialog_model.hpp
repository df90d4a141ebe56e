#pragma once
// The rules behind the editor's dialog frame and parts, free of the toolkit.
#include <optional>
#include <string>

#include "pyrane/core/task.hpp"

namespace talvo::ui::support {
class FilePicker;
}

namespace talvo::ui::editor {

// What a dialog's content asks for; the window limits it.
struct DialogWidth {
    double width = 0;
    std::optional<double> height;

    // min(width, window width - 128 kept within 120..4000).
    double widthIn(double windowWidth) const;
    // min(height, window height - 208 kept within 120..4000); none without a requested height.
    std::optional<double> heightIn(double windowHeight) const;
};

// The native chooser for one picture or video; none when it is closed without a choice.
pyrane::core::Task<std::optional<std::string>> pickMediaFile(support::FilePicker& files, std::string title = {});

// "mm:ss" of a non-negative time: whole seconds rounded half away from zero, minutes unbounded.
std::string formatTimecode(double seconds);

// The value a slider with `divisions` equal steps over min..max shows for `value`; without
// divisions the value itself, kept within the range.
double sliderValue(double value, double min, double max, std::optional<int> divisions);

}  // namespace talvo::ui::editor
