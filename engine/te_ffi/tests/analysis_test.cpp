// The analysis cache client over fake cache tables, and the stabilisation commit's refusals in
// the order it checks them.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "te_engine.h"
#include "te_ffi/peaks.hpp"
#include "te_ffi/project.hpp"

namespace {

using te_ffi::peaks::Cache;
using te_ffi::peaks::entry_ceiling;

// A cache table whose entry size the test scripts answer by answer; counts the calls.
struct Scripted {
  std::vector<std::int64_t> sizes;  // the answer of each call in turn; the last one repeats
  std::uint8_t fill = 0x5a;
  int calls = 0;
  std::int32_t write_status = 0;
  std::string written_key;
  std::vector<std::uint8_t> written;

  // `c` is the `ctx` that `table` set to this object.
  static Scripted& of(void* c) { return *static_cast<Scripted*>(c); }
  // The table points back at this object, so it must neither move nor die while a cache uses the
  // table. The lambdas capture nothing, which lets them convert to plain C function pointers.
  TeCacheHost table() {
    TeCacheHost t{};
    t.ctx = this;
    t.read = [](void* c, const uint8_t*, size_t, uint8_t* buffer, size_t length) -> int64_t {
      auto& s = of(c);
      // The index stops at the last answer: with {10, 20} the calls give 10, 20, 20 and so on.
      // `sizes` must not be empty, or the subtraction would wrap.
      const std::int64_t size = s.sizes[std::min<std::size_t>(s.calls, s.sizes.size() - 1)];
      ++s.calls;
      // An entry larger than the buffer reports its size and writes nothing, which is how a reader
      // learns the length it needs.
      if (size >= 0 && static_cast<std::uint64_t>(size) <= length) std::memset(buffer, s.fill, static_cast<std::size_t>(size));
      return size;
    };
    t.write = [](void* c, const uint8_t* key, size_t key_length, const uint8_t* data, size_t length) -> int32_t {
      auto& s = of(c);
      s.written_key.assign(reinterpret_cast<const char*>(key), key_length);
      s.written.assign(data, data + length);
      return s.write_status;
    };
    return t;
  }
};

// Counting the calls pins down the retry rule: one call for the size, then at most three attempts
// to read. With {10, 20, 30, 30} the attempts answer 20, 30 and 30, and the last fits, giving 30
// bytes after four calls. With {10, 20, 30, 40, 50} the fourth call answers 40 against room for
// 30, so the read fails and 50 is never asked for. A smaller answer is accepted as it is.
TEST(AnalysisCache, ReadsTheSizeThenTheEntry) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> sizes;
    int calls;
    std::optional<std::size_t> bytes;  // none: absent
    std::string error;                 // an error instead
  };
  // Signed like the host's answers, where -1 means that there is no entry.
  const std::int64_t ceiling = static_cast<std::int64_t>(entry_ceiling);
  const Case cases[] = {
      {"no entry", {-1}, 1, std::nullopt, ""},
      {"an empty entry", {0}, 1, 0, ""},
      {"an entry", {10}, 2, 10, ""},
      {"gone between the calls", {10, -1}, 2, std::nullopt, ""},
      {"shrunk between the calls", {10, 4}, 2, 4, ""},
      {"grew once", {10, 20, 20}, 3, 20, ""},
      {"grew twice", {10, 20, 30, 30}, 4, 30, ""},
      {"a size that keeps changing", {10, 20, 30, 40, 50}, 4, std::nullopt, "host nie ustalił długości wpisu"},
      {"above the ceiling", {ceiling + 1}, 1, std::nullopt, "wpis większy niż sufit"},
      {"grew above the ceiling", {10, ceiling + 1}, 2, std::nullopt, "wpis większy niż sufit"},
      {"exactly the ceiling", {ceiling}, 2, entry_ceiling, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for every case, so the call count starts at zero.
    Scripted host{c.sizes};
    Cache cache(host.table());
    auto got = cache.read("sha256-ab.peaks.1");
    // Checked before the error branch, so the failing cases have their calls counted too.
    EXPECT_EQ(host.calls, c.calls);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message;
    // Two layers: the outer value says that the read did not fail, the inner one whether there was
    // an entry.
    ASSERT_EQ(got->has_value(), c.bytes.has_value());
    if (!c.bytes) continue;
    ASSERT_EQ((*got)->size(), *c.bytes);
    // The last byte shows that the fill reached the end; an empty entry has none to look at.
    if (*c.bytes) EXPECT_EQ((**got)[*c.bytes - 1], 0x5a);
  }
}

TEST(AnalysisCache, WritesAndMissingOperations) {
  Scripted host{{-1}};
  Cache cache(host.table());
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  ASSERT_TRUE(cache.write("sha256-ab.peaks.1", bytes).has_value());
  EXPECT_EQ(host.written_key, "sha256-ab.peaks.1");
  EXPECT_EQ(host.written, bytes);
  // The table reaches the script through its pointer, so the change takes effect in the cache
  // already built.
  host.write_status = TE_STATUS_RESOURCE;
  auto refused = cache.write("k", bytes);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "host nie zapisał wpisu: Resource");

  // A zeroed table has null function pointers; the cache has to answer with an error instead of
  // calling them.
  TeCacheHost none{};
  Cache empty(none);
  EXPECT_EQ(empty.read("k").error().message, "brak read");
  EXPECT_EQ(empty.write("k", bytes).error().message, "brak write");
}

// ---- the commit's refusals ----

std::string last_message() {
  // The text is copied into a string, so it stays usable after later calls change the last error.
  TeError e{};
  te_last_error(&e);
  return std::string(reinterpret_cast<const char*>(e.message.data), e.message.len);
}
TeStatus last_status() {
  TeError e{};
  te_last_error(&e);
  return e.status;
}

