#include <gtest/gtest.h>

#include "bloc/editor/transcript_cubits.hpp"
#include "pyrane/core/event_loop.hpp"

using namespace talvo::bloc::editor;
namespace tl = talvo::bloc::editor::timeline;

namespace {

TranscriptSegment seg(double start, double end, std::vector<TranscriptWord> words = {}) {
    TranscriptSegment s;
    s.start = start;
    s.end = end;
    s.text = "t";
    s.words = std::move(words);
    return s;
}

tl::Ptr<tl::TimelineClip> clipOf(std::string path, double start, double sourceStart, double duration) {
    tl::TimelineClip c;
    c.id = path + std::to_string(start);
    c.path = std::move(path);
    c.start = start;
    c.sourceStart = sourceStart;
    c.duration = duration;
    return std::make_shared<const tl::TimelineClip>(c);
}

}  // namespace

TEST(TranscriptHolders, HoldersReplaceByPathAndShiftAfterRemoval) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    MediaTranscriptsCubit media;
    auto a1 = std::make_shared<const MediaTranscript>(MediaTranscript{.path = "/a", .language = "pl"});
    auto a2 = std::make_shared<const MediaTranscript>(MediaTranscript{.path = "/a", .language = "en"});
    media.put(a1);
    media.put(a2);
    EXPECT_EQ(media.state()->size(), 1u);
    EXPECT_EQ(media.state()->at("/a"), a2);
    media.restore({a2, a1});
    EXPECT_EQ(media.state()->at("/a"), a1);

    TranscriptCubit timeline;
    timeline.setSegments({seg(5, 7, {{5, 6, "b"}}), seg(0, 2), seg(1.5, 3)});
    EXPECT_EQ(timeline.state()->front().start, 0);
    auto before = timeline.state();
    timeline.removeAt(3);
    EXPECT_EQ(timeline.state(), before);
    timeline.removeAt(0);  // 2 s long: the segment from 5 moves to 3, the overlapping one stays
    ASSERT_EQ(timeline.state()->size(), 2u);
    EXPECT_EQ((*timeline.state())[0].start, 1.5);
    EXPECT_EQ((*timeline.state())[1].start, 3);
    EXPECT_EQ((*timeline.state())[1].words[0].end, 4);
    timeline.removeAt(1);
    EXPECT_EQ((*timeline.state())[0].start, 1.5);
}

// Segments out of order are sorted by start, equal starts keeping the order they came in.
TEST(TranscriptHolders, SegmentsOutOfOrderSortStably) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    TranscriptCubit timeline;
    auto named = [](double start, const char* text) {
        auto s = seg(start, start + 1);
        s.text = text;
        return s;
    };
    timeline.setSegments({named(3, "d"), named(1, "b1"), named(0, "a"), named(1, "b2"), named(2, "c"), named(1, "b3")});
    std::vector<std::string> texts;
    for (const auto& s : *timeline.state()) texts.push_back(s.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b1", "b2", "b3", "c", "d"}));
    timeline.setSegments({named(0, "x"), named(0, "y"), named(2, "z")});  // in order already
    EXPECT_EQ(timeline.state()->at(1).text, "y");
    // Long enough that a sort which is not stable reorders equal starts: 40 segments, starts 3, 2, 1, 0
    // over and over, each start's texts in the order given.
    std::vector<TranscriptSegment> many;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        many.push_back(named(3 - i % 4, ""));
        many.back().text = std::to_string(i);
    }
    for (int start = 0; start < 4; ++start)
        for (int i = 0; i < 40; ++i)
            if (3 - i % 4 == start) expected.push_back(std::to_string(i));
    timeline.setSegments(many);
    texts.clear();
    for (const auto& s : *timeline.state()) texts.push_back(s.text);
    EXPECT_EQ(texts, expected);
}

TEST(TranscriptHolders, MappingAndSliceThroughTheFilesClips) {
    // Source 10..20 of /a plays at 100; the segment 8..12 is half inside.
    const std::vector<tl::Ptr<tl::TimelineClip>> clips{clipOf("/b", 0, 0, 50), clipOf("/a", 100, 10, 10),
                                                        clipOf("/a", 200, 0, 40)};
    auto s = seg(8, 12, {{8, 9, "out"}, {11, 12, "in"}});
    auto mapped = mapSegmentsToTimeline({s, seg(50, 60), seg(30, 31)}, clips, "/a");
    ASSERT_EQ(mapped.size(), 2u);
    EXPECT_EQ(mapped[0].start, 100);  // clamped to the clip's start
    EXPECT_EQ(mapped[0].end, 102);
    EXPECT_EQ(mapped[0].words[0].start, 100);  // collapsed onto the edge
    EXPECT_EQ(mapped[0].words[0].end, 100);
    EXPECT_EQ(mapped[1].start, 230);  // only the second clip plays 30..31; 50..60 is in none

    // The first clip of the file in list order is used, even if a later one plays all of it.
    auto first = mapSegmentsToTimeline({seg(5, 15)}, clips, "/a");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].start, 100);
    EXPECT_EQ(first[0].end, 105);

    MediaTranscript t{.path = "/a", .segments = {s}};
    auto slice = transcriptSliceForClip(t, *clips[1]);
    ASSERT_EQ(slice.size(), 1u);
    ASSERT_EQ(slice[0].words.size(), 1u);  // the word outside the clip is dropped
    EXPECT_EQ(slice[0].words[0].text, "in");
    EXPECT_EQ(slice[0].words[0].start, 101);
}
