// The source analysis exports over the host library and a cache in a temporary folder: their
// refusals in the order they are checked, the states of an analysis while it is held and after,
// peak windows against the decoded samples, thumbnail atlases, and results read back by a new
// service from the same folder.

#if __has_include("talvo_host.h")

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "analysis_session.hpp"
#include "te_engine.h"
#include "te_ffi/analysis.hpp"
#include "te_ffi/peaks.hpp"
#include "test_paths.hpp"

namespace {

using nlohmann::json;
using te_ffi::testing::AnalysisSession;
using te_ffi::testing::message;
using te_ffi::testing::mint;
using te_ffi::testing::take;
using te_ffi::testing::u8;
using te_factory::tap::TapJob;

constexpr TeTime one_second{1, 1, 1};

struct Answer {
  TeStatus status;
  std::string text;  // the bytes when OK, else the message
  bool operator==(const Answer&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Answer& a) { return o << a.status << " " << a.text; }

Answer answer(TeStatus status, TeBytes& out) {
  if (status != TE_STATUS_OK) return {status, message()};
  return {status, take(out)};
}

// Each export over one source id; `out` false passes a null out record.
using Call = std::function<Answer(TeProject*, const std::string&, bool)>;
struct Export {
  const char* name;
  bool has_out;
  Call call;
};

Answer no_out(TeStatus s) { return {s, s == TE_STATUS_OK ? "" : message()}; }

const std::vector<Export>& exports() {
  static const std::vector<Export> all = {
      {"peaks_request", false,
       [](TeProject* p, const std::string& id, bool) {
         return no_out(te_source_peaks_request(p, u8(id), id.size()));
       }},
      {"peaks_shape", true,
       [](TeProject* p, const std::string& id, bool out) {
         TeBytes b{};
         return answer(te_source_peaks_shape(p, u8(id), id.size(), out ? &b : nullptr), b);
       }},
      {"peaks", true,
       [](TeProject* p, const std::string& id, bool out) {
         TeBytes b{};
         return answer(te_source_peaks(p, u8(id), id.size(), 0, 0, 10, out ? &b : nullptr), b);
       }},
      {"thumbnails_request", false,
       [](TeProject* p, const std::string& id, bool) {
         return no_out(te_source_thumbnails_request(p, u8(id), id.size(), 16, one_second));
       }},
      {"thumbnails", true,
       [](TeProject* p, const std::string& id, bool out) {
         TeBytes b{};
         return answer(te_source_thumbnails(p, u8(id), id.size(), 16, one_second, out ? &b : nullptr), b);
       }},
      {"stabilise_request", false,
       [](TeProject* p, const std::string& id, bool) {
         return no_out(te_source_stabilise_request(p, u8(id), id.size()));
       }},
      {"stabilise_shape", true,
       [](TeProject* p, const std::string& id, bool out) {
         TeBytes b{};
         return answer(te_source_stabilise_shape(p, u8(id), id.size(), out ? &b : nullptr), b);
       }},
  };
  return all;
}

json shape_of(TeProject* p, const std::string& id) {
  TeBytes out{};
  EXPECT_EQ(te_source_peaks_shape(p, u8(id), id.size(), &out), TE_STATUS_OK) << message();
  return json::parse(take(out));
}
std::string motion_state(TeProject* p, const std::string& id) {
  TeBytes out{};
  EXPECT_EQ(te_source_stabilise_shape(p, u8(id), id.size(), &out), TE_STATUS_OK) << message();
  return json::parse(take(out)).at("state");
}
std::vector<float> peaks_of(TeProject* p, const std::string& id, std::uint64_t level, std::uint64_t first,
                            std::uint64_t end) {
  TeBytes out{};
  EXPECT_EQ(te_source_peaks(p, u8(id), id.size(), level, first, end, &out), TE_STATUS_OK) << message();
  EXPECT_EQ(out.len % 12, 0u);
  std::vector<float> values(out.len / 4);
  if (out.len) std::memcpy(values.data(), out.data, out.len);
  te_bytes_free(&out);
  return values;
}

// Waits for the project's analysis of that kind by joining it through the tap (or running it
// again when it already ended).
void settle(TeProject* p, const std::string& id, const std::function<TapJob(te_timeline::source::Source)>& kind) {
  auto source = te_ffi::peaks::source_of(*p, u8(id), id.size());
  ASSERT_TRUE(source.has_value());
  auto tap = te_ffi::peaks::tap_of(*p);
  ASSERT_TRUE(tap.has_value());
  (*tap)->request(kind(*source)).wait();
}
TapJob peaks_job(te_timeline::source::Source s) { return TapJob::peaks(std::move(s)); }

std::vector<float> decoded(const std::string& name) {
  std::ifstream in(std::string(talvo::test_paths::binaryDir()) + "/te_ffi_fixtures/" + name, std::ios::binary);
  std::vector<char> raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<float> samples(raw.size() / 4);
  std::memcpy(samples.data(), raw.data(), samples.size() * 4);
  return samples;
}

TEST(SourceAnalysis, RefusalsInTheOrderTheyAreChecked) {
  AnalysisSession s;
  const std::string id = s.import("small.webm");
  const std::string unknown = mint("source");
  struct Case {
    const char* name;
    TeProject* project;
    std::string id;
    bool out;
    Answer want;
  };
  const std::string bad_utf8 = "src_\xff";
  const Case cases[] = {
      {"no project", nullptr, id, true, {TE_STATUS_ARGUMENT, "project"}},
      {"no project before no out", nullptr, id, false, {TE_STATUS_ARGUMENT, "project"}},
      {"not UTF-8", s.p, bad_utf8, true, {TE_STATUS_ARGUMENT, "source"}},
      {"not a source id", s.p, "src_nothing", true, {TE_STATUS_ARGUMENT, "source"}},
      {"an id of another kind", s.p, mint("clip"), true, {TE_STATUS_ARGUMENT, "source"}},
      {"not in the pool", s.p, unknown, true, {TE_STATUS_STATE, "source"}},
  };
  for (const auto& e : exports()) {
    SCOPED_TRACE(e.name);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(e.call(c.project, c.id, c.out), c.want);
    }
    if (e.has_out) EXPECT_EQ(e.call(s.p, id, false), (Answer{TE_STATUS_ARGUMENT, "out"}));
  }
  // A null id pointer.
  EXPECT_EQ(te_source_peaks_request(s.p, nullptr, 5), TE_STATUS_ARGUMENT);
  EXPECT_EQ(message(), "source");

