// Preview sessions on the manual clock, their threads driven one pass at a time.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "alsa_fake.hpp"
#include "session_support.hpp"
#include "te_ffi/frame.hpp"
#include "te_ffi/preview.hpp"

namespace te_ffi::testing {
namespace {

using namespace std::chrono_literals;
using preview::PictureLoop;
using preview::SoundLoop;
using te_preview::clock::ManualClock;
using nlohmann::json;

std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A session opened with the manual clock and no threads of its own.
struct Session {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  TePreview* handle = nullptr;
  PictureLoop pictures;
  SoundLoop sound;

  ~Session() { te_preview_close(handle); }
  preview::Inner& inner() const { return *handle->inner; }

  TeStatus open(TeProject* project, const std::string& options = "{}", preview::DeviceOpener opener = {},
                std::uint64_t sequence = 0) {
    preview::install(preview::Seams{clock, opener ? opener : failing_opener(), false});
    const TeStatus s = te_preview_open(project, sequence, u8(options), options.size(), &handle);
    preview::install({});
    return s;
  }
  static preview::DeviceOpener failing_opener() {
    return [](std::uint32_t, te_types::channels::ChannelLayout, std::chrono::nanoseconds)
               -> std::expected<std::unique_ptr<te_audio_out::device::AudioDevice>, te_audio_out::error::OutputError> {
      return std::unexpected(te_audio_out::error::OutputError(te_audio_out::error::Unavailable{"brak karty"}));
    };
  }
  static const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

