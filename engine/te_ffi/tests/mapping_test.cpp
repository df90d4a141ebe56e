// The error mappings and the edit ring, tested on the engine's own values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "te_ffi/edit.hpp"
#include "te_ffi/error.hpp"
#include "te_io/error.hpp"
#include "te_timeline/error.hpp"

namespace te_ffi {
namespace {

namespace io = te_io::error;
namespace tl = te_timeline::error;
using te_types::id::ClipId;
using te_types::id::TrackId;

// The value is nonzero only for errors that carry a number, such as a limit or a position; message
// is compared as exact text.
struct Expect {
  TeStatus status;
  std::uint32_t detail;
  std::uint64_t value;
  std::string message;
};

// Reads the stored error, so nothing that records another one may run between the mapping and this
// call. Passing the mapping as an argument ensures that, since it is evaluated before the body
// starts. The returned status and the stored status are checked separately because callers can see
// either.
void expect_last(TeStatus returned, const Expect& want) {
  TeError got = error::last();
  EXPECT_EQ(returned, want.status);
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.detail, want.detail);
  EXPECT_EQ(got.value, want.value);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.message.data), got.message.len), want.message);
}

TEST(Mapping, ReaderErrors) {
  // The value carries the limit, not the size that was found: TooLarge{5000000, 4194304} stores
  // 4194304. The message is usually the path of the faulty member, but an unknown root and the
  // schema errors give the offending name or version instead. A timeline error wrapped in an
  // IoError becomes detail 10 with no text, not its own timeline mapping.
  const std::vector<std::pair<io::IoError, Expect>> cases = {
      {io::Syntax{"x"}, {TE_STATUS_DOCUMENT, 1, 0, ""}},
      {io::TooLarge{5000000, 4194304}, {TE_STATUS_RESOURCE, 1, 4194304, ""}},
      {io::WrongFormat{}, {TE_STATUS_DOCUMENT, 2, 0, ""}},
      {io::Missing{"$.profile"}, {TE_STATUS_DOCUMENT, 3, 0, "$.profile"}},
      {io::Expected{"$", "array"}, {TE_STATUS_DOCUMENT, 4, 0, "$"}},
      {io::Invalid{"$[2].a", "powód"}, {TE_STATUS_DOCUMENT, 5, 0, "$[2].a"}},
      {io::OutOfRange{"$.n", 70000, 65536}, {TE_STATUS_DOCUMENT, 6, 65536, "$.n"}},
      {io::UnknownRoot{"$.parts[0].root", "home"}, {TE_STATUS_DOCUMENT, 7, 0, "home"}},
      {io::SchemaTooNew{"2.0", "1.0"}, {TE_STATUS_DOCUMENT, 8, 0, "2.0"}},
      {io::SchemaTooOld{"0.3"}, {TE_STATUS_DOCUMENT, 9, 0, "0.3"}},
      {io::IoError(tl::TimelineError(tl::BadSpeed{})), {TE_STATUS_DOCUMENT, 10, 0, ""}},
  };
  for (const auto& [err, want] : cases) {
    SCOPED_TRACE(io::debug(err));
    expect_last(error::note_io(err), want);
  }
}

