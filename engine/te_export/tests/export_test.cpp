/*
 * Tests the export from its settings up to finished files. The first tests call settings_for and
 * write_sound directly; the later ones run render into files under the temporary directory and
 * read these back with the ffprobe and ffmpeg commands, which must therefore be installed. Small
 * generated projects stand in for real material, a sink on a C file can be told to refuse writes,
 * and a watch records what the export reports. Interleaving is judged against a second file
 * written with its pictures first and its sound after them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/factory.hpp"
#include "support/projects.hpp"
#include "te_export/run.hpp"
#include "te_graph/audio.hpp"
#include "te_graph/eval.hpp"
#include "te_image/pack.hpp"
#include "te_image/pool.hpp"
#include "te_timeline/compile/compile.hpp"

namespace {

using namespace te_export;
using te_export::run::Take;
using te_render::spec::AudioOut;
using te_render::spec::Chapter;
using te_render::spec::Quality;
using te_time::rational::Rational;
using te_time::time::RationalTime;
using te_timeline::compile::testing::Builder;
using te_timeline::compile::testing::TestFactory;
using te_timeline::model::TrackKind;
using te_types::codec::AudioCodec;
using te_types::codec::Container;
using te_types::codec::Implementation;
using te_types::codec::VideoCodec;
using Why = Unfinished::Why;
namespace fs = std::filesystem;

// Software encoders and a fixed quality, so that the tests do not depend on the machine's hardware
// encoders.
Take take_of(Container container, VideoCodec video, std::optional<AudioCodec> audio) {
  Take t;
  t.spec.container = container;
  t.spec.video = {video, Implementation::Software, Quality{30}};
  if (audio) {
    std::optional<std::uint64_t> bits;
    // The two lossy codecs get a bit rate; for Flac and Pcm it stays empty.
    if (*audio == AudioCodec::Opus || *audio == AudioCodec::Mp3) bits = 192000;
    t.spec.audio = AudioOut{*audio, Implementation::Software, bits};
  }
  return t;
}

// A 128x72 project at 25 frames a second: one picture clip and, when asked, one sound clip.
Builder project_with(std::int64_t frames, bool sound = true, bool picture = true) {
  Builder b;
  b.p.profile.size = te_image::size::Size{128, 72};
  auto src = b.source(1);
  auto& s = b.sequence(1);
  // A part not asked for gets no track at all, which is what leads render to NoVideo or NoAudio.
  if (picture) Builder::clip(Builder::track(s, 1), 1, src, 0, frames);
  if (sound) Builder::clip(Builder::track(s, 2, TrackKind::Audio), 2, src, 0, frames);
  return b;
}

// A seekable sink on a C file. Opening with w+b empties a file left by an earlier run, and the
// sink closes it when the writer that owns it lets go. With refuses set, writes fail while seeking
// still works.
class FileSink final : public te_media::sink::MediaSink {
 public:
  FileSink(const fs::path& path, bool refuses = false) : file_(std::fopen(path.c_str(), "w+b")), refuses_(refuses) {}
  ~FileSink() override {
    if (file_) std::fclose(file_);
  }
  std::expected<void, te_media::stream::StreamError> write_all(std::span<const std::byte> bytes) override {
    // A short write counts as a failure too, since the stream would otherwise go on with a hole in
    // it.
    if (refuses_ || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
      return std::unexpected(te_media::stream::StreamError::other("io", "odmowa"));
    return {};
  }
  std::expected<std::uint64_t, te_media::stream::StreamError> seek(te_media::stream::SeekOrigin o) override {
    using K = te_media::stream::SeekOrigin::Kind;
    // A seek from the start carries its target in start; the other two kinds carry a signed
    // distance in offset.
    int whence = o.kind == K::Start ? SEEK_SET : o.kind == K::End ? SEEK_END : SEEK_CUR;
    long offset = o.kind == K::Start ? static_cast<long>(o.start) : static_cast<long>(o.offset);
    if (std::fseek(file_, offset, whence) != 0) return std::unexpected(te_media::stream::StreamError::other("io", "skok"));
    // The answer is the new position from the start of the file, whichever origin was used.
    return static_cast<std::uint64_t>(std::ftell(file_));
  }
  bool is_seekable() override { return true; }

 private:
  std::FILE* file_;
  bool refuses_;
};

// Records what render reports. The plain counts keep the latest value, while progress keeps the
// whole list, because the test checks at which frames it came.
struct Watched final : run::Watch {
  bool cancel = false;
  std::uint64_t frames_total = 0, frames_done = 0, frames_counted = 0;
  std::vector<std::uint64_t> progress_at;
  std::size_t uncomputed = 0;
  bool cancelled() const override { return cancel; }
  void total(std::uint64_t n) override { frames_total = n; }
  void done(std::uint64_t n) override { frames_done = n; }
  void progress(std::uint64_t n) override { progress_at.push_back(n); }
  void counted(std::uint64_t n) override { frames_counted = n; }
  void uncomputable(std::size_t n) override { uncomputed = n; }
};

fs::path scratch(const std::string& name) {
  // The process id in the name keeps test processes running side by side out of each other's
  // files. Within one process a repeated name overwrites the earlier file.
  auto dir = fs::temp_directory_path() / ("te_export_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

std::string output_of(const std::string& cmd) {
  // pclose runs on the way out and waits for the command to end. Its exit status is dropped, so a
  // failed command shows only through missing or broken output.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
  return out;
}

nlohmann::json probe(const fs::path& file) {
  // Counting frames makes ffprobe decode the streams, so nb_read_frames tells what can be decoded
  // and not what the header claims. The last argument turns off exceptions: unreadable output
  // gives a discarded value, which the caller tests for.
  return nlohmann::json::parse(output_of("ffprobe -v error -count_frames -show_streams -show_chapters -show_format "
                                         "-of json '" + file.string() + "'"),
                               nullptr, false);
}

// Returns the first stream of the type, or null. The pointer leads into probed, which must outlive
// it.
const nlohmann::json* stream_of(const nlohmann::json& probed, const std::string& type) {
  for (const auto& s : probed["streams"])
    if (s.value("codec_type", "") == type) return &s;
  return nullptr;
}

TEST(ExportSettings, ChaptersAudioAndColour) {
  auto b = project_with(250);
  const auto layout = te_types::channels::ChannelLayout::from_mask(0b11);
  const Rational r = Rational::constant(25, 1);

  Take t = take_of(Container::Mkv, VideoCodec::Av1, AudioCodec::Flac);
  t.spec.chapters = {Chapter{"A", {0, r}}, Chapter{"B", {100, r}}};
  t.spec.metadata = {{te_types::output::MetadataField::Title, "Lato"}};
  auto s = run::settings_for(t, b.p, layout, 250);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->chapters.size(), 2u);
  // The first chapter has no end of its own and takes the start of the second, frame 100; the
  // second runs to the end of the range, frame 250.
  EXPECT_TRUE(s->chapters[0].end.identical(RationalTime{100, r}));
  EXPECT_TRUE(s->chapters[1].start.identical(RationalTime{100, r}));
  EXPECT_TRUE(s->chapters[1].end.identical(RationalTime{250, r}));
  ASSERT_TRUE(s->video && s->audio);
  EXPECT_EQ(s->video->width, 128);
  EXPECT_EQ(s->video->colour, te_image::colour::ColourSpace{});
  EXPECT_EQ(s->video->siting, te_image::format::ChromaSiting::Left);
  EXPECT_EQ(s->audio->sample_rate.value, 48000u);
  EXPECT_EQ(s->metadata.size(), 1u);

  // Of 250 frames the last is 249, so a chapter starting at 250 would have no length and is
  // refused.
  t.spec.chapters.push_back(Chapter{"C", {250, r}});
  EXPECT_EQ(run::settings_for(t, b.p, layout, 250).error().why, Why::Pts);

  Take plain = take_of(Container::Mkv, VideoCodec::Av1, {});
  auto silent = run::settings_for(plain, b.p, layout, 250);
  ASSERT_TRUE(silent);
  // A layout alone does not bring sound into the file; the request has to ask for it.
  EXPECT_FALSE(silent->audio);
  EXPECT_EQ(run::settings_for(take_of(Container::Mkv, VideoCodec::Av1, AudioCodec::Flac), b.p, std::nullopt, 250)
                .error()
                .why,
            Why::NoAudio);
}

// One stereo source of level 1 over [first, end) samples.
te_graph::audio::AudioGraph tone(std::int64_t first, std::int64_t end) {
  // Silence outside [first, end), so a tone one sample long can mark an exact position.
  auto node = std::make_shared<te_timeline::compile::testing::Sound>();
  node->kind = "test.tone";
  node->level = 1;
  node->first = first;
  node->end = end;
  te_graph::audio::AudioGraphBuilder builder;
  auto ref = builder.add(node, {});
  return *std::move(builder).finish(*ref);
}

TEST(ExportSound, BlocksAndFirstSample) {
  struct Case {
    std::int64_t rate_num, rate_den, from, end;
    std::vector<std::size_t> blocks;
    std::int64_t tone_first;  // the one sample that sounds: it must open the first block
  };
  // 25 frames at 25 a second are 48000 samples: five blocks of 8192 make 40960 and leave 7040.
  const Case cases[] = {
      {25, 1, 0, 25, {8192, 8192, 8192, 8192, 8192, 7040}, 0},
      {30000, 1001, 1, 2, {1601}, 1602},  // 1601.6 and 3203.2 to the nearest sample: 1602 .. 3203
  };
  for (const auto& c : cases) {
    auto b = project_with(10);
    b.p.profile.frame_rate = *Rational::make(c.rate_num, c.rate_den);
    Take t = take_of(Container::Mkv, VideoCodec::Av1, AudioCodec::Flac);
    t.from = c.from;
    auto graph = tone(c.tone_first, c.tone_first + 1);
    std::vector<std::size_t> sizes;
    std::vector<float> heads;
    std::size_t samples = 0;
    run::SoundOut out = [&](std::span<const std::span<const float>> planes) {
      // The tone is stereo, so one span per channel is expected.
      EXPECT_EQ(planes.size(), 2u);
      sizes.push_back(planes[0].size());
      heads.push_back(planes[0][0]);
      samples += planes[0].size();
      return true;
    };
    ASSERT_TRUE(run::write_sound(out, graph, b.p, t, c.end));
    EXPECT_EQ(sizes, c.blocks);
    // The single sounding sample is the first of the range, so a start that is off by one sample
    // would read 0 here.
    EXPECT_EQ(heads.front(), 1.0f);
  }
  auto b = project_with(10);
  Take t = take_of(Container::Mkv, VideoCodec::Av1, AudioCodec::Flac);
  t.from = 5;
  int calls = 0;
  run::SoundOut count = [&](std::span<const std::span<const float>>) { return ++calls, true; };
  // An empty range is a success without a single block.
  EXPECT_TRUE(run::write_sound(count, tone(0, 1), b.p, t, 5));
  EXPECT_EQ(calls, 0);
  run::SoundOut refuse = [&](std::span<const std::span<const float>>) { return false; };
  // One frame is enough to reach the sink, whose refusal becomes Sink.
  EXPECT_EQ(run::write_sound(refuse, tone(0, 1), b.p, t, 6).error().why, Why::Sink);
}

TEST(ExportRender, FilesCarryCodecsColourTitleAndChapters) {
  // The last names are the ones ffprobe prints, such as pcm_s16le for Pcm and one joint format
  // name for WebM and Matroska.
  struct Case {
    const char* name;
    Container container;
    VideoCodec video;
    std::optional<AudioCodec> audio;
    const char* video_name;
    const char* audio_name;
    const char* format;
    bool chapters;
  };
  const Case cases[] = {
      {"vp9_opus.webm", Container::WebM, VideoCodec::Vp9, AudioCodec::Opus, "vp9", "opus", "matroska,webm", false},
      {"av1_flac.mkv", Container::Mkv, VideoCodec::Av1, AudioCodec::Flac, "av1", "flac", "matroska,webm", true},
      {"av1_mp3.mp4", Container::Mp4, VideoCodec::Av1, AudioCodec::Mp3, "av1", "mp3", "mov,mp4,m4a,3gp,3g2,mj2", false},
      {"vp9_pcm.mkv", Container::Mkv, VideoCodec::Vp9, AudioCodec::Pcm, "vp9", "pcm_s16le", "matroska,webm", false},
  };
  const Rational r = Rational::constant(25, 1);
  for (const auto& c : cases) {
    auto b = project_with(50);
    Take t = take_of(c.container, c.video, c.audio);
    if (c.chapters) {
      t.spec.chapters = {Chapter{"Początek", {0, r}}, Chapter{"Środek", {20, r}}};
      t.spec.metadata = {{te_types::output::MetadataField::Title, "Lato"}};
    }
    const auto path = scratch(c.name);
    TestFactory factory;
    Watched watch;
    auto done = run::render(t, b.p, factory, std::make_unique<FileSink>(path), watch);
    // The reason is printed as its number, counted from zero in the order of Unfinished::Why.
    ASSERT_TRUE(done) << c.name << " " << static_cast<int>(done.error().why);
    EXPECT_EQ(*done, 50u) << c.name;
    EXPECT_EQ(watch.frames_total, 50u);
    EXPECT_EQ(watch.frames_done, 50u);
    EXPECT_EQ(watch.frames_counted, 50u);
    // Progress comes after frames 25 and 50; the other frames show only in frames_done.
    EXPECT_EQ(watch.progress_at, (std::vector<std::uint64_t>{25, 50}));

    auto probed = probe(path);
    ASSERT_FALSE(probed.is_discarded()) << c.name;
    EXPECT_EQ(probed["format"].value("format_name", ""), c.format) << c.name;
    const auto* v = stream_of(probed, "video");
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(v->value("codec_name", ""), c.video_name) << c.name;
    // ffprobe gives this count as a string, hence the comparison with text.
    EXPECT_EQ(v->value("nb_read_frames", ""), "50") << c.name;
    EXPECT_EQ(v->value("width", 0), 128);
    EXPECT_EQ(v->value("pix_fmt", ""), "yuv420p") << c.name;
    // ffprobe's name for limited range, which is what the pictures are packed to.
    EXPECT_EQ(v->value("color_range", ""), "tv") << c.name;
    EXPECT_EQ(v->value("color_space", ""), "bt709") << c.name;
    EXPECT_EQ(v->value("color_transfer", ""), "bt709") << c.name;
    EXPECT_EQ(v->value("color_primaries", ""), "bt709") << c.name;
    EXPECT_EQ(v->value("chroma_location", ""), "left") << c.name;
    const auto* a = stream_of(probed, "audio");
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->value("codec_name", ""), c.audio_name) << c.name;
    EXPECT_EQ(a->value("sample_rate", ""), "48000") << c.name;
    if (c.chapters) {
      EXPECT_EQ(probed["format"]["tags"].value("title", ""), "Lato");
      const auto& ch = probed["chapters"];
      ASSERT_EQ(ch.size(), 2u);
      EXPECT_EQ(ch[0]["tags"].value("title", ""), "Początek");
      EXPECT_EQ(ch[0].value("start_time", ""), "0.000000");
      // The second chapter starts at frame 20, and 20 / 25 is 0.8 s. The whole file is 50 / 25 = 2
      // s long.
      EXPECT_EQ(ch[0].value("end_time", ""), "0.800000");
      EXPECT_EQ(ch[1].value("end_time", ""), "2.000000");
    }
  }
}

// The longest stretch of one stream's time that the file holds without a packet of another, in
// seconds, taking the packets in their byte order.
double longest_run(const fs::path& file) {
  // Reads packets without decoding them: stream, time, length and byte position are enough to see
  // how the streams are interleaved.
  const auto probed = nlohmann::json::parse(
      output_of("ffprobe -v error -show_entries packet=stream_index,pts_time,duration_time,pos -of json '" +
                file.string() + "'"),
      nullptr, false);
  struct Packet {
    long long pos;
    int stream;
    double from, to;
  };
  std::vector<Packet> packets;
  for (const auto& p : probed["packets"]) {
    const double at = std::stod(p.value("pts_time", "0"));
    // A field that ffprobe leaves out counts as 0 here.
    packets.push_back({std::stoll(p.value("pos", "0")), p.value("stream_index", 0), at,
                       at + std::stod(p.value("duration_time", "0"))});
  }
  std::ranges::sort(packets, {}, &Packet::pos);
  double longest = 0;
  // No step in the loop header: i jumps to the end of the run just measured. The inner loop
  // accepts at least the packet at i, so each pass moves on.
  for (std::size_t i = 0; i < packets.size();) {
    std::size_t j = i;
    double from = packets[i].from, to = packets[i].to;
    for (; j < packets.size() && packets[j].stream == packets[i].stream; ++j) {
      // Packets of one stream need not lie in time order, so the span is taken from the smallest
      // start to the largest end. Three pictures at 0, 0.04 and 0.08 s, each 0.04 s long, make a
      // run of 0.12 s.
      from = std::min(from, packets[j].from);
      to = std::max(to, packets[j].to);
    }
    longest = std::max(longest, to - from);
    i = j;
  }
  return longest;
}

// Every decoded picture and block of sound, with its stream and time, in a stable order. The
// times are the file's own: ffmpeg's start estimate reads only the file's first packets, which
// in a file holding all its pictures first never reach the sound.
std::vector<std::string> decoded(const fs::path& file) {
  // framemd5 prints one line per decoded picture or block of sound, with its stream, time and a
  // hash of the decoded data. Mapping 0 takes in every stream, where ffmpeg would otherwise pick
  // one of each type.
  std::istringstream lines(output_of("ffmpeg -v error -copyts -i '" + file.string() + "' -map 0 -f framemd5 -"));
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') out.push_back(line);
  // Sorting removes the order in which the streams alternate, so two files that differ only in
  // interleaving give equal lists.
  std::ranges::sort(out);
  return out;
}

// The same export written the way it used to be: every picture, then all the sound.
void write_pictures_then_sound(const Take& t, const te_timeline::model::Project& p, const TestFactory& factory,
                               std::int64_t frames, const fs::path& path) {
  // The steps follow render, but each picture is rendered and packed here, without the shortcut
  // for unchanged source frames. A failed ASSERT leaves just this function, so the caller goes on
  // and its own checks on the file have to catch it.
  auto compiled = te_timeline::compile::compile(p, p.sequences[0].id, factory, {});
  ASSERT_TRUE(compiled && compiled->video && compiled->audio);
  auto settings = run::settings_for(t, p, compiled->audio->channels(compiled->audio->output),
                                    static_cast<std::uint64_t>(frames));
  ASSERT_TRUE(settings);
  auto writer = te_media::write::Writer::open(std::make_unique<FileSink>(path), *settings);
  ASSERT_TRUE(writer);
  const te_image::pool::FramePool pool(run::frame_budget);
  const te_graph::eval::Reference picture{*compiled->video, pool, p.seed, p.profile.frame_rate};
  for (std::int64_t i = 0; i < frames; ++i) {
    auto frame = picture.frame(i);
    ASSERT_TRUE(frame);
    // The same format, colour and siting as in the export, or the decoded pictures would differ
    // for reasons other than their order.
    auto packed = te_image::pack::pack(*frame, te_image::format::PixelFormat::Yuv420P, te_image::colour::ColourSpace{},
                                       te_image::format::ChromaSiting::Left, pool);
    ASSERT_TRUE(packed);
    ASSERT_TRUE(writer->write_frame(packed->with_pts(RationalTime{i, p.profile.frame_rate})));
  }
  // One call for the whole range, in the same blocks as the export uses, so that the encoders are
  // fed alike in both files.
  ASSERT_TRUE(run::write_sound(*writer, *compiled->audio, p, t, frames));
  ASSERT_TRUE(std::move(*writer).finish());
}

TEST(ExportRender, SoundGoesWithItsFrames) {
  struct Case {
    const char* name;
    Container container;
    VideoCodec video;
    AudioCodec audio;
    bool fragmented;
  };
  const Case cases[] = {
      {"woven.webm", Container::WebM, VideoCodec::Vp9, AudioCodec::Opus, false},
      {"woven.mkv", Container::Mkv, VideoCodec::Av1, AudioCodec::Flac, false},
      {"woven.mp4", Container::Mp4, VideoCodec::Av1, AudioCodec::Mp3, true},
  };
  // 1500 frames at 25 a second are 60 s, long enough for the sound to fall far behind when it is
  // written last.
  constexpr std::int64_t minute = 1500;
  Builder b;
  b.p.profile.size = te_image::size::Size{128, 72};
  auto src = b.source(1, 32, 18, minute);
  auto& s = b.sequence(1);
  Builder::clip(Builder::track(s, 1), 1, src, 0, minute);
  Builder::clip(Builder::track(s, 2, TrackKind::Audio), 2, src, 0, minute);
  for (const auto& c : cases) {
    Take t = take_of(c.container, c.video, c.audio);
    t.fragmented = c.fragmented;
    const auto path = scratch(c.name);
    const auto former = scratch(std::string("former_") + c.name);
    TestFactory factory;
    Watched watch;
    ASSERT_TRUE(run::render(t, b.p, factory, std::make_unique<FileSink>(path), watch)) << c.name;
    write_pictures_then_sound(t, b.p, factory, minute, former);

    // A block of sound is 8192 / 48000, about 0.17 s, and covers just over four frames, so
    // properly mixed streams stay well below half a second.
    EXPECT_LE(longest_run(path), 0.5) << c.name;
    EXPECT_GT(longest_run(former), 5.0) << c.name;  // the check sees the runs it is there for
    const auto pictures_and_sound = decoded(path);
    // More lines than pictures means that sound was decoded as well. Without this check two empty
    // lists would pass as equal below.
    EXPECT_GT(pictures_and_sound.size(), static_cast<std::size_t>(minute)) << c.name;
    EXPECT_EQ(pictures_and_sound, decoded(former)) << c.name;
  }
}

TEST(ExportRender, StopsWithItsReason) {
  struct Case {
    const char* name;
    // Each setup changes one thing in a project and request that would otherwise render. The last
    // argument is the sink's refusal, a plain flag because the sink does not exist yet.
    std::function<void(Builder&, Take&, TestFactory&, Watched&, bool& refusing_sink)> setup;
    Why why;
    std::uint64_t value = 0;
  };
  const Rational r = Rational::constant(25, 1);
  const Case cases[] = {
      {"index past the end", [](Builder&, Take& t, TestFactory&, Watched&, bool&) { t.sequence = 1; }, Why::Sequence, 1},
      {"no picture", [](Builder& b, Take&, TestFactory&, Watched&, bool&) { b = project_with(10, true, false); },
       Why::NoVideo},
      {"sound asked, none there", [](Builder& b, Take&, TestFactory&, Watched&, bool&) { b = project_with(10, false); },
       Why::NoAudio},
      {"from at the end", [](Builder&, Take& t, TestFactory&, Watched&, bool&) { t.from = 10; }, Why::Range},
      {"to before from", [](Builder&, Take& t, TestFactory&, Watched&, bool&) { t.to = -3; }, Why::Range},
      {"empty sequence",
       [](Builder& b, Take&, TestFactory&, Watched&, bool&) {
         // A track without clips still compiles to a picture graph, so the export gets as far as
         // the range and finds it empty.
         b = Builder{};
         Builder::track(b.sequence(1), 1);
       },
       Why::Range},
      {"clip ends between frames",
       [](Builder& b, Take&, TestFactory&, Watched&, bool&) {
         b = project_with(11);  // 0.44 s: 13.2 frames at 30
         // The clip was laid out at 25 frames a second; changing the rate afterwards leaves its
         // length in seconds as it was.
         b.p.profile.frame_rate = Rational::constant(30, 1);
       },
       Why::Pts},
      {"chapter at the end", [r](Builder&, Take& t, TestFactory&, Watched&, bool&) { t.spec.chapters = {{"", {10, r}}}; },
       Why::Pts},
      {"sink refuses", [](Builder&, Take&, TestFactory&, Watched&, bool& refusing) { refusing = true; }, Why::Sink},
      {"cancelled at once", [](Builder&, Take&, TestFactory&, Watched& w, bool&) { w.cancel = true; }, Why::Cancelled, 0},
  };
  for (const auto& c : cases) {
    auto b = project_with(10);
    Take t = take_of(Container::Mkv, VideoCodec::Vp9, AudioCodec::Flac);
    TestFactory factory;
    Watched watch;
    bool refusing = false;
    // Must run before the sink is made, which copies the refusing flag.
    c.setup(b, t, factory, watch, refusing);
    const auto path = scratch("stopped.mkv");
    auto done = run::render(t, b.p, factory, std::make_unique<FileSink>(path, refusing), watch);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().why, c.why) << c.name;
    // The value carries the number of sequences for a bad index and the frames written for a
    // cancelled run; the other reasons leave it at 0.
    EXPECT_EQ(done.error().value, c.value) << c.name;
  }

  // With "to" the sequence whose clip ends between frames renders.
  auto b = project_with(11, false);
  b.p.profile.frame_rate = Rational::constant(30, 1);
  Take t = take_of(Container::Mkv, VideoCodec::Vp9, {});
  // With an end given, render does not ask for the duration, which at 13.2 frames could not be
  // formed.
  t.to = 5;
  TestFactory factory;
  Watched watch;
  // A failure turns into 0 and so fails the comparison with 5.
  EXPECT_EQ(run::render(t, b.p, factory, std::make_unique<FileSink>(scratch("to.mkv")), watch).value_or(0), 5u);
}

TEST(ExportRender, UncomputableEffectNamesTheFirst) {
  auto b = project_with(10);
  auto lacking = Builder::effect(3);
  ASSERT_TRUE(b.p.sequences[0].tracks[0].clips[0].effects.insert(0, lacking));
  TestFactory factory;
  // The factory is told by id which effect it cannot build; compiling still succeeds and lists the
  // effect as missing.
  factory.lacking.insert(lacking.id);
  Watched watch;
  auto done = run::render(take_of(Container::Mkv, VideoCodec::Vp9, {}), b.p, factory,
                          std::make_unique<FileSink>(scratch("fx.mkv")), watch);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().why, Why::Effects);
  EXPECT_EQ(done.error().effect, lacking.id.to_string());
  // The watch hears the number of missing effects, while the result names just the first of them.
  EXPECT_EQ(watch.uncomputed, 1u);
}

}  // namespace