  // Cell sizes and intervals of the thumbnail request; reading checks only the interval's rate.
  struct Interval {
    const char* name;
    std::uint32_t cell;
    TeTime every;
    TeStatus request;
    TeStatus read;
  };
  const Interval intervals[] = {
      {"cell 0", 0, one_second, TE_STATUS_ARGUMENT, TE_STATUS_OK},
      {"cell 513", 513, one_second, TE_STATUS_ARGUMENT, TE_STATUS_OK},
      {"cell 512", 512, one_second, TE_STATUS_OK, TE_STATUS_OK},
      {"cell 1", 1, one_second, TE_STATUS_OK, TE_STATUS_OK},
      {"num 0", 16, {1, 0, 1}, TE_STATUS_ARGUMENT, TE_STATUS_ARGUMENT},
      {"den 0", 16, {1, 1, 0}, TE_STATUS_ARGUMENT, TE_STATUS_ARGUMENT},
      {"a negative rate", 16, {1, -1, 25}, TE_STATUS_ARGUMENT, TE_STATUS_ARGUMENT},
      {"both negative", 16, {1, -1, -25}, TE_STATUS_OK, TE_STATUS_OK},
      {"value 0", 16, {0, 1, 25}, TE_STATUS_ARGUMENT, TE_STATUS_OK},
      {"a negative value", 16, {-5, 1, 25}, TE_STATUS_ARGUMENT, TE_STATUS_OK},
  };
  for (const auto& c : intervals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(no_out(te_source_thumbnails_request(s.p, u8(id), id.size(), c.cell, c.every)),
              (Answer{c.request, c.request == TE_STATUS_OK ? "" : "every"}));
    TeBytes out{};
    EXPECT_EQ(answer(te_source_thumbnails(s.p, u8(id), id.size(), c.cell, c.every, &out), out),
              (Answer{c.read, c.read == TE_STATUS_OK ? "" : "every"}));
  }
  // The source is looked for before the interval is checked.
  EXPECT_EQ(no_out(te_source_thumbnails_request(s.p, u8(unknown), unknown.size(), 0, one_second)),
            (Answer{TE_STATUS_STATE, "source"}));
}

// A saved document holding the source twice: as imported, and under another id and hash
// without its picture, as a document may hold a sound recording.
std::string with_sound_only_copy(TeProject* p, const std::string& sound) {
  TeBytes saved{};
  EXPECT_EQ(te_project_save(p, &saved), TE_STATUS_OK);
  json document = json::parse(take(saved));
  json copy = document["media_pool"].at(0);
  copy["id"] = sound;
  std::string content = copy["content"];
  content.back() = content.back() == '0' ? '1' : '0';
  copy["content"] = content;
  copy["summary"]["video"] = nullptr;
  document["media_pool"].push_back(copy);
  return document.dump();
}

TEST(SourceAnalysis, WithoutACacheOrMediaHost) {
  AnalysisSession s(false);
  const std::string picture = s.import("small.webm");
  const std::string sound = mint("source");
  for (const auto& e : exports()) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.call(s.p, sound, true), (Answer{TE_STATUS_STATE, "source"}));
    EXPECT_EQ(e.call(s.p, picture, true), (Answer{TE_STATUS_STATE, "cache"}));
  }

  // Loaded, the document has no media host; camera motion of a source without pictures is
  // refused before the service is looked for.
  const std::string document = with_sound_only_copy(s.p, sound);
  TeProject* loaded = nullptr;
  ASSERT_EQ(te_project_load(u8(document), document.size(), &loaded), TE_STATUS_OK) << message();
  const auto refusals = [&](const Answer& of_picture) {
    for (std::size_t i = 0; i < exports().size(); ++i) {
      SCOPED_TRACE(exports()[i].name);
      EXPECT_EQ(exports()[i].call(loaded, picture, true), of_picture);
      const Answer of_sound = i >= 5 ? Answer{TE_STATUS_UNSUPPORTED, "source.video"} : of_picture;
      EXPECT_EQ(exports()[i].call(loaded, sound, true), of_sound);
    }
  };
  refusals({TE_STATUS_STATE, "media"});
  TeMediaHost media = s.gate.table();
  ASSERT_EQ(te_project_set_media(loaded, &media), TE_STATUS_OK);
  refusals({TE_STATUS_STATE, "cache"});
  te_project_free(loaded);
}

