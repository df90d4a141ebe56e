// The transcript review's records: the lines sent to the reviewer, the reader of its findings,
// and where a finding lies among the document's words.
#include <gtest/gtest.h>

#include <memory>

#include "bloc/editor/transcript_review.hpp"

using namespace talvo::bloc::editor;
using talvo::json::Json;

namespace {

// Feeds the transcript review functions small hand-made word lists and JSON, and checks which
// findings survive, how words group into lines and which words a finding covers. A finding refers
// to words by their position in the full list. Removed, locked and blank words therefore keep
// their positions, though the lines sent out leave them out. The review functions accept this
// local type, or shared pointers to it, in place of the program's own word type.
struct Word {
    std::string text;
    double tlStart = 0;
    double tlEnd = 0;
    bool removed = false;
    bool locked = false;
};

// Word i runs from i to i + 0.5 seconds, so expected times can be read off the position: word 2
// gives 2 to 2.5.
std::vector<Word> words(std::initializer_list<const char*> texts) {
    std::vector<Word> out;
    double t = 0;
    for (const char* text : texts) {
        out.push_back({text, t, t + 0.5});
        t += 1;
    }
    return out;
}

TEST(ReviewHits, ParsingTable) {
    // Nine entries go in and four come out. A reversed range, an unknown category, a value that is
    // no object, a negative start and a missing start each drop their own entry without stopping
    // the rest.
    auto hits = parseReviewHits(Json::parse(R"({"hits":[
        {"start_word":2,"end_word":3,"category":"profanity","action":"mute","quote":"q","reason":"r","severity":0.25},
        {"start_word":5,"end_word":3,"category":"profanity"},
        {"start_word":1,"end_word":1,"category":"gossip"},
        {"start_word":2.9,"end_word":3.2,"category":"algo_risk","action":"shout","severity":7},
        "not an object",
        {"start_word":-1,"end_word":3,"category":"disfluency"},
        {"end_word":3,"category":"disfluency"},
        {"start_word":2,"end_word":3,"category":"controversial","severity":-2},
        {"start_word":1e300,"end_word":1e300,"category":"disfluency"}
    ]})"));
    ASSERT_EQ(hits.size(), 4u);
    // The first number of the id is the entry's place in the incoming array, dropped entries
    // included, so the next survivor is number 3, not 1.
    EXPECT_EQ(hits[0].id, "rev_0_2_3");
    EXPECT_EQ(hits[0].action, ReviewAction::mute);
    EXPECT_EQ(hits[0].quote, "q");
    EXPECT_EQ(hits[0].severity, 0.25);
    EXPECT_EQ(hits[0].status, ReviewStatus::pending);
    EXPECT_EQ(hits[1].id, "rev_3_2_3");  // same range at another position: another id
    EXPECT_EQ(hits[1].category, ReviewCategory::algoRisk);
    // An unknown action falls back to mark, where an unknown category drops the entry. Here the
    // fractional bounds 2.9 and 3.2 were also cut to 2 and 3, and severity 7 limited to 1.
    EXPECT_EQ(hits[1].action, ReviewAction::mark);
    EXPECT_EQ(hits[1].severity, 1);
    EXPECT_EQ(hits[1].quote, "");
    EXPECT_EQ(hits[2].id, "rev_7_2_3");
    EXPECT_EQ(hits[2].severity, 0);
    // A huge index resolves to no words rather than wrapping.
    auto list = words({"a", "b", "c"});
    EXPECT_TRUE(wordsForHit(hits[3], list).empty());
    EXPECT_FALSE(programRangeForHit(hits[3], list));

    EXPECT_TRUE(parseReviewHits(std::nullopt).empty());
    EXPECT_TRUE(parseReviewHits(Json::parse(R"({"hits":{}})")).empty());
    EXPECT_TRUE(parseReviewHits(Json::parse(R"([1])")).empty());
    // A field of the wrong type throws, unlike a missing start or an unknown category, which only
    // skips the entry.
    for (const char* bad : {R"({"hits":[{"start_word":"1","end_word":2,"category":"profanity"}]})",
                            R"({"hits":[{"start_word":1,"end_word":2,"category":3}]})",
                            R"({"hits":[{"start_word":1,"end_word":2,"category":"profanity","quote":[]}]})",
                            R"({"hits":[{"start_word":1,"end_word":2,"category":"profanity","severity":"high"}]})"})
        EXPECT_THROW(parseReviewHits(Json::parse(bad)), std::exception) << bad;
}

TEST(ReviewLines, NumberingTable) {
    auto list = words({"Hello", "there.", "  ", "gone", "locked", "Really?", "yes\xE2\x80\xA6", "and", "so"});
    list[3].removed = true;
    list[4].locked = true;
    auto lines = buildReviewLines(list);
    ASSERT_EQ(lines.size(), 4u);
    // The line closes at the word ending in a full stop, and its end time is that word's end, 1.5.
    EXPECT_EQ(lines[0], (ReviewLine{0, 0, 1.5, "Hello there.", {{0, "Hello"}, {1, "there."}}}));
    EXPECT_EQ(lines[1].words, (std::vector<ReviewLineWord>{{5, "Really?"}}));
    EXPECT_EQ(lines[2].text, "yes\xE2\x80\xA6");
    // The last words have no closing punctuation and still form a line. Its first word is 7,
    // because numbering follows the list and not the words sent.
    EXPECT_EQ(lines[3], (ReviewLine{3, 7, 8.5, "and so", {{7, "and"}, {8, "so"}}}));

    std::vector<Word> long_;
    // Without punctuation a line is cut at 40 words, so the 41st opens a second line. The blanks
    // around "w" are trimmed.
    for (int i = 0; i < 41; ++i) long_.push_back({" w ", double(i), double(i) + 1});
    auto split = buildReviewLines(long_);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].words.size(), 40u);
    EXPECT_EQ(split[1].words, (std::vector<ReviewLineWord>{{40, "w"}}));

    // Shared pointers to words number the same way.
    std::vector<std::shared_ptr<const Word>> shared;
    for (const auto& w : list) shared.push_back(std::make_shared<const Word>(w));
    EXPECT_EQ(buildReviewLines(shared), lines);
}

TEST(ReviewHits, WordsRangeAndOrder) {
    auto list = words({"a", "b", "c", "d"});
    list[1].removed = true;
    ReviewHit hit;
    hit.startWord = 0;
    hit.endWord = 2;
    auto found = wordsForHit(hit, list);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].text, "c");
    // The range runs from the start of the first kept word to the end of the last, 0 to 2.5,
    // across the removed word between them.
    EXPECT_EQ(programRangeForHit(hit, list), (ProgramRange{0, 2.5}));
    // Position 4 is one past the last word. The whole finding then resolves to nothing; it is not
    // shortened to fit.
    hit.endWord = 4;
    EXPECT_TRUE(wordsForHit(hit, list).empty());
    hit.startWord = hit.endWord = 1;
    EXPECT_FALSE(programRangeForHit(hit, list));  // only a removed word

    std::vector<ReviewHit> hits(3);
    hits[0].startWord = 10, hits[0].id = "a";
    hits[1].startWord = 70, hits[1].id = "b";
    hits[2].startWord = 40, hits[2].id = "c";
    // Starts come back in descending order, 70, 40, 10, so a change made at a later word cannot
    // shift the positions of those still to be handled.
    auto ordered = applyOrder(hits);
    EXPECT_EQ(ordered[0].id, "b");
    EXPECT_EQ(ordered[1].id, "c");
    EXPECT_EQ(ordered[2].id, "a");
}

}  // namespace
