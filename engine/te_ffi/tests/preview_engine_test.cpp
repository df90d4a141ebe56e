// Preview sessions through the engine library as the application loads it, over the real host
// library: media imported and put on a sequence with edit commands, the session's own threads.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "engine.hpp"
#include "session_support.hpp"

namespace te_ffi::testing {
namespace {

using nlohmann::json;

// Drives preview sessions through the loaded engine's C functions, with the sessions running on
// threads of their own. Small builders make the JSON of ranges, tracks and clips; Imported sends
// them as one batch of edit commands to a new project and frees that project at the end. The tests
// open a session on the project or on a source alone, spin until pictures arrive, hand them back
// by token and close the session before the project goes.
json json_range(int start_s, int duration_s) {
  return {{"duration", {{"rate", "25"}, {"ticks", 25 * duration_s}}}, {"start", {{"rate", "25"}, {"ticks", 25 * start_s}}}};
}

// A track starts without clips; the clip goes in by a later InsertClip that names the track's id.
json json_track(const std::string& id, const char* kind, json channels) {
  return {{"blend", "normal"}, {"channels", std::move(channels)}, {"clips", json::array()}, {"effects", json::array()},
          {"id", id}, {"kind", kind}, {"locked", false}, {"matte", nullptr}, {"muted", false}, {"name", kind},
          {"opacity", {{"static", 1.0}}}, {"solo", false}, {"version", 0}};
}

// Source range and timeline range are both 0 to 2 s, 50 ticks at rate 25, and the time map is a
// constant 1, so the sequence lasts 50 frames.
json clip(const std::string& id, const std::string& source) {
  return {{"effects", json::array()}, {"gain", {{"static", 1.0}}}, {"id", id}, {"label", ""}, {"mask", nullptr},
          {"opacity", {{"static", 1.0}}}, {"pitch_preserve", false}, {"source", {{"source", source}}},
          {"source_range", json_range(0, 2)}, {"time_map", {{"constant", "1"}}}, {"timeline", json_range(0, 2)},
          {"transition", nullptr}, {"version", 0}};
}

// A 64x48 project at 25 fps holding one.mkv on a picture and a sound track.
struct Imported {
  Engine& e = Engine::get();
  TeProject* p = nullptr;
  // Uses EXPECT because gtest's ASSERT macros return from the function and do not compile in a
  // constructor. Without media the project stays bare: no host, no import, no sequence.
  explicit Imported(bool with_media = true) {
    EXPECT_EQ(e.te_project_new(64, 48, 25, 1, 48000, 7, &p), TE_STATUS_OK);
    if (!with_media) return;
    TeMediaHost table = HostLibrary::get().table;
    EXPECT_EQ(e.te_project_set_media(p, &table), TE_STATUS_OK);
    const std::string at = locator_json("one.mkv");
    TeBytes out{};
    EXPECT_EQ(e.te_project_import(p, u8(at), at.size(), nullptr, 0, &out), TE_STATUS_OK) << e.message();
    // Taken now because the same buffer receives the result of the apply below.
    const std::string source = take(e, out);
    const std::string seq = mint(e, "sequence"), video = mint(e, "track"), sound = mint(e, "track");
    // Ordered so that an id is introduced before another command names it: the sequence, its
    // tracks at index 0 and 1, then a clip on each track.
    json batch = json::array();
    batch.push_back({{"AddSequence",
                      {{"sequence", {{"id", seq}, {"markers", json::array()}, {"master_gain", {{"static", 1.0}}},
                                     {"name", "S"}, {"tracks", json::array()}, {"version", 0}}}}}});
    batch.push_back({{"AddTrack", {{"index", 0}, {"sequence", seq}, {"track", json_track(video, "video", {"front-left"})}}}});
    batch.push_back({{"AddTrack", {{"index", 1}, {"sequence", seq},
                                   {"track", json_track(sound, "audio", {"front-left", "front-right"})}}}});
    batch.push_back({{"InsertClip", {{"clip", clip(mint(e, "clip"), source)}, {"track", video}}}});
    batch.push_back({{"InsertClip", {{"clip", clip(mint(e, "clip"), source)}, {"track", sound}}}});
    const std::string text = batch.dump();
    EXPECT_EQ(e.te_project_apply(p, u8(text), text.size(), &out), TE_STATUS_OK) << e.message();
    take(e, out);
  }
  ~Imported() { e.te_project_free(p); }

