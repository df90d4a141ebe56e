// The word mark's letter spacing.
#include <gtest/gtest.h>

#include "ui/widget/branding/app_wordmark_model.hpp"

namespace {

namespace br = talvo::ui::widget::branding;

// The font size sets a common share, 0.06 below 24 and 0.02 from 24 up, and two letters add their
// own on top: T 0.062 and A 0.008.
TEST(Wordmark, SpacingByLetterAndSize) {
    struct Case {
        const char* letter;
        double size, want;
    };
    // T at 14 gives 14 * 0.122 = 1.708. V at 23.9 and the cases at 24 pin both sides of the step,
    // so moving the limit or making it inclusive fails here.
    for (auto c : {Case{"T", 14, 14 * (0.06 + 0.062)}, Case{"T", 24, 24 * (0.02 + 0.062)},
                   Case{"A", 14, 14 * (0.06 + 0.008)}, Case{"A", 24, 24 * (0.02 + 0.008)},
                   Case{"L", 14, 14 * 0.06}, Case{"V", 23.9, 23.9 * 0.06}, Case{"O", 40, 40 * 0.02}})
        EXPECT_DOUBLE_EQ(br::wordmarkSpacing(c.letter, c.size), c.want) << c.letter << " at " << c.size;
}

TEST(Wordmark, LettersInOrderAndNoSpacingAfterTheLast) {
    auto letters = br::wordmarkLetters("TALVO", 14);
    // Fatal on a mismatch, because the fixed indices up to 4 below would read past a shorter list.
    ASSERT_EQ(letters.size(), 5u);
    std::string joined;
    for (auto& l : letters) joined += l.text;
    EXPECT_EQ(joined, "TALVO");
    EXPECT_DOUBLE_EQ(letters[0].spacingAfter, 14 * (0.06 + 0.062));
    EXPECT_DOUBLE_EQ(letters[1].spacingAfter, 14 * (0.06 + 0.008));
    EXPECT_EQ(letters[4].spacingAfter, 0);
    // A name ending in "T" still gets nothing after it; characters outside ASCII stay whole.
    auto other = br::wordmarkLetters("ŻÓŁT", 24);
    // Four entries from seven UTF-8 bytes, so the split goes by character and not by byte.
    ASSERT_EQ(other.size(), 4u);
    EXPECT_EQ(other[1].text, "Ó");
    EXPECT_EQ(other[3].spacingAfter, 0);
    EXPECT_TRUE(br::wordmarkLetters("", 12).empty());
}

}  // namespace
