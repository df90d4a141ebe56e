// Preview sessions on the manual clock, their threads driven one pass at a time.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

#include <te_graph/eval.hpp>
#include <te_time/sample_rate.hpp>

#include "alsa_fake.hpp"
#include "session_support.hpp"
#include "te_factory/lib.hpp"
#include "te_ffi/frame.hpp"
#include "te_ffi/preview.hpp"

namespace te_ffi::testing {
namespace {

using namespace std::chrono_literals;
using preview::PictureLoop;
using preview::SoundLoop;
using te_preview::clock::ManualClock;
using nlohmann::json;

// Steps preview sessions by hand and checks the pictures, events and sound that result. Session
// opens a handle on a manual clock without threads, so the test calls the pass of the picture and
// sound loops itself; SoundSession adds a scripted sound driver whose own thread still runs.
// Commands go in through the C functions, passes fill the picture queue and the event queue, and
// the test takes both out again. Later tests wrap the picture sources so that they fail or record
// what they prepare.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A session opened with the manual clock and no threads of its own.
struct Session {
  // Shared with the session through Seams. The session's time stands still until a test moves this
  // clock.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  TePreview* handle = nullptr;
  // What a thread would remember between passes, such as the last index and the render estimate,
  // lives in these loops, so a session must be driven by the same loop from start to end.
  PictureLoop pictures;
  SoundLoop sound;

  // Runs before the members go, so the session closes while the clock is still held. Closing null
  // is accepted, which covers an open that was refused.
  ~Session() { te_preview_close(handle); }
  // Needs an open that succeeded: the handle is followed unchecked.
  preview::Inner& inner() const { return *handle->inner; }

  // te_preview_open has no parameter for clock or device, so they are installed just before the
  // call and reset right after it; left in place they would reach the next session opened in this
  // process. Without an opener the failing one is used, so no real device is touched. The false
  // keeps the loops for the test to run.
  TeStatus open(TeProject* project, const std::string& options = "{}", preview::DeviceOpener opener = {},
                std::uint64_t sequence = 0) {
    preview::install(preview::Seams{clock, opener ? opener : failing_opener(), false});
    const TeStatus s = te_preview_open(project, sequence, u8(options), options.size(), &handle);
    preview::install({});
    return s;
  }
  // Acts as a machine without a sound card: the open still succeeds, and the text given here ends
  // up in the why of the description.
  static preview::DeviceOpener failing_opener() {
    return [](std::uint32_t, te_types::channels::ChannelLayout, std::chrono::nanoseconds)
               -> std::expected<std::unique_ptr<te_audio_out::device::AudioDevice>, te_audio_out::error::OutputError> {
      return std::unexpected(te_audio_out::error::OutputError(te_audio_out::error::Unavailable{"brak karty"}));
    };
  }
  static const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

  TeStatus transport(const std::string& command) { return te_preview_transport(handle, u8(command), command.size()); }
  TeStatus audio(const std::string& command) { return te_preview_audio_control(handle, u8(command), command.size()); }
  // Reading drains the queue, so a second call gives [], and a test can call this just to drop
  // events it does not check. The text is copied before the buffer is freed.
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
  // Hands over the oldest queued picture, or OK with a null data pointer when none waits. A taken
  // picture counts as lent until its token is released.
  TePresented take() {
    TePresented p{};
    EXPECT_EQ(te_preview_next_frame(handle, &p), TE_STATUS_OK);
    return p;
  }
  std::size_t queued() const {
    std::lock_guard g(inner().presented_mutex);
    return inner().presented.size();
  }
  // Counts both kinds of loan, pictures still in the queue and pictures taken but not yet
  // released. A queued picture that was never taken therefore shows up here and in queued.
  std::size_t lent() const {
    std::lock_guard g(inner().circulation_mutex);
    return inner().circulation.outstanding();
  }
};

// one.mkv as one clip on a picture track and on a sound track, as a source alone opens.
std::unique_ptr<TeProject> with_sound() { return one_clip("one.mkv", one_summary()); }

// A refusal is checked for status, numbers and subject, and for leaving the out pointer as it was.
// The media host is checked before the sequence index: the bare project with index 9 is refused
// for media.
TEST(PreviewOpen, Refusals) {
  auto p = one_clip("one.mkv", one_summary());
  auto bare = one_clip("one.mkv", one_summary(), false);
  // A document whose one sequence has no tracks: index 0 is valid, but there is nothing to show.
  auto empty_doc = host_project(64, 48);
  te_timeline::model::Sequence s;
  s.id = te_types::id::SequenceId::generate();
  ASSERT_TRUE(empty_doc.add_sequence(s));
  auto empty = handle(std::move(empty_doc));
  auto gone = one_clip("gone.mkv", one_summary());
  // The refusal for a missing file carries the locator's JSON as its subject, so the expected text
  // is made from the same locator.
  const std::string gone_locator = *media::host_json(locator("gone.mkv"));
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
      {"a file that is gone", gone.get(), 0, "{}", true, {TE_STATUS_RESOURCE, 0, 0, gone_locator}},
      {"a file that is gone, reduced", gone.get(), 0, R"({"max_side":32})", true,
       {TE_STATUS_RESOURCE, 0, 0, gone_locator}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The variable's own address serves as a start value that is not null, so that even a null
    // written on refusal would be noticed.
    TePreview* out = reinterpret_cast<TePreview*>(&out);
    const TeStatus status = te_preview_open(c.project, c.sequence, Session::u8(c.options), c.options.size(),
                                            c.out ? &out : nullptr);
    EXPECT_EQ(noted(status), c.want);
    EXPECT_EQ(out, reinterpret_cast<TePreview*>(&out));  // untouched
  }
  EXPECT_EQ(te_preview_close(nullptr), TE_STATUS_OK);
}

// Reads the choices made at open back from the description: 64x48 under max_side 32 becomes 32x24,
// and a depth of 20 becomes 8. A missing device leaves a reason, while a project without a sound
// track leaves null.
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
    // A limit above the picture's size does not enlarge it, and a depth of 0 is raised to 1.
    ASSERT_EQ(s.open(p.get(), R"({"max_side":2000,"depth":0})"), TE_STATUS_OK);
    EXPECT_EQ(s.inner().video, frame::graph_of(*p, 0).value().video);
    const json d = s.describe();
    EXPECT_EQ(d["preview"], d["picture"]);
    EXPECT_EQ(d["depth"], 1);
  }
  // The fake driver is reached through a global. It is set before the open and cleared after the
  // block below has closed the session whose device uses it.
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
    // 50 frames of 1920 samples each, the two seconds of the clip.
    EXPECT_EQ(s.inner().sound->end.load(), 96000);
    EXPECT_EQ(s.events(), "[]");
  }
  fake_alsa = nullptr;
  // Without a sound track there is neither sound nor a reason.
  auto silent = one_clip("one.mkv", picture_summary());
  Session s;
  ASSERT_EQ(s.open(silent.get()), TE_STATUS_OK);
  EXPECT_FALSE(frame::graph_of(*silent, 0).value().audio);
  EXPECT_TRUE(s.describe()["sound"].is_null());
}

}  // namespace
}  // namespace te_ffi::testing