  TeStatus transport(const std::string& command) { return te_preview_transport(handle, u8(command), command.size()); }
  TeStatus audio(const std::string& command) { return te_preview_audio_control(handle, u8(command), command.size()); }
  std::string events() {
    TeBytes out{};
    EXPECT_EQ(te_preview_next_event(handle, &out), TE_STATUS_OK);
    std::string text(reinterpret_cast<const char*>(out.data), out.len);
    te_bytes_free(&out);
    return text;
  }
  json describe() {
    TeBytes out{};
    EXPECT_EQ(te_preview_describe(handle, &out), TE_STATUS_OK);
    json j = json::parse(std::string(reinterpret_cast<const char*>(out.data), out.len));
    te_bytes_free(&out);
    return j;
  }
  TePresented take() {
    TePresented p{};
    EXPECT_EQ(te_preview_next_frame(handle, &p), TE_STATUS_OK);
    return p;
  }
  std::size_t queued() const {
    std::lock_guard g(inner().presented_mutex);
    return inner().presented.size();
  }
  std::size_t lent() const {
    std::lock_guard g(inner().circulation_mutex);
    return inner().circulation.outstanding();
  }
};

// one.mkv as one clip on a picture track, and again on a sound track.
std::unique_ptr<TeProject> with_sound() {
  const std::string bytes = locator_json("one.mkv");
  auto project = alone::one_clip(host_project(), span_of(bytes), locator("one.mkv"), one_summary()).value();
  auto& sequence = project.sequences[0];
  te_timeline::model::Track track;
  track.id = te_types::id::TrackId::generate();
  track.kind = te_timeline::model::TrackKind::Audio;
  track.channels = te_types::channels::ChannelLayout::from_mask(3);
  auto clip = sequence.tracks[0].clips[0];
  clip.id = te_types::id::ClipId::generate();
  track.clips.push_back(clip);
  sequence.tracks.push_back(track);
  return handle(std::move(project));
}

TEST(PreviewOpen, Refusals) {
  auto p = one_clip("one.mkv", one_summary());
  auto bare = one_clip("one.mkv", one_summary(), false);
  auto empty_doc = host_project(64, 48);
  te_timeline::model::Sequence s;
  s.id = te_types::id::SequenceId::generate();
  ASSERT_TRUE(empty_doc.add_sequence(s));
  auto empty = handle(std::move(empty_doc));
  struct Case {
    const char* name;
    TeProject* project;
    std::uint64_t sequence;
    std::string options;
    bool out;
    Noted want;
  };
  const Case cases[] = {
      {"null project", nullptr, 0, "{}", true, {TE_STATUS_ARGUMENT, 0, 0, "project"}},
      {"null out", p.get(), 0, "{}", false, {TE_STATUS_ARGUMENT, 0, 0, "out"}},
      {"options not JSON", p.get(), 0, "{", true, {TE_STATUS_ARGUMENT, 0, 0, "options"}},
      {"no media host, full size", bare.get(), 0, "{}", true, {TE_STATUS_STATE, 0, 0, "media"}},
      {"no media host first", bare.get(), 9, R"({"max_side":32})", true, {TE_STATUS_STATE, 0, 0, "media"}},
      {"index = count, reduced", p.get(), 1, R"({"max_side":32})", true, {TE_STATUS_ARGUMENT, 1, 1, "sequence"}},
      {"index = count, full size", p.get(), 1, "{}", true, {TE_STATUS_ARGUMENT, 1, 1, "sequence"}},
      {"nothing to show", empty.get(), 0, "{}", true, {TE_STATUS_UNSUPPORTED, 0, 0, "sequence.video"}},
      {"nothing to show, reduced", empty.get(), 0, R"({"max_side":8})", true,
       {TE_STATUS_UNSUPPORTED, 0, 0, "sequence.video"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TePreview* out = reinterpret_cast<TePreview*>(&out);
    const TeStatus status = te_preview_open(c.project, c.sequence, Session::u8(c.options), c.options.size(),
                                            c.out ? &out : nullptr);
    EXPECT_EQ(noted(status), c.want);
    EXPECT_EQ(out, reinterpret_cast<TePreview*>(&out));  // untouched
  }
  EXPECT_EQ(te_preview_close(nullptr), TE_STATUS_OK);
}

TEST(PreviewOpen, SizesDepthAndSoundInTheDescription) {
  auto p = with_sound();
  {
    Session s;
    ASSERT_EQ(s.open(p.get(), R"({"max_side":32,"depth":20})"), TE_STATUS_OK);
    EXPECT_EQ(s.describe().dump(),
              R"({"clock":"synthetic","depth":8,"frames":50,"picture":{"height":48,"pixel_aspect":"1","width":64},)"
              R"("preview":{"height":24,"pixel_aspect":"1","width":32},"rate":{"den":1,"num":25},)"
              R"("sound":{"why":"brak wyjścia dźwięku: brak karty"},)"
              R"("space":{"matrix":"bt709","primaries":"bt709","range":"limited","transfer":"bt1886"}})");
    EXPECT_FALSE(s.inner().sound);
  }
  {
    // Full size shares the project's compiled graphs.
    Session s;
    ASSERT_EQ(s.open(p.get(), R"({"max_side":2000,"depth":0})"), TE_STATUS_OK);
    EXPECT_EQ(s.inner().video, frame::graph_of(*p, 0).value().video);
    const json d = s.describe();
    EXPECT_EQ(d["preview"], d["picture"]);
    EXPECT_EQ(d["depth"], 1);
  }
  FakeAlsa alsa;
  fake_alsa = &alsa;
  {
    Session s;
    ASSERT_EQ(s.open(p.get(), "", fake_opener()), TE_STATUS_OK);
    EXPECT_EQ(s.describe()["sound"].dump(),
              R"({"channels":2,"device":"ALSA `fake`: 48000 Hz, FL+FR, okres 1024 próbek, bufor 4096","sample_rate":48000})");
    // Attached, but the clock follows the device only while playing at 1/1.
    EXPECT_EQ(s.describe()["clock"], "synthetic");
    // The ring: max(rate / 3, 8 × period) frames, held until normal play.
    EXPECT_EQ(s.inner().sound->feed->ring().capacity, 16000u);
    EXPECT_TRUE(s.inner().sound->feed->ring().hold.load());
    EXPECT_EQ(s.inner().sound->end.load(), 96000);
    EXPECT_EQ(s.events(), "[]");
  }
  fake_alsa = nullptr;
  // Without a sound track there is neither sound nor a reason.
  auto silent = one_clip("one.mkv", one_summary());
  Session s;
  ASSERT_EQ(s.open(silent.get()), TE_STATUS_OK);
  EXPECT_FALSE(frame::graph_of(*silent, 0).value().audio);
  EXPECT_TRUE(s.describe()["sound"].is_null());
}

}  // namespace
}  // namespace te_ffi::testing

namespace te_ffi::testing {
namespace {

TEST(PictureThread, AStoppedSessionRendersFrameZeroOnce) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
  TePresented none = s.take();
  EXPECT_EQ(none.token, 0u);
  EXPECT_EQ(none.frame.data, nullptr);
  EXPECT_EQ((std::tuple{none.frame.width, none.frame.length, none.frame.time.value, none.frame.time.num,
                        none.frame.time.den}),
            (std::tuple{0u, std::uint64_t{0}, std::int64_t{0}, std::int64_t{1}, std::int64_t{1}}));

