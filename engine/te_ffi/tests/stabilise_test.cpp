// Stabilisation end to end over the host library: a source imported, its camera motion
// analysed on the project's tap with the cache in a temporary folder, committed as an edit,
// saved, reloaded and compiled into the same camera path.

#if __has_include("talvo_host.h")

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "batches.hpp"
#include "analysis_session.hpp"
#include "te_engine.h"
#include "te_factory/lib.hpp"
#include "te_factory/stabilise.hpp"
#include "te_ffi/analysis.hpp"
#include "te_ffi/peaks.hpp"
#include "te_ffi/project.hpp"
#include "te_graph/adapt.hpp"
#include "te_image/motion.hpp"
#include "te_timeline/compile/compile.hpp"
#include "test_paths.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace stab = te_factory::stabilise;

// Drives the host library's C calls and the project's internal tap side by side: a source is
// imported, the tap works out its camera motion, and a commit then stores the result as an
// analysis that the stabilise effect reads. One test renders the same clip with and without the
// effect and compares the pictures. The other follows a single analysis from refused commits
// through undo, save and load to the compiled node. The session's gate can hold the analysis,
// which lets a test look at it while it is still running.
const fs::path folder = fs::path(talvo::test_paths::binaryDir()) / "te_ffi_fixtures";

using te_ffi::testing::AnalysisSession;
using te_ffi::testing::mint;
using te_ffi::testing::message;
using te_ffi::testing::take;
using te_ffi::testing::u8;

// One picture track with one clip of the source (frames 10 to 39 at timeline frame 5) under
// the stabilise effect at its defaults.
json stabilised(const std::string& seq, const std::string& source) {
  // The same id goes into the command that makes the track and into InsertClip, so the clip lands
  // on a track created earlier in the same batch.
  const std::string trk = mint("track");
  // The empty params list is what leaves the effect at its defaults. The 0.5, 0 and true given to
  // Stabilise::make in the last test have to agree with them.
  json effect = {{"effect_version", 1}, {"enabled", true},      {"id", mint("effect")},
                 {"inactive", nullptr}, {"kind", "talvo.geometry.stabilise"}, {"mask", nullptr},
                 {"params", json::array()}, {"version", 0}};
  json batch = te_ffi::testing::sequence_with_track(seq, trk);
  batch.push_back({{"InsertClip",
                    {{"clip", te_ffi::testing::clip_json(mint("clip"), source, 5, 10, 30, json::array({effect}))},
                     {"track", trk}}}});
  return batch;
}

struct Session : AnalysisSession {
  // Pairs the status with the result's text on success and with the error message otherwise, so a
  // refusal can be compared in one expectation.
  std::pair<TeStatus, std::string> commit(const std::string& id) {
    TeBytes out{};
    const TeStatus s = te_project_stabilise_commit(p, u8(id), id.size(), &out);
    return {s, s == TE_STATUS_OK ? take(out) : message()};
  }
  json depth() {
    TeBytes out{};
    EXPECT_EQ(te_project_history_depth(p, &out), TE_STATUS_OK);
    return json::parse(take(out));
  }
  json events() {
    TeBytes out{};
    EXPECT_EQ(te_project_view_events(p, &out), TE_STATUS_OK);
    return json::parse(take(out));
  }
};

// The stabilise node of a reloaded project's clip, made by the factory's effect slot.
std::expected<te_graph::node::VideoNodeRef, te_timeline::compile::CompileError> node_of(TeProject& p,
                                                                                         const std::string& seq) {
  // project, sequence and clip below are references into what state holds, so state has to stay
  // alive until the request has been answered.
  auto factory = te_ffi::project::Held::factory(p);
  auto state = te_ffi::project::Held::read(p);
  const auto& project = state->project;
  // The lookups are not checked: seq must name a sequence of p whose first clip plays a source and
  // carries an effect.
  const auto* sequence = project.sequence(*te_types::id::SequenceId::parse(seq));
  const auto& clip = sequence->tracks.at(0).clips.at(0);
  const auto source = std::get<te_types::id::SourceId>(clip.source);
  // The caller gives the same node id {1, 2} to the node it builds by hand, so the id cannot be
  // what makes the two fingerprints differ.
  te_timeline::compile::EffectRequest r{clip.timeline.start, te_types::id::NodeId::from_ulid({1, 2}),
                                        te_timeline::compile::SourceContext{
                                            te_timeline::compile::Analyses(project.analyses, source),
                                            te_timeline::retime::Retime::make(clip.time_map, clip.timeline.start,
                                                                              clip.source_range.start,
                                                                              clip.source_range.start.rate),
                                            clip.timeline},
                                        clip.effects.effects().at(0), &project.profile};
  return factory->video_effect(r);
}

