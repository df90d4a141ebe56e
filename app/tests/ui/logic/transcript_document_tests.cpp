// The transcript document, its page and its review panel without a display: chip layout and hit
// test, chip looks, presses and keys, the page's sizes and labels, and the review panel's rules.
#include <gtest/gtest.h>

#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_review_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "shell_fixture.hpp"
#include "ui/widget/editor/pages/transcript_page_model.hpp"
#include "ui/widget/editor/transcript/transcript_document_model.hpp"
#include "ui/widget/editor/transcript/transcript_review_panel_model.hpp"

namespace talvo::testing {
namespace {

namespace ed = ui::editor;
namespace be = bloc::editor;
namespace tl = bloc::editor::timeline;

// Sets only the text and the two flags and leaves the times at their defaults, so these words suit
// tests of layout, looks and input but not of seeking by a word's time.
be::DocWordPtr word(std::string text, bool removed = false, bool locked = false) {
    auto w = std::make_shared<be::DocWord>();
    w->text = std::move(text);
    w->removed = removed;
    w->locked = locked;
    return w;
}

// One paragraph of the given words.
be::TranscriptEditState stateOf(std::vector<be::DocWordPtr> words, std::optional<std::size_t> anchor = {},
                                std::optional<std::size_t> focus = {}, std::optional<std::size_t> karaoke = {}) {
    be::TranscriptEditState s;
    auto p = std::make_shared<be::DocParagraph>();
    // The words are copied here and moved into flat below, so this has to come first. Both lists
    // then hold the same word objects, as one word seen by paragraph and by its index in the
    // document. anchor, focus and karaoke are indexes into flat.
    p->words = words;
    s.paragraphs = std::make_shared<const std::vector<be::DocParagraphPtr>>(std::vector<be::DocParagraphPtr>{p});
    s.flat = std::make_shared<const std::vector<be::DocWordPtr>>(std::move(words));
    s.anchor = anchor;
    s.focus = focus;
    s.karaoke = karaoke;
    return s;
}

be::ReviewHit hitOf(std::string id, int from, int to, be::ReviewCategory c,
                    be::ReviewStatus status = be::ReviewStatus::pending) {
    be::ReviewHit h;
    h.id = std::move(id);
    h.startWord = from;
    h.endWord = to;
    h.category = c;
    h.status = status;
    return h;
}

TEST(TranscriptDocumentLayout, ChipsFlowWrapAndStackParagraphs) {
    ed::DocMetrics m;
    m.textHeight = 20;  // chips 22 high
    // 100 px wide: 60 px of line between the 20-px paddings.
    const std::vector<ed::DocParagraphShape> paragraphs{{false, 3}, {true, 2}};
    const std::vector<double> widths{20, 20, 30, 200, 10};
    const auto layout = ed::layoutTranscript(paragraphs, widths, 100, m);
    ASSERT_EQ(layout.chips.size(), 5u);
    // A chip is 4 wider and 2 higher than its text, so 20 by 20 becomes 24 by 22. The second
    // starts at 20 + 24 + 2 = 46. The third would start at 72 and end at 106, beyond the line's
    // end at 80, so it wraps.
    EXPECT_EQ(layout.chips[0], (ed::ChipBox{20, 16, 24, 22}));
    EXPECT_EQ(layout.chips[1], (ed::ChipBox{46, 16, 24, 22}));      // 2 px apart
    EXPECT_EQ(layout.chips[2], (ed::ChipBox{20, 16 + 26, 34, 22}));  // wrapped, 4 px between lines
    // The next paragraph: 14 px below, then its speaker line 4 + 15 + 6.
    const double speaker = 16 + 26 + 22 + 14 + 4;
    // A paragraph without a speaker line still has an entry, -1, which keeps this list in step
    // with the paragraphs. The second one's top is 16 + 26 + 22 + 14 + 4 = 82.
    EXPECT_EQ(layout.speakerTops, (std::vector<double>{-1, speaker}));
    // A chip wider than the line keeps a line of its own.
    EXPECT_EQ(layout.chips[3], (ed::ChipBox{20, speaker + 21, 204, 22}));
    EXPECT_EQ(layout.chips[4].y, speaker + 21 + 26);
    // The height is the bottom of the last chip, 129 + 22, plus 40 of space below it, which makes
    // 191.
    EXPECT_EQ(layout.height, speaker + 21 + 26 + 22 + 40);
    EXPECT_EQ(ed::layoutTranscript({}, {}, 100, m).chips.size(), 0u);
}

TEST(TranscriptDocumentLayout, HitTestFindsTheChipUnderThePointOnly) {
    ed::DocMetrics m;
    m.textHeight = 20;
    const auto layout = ed::layoutTranscript({{false, 3}}, {20, 20, 30}, 100, m);
    struct Case {
        double x, y;
        std::optional<std::size_t> word;
    } cases[] = {
        {20, 16, 0},             // left and top edges are inside
        {43.9, 37.9, 0},
        {44, 20, std::nullopt},  // the right edge is outside: the 2-px gap
        {45, 20, std::nullopt},
        {46, 20, 1},
        {30, 38, std::nullopt},  // between the lines
        {25, 42, 2},
        {25, 64, std::nullopt},  // below the last line
        {10, 20, std::nullopt},  // in the padding
    };
    for (const auto& c : cases) EXPECT_EQ(ed::chipAt(layout, c.x, c.y), c.word) << c.x << "," << c.y;
    // The result is a half-open range of word indexes for the chips touching a vertical band. The
    // first line covers 16 to 38 and the second 42 to 64, so 0 to 30 gives words 0 and 1, 40 to 50
    // gives word 2, and 70 to 90 gives an empty range at the end.
    EXPECT_EQ(ed::chipsBetween(layout, 0, 30), (std::pair<std::size_t, std::size_t>{0, 2}));
    EXPECT_EQ(ed::chipsBetween(layout, 40, 50), (std::pair<std::size_t, std::size_t>{2, 3}));
    EXPECT_EQ(ed::chipsBetween(layout, 70, 90), (std::pair<std::size_t, std::size_t>{3, 3}));
}

TEST(TranscriptDocumentLayout, KaraokeScrollPutsTheChipAtFortyPercent) {
    const ed::ChipBox chip{20, 1000, 30, 20};
    // The chip's centre is at 1000 + 10, and 40 % of the 500 view is 200, so the view scrolls to
    // 810.
    EXPECT_DOUBLE_EQ(ed::karaokeScrollValue(chip, 500, 5000), 1010 - 200);
    EXPECT_DOUBLE_EQ(ed::karaokeScrollValue({20, 50, 30, 20}, 500, 5000), 0);  // not above the top
    EXPECT_DOUBLE_EQ(ed::karaokeScrollValue({20, 4990, 30, 20}, 500, 5000), 4500);  // nor past the end
    // The content is shorter than the view, so the largest offset would be 300 - 500 = -200. The
    // lower bound of 0 has to win over it.
    EXPECT_DOUBLE_EQ(ed::karaokeScrollValue(chip, 500, 300), 0);
}

TEST(TranscriptDocumentLook, SelectionKaraokeHitsStrikesAndLocks) {
    // Colours have their alpha in the top byte. The two violets are one colour at different
    // strengths: 0x61 is 38 % of 255 and 0x33 is 20 %.
    const std::uint32_t violet38 = 0x619B6BD6, violet20 = 0x339B6BD6, red = 0xFFE0726E, amber = 0xFFE0A34A;
    const std::uint32_t light = 0xFFDCDCE0, grey = 0xFF9A9AA3;
    // Words: 0 plain, 1 struck, 2 locked, 3 plain, 4 plain (in a pending hit), 5 struck in the hit.
    const auto s = stateOf({word("a"), word("b", true), word("c", false, true), word("d"), word("e"), word("f", true)},
                           0, 3, 3);
    be::TranscriptReviewState review;
    // The rejected hit comes first and spans the same words, yet word 0 has no underline and word
    // 3 takes the colour of "h". A hit that is no longer pending must be passed over, not merely
    // drawn differently.
    review.hits = {hitOf("rejected", 0, 5, be::ReviewCategory::profanity, be::ReviewStatus::rejected),
                   hitOf("h", 3, 5, be::ReviewCategory::controversial)};
    using D = ed::ChipDecoration;
    // A look lists the fill, the text colour, the decoration with its colour, and whether the text
    // is italic. The selection runs from word 0 to word 3 with both ends included, and an index
    // past the last word gives the default look.
    struct Case {
        std::size_t index;
        std::optional<std::string> focused;
        ed::ChipLook look;
    } cases[] = {
        {0, {}, {violet38, light, D::none, 0, false}},
        {1, {}, {0, grey, D::strike, red, false}},            // struck words are never selected
        {2, {}, {0, grey, D::none, 0, true}},                 // locked: italic, grey, no selection fill
        {3, {}, {violet38, light, D::wavy, amber, false}},    // selected and karaoke: the selection's fill
        {3, "h", {violet38, light, D::wavy, amber, false}},   // the selection covers the focused hit
        {4, {}, {0, light, D::wavy, amber, false}},
        {4, "h", {0x38E0A34A, light, D::wavy, amber, false}},  // the focused hit's fill outside the selection
        {5, "h", {0, grey, D::strike, red, false}},            // a struck word takes no hit
        {9, {}, {}},
    };
    for (const auto& c : cases) {
        review.focused = c.focused;
        EXPECT_EQ(ed::chipLookAt(s, review, c.index), c.look) << c.index;
    }
    // Karaoke alone: 20 % violet; on a struck word none.
    EXPECT_EQ(ed::chipLookAt(stateOf({word("a")}, {}, {}, 0), {}, 0).fill, violet20);
    // The fill of a struck word stays 0 so that the moving highlight does not suggest that a cut
    // word is being played.
    EXPECT_EQ(ed::chipLookAt(stateOf({word("a", true)}, {}, {}, 0), {}, 0).fill, 0u);
}

TEST(TranscriptDocumentInput, PressesAndKeys) {
    const auto s = stateOf({word("a"), word("b", true), word("c", false, true)});
    EXPECT_EQ(ed::pressKind(s, std::nullopt, false), ed::PressKind::none);
    EXPECT_EQ(ed::pressKind(s, 7, false), ed::PressKind::none);
    EXPECT_EQ(ed::pressKind(s, 1, false), ed::PressKind::restore);
    EXPECT_EQ(ed::pressKind(s, 1, true), ed::PressKind::restore);  // struck words restore, even with Shift
    EXPECT_EQ(ed::pressKind(s, 0, true), ed::PressKind::extend);
    EXPECT_EQ(ed::pressKind(s, 2, false), ed::PressKind::select);  // locked words still seek

    // These are X11 keysym values, the form in which the key reaches documentTakesKey.
    constexpr unsigned Delete = 0xFFFF, BackSpace = 0xFF08, a = 0x61;
    struct Case {
        std::optional<std::size_t> from, to;
        unsigned key;
        bool repeat, takes;
    } cases[] = {
        {0, 2, Delete, false, true},
        {2, 0, BackSpace, false, true},
        {0, 2, Delete, true, false},  // a held key does not cut again
        {0, 2, a, false, false},
        {1, 2, Delete, false, false},  // only struck and locked words: the editor's Delete
        {{}, {}, Delete, false, false},
    };
    // The selection may run either way, so 2 to 0 is taken like 0 to 2. In both, "a" is the one
    // word that can be cut; 1 to 2 holds only the struck and the locked word, so the key is left
    // to others.
    for (const auto& c : cases) {
        auto sel = stateOf({word("a"), word("b", true), word("c", false, true)}, c.from, c.to);
        EXPECT_EQ(ed::documentTakesKey(sel, c.key, c.repeat), c.takes) << c.key;
    }
    EXPECT_EQ(ed::wordSeekFrame(1.02, 25), 26);  // 25.5 rounds away from zero
    // Without a usable rate the frame is counted at 25, so one second is frame 25.
    EXPECT_EQ(ed::wordSeekFrame(1, 0), 25);
    EXPECT_EQ(ed::wordSeekFrame(2, 30), 60);
    // Each line break, carriage return and tab becomes one space and runs are not merged, so
    // "\r\t" leaves two.
    EXPECT_EQ(ed::chipText("two\nlines\r\tend"), "two lines  end");
}

TEST(TranscriptReviewText, LongQuotesAndReasonsEndInAnEllipsis) {
    const std::string ascii(2000, 'q');
    // Exactly 2000 characters still fit; the ellipsis appears from the 2001st on and comes on top
    // of the 2000 that are kept.
    EXPECT_EQ(ed::cutReviewText(ascii), ascii);
    EXPECT_EQ(ed::cutReviewText(ascii + "x"), ascii + "…");
    // Counted in characters: a two-byte letter is never split.
    std::string polish;
    for (int i = 0; i < 2005; ++i) polish += "ł";
    const auto cut = ed::cutReviewText(polish);
    // The letter takes two bytes and the ellipsis three in UTF-8, so 2005 letters are cut to 2000
    // * 2 + 3 = 4003 bytes. Counting bytes would have kept only half as many letters.
    EXPECT_EQ(cut.size(), 2000 * 2 + std::string("…").size());
    EXPECT_EQ(cut.substr(cut.size() - 3), "…");
    // The quote is passed on as typed, without escaping, between a low opening mark and a plain
    // closing one. An empty quote still gets both marks.
    EXPECT_EQ(ed::reviewQuoteText("<b>&"), "„<b>&\"");
    EXPECT_EQ(ed::reviewQuoteText(""), "„\"");
}

TEST(TranscriptPageModel, CompactPreviewCutLabelAndPlayhead) {
    EnglishTexts english;
    // The preview takes 30 % of the height, with nothing shown below 140 and a cap of 240: 500
    // gives 150, while 1000 would give 300 and is held at 240.
    EXPECT_EQ(ed::compactTranscriptPreviewHeight(400), std::nullopt);  // 120 is below 140
    EXPECT_EQ(ed::compactTranscriptPreviewHeight(500), std::optional(150.0));
    EXPECT_EQ(ed::compactTranscriptPreviewHeight(600), std::optional(180.0));
    EXPECT_EQ(ed::compactTranscriptPreviewHeight(1000), std::optional(240.0));
    EXPECT_EQ(ed::compactTranscriptPreviewHeight(std::nan("")), std::nullopt);
    EXPECT_EQ(ed::transcriptCutLabel(0), "Cut selection");
    EXPECT_EQ(ed::transcriptCutLabel(3), "Cut 3 words");
    EXPECT_DOUBLE_EQ(ed::transcriptPlayheadSeconds(50, 25), 2);
    // A rate of 0 falls back to 25, so the result matches the line above instead of dividing by
    // zero.
    EXPECT_DOUBLE_EQ(ed::transcriptPlayheadSeconds(50, 0), 2);
    EXPECT_DOUBLE_EQ(ed::transcriptPlayheadSeconds(60, 30), 2);
}

TEST(TranscriptReviewModel, RunCountsStrengthAndProgress) {
    EnglishTexts english;
    be::TranscriptReviewState s;
    // A new state already has categories chosen, so here the number of words alone decides whether
    // the review can run.
    EXPECT_TRUE(ed::reviewRunEnabled(s, 20));
    EXPECT_FALSE(ed::reviewRunEnabled(s, 0));  // no words
    s.categories.clear();
    EXPECT_FALSE(ed::reviewRunEnabled(s, 20));  // no category
    s.hits = {hitOf("a", 0, 1, be::ReviewCategory::profanity, be::ReviewStatus::accepted),
              hitOf("b", 2, 3, be::ReviewCategory::profanity), hitOf("c", 4, 5, be::ReviewCategory::disfluency)};
    // One of the three hits is accepted, so two still wait. Accept all counts those two only,
    // because it has nothing left to do for the first.
    EXPECT_EQ(ed::reviewFoundText(s), "Awaiting your call: 2 of 3");
    EXPECT_EQ(ed::reviewAcceptAllText(s), "Accept all (2)");
    // The slider's stops are 0, 1 and 2. A position goes to the nearest stop with halves going up,
    // so 0.49 is light and 0.5 moderate, and positions beyond the ends take the end stop. NaN has
    // no nearest stop and gives the middle one.
    struct Case {
        double position;
        be::ReviewStrength strength;
    } cases[] = {{0, be::ReviewStrength::light},      {0.49, be::ReviewStrength::light},
                 {0.5, be::ReviewStrength::moderate}, {1.4, be::ReviewStrength::moderate},
                 {1.5, be::ReviewStrength::aggressive}, {7, be::ReviewStrength::aggressive},
                 {-3, be::ReviewStrength::light},     {std::nan(""), be::ReviewStrength::moderate}};
    for (const auto& c : cases) EXPECT_EQ(ed::reviewStrengthAt(c.position), c.strength) << c.position;
    // Going from a strength to its position and back must return the same strength, or the slider
    // would jump when it is redrawn from the state.
    for (auto st : {be::ReviewStrength::light, be::ReviewStrength::moderate, be::ReviewStrength::aggressive})
        EXPECT_EQ(ed::reviewStrengthAt(ed::reviewStrengthPosition(st)), st);
    EXPECT_EQ(ed::reviewProgressFill(0), std::nullopt);  // indeterminate
    EXPECT_EQ(ed::reviewProgressFill(0.4), std::optional(0.4));
    EXPECT_EQ(ed::reviewProgressFill(3), std::optional(1.0));
    // Fixes the order of the rows, since the third one is looked up by its index.
    EXPECT_EQ(ed::reviewCategoryRows()[2].category, be::ReviewCategory::algoRisk);
    EXPECT_EQ(ed::reviewCategoryColour(be::ReviewCategory::disfluency), 0xFF7FA86B);
}

TEST(TranscriptReviewModel, ACardSeeksOnlyToAWordOfTheDocument) {
    pyrane::core::VirtualEventLoop vloop;
    pyrane::core::ScopedLoop scoped{vloop};
    be::TimelineCubit timeline{nullptr, vloop};
    be::MediaTranscriptsCubit transcripts{vloop};
    be::TranscriptEditCubit edit{timeline, transcripts, vloop};
    tl::TimelineClip clip;
    clip.id = "c1";
    clip.trackId = "v1";
    clip.path = "/a";
    // The clip starts at 2 s while its file's words start at 0, so a seek that forgot to add the
    // clip's start would show up as a wrong frame.
    clip.start = 2;
    clip.duration = 10;
    timeline.commit(tl::makeList(std::vector<tl::Ptr<tl::TimelineClip>>{tl::share(std::move(clip))}),
                    {.clearSelection = true});
    be::MediaTranscript t;
    t.path = "/a";
    be::TranscriptSegment seg;
    for (int i = 0; i < 5; ++i) seg.words.push_back({double(i), double(i) + 0.9, "w" + std::to_string(i)});
    seg.end = 5;
    t.segments.push_back(seg);
    transcripts.put(std::make_shared<const be::MediaTranscript>(std::move(t)));
    // The document is derived from the timeline and the transcripts, so the loop has to run after
    // both are in place and before the words are read.
    vloop.runUntilIdle();
    ASSERT_EQ(edit.state()->flat->size(), 5u);
    // Word 3 begins 3 s into the file and the clip starts at 2 s, so the seek goes to (2 + 3) * 25
    // = 125.
    EXPECT_EQ(ed::reviewCardSeekFrame(hitOf("a", 3, 4, be::ReviewCategory::profanity), edit, 25), 125);
    // With five words the last index is 4, so a hit that starts at 5 is one past the end.
    EXPECT_EQ(ed::reviewCardSeekFrame(hitOf("b", 5, 6, be::ReviewCategory::profanity), edit, 25), std::nullopt);
    // The start is a signed number. It has to be checked for being below zero before it is used as
    // an index, where -1 would turn into a huge value.
    EXPECT_EQ(ed::reviewCardSeekFrame(hitOf("c", -1, 2, be::ReviewCategory::profanity), edit, 25), std::nullopt);
    // The edit holder was built over the timeline, so it is closed first, while the timeline is
    // still open.
    edit.close();
    timeline.close();
}

}  // namespace
}  // namespace talvo::testing
