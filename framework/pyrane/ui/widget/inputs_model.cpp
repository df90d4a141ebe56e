/*
 * Computes the form inputs' widths and the growing text area's height as plain arithmetic. Apart
 * from the area model, which remembers the last line count and the extra height, the functions
 * keep no state.
 */
#include "pyrane/ui/widget/inputs_model.hpp"

#include <algorithm>

namespace pyrane::ui {

std::size_t characterCount(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;  // every byte but a continuation byte starts a character
    return n;
}

double sliderBoxWidth(double available, std::size_t labelCharacters) {
    return std::max(0.0, available - (24 + 8.845 * static_cast<double>(labelCharacters)));
}

std::optional<double> selectDropDownWidth(double available, std::size_t titleCharacters) {
    // Written as a negated comparison so that a NaN width also counts as unbounded.
    if (!(available > 400)) return std::nullopt;
    return std::max(0.0, available - 48 - 8 * static_cast<double>(titleCharacters));
}

double submitLabelWidth(double windowWidth) { return std::min(1200.0, std::max(200.0, windowWidth - 500)); }

double searchBarWidth(double windowWidth) { return std::max(0.85 * windowWidth, 266.0); }

std::size_t countLines(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool end = false;
        if (text[i] == '\r') {
            // Steps over the second half of "\r\n" so that the pair ends one line, not two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            end = true;
        } else if (text[i] == '\n') {
            end = true;
        }
        // "a\n" stays at 1 line, while "a\n\nb" makes 3.
        if (end && i + 1 < text.size()) ++lines;
    }
    return lines;
}

bool AdaptiveTextAreaModel::onText(std::string_view text) {
    long count = static_cast<long>(countLines(text));
    // The stored count starts at −1, so even a first empty text is a change: the height goes from
    // 90 to 80.
    if (count == lastCount_) return false;
    lastCount_ = count;
    double before = extra_;
    extra_ = kPerLine * static_cast<double>(std::min<std::size_t>(static_cast<std::size_t>(count), kMaxGrowLines));
    // Going from 400 to 500 lines changes the count but not the capped height of 9680, so the
    // answer is false.
    return extra_ != before;
}

}  // namespace pyrane::ui