  EXPECT_EQ(s.pictures.pass(s.inner()), PictureLoop::Next::Again);
  EXPECT_EQ(s.pictures.pass(s.inner()), PictureLoop::Next::Idle);
  EXPECT_EQ(s.pictures.pass(s.inner()), PictureLoop::Next::Idle);
  EXPECT_EQ(s.queued(), 1u);
  EXPECT_EQ(s.events(), R"([{"kind":"frame","pts":{"den":25,"num":1,"value":0}}])");
  EXPECT_EQ(s.events(), "[]");

  const TePresented first = s.take();
  EXPECT_EQ(first.token, 0u);
  ASSERT_NE(first.frame.data, nullptr);
  EXPECT_EQ((std::tuple{first.frame.width, first.frame.height, first.frame.stride, first.frame.length}),
            (std::tuple{64u, 48u, std::uint64_t{256}, std::uint64_t{256 * 48}}));
  // A full-size picture is the single frame of the same index, byte for byte.
  std::vector<std::uint8_t> single(256 * 48);
  TeFrame copied{};
  ASSERT_EQ(te_frame_copy(p.get(), 0, {0, 1, 25}, single.data(), single.size(), &copied), TE_STATUS_OK);
  EXPECT_EQ(std::memcmp(first.frame.data, single.data(), single.size()), 0);

  EXPECT_EQ(te_preview_release_frame(s.handle, 0), TE_STATUS_OK);
  EXPECT_EQ(noted(te_preview_release_frame(s.handle, 0)), (Noted{TE_STATUS_STATE, 0, 0, "token"}));
  EXPECT_EQ(noted(te_preview_release_frame(s.handle, 77)), (Noted{TE_STATUS_STATE, 0, 77, "token"}));
  EXPECT_EQ(s.lent(), 0u);
  EXPECT_EQ(noted(te_preview_release_frame(nullptr, 0)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "preview"}));
  EXPECT_EQ(noted(te_preview_next_frame(nullptr, &none)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "preview"}));
  EXPECT_EQ(noted(te_preview_next_frame(s.handle, nullptr)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "out"}));
}

TEST(PictureThread, TwoTakenPicturesKeepTheirPixelsAndAQueuedTokenIsNotTaken) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
  s.pictures.pass(s.inner());
  const TePresented a = s.take();
  s.transport(R"({"seek":{"sample":48000}})");
  s.pictures.pass(s.inner());
  EXPECT_EQ(noted(te_preview_release_frame(s.handle, 1)), (Noted{TE_STATUS_STATE, 0, 1, "token"}));
  EXPECT_EQ(s.queued(), 1u);
  const TePresented b = s.take();
  EXPECT_EQ((std::tuple{a.token, a.frame.time.value, b.token, b.frame.time.value}),
            (std::tuple{std::uint64_t{0}, std::int64_t{0}, std::uint64_t{1}, std::int64_t{25}}));
  std::vector<std::uint8_t> want(256 * 48);
  TeFrame f{};
  for (const TePresented* taken : {&a, &b}) {
    ASSERT_EQ(te_frame_copy(p.get(), 0, taken->frame.time, want.data(), want.size(), &f), TE_STATUS_OK);
    EXPECT_EQ(std::memcmp(taken->frame.data, want.data(), want.size()), 0) << taken->token;
  }
  EXPECT_NE(std::memcmp(a.frame.data, b.frame.data, want.size()), 0);
}