// The camera motion of frames 11..39 of the source as the sequence shows them: the summed size
// of each frame's step from the one before, in patch cells.
double motion_of(TeProject* p, std::uint64_t sequence) {
  std::optional<te_image::motion::Patch> previous;
  double total = 0;
  // The clip covers timeline frames 5 to 34. These 30 pictures give 29 steps, because the first
  // one only fills previous.
  for (int k = 5; k < 35; ++k) {
    std::vector<std::uint8_t> rgba(64 * 48 * 4);
    TeFrame frame{};
    EXPECT_EQ(te_frame_copy(p, sequence, TeTime{k, 1, 25}, rgba.data(), rgba.size(), &frame), TE_STATUS_OK) << message();
    // Rec. 709 weights applied to the stored 8-bit values, so luma runs from 0 to 255. Alpha is
    // left out.
    std::vector<float> luma(64 * 48);
    for (std::size_t i = 0; i < luma.size(); ++i)
      luma[i] = 0.2126f * rgba[4 * i] + 0.7152f * rgba[4 * i + 1] + 0.0722f * rgba[4 * i + 2];
    auto patch = te_image::motion::Patch::reduce(luma, 64, 48);
    if (previous) {
      const auto m = te_image::motion::between(*previous, *patch);
      // The factor 128 turns a shift into patch cells: a dx of 0.01 with no dy adds 1.28. The
      // length has no sign, so a step to the right and one back add up instead of cancelling.
      total += std::hypot(m.dx * 128.0, m.dy * 128.0);
    }
    previous = std::move(*patch);
  }
  return total;
}

// The buffer is sized for 64 by 48 RGBA, 12288 bytes, so this serves only sequences of that
// picture size. A failed copy is recorded as a test failure, yet the buffer is still returned.
std::vector<std::uint8_t> picture_at(TeProject* p, std::uint64_t sequence, int k) {
  std::vector<std::uint8_t> rgba(64 * 48 * 4);
  TeFrame frame{};
  EXPECT_EQ(te_frame_copy(p, sequence, TeTime{k, 1, 25}, rgba.data(), rgba.size(), &frame), TE_STATUS_OK) << message();
  return rgba;
}

// The source analysed and committed; sequence 0 shows it plain, sequence 1 stabilised, both from
// source frame 10 at timeline frame 5.
void plain_and_stabilised(Session& s, const std::string& id) {
  auto source = te_ffi::peaks::source_of(*s.p, u8(id), id.size());
  ASSERT_TRUE(source.has_value());
  auto job = te_ffi::analysis::job_for(*source);
  ASSERT_TRUE(job.has_value());
  auto tap = te_ffi::peaks::tap_of(*s.p);
  ASSERT_TRUE(tap.has_value());
  (*tap)->request(*job).wait();
  // The wait also ends when the analysis failed, so the result is looked at here and the tap's own
  // reason is printed if there is none.
  ASSERT_NE((*tap)->shake(*job), nullptr) << (*tap)->failure(*job).value_or("");
  const std::string plain = mint("sequence"), trk = mint("track");
  // The plain sequence is first in the batch and the stabilised one second. The callers rely on
  // this order when they ask for pictures by index 0 and 1.
  json batch = te_ffi::testing::sequence_with_track(plain, trk);
  batch.push_back({{"InsertClip", {{"clip", te_ffi::testing::clip_json(mint("clip"), id, 5, 10, 30)}, {"track", trk}}}});
  for (auto& command : stabilised(mint("sequence"), id)) batch.push_back(command);
  const std::string text = batch.dump();
  TeBytes applied{};
  ASSERT_EQ(te_project_apply(s.p, u8(text), text.size(), &applied), TE_STATUS_OK) << message();
  take(applied);
  // The clip with the effect is already in the project when the analysis is stored, so the
  // pictures rendered later show whether the commit reaches an existing sequence.
  ASSERT_EQ(s.commit(id).first, TE_STATUS_OK);
}