TEST(SourceAnalysis, PeaksWhileHeldThenReadyAndFromTheCacheOfANewService) {
  AnalysisSession s;
  const std::string id = s.import("stereo.mkv");
  EXPECT_EQ(shape_of(s.p, id), (json{{"state", "absent"}}));
  EXPECT_TRUE(peaks_of(s.p, id, 0, 0, 2).empty());

  s.gate.set(true);
  ASSERT_EQ(te_source_peaks_request(s.p, u8(id), id.size()), TE_STATUS_OK) << message();
  EXPECT_EQ(shape_of(s.p, id), (json{{"state", "building"}}));
  // A second request joins the one running.
  ASSERT_EQ(te_source_peaks_request(s.p, u8(id), id.size()), TE_STATUS_OK);
  EXPECT_EQ(shape_of(s.p, id), (json{{"state", "building"}}));
  EXPECT_TRUE(peaks_of(s.p, id, 0, 0, 2).empty());
  s.gate.set(false);
  settle(s.p, id, peaks_job);

  const json shape = shape_of(s.p, id);
  EXPECT_EQ(shape["state"], "ready");
  EXPECT_EQ(shape["channels"], 2);
  EXPECT_EQ(shape["sample_rate"], 48000);
  EXPECT_EQ(shape["frames"], 48000);
  // 48000 frames: 188 buckets of 256 (the last one short), halved until one is left.
  std::uint64_t buckets = 188;
  ASSERT_EQ(shape["levels"].size(), 9u) << shape.dump();
  for (std::size_t i = 0; i < shape["levels"].size(); ++i) {
    EXPECT_EQ(shape["levels"][i], (json{{"bucket_frames", 256u << i}, {"buckets", buckets}})) << i;
    buckets = (buckets + 1) / 2;
  }
  EXPECT_EQ(shape.size(), 5u);

  // Level 0 against min, max and RMS of the decoded samples, channel by channel in each bucket.
  const std::vector<float> samples = decoded("stereo.f32");
  ASSERT_EQ(samples.size(), 96000u);
  const std::vector<float> all = peaks_of(s.p, id, 0, 0, 1000);
  ASSERT_EQ(all.size(), 188u * 2 * 3);
  for (std::size_t b = 0; b < 188; ++b) {
    for (std::size_t c = 0; c < 2; ++c) {
      float lo = 1e9f, hi = -1e9f;
      double squares = 0;
      std::size_t n = 0;
      for (std::size_t f = b * 256; f < std::min<std::size_t>((b + 1) * 256, 48000); ++f, ++n) {
        const float x = samples[f * 2 + c];
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        squares += double{x} * x;
      }
      const float* got = &all[(b * 2 + c) * 3];
      ASSERT_EQ(got[0], lo) << b << " " << c;
      ASSERT_EQ(got[1], hi) << b << " " << c;
      ASSERT_NEAR(got[2], std::sqrt(squares / static_cast<double>(n)), 1e-6) << b << " " << c;
    }
  }
  // The left channel is the louder: the first window holds left 0, right 0, left 1, right 1.
  const std::vector<float> two = peaks_of(s.p, id, 0, 0, 2);
  ASSERT_EQ(two.size(), 12u);
  EXPECT_TRUE(std::equal(two.begin(), two.end(), all.begin()));
  EXPECT_GT(two[1], 0.5f);
  EXPECT_LT(two[4], 0.25f);

  struct Window {
    const char* name;
    std::uint64_t level, first, end;
    std::size_t buckets;
  };
  const Window windows[] = {
      {"past the end", 0, 188, 300, 0},  {"first beyond the pyramid", 0, 1000, 2000, 0},
      {"end before first", 0, 10, 5, 0}, {"end clamped", 0, 186, 1000, 2},
      {"the coarsest level", 8, 0, 5, 1}, {"a level the pyramid lacks", 9, 0, 5, 0},
      {"a level far beyond", ~0ull, 0, ~0ull, 0},
  };
  for (const auto& w : windows)
    EXPECT_EQ(peaks_of(s.p, id, w.level, w.first, w.end).size(), w.buckets * 2 * 3) << w.name;

  // A new service over the same folder reads the result instead of computing it.
  s.set_cache();
  s.gate.refuse(true);
  const json again = shape_of(s.p, id);
  EXPECT_EQ(again, shape);
  EXPECT_EQ(peaks_of(s.p, id, 0, 0, 1000), all);
  s.gate.refuse(false);

  // Over an empty folder the new service has nothing until it computes again.
  std::filesystem::remove_all(s.cache_dir);
  std::filesystem::create_directory(s.cache_dir);
  s.set_cache();
  EXPECT_EQ(shape_of(s.p, id), (json{{"state", "absent"}}));
}

