// Single frames over the real host library and files ffmpeg made at test time.

#include <gtest/gtest.h>

#include <cstdlib>

#include "session_support.hpp"
#include "te_ffi/frame.hpp"

namespace te_ffi::testing {
namespace {

using te_time::rational::Rational;

// A time is value * num / den seconds, and its frame is that times the frame rate, rounded down.
// At 25 frames a second, 3/50 s is 1.5 frames and gives 1, while -1/1000 s is -0.025 frames and
// gives -1, which is refused. The INT64_MAX case is a time whose frame number is far beyond 64
// bits, so it must be refused rather than wrap round.
TEST(FrameNumber, TimesToFrameIndices) {
  struct Case {
    TeTime at;
    std::int64_t frame;  // -1: refused as "at"
  };
  const Case cases[] = {
      {{2002, 1, 1000}, 50},  // 50.05 frames, the earlier one
      {{0, 1, 1}, 0},
      {{7, 1, 25}, 7},
      {{1, 1, 50}, 0},
      {{3, 1, 50}, 1},
      {{1, 0, 25}, -1},     // no tick rate
      {{1, 1, 0}, -1},      // zero tick rate
      {{1, -1, 25}, -1},    // negative tick rate
      {{-1, 1, 25}, -1},    // before frame 0
      {{-1, 1, 1000}, -1},  // rounds down to -1
      {{INT64_MAX, INT64_MAX, 1}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.at.value << " " << c.at.num << "/" << c.at.den);
    const auto got = frame::frame_number(c.at, Rational::constant(25, 1));
    if (c.frame < 0) {
      ASSERT_FALSE(got);
      EXPECT_EQ(noted(got.error()), (Noted{TE_STATUS_ARGUMENT, 0, 0, "at"}));
    } else {
      EXPECT_EQ(got.value(), c.frame);
    }
  }
  // With a fractional rate, 1001/30000 s times 30000/1001 is exactly 1. Arithmetic that lost even
  // a little precision here could round down to 0.
  EXPECT_EQ(frame::frame_number({1001, 1, 30000}, Rational::constant(30000, 1001)).value(), 1);
}

// Walks through the two-step use of te_frame_copy: ask for the size with no buffer, then call
// again with one that is large enough. The size query is answered with TE_STATUS_RESOURCE, yet it
// fills in the frame's size, stride and time, leaves data null, and reports the bytes needed, 64 *
// 4 * 48 = 12288, both in length and in the noted error.
TEST(FrameCopy, FrameSevenMatchesFfmpeg) {
  auto p = one_clip("one.mkv", one_summary());
  TeFrame out{};
  ASSERT_EQ(te_frame_copy(p.get(), 0, TeTime{7, 1, 25}, nullptr, 0, &out), TE_STATUS_RESOURCE);
  EXPECT_EQ(noted(TE_STATUS_RESOURCE), (Noted{TE_STATUS_RESOURCE, 0, 64 * 4 * 48, "into"}));
  EXPECT_EQ(out.length, 64u * 4 * 48);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(out.stride, 256u);
  EXPECT_EQ((std::tuple{out.width, out.height, out.time.value, out.time.num, out.time.den}),
            (std::tuple{64u, 48u, std::int64_t{7}, std::int64_t{1}, std::int64_t{25}}));

  // One byte short: the same answer and nothing written.
  std::vector<std::uint8_t> got(out.length, 0xAB);
  TeFrame again{};
  ASSERT_EQ(te_frame_copy(p.get(), 0, TeTime{7, 1, 25}, got.data(), got.size() - 1, &again), TE_STATUS_RESOURCE);
  EXPECT_EQ(te_ffi::error::last().value, 64u * 4 * 48);
  EXPECT_EQ(again.data, nullptr);
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::uint8_t b) { return b == 0xAB; }));

  // The same record that came back from the short call is passed again; on success its data points
  // at the caller's own buffer.
  ASSERT_EQ(te_frame_copy(p.get(), 0, TeTime{7, 1, 25}, got.data(), got.size(), &again), TE_STATUS_OK);
  EXPECT_EQ(again.data, got.data());
  EXPECT_EQ(again.length, got.size());
  const auto want = bytes_of(fixture("one_7.rgba"));
  ASSERT_EQ(want.size(), got.size());
  // The largest difference of any single byte is what counts, so one badly wrong pixel can't hide
  // in an average. Up to 2 steps are allowed between the two decodes.
  int worst = 0;
  for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
  EXPECT_LE(worst, 2);
}