TEST(PictureThread, SeekShuttlePlayAndPauseOnTheQueue) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
  s.pictures.pass(s.inner());
  s.events();
  ASSERT_EQ(s.queued(), 1u);

  // A seek that moves: said at once, the queue emptied and its loans returned.
  ASSERT_EQ(s.transport(R"({"seek":{"sample":48000}})"), TE_STATUS_OK);
  EXPECT_EQ(s.events(), R"([{"from":0,"kind":"sought","to":48000},{"kind":"discontinuity"}])");
  EXPECT_EQ((std::pair{s.queued(), s.lent()}), (std::pair{std::size_t{0}, std::size_t{0}}));
  // The next picture shows one second in, after the view events of the change.
  s.pictures.pass(s.inner());
  EXPECT_EQ(s.pictures.last(), 25);
  EXPECT_EQ(s.events(), R"([{"kind":"transport"},{"kind":"playhead","sample":48000},)"
                        R"({"kind":"frame","pts":{"den":25,"num":1,"value":25}}])");

  // Commands that change nothing say nothing and keep the queue.
  struct Step {
    std::string command;
    std::string events;
    bool drains;
  };
  const Step steps[] = {
      {R"({"seek":{"sample":48000}})", "[]", false},
      {R"({"shuttle":{"num":2,"den":1}})", R"([{"from":[1,1],"kind":"shuttled","to":[2,1]},{"kind":"discontinuity"}])", true},
      {R"({"shuttle":{"num":4,"den":2}})", "[]", false},
      {R"({"play":{"num":2,"den":4}})",
       R"([{"from":[2,1],"kind":"shuttled","to":[1,2]},{"from":"stopped","kind":"move","to":"playing"}])", false},
      {R"({"play":{"num":1,"den":2}})", "[]", false},
      {R"({"pause":{}})", R"([{"from":"playing","kind":"move","to":"paused"},{"kind":"discontinuity"}])", true},
      {R"({"stop":[]})", R"([{"from":"paused","kind":"move","to":"stopped"}])", false},
      {R"({"pause":{},"play":{}})", R"([{"from":"stopped","kind":"move","to":"paused"}])", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    if (s.queued() == 0) {
      const int frame = s.pictures.last() == 10 ? 20 : 10;
      s.transport(R"({"seek":{"sample":)" + std::to_string(frame * 1920) + "}}");
      s.pictures.pass(s.inner());
      s.events();
    }
    ASSERT_EQ(s.queued(), 1u);
    ASSERT_EQ(s.transport(step.command), TE_STATUS_OK);
    EXPECT_EQ(s.events(), step.events);
    EXPECT_EQ(s.queued(), step.drains ? 0u : 1u);
    EXPECT_EQ(s.lent(), step.drains ? 0u : 1u);
  }
  EXPECT_EQ(s.inner().preview.transport().state(), te_audio_out::transport::TransportState::Paused);
}

TEST(PictureThread, TransportRefusals) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
  const std::uint8_t byte = 0;
  EXPECT_EQ(noted(te_preview_transport(nullptr, &byte, 1)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "preview"}));
  EXPECT_EQ(noted(te_preview_transport(s.handle, nullptr, 0)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "command"}));
  EXPECT_EQ(noted(te_preview_transport(s.handle, &byte, 0)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "command"}));
  EXPECT_EQ(noted(s.transport(R"({"zoom":{}})")), (Noted{TE_STATUS_ARGUMENT, 0, 0, "command"}));
  EXPECT_EQ(noted(s.transport(R"({"shuttle":{"num":1.5,"den":1}})")), (Noted{TE_STATUS_ARGUMENT, 0, 0, "command"}));
  EXPECT_EQ(s.events(), "[]");
  TeBytes out{};
  EXPECT_EQ(noted(te_preview_next_event(nullptr, &out)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "preview"}));
  EXPECT_EQ(noted(te_preview_next_event(s.handle, nullptr)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "out"}));
  EXPECT_EQ(noted(te_preview_describe(nullptr, &out)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "preview"}));
  EXPECT_EQ(noted(te_preview_describe(s.handle, nullptr)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "out"}));
  TeTime at{};
  EXPECT_EQ(noted(te_preview_position(nullptr, &at)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "preview"}));
  EXPECT_EQ(noted(te_preview_position(s.handle, nullptr)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "out"}));
  EXPECT_EQ(noted(te_preview_audio_control(nullptr, &byte, 1)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "preview"}));
  EXPECT_EQ(noted(te_preview_audio_control(s.handle, nullptr, 0)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "command"}));
  EXPECT_EQ(noted(s.audio(R"({"mute":true})")), (Noted{TE_STATUS_ARGUMENT, 0, 0, "command"}));
  EXPECT_EQ(noted(s.audio(R"({})")), (Noted{TE_STATUS_ARGUMENT, 0, 0, "command"}));
}

