// The round trip a user makes every day: a WebM (VP9 with Opus) and an MP4 (H.264 with AAC) made
// by ffmpeg, on a timeline with a dissolve, exported to WebM and to Matroska (AV1 with Opus) and
// imported again. Every picture checked is the expected source frame as ffmpeg decodes it, and the
// sound keeps its place against the pictures to the sample.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch.hpp"
#include "talvo_host.h"
#include "te_engine.h"
#include "test_paths.hpp"

namespace {

using nlohmann::json;
using namespace te_ffi::testing::batch;

constexpr std::uint32_t small_width = 128, small_height = 72;
constexpr std::size_t picture_bytes = std::size_t{small_width} * small_height * 4;
constexpr int rate = 48000;

std::string run(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[65536];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
  return out;
}

std::string quoted(const std::filesystem::path& p) { return "'file:" + p.string() + "'"; }

// Every picture of a file as ffmpeg decodes it, in its own numbering, read the way the engine reads
// pictures (BT.709 as tagged, limited range, chroma interpolated at its left siting).
std::vector<std::string> pictures(const std::filesystem::path& p) {
  const auto raw = run("ffmpeg -nostdin -v error -i " + quoted(p) +
                       " -vf 'scale=flags=bicubic+full_chroma_int+accurate_rnd:in_h_chr_pos=0:in_v_chr_pos=128"
                       ":in_range=tv:in_color_matrix=bt709,format=rgba' -fps_mode passthrough -f rawvideo -");
  std::vector<std::string> out;
  for (std::size_t at = 0; at + picture_bytes <= raw.size(); at += picture_bytes) out.push_back(raw.substr(at, picture_bytes));
  return out;
}

double first_time(const std::filesystem::path& p, const char* stream) {
  const auto text = run(std::string("ffprobe -v error -select_streams ") + stream +
                        " -show_entries frame=pts_time -of csv=p=0 " + quoted(p));
  return std::stod(text.substr(0, text.find_first_of(",\n")));
}

// The first channel of ffmpeg's decode, sample 0 at the file's first picture (the file's own
// offset between sound and picture kept).
std::vector<float> sound_on_picture_clock(const std::filesystem::path& p) {
  const auto raw = run("ffmpeg -nostdin -v error -i " + quoted(p) + " -vn -af 'pan=mono|c0=c0' -f f32le -");
  std::vector<float> s(raw.size() / 4);
  std::memcpy(s.data(), raw.data(), s.size() * 4);
  const auto lead = static_cast<long>(std::lround((first_time(p, "v") - first_time(p, "a")) * rate));
  if (lead >= 0) s.erase(s.begin(), s.begin() + std::min<long>(lead, static_cast<long>(s.size())));
  else s.insert(s.begin(), static_cast<std::size_t>(-lead), 0.0f);
  return s;
}

// The lag (in samples) at which `got` best matches `want` around sample `at`.
long lag_of(const std::vector<float>& got, long at, const std::vector<float>& want, long want_at) {
  long best = 0;
  double best_score = -1e300;
  for (long lag = -96; lag <= 96; ++lag) {
    double score = 0;
    for (long i = -480; i < 2400; ++i) {
      const long g = at + i + lag, w = want_at + i;
      if (g < 0 || w < 0 || g >= static_cast<long>(got.size()) || w >= static_cast<long>(want.size())) continue;
      score += double(got[static_cast<std::size_t>(g)]) * double(want[static_cast<std::size_t>(w)]);
    }
    if (score > best_score) best_score = score, best = lag;
  }
  return best;
}

std::vector<double> mix(const std::string& a, const std::string& b, double wa) {
  std::vector<double> out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    out[i] = wa * static_cast<std::uint8_t>(a[i]) + (1 - wa) * static_cast<std::uint8_t>(b[i]);
  return out;
}

TeProject* project_with_media() {
  TeMediaHost table{};
  talvo_host_media_table(&table);
  TeProject* p = nullptr;
  EXPECT_EQ(te_project_new(small_width, small_height, 25, 1, rate, 7, &p), TE_STATUS_OK);
  EXPECT_EQ(te_project_set_media(p, &table), TE_STATUS_OK);
  return p;
}

// Renders sequence 0 through the host library's sink; the final event's kind and value.
std::pair<std::uint32_t, std::uint64_t> render(TeProject* p, const std::string& options, const std::filesystem::path& to) {
  EXPECT_EQ(talvo_host_sink_open(to.c_str()), 1);
  TeMediaSink sink{};
  talvo_host_sink_table(&sink);
  std::uint64_t ticket = 0;
  EXPECT_EQ(te_render_start(p, u8(options), options.size(), &sink, &ticket), TE_STATUS_OK) << message();
  TeEvent event{};
  for (int polls = 0; polls < 30000; ++polls) {
    EXPECT_EQ(te_job_next_event(ticket, &event), TE_STATUS_OK);
    if (event.kind >= TE_EVENT_KIND_FINISHED) break;
    if (event.kind == TE_EVENT_KIND_NONE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::pair<std::uint32_t, std::uint64_t> end{event.kind, event.value};
  EXPECT_EQ(te_job_release(ticket), TE_STATUS_OK);
  EXPECT_EQ(talvo_host_sink_close(), 1);
  return end;
}

TEST(RoundTrip, TwoRecordingsWithADissolveExportedAndImportedAgain) {
  ASSERT_EQ(talvo_host_declare_root("m1", folder.c_str()), 1);
  const auto a_path = folder / "rt-a.webm", b_path = folder / "rt-b.mp4";
  const auto a = pictures(a_path), b = pictures(b_path);
  ASSERT_EQ(a.size(), 50u);
  ASSERT_EQ(b.size(), 50u);
  const auto a_sound = sound_on_picture_clock(a_path), b_sound = sound_on_picture_clock(b_path);

  // A on V1 for frames 0-50; B on V2 for 25-75, dissolving in over A for its first 25 frames; the
  // sound of each on a track of its own.
  TeProject* p = project_with_media();
  std::string refused;
  const std::string ida = import_file(p, "m1", "rt-a.webm", &refused);
  ASSERT_FALSE(ida.empty()) << refused;
  const std::string idb = import_file(p, "m1", "rt-b.mp4", &refused);
  ASSERT_FALSE(idb.empty()) << refused;
  const std::string seq = mint("sequence"), v1 = mint("track"), v2 = mint("track"), s1 = mint("track"),
                    s2 = mint("track");
  json batch = json::array({add_sequence(seq), track(v1, "video", 0, seq), track(v2, "video", 1, seq),
                            track(s1, "audio", 2, seq), track(s2, "audio", 3, seq),
                            clip(v1, ida, 0, 50, nullptr), clip(v2, idb, 25, 50, dissolve(25)),
                            clip(s1, ida, 0, 50, nullptr), clip(s2, idb, 25, 50, nullptr)});
  // Mixed in the delivery's own (gamma-coded) space, where the dissolve's middle is the plain
  // average of the two pictures.
  batch.insert(batch.begin(), json{{"SetWorkingSpace", {{"space", {{"primaries", "bt709"}, {"transfer", "bt1886"}}}}}});
  ASSERT_EQ(apply_batch(p, batch), TE_STATUS_OK) << message();

  // Timeline frames and what each must show: A alone, the dissolve's middle, B alone.
  struct Shown {
    int frame;
    std::vector<double> want;
  };
  const std::vector<Shown> checks = {{0, mix(a[0], a[0], 1)},   {10, mix(a[10], a[10], 1)}, {24, mix(a[24], a[24], 1)},
                                     {37, mix(a[37], b[12], 0.5)}, {50, mix(b[25], b[25], 1)}, {74, mix(b[49], b[49], 1)}};

  // The timeline's own pictures against ffmpeg's decodes; an export's plain frames against the
  // same, and its dissolved frame against the timeline's, which the engine mixes its own way.
  std::vector<std::vector<std::uint8_t>> timeline;
  const auto check_pictures = [&](TeProject* project, const char* name) {
    for (std::size_t i = 0; i < checks.size(); ++i) {
      const auto& c = checks[i];
      std::vector<std::uint8_t> got(picture_bytes);
      TeFrame frame{};
      ASSERT_EQ(te_frame_copy(project, 0, TeTime{c.frame, 1, 25}, got.data(), got.size(), &frame), TE_STATUS_OK)
          << message();
      const bool against_timeline = c.frame >= 25 && c.frame < 50 && timeline.size() == checks.size();
      const double db = against_timeline
                            ? psnr_rgb(got, std::vector<double>(timeline[i].begin(), timeline[i].end()))
                            : psnr_rgb(got, c.want);
      std::printf("%s frame %d: %.2f dB\n", name, c.frame, db);
      EXPECT_GE(db, 35.0) << name << " frame " << c.frame;
      if (timeline.size() < checks.size()) timeline.push_back(std::move(got));
    }
  };
  check_pictures(p, "timeline");

  struct Output {
    const char* file;
    const char* options;
  };
  const Output outputs[] = {
      {"rt-out.webm", R"({"container":"webm","video":{"codec":"vp9","quality":12},"audio":{"codec":"opus"}})"},
      {"rt-out.mkv", R"({"container":"mkv","video":{"codec":"av1","quality":12},"audio":{"codec":"opus"}})"},
  };
  for (const auto& out : outputs) {
    SCOPED_TRACE(out.file);
    const auto path = folder / out.file;
    const auto end = render(p, out.options, path);
    ASSERT_EQ(end, (std::pair<std::uint32_t, std::uint64_t>{TE_EVENT_KIND_FINISHED, 75}));

    // Imported again as one clip: its frame n is the timeline's frame n.
    TeProject* again = project_with_media();
    const std::string id = import_file(again, "m1", out.file, &refused);
    ASSERT_FALSE(id.empty()) << refused;
    const std::string s = mint("sequence"), v = mint("track");
    ASSERT_EQ(apply_batch(again, json::array({add_sequence(s), track(v, "video", 0, s), clip(v, id, 0, 75, nullptr)})),
              TE_STATUS_OK)
        << message();
    check_pictures(again, out.file);
    EXPECT_EQ(te_project_free(again), TE_STATUS_OK);

    // Each beep lies where its source put it against the pictures: A's at 0.4 s, B's 1 s later
    // than in B.
    const auto sound = sound_on_picture_clock(path);
    EXPECT_LE(std::abs(lag_of(sound, rate * 4 / 10, a_sound, rate * 4 / 10)), 1) << "the beep of A";
    EXPECT_LE(std::abs(lag_of(sound, rate * 18 / 10, b_sound, rate * 8 / 10)), 1) << "the beep of B";
  }
  EXPECT_EQ(te_project_free(p), TE_STATUS_OK);
  talvo_host_clear_roots();
}

}  // namespace