TEST(FrameCopy, Refusals) {
  auto p = one_clip("one.mkv", one_summary());
  // The false argument gives a project that answers with the "media" refusal below.
  auto bare = one_clip("one.mkv", one_summary(), false);
  TeFrame out{};
  // The nines mark a record that no call has written, so a width that is still 9 afterwards shows
  // that the refusal left it alone.
  const TeFrame untouched{9, 9, 9, nullptr, 9, {9, 9, 9}};
  struct Case {
    const char* name;
    TeProject* project;
    std::uint64_t sequence;
    TeTime at;
    TeFrame* out;
    Noted want;
  };
  // Some rows pin the order of checks. The row without a media host also asks for sequence 5,
  // which is out of range, and must still report "media", so the host is checked before the index.
  // An index equal to the count is already out of range.
  const Case cases[] = {
      {"null project", nullptr, 0, {0, 1, 25}, &out, {TE_STATUS_ARGUMENT, 0, 0, "project"}},
      {"null out", p.get(), 0, {0, 1, 25}, nullptr, {TE_STATUS_ARGUMENT, 0, 0, "out"}},
      {"no media host", bare.get(), 5, {0, 1, 25}, &out, {TE_STATUS_STATE, 0, 0, "media"}},
      {"index = count", p.get(), 1, {0, 1, 25}, &out, {TE_STATUS_ARGUMENT, 1, 1, "sequence"}},
      {"num 0", p.get(), 0, {0, 0, 25}, &out, {TE_STATUS_ARGUMENT, 0, 0, "at"}},
      {"before 0", p.get(), 0, {-1, 1, 25}, &out, {TE_STATUS_ARGUMENT, 0, 0, "at"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out = untouched;
    // A single byte is too small for any of these frames, so each expected answer also shows that
    // its check comes before the buffer size check, which would report "into".
    std::uint8_t byte = 0;
    const TeStatus s = te_frame_copy(c.project, c.sequence, c.at, &byte, 1, c.out);
    EXPECT_EQ(noted(s), c.want);
    EXPECT_EQ(out.width, 9u);  // only "into" writes out
    // Borrowing must refuse with the same status and details as copying. The null out case is
    // carried over by passing null here as well.
    TeFrame borrowed = untouched;
    EXPECT_EQ(noted(te_frame_borrow(c.project, c.sequence, c.at, c.out ? &borrowed : nullptr)), c.want);
  }
  // A sequence that shows nothing: no picture graph.
  auto empty_doc = host_project(64, 48);
  te_timeline::model::Sequence s;
  s.id = te_types::id::SequenceId::generate();
  ASSERT_TRUE(empty_doc.add_sequence(s));
  auto empty = handle(std::move(empty_doc));
  EXPECT_EQ(noted(te_frame_copy(empty.get(), 0, {0, 1, 25}, nullptr, 0, &out)),
            (Noted{TE_STATUS_UNSUPPORTED, 0, 0, "sequence.video"}));
}

TEST(FrameBorrow, OneLentFramePerProjectUntilReleaseBorrowOrEdit) {
  auto p = one_clip("one.mkv", one_summary());
  TeFrame first{}, second{};
  ASSERT_EQ(te_frame_borrow(p.get(), 0, {3, 1, 25}, &first), TE_STATUS_OK);
  EXPECT_GE(first.stride, 64u * 4);
  EXPECT_EQ(first.length, first.stride * 48);
  EXPECT_EQ(first.time.value, 3);
  std::vector<std::uint8_t> copy(64 * 4 * 48);
  TeFrame copied{};
  ASSERT_EQ(te_frame_copy(p.get(), 0, {3, 1, 25}, copy.data(), copy.size(), &copied), TE_STATUS_OK);
  // Rows are compared one at a time because the lent frame may have padding after its 256 bytes of
  // pixels, while the copy is packed at exactly 256 bytes a row.
  for (std::uint32_t y = 0; y < 48; ++y)
    ASSERT_EQ(std::memcmp(first.data + y * first.stride, copy.data() + y * 256, 256), 0) << y;

  ASSERT_EQ(te_frame_borrow(p.get(), 0, {4, 1, 25}, &second), TE_STATUS_OK);
  // The first record no longer names the lent frame: the slot keeps the second, the record is zeroed.
  const std::uint8_t* second_data = second.data;
  // The address of the record itself can't be that of the lent pixels, so the release below must
  // see a stale record: it succeeds and clears the record, but the second frame stays lent.
  first.data = reinterpret_cast<const std::uint8_t*>(&first);  // stands for a pointer from before
  EXPECT_EQ(te_frame_release(p.get(), &first), TE_STATUS_OK);
  EXPECT_EQ((std::tuple{first.width, first.data, first.time.num, first.time.den}),
            (std::tuple{0u, static_cast<const std::uint8_t*>(nullptr), std::int64_t{1}, std::int64_t{1}}));
  EXPECT_TRUE(p->borrowed);
  second.data = second_data;
  EXPECT_EQ(te_frame_release(p.get(), &second), TE_STATUS_OK);
  EXPECT_FALSE(p->borrowed);
  // A null frame is accepted and does nothing, whereas a null project is refused even when the
  // frame is null too.
  EXPECT_EQ(te_frame_release(p.get(), nullptr), TE_STATUS_OK);
  EXPECT_EQ(noted(te_frame_release(nullptr, nullptr)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "project"}));

  ASSERT_EQ(te_frame_borrow(p.get(), 0, {4, 1, 25}, &second), TE_STATUS_OK);
  // Dropping the compiled state also empties the slot, without any release call.
  te_ffi::project::Held::forget_compiled(*p);
  EXPECT_FALSE(p->borrowed);
}

// Equal video members mean that the kept graph was served again, and different ones that a new
// graph was built. Index 1 is refused because the project has a single sequence.
TEST(GraphOf, KeptUntilAnEditAndForOneSequenceOnly) {
  auto p = one_clip("one.mkv", one_summary());
  const auto a = frame::graph_of(*p, 0).value();
  EXPECT_EQ(frame::graph_of(*p, 0).value().video, a.video);
  EXPECT_FALSE(frame::graph_of(*p, 1));
  EXPECT_EQ(frame::graph_of(*p, 0).value().video, a.video);  // a refused index leaves the slot
  te_ffi::project::Held::forget_compiled(*p);
  EXPECT_NE(frame::graph_of(*p, 0).value().video, a.video);
}


// one.mkv's 50 pictures over and over, one frame a clip: clip k shows picture k % 50.
std::unique_ptr<TeProject> one_frame_clips(std::size_t count) {
  const std::string bytes = locator_json("one.mkv");
  auto project = te_ffi::alone::one_clip(host_project(), {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                                         locator("one.mkv"), one_summary());
  EXPECT_TRUE(project);
  auto& clips = project->sequences[0].tracks[0].clips;
  // The model is taken by value, since clearing the list would destroy a clip that was only
  // referred to.
  const auto model = clips[0];
  const auto rate = model.timeline.start.rate;
  clips.clear();
  clips.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    auto clip = model;
    // Each copy needs an id of its own, or all the clips would share the model's.
    clip.id = te_types::id::ClipId::generate();
    // Clip k fills the timeline from frame k to k + 1, so the clips touch without gaps. Clip 57,
    // for example, sits at frame 57 and shows source picture 57 % 50 = 7.
    clip.timeline = te_time::range::TimeRange{{static_cast<std::int64_t>(k), rate}, {1, rate}};
    clip.source_range = te_time::range::TimeRange{{static_cast<std::int64_t>(k % 50), rate}, {1, rate}};
    clips.push_back(std::move(clip));
  }
  return handle(std::move(*project));
}

std::vector<std::uint8_t> copied(TeProject* p, std::int64_t frame) {
  std::vector<std::uint8_t> out(64 * 4 * 48);
  TeFrame f{};
  // A failure here is recorded but doesn't stop the helper, because gtest's fatal assertions work
  // only in functions that return void. The caller then gets whatever the buffer holds.
  EXPECT_EQ(te_frame_copy(p, 0, TeTime{frame, 1, 25}, out.data(), out.size(), &f), TE_STATUS_OK)
      << frame << ": " << last_message();
  return out;
}

// Long tracks, more clips than one picture graph holds: a late clip shows its own picture, the
// same bytes as that picture in a project of one clip, and ffmpeg's decode of it.
TEST(FrameCopy, LateClipsOfLongTracks) {
  auto small = one_clip("one.mkv", one_summary());
  const auto seventh = copied(small.get(), 7);
  const auto last = copied(small.get(), 49);
  // Frame 50 is the first one past the 50 pictures, and serves as the reference for what is shown
  // after the last clip.
  const auto after = copied(small.get(), 50);
  const auto want = bytes_of(fixture("one_7.rgba"));
  ASSERT_EQ(want.size(), seventh.size());
  int worst = 0;
  for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int(seventh[i]) - int(want[i])));
  EXPECT_LE(worst, 2);

  // Both counts are multiples of 50, which the picture numbers below rely on.
  for (const std::size_t count : {std::size_t{30000}, std::size_t{100000}}) {
    SCOPED_TRACE(count);
    auto big = one_frame_clips(count);
    // 30000 - 43 = 29957 and 100000 - 43 = 99957, and both leave 7 when divided by 50. In the same
    // way, count - 1 leaves 49, the last picture.
    const auto late = static_cast<std::int64_t>(count) - 43;  // picture 7
    EXPECT_EQ(copied(big.get(), late), seventh);
    EXPECT_EQ(copied(big.get(), static_cast<std::int64_t>(count) - 1), last);
    // Going back to an early frame after late ones checks that the same project still finds the
    // right clip.
    EXPECT_EQ(copied(big.get(), 7), seventh);
    EXPECT_EQ(copied(big.get(), static_cast<std::int64_t>(count)), after);  // past the last clip
  }
}

}  // namespace
}  // namespace te_ffi::testing
