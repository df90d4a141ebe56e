#pragma once
// The word mark's letter spacing, without the toolkit.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::ui::widget::branding {

inline constexpr const char* kWordmarkFamily = "Oxanium";
inline constexpr unsigned kWordmarkColor = 0xFFF1EFE8;  // the theme's brand text

struct WordmarkLetter {
    std::string text;       // one character, UTF-8
    double spacingAfter;    // in pixels
};

// The spacing after one letter at a font size: size × (base + extra), base 0.06 below size 24 and
// 0.02 from there, extra 0.062 for "T", 0.008 for "A", 0 otherwise.
double wordmarkSpacing(std::string_view letter, double size);

// The (already capitalised) name split into characters, each with the spacing after it; the last
// gets none.
std::vector<WordmarkLetter> wordmarkLetters(std::string_view name, double size);

}  // namespace talvo::ui::widget::branding
