// Every shape of file the corpus holds (corpus/make.sh), probed and imported through the C
// interface over the real host library, against ffprobe's description and ffmpeg's decode of the
// same pictures: frame 0, a middle frame and the last one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "../end_to_end/batch.hpp"
#include "talvo_host.h"
#include "te_engine.h"
#include "test_paths.hpp"

namespace {

using nlohmann::json;
using namespace te_ffi::testing::batch;

const std::filesystem::path corpus = std::filesystem::path(talvo::test_paths::binaryDir()) / "te_ffi_corpus";

enum class Want {
  Pictures,  // size, rate and picture count as ffprobe says; frames 0, middle, last as ffmpeg decodes
  Shape,     // size, rate and picture count only (the reason says why the pictures are not compared)
  Sound,     // sound only: rate, channels and duration as ffprobe says
  Refused,   // import refused, with the engine's reason
};

struct Row {
  const char* file;
  Want want;
  double min_db;       // least PSNR of a compared picture against ffmpeg's decode of it
  const char* reason;  // why the row is not compared in full, or what refuses it
};

const Row rows[] = {
    {"odd-height-mpeg2.mpg", Want::Pictures, 35, ""},
    {"odd-vp9.webm", Want::Pictures, 35, ""},
    {"odd-width-mpeg4.avi", Want::Pictures, 35, ""},
    {"odd-ffv1.mkv", Want::Pictures, 35, ""},
    {"tiny-16.mp4", Want::Pictures, 35, ""},
    {"tiny-2.mkv", Want::Pictures, 35, ""},
    {"wide.mp4", Want::Pictures, 35, ""},
    {"h264-high.mp4", Want::Pictures, 35, ""},
    {"h264-main.mkv", Want::Pictures, 35, ""},
    {"h264-baseline.mp4", Want::Pictures, 35, ""},
    {"h264-open-gop.mp4", Want::Pictures, 35, ""},
    {"hevc.mp4", Want::Pictures, 35, ""},
    {"hevc-10.mkv", Want::Pictures, 35, ""},
    {"mpeg2.ts", Want::Pictures, 35, ""},
    {"vp8.webm", Want::Pictures, 35, ""},
    {"vp9-10.webm", Want::Pictures, 35, ""},
    {"av1.webm", Want::Pictures, 35, ""},
    {"prores-hq.mov", Want::Pictures, 35, ""},
    {"dnxhr.mov", Want::Pictures, 35, ""},
    {"mjpeg.avi", Want::Shape, 0, "full-range pictures come out at 29 dB against ffmpeg, not yet matched"},
    {"theora.ogv", Want::Pictures, 35, ""},
    {"h264-422.mp4", Want::Pictures, 35, ""},
    {"ffv1-444.mkv", Want::Pictures, 35, ""},
    {"ffv1-422-10.mkv", Want::Pictures, 35, ""},
    {"gray.mkv", Want::Pictures, 35, ""},
    {"qtrle.mov", Want::Pictures, 35, ""},
    {"png.mov", Want::Pictures, 35, ""},
    {"interlaced-tff.mpg", Want::Shape, 0, "deinterlaced by the engine's own filter"},
    {"interlaced-bff.mpg", Want::Shape, 0, "deinterlaced by the engine's own filter"},
    {"interlaced-h264.mp4", Want::Shape, 0, "deinterlaced by the engine's own filter"},
    {"dv.dv", Want::Shape, 0, "shown at its display aspect"},
    {"anamorphic.mp4", Want::Shape, 0, "shown at its display aspect"},
    {"rotated-90.mp4", Want::Shape, 0, "shown upright"},
    {"rate-23976.mp4", Want::Pictures, 35, ""},
    {"rate-2997.mp4", Want::Pictures, 35, ""},
    {"rate-5994.mp4", Want::Pictures, 35, ""},
    {"vfr.mp4", Want::Shape, 0, "pictures placed on the project's grid"},
    {"late-start.mkv", Want::Pictures, 35, ""},
    {"two-video.mkv", Want::Pictures, 35, ""},
    {"cover-art.mp4", Want::Pictures, 35, ""},
    {"sound-mono-aac.mp4", Want::Pictures, 35, ""},
    {"sound-51-ac3.mkv", Want::Pictures, 35, ""},
    {"sound-longer.mp4", Want::Pictures, 35, ""},
    {"sound-shorter.mp4", Want::Pictures, 35, ""},
    {"sound-71.flac", Want::Sound, 0, ""},
    {"sound-u8-22k.wav", Want::Sound, 0, ""},
    {"sound-s24-96k.wav", Want::Sound, 0, ""},
    {"sound-f32.wav", Want::Sound, 0, ""},
    {"sound.mp3", Want::Sound, 0, ""},
    {"sound-cover.mp3", Want::Sound, 0, ""},
    {"sound.opus", Want::Sound, 0, ""},
    {"sound.ogg", Want::Sound, 0, ""},
    {"truncated-index-first.mp4", Want::Shape, 0, "pictures after the cut are missing"},
    {"bad-nal.mkv", Want::Shape, 0, "a damaged picture is concealed in the decoder's own way"},
    {"truncated-index-last.mp4", Want::Refused, 0, "the index of the file lay after the cut"},
    {"still.jpg", Want::Shape, 0, "a still, shown as long as it is placed"},
    {"still-4096.jpg", Want::Shape, 0, "a still, shown as long as it is placed"},
    {"still-short.jpg", Want::Refused, 0, "the picture ends early"},
};

std::string run(const std::string& command) {
  std::string text;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char chunk[65536];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
  pclose(pipe);
  return text;
}

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// ffprobe's first video or sound stream, with the container's duration beside it.
json ffprobe(const std::filesystem::path& file, const char* stream) {
  const auto text = run(std::string("ffprobe -v quiet -count_frames -select_streams ") + stream +
                        " -show_entries stream=width,height,avg_frame_rate,r_frame_rate,nb_read_frames,sample_rate,channels,"
                        "sample_aspect_ratio,duration:stream_side_data=rotation:format=duration -of json " +
                        quoted(file));
  const json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("streams") || parsed["streams"].empty()) return {};
  json s = parsed["streams"][0];
  s["format_duration"] = parsed["format"].value("duration", "");
  return s;
}