TEST(SourceAnalysis, AFailedAnalysisIsFailedUntilOneSucceeds) {
  AnalysisSession s;
  const std::string id = s.import("stereo.mkv");
  s.gate.refuse(true);
  ASSERT_EQ(te_source_peaks_request(s.p, u8(id), id.size()), TE_STATUS_OK);
  settle(s.p, id, peaks_job);
  EXPECT_EQ(shape_of(s.p, id), (json{{"state", "failed"}}));
  EXPECT_TRUE(peaks_of(s.p, id, 0, 0, 2).empty());
  s.gate.refuse(false);
  ASSERT_EQ(te_source_peaks_request(s.p, u8(id), id.size()), TE_STATUS_OK);
  settle(s.p, id, peaks_job);
  EXPECT_EQ(shape_of(s.p, id)["state"], "ready");
}

TEST(SourceAnalysis, ThumbnailAtlasBytes) {
  AnalysisSession s;
  const std::string id = s.import("small.webm");
  TeBytes out{};
  ASSERT_EQ(te_source_thumbnails(s.p, u8(id), id.size(), 16, one_second, &out), TE_STATUS_OK);
  EXPECT_EQ(out.data, nullptr);
  EXPECT_EQ(out.len, 0u);

  ASSERT_EQ(te_source_thumbnails_request(s.p, u8(id), id.size(), 16, one_second), TE_STATUS_OK) << message();
  settle(s.p, id, [](te_timeline::source::Source src) {
    return TapJob::thumbnails(std::move(src), {1, te_time::rational::Rational::constant(1, 1)}, 16);
  });
  ASSERT_EQ(te_source_thumbnails(s.p, u8(id), id.size(), 16, one_second, &out), TE_STATUS_OK);
  const std::string bytes = take(out);
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
    return v;
  };
  // Two seconds sampled each second: two 64x48 pictures fitted into 16-pixel cells, one above
  // the other.
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(u32(0), 16u);
  ASSERT_EQ(u32(4), 2u);
  EXPECT_EQ(u32(8), 16u);
  EXPECT_EQ(u32(12), 32u);
  ASSERT_EQ(bytes.size(), 16u + 2 * 16 + 16 * 32 * 4);
  const std::uint32_t cells[2][4] = {{0, 2, 16, 12}, {0, 18, 16, 12}};
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(u32(16 + c * 16 + k * 4), cells[c][k]) << c << " " << k;
  // Outside a picture the sheet is clear; inside it is opaque.
  const auto alpha = [&](std::size_t x, std::size_t y) {
    return static_cast<std::uint8_t>(bytes.at(48 + (y * 16 + x) * 4 + 3));
  };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(8, 1), 0);
  EXPECT_EQ(alpha(8, 8), 255);
  EXPECT_EQ(alpha(8, 24), 255);
  EXPECT_EQ(alpha(15, 31), 0);

  // Another size, or the same interval at another rate, was never asked for.
  const TeTime at_25{25, 1, 25};
  for (const auto& [cell, every] : {std::pair{32u, one_second}, std::pair{16u, at_25}}) {
    ASSERT_EQ(te_source_thumbnails(s.p, u8(id), id.size(), cell, every, &out), TE_STATUS_OK);
    EXPECT_EQ(out.len, 0u);
  }
}

TEST(SourceAnalysis, CameraMotionStates) {
  AnalysisSession s;
  const std::string id = s.import("small.webm");
  EXPECT_EQ(motion_state(s.p, id), "absent");
  s.gate.set(true);
  ASSERT_EQ(te_source_stabilise_request(s.p, u8(id), id.size()), TE_STATUS_OK) << message();
  EXPECT_EQ(motion_state(s.p, id), "building");
  s.gate.set(false);
  settle(s.p, id, [](te_timeline::source::Source src) { return *te_ffi::analysis::job_for(std::move(src)); });
  EXPECT_EQ(motion_state(s.p, id), "ready");
  // The finished result is what the commit stores.
  TeBytes out{};
  ASSERT_EQ(te_project_stabilise_commit(s.p, u8(id), id.size(), &out), TE_STATUS_OK) << message();
  take(out);
  // Camera motion is not kept in the cache: a new service starts without it.
  s.set_cache();
  EXPECT_EQ(motion_state(s.p, id), "absent");
}

}  // namespace

#endif
