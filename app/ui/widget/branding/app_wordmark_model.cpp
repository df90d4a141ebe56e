/*
 * Splits a UTF-8 name into characters and gives them size-dependent spacing, as plain data for the
 * painter.
 */
#include "ui/widget/branding/app_wordmark_model.hpp"

namespace talvo::ui::widget::branding {

namespace {
// The length of the UTF-8 sequence starting with `lead`; a stray byte counts as one character.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    // Continuation bytes and leads from 0xF8 up yield 1, so the splitting loop always advances.
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}
}  // namespace

double wordmarkSpacing(std::string_view letter, double size) {
    double base = size < 24 ? 0.06 : 0.02;
    // At size 14 a "T" gets 14 × (0.06 + 0.062) = 1.708 pixels.
    double extra = letter == "T" ? 0.062 : letter == "A" ? 0.008 : 0.0;
    return size * (base + extra);
}

std::vector<WordmarkLetter> wordmarkLetters(std::string_view name, double size) {
    std::vector<WordmarkLetter> letters;
    for (std::size_t i = 0; i < name.size();) {
        // Clamped so that a sequence cut off at the end stays within the name.
        std::size_t n = std::min(sequenceLength(static_cast<unsigned char>(name[i])), name.size() - i);
        std::string_view letter = name.substr(i, n);
        letters.push_back({std::string(letter), wordmarkSpacing(letter, size)});
        i += n;
    }
    if (!letters.empty()) letters.back().spacingAfter = 0;
    return letters;
}

}  // namespace talvo::ui::widget::branding