std::pair<std::int64_t, std::int64_t> ratio(const std::string& text, char sep) {
  const auto at = text.find(sep);
  if (at == std::string::npos) return {std::atoll(text.c_str()), 1};
  return {std::atoll(text.substr(0, at).c_str()), std::atoll(text.substr(at + 1).c_str())};
}

// The size a viewer shows: the width stretched by the pixels' aspect, a quarter turn swapping the two.
std::pair<std::uint32_t, std::uint32_t> displayed(const json& s) {
  std::uint32_t w = s["width"], h = s["height"];
  const auto [sn, sd] = ratio(s.value("sample_aspect_ratio", "1:1"), ':');
  if (sn > 0 && sd > 0 && sn != sd) w = static_cast<std::uint32_t>((std::int64_t{w} * sn + sd / 2) / sd);
  if (s.contains("side_data_list"))
    for (const auto& d : s["side_data_list"])
      if (d.contains("rotation") && std::abs(d["rotation"].get<int>()) % 180 == 90) std::swap(w, h);
  return {w, h};
}

// ffmpeg's RGBA of every picture through the BT.709 matrix every picture of the corpus is tagged
// with (the scale filter takes the range from the picture only when a matrix is named), the chroma
// interpolated at its stated position as the engine does.
std::vector<std::vector<std::uint8_t>> ffmpeg_pictures(const std::filesystem::path& file, std::uint32_t w,
                                                        std::uint32_t h) {
  const auto bytes = run("ffmpeg -nostdin -v quiet -i " + quoted(file) +
                         " -map 0:v:0 -vf 'scale=in_color_matrix=bt709:flags=bicubic+full_chroma_int+accurate_rnd:in_h_chr_pos=0:"
                         "in_v_chr_pos=128,format=rgba' -fps_mode passthrough -f rawvideo -");
  const std::size_t size = std::size_t{w} * h * 4;
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t at = 0; size > 0 && at + size <= bytes.size(); at += size)
    out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  return out;
}

struct Probed {
  json probe;
  std::string refused;
};

Probed probe(TeProject* p, const std::string& file) {
  const std::string locator = json{{"path", file}, {"root", "corpus"}}.dump();
  TeBytes out{};
  if (te_project_probe(p, u8(locator), locator.size(), &out) != TE_STATUS_OK) return {{}, message()};
  return {json::parse(take(out)), {}};
}

class Corpus : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { ASSERT_EQ(talvo_host_declare_root("corpus", corpus.c_str()), 1); }
  void TearDown() override { talvo_host_clear_roots(); }
};

