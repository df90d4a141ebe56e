// Render jobs through the exports of the linked archive, with the compiler's test factory and a
// chosen encoder catalogue standing in for media and machine.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/factory.hpp"
#include "support/projects.hpp"
#include "te_engine.h"
#include "te_factory/lib.hpp"
#include "te_ffi/job.hpp"
#include "te_ffi/log.hpp"
#include "te_ffi/media.hpp"
#include "te_ffi/project.hpp"
#include "test_paths.hpp"

namespace te_ffi::job {
namespace {

using te_timeline::compile::testing::Builder;
using te_timeline::compile::testing::TestFactory;
using te_timeline::model::TrackKind;
using te_types::codec::AudioCodec;
using te_types::codec::Codec;
using te_types::codec::Implementation;
using te_types::codec::VideoCodec;

// A catalogue that admits just the given codecs, each as a software implementation. A codec left
// out is what makes a job fail with "$.video.codec" or "$.audio.codec".
te_render::capability::Catalogue software(std::vector<Codec> codecs) {
  te_render::capability::Catalogue c;
  for (const auto& codec : codecs) c.admit({codec, std::nullopt, Implementation::Software});
  return c;
}

// H.264 is not among them, so the test that needs it admitted sets its own list.
const std::vector<Codec> usual = {Codec{VideoCodec::Vp9}, Codec{VideoCodec::Av1}, Codec{AudioCodec::Opus},
                                  Codec{AudioCodec::Flac}, Codec{AudioCodec::Pcm}, Codec{AudioCodec::Mp3}};

// The services every test here starts from; a test may hold the catalogue until it lets go.
struct Stand {
  // Guards hold and names, which the job threads and the test both touch.
  std::mutex m;
  std::condition_variable cv;
  bool hold = false;
  std::vector<Codec> codecs = usual;
  std::vector<std::string> names;  // of the threads that asked, as the OS knows them

