#pragma once
// The numbers and decisions of the framework's form inputs, without the toolkit: how wide each
// width-dependent box is, and how tall the growing text area stands.
#include <cstddef>
#include <optional>
#include <string_view>

namespace pyrane::ui {

// Unicode characters of a UTF-8 text (what a label's length is measured in).
std::size_t characterCount(std::string_view text);

// The slider box beside an icon and a label: available − (24 + 8.845 × label characters), never
// below 0 (a long label would otherwise ask for a negative width).
double sliderBoxWidth(double available, std::size_t labelCharacters);
// The drop-down of a select: available − 48 − 8 × title characters (at least 0) when more than
// 400 is available; unbounded (it takes a line of its own) otherwise.
std::optional<double> selectDropDownWidth(double available, std::size_t titleCharacters);
// The label box of the wide submit button: window width − 500, kept within 200 to 1200.
double submitLabelWidth(double windowWidth);
// The search bar: 0.85 × window width, at least 266.
double searchBarWidth(double windowWidth);
inline constexpr double kSearchBarHeight = 60;

// Lines split at "\r\n", "\n" or "\r"; a line end at the very end opens no further line; "" has 0.
std::size_t countLines(std::string_view text);

// The text area that grows with its lines: 24 px per line over a base of 80 (90 before the first
// change). Past kMaxGrowLines it stops growing and its text scrolls, so a pasted text of many
// thousand lines never asks for a widget of millions of pixels.
class AdaptiveTextAreaModel {
public:
    static constexpr std::size_t kMaxGrowLines = 400;
    static constexpr double kBase = 80, kPerLine = 24;
    // Answers whether the height changed.
    bool onText(std::string_view text);
    double height() const { return extra_ + kBase; }
    long lastCount() const { return lastCount_; }

private:
    long lastCount_ = -1;
    double extra_ = 10;
};

}  // namespace pyrane::ui