TEST(PictureThread, LookaheadEstimateAndTheEnds) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
  s.transport(R"({"play":{}})");
  // 40 ms at 48 kHz is 1920 samples ahead: the frame due 40 ms from now.
  s.pictures.set_estimate(40ms);
  s.pictures.pass(s.inner());
  EXPECT_EQ(s.pictures.last(), 1);
  EXPECT_EQ(s.pictures.estimate(), 35ms);  // (7 × 40 + 0) / 8 on a clock that did not move
  struct Case {
    std::int64_t sample;
    std::int64_t frame;
  };
  const Case cases[] = {{480000, 49}, {-48000, 0}, {96000, 49}, {95999, 49}, {47999, 24}};
  for (const Case& c : cases) {
    s.pictures.set_estimate(0ms);
    s.transport(R"({"seek":{"sample":)" + std::to_string(c.sample) + "}}");
    while (s.lent() > 0) te_preview_release_frame(s.handle, s.take().token);
    s.pictures.pass(s.inner());
    EXPECT_EQ(s.pictures.last(), c.frame) << c.sample;
  }
  TeTime at{};
  s.transport(R"({"seek":{"sample":1944000}})");  // half-way through frame 40... of 1012.5
  s.transport(R"({"seek":{"sample":97920}})");    // 2.04 s: half-way through frame 51
  ASSERT_EQ(te_preview_position(s.handle, &at), TE_STATUS_OK);
  EXPECT_EQ(at.value, 51);
}

TEST(PictureThread, ThreeInFlightAndDepth) {
  auto p = one_clip("one.mkv", one_summary());
  {
    Session s;
    ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
    std::vector<std::uint64_t> taken;
    for (int i = 0; i < 3; ++i) {
      s.transport(R"({"seek":{"sample":)" + std::to_string(4800 * (i + 1)) + "}}");
      EXPECT_EQ(s.pictures.pass(s.inner()), PictureLoop::Next::Again);
      taken.push_back(s.take().token);
    }
    s.transport(R"({"seek":{"sample":96000}})");
    EXPECT_EQ(s.pictures.pass(s.inner()), PictureLoop::Next::Idle);
    EXPECT_EQ(s.lent(), 3u);
    te_preview_release_frame(s.handle, taken[1]);
    EXPECT_EQ(s.pictures.pass(s.inner()), PictureLoop::Next::Again);
    EXPECT_EQ(s.pictures.last(), 49);
  }
  Session one;
  ASSERT_EQ(one.open(p.get(), R"({"depth":1})"), TE_STATUS_OK);
  one.pictures.pass(one.inner());
  const auto first = one.take();
  one.transport(R"({"seek":{"sample":48000}})");
  // Rendered, then refused: the single loan is out.
  EXPECT_EQ(one.pictures.pass(one.inner()), PictureLoop::Next::Again);
  EXPECT_EQ(one.queued(), 0u);
  EXPECT_EQ(one.lent(), 1u);
  te_preview_release_frame(one.handle, first.token);
  one.transport(R"({"seek":{"sample":0}})");
  one.pictures.pass(one.inner());
  EXPECT_EQ(one.take().token, 1u);  // the refused picture took no token
}

TEST(PictureThread, OverdueOnceAtFiveHundredMilliseconds) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
  s.pictures.pass(s.inner());
  s.take();  // token 0, lent at 0
  s.events();
  struct Step {
    std::chrono::milliseconds at;
    std::string overdue;
  };
  const Step steps[] = {
      {499ms, ""},
      {500ms, R"({"held_ms":500,"kind":"overdue","token":"wypożyczenie #0"})"},
      {900ms, ""},
      {1700ms, R"({"held_ms":1200,"kind":"overdue","token":"wypożyczenie #2"})"},
  };
  std::int64_t sample = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at.count());
    s.clock->set(step.at);
    sample += 4800;
    s.transport(R"({"seek":{"sample":)" + std::to_string(sample) + "}}");
    s.events();
    s.pictures.pass(s.inner());
    if (step.at == 500ms) s.take();  // token 2, kept
    const json events = json::parse(s.events());
    std::string overdue;
    for (const auto& e : events)
      if (e["kind"] == "overdue") overdue += e.dump();
    EXPECT_EQ(overdue, step.overdue);
  }
}

TEST(PictureThread, LateIsSaidAndStillPresented) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  // Any lag at all is late under a negative tolerance.
  ASSERT_EQ(s.open(p.get(), R"({"late_by":{"num":-1,"den":1}})"), TE_STATUS_OK);
  s.pictures.pass(s.inner());
  EXPECT_EQ(s.events(), R"([{"behind":[0,1],"frame":0,"kind":"late"}])");
  EXPECT_EQ(s.queued(), 1u);
}

}  // namespace
}  // namespace te_ffi::testing