  Stand() {
    // Runs on the job's own thread, which is how a test learns its name and can stop it before the
    // first frame. The lambda keeps a pointer to this Stand, so the Stand must outlive the jobs.
    services().catalogue = [this] {
      // Sixteen bytes, terminator included, is the longest thread name Linux keeps.
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      std::unique_lock lock(m);
      names.emplace_back(name);
      // With hold set the job waits here, after its name is recorded and before it has a
      // catalogue.
      cv.wait(lock, [this] { return !hold; });
      return software(codecs);
    };
    // The host is ignored, so a project over an empty media table can still be rendered.
    services().factory = [](std::shared_ptr<const media::Host>) {
      return std::make_shared<const TestFactory>();
    };
  }
  void let_go() {
    {
      // The flag changes under the lock the waiting thread checks it with, so the wake-up cannot
      // fall between its check and its wait.
      std::lock_guard lock(m);
      hold = false;
    }
    cv.notify_all();
  }
};

Stand& stand() {
  // Made on the first call and kept for the whole process. A test that starts jobs calls stand()
  // first, since that is what installs the services; changes to it carry over to later tests
  // unless undone.
  static Stand s;
  return s;
}

// A file in memory for a job to write to. A nonzero refuse makes each write fail with that number
// and store nothing.
struct Memory {
  std::string bytes;
  std::size_t at = 0;
  int32_t refuse = 0;
};

// The table points at the Memory, which must stay alive until the job's thread has stopped.
TeMediaSink sink_of(Memory& m) {
  TeMediaSink s{};
  s.ctx = &m;
  s.write = [](void* c, const uint8_t* d, size_t n) -> int32_t {
    auto& m = *static_cast<Memory*>(c);
    if (m.refuse) return m.refuse;
    // Grows only when a write passes the end, so writing after a seek back replaces bytes in
    // place. With 10 bytes and the position at 4, writing 3 leaves the size at 10 and writing 8
    // makes it 12.
    if (m.at + n > m.bytes.size()) m.bytes.resize(m.at + n);
    std::memcpy(m.bytes.data() + m.at, d, n);
    m.at += n;
    return 0;
  };
  s.seek = [](void* c, int64_t offset, int32_t whence) -> int64_t {
    auto& m = *static_cast<Memory*>(c);
    // A whence of 1 counts from the position and 2 from the end; other values count from the
    // start.
    std::int64_t base = whence == 1 ? static_cast<std::int64_t>(m.at) : whence == 2 ? static_cast<std::int64_t>(m.bytes.size()) : 0;
    // A target before the start is refused with -1, and the position stays where it was.
    if (base + offset < 0) return -1;
    m.at = static_cast<std::size_t>(base + offset);
    return static_cast<int64_t>(m.at);
  };
  s.seekable = 1;
  return s;
}

struct Project {
  TeProject* handle;
  explicit Project(Builder b, bool media = true) : handle(new TeProject(project::make_state(std::move(b.p), 1, std::nullopt))) {
    // The table is all null, but its presence is enough for a start to be accepted. Without it
    // te_render_start answers TE_STATUS_STATE with "media".
    if (media) handle->media = std::make_shared<media::Host>(TeMediaHost{});
  }
  ~Project() { te_project_free(handle); }
};

// 64x64 at 25 frames a second: a picture clip and a sound clip of `frames`.
Builder builder(std::int64_t frames, bool sound = true) {
  Builder b;
  b.p.profile.size = te_image::size::Size{64, 64};
  auto src = b.source(1);
  auto& s = b.sequence(1);
  Builder::clip(Builder::track(s, 1), 1, src, 0, frames);
  // Both clips come from the same source. Without sound the sequence has no audio track at all,
  // which is the case behind the "sequence.audio" failure.
  if (sound) Builder::clip(Builder::track(s, 2, TrackKind::Audio), 2, src, 0, frames);
  return b;
}

std::string last_message() {
  TeError e{};
  te_last_error(&e);
  return std::string(reinterpret_cast<const char*>(e.message.data), e.message.len);
}

TeStatus start(TeProject* p, const std::string& options, Memory& memory, std::uint64_t& ticket) {
  // The table is a local that ends with this call while the job goes on writing, so the engine may
  // not keep the pointer to it. The Memory behind ctx is what has to last.
  TeMediaSink s = sink_of(memory);
  return te_render_start(p, reinterpret_cast<const uint8_t*>(options.data()), options.size(), &s, &ticket);
}

// Waits for the job's thread without forgetting the job.
void join(std::uint64_t ticket) {
  auto job = job_of(ticket);
  ASSERT_TRUE(job);
  // The thread is taken out of the job and joined here, while the ticket stays valid, so events
  // and status can be read afterwards. It may already have been given up, hence the joinable
  // check.
  auto thread = job->give_up_thread();
  if (thread.joinable()) thread.join();
}

struct Seen {
  std::uint32_t kind, status, detail;
  std::uint64_t value;
  std::string message;
  bool operator==(const Seen&) const = default;
};
// Lets a failed comparison print the event's fields instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Seen& s) {
  return o << "{" << s.kind << "," << s.status << "," << s.detail << "," << s.value << ",\"" << s.message << "\"}";
}

// Reads until the queue answers with the empty event. That means "nothing now", not "nothing
// more", so the list is complete only if the job was joined first.
std::vector<Seen> drain(std::uint64_t ticket) {
  std::vector<Seen> out;
  for (;;) {
    TeEvent e{};
    EXPECT_EQ(te_job_next_event(ticket, &e), TE_STATUS_OK);
    if (e.kind == TE_EVENT_KIND_NONE) {
      // The empty event carries no message, not even a pointer.
      EXPECT_EQ(e.message.data, nullptr);
      return out;
    }
    // The message is copied out by its length before the next call for an event.
    out.push_back({e.kind, e.status, e.detail, e.value,
                   std::string(reinterpret_cast<const char*>(e.message.data), e.message.len)});
  }
}

// The closing brace is left off on purpose: a test adds "}" or further members first.
const std::string vp9 = R"({"container":"webm","video":{"codec":"vp9","quality":40})";

// Kept first in this file: the first job of the process.
TEST(RenderJobs, TicketsStartAtOneFollowOnAcrossProjectsAndRefusalsTakeNone) {
  // The names are compared as a whole list and tickets from 1, so a job started earlier in the
  // process would break both checks.
  auto& s = stand();
  Project a(builder(10)), b(builder(10)), bare(builder(10), false);
  Memory m1, m2, m3;
  std::uint64_t t1 = 0, t2 = 0, t3 = 0;
  ASSERT_EQ(start(a.handle, vp9 + "}", m1, t1), TE_STATUS_OK);
  EXPECT_EQ(t1, 1u);
  // Refused for its options and, on the next line, for its missing media. The next accepted job
  // still gets t1 + 1, so neither refusal used up a ticket.
  EXPECT_EQ(start(a.handle, "{}", m2, t2), TE_STATUS_ARGUMENT);
  EXPECT_EQ(start(bare.handle, vp9 + "}", m2, t2), TE_STATUS_STATE);
  EXPECT_EQ(last_message(), "media");
  ASSERT_EQ(start(b.handle, vp9 + "}", m2, t2), TE_STATUS_OK);
  EXPECT_EQ(t2, t1 + 1);
  ASSERT_EQ(start(a.handle, vp9 + "}", m3, t3), TE_STATUS_OK);
  EXPECT_EQ(t3, t2 + 1);
  // Release returns once a job's thread has stopped, so the threads are done adding names before
  // the list is read.
  for (auto t : {t1, t2, t3}) EXPECT_EQ(te_job_release(t), TE_STATUS_OK);
  std::lock_guard lock(s.m);
  // The threads may reach the catalogue in any order, so the names are sorted before the
  // comparison.
  std::sort(s.names.begin(), s.names.end());
  EXPECT_EQ(s.names, (std::vector<std::string>{"te-render-1", "te-render-2", "te-render-3"}));
}

TEST(RenderJobs, ArgumentsAndTicketsAreChecked) {
  stand();
  Project p(builder(10));
  Memory memory;
  TeMediaSink good = sink_of(memory);
  TeMediaSink no_write = good;
  no_write.write = nullptr;
  // Still marked seekable, which makes the missing seek an error. The forward_only sink below also
  // clears the mark and is accepted without one.
  TeMediaSink no_seek = good;
  no_seek.seek = nullptr;
  TeMediaSink forward_only = no_seek;
  forward_only.seekable = 0;
  // These options lack their closing brace, yet the cases are answered with the name of the bad
  // argument: the pointers and the sink are checked before the text is parsed.
  const auto* o = reinterpret_cast<const uint8_t*>(vp9.data());
  std::uint64_t ticket = 0;
  struct Case {
    TeProject* project;
    const uint8_t* options;
    const TeMediaSink* sink;
    std::uint64_t* out;
    const char* message;
  };
  const Case cases[] = {
      {nullptr, o, &good, &ticket, "project"}, {p.handle, nullptr, &good, &ticket, "options"},
      {p.handle, o, nullptr, &ticket, "sink"}, {p.handle, o, &good, nullptr, "out"},
      {p.handle, o, &no_write, &ticket, "write"}, {p.handle, o, &no_seek, &ticket, "seek"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(te_render_start(c.project, c.options, vp9.size(), c.sink, c.out), TE_STATUS_ARGUMENT) << c.message;
    EXPECT_EQ(last_message(), c.message);
  }
  const std::string plain = vp9 + "}";
  ASSERT_EQ(te_render_start(p.handle, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), &forward_only,
                            &ticket),
            TE_STATUS_OK);
  join(ticket);
  EXPECT_EQ(drain(ticket).back().kind, TE_EVENT_KIND_FINISHED);

  EXPECT_EQ(te_job_status(ticket, nullptr), TE_STATUS_ARGUMENT);
  EXPECT_EQ(last_message(), "out");
  EXPECT_EQ(te_job_next_event(ticket, nullptr), TE_STATUS_ARGUMENT);
  // From here on the ticket is unknown. Status, events and cancel answer TE_STATUS_STATE, with the
  // ticket as the error's value, while a second release is still TE_STATUS_OK.
  EXPECT_EQ(te_job_release(ticket), TE_STATUS_OK);
  TeJobStatus status{};
  TeEvent event{};
  EXPECT_EQ(te_job_status(ticket, &status), TE_STATUS_STATE);
  TeError e{};
  te_last_error(&e);
  EXPECT_EQ(e.value, ticket);
  EXPECT_EQ(last_message(), "ticket");
  EXPECT_EQ(te_job_next_event(ticket, &event), TE_STATUS_STATE);
  EXPECT_EQ(te_job_cancel(ticket), TE_STATUS_STATE);
  EXPECT_EQ(te_job_release(ticket), TE_STATUS_OK);
}

// In the expected events the first number is the kind: 1 started, 2 progress, 3 finished. Progress
// comes each 25 frames, so 10 frames give none, and 50 give one at 25 and one at 50 before the
// finish.
TEST(RenderJobs, EventsAndStatusOfAFinishedJob) {
  stand();
  struct Case {
    std::int64_t frames;
    std::vector<Seen> events;
  };
  const Case cases[] = {
      {10, {{1, 0, 0, 0, ""}, {3, 0, 0, 10, ""}}},
      {50, {{1, 0, 0, 0, ""}, {2, 0, 0, 25, ""}, {2, 0, 0, 50, ""}, {3, 0, 0, 50, ""}}},
  };
  std::vector<std::pair<std::string, log::Fields>> records;
  // The sink writes into a local vector, so it is taken off again below before the vector goes out
  // of scope.
  log::set_sink([&](log::Level, const std::string& event, const log::Fields& f) { records.emplace_back(event, f); });
  for (const auto& c : cases) {
    Project p(builder(c.frames));
    Memory memory;
    std::uint64_t ticket = 0;
    ASSERT_EQ(start(p.handle, R"({"container":"mkv","title":"Lato","video":{"codec":"av1","quality":40},)"
                              R"("audio":{"codec":"flac"}})",
                    memory, ticket),
              TE_STATUS_OK);
    join(ticket);
    EXPECT_EQ(drain(ticket), c.events);
    TeJobStatus status{};
    ASSERT_EQ(te_job_status(ticket, &status), TE_STATUS_OK);
    EXPECT_EQ(status.running, 0);
    EXPECT_EQ(status.succeeded, 1);
    EXPECT_EQ(status.frames_done, static_cast<std::uint64_t>(c.frames));
    EXPECT_EQ(status.frames_total, status.frames_done);
    // The four bytes that open an EBML document, which is what a Matroska file is.
    EXPECT_EQ(memory.bytes.substr(0, 4), "\x1a\x45\xdf\xa3");
    te_job_release(ticket);
  }
  log::set_sink({});
  // One record for each job; the second is the 50-frame one. The title given in the options is not
  // among its fields.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].first, "eksport");
  EXPECT_EQ(records[1].second, (log::Fields{{"sequence", "0"}, {"container", "MKV"}, {"codec", "AV1"},
                                            {"fragmented", "false"}, {"frames", "50"}}));
}

TEST(RenderJobs, FailuresArriveAsTheFinalEvent) {
  auto& s = stand();
  struct Case {
    const char* name;
    std::string options;
    Seen failure;
    std::vector<Codec> codecs = usual;
    bool refusing_sink = false;
    bool sound = true;
  };
  const Case cases[] = {
      {"no such sequence", R"({"sequence":1,"container":"mkv","video":{"codec":"vp9","quality":1}})",
       {4, 1, 3, 1, "$.sequence"}},
      {"video codec not admitted", vp9 + "}", {4, 3, 0, 0, "$.video.codec"}, {Codec{VideoCodec::Av1}}},
      {"audio codec not admitted", vp9 + R"(,"audio":{"codec":"opus"}})", {4, 3, 0, 0, "$.audio.codec"},
       {Codec{VideoCodec::Vp9}}},
      {"flac with a bit rate", R"({"container":"mkv","video":{"codec":"vp9","quality":1},)"
                               R"("audio":{"codec":"flac","bits_per_second":1}})",
       {4, 1, 3, 0, "$.audio.bits_per_second"}},
      {"av1 quality 64", R"({"container":"mkv","video":{"codec":"av1","quality":64}})", {4, 3, 0, 0, "$.container"}},
      {"vp9 in mp4", R"({"container":"mp4","video":{"codec":"vp9","quality":1}})", {4, 3, 0, 0, "$.container"}},
      {"sound asked, none there", vp9 + R"(,"audio":{"codec":"opus"}})", {4, 3, 0, 0, "sequence.audio"}, usual,
       false, false},
      {"from at the end", vp9 + R"(,"from":10})", {4, 1, 3, 0, "$.to"}},
      {"chapter at the end", vp9 + R"(,"chapters":[{"frame":10}]})", {4, 6, 0, 0, "pts"}},
      {"sink refuses", vp9 + "}", {4, 5, 0, 0, "sink"}, usual, true},
      // Admitted, but no encoder of it opens here: the codec is what failed, not the output.
      {"h264 that does not open", R"({"container":"mkv","video":{"codec":"h264","quality":30}})",
       {4, 5, 0, 0, "$.video.codec"}, {Codec{VideoCodec::H264}}},
  };
  for (const auto& c : cases) {
    // Set before the start and after the previous job was joined, so no thread is reading the list
    // meanwhile.
    s.codecs = c.codecs;
    Project p(builder(10, c.sound));
    Memory memory;
    // The sink's own number does not come through: it answers 4 here and 5 in the next test, and
    // the event has status 5 with "sink" both times.
    memory.refuse = c.refusing_sink ? 4 : 0;
    std::uint64_t ticket = 0;
    ASSERT_EQ(start(p.handle, c.options, memory, ticket), TE_STATUS_OK) << c.name;
    join(ticket);
    auto events = drain(ticket);
    // Started and then the failure, nothing else: these problems are found by the job, after
    // te_render_start has already answered TE_STATUS_OK.
    ASSERT_EQ(events.size(), 2u) << c.name;
    EXPECT_EQ(events[0].kind, TE_EVENT_KIND_STARTED);
    EXPECT_EQ(events[1], c.failure) << c.name;
    TeJobStatus status{};
    te_job_status(ticket, &status);
    EXPECT_EQ(status.running, 0);
    EXPECT_EQ(status.succeeded, 0);
    te_job_release(ticket);
  }
  // The Stand is shared, so the usual codecs are put back for the tests that follow.
  s.codecs = usual;
}

TEST(RenderJobs, ARefusingSinkFailsTheJobBeforeAnyFrame) {
  stand();
  // Fifty frames would give progress at 25 and 50, so its absence below shows that the job stopped
  // before reaching them.
  Project p(builder(50));
  Memory memory;
  memory.refuse = 5;
  std::uint64_t ticket = 0;
  ASSERT_EQ(start(p.handle, vp9 + "}", memory, ticket), TE_STATUS_OK);
  join(ticket);
  EXPECT_EQ(drain(ticket), (std::vector<Seen>{{1, 0, 0, 0, ""}, {4, 5, 0, 0, "sink"}}));
  TeJobStatus status{};
  te_job_status(ticket, &status);
  EXPECT_EQ(status.frames_done, 0u);
  te_job_release(ticket);
}

TEST(RenderJobs, OutputsNoEncoderCanWriteAreRefusedBeforeTheJobStarts) {
  stand();
  struct Case {
    const char* name;
    std::string options;
    std::uint32_t width, height;  // the project's own size
    te_time::rational::Rational rate;
    std::string member;
  };
  const auto r25 = te_time::rational::Rational::constant(25, 1);
  const std::string av1 = R"({"container":"mkv","video":{"codec":"av1","quality":30})";
  // Unlike the failures above, these are refused by te_render_start itself. A size from the
  // project's profile is reported as "$.size" too. The last rate, 4294967296 / 4294967297, is just
  // under one frame a second: its value is ordinary, but neither term fits in 32 bits.
  const Case cases[] = {
      {"odd size", vp9 + R"(,"size":{"width":321,"height":241}})", 64, 64, r25, "$.size"},
      {"1x1", vp9 + R"(,"size":{"width":1,"height":1}})", 64, 64, r25, "$.size"},
      {"3x7", av1 + R"(,"size":{"width":3,"height":7}})", 64, 64, r25, "$.size"},
      {"the project's own odd size", vp9 + "}", 853, 480, r25, "$.size"},
      {"the project's size past every encoder", av1 + "}", 65538, 64, r25, "$.size"},
      {"past the encoder's limits", vp9 + R"(,"size":{"width":16386,"height":16}})", 64, 64, r25, "$.size"},
      {"a rate past any picture rate", vp9 + "}", 64, 64, te_time::rational::Rational::constant(100000, 1),
       "profile.frame_rate"},
      {"a rate whose terms are not 32-bit", vp9 + "}", 64, 64,
       te_time::rational::Rational::constant(4294967296, 4294967297), "profile.frame_rate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b = builder(10);
    b.p.profile.size = te_image::size::Size{c.width, c.height};
    b.p.profile.frame_rate = c.rate;
    Project p(std::move(b));
    Memory memory;
    std::uint64_t ticket = 0;
    EXPECT_EQ(start(p.handle, c.options, memory, ticket), TE_STATUS_ARGUMENT);
    TeError e{};
    te_last_error(&e);
    EXPECT_EQ(e.detail, 3u);
    EXPECT_EQ(last_message(), c.member);
    // A refusal leaves the caller's ticket as it was and writes nothing to the sink.
    EXPECT_EQ(ticket, 0u);
    EXPECT_TRUE(memory.bytes.empty());
  }
  // Even sides an encoder of the codec takes are tried: the smallest AV1 pictures too.
  Project small(builder(3));
  Memory memory;
  std::uint64_t ticket = 0;
  ASSERT_EQ(start(small.handle, av1 + R"(,"size":{"width":16,"height":8}})", memory, ticket), TE_STATUS_OK)
      << last_message();
  join(ticket);
  EXPECT_EQ(drain(ticket).back(), (Seen{3, 0, 0, 3, ""}));
  te_job_release(ticket);
}

TEST(RenderJobs, AJobOverMediaThatIsGoneNamesTheFile) {
  stand();
  // Kept so that it can be put back at the end; the services are shared by all the tests of the
  // process.
  auto kept = services().factory;
  // The real factory, over a project whose host table is empty, so the source's media cannot be
  // opened.
  services().factory = [](std::shared_ptr<const media::Host> host) -> std::shared_ptr<const te_timeline::compile::NodeFactory> {
    return te_factory::Factory::make(std::move(host));
  };
  Project p(builder(10));
  std::string locator;
  {
    auto state = project::Held::read(*p.handle);
    // The expected message is built from the source's first part, in the same form in which a host
    // is given a locator.
    locator = *media::host_json(state->project.media_pool.sources().begin()->second.parts.at(0));
  }
  Memory memory;
  std::uint64_t ticket = 0;
  ASSERT_EQ(start(p.handle, vp9 + "}", memory, ticket), TE_STATUS_OK);
  join(ticket);
  EXPECT_EQ(drain(ticket), (std::vector<Seen>{{1, 0, 0, 0, ""}, {4, 5, 0, 0, locator}}));
  te_job_release(ticket);
  services().factory = kept;
}

TEST(RenderJobs, CancelBeforeTheFirstFrameAndReleaseWhileRendering) {
  auto& s = stand();
  // Long enough, at 80 seconds of picture, for the release in the second half to arrive while
  // frames are still being made.
  Project p(builder(2000));
  Memory memory;
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(s.m);
    s.hold = true;  // the thread waits for its catalogue until the cancel is in
  }
  ASSERT_EQ(start(p.handle, vp9 + "}", memory, ticket), TE_STATUS_OK);
  // The job cannot get past its catalogue while hold is set, so the cancel is in before the first
  // frame however the threads are scheduled.
  EXPECT_EQ(te_job_cancel(ticket), TE_STATUS_OK);
  s.let_go();
  join(ticket);
  // The started event is still delivered, followed by kind 5, the cancelled one, with no frames
  // counted.
  EXPECT_EQ(drain(ticket), (std::vector<Seen>{{1, 0, 0, 0, ""}, {5, 0, 0, 0, ""}}));
  // No trailer: a Matroska file that was finished ends with its cues.
  EXPECT_EQ(memory.bytes.find("\x1c\x53\xbb\x6b"), std::string::npos);
  te_job_release(ticket);

  Memory long_one;
  ASSERT_EQ(start(p.handle, vp9 + "}", long_one, ticket), TE_STATUS_OK);
  // The job has not been joined or cancelled here. Because release waits for the thread, long_one
  // may go out of scope afterwards without a late write into it.
  EXPECT_EQ(te_job_release(ticket), TE_STATUS_OK);  // returns once the thread has stopped
  TeEvent e{};
  EXPECT_EQ(te_job_next_event(ticket, &e), TE_STATUS_STATE);
}

nlohmann::json probe(const std::string& file) {
  // -count_frames makes ffprobe decode the streams, which is what fills in nb_read_frames.
  std::string cmd = "ffprobe -v error -count_frames -show_streams -show_chapters -show_format -of json '" + file + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
  // With exceptions off, output that is not JSON gives a discarded value, which the caller checks
  // for.
  return nlohmann::json::parse(out, nullptr, false);
}

TEST(RenderJobs, WritesThroughTheHostLibrarysSink) {
  stand();
  void* host = dlopen((std::string(talvo::test_paths::binaryDir()) + "/bin/lib/libtalvo_host.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  // Without the library the test is skipped, not failed.
  if (host == nullptr) GTEST_SKIP() << "the host library is not built here";
  auto open = reinterpret_cast<int32_t (*)(const char*)>(dlsym(host, "talvo_host_sink_open"));
  auto close = reinterpret_cast<int32_t (*)()>(dlsym(host, "talvo_host_sink_close"));
  auto table = reinterpret_cast<void (*)(TeMediaSink*)>(dlsym(host, "talvo_host_sink_table"));
  ASSERT_TRUE(open && close && table);

  // The process id in the name keeps two runs at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("te_ffi_job_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "out.mkv").string();
  // The file is opened before the table is asked for, and closed only after the job is released,
  // so ffprobe reads it once nothing writes to it any more.
  ASSERT_EQ(open(path.c_str()), 1);
  TeMediaSink sink{};
  table(&sink);
  Project p(builder(30));
  const std::string options =
      R"({"container":"mkv","title":"Lato","video":{"codec":"av1","quality":35},"audio":{"codec":"flac"},)"
      R"("chapters":[{"frame":0,"title":"A"},{"frame":10,"title":"B"}]})";
  std::uint64_t ticket = 0;
  ASSERT_EQ(te_render_start(p.handle, reinterpret_cast<const uint8_t*>(options.data()), options.size(), &sink, &ticket),
            TE_STATUS_OK);
  join(ticket);
  EXPECT_EQ(drain(ticket).back(), (Seen{3, 0, 0, 30, ""}));
  te_job_release(ticket);
  ASSERT_EQ(close(), 1);

  auto probed = probe(path);
  ASSERT_FALSE(probed.is_discarded());
  EXPECT_EQ(probed["format"]["tags"].value("title", ""), "Lato");
  ASSERT_EQ(probed["chapters"].size(), 2u);
  // Frame 10 at 25 frames a second is 0.4 s. The last chapter runs to the end of the picture: 30 /
  // 25 is 1.2 s.
  EXPECT_EQ(probed["chapters"][1].value("start_time", ""), "0.400000");
  EXPECT_EQ(probed["chapters"][1].value("end_time", ""), "1.200000");
  EXPECT_EQ(probed["streams"][0].value("codec_name", ""), "av1");
  EXPECT_EQ(probed["streams"][0].value("nb_read_frames", ""), "30");
  EXPECT_EQ(probed["streams"][1].value("codec_name", ""), "flac");
  std::filesystem::remove_all(dir);
  // The sink's functions live in this library, so it is unloaded after the job that called them
  // has been released.
  dlclose(host);
}

// Works on a Job directly, with no thread. One started and 300 progress events make 301; 45 must
// go to leave 256, so the oldest progress kept is the 46th, with value 25 * 46 = 1150. The started
// event stays although it is older.
TEST(RenderJobs, AFullQueueLosesItsOldestProgress) {
  Job job;
  job.say({TE_EVENT_KIND_STARTED, 0, 0, 0, {}});
  for (std::uint64_t i = 1; i <= 300; ++i) job.say({TE_EVENT_KIND_PROGRESS, 0, 0, 25 * i, {}});
  std::vector<Happened> kept;
  while (auto h = job.take()) kept.push_back(*h);
  ASSERT_EQ(kept.size(), queue_limit);
  EXPECT_EQ(kept[0].kind, TE_EVENT_KIND_STARTED);
  EXPECT_EQ(kept[1].value, 25u * 46);
  EXPECT_EQ(kept.back().value, 25u * 300);

  Job failures;  // nothing but final-kind events: the oldest goes
  // One event more than the queue holds. With no progress to give up, the first failure, value 0,
  // is dropped and value 1 comes out first.
  for (std::uint64_t i = 0; i < 257; ++i) failures.say({TE_EVENT_KIND_FAILED, 6, 0, i, "x"});
  EXPECT_EQ(failures.take()->value, 1u);
}

}  // namespace
}  // namespace te_ffi::job