  // On refusal the check fails and the caller gets the initial null. The caller closes the
  // session.
  TePreview* open(const std::string& options = "{}") {
    TePreview* s = nullptr;
    EXPECT_EQ(e.te_preview_open(p, 0, u8(options), options.size(), &s), TE_STATUS_OK) << e.message();
    return s;
  }
  json describe(TePreview* s) {
    TeBytes out{};
    EXPECT_EQ(e.te_preview_describe(s, &out), TE_STATUS_OK);
    return json::parse(take(e, out));
  }
  // Waits for the picture thread's next picture.
  TePresented next(TePreview* s) {
    // The call answers OK even when nothing is queued; a null data pointer means try again. There
    // is no deadline, so call this while a picture is still to come. The picture stays lent until
    // its token is released.
    TePresented got{};
    for (;;) {
      EXPECT_EQ(e.te_preview_next_frame(s, &got), TE_STATUS_OK);
      if (got.frame.data) return got;
      std::this_thread::yield();
    }
  }
};

// Runs only where ctest gave the process the home of that sound case.
bool sound_case(const char* name) {
  // An unset variable gives null, hence the check before the string is built. Without the string,
  // == would compare two addresses.
  const char* set = std::getenv("TALVO_SOUND_CASE");
  return set && std::string(set) == name;
}

// Each bad argument is refused with a status and a message naming it, and the session pointer
// stays null.
TEST(PreviewEngine, OpenSourceRefusals) {
  Imported m;
  Imported bare(false);
  Engine& e = m.e;
  const std::string good = locator_json("one.mkv");
  struct Case {
    const char* name;
    TeProject* project;
    std::string locator;
    // These flags replace the pointer alone: the length of the good locator is still passed, so
    // the null itself is refused and not an empty text.
    bool null_locator, null_out;
    std::string options;
    TeStatus status;
    const char* message;
  };
  const Case cases[] = {
      {"null project", nullptr, good, false, false, "{}", TE_STATUS_ARGUMENT, "project"},
      {"null locator", m.p, good, true, false, "{}", TE_STATUS_ARGUMENT, "locator"},
      {"null out", m.p, good, false, true, "{}", TE_STATUS_ARGUMENT, "out"},
      {"options", m.p, good, false, false, "{\"depth\"", TE_STATUS_ARGUMENT, "options"},
      {"locator not JSON", m.p, "{", false, false, "{}", TE_STATUS_ARGUMENT, "locator"},
      {"not a locator", m.p, R"({"root":"m0","path":"../one.mkv"})", false, false, "{}", TE_STATUS_ARGUMENT, "locator"},
      {"no media host", bare.p, good, false, false, "{}", TE_STATUS_STATE, "media"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TePreview* out = nullptr;
    const TeStatus s = e.te_preview_open_source(c.project, c.null_locator ? nullptr : u8(c.locator), c.locator.size(),
                                                u8(c.options), c.options.size(), c.null_out ? nullptr : &out);
    EXPECT_EQ(s, c.status);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(out, nullptr);
  }
  TePreview* out = nullptr;
  const std::string missing = locator_json("missing.mkv");
  // The locator is well formed but its file is not there. A failure, some message and an unset
  // pointer are pinned, not the exact status.
  EXPECT_NE(e.te_preview_open_source(m.p, u8(missing), missing.size(), nullptr, 0, &out), TE_STATUS_OK);
  EXPECT_FALSE(e.message().empty());
  EXPECT_EQ(out, nullptr);
}

// The rate comes from the file, 30000/1001, not from the project's 25. max_side 32 halves 64x48 to
// 32x24, while the description keeps the full size under picture.
TEST(PreviewEngine, ASourceAloneShowsItsOwnPictures) {
  Imported m;
  Engine& e = m.e;
  const std::string at = locator_json("ntsc.webm");
  const std::string options = R"({"max_side":32})";
  TePreview* s = nullptr;
  ASSERT_EQ(e.te_preview_open_source(m.p, u8(at), at.size(), u8(options), options.size(), &s), TE_STATUS_OK)
      << e.message();
  const json d = m.describe(s);
  EXPECT_EQ(d["rate"].dump(), R"({"den":1001,"num":30000})");
  EXPECT_EQ(d["frames"], 60);
  EXPECT_EQ(d["picture"]["width"], 64);
  EXPECT_EQ(d["preview"].dump(), R"({"height":24,"pixel_aspect":"1","width":32})");
  // Its sound plays with it: the device, or why there is none.
  EXPECT_TRUE(d["sound"].is_object()) << d.dump();
  const TePresented first = m.next(s);
  // A frame time counts units of num/den seconds, the rate turned over, so one frame is 1001/30000
  // s. The first picture out carries token 0.
  EXPECT_EQ((std::tuple{first.token, first.frame.width, first.frame.height, first.frame.time.num, first.frame.time.den}),
            (std::tuple{std::uint64_t{0}, 32u, 24u, std::int64_t{1001}, std::int64_t{30000}}));
  EXPECT_EQ(e.te_preview_release_frame(s, first.token), TE_STATUS_OK);
  EXPECT_EQ(e.te_preview_close(s), TE_STATUS_OK);
}

// With no picture in the file, the session borrows 64x48 and 25 fps from the project; 25 frames
// then make one second.
TEST(PreviewEngine, SoundAloneIsHeardOverABlackPicture) {
  Imported m;
  Engine& e = m.e;
  const std::string at = locator_json("tone.wav");
  TePreview* s = nullptr;
  ASSERT_EQ(e.te_preview_open_source(m.p, u8(at), at.size(), nullptr, 0, &s), TE_STATUS_OK) << e.message();
  // The host project's picture and rate, for as long as the sound lasts.
  const json d = m.describe(s);
  EXPECT_EQ(d["rate"].dump(), R"({"den":1,"num":25})");
  EXPECT_EQ(d["frames"], 25);
  EXPECT_EQ((std::pair{d["picture"]["width"], d["picture"]["height"]}), (std::pair{json(64), json(48)}));
  EXPECT_TRUE(d["sound"].is_object()) << d.dump();
  const TePresented first = m.next(s);
  ASSERT_EQ((std::pair{first.frame.width, first.frame.height}), (std::pair{64u, 48u}));
  // Counts non-zero bytes among the first three of the four in each pixel; the fourth is not
  // checked. Rows are found by stride, since a row may be longer than its pixels.
  int lit = 0;
  for (std::uint32_t y = 0; y < first.frame.height; ++y)
    for (std::uint32_t x = 0; x < first.frame.width; ++x)
      for (int c = 0; c < 3; ++c) lit += first.frame.data[y * first.frame.stride + x * 4 + c] != 0;
  EXPECT_EQ(lit, 0);
  EXPECT_EQ(e.te_preview_release_frame(s, first.token), TE_STATUS_OK);
  EXPECT_EQ(e.te_preview_close(s), TE_STATUS_OK);
}

// Which indices turn up depends on the threads, so the test asks for rising order and for equality
// with te_frame_copy at the same time, not for a fixed list.
TEST(PreviewEngine, PlayingPicturesAreTheSingleFramesOfTheirIndex) {
  Imported m;
  Engine& e = m.e;
  TePreview* s = m.open();
  const std::string play = R"({"play":{}})";
  ASSERT_EQ(e.te_preview_transport(s, u8(play), play.size()), TE_STATUS_OK);
  std::vector<std::uint8_t> single(64 * 4 * 48);
  // Below 0 so that frame 0 passes the rising check. The loop also stops at 49, the last of 50
  // frames, because next would keep spinning after it.
  std::int64_t last = -1;
  // A device that does not pace (the null output) runs the playhead to the end at once.
  for (int taken = 0; taken < 6 && last < 49; ++taken) {
    const TePresented got = m.next(s);
    EXPECT_GT(got.frame.time.value, last);  // presented in order
    last = got.frame.time.value;
    TeFrame f{};
    ASSERT_EQ(e.te_frame_copy(m.p, 0, got.frame.time, single.data(), single.size(), &f), TE_STATUS_OK);
    EXPECT_EQ(std::memcmp(got.frame.data, single.data(), single.size()), 0) << got.frame.time.value;
    EXPECT_EQ(e.te_preview_release_frame(s, got.token), TE_STATUS_OK);
  }
  TeBytes out{};
  ASSERT_EQ(e.te_preview_next_event(s, &out), TE_STATUS_OK);
  const json events = json::parse(take(e, out));
  // The sound thread may report the playhead at 0 before the play lands; the first move is the play.
  const auto move = std::find_if(events.begin(), events.end(), [](const json& ev) { return ev["kind"] == "move"; });
  ASSERT_NE(move, events.end()) << events.dump();
  EXPECT_EQ(move->dump(), R"({"from":"stopped","kind":"move","to":"playing"})");
  EXPECT_EQ(e.te_preview_close(s), TE_STATUS_OK);
}

// Skipped unless the environment names this case. The session closes with its picture still out.
TEST(PreviewEngine, WithoutASoundCardTheReasonIsShownAndPicturesGoOn) {
  if (!sound_case("none")) GTEST_SKIP() << "runs as te_ffi_sound_none";
  Imported m;
  TePreview* s = m.open();
  const json sound = m.describe(s)["sound"];
  ASSERT_TRUE(sound.contains("why")) << sound.dump();
  EXPECT_EQ(sound.size(), 1u);
  EXPECT_FALSE(sound["why"].get<std::string>().empty());
  EXPECT_EQ(m.next(s).token, 0u);
  EXPECT_EQ(m.e.te_preview_close(s), TE_STATUS_OK);
}

// The start of the device text and its format part are checked apart, which leaves the device name
// and the period length open.
TEST(PreviewEngine, TheNullOutputOpensAndDescribesItself) {
  if (!sound_case("null")) GTEST_SKIP() << "runs as te_ffi_sound_null";
  Imported m;
  TePreview* s = m.open();
  const json sound = m.describe(s)["sound"];
  ASSERT_TRUE(sound.contains("device")) << sound.dump();
  EXPECT_EQ(sound["channels"], 2);
  EXPECT_EQ(sound["sample_rate"], 48000);
  EXPECT_TRUE(sound["device"].get<std::string>().starts_with("ALSA `")) << sound.dump();
  EXPECT_TRUE(sound["device"].get<std::string>().find(": 48000 Hz, FL+FR, okres ") != std::string::npos);
  const std::string play = R"({"play":{}})";
  EXPECT_EQ(m.e.te_preview_transport(s, u8(play), play.size()), TE_STATUS_OK);
  EXPECT_EQ(m.next(s).token, 0u);
  EXPECT_EQ(m.e.te_preview_close(s), TE_STATUS_OK);
}

}  // namespace
}  // namespace te_ffi::testing
