// A render job end to end through libte_engine.so: media imported from files made at test time
// (tests/fixtures.sh), the engine's own factory and catalogue, and the host library's sink.

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine.hpp"
#include "file_host.hpp"
#include "test_paths.hpp"

namespace te_ffi::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path fixtures = fs::path(talvo::test_paths::binaryDir()) / "te_ffi_fixtures";

// Returns what the command writes to standard output, read in blocks until the pipe ends; pclose
// then waits for the child. The exit status is not looked at, so a failed command shows up as
// empty or short output, which the callers check by size or content. Error output is included only
// if the command itself redirects it.
std::string run(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
  return out;
}

std::string id_of(Engine& e, std::string_view kind) {
  TeBytes out{};
  EXPECT_EQ(e.te_id_new(u8(kind), kind.size(), &out), TE_STATUS_OK);
  return take(e, out);
}

// A range in ticks of a 25 per second clock, so frames(0, 50) covers the first two seconds.
json frames(int start, int count) {
  return {{"duration", {{"rate", "25"}, {"ticks", count}}}, {"start", {{"rate", "25"}, {"ticks", start}}}};
}

// The track starts without clips; InsertClip adds them later by this id. The kind doubles as the
// name.
json track(const std::string& id, const char* kind) {
  return {{"blend", "normal"}, {"channels", {"front-left", "front-right"}}, {"clips", json::array()},
          {"effects", json::array()}, {"id", id}, {"kind", kind}, {"locked", false}, {"matte", nullptr},
          {"muted", false}, {"name", kind}, {"opacity", {{"static", 1.0}}}, {"solo", false}, {"version", 0}};
}

// The source range and the timeline range are the same frames from 0, and the time map is a
// constant 1, so the clip plays at normal speed from the start of both. Clips made here on
// different tracks therefore run at the same time.
json clip_of(const std::string& id, const std::string& source, int count) {
  return {{"effects", json::array()}, {"gain", {{"static", 1.0}}}, {"id", id}, {"label", ""}, {"mask", nullptr},
          {"opacity", {{"static", 1.0}}}, {"pitch_preserve", false}, {"source", {{"source", source}}},
          {"source_range", frames(0, count)}, {"time_map", {{"constant", "1"}}}, {"timeline", frames(0, count)},
          {"transition", nullptr}, {"version", 0}};
}