// `low` goes into both the id and the hashed content, so the two sources of the test differ in
// each. Without `video` the summary has sound alone, which is what the "source.video" refusal
// needs. The length is 4 ticks at one a second.
te_timeline::source::Source pool_source(std::uint64_t low, bool video) {
  te_timeline::source::Summary summary;
  summary.duration = te_time::time::RationalTime{4, te_time::rational::Rational::constant(1, 1)};
  if (video)
    summary.video = te_timeline::source::VideoSummary{*te_image::size::Size::make(64, 48),
                                                      te_time::rational::Rational::constant(25, 1)};
  summary.audio = te_timeline::source::AudioSummary{48000, 2};
  auto path = te_timeline::source::RelativePath::make("a.mkv");
  std::vector<te_timeline::source::SourceLocator> parts = {
      te_timeline::source::RootedLocator{te_timeline::source::RootName{"m"}, *path}};
  auto content = te_types::content::ContentHash::of(std::vector<std::uint8_t>{static_cast<std::uint8_t>(low)});
  return *te_timeline::source::Source::make(te_types::id::SourceId::from_ulid({7, low}), std::move(parts), content,
                                            summary);
}

// A media table whose calls the commit never reaches: it only needs one to be installed.
TeMediaHost idle_media() {
  TeMediaHost t{};
  t.open = [](void*, const uint8_t*, size_t, TeOpenedStream*) -> int32_t { return TE_STATUS_STATE; };
  t.read = [](void*, uint64_t, uint8_t*, size_t) -> int64_t { return -1; };
  t.seek = [](void*, uint64_t, int64_t, int32_t) -> int64_t { return -1; };
  t.size = [](void*, uint64_t) -> int64_t { return -1; };
  t.close = [](void*, uint64_t) {};
  return t;
}

// Several cases carry more than one fault, and the message shows which check came first. "no out"
// also passes a null id and still answers "out"; "no pictures" runs with no media host and still
// answers "source.video", so the job is built before the tap is asked for. Installing the media
// host and then the cache moves the refusal on to "cache" and finally to "stabilise".
TEST(StabiliseCommit, RefusalsInOrder) {
  TeProject* p = nullptr;
  ASSERT_EQ(te_project_new(64, 48, 25, 1, 48000, 1, &p), TE_STATUS_OK);
  const auto video = pool_source(1, true), sound = pool_source(2, false);
  // Put straight into the pool, so no import and no host is needed yet.
  ASSERT_TRUE(p->state.project.media_pool.admit(video));
  ASSERT_TRUE(p->state.project.media_pool.admit(sound));
  const std::string vid = video.id.to_string(), sid = sound.id.to_string();
  auto u8 = [](const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); };
  TeBytes out{};

  struct Case {
    const char* name;
    TeProject* project;
    std::string id;
    bool null_id;
    TeBytes* out;
    TeStatus status;
    std::string message;
  };
  // A well-formed id that was never admitted, so it gets past parsing and fails at the lookup.
  const std::string unknown = te_types::id::SourceId::from_ulid({9, 9}).to_string();
  const Case before_hosts[] = {
      {"no project", nullptr, vid, false, nullptr, TE_STATUS_ARGUMENT, "project"},
      {"no out", p, vid, true, nullptr, TE_STATUS_ARGUMENT, "out"},
      {"no id", p, "", true, &out, TE_STATUS_ARGUMENT, "source"},
      {"not UTF-8", p, "src_\xff", false, &out, TE_STATUS_ARGUMENT, "source"},
      {"not a source id", p, "clip_01ARZ3NDEKTSV4RRFFQ69G5FAV", false, &out, TE_STATUS_ARGUMENT, "source"},
      {"not in the pool", p, unknown, false, &out, TE_STATUS_STATE, "source"},
      {"no pictures", p, sid, false, &out, TE_STATUS_UNSUPPORTED, "source.video"},
      {"no media host", p, vid, false, &out, TE_STATUS_STATE, "media"},
  };
  for (const auto& c : before_hosts) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(te_project_stabilise_commit(c.project, c.null_id ? nullptr : u8(c.id), c.id.size(), c.out), c.status);
    // Both helpers ask for the last error, so reading it once must not clear it.
    EXPECT_EQ(last_status(), c.status);
    EXPECT_EQ(last_message(), c.message);
  }
  const TeMediaHost media = idle_media();
  ASSERT_EQ(te_project_set_media(p, &media), TE_STATUS_OK);
  EXPECT_EQ(te_project_stabilise_commit(p, u8(vid), vid.size(), &out), TE_STATUS_STATE);
  EXPECT_EQ(last_message(), "cache");
  // Has to outlive the project's use of the table, which points at it; the project is freed before
  // this goes out of scope.
  Scripted cache{{-1}};
  const TeCacheHost table = cache.table();
  ASSERT_EQ(te_project_set_cache(p, &table), TE_STATUS_OK);
  // Nothing analysed yet in this tap.
  EXPECT_EQ(te_project_stabilise_commit(p, u8(vid), vid.size(), &out), TE_STATUS_STATE);
  EXPECT_EQ(last_message(), "stabilise");
  // The refused commit still created the tap, but it left `out` empty and added no undo step.
  EXPECT_NE(p->tap, nullptr);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(p->state.history.undo_depth(), 0u);
  // A new cache host empties the tap slot.
  ASSERT_EQ(te_project_set_cache(p, &table), TE_STATUS_OK);
  EXPECT_EQ(p->tap, nullptr);
  EXPECT_EQ(te_project_free(p), TE_STATUS_OK);
}

}  // namespace
