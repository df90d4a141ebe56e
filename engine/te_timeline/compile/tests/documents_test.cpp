// Documents as read from bytes, damaged in many small ways: each read that succeeds is compiled
// and one frame and one block evaluated, ending in an error or a result.
#include <gtest/gtest.h>

#if TALVO_HAVE_IO
#include <string>

#include "support/factory.hpp"
#include "support/projects.hpp"
#include "te_graph/eval.hpp"
#include "te_io/document.hpp"
#include "te_timeline/compile/compile.hpp"

namespace {

using namespace te_timeline::compile;
using namespace te_timeline::compile::testing;
using te_timeline::model::JoinPartner;
using te_timeline::model::JoinWay;
using te_timeline::model::TrackKind;

// One project that reaches many compile paths: sequence 1 nests sequence 2 through clip 3, track 3
// serves only as the matte of track 2, and both the picture and the sound tracks hold a transition
// from the clip before. Damage to nearly any number can therefore hit an identity, a range or a
// join that another part depends on.
Builder rich() {
  Builder b;
  auto src = b.source(1, 24, 18);
  auto mono = b.source(2, 32, 18, 500, true, 1);
  auto& inner = b.sequence(2);
  Builder::clip(Builder::track(inner, 20), 20, src, 0, 10);
  Builder::clip(Builder::track(inner, 21, TrackKind::Audio), 21, mono, 0, 10);
  auto& s = b.sequence(1);
  auto& v1 = Builder::track(s, 1);
  Builder::clip(v1, 1, src, 0, 10);
  Builder::clip(v1, 2, src, 10, 10, 50).transition = Builder::transition(JoinPartner::Previous, JoinWay::In, 3);
  auto& v2 = Builder::track(s, 2);
  auto& c3 = Builder::clip(v2, 3, id<SequenceId>(2), 0, 10);
  c3.opacity = Animated<double>::fixed(0.5);
  (void)c3.effects.insert(0, Builder::effect(1));
  v2.matte = te_timeline::model::Matte{id<TrackId>(3)};
  Builder::clip(Builder::track(s, 3), 4, src, 0, 20);
  auto& a1 = Builder::track(s, 4, TrackKind::Audio);
  Builder::clip(a1, 5, src, 0, 10).gain = Animated<double>::fixed(0.5);
  Builder::clip(a1, 6, mono, 10, 10).transition = Builder::transition(JoinPartner::Previous, JoinWay::In, 2);
  return b;
}

// Compiles every sequence and evaluates what compiled; true when anything compiled.
bool exercise(const te_timeline::model::Project& p) {
  const TestFactory f;
  const te_image::pool::FramePool frames(32u << 20);
  const te_audio::block::BlockPool blocks(32u << 20);
  bool any = false;
  for (const auto& s : p.sequences) {
    auto c = compile(p, s.id, f, CompileOptions{});
    // A sequence that does not compile must still explain itself with a non-empty text. The loop
    // then goes on, so one refused sequence does not hide the others.
    if (!c) {
      EXPECT_FALSE(c.error().display().empty());
      continue;
    }
    any = true;
    // The result is dropped on purpose: after damage an evaluation error is as acceptable as a
    // frame.
    if (c->video) (void)te_graph::eval::Reference{*c->video, frames, p.seed, p.profile.frame_rate}.frame(0);
    // The rate comes from the document, so damage can make it zero or negative; such a project
    // gets no sound evaluation.
    if (c->audio && p.profile.sample_rate > 0) {
      (void)te_graph::eval::AudioReference{*c->audio, blocks, {p.profile.sample_rate}}.block(0, 1024);
    }
  }
  return any;
}

TEST(CompileDocuments, DamagedDocumentsEndInAnErrorOrAResult) {
  auto b = rich();
  auto bytes = te_io::document::project_to_bytes(b.p, 1, std::nullopt);
  ASSERT_TRUE(bytes) << te_io::error::debug(bytes.error());
  auto read = te_io::document::read_project(*bytes, te_io::document::LoadPolicy::defaults());
  ASSERT_TRUE(read) << te_io::error::debug(read.error());
  // The undamaged document has to compile, otherwise the damaged runs below would prove little.
  EXPECT_TRUE(exercise(read->project));

  // Digits become extremes and signs, and the text is cut short, all through the document.
  const std::string& doc = *bytes;
  std::size_t tried = 0, readable = 0;
  for (std::size_t at = 0; at < doc.size(); at += 7) {
    for (std::string_view with : {"9223372036854775807", "-", "0", "}"}) {
      std::string bad = doc;
      // Here "}" is only a marker for truncation and is never written into the text. It applies at
      // every visited offset, and offset 0 gives an empty document.
      if (with == "}") {
        bad.resize(at);
      } else if (doc[at] >= '0' && doc[at] <= '9') {
        // One digit gives way to the whole string, so the digits around it stay: hitting the 4 of
        // 48000 gives 92233720368547758078000, -8000 or 08000.
        bad.replace(at, 1, with);
      } else {
        continue;
      }
      ++tried;
      auto p = te_io::document::read_project(bad, te_io::document::LoadPolicy::defaults());
      if (!p) continue;
      ++readable;
      exercise(p->project);
    }
  }
  // Guards against a loop that tests nothing, for example if the document became very short or
  // every damaged copy were rejected at reading.
  EXPECT_GT(tried, 100u);
  EXPECT_GT(readable, 10u);
}

}  // namespace
#endif