namespace te_ffi::testing {
namespace {

// A stopped session makes the picture under the playhead once: the first pass renders and returns
// Again, later ones find nothing new and return Idle.
TEST(PictureThread, AStoppedSessionRendersFrameZeroOnce) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
  // Before the first pass there is nothing to take, and the answer is an empty picture at time
  // 0/1, not an error.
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
  // The empty answer above had token 0 too, so the data pointer and not the token tells a picture
  // from none.
  EXPECT_EQ(first.token, 0u);
  ASSERT_NE(first.frame.data, nullptr);
  EXPECT_EQ((std::tuple{first.frame.width, first.frame.height, first.frame.stride, first.frame.length}),
            (std::tuple{64u, 48u, std::uint64_t{256}, std::uint64_t{256 * 48}}));
  // A full-size picture is the single frame of the same index, byte for byte.
  std::vector<std::uint8_t> single(256 * 48);
  TeFrame copied{};
  ASSERT_EQ(te_frame_copy(p.get(), 0, {0, 1, 25}, single.data(), single.size(), &copied), TE_STATUS_OK);
  EXPECT_EQ(std::memcmp(first.frame.data, single.data(), single.size()), 0);

  // A token can be given back once; the second release finds no such loan. The second number of
  // the refusal is the token, as the 77 shows.
  EXPECT_EQ(te_preview_release_frame(s.handle, 0), TE_STATUS_OK);
  EXPECT_EQ(noted(te_preview_release_frame(s.handle, 0)), (Noted{TE_STATUS_STATE, 0, 0, "token"}));
  EXPECT_EQ(noted(te_preview_release_frame(s.handle, 77)), (Noted{TE_STATUS_STATE, 0, 77, "token"}));
  EXPECT_EQ(s.lent(), 0u);
  EXPECT_EQ(noted(te_preview_release_frame(nullptr, 0)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "preview"}));
  EXPECT_EQ(noted(te_preview_next_frame(nullptr, &none)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "preview"}));
  EXPECT_EQ(noted(te_preview_next_frame(s.handle, nullptr)), (Noted{TE_STATUS_ARGUMENT, 0, 0, "out"}));
}

// Rendering a later picture must not overwrite one that is still held. Releasing token 1 while its
// picture waits in the queue is refused and leaves it there: a token can be released once its
// picture has been taken.
TEST(PictureThread, TwoTakenPicturesKeepTheirPixelsAndAQueuedTokenIsNotTaken) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
  s.pictures.pass(s.inner());
  const TePresented a = s.take();
  // 48000 samples at 48 kHz are one second, so the next picture is frame 25.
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
  // The two frames must differ, or a buffer overwritten by the other picture could still pass the
  // comparison above.
  EXPECT_NE(std::memcmp(a.frame.data, b.frame.data, want.size()), 0);
}

// Takes one session through seek, shuttle, play, pause and stop and checks which of them throw the
// waiting picture away. The commands that say discontinuity empty the queue and return its loans;
// the others keep it.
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
  // The rows build on one another, as rate and state carry over. 4/2 after 2/1 is the same rate
  // and says nothing. The play at 2/4 changes rate and state, which gives two events but no
  // discontinuity. The last row is read as pause, the first key in sorted order.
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
    // A row that emptied the queue leaves no picture to test the next one with, so one is made
    // here. Frame 10 or 20 is chosen to differ from the last, because a seek to where the playhead
    // already stands changes nothing. A frame is 48000 / 25 = 1920 samples.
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

// Null handles, null or empty texts and unknown commands are refused with the name of the argument
// at fault. The events are read in between to show that the refused commands left nothing there.
TEST(PictureThread, TransportRefusals) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
  // Gives a pointer that is not null, so that the zero length alone causes the refusal.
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

// The picture to make is the one due after the estimated render time, kept within 0 to 49. The
// table shows the bounds: 480000 / 1920 = 250 becomes 49, -48000 becomes 0, and 47999 / 1920
// rounds down to 24.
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
    // Without an estimate the picture is the one under the playhead itself.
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
  // 97920 / 1920 = 51: the position follows the playhead past the last picture, while the rendered
  // index stops at 49.
  EXPECT_EQ(at.value, 51);
}

