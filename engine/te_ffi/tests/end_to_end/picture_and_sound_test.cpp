// The road of a first picture: two recordings probed and imported through the C interface over
// the real host library, one edit batch, the sequence compiled with the project's own node
// factory, and a dissolved frame, a plain frame and a block of mixed sound compared with what
// ffmpeg decodes from the same files (tests/fixtures.sh).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch.hpp"
#include "talvo_host.h"
#include "te_engine.h"
#include "te_factory/lib.hpp"
#include "te_ffi/project.hpp"
#include "te_graph/eval.hpp"
#include "te_image/convert.hpp"
#include "te_image/still.hpp"
#include "te_timeline/compile/compile.hpp"
#include "te_types/id.hpp"
#include "test_paths.hpp"

namespace {

using nlohmann::json;
using te_ffi::project::Held;
using namespace te_ffi::testing::batch;

constexpr std::uint32_t hd_width = 1280, hd_height = 720;

// A path that cannot be opened gives an empty vector rather than an error, so a missing fixture
// shows up only in a caller's size check.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<float> samples(const std::filesystem::path& path) {
  auto bytes = file_bytes(path);
  // Whole floats only: one to three trailing bytes are dropped by the division. The copy goes
  // through memcpy because a byte buffer may not simply be read as floats.
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// ffprobe's view of the first picture and sound streams.
json ffprobe(const std::filesystem::path& file) {
  // With -count_frames ffprobe decodes the streams, so nb_read_frames is a real count and not a
  // header's claim. The paths are single-quoted for the shell, so a quote in the path would break
  // the command.
  const std::string command = "ffprobe -v error -count_frames -show_entries "
                              "stream=codec_type,width,height,avg_frame_rate,nb_read_frames,sample_rate,channels "
                              "-of json '" + file.string() + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
  pclose(pipe);
  // Output that is not JSON, including no output at all, makes parse throw instead of returning an
  // empty object.
  const json parsed = json::parse(text);
  json out = json::object();
  // The first stream of each codec type wins and later ones are ignored, so the result has at most
  // one "video" and one "audio" entry.
  for (const auto& s : parsed["streams"])
    if (!out.contains(s["codec_type"].get<std::string>())) out[s["codec_type"].get<std::string>()] = s;
  return out;
}

// 8-bit RGBA of a picture in the delivery encoding, alpha dropped from the comparison.
std::vector<std::uint8_t> rgba8(const te_image::frame::Frame& frame) {
  // 1280 x 720 x 4 = 3,686,400 bytes, the same size the raw reference pictures must have.
  std::vector<std::uint8_t> out(std::size_t{hd_width} * hd_height * 4);
  std::vector<float> row(std::size_t{hd_width} * 4);
  for (std::uint32_t y = 0; y < hd_height; ++y) {
    EXPECT_TRUE(te_image::convert::read_rgba_row(frame, y, row));
    // Clamping comes before the cast because a value outside 0 to 1 would not fit in a byte.
    // Rounding is to the nearest level: 0.5 becomes 127.5 and is stored as 128.
    for (std::size_t i = 0; i < row.size(); ++i)
      out[y * row.size() + i] = static_cast<std::uint8_t>(std::lround(std::clamp(row[i], 0.0f, 1.0f) * 255.0f));
  }
  return out;
}

// Writes pictures for a person to look at, only when the environment variable names a directory.
// The ASSERTs return from this helper alone; the calling test carries on with its other checks.
void keep_png(const te_image::frame::Frame& frame, const char* name) {
  const char* keep = std::getenv("TALVO_KEEP_OUTPUT");
  if (!keep || !*keep) return;
  const te_image::pool::FramePool pool(64u << 20);
  auto eight = te_image::convert::to_format(frame, te_image::format::PixelFormat::Rgba8, {}, {}, pool);
  ASSERT_TRUE(eight);
  auto png = te_image::still::encode_png(*eight, false);
  ASSERT_TRUE(png);
  const auto path = std::filesystem::path(keep) / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  std::printf("kept %s\n", path.c_str());
}

TEST(EndToEnd, ProbeImportCompileAndEvaluateAgainstFfmpeg) {
  ASSERT_EQ(talvo_host_declare_root("m1", folder.c_str()), 1);
  TeMediaHost table{};
  talvo_host_media_table(&table);
  TeProject* p = nullptr;
  ASSERT_EQ(te_project_new(hd_width, hd_height, 25, 1, 48000, 7, &p), TE_STATUS_OK);
  ASSERT_EQ(te_project_set_media(p, &table), TE_STATUS_OK);

  std::string ids[2];
  const char* files[2] = {"a.webm", "b.mkv"};
  for (int i = 0; i < 2; ++i) {
    const std::string locator = json{{"path", files[i]}, {"root", "m1"}}.dump();
    TeBytes out{};
    ASSERT_EQ(te_project_probe(p, u8(locator), locator.size(), &out), TE_STATUS_OK) << message();
    const json probe = json::parse(take(out));
    const json theirs = ffprobe(folder / files[i]);
    SCOPED_TRACE(probe.dump() + " vs " + theirs.dump());
    ASSERT_TRUE(probe["video"].is_object() && probe["audio"].is_object());
    EXPECT_EQ(probe["video"]["width"], theirs["video"]["width"]) << files[i];
    EXPECT_EQ(probe["video"]["height"], theirs["video"]["height"]) << files[i];
    // ffprobe writes the rate as text such as "25/1", so the probe's two numbers are joined the
    // same way. Both sides must be reduced alike to match.
    EXPECT_EQ(std::to_string(probe["video"]["rate"]["num"].get<int>()) + "/" +
                  std::to_string(probe["video"]["rate"]["den"].get<int>()),
              theirs["video"]["avg_frame_rate"].get<std::string>())
        << files[i];
    // The probe gives its duration as a count of frames, which is why it can be held against
    // ffprobe's number of decoded frames; ffprobe prints that count, like the sample rate, as a
    // string.
    EXPECT_EQ(std::to_string(probe["duration"]["value"].get<int>()), theirs["video"]["nb_read_frames"]) << files[i];
    EXPECT_EQ(std::to_string(probe["audio"]["sample_rate"].get<int>()), theirs["audio"]["sample_rate"]) << files[i];
    EXPECT_EQ(probe["audio"]["channels"], theirs["audio"]["channels"]) << files[i];
    std::string refused;
    ids[i] = import_file(p, "m1", files[i], &refused);
    ASSERT_FALSE(ids[i].empty()) << refused;
  }

  // A on V1 for 0-4 s; B on V2 for 2-4 s, dissolving in over A for its first second. The same
  // clips on two stereo sound tracks, which simply sum.
  const std::string seq = mint("sequence"), v1 = mint("track"), v2 = mint("track"), a1 = mint("track"),
                    a2 = mint("track");
  json batch = json::array();
  // Mixing happens on the gamma-coded values, so the middle of the dissolve is the plain average
  // of the decoded bytes. Mixing in linear light would give another picture and the reference
  // below would no longer hold.
  batch.push_back({{"SetWorkingSpace", {{"space", {{"primaries", "bt709"}, {"transfer", "bt1886"}}}}}});
  // Order counts within the batch: the sequence comes before its tracks, and the tracks before the
  // clips that name them.
  batch.push_back(add_sequence(seq));
  batch.push_back(track(v1, "video", 0, seq));
  batch.push_back(track(v2, "video", 1, seq));
  batch.push_back(track(a1, "audio", 2, seq));
  batch.push_back(track(a2, "audio", 3, seq));
  batch.push_back(clip(v1, ids[0], 0, 100, nullptr));
  // At 25 frames a second B covers frames 50 to 99, and the 25-frame dissolve runs over frames 50
  // to 74.
  batch.push_back(clip(v2, ids[1], 50, 50, dissolve(25)));
  batch.push_back(clip(a1, ids[0], 0, 100, nullptr));
  batch.push_back(clip(a2, ids[1], 50, 50, nullptr));
  ASSERT_EQ(apply_batch(p, batch), TE_STATUS_OK) << message();

  auto factory = Held::factory(*p);
  ASSERT_TRUE(factory);
  {
    // The model below is a reference into this state, so the state must outlive the compile and
    // both evaluations. The inner scope ends it before the project is freed.
    auto state = Held::read(*p);
    const auto& model = state->project;
    auto compiled = te_timeline::compile::compile(model, *te_types::id::SequenceId::parse(seq), *factory,
                                                  te_timeline::compile::CompileOptions{});
    ASSERT_TRUE(compiled) << compiled.error().display();
    ASSERT_TRUE(compiled->video && compiled->audio);
    EXPECT_TRUE(compiled->missing.empty());

    const te_image::pool::FramePool pool(512u << 20);
    const te_graph::eval::Reference picture{*compiled->video, pool, model.seed, model.profile.frame_rate};
    auto reference = [](const char* name) {
      auto bytes = file_bytes(folder / name);
      EXPECT_EQ(bytes.size(), std::size_t{hd_width} * hd_height * 4) << name;
      return std::vector<double>(bytes.begin(), bytes.end());
    };
    // Timeline frame 62 shows A's frame 62 and B's frame 62 - 50 = 12. That is the 13th of 25
    // dissolve frames, whose centre lies at 12.5 / 25 = 0.5, hence equal weights.
    const auto a62 = reference("a62.rgba"), a25 = reference("a25.rgba"), b12 = reference("b12.rgba");
    std::vector<double> half(a62.size());
    for (std::size_t i = 0; i < half.size(); ++i) half[i] = 0.5 * a62[i] + 0.5 * b12[i];

    // The wanted pictures are held by reference, so the vectors above must live as long as this
    // table. Frame 25 lies before B starts and must show A alone.
    struct Case {
      std::int64_t frame;
      const std::vector<double>& want;
      const char* png;
    } cases[] = {{62, half, "frame62.png"}, {25, a25, "frame25.png"}};
    for (const auto& c : cases) {
      auto frame = picture.frame(c.frame);
      ASSERT_TRUE(frame) << c.frame << ": " << frame.error().display();
      ASSERT_EQ(frame->size().width, hd_width);
      ASSERT_EQ(frame->size().height, hd_height);
      const double db = psnr_rgb(rgba8(*frame), c.want);
      std::printf("frame %lld: %.2f dB against ffmpeg\n", static_cast<long long>(c.frame), db);
      EXPECT_GE(db, 35.0) << "frame " << c.frame;
      keep_png(*frame, c.png);
    }

    const te_audio::block::BlockPool blocks(64u << 20);
    const te_graph::eval::AudioReference sound{*compiled->audio, blocks, {48000}};
    // Sample 120000 is 2.5 s at 48000 Hz, a place where both sound clips play, so the block tests
    // the sum and not one source.
    auto block = sound.block(120000, 2048);
    ASSERT_TRUE(block) << block.error().display();
    ASSERT_EQ(block->channels(), 2);
    ASSERT_EQ(block->frames(), 2048u);
    const auto a = samples(folder / "a.f32"), b = samples(folder / "b.f32");
    double worst = 0;
    for (std::uint16_t ch = 0; ch < 2; ++ch) {
      auto plane = block->plane(ch);
      ASSERT_TRUE(plane);
      for (std::size_t i = 0; i < 2048; ++i) {
        // The files are interleaved stereo, hence times two plus the channel. B starts at 2 s,
        // sample 96000, so its own position is 120000 - 96000 = 24000. B counts in full because
        // the dissolve is on the picture clip only.
        const float want = a[(120000 + i) * 2 + ch] + b[(24000 + i) * 2 + ch];
        worst = std::max(worst, std::abs(double((*plane)[i]) - double(want)));
      }
    }
    std::printf("sound block: largest difference %.3g\n", worst);
    // A bound this tight leaves room for float rounding but not for a shift of one sample or a
    // changed gain.
    EXPECT_LE(worst, 1e-6);
  }
  EXPECT_EQ(te_project_free(p), TE_STATUS_OK);
  talvo_host_clear_roots();
}

}  // namespace