// The effect must leave a still camera's pictures nearly untouched and must lower the measured
// motion of an unsteady one. Each source gets its own session, so indices 0 and 1 mean plain and
// stabilised in both blocks.
TEST(StabiliseEndToEnd, ATripodShotStaysAsItIsAndAShakyPanSteadies) {
  {
    Session s;
    plain_and_stabilised(s, s.import("tripod.mkv"));
    // The first, a middle and the last frame of the clip.
    for (int k : {5, 20, 34}) {
      const auto plain = picture_at(s.p, 0, k), steady = picture_at(s.p, 1, k);
      double squares = 0;
      for (std::size_t i = 0; i < plain.size(); ++i) squares += std::pow(double(plain[i]) - double(steady[i]), 2);
      const double mse = squares / static_cast<double>(plain.size());
      // Peak signal-to-noise ratio for a peak of 255. Equal pictures would divide by zero and are
      // given 99 instead. The bound of 35 dB allows a mean square error of about 20.6, or roughly
      // 4.5 levels of 255.
      const double db = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
      EXPECT_GE(db, 35.0) << "frame " << k;
    }
  }
  {
    Session s;
    plain_and_stabilised(s, s.import("shaky.mkv"));
    const double shaky = motion_of(s.p, 0), steady = motion_of(s.p, 1);
    std::printf("frame-to-frame motion: %.2f cells shaky, %.2f stabilised\n", shaky, steady);
    EXPECT_LT(steady, shaky);
  }
}