// Tells two limits apart. With three pictures out at the default depth a pass renders nothing and
// returns Idle. With a depth of 1 and one picture out it still renders and returns Again, but the
// result is not queued.
TEST(PictureThread, ThreeInFlightAndDepth) {
  auto p = one_clip("one.mkv", one_summary());
  {
    Session s;
    ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
    std::vector<std::uint64_t> taken;
    for (int i = 0; i < 3; ++i) {
      // 4800 samples are two and a half frames, so each round lands on a new index: 2, 5 and 7.
      s.transport(R"({"seek":{"sample":)" + std::to_string(4800 * (i + 1)) + "}}");
      EXPECT_EQ(s.pictures.pass(s.inner()), PictureLoop::Next::Again);
      taken.push_back(s.take().token);
    }
    // The playhead has moved, but its picture has to wait for a loan. Giving back the second of
    // the three is enough; the order of release does not matter here.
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

// A held picture is reported once it reaches 500 ms, and once per token. Token 1 is made at 499 ms
// and dropped from the queue by the next seek, so the picture taken at 500 ms is token 2. At 900
// ms it has been held for 400 ms; at 1700 ms the report gives the real 1200 ms, not the limit.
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
    // Two and a half frames on per step, so that the pass has a new picture to make.
    sample += 4800;
    s.transport(R"({"seek":{"sample":)" + std::to_string(sample) + "}}");
    // Drops what the seek itself said, so that the read below holds the events of the pass alone.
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

// A caller polling every 40 ms, taking the oldest picture and returning it at once, beside the
// picture thread's passes every 2 ms, all on the session's manual clock.
struct Poller {
  Session& s;
  // Carries on from one run to the next, so that pauses and seeks fall at different points of the
  // 40 ms poll cycle.
  std::chrono::milliseconds now{0};
  std::optional<std::int64_t> last;  // the last picture's frame time
  // Makes one picture pass per 2 ms step and polls when the time is 20 ms past a multiple of 40,
  // after that step's pass. The end is fixed before the loop, since now itself moves.
  void run(std::chrono::milliseconds length) {
    for (const auto until = now + length; now < until; now += 2ms) {
      s.clock->set(now);
      s.pictures.pass(s.inner());
      if (now.count() % 40 == 20) {
        const TePresented p = s.take();
        // An empty poll leaves last alone: the caller goes on showing the picture it had.
        if (p.frame.data != nullptr) {
          last = p.frame.time.value;
          EXPECT_EQ(te_preview_release_frame(s.handle, p.token), TE_STATUS_OK);
        }
      }
    }
  }
  std::int64_t position() const {
    TeTime t{};
    EXPECT_EQ(te_preview_position(s.handle, &t), TE_STATUS_OK);
    return t.value;
  }
};

// The picture left showing after a pause or a seek must be the playhead's frame, even when one
// rendered ahead was waiting or had been shown at that moment.
TEST(PictureThread, AfterEveryPauseAndSeekTheLastPictureIsThePlayheadsFrame) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
  Poller caller{s};
  caller.run(100ms);
  // Pauses at every phase against the caller's polls and the frames' starts.
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE("pause " + std::to_string(k));
    ASSERT_EQ(s.transport(R"({"play":{}})"), TE_STATUS_OK);
    // Plays for 60 to 126 ms in steps of 6, against frames and polls that both repeat every 40 ms.
    // The 200 ms after the pause hold five polls, enough for the queue to settle.
    caller.run(std::chrono::milliseconds(60 + 6 * k));
    ASSERT_EQ(s.transport(R"({"pause":{}})"), TE_STATUS_OK);
    caller.run(200ms);
    ASSERT_TRUE(caller.last);
    EXPECT_EQ(*caller.last, caller.position());
    EXPECT_EQ(s.queued(), 0u);
  }
  // Seeks, one of them inside the frame whose picture is still queued.
  for (const int frame : {5, 40, 40, 12, 0}) {
    SCOPED_TRACE("seek to frame " + std::to_string(frame));
    const std::int64_t sample = frame * 1920;
    ASSERT_EQ(s.transport(R"({"seek":{"sample":)" + std::to_string(sample) + "}}"), TE_STATUS_OK);
    caller.run(4ms);
    // 700 is less than the 1920 samples of a frame, so the playhead moves inside the same frame.
    // The seek still empties the queue, and if the picture was waiting there the same index must
    // be made again.
    ASSERT_EQ(s.transport(R"({"seek":{"sample":)" + std::to_string(sample + 700) + "}}"), TE_STATUS_OK);
    caller.run(200ms);
    ASSERT_TRUE(caller.last);
    EXPECT_EQ(*caller.last, frame);
    EXPECT_EQ(caller.position(), frame);
  }
}

// Lent at 0, 10 and 20 ms, the three reach their limit at 500, 510 and 520 ms. The 2 ms steps hit
// those times exactly, hence 500 in each report, and going on to 1500 ms shows that none is
// repeated.
TEST(PictureThread, ThreePicturesHeldAreEachReportedOverdueOnce) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
  for (int frame = 0; frame < 3; ++frame) {
    s.clock->set(std::chrono::milliseconds(10 * frame));
    s.transport(R"({"seek":{"sample":)" + std::to_string(frame * 1920) + "}}");
    s.pictures.pass(s.inner());
    ASSERT_NE(s.take().frame.data, nullptr);
  }
  s.events();
  ASSERT_EQ(s.lent(), 3u);
  // The playhead moves on, but with three out the thread only waits; its waiting passes report.
  s.transport(R"({"seek":{"sample":19200}})");
  std::vector<std::string> overdue;
  for (auto at = 30ms; at <= 1500ms; at += 2ms) {
    s.clock->set(at);
    EXPECT_EQ(s.pictures.pass(s.inner()), PictureLoop::Next::Idle);
    for (const auto& e : json::parse(s.events()))
      if (e["kind"] == "overdue") overdue.push_back(e["token"].get<std::string>() + " " + e["held_ms"].dump());
  }
  EXPECT_EQ(overdue, (std::vector<std::string>{"wypożyczenie #0 500", "wypożyczenie #1 500", "wypożyczenie #2 500"}));
}

// A stopped session is behind by 0, which already counts as late with a tolerance of -1. The late
// event takes the place of the frame event.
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

namespace te_ffi::testing {
namespace {

// Thread id to name, from /proc/self/task.
std::map<std::string, std::string> threads() {
  // Linux cuts the name in comm to 15 characters, which is why the tests look for te-preview-soun.
  // A thread that ends between the listing and the read stays in the map with an empty name.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(e.path() / "comm");
    std::getline(in, out[e.path().filename()]);
  }
  return out;
}

// Threads can share a name, so the names are kept with their counts, and a test compares the
// counts before and during a session.
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& [tid, name] : threads()) names.insert(name);
  return names;
}

// The sound of a session on the scripted driver, its thread driven by hand.
struct SoundSession : Session {
  FakeAlsa alsa;
  // Installs the fake driver before any open needs it. The buffer is four periods, 4096 frames by
  // default.
  explicit SoundSession(snd_pcm_uframes_t period = 1024) {
    alsa.period = period;
    alsa.buffer = 4 * period;
    fake_alsa = &alsa;
  }
  // alsa belongs to this class and would be gone before the base destructor closes the session,
  // whose device still uses it. So the session is closed here first, and the null handle leaves
  // the base's close nothing to do.
  ~SoundSession() {
    te_preview_close(handle);
    handle = nullptr;
    fake_alsa = nullptr;
  }
  // Needs a session that opened with a device; otherwise sound is null.
  preview::Sound& sound_of() { return *inner().sound; }
  te_audio_out::ring::RingStats stats() {
    std::lock_guard g(sound_of().sound_mutex);
    return sound_of().feed->stats();
  }
  // The same samples rendered offline, interleaved.
  std::vector<float> reference(std::int64_t first, std::size_t frames) {
    // Evaluates the session's own graph without ring or device, which gives the samples that the
    // device's output is compared with.
    const te_graph::eval::AudioReference r{*sound_of().graph, *sound_of().blocks,
                                           te_time::sample_rate::SampleRate{48000}};
    auto block = r.block(first, frames).value();
    // Weaves the planes into frames: the samples of all channels at index 0, then those at index
    // 1, and so on.
    std::vector<float> out;
    for (std::size_t i = 0; i < frames; ++i)
      for (std::size_t c = 0; c < block.channels(); ++c) out.push_back(block.plane(c).value()[i]);
    return out;
  }
};