// The sink side of the host library. The handle is opened by its member initialiser, before the
// constructor body looks up the functions; if loading fails they stay null, and the tests skip on
// the null handle before calling them.
struct HostLibrary {
  void* handle = dlopen((std::string(talvo::test_paths::binaryDir()) + "/bin/lib/libtalvo_host.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  int32_t (*open)(const char*) = nullptr;
  int32_t (*close)() = nullptr;
  void (*table)(TeMediaSink*) = nullptr;
  HostLibrary() {
    if (!handle) return;
    open = reinterpret_cast<int32_t (*)(const char*)>(dlsym(handle, "talvo_host_sink_open"));
    close = reinterpret_cast<int32_t (*)()>(dlsym(handle, "talvo_host_sink_close"));
    table = reinterpret_cast<void (*)(TeMediaSink*)>(dlsym(handle, "talvo_host_sink_table"));
  }
  // Unloading leaves the function pointers, and those the library put in a sink, pointing nowhere.
  // The object must therefore outlive any job that writes through the sink.
  ~HostLibrary() {
    if (handle) dlclose(handle);
  }
};

// Places one file on a picture track and a sound track, renders it, and judges the result three
// ways: by its streams, against the source file, and against the engine's own frames.
TEST(RenderEndToEnd, ImportedClipRendersToAv1AndFlacCloseToItsSource) {
  Engine& e = Engine::get();
  HostLibrary host;
  if (!host.handle) GTEST_SKIP() << "the host library is not built here";
  FileHost files(fixtures);
  TeProject* p = nullptr;
  ASSERT_EQ(e.te_project_new(1280, 720, 25, 1, 48000, 7, &p), TE_STATUS_OK);
  TeMediaHost media = files.table();
  ASSERT_EQ(e.te_project_set_media(p, &media), TE_STATUS_OK);
  const std::string locator = json{{"path", "b.mkv"}, {"root", "m1"}}.dump();
  TeBytes out{};
  ASSERT_EQ(e.te_project_import(p, u8(locator), locator.size(), nullptr, 0, &out), TE_STATUS_OK) << e.message();
  const std::string source = take(e, out);

  // The ids are made before the batch because its commands refer to one another by id.
  const std::string seq = id_of(e, "sequence"), video = id_of(e, "track"), sound = id_of(e, "track");
  // The order matters: a track names the sequence and a clip names its track, so the sequence goes
  // first, then the tracks, then the clips.
  json batch = json::array();
  batch.push_back({{"AddSequence",
                    {{"sequence", {{"id", seq}, {"markers", json::array()}, {"master_gain", {{"static", 1.0}}},
                                   {"name", "S"}, {"tracks", json::array()}, {"version", 0}}}}}});
  batch.push_back({{"AddTrack", {{"index", 0}, {"sequence", seq}, {"track", track(video, "video")}}}});
  batch.push_back({{"AddTrack", {{"index", 1}, {"sequence", seq}, {"track", track(sound, "audio")}}}});
  batch.push_back({{"InsertClip", {{"clip", clip_of(id_of(e, "clip"), source, 50)}, {"track", video}}}});
  batch.push_back({{"InsertClip", {{"clip", clip_of(id_of(e, "clip"), source, 50)}, {"track", sound}}}});
  const std::string commands = batch.dump();
  ASSERT_EQ(e.te_project_apply(p, u8(commands), commands.size(), &out), TE_STATUS_OK) << e.message();
  take(e, out);

  // The process id in the name keeps test runs going on side by side from writing to the same
  // file.
  const fs::path dir = fs::temp_directory_path() / ("te_ffi_render_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "out.mkv").string();
  // The sink is opened before its table is handed to the render, and closed only after the job has
  // finished and been released.
  ASSERT_EQ(host.open(path.c_str()), 1);
  TeMediaSink sink{};
  host.table(&sink);
  const std::string options = R"({"container":"mkv","video":{"codec":"av1","quality":30},"audio":{"codec":"flac"}})";
  std::uint64_t ticket = 0;
  ASSERT_EQ(e.te_render_start(p, u8(options), options.size(), &sink, &ticket), TE_STATUS_OK) << e.message();

  // Polled the way the application does, until the final event.
  std::vector<std::uint32_t> kinds;
  TeEvent event{};
  for (;;) {
    ASSERT_EQ(e.te_job_next_event(ticket, &event), TE_STATUS_OK);
    // No event is waiting yet, so the loop sleeps 20 ms and asks again; such empty answers are not
    // recorded in kinds.
    if (event.kind == TE_EVENT_KIND_NONE) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    kinds.push_back(event.kind);
    // The comparison relies on the numbering of the event kinds: FINISHED and anything numbered
    // above it end the loop. The last event stays in the variable for the checks below.
    if (event.kind >= TE_EVENT_KIND_FINISHED) break;
  }
  // The whole list is compared, so a missing, extra or reordered event fails the test. The last
  // event's message is printed to help explain why.
  EXPECT_EQ(kinds, (std::vector<std::uint32_t>{1, 2, 2, 3}))
      << std::string(reinterpret_cast<const char*>(event.message.data), event.message.len);
  EXPECT_EQ(event.value, 50u);
  EXPECT_EQ(e.te_job_release(ticket), TE_STATUS_OK);
  ASSERT_EQ(host.close(), 1);

  // The engine's own pictures of a few of the rendered frames, as the preview shows them.
  const std::uint64_t checked[] = {0, 17, 49};
  std::vector<std::vector<std::uint8_t>> shown;
  for (const std::uint64_t n : checked) {
    std::vector<std::uint8_t> picture(1280 * 720 * 4);
    TeFrame frame{};
    // The time is a count of steps of 1/25 s, so n = 17 asks for 17/25 = 0.68 s.
    ASSERT_EQ(e.te_frame_copy(p, 0, TeTime{static_cast<std::int64_t>(n), 1, 25}, picture.data(), picture.size(),
                              &frame),
              TE_STATUS_OK)
        << e.message();
    shown.push_back(std::move(picture));
  }
  e.te_project_free(p);

  // With -count_frames ffprobe decodes the streams to fill nb_read_frames, so the 50 are frames
  // that really decode. It reports that number as a string, hence the quotes below.
  auto probed = json::parse(run("ffprobe -v error -count_frames -show_streams -of json '" + path + "'"));
  ASSERT_EQ(probed["streams"].size(), 2u);
  EXPECT_EQ(probed["streams"][0].value("codec_name", ""), "av1");
  EXPECT_EQ(probed["streams"][0].value("nb_read_frames", ""), "50");
  EXPECT_EQ(probed["streams"][0].value("width", 0), 1280);
  EXPECT_EQ(probed["streams"][1].value("codec_name", ""), "flac");
  EXPECT_EQ(probed["streams"][1].value("channels", 0), 2);

  // Two seconds of stereo sound at 48 kHz, decoded.
  const auto decoded = run("ffmpeg -v error -i '" + path + "' -vn -f f32le -acodec pcm_f32le -");
  // 96,000 samples of 2 channels at 4 bytes make 768,000 bytes. The match is exact, so even one
  // lost or added sample fails.
  EXPECT_EQ(decoded.size(), 96000u * 2 * 4);

  // The psnr filter logs its average on the error stream at info level, hence -v info and 2>&1.
  // The source is cut to the 50 rendered frames and its timestamps restarted, so the two inputs
  // pair up frame by frame.
  const auto psnr = run("ffmpeg -nostdin -v info -i '" + path + "' -i '" + (fixtures / "b.mkv").string() +
                        "' -lavfi \"[1:v]trim=end_frame=50,setpts=PTS-STARTPTS[r];[0:v][r]psnr\" -f null - 2>&1");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(psnr, m, std::regex("average:([0-9.]+|inf)"))) << psnr;
  // Identical pictures give "inf", which is tested first so that only a number is converted.
  EXPECT_TRUE(m[1] == "inf" || std::stod(m[1]) > 35.0) << m[1];

  // The file's frames decoded as the engine reads pictures (limited-range BT.709, chroma
  // interpolated at its left siting) against the engine's frames of the same times.
  const std::string select = "select=eq(n\\,0)+eq(n\\,17)+eq(n\\,49),scale=flags=bicubic+full_chroma_int+accurate_rnd"
                             ":in_h_chr_pos=0:in_v_chr_pos=128:in_range=tv:in_color_matrix=bt709,format=rgba";
  // Passthrough stops ffmpeg from repeating or dropping frames to even out the gaps between the
  // three selected ones.
  const auto rendered = run("ffmpeg -nostdin -v error -i '" + path + "' -vf '" + select +
                            "' -fps_mode passthrough -f rawvideo -");
  // Three pictures of 1280 x 720 x 4 = 3,686,400 bytes are expected. The loop below indexes both
  // buffers by that size, so a mismatch has to stop the test here.
  ASSERT_EQ(rendered.size(), shown.size() * shown[0].size());
  for (std::size_t k = 0; k < shown.size(); ++k) {
    double squares = 0;
    const auto* got = reinterpret_cast<const std::uint8_t*>(rendered.data()) + k * shown[k].size();
    for (std::size_t i = 0; i < shown[k].size(); ++i) {
      const double d = double(got[i]) - double(shown[k][i]);
      squares += d * d;
    }
    const double mse = squares / static_cast<double>(shown[k].size());
    // Identical frames have no error to divide by and count as 99 dB. The limit of 35 dB is a mean
    // squared error of about 20.6, or roughly 4.5 levels out of 255, taken over the four channels.
    const double db = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GT(db, 35.0) << "frame " << checked[k];
  }
  // After a failure the rendered file is kept so that it can be looked at.
  if (!HasFailure()) fs::remove_all(dir);
}

// The power of one frequency in a run of samples (Goertzel), for telling a tone apart.
double power_at(const float* samples, std::size_t count, std::size_t stride, double hz, double rate) {
  // w is how far the tone turns per sample: 660 Hz at 48,000 gives about 0.086 radians. The loop
  // feeds the samples through a two-step resonator tuned to it.
  const double w = 2.0 * M_PI * hz / rate, k = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double s0 = samples[i * stride] + k * s1 - s2;
    // s2 must take the old s1 before s1 is overwritten.
    s2 = s1;
    s1 = s0;
  }
  // The squared strength of the tone, not divided by the sample count, so only results over runs
  // of equal length can be compared.
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// What people put in a video besides camera files: music alone on a sound track under a picture
// whose own sound is not placed, and a logo with transparency over the picture, held for longer
// than its one frame.
TEST(RenderEndToEnd, MusicUnderAPictureAndALogoOverItReachTheExport) {
  Engine& e = Engine::get();
  HostLibrary host;
  if (!host.handle) GTEST_SKIP() << "the host library is not built here";
  FileHost files(fixtures);
  TeProject* p = nullptr;
  ASSERT_EQ(e.te_project_new(64, 48, 25, 1, 48000, 7, &p), TE_STATUS_OK);
  TeMediaHost media = files.table();
  ASSERT_EQ(e.te_project_set_media(p, &media), TE_STATUS_OK);
  // The helper returns a value, so it cannot use ASSERT, which returns nothing. A failed import is
  // recorded here, and the check for empty ids below stops the test.
  auto import = [&](const char* file) {
    const std::string locator = json{{"path", file}, {"root", "m1"}}.dump();
    TeBytes out{};
    EXPECT_EQ(e.te_project_import(p, u8(locator), locator.size(), nullptr, 0, &out), TE_STATUS_OK)
        << file << ": " << e.message();
    return take(e, out);
  };
  const std::string video = import("small.webm"), logo = import("logo.png"), music = import("music44.wav");
  ASSERT_FALSE(video.empty() || logo.empty() || music.empty());

  const std::string seq = id_of(e, "sequence"), v1 = id_of(e, "track"), v2 = id_of(e, "track"),
                    a1 = id_of(e, "track");
  json batch = json::array();
  batch.push_back({{"AddSequence",
                    {{"sequence", {{"id", seq}, {"markers", json::array()}, {"master_gain", {{"static", 1.0}}},
                                   {"name", "S"}, {"tracks", json::array()}, {"version", 0}}}}}});
  // The logo's track has the higher index and is drawn over the video's.
  batch.push_back({{"AddTrack", {{"index", 0}, {"sequence", seq}, {"track", track(v1, "video")}}}});
  batch.push_back({{"AddTrack", {{"index", 1}, {"sequence", seq}, {"track", track(v2, "video")}}}});
  batch.push_back({{"AddTrack", {{"index", 2}, {"sequence", seq}, {"track", track(a1, "audio")}}}});
  batch.push_back({{"InsertClip", {{"clip", clip_of(id_of(e, "clip"), video, 50)}, {"track", v1}}}});
  // This id is kept because SetClipRanges below names the clip again.
  const std::string held = id_of(e, "clip");
  // The logo is placed for 25 frames and then extended to 50, so frame 40, examined below, lies
  // only in the extended part.
  batch.push_back({{"InsertClip", {{"clip", clip_of(held, logo, 25)}, {"track", v2}}}});
  batch.push_back({{"InsertClip", {{"clip", clip_of(id_of(e, "clip"), music, 50)}, {"track", a1}}}});
  // The still trimmed longer than it was placed.
  batch.push_back({{"SetClipRanges", {{"clip", held}, {"source", frames(0, 50)}, {"timeline", frames(0, 50)}}}});
  const std::string commands = batch.dump();
  TeBytes out{};
  ASSERT_EQ(e.te_project_apply(p, u8(commands), commands.size(), &out), TE_STATUS_OK) << e.message();
  take(e, out);

  const fs::path dir = fs::temp_directory_path() / ("te_ffi_render_mix_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "out.webm").string();
  ASSERT_EQ(host.open(path.c_str()), 1);
  TeMediaSink sink{};
  host.table(&sink);
  const std::string options = R"({"container":"webm","video":{"codec":"vp9","quality":20},"audio":{"codec":"opus"}})";
  std::uint64_t ticket = 0;
  ASSERT_EQ(e.te_render_start(p, u8(options), options.size(), &sink, &ticket), TE_STATUS_OK) << e.message();
  TeEvent event{};
  for (;;) {
    ASSERT_EQ(e.te_job_next_event(ticket, &event), TE_STATUS_OK);
    if (event.kind == TE_EVENT_KIND_NONE) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (event.kind >= TE_EVENT_KIND_FINISHED) break;
  }
  EXPECT_EQ(event.kind, TE_EVENT_KIND_FINISHED)
      << std::string(reinterpret_cast<const char*>(event.message.data), event.message.len);
  EXPECT_EQ(e.te_job_release(ticket), TE_STATUS_OK);
  ASSERT_EQ(host.close(), 1);
  e.te_project_free(p);

  // Frame 40, well past the logo's one picture: red where the logo is opaque, the video where it is not.
  const std::string pick = "select=eq(n\\,40),format=rgb24";
  const auto out_frame = run("ffmpeg -nostdin -v error -i '" + path + "' -vf '" + pick + "' -frames:v 1 -f rawvideo -");
  const auto in_frame = run("ffmpeg -nostdin -v error -i '" + (fixtures / "small.webm").string() + "' -vf '" + pick +
                            "' -frames:v 1 -f rawvideo -");
  // 64 x 48 pixels of 3 bytes make 9,216. The source must have the same size, since pixels are
  // compared at equal positions.
  ASSERT_EQ(out_frame.size(), 64u * 48 * 3);
  ASSERT_EQ(in_frame.size(), out_frame.size());
  double red = 0, through = 0;
  int left = 0, right = 0;
  // The outermost rows and columns are left out of the comparison.
  for (int y = 4; y < 44; ++y)
    for (int x = 2; x < 62; ++x) {
      // Columns 27 to 37 are skipped. Over 40 rows that leaves 25 columns on the left and 24 on
      // the right, 1,000 and 960 pixels.
      if (x > 26 && x < 38) continue;  // the edge, softened by chroma subsampling
      const auto* o = reinterpret_cast<const std::uint8_t*>(out_frame.data()) + (y * 64 + x) * 3;
      const auto* i = reinterpret_cast<const std::uint8_t*>(in_frame.data()) + (y * 64 + x) * 3;
      if (x < 32) {
        // The distance from pure red (255, 0, 0), summed over the three channels. The limit of 90
        // below is thus an average of 30 per channel, and the 45 for the video side is 15.
        red += std::abs(o[0] - 255) + o[1] + o[2];
        ++left;
      } else {
        through += std::abs(o[0] - i[0]) + std::abs(o[1] - i[1]) + std::abs(o[2] - i[2]);
        ++right;
      }
    }
  EXPECT_LT(red / left, 90.0);
  EXPECT_LT(through / right, 45.0);

  // Around 1 s the sound is the music's 660 Hz, not the video's own 440 Hz.
  const auto sound = run("ffmpeg -v error -i '" + path + "' -vn -ac 1 -ar 48000 -f f32le -acodec pcm_f32le -");
  // Unlike the FLAC test this allows a tenth of the sound to be missing. The 86,400 samples it
  // insists on still cover the window below, which ends at sample 52,800.
  ASSERT_GE(sound.size(), 96000u * 4 * 9 / 10);
  // Sample 43,200 is 0.9 s, and the 9,600 samples from there reach 1.1 s. In those 0.2 s 660 Hz
  // makes 132 whole cycles and 440 Hz makes 88, so neither tone leaks into the other's reading.
  const auto* samples = reinterpret_cast<const float*>(sound.data()) + 43200;
  const double music_power = power_at(samples, 9600, 1, 660, 48000), other = power_at(samples, 9600, 1, 440, 48000);
  EXPECT_GT(music_power, 100 * other);
  // The ratio alone could hold in near silence, so the music must also have some strength of its
  // own.
  EXPECT_GT(music_power, 1000.0);
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace te_ffi::testing