TEST(StabiliseEndToEnd, AnalysedCommittedSavedReloadedAndCompiled) {
  Session s;
  const std::string id = s.import("small.webm");
  // Nothing has been analysed yet, so there is no result to store.
  EXPECT_EQ(s.commit(id), (std::pair<TeStatus, std::string>{TE_STATUS_STATE, "stabilise"}));

  auto source = te_ffi::peaks::source_of(*s.p, u8(id), id.size());
  ASSERT_TRUE(source.has_value());
  auto job = te_ffi::analysis::job_for(*source);
  ASSERT_TRUE(job.has_value());
  auto tap = te_ffi::peaks::tap_of(*s.p);
  ASSERT_TRUE(tap.has_value());
  // The gate is closed before the request; otherwise the job could end before running() and the
  // second commit look at it.
  s.gate.set(true);
  auto handle = (*tap)->request(*job);
  EXPECT_TRUE((*tap)->running(*job));
  EXPECT_EQ(s.commit(id), (std::pair<TeStatus, std::string>{TE_STATUS_STATE, "stabilise"}));  // still running
  // The gate has to open before the wait, which could not end while the job is held.
  s.gate.set(false);
  handle.wait();
  auto steps = (*tap)->shake(*job);
  ASSERT_NE(steps, nullptr) << (*tap)->failure(*job).value_or("");
  // One step per frame of the range, the last frame too.
  const auto frames = std::get<te_factory::tap::TapJob::Stabilise>(job->kind()).range->duration.ticks;
  EXPECT_EQ(static_cast<std::int64_t>(steps->size()), frames);

  // Peaks and thumbnails land in the host's cache folder under names its key rule takes, also
  // for an interval at a fractional rate.
  const te_time::time::RationalTime every{1, te_time::rational::Rational::constant(30000, 1001)};
  (*tap)->request(te_factory::tap::TapJob::peaks(*source)).wait();
  (*tap)->request(te_factory::tap::TapJob::thumbnails(*source, every, 16)).wait();
  for (const auto& name : {te_factory::tap::peaks_name(*source), te_factory::tap::thumbs_name(*source, every, 16)}) {
    bool found = false;
    // The search goes into subfolders, so only the file name has to match, not its place in the
    // cache.
    for (const auto& entry : fs::recursive_directory_iterator(s.cache_dir))
      found = found || entry.path().filename() == name;
    EXPECT_TRUE(found) << name;
  }

  const std::string seq = mint("sequence");
  const std::string batch = stabilised(seq, id).dump();
  TeBytes applied{};
  ASSERT_EQ(te_project_apply(s.p, u8(batch), batch.size(), &applied), TE_STATUS_OK) << message();
  take(applied);
  // Takes away the events left by the apply, so that the touched entries checked further down come
  // from the commit.
  s.events();
  // Read after the apply and just before the commit, which must raise it by exactly one.
  const std::uint64_t revision = s.p->state.project.revision;
  const json before = s.depth();

  auto [status, text] = s.commit(id);
  ASSERT_EQ(status, TE_STATUS_OK) << text;
  const json result = json::parse(text);
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(result.size(), 2u);
  EXPECT_TRUE(result["compute"].is_array());
  EXPECT_EQ(result["revision"], revision + 1);
  EXPECT_EQ(s.depth()["undo"], before["undo"].get<int>() + 1);
  const json events = s.events();
  EXPECT_FALSE(events["touched"].empty()) << events.dump();

  // A second commit is a second undo entry; undoing it leaves the first in place.
  ASSERT_EQ(s.commit(id).first, TE_STATUS_OK);
  EXPECT_EQ(s.depth()["undo"], before["undo"].get<int>() + 2);
  TeBytes undone{};
  ASSERT_EQ(te_project_undo(s.p, &undone), TE_STATUS_OK);
  take(undone);
  // Had the undo taken back both commits, no analysis would be left.
  EXPECT_EQ(s.p->state.project.analyses.size(), 1u);

  TeBytes saved{};
  ASSERT_EQ(te_project_save(s.p, &saved), TE_STATUS_OK);
  const std::string document = take(saved);
  const json stored = json::parse(document)["analyses"];
  ASSERT_EQ(stored.size(), 1u);
  // The payload is saved as hex text with two digits a byte, so eight digits cover the first four
  // bytes.
  EXPECT_EQ(stored[0]["payload"].get<std::string>().substr(0, 8), "53544142");  // "STAB"

  TeProject* reloaded = nullptr;
  ASSERT_EQ(te_project_load(u8(document), document.size(), &reloaded), TE_STATUS_OK) << message();
  // A loaded project has no media host until one is set, so it gets one over the same gate before
  // it is compiled.
  TeMediaHost media = s.gate.table();
  ASSERT_EQ(te_project_set_media(reloaded, &media), TE_STATUS_OK);
  {
    auto factory = te_ffi::project::Held::factory(*reloaded);
    auto state = te_ffi::project::Held::read(*reloaded);
    auto compiled = te_timeline::compile::compile(state->project, *te_types::id::SequenceId::parse(seq), *factory,
                                                  te_timeline::compile::CompileOptions{});
    ASSERT_TRUE(compiled.has_value());
    EXPECT_TRUE(compiled->missing.empty());
    ASSERT_TRUE(compiled->video.has_value());
    auto back = stab::decode(state->project.analyses.at(0).payload.bytes());
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), steps->size());
    // Compared for equality rather than closeness: saving and loading must not change a single
    // value.
    for (std::size_t i = 0; i < back->size(); ++i) {
      EXPECT_EQ((*back)[i].dx, (*steps)[i].dx);
      EXPECT_EQ((*back)[i].dy, (*steps)[i].dy);
      EXPECT_EQ((*back)[i].rotation, (*steps)[i].rotation);
    }
  }
  // The reloaded clip's path is the tap's motion laid onto frames 5..34: source frames 10..39.
  auto made = node_of(*reloaded, seq);
  ASSERT_TRUE(made.has_value());
  // The steps are motions from frame to frame, and accumulate sums them into a position for each
  // source frame, counted from the start of the source and not of the clip.
  const auto path = stab::accumulate(*steps);
  std::vector<te_fx::geometry::stabilise::Sample> want;
  // Timeline frame 5 + k shows source frame 10 + k, so k = 0 takes path[10] and k = 29 takes
  // path[39].
  for (int k = 0; k < 30; ++k)
    want.push_back({static_cast<float>(path[10 + k].x), static_cast<float>(path[10 + k].y),
                    static_cast<float>(path[10 + k].angle)});
  const te_time::rational::Rational r25 = te_time::rational::Rational::constant(25, 1);
  auto expected = te_fx::geometry::stabilise::Stabilise::make(te_types::id::NodeId::from_ulid({1, 2}), 1, want,
                                                              {5, r25}, 0.5, 0, true);
  ASSERT_TRUE(expected.has_value());
  // The nodes are compared through their fingerprints. Both fingerprinters start from the same
  // word, so only what the nodes feed can differ.
  te_types::fingerprint::Fingerprinter a("test"), b("test");
  (*made)->fingerprint(a);
  expected->fingerprint(b);
  EXPECT_EQ(a.finish(), b.finish());
  te_project_free(reloaded);
}

}  // namespace

#endif