// Follows samples from the graph through the ring to the device. Play hands the clock to the
// hardware and lifts the hold on the ring, the passes fill the ring, and the driver writes as many
// periods as the test allows.
TEST(Sound, NormalPlayFeedsTheDeviceTheGraphsSamplesBitForBit) {
  auto p = with_sound();
  SoundSession s;
  ASSERT_EQ(s.open(p.get(), "{}", fake_opener()), TE_STATUS_OK);
  ASSERT_TRUE(s.inner().sound);
  // Lets the driver thread come to rest on its first period, so that play arrives at a known
  // point.
  s.alsa.wait_held();
  ASSERT_EQ(s.transport(R"({"play":{}})"), TE_STATUS_OK);
  EXPECT_EQ(s.events(), R"([{"from":"stopped","kind":"move","to":"playing"},)"
                        R"({"at":0,"from":"synthetic","kind":"rephased","to":"hardware"}])");
  EXPECT_FALSE(s.sound_of().feed->ring().hold.load());
  // At normal speed the thread fills the ring in blocks of 2048.
  while (s.sound.pass(s.inner()) == SoundLoop::Next::Again) {
  }
  EXPECT_EQ(s.stats().queued, 14336u);  // 7 blocks; the eighth has no room left in 16000
  EXPECT_EQ(s.sound.next(), 14336);
  // The device's first period was filled while the ring was held: silence, not counted.
  s.alsa.allow(3);
  s.alsa.wait_written(3);
  // Starts after the 1024 silent frames of the first period; the two periods that follow carry
  // samples 0 to 2047.
  const auto played = s.alsa.frames(1024, 2048);
  EXPECT_EQ(played, s.reference(0, 2048));
  // The device clock moves the playhead; the position follows it.
  while (s.stats().requested < 3072) std::this_thread::yield();
  TeTime at{};
  ASSERT_EQ(te_preview_position(s.handle, &at), TE_STATUS_OK);
  EXPECT_EQ(at.value, 0);  // 3072 played minus 4096 of buffer latency: still at the start
}

// A period of 2348 frames against a block of 2048 leaves 300 frames missing. The device's time ran
// on through that silence, so the next block is taken from 2348 and not from 2048, which keeps the
// sound in step with the playhead.
TEST(Sound, AnUnderrunIsSaidOnceAndTheNextBlockSkipsTheSilence) {
  auto p = with_sound();
  SoundSession s(2348);  // one period: a block and 300 frames more
  ASSERT_EQ(s.open(p.get(), "{}", fake_opener()), TE_STATUS_OK);
  s.alsa.wait_held();
  s.transport(R"({"play":{}})");
  s.events();
  ASSERT_EQ(s.sound.pass(s.inner()), SoundLoop::Next::Again);  // 2048 frames from 0
  // The held period goes out; the next fill finds 2048 of the 2348 it asks for.
  s.alsa.allow(1);
  while (s.stats().requested < 2348) std::this_thread::yield();
  EXPECT_EQ(s.stats().underruns, 1u);
  EXPECT_EQ(s.stats().missing, 300u);
  ASSERT_EQ(s.sound.pass(s.inner()), SoundLoop::Next::Again);
  EXPECT_EQ(s.events(), R"([{"callbacks":1,"frames":300,"kind":"starved"}])");
  // Written from 2348: the silence moved the write position on by 300 frames.
  EXPECT_EQ(s.sound.next(), 2348 + 2048);
  s.alsa.allow(2);
  s.alsa.wait_written(3);
  // The second period in floats: 2048 frames × 2 channels = 4096 of sound, then 300 × 2 = 600
  // zeros. The third period starts at frame 2 × 2348 = 4696.
  auto second = s.alsa.frames(2348, 2348);
  const auto zeros = std::vector<float>(600, 0.0f);
  EXPECT_EQ(std::vector<float>(second.begin(), second.begin() + 4096), s.reference(0, 2048));
  EXPECT_EQ(std::vector<float>(second.begin() + 4096, second.end()), zeros);
  EXPECT_EQ(std::vector<float>(s.alsa.frames(4696, 2048)), s.reference(2348, 2048));
}

// While not playing, the loop stops at 4096 frames, two blocks, instead of filling the ring. The
// seek raises the flush flag; the sound loop's own passes drop the old reserve, clear the flag and
// refill from the new playhead.
TEST(Sound, PausedTheRingHoldsAShortReserveAndASeekFlushesIt) {
  auto p = with_sound();
  SoundSession s;
  ASSERT_EQ(s.open(p.get(), "{}", fake_opener()), TE_STATUS_OK);
  while (s.sound.pass(s.inner()) == SoundLoop::Next::Again) {
  }
  EXPECT_EQ(s.stats().queued, 4096u);  // while not playing: 4096 prepared from the playhead
  s.transport(R"({"seek":{"sample":95000}})");
  EXPECT_TRUE(s.sound_of().flush.load());
  while (s.sound.pass(s.inner()) == SoundLoop::Next::Again) {
  }
  EXPECT_FALSE(s.sound_of().flush.load());
  // The old reserve is gone; the last block is short and nothing is written at the end.
  EXPECT_EQ(s.stats().queued, 1000u);
  EXPECT_EQ(s.sound.next(), 96000);
  EXPECT_EQ(s.sound.pass(s.inner()), SoundLoop::Next::Idle);
  EXPECT_EQ(s.stats().queued, 1000u);
}

// The driver thread meets the loss and the sound loop reports it: the clock goes back to
// synthetic, the loss is said, and the pass returns End. The transport keeps playing, so one
// second on the manual clock leads to frame 25.
TEST(Sound, ALostDeviceEndsTheSoundAndPicturesGoOn) {
  auto p = with_sound();
  SoundSession s;
  ASSERT_EQ(s.open(p.get(), "{}", fake_opener()), TE_STATUS_OK);
  s.transport(R"({"play":{}})");
  s.events();
  // Set before allow lets the waiting driver thread go on, so that its next step meets the
  // failure.
  s.alsa.fail_code = -ENODEV;
  s.alsa.allow(1);
  while (!s.sound_of().device->lost()) std::this_thread::yield();
  EXPECT_EQ(s.sound.pass(s.inner()), SoundLoop::Next::End);
  const json events = json::parse(s.events());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["kind"], "rephased");
  EXPECT_EQ(events[0]["from"], "hardware");
  EXPECT_EQ(events[0]["to"], "synthetic");
  EXPECT_EQ(events[1].dump(), R"({"kind":"audio","what":"lost"})");
  EXPECT_EQ(s.describe()["clock"], "synthetic");
  s.clock->set(1s);
  EXPECT_EQ(s.pictures.pass(s.inner()), PictureLoop::Next::Again);
  EXPECT_EQ(s.pictures.last(), 25);
}