TEST(Mapping, TimelineErrors) {
  ClipId clip = ClipId::generate();
  TrackId track = TrackId::generate();
  tl::ObjectRef c(clip), t(track);
  const std::string ct = clip.to_string(), tt = track.to_string();
  // Errors about an object put its id in the message, and Overlap names only the first of its two
  // clips. Time and range errors share detail 14. The last three rows have no detail of their own
  // and fall back to an argument error with 0 and empty text.
  const std::vector<std::pair<tl::TimelineError, Expect>> cases = {
      {tl::NoSuchObject{c}, {TE_STATUS_STATE, 1, 0, ct}},
      {tl::NoSuchObject{tl::ObjectRef::project()}, {TE_STATUS_STATE, 1, 0, "projekt"}},
      {tl::AlreadyExists{t}, {TE_STATUS_STATE, 2, 0, tt}},
      {tl::Overlap{c, tl::ObjectRef(ClipId::generate())}, {TE_STATUS_STATE, 3, 0, ct}},
      {tl::WrongTrackKind{"audio", "video"}, {TE_STATUS_ARGUMENT, 4, 0, "audio"}},
      {tl::TrackLocked{t, {}}, {TE_STATUS_STATE, 5, 0, tt}},
      {tl::TooLarge{"klipy", 4097, 4096}, {TE_STATUS_RESOURCE, 6, 4096, "klipy"}},
      {tl::Gesture{"cofnięcie w trakcie gestu"}, {TE_STATUS_STATE, 7, 0, "cofnięcie w trakcie gestu"}},
      {tl::BadMatte{t, "why"}, {TE_STATUS_ARGUMENT, 8, 0, tt}},
      {tl::NoMaterialForSpeed{c, {}, {}}, {TE_STATUS_STATE, 9, 0, ct}},
      {tl::NoTransition{c}, {TE_STATUS_STATE, 10, 0, ct}},
      {tl::Unsupported{"x"}, {TE_STATUS_UNSUPPORTED, 11, 0, "x"}},
      {tl::BadText{"znak", 7}, {TE_STATUS_ARGUMENT, 12, 7, "znak"}},
      {te_image::profile::ProfileError{}, {TE_STATUS_ARGUMENT, 13, 0, "profile"}},
      {te_time::time::TimeError::Overflow, {TE_STATUS_ARGUMENT, 14, 0, "time"}},
      {te_time::range::RangeError::negative_duration(), {TE_STATUS_ARGUMENT, 14, 0, "time"}},
      {tl::SequenceCycle{c}, {TE_STATUS_ARGUMENT, 0, 0, ""}},
      {tl::NestedBatch{}, {TE_STATUS_ARGUMENT, 0, 0, ""}},
      {te_time::rational::RationalError::Overflow, {TE_STATUS_ARGUMENT, 0, 0, ""}},
  };
  for (const auto& [err, want] : cases) {
    SCOPED_TRACE(err.debug());
    expect_last(error::note_timeline(err), want);
  }
}

TEST(Mapping, GuardTurnsEveryEscapeIntoInternal) {
  auto bad_alloc = [] () -> TeStatus { throw std::bad_alloc(); };
  expect_last(error::envelope("te_project_apply", bad_alloc), {TE_STATUS_INTERNAL, 0, 0, "te_project_apply"});
  // An int does not derive from std::exception, so only a catch-all handler can stop it from
  // crossing the C boundary.
  auto other = [] () -> TeStatus { throw 3; };
  expect_last(error::envelope("te_id_new", other), {TE_STATUS_INTERNAL, 0, 0, "te_id_new"});
  // The call before this one left an internal error behind, so the row also shows that success
  // clears the stored status, detail and message.
  expect_last(error::envelope("x", [] { return TeStatus(TE_STATUS_OK); }), {TE_STATUS_OK, 0, 0, ""});
}

// Equal numbers give equal references, which the folding checks need; generated ids would differ
// on each call.
tl::ObjectRef clip_ref(std::uint64_t n) {
  return tl::ObjectRef(ClipId::from_ulid(te_types::id::Ulid{0, n}));
}

TEST(Ring, FoldsByObjectAndCollapsesPastCapacity) {
  edit::Ring ring;
  ring.absorb({{{clip_ref(1), 3}, {clip_ref(2), 3}}, {}});
  // Clip 1 is touched again, so its number goes from 3 to 5 in a single entry. Clip 2 moves from
  // touched to gone, because an object may sit in only one of the two.
  ring.absorb({{{clip_ref(1), 5}}, {clip_ref(2)}});
  EXPECT_EQ(ring.touched.at(clip_ref(1)), 5u);
  EXPECT_FALSE(ring.touched.contains(clip_ref(2)));
  EXPECT_TRUE(ring.gone.contains(clip_ref(2)));
  // Touched and gone in one view: gone wins.
  ring.absorb({{{clip_ref(3), 6}}, {clip_ref(3)}});
  EXPECT_TRUE(ring.gone.contains(clip_ref(3)));
  EXPECT_FALSE(ring.touched.contains(clip_ref(3)));

  edit::Ring full;
  edit::ViewInvalidation many;
  // The keys must be distinct, since repeats would fold into one entry and never fill the ring.
  // Reaching the capacity exactly is still allowed.
  for (std::uint64_t i = 0; i < edit::ring_capacity; ++i) many.touched.push_back({clip_ref(i), 1});
  full.absorb(many);
  EXPECT_FALSE(full.rebuild);
  // This key lies outside the loop's range as long as ring_capacity is at most 1 << 20. It is
  // therefore one entry too many, and the ring drops its contents and asks for a rebuild.
  full.absorb({{{clip_ref(1u << 20), 2}}, {}});
  EXPECT_TRUE(full.rebuild);
  EXPECT_TRUE(full.touched.empty());
  // Once a rebuild is due, single changes are no longer collected.
  full.absorb({{{clip_ref(7), 2}}, {}});
  EXPECT_TRUE(full.touched.empty());
}

}  // namespace
}  // namespace te_ffi