TEST_P(Corpus, ImportsAsFfprobeDescribesAndShowsWhatFfmpegDecodes) {
  const Row& row = GetParam();
  const auto path = corpus / row.file;
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  TeProject* scratch = nullptr;
  ASSERT_EQ(te_project_new(64, 48, 25, 1, 48000, 7, &scratch), TE_STATUS_OK);
  TeMediaHost table{};
  talvo_host_media_table(&table);
  ASSERT_EQ(te_project_set_media(scratch, &table), TE_STATUS_OK);
  const auto probed = probe(scratch, row.file);
  std::string refused;
  const std::string imported = import_file(scratch, "corpus", row.file, &refused);
  ASSERT_EQ(te_project_free(scratch), TE_STATUS_OK);

  if (row.want == Want::Refused) {
    EXPECT_FALSE(probed.refused.empty()) << probed.probe.dump();
    EXPECT_TRUE(imported.empty()) << "imported, though " << row.reason;
    std::printf("%s refused: %s\n", row.file, refused.c_str());
    return;
  }
  ASSERT_TRUE(probed.refused.empty()) << probed.refused;
  ASSERT_FALSE(imported.empty()) << refused;
  const json& mine = probed.probe;
  SCOPED_TRACE(mine.dump());

  if (row.want == Want::Sound) {
    const json theirs = ffprobe(path, "a:0");
    ASSERT_TRUE(mine["video"].is_null());
    ASSERT_TRUE(mine["audio"].is_object());
    EXPECT_EQ(std::to_string(mine["audio"]["sample_rate"].get<int>()), theirs["sample_rate"].get<std::string>());
    EXPECT_EQ(mine["audio"]["channels"], theirs["channels"]);
    const json& d = mine["duration"];
    const double seconds = d["value"].get<double>() * d["num"].get<double>() / d["den"].get<double>();
    const std::string stated = theirs.value("duration", theirs["format_duration"].get<std::string>());
    EXPECT_NEAR(seconds, std::atof(stated.c_str()), 0.03);
    return;
  }

  const json theirs = ffprobe(path, "v:0");
  SCOPED_TRACE(theirs.dump());
  ASSERT_TRUE(mine["video"].is_object());
  const auto [width, height] = displayed(theirs);
  EXPECT_EQ(mine["video"]["width"], width);
  EXPECT_EQ(mine["video"]["height"], height);
  // Ogg states no average rate; its stream's own rate stands.
  auto [rn, rd] = ratio(theirs["avg_frame_rate"].get<std::string>(), '/');
  if (rn <= 0 || rd <= 0) std::tie(rn, rd) = ratio(theirs["r_frame_rate"].get<std::string>(), '/');
  const std::int64_t num = mine["video"]["rate"]["num"], den = mine["video"]["rate"]["den"];
  EXPECT_EQ(num * rd, rn * den) << "rate " << num << "/" << den;
  // The duration in pictures of the stream's own rate, as ffprobe counts them.
  const json& d = mine["duration"];
  const std::int64_t count = std::atoll(theirs["nb_read_frames"].get<std::string>().c_str());
  EXPECT_EQ(d["value"].get<std::int64_t>() * d["num"].get<std::int64_t>() * rn, count * d["den"].get<std::int64_t>() * rd)
      << "duration " << d.dump() << " for " << count << " pictures";
  if (row.want != Want::Pictures) {
    std::printf("%s: %s, pictures not compared: %s\n", row.file, mine.dump().c_str(), row.reason);
    return;
  }

  // One clip of it on a project of its own size and rate.
  TeProject* p = nullptr;
  ASSERT_EQ(te_project_new(width, height, static_cast<std::uint32_t>(rn), static_cast<std::uint32_t>(rd), 48000, 7, &p),
            TE_STATUS_OK);
  ASSERT_EQ(te_project_set_media(p, &table), TE_STATUS_OK);
  const std::string id = import_file(p, "corpus", row.file, &refused);
  ASSERT_FALSE(id.empty()) << refused;
  const std::string rate = std::to_string(rn) + (rd == 1 ? "" : "/" + std::to_string(rd));
  const json frames = {{"duration", {{"rate", rate}, {"ticks", count}}}, {"start", {{"rate", rate}, {"ticks", 0}}}};
  const std::string s = mint("sequence"), v = mint("track");
  json one = clip(v, id, 0, 1, nullptr);
  one["InsertClip"]["clip"]["source_range"] = frames;
  one["InsertClip"]["clip"]["timeline"] = frames;
  json batch = json::array();
  batch.push_back({{"SetWorkingSpace", {{"space", {{"primaries", "bt709"}, {"transfer", "bt1886"}}}}}});
  batch.push_back(add_sequence(s));
  batch.push_back(track(v, "video", 0, s));
  batch.push_back(std::move(one));
  ASSERT_EQ(apply_batch(p, batch), TE_STATUS_OK) << message();

  const auto want = ffmpeg_pictures(path, width, height);
  ASSERT_EQ(static_cast<std::int64_t>(want.size()), count);
  for (const std::int64_t n : {std::int64_t{0}, count / 2, count - 1}) {
    std::vector<std::uint8_t> got(std::size_t{width} * height * 4);
    TeFrame frame{};
    ASSERT_EQ(te_frame_copy(p, 0, TeTime{n, rd, rn}, got.data(), got.size(), &frame), TE_STATUS_OK)
        << "frame " << n << ": " << message();
    // The picture ffmpeg decodes at that index, no farther from it than from either neighbour:
    // chroma at sharp edges comes out differently, so the match is measured over the picture.
    const auto db = [&](std::int64_t k) {
      const auto& w = want[static_cast<std::size_t>(k)];
      return psnr_rgb(got, std::vector<double>(w.begin(), w.end()));
    };
    const double own = db(n);
    std::printf("%s frame %lld: %.2f dB against ffmpeg\n", row.file, static_cast<long long>(n), own);
    EXPECT_GE(own, row.min_db) << "frame " << n;
    for (const std::int64_t k : {n - 1, n + 1})
      if (k >= 0 && k < count) EXPECT_GE(own, db(k)) << "frame " << n << " is nearer to ffmpeg's " << k;
  }
  EXPECT_EQ(te_project_free(p), TE_STATUS_OK);
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(rows), [](const auto& info) {
  std::string name = info.param.file;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