// Refuses the next start it is asked for, then starts as the device it wraps.
class Refusing final : public te_audio_out::device::AudioDevice {
 public:
  explicit Refusing(std::unique_ptr<te_audio_out::device::AudioDevice> d) : d_(std::move(d)) {}
  te_audio_out::device::DeviceSpec spec() const override { return d_->spec(); }
  std::expected<void, te_audio_out::error::OutputError> start(te_audio_out::ring::Output o) override {
    // exchange reads and clears the flag in one step, so arming it once gives one refusal. The
    // output passed in is not handed back by a refusal, so the session cannot count on this device
    // to return it.
    if (refuse.exchange(false)) return std::unexpected(te_audio_out::error::OutputError(te_audio_out::error::ThreadSpawn{}));
    return d_->start(std::move(o));
  }
  std::optional<te_audio_out::ring::Output> stop() override { return d_->stop(); }
  std::string describe() const override { return d_->describe(); }
  bool lost() const override { return d_->lost(); }
  // Static because the device is built while the session opens, out of the test's reach.
  inline static std::atomic<bool> refuse{false};

 private:
  std::unique_ptr<te_audio_out::device::AudioDevice> d_;
};

// A stop parks the ring's output and a resume starts the device with it again, on the same ring
// object. The rows build on one another. The last holds both names and is read as resume, so the
// transport is still playing at the end.
TEST(Sound, StopAndResumeOnTheSameRingAlsoAfterAFailedStart) {
  auto p = with_sound();
  SoundSession s;
  // Puts Refusing around the fake device; an opener's failure is passed on as it is.
  auto opener = [](std::uint32_t rate, te_types::channels::ChannelLayout layout, std::chrono::nanoseconds latency)
      -> std::expected<std::unique_ptr<te_audio_out::device::AudioDevice>, te_audio_out::error::OutputError> {
    auto d = fake_opener()(rate, layout, latency);
    if (!d) return d;
    return std::make_unique<Refusing>(std::move(*d));
  };
  ASSERT_EQ(s.open(p.get(), "{}", opener), TE_STATUS_OK);
  const auto* ring = &s.sound_of().feed->ring();
  s.transport(R"({"play":{}})");
  s.events();
  struct Step {
    std::string command;
    // Arms Refusing for this row. The command still returns OK and says resume, so the parked
    // output is what shows that the start failed.
    bool refuse;
    std::string events;
    bool parked;  // after the command
  };
  const Step steps[] = {
      {R"({"resume":{}})", false, R"([{"kind":"audio","what":"resume"}])", false},
      {R"({"stop":{}})", false,
       R"([{"from":"playing","kind":"move","to":"paused"},{"kind":"discontinuity"},)"
       R"({"at":0,"from":"hardware","kind":"rephased","to":"synthetic"},{"kind":"audio","what":"stop"}])",
       true},
      // A start the device refuses keeps the ring parked for the next resume.
      {R"({"resume":{}})", true, R"([{"kind":"audio","what":"resume"}])", true},
      {R"({"resume":{}})", false, R"([{"kind":"audio","what":"resume"}])", false},
      {R"({"rate_changed":{}})", false, R"([{"kind":"audio","what":"rate_changed"}])", false},
      {R"({"play":{}})", false, "", false},
      {R"({"stop":1,"resume":1})", false, R"([{"kind":"audio","what":"resume"}])", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    Refusing::refuse = step.refuse;
    // A resume restarts the device but leaves the transport paused; this play brings the clock
    // back to the hardware. The events are dropped here, so the row's empty text is not compared.
    if (step.command.starts_with(R"({"play")")) {
      // Playing again after a resume: the clock follows the device once more.
      ASSERT_EQ(s.transport(step.command), TE_STATUS_OK);
      EXPECT_EQ(s.describe()["clock"], "hardware");
      s.events();
      continue;
    }
    ASSERT_EQ(s.audio(step.command), TE_STATUS_OK);
    EXPECT_EQ(s.events(), step.events);
    std::lock_guard g(s.sound_of().parked_mutex);
    EXPECT_EQ(s.sound_of().parked.has_value(), step.parked);
  }
  // Comparing addresses shows that no stop, refusal or resume replaced the ring.
  EXPECT_EQ(&s.sound_of().feed->ring(), ring);
  EXPECT_EQ(s.inner().preview.transport().state(), te_audio_out::transport::TransportState::Playing);
}

// With no device the clock was synthetic all along, so the pause is said without a rephased event.
TEST(Sound, WithoutSoundStopStillPauses) {
  auto p = one_clip("one.mkv", picture_summary());
  Session s;
  ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
  s.transport(R"({"play":{}})");
  s.events();
  ASSERT_EQ(s.audio(R"({"stop":null})"), TE_STATUS_OK);
  EXPECT_EQ(s.events(), R"([{"from":"playing","kind":"move","to":"paused"},{"kind":"discontinuity"},)"
                        R"({"kind":"audio","what":"stop"}])");
  ASSERT_EQ(s.audio(R"({"device_changed":0})"), TE_STATUS_OK);
  EXPECT_EQ(s.events(), R"([{"kind":"audio","what":"device_changed"}])");
}

// Runs a session on real threads and looks at the process's thread list before, during and after
// it. The close must return with the session's threads gone, not merely told to end.
TEST(Sound, ClosingJoinsEveryThreadOfTheSession) {
  auto p = with_sound();
  FakeAlsa alsa;
  // The driver writes freely instead of waiting for allow, as nobody steps it in this test.
  alsa.paced = false;
  fake_alsa = &alsa;
  // Frame evaluation starts the process's data-parallel workers once; they are not the session's.
  std::vector<std::uint8_t> pixels(64 * 4 * 48);
  TeFrame f{};
  ASSERT_EQ(te_frame_copy(p.get(), 0, {0, 1, 25}, pixels.data(), pixels.size(), &f), TE_STATUS_OK);
  const auto before = thread_names();
  TePreview* handle = nullptr;
  // No manual clock is handed in, and the true lets the session run its own loops.
  preview::install(preview::Seams{nullptr, fake_opener(), true});
  ASSERT_EQ(te_preview_open(p.get(), 0, nullptr, 0, &handle), TE_STATUS_OK);
  preview::install({});
  const std::string play = R"({"play":{}})";
  te_preview_transport(handle, Session::u8(play), play.size());
  while (alsa.writes.load() < 4) std::this_thread::yield();
  // Each thread names itself once it runs.
  while (thread_names().count("te-preview-soun") == before.count("te-preview-soun")) std::this_thread::yield();
  while (thread_names().count("te-preview") == before.count("te-preview")) std::this_thread::yield();
  // The thread that prepares the sources ahead starts with the first picture out.
  const auto bound = std::chrono::steady_clock::now() + 30s;
  while (thread_names().count("te-prepare") == before.count("te-prepare") && std::chrono::steady_clock::now() < bound)
    std::this_thread::yield();
  const auto during = thread_names();
  EXPECT_EQ(during.count("te-preview"), before.count("te-preview") + 1);
  EXPECT_EQ(during.count("te-preview-soun"), before.count("te-preview-soun") + 1);
  EXPECT_EQ(during.count("te-audio-alsa"), before.count("te-audio-alsa") + 1);
  EXPECT_EQ(during.count("te-prepare"), before.count("te-prepare") + 1);
  // Keeps thread ids and not names, so that after the close a leftover thread can be told from
  // another one with the same name.
  std::set<std::string> session;
  for (const auto& [tid, name] : threads())
    if (name == "te-preview" || name == "te-preview-soun" || name == "te-audio-alsa" || name == "te-prepare")
      session.insert(tid);
  EXPECT_EQ(te_preview_close(handle), TE_STATUS_OK);
  // Decoders the project's factory opened may keep threads of their own; none of the session's is left.
  for (const auto& [tid, name] : threads()) EXPECT_FALSE(session.contains(tid)) << tid << " " << name;
  fake_alsa = nullptr;
}

// Past 512 the oldest events go: of 600 the first 88 are dropped, leaving 88 to 599. The keys come
// out sorted, so at leads although kind was given first.
TEST(Session, EventQueueKeepsTheNewest512) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  ASSERT_EQ(s.open(p.get()), TE_STATUS_OK);
  for (int i = 0; i < 600; ++i) s.inner().say(json{{"kind", "note"}, {"at", i}, {"what", "frame"}});
  const json events = json::parse(s.events());
  ASSERT_EQ(events.size(), 512u);
  EXPECT_EQ(events.front()["at"], 88);
  EXPECT_EQ(events.back()["at"], 599);
  EXPECT_EQ(events.front().dump(), R"({"at":88,"kind":"note","what":"frame"})");
  EXPECT_EQ(s.events(), "[]");
}

// The content hash covers the locator text as written: the same members in another order give
// another hash. The rest checks the project that is built around a lone source.
TEST(Session, ASourceAloneIsHashedByItsLocatorBytes) {
  const auto hash = [](const std::string& bytes) {
    auto project = alone::one_clip(host_project(), span_of(bytes), locator("one.mkv"), one_summary()).value();
    return project.media_pool.sources().begin()->second.content;
  };
  const std::string a = R"({"kind":"rooted","root":"m0","path":"one.mkv"})";
  const std::string b = R"({"path":"one.mkv","kind":"rooted","root":"m0"})";
  EXPECT_EQ(hash(a), hash(a));
  EXPECT_NE(hash(a), hash(b));
  // The profile takes the stream's rate and size and keeps the rest of the host's; the sound plays
  // from a track of its own under the same span, and sound alone over an empty picture track.
  namespace model = te_timeline::model;
  // A summary with sound but no picture. Taking the sound away as well leaves nothing to show,
  // which is refused as unsupported.
  te_timeline::source::Summary sound = one_summary();
  sound.video.reset();
  const te_timeline::source::Summary picture = picture_summary();
  te_timeline::source::Summary neither = sound;
  neither.audio.reset();
  EXPECT_EQ(noted(alone::one_clip(host_project(), span_of(a), locator("words.mkv"), neither).error()),
            (Noted{TE_STATUS_UNSUPPORTED, 0, 0, "sequence.video"}));
  struct Case {
    const char* file;
    te_timeline::source::Summary summary;
    te_image::size::Size size;
    std::vector<std::pair<model::TrackKind, std::size_t>> tracks;  // kind and clip count
  };
  const auto host_size = host_project().profile.size;
  // The row with sound alone has the host's size and a video track without clips ahead of its
  // audio track.
  const Case cases[] = {
      {"one.mkv", one_summary(), {64, 48}, {{model::TrackKind::Video, 1}, {model::TrackKind::Audio, 1}}},
      {"picture.mkv", picture, {64, 48}, {{model::TrackKind::Video, 1}}},
      {"tone.wav", sound, host_size, {{model::TrackKind::Video, 0}, {model::TrackKind::Audio, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto made = alone::one_clip(host_project(), span_of(a), locator(c.file), c.summary).value();
    EXPECT_EQ(made.profile.size, c.size);
    EXPECT_EQ(made.seed, 7u);
    const auto& tracks = made.sequences.at(0).tracks;
    ASSERT_EQ(tracks.size(), c.tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      EXPECT_EQ(tracks[i].kind, c.tracks[i].first);
      ASSERT_EQ(tracks[i].clips.size(), c.tracks[i].second);
      // Both tracks get 50 ticks, so picture and sound cover the same span.
      if (c.tracks[i].second == 1) EXPECT_EQ(tracks[i].clips[0].timeline.duration.ticks, 50);
    }
  }
}

}  // namespace
}  // namespace te_ffi::testing

namespace te_ffi::testing {
namespace {

using te_graph::node::VideoNode;
using te_graph::node::VideoNodeRef;
namespace compile = te_timeline::compile;

// A picture node that does what the one it wraps does.
class Forwarding : public VideoNode {
 public:
  // Passes the questions on to the wrapped node, id and fingerprint included, so that wrapping
  // does not change how the graph identifies it. Failing and Watched then override one answer
  // each.
  explicit Forwarding(VideoNodeRef inner) : inner_(std::move(inner)) {}
  std::string debug() const override { return inner_->debug(); }
  te_types::id::NodeId id() const override { return inner_->id(); }
  std::string_view kind_name() const override { return inner_->kind_name(); }
  te_types::fingerprint::Fingerprinter& fingerprint(te_types::fingerprint::Fingerprinter& fp) const override {
    return inner_->fingerprint(fp);
  }
  std::uint32_t input_count() const override { return inner_->input_count(); }
  te_graph::node::TemporalWindow temporal_window() const override { return inner_->temporal_window(); }
  te_graph::node::Residency residency() const override { return inner_->residency(); }
  te_graph::node::FormatSet accepts() const override { return inner_->accepts(); }
  std::expected<te_image::format::PixelFormat, te_graph::node::GraphError> produces(
      std::span<const te_image::format::PixelFormat> inputs, te_graph::node::FormatSet demand) const override {
    return inner_->produces(inputs, demand);
  }
  std::optional<te_image::colour::ColourSpace> output_colour() const override { return inner_->output_colour(); }
  bool alpha() const override { return inner_->alpha(); }
  std::optional<te_image::colour::WorkingSpace> converts_to() const override { return inner_->converts_to(); }
  te_graph::node::ComputeSpace computes_in() const override { return inner_->computes_in(); }
  std::expected<te_image::frame::Frame, te_graph::node::GraphError> render(
      const te_graph::node::RenderContext& ctx) const override {
    return inner_->render(ctx);
  }
  void prepare(const te_image::pool::FramePool& pool, const te_time::range::TimeRange& span) const override {
    inner_->prepare(pool, span);
  }

 private:
  VideoNodeRef inner_;
};

// A picture source that cannot make frames from 40 on.
class Failing final : public Forwarding {
 public:
  using Forwarding::Forwarding;
  std::expected<te_image::frame::Frame, te_graph::node::GraphError> render(
      const te_graph::node::RenderContext& ctx) const override {
    // Frames from 40 on fail under the wrapped node's id; lower ones render as usual. The test
    // seeks to 49 and 48 on one side and to 1 on the other.
    if (ctx.frame >= 40) return std::unexpected(te_graph::node::GraphError(te_graph::error::NodeFailed{id(), "zepsute"}));
    return Forwarding::render(ctx);
  }
};

// The spans a picture source was asked to prepare, in order, and the threads that asked.
struct Prepared {
  // Guards spans and threads, which the session's preparing thread writes while the test waits or
  // reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;  // first frame, frame count
  std::set<std::thread::id> threads;

  // Waits (generously) until `n` spans came.
  bool reach(std::size_t n) {
    // The condition is checked before the first wait and after each wake-up, so spans that came
    // earlier count and a stray wake-up does no harm. False means that 30 s went by.
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return spans.size() >= n; });
  }
};

class Watched final : public Forwarding {
 public:
  // The record is shared with the test, so it stays readable whatever becomes of the node.
  Watched(VideoNodeRef inner, std::shared_ptr<Prepared> seen) : Forwarding(std::move(inner)), seen_(std::move(seen)) {}
  void prepare(const te_image::pool::FramePool& pool, const te_time::range::TimeRange& span) const override {
    // The wrapped node goes first, so a span in the record stands for a prepare that has returned.
    // The lock is dropped before the notify, so that the woken test does not have to wait for it.
    Forwarding::prepare(pool, span);
    {
      std::lock_guard guard(seen_->mutex);
      seen_->spans.emplace_back(span.start.ticks, span.duration.ticks);
      seen_->threads.insert(std::this_thread::get_id());
    }
    seen_->changed.notify_all();
  }

 private:
  std::shared_ptr<Prepared> seen_;
};

// The real factory with every picture source wrapped.
class WrappingFactory final : public compile::NodeFactory {
 public:
  // The real factory is held by reference and must outlive this object.
  WrappingFactory(const compile::NodeFactory& real, std::function<VideoNodeRef(VideoNodeRef)> wrap)
      : real_(real), wrap_(std::move(wrap)) {}
  compile::Made<VideoNodeRef> video_source(const compile::SourceRequest<compile::VideoMedia>& r) const override {
    // A source that could not be made is passed on as its error, so wrap gets real nodes to work
    // with.
    auto node = real_.video_source(r);
    if (!node) return node;
    return wrap_(*node);
  }
  // From here on the requests go straight to the real factory: effects, transitions, mixes and
  // sound sources stay unwrapped.
  compile::Made<VideoNodeRef> video_effect(const compile::EffectRequest& r) const override { return real_.video_effect(r); }
  compile::Made<VideoNodeRef> video_transition(const compile::VideoTransitionRequest& r) const override {
    return real_.video_transition(r);
  }
  compile::Made<VideoNodeRef> video_opacity(const compile::VideoOpacityRequest& r) const override { return real_.video_opacity(r); }
  compile::Made<VideoNodeRef> video_matte(const compile::VideoMatteRequest& r) const override { return real_.video_matte(r); }
  compile::Made<VideoNodeRef> video_clip_mask(const compile::VideoClipMaskRequest& r) const override {
    return real_.video_clip_mask(r);
  }
  compile::Made<VideoNodeRef> video_masked(const compile::VideoMaskedRequest& r) const override { return real_.video_masked(r); }
  compile::Made<VideoNodeRef> video_composite(const compile::VideoCompositeRequest& r) const override {
    return real_.video_composite(r);
  }
  compile::Made<te_graph::node::AudioNodeRef> audio_source(const compile::SourceRequest<compile::AudioMedia>& r) const override {
    return real_.audio_source(r);
  }
  compile::Made<te_graph::node::AudioNodeRef> audio_effect(const compile::EffectRequest& r) const override { return real_.audio_effect(r); }
  compile::Made<te_graph::node::AudioNodeRef> audio_transition(const compile::AudioTransitionRequest& r) const override {
    return real_.audio_transition(r);
  }
  compile::Made<te_graph::node::AudioNodeRef> audio_mix(const compile::AudioMixRequest& r) const override { return real_.audio_mix(r); }

 private:
  const compile::NodeFactory& real_;
  std::function<VideoNodeRef(VideoNodeRef)> wrap_;
};

// A session of 50 frames of 64 × 48 over the one-clip project, its sources wrapped by `wrap`.
preview::Start wrapped_record(TeProject& p, std::function<VideoNodeRef(VideoNodeRef)> wrap) {
  // Compiles sequence 0 with the wrapping factory, then fills in by hand the figures a session
  // needs. Both factories end with this function, while the record keeps the compiled picture
  // graph.
  const auto real = project::Held::factory(p);
  const WrappingFactory factory(*real, std::move(wrap));
  preview::Start record;
  {
    // Held just for the compile; the access to the project's state ends with this block.
    auto state = project::Held::read(p);
    record.video = frame::compile_sequence(state->project, 0, factory).value().video;
  }
  record.frames = 50;
  record.preview_width = record.picture_width = 64;
  record.preview_height = record.picture_height = 48;
  record.sample_rate = 48000;
  return record;
}

// A frame that fails is noted on the first pass and not again while the playhead stays on it;
// another index gives a note of its own. Failures do not stop the loop, as frame 1 shows at the
// end.
TEST(PictureThread, AFrameThatCannotBeMadeIsNotedOncePerIndex) {
  auto p = one_clip("one.mkv", one_summary());
  const auto record = wrapped_record(*p, [](VideoNodeRef n) -> VideoNodeRef { return std::make_shared<Failing>(n); });
  Session s;
  // The seams are passed in with the record, so nothing has to be installed and reset around the
  // call.
  ASSERT_EQ(preview::start(record, &s.handle, preview::Seams{s.clock, Session::failing_opener(), false}), TE_STATUS_OK);
  s.transport(R"({"seek":{"sample":96000}})");  // the end: frame 49
  s.events();
  // The failed attempt counts as work done for that index: Again once, then Idle, so it is not
  // tried on each pass.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.pictures.pass(s.inner()), i == 0 ? PictureLoop::Next::Again : PictureLoop::Next::Idle);
  s.transport(R"({"seek":{"sample":92160}})");  // frame 48
  for (int i = 0; i < 3; ++i) s.pictures.pass(s.inner());
  s.transport(R"({"seek":{"sample":1920}})");  // frame 1 renders
  s.pictures.pass(s.inner());
  std::string notes;
  for (const auto& e : json::parse(s.events()))
    if (e["kind"] == "note") notes += e.dump();
  EXPECT_EQ(notes, R"({"at":49,"kind":"note","what":"frame"}{"at":48,"kind":"note","what":"frame"})");
  EXPECT_EQ(s.pictures.last(), 1);
  EXPECT_EQ(s.take().frame.time.value, 1);
}

// Sources entering ahead are prepared on a thread of the session's own, never on the picture thread: the
// frames after each picture are handed over once, a second at a time while playing, and a jump starts
// again after the picture it lands on.
TEST(PictureThread, SourcesAheadArePreparedOnceOffThePictureThread) {
  auto p = one_clip("one.mkv", one_summary());
  auto seen = std::make_shared<Prepared>();
  const auto record =
      wrapped_record(*p, [seen](VideoNodeRef n) -> VideoNodeRef { return std::make_shared<Watched>(n, seen); });
  Session s;
  ASSERT_EQ(preview::start(record, &s.handle, preview::Seams{s.clock, Session::failing_opener(), false}), TE_STATUS_OK);
  // Each picture is taken and given back at once, as a caller does.
  auto pass = [&] {
    // The picture goes back at once, which keeps the number of loans below the limit; otherwise
    // the passes would stop making pictures.
    s.pictures.pass(s.inner());
    if (s.queued() == 0) return;
    const TePresented p = s.take();
    EXPECT_EQ(te_preview_release_frame(s.handle, p.token), TE_STATUS_OK);
  };
  pass();  // frame 0
  // The span is prepared on another thread, so the test waits for it and does not expect it right
  // after the pass.
  ASSERT_TRUE(seen->reach(1));
  s.transport(R"({"play":{}})");
  // 50 steps of 40 ms bring the playhead to sample 96000, the end, where the index stays at 49.
  for (int frame = 1; frame <= 2 * 25; ++frame) {  // two seconds at 25 frames a second
    s.clock->advance(40ms);
    pass();
  }
  EXPECT_EQ(s.pictures.last(), 49);
  ASSERT_TRUE(seen->reach(2));
  s.transport(R"({"seek":{"sample":1920}})");  // back to frame 1
  pass();
  ASSERT_TRUE(seen->reach(3));
  // Declared after the session and so released before it closes; the preparing thread may still
  // need this lock to finish.
  std::lock_guard guard(seen->mutex);
  // Starts right after picture 0 and runs up to frame 500, well beyond the session's 50.
  EXPECT_EQ(seen->spans.front(), (std::pair<std::int64_t, std::int64_t>{1, 499}));
  // The spans made during play must meet end to end, so that no frame is handed over twice or left
  // out, and hold at least 25 frames, one second. The last span belongs to the seek and is checked
  // by itself.
  for (std::size_t i = 1; i + 1 < seen->spans.size(); ++i) {
    const auto [before, count] = seen->spans[i - 1];
    EXPECT_EQ(seen->spans[i].first, before + count) << "span " << i << " follows the one before";
    EXPECT_GE(seen->spans[i].second, 25) << "span " << i;
  }
  EXPECT_EQ(seen->spans.back().first, 2) << "after the picture the seek landed on";
  // The picture passes ran on this thread, so its id in the set would mean that a pass had done
  // the preparing.
  EXPECT_FALSE(seen->threads.contains(std::this_thread::get_id()));
}

}  // namespace
}  // namespace te_ffi::testing

namespace te_ffi::testing {
namespace {

// With the frames rendered ahead (the ahead thread's passes driven by hand): a play asked for before
// three are made waits for them, saying nothing and keeping the playhead; then every frame comes out
// once, in order, as it comes due; and a jump while playing shows the frame it landed on first, even
// when that frame is made after the playhead moved on.
TEST(PictureThread, PicturesRenderedAheadComeOutOnceInOrderWhenDue) {
  auto p = one_clip("one.mkv", one_summary());
  Session s;
  // The fourth seam turns on rendering ahead. Session::open does not set it, so the install and
  // the reset are done here.
  preview::install(preview::Seams{s.clock, Session::failing_opener(), false, true});
  ASSERT_EQ(te_preview_open(p.get(), 0, nullptr, 0, &s.handle), TE_STATUS_OK);
  preview::install({});
  // Takes the part of the ahead thread, so the test decides when frames are made ahead.
  preview::AheadLoop ahead;
  std::vector<std::int64_t> shown;
  const auto take_all = [&] {
    // Empties the queue and gives the pictures back at once, noting their indices in the order a
    // caller would show them.
    while (s.queued() > 0) {
      const TePresented t = s.take();
      shown.push_back(t.frame.time.value);
      EXPECT_EQ(te_preview_release_frame(s.handle, t.token), TE_STATUS_OK);
    }
  };
  const auto position = [&] {
    TeTime t{};
    EXPECT_EQ(te_preview_position(s.handle, &t), TE_STATUS_OK);
    return t.value;
  };
  s.pictures.pass(s.inner());  // frame 0, stopped
  take_all();
  s.events();

  ASSERT_EQ(s.transport(R"({"play":{}})"), TE_STATUS_OK);
  // These 100 ms pass while the play is still waiting and must not count towards it: nothing is
  // said and the position stays at 0.
  s.clock->advance(100ms);
  s.pictures.pass(s.inner());
  EXPECT_EQ(s.events(), "[]");
  EXPECT_EQ(position(), 0);
  // These are the three frames the play waits for; the picture pass after them lets it start.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ahead.pass(s.inner()), preview::AheadLoop::Next::Again);
  s.pictures.pass(s.inner());
  EXPECT_EQ(s.events(), R"([{"from":"stopped","kind":"move","to":"playing"}])");

  // 55 steps are more than the 50 frames need, which leaves room for the last ones to come out.
  // Frame 0 was already shown while stopped and must not appear a second time.
  for (int step = 1; step <= 55; ++step) {
    s.clock->advance(40ms);
    ahead.pass(s.inner());
    s.pictures.pass(s.inner());
    take_all();
  }
  std::vector<std::int64_t> every(50);
  for (std::int64_t i = 0; i < 50; ++i) every[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(shown, every);

  shown.clear();
  ASSERT_EQ(s.transport(R"({"seek":{"sample":19200}})"), TE_STATUS_OK);  // frame 10
  s.clock->advance(120ms);                                               // the playhead is at 13
  s.pictures.pass(s.inner());
  EXPECT_TRUE(shown.empty());
  // Pictures are taken before the clock moves on, so in the first round the playhead is still at
  // 13 while frame 10 has yet to be shown.
  for (int step = 0; step < 10; ++step) {
    ahead.pass(s.inner());
    s.pictures.pass(s.inner());
    take_all();
    s.clock->advance(40ms);
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), 10);
  // Rising order with gaps allowed: the playhead is ahead of the frames being made after the jump,
  // so the list need not be complete as it was above.
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i], shown[i - 1]) << i;
}

}  // namespace
}  // namespace te_ffi::testing
