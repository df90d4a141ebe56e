// Damaged files from cameras and the web: the readers fail with media errors or read what can be
// read, and never crash or hang.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fixtures.hpp"
#include "te_media/reader.hpp"

using namespace te_media;
using te_time::rational::Rational;
using te_time::time::RationalTime;

namespace {

std::vector<std::byte> bytes_of(const std::filesystem::path& p) { return fixtures::read_file(p); }

// The minimum means the data can only shrink. A keep beyond the end leaves the file whole instead
// of adding zeros.
std::vector<std::byte> truncated(std::vector<std::byte> b, std::size_t keep) {
  b.resize(std::min(b.size(), keep));
  return b;
}

// Overwrites up to 64 bytes with random values; the same seed gives the same damage on each run.
std::vector<std::byte> corrupted(std::vector<std::byte> b, unsigned seed) {
  std::mt19937 random(seed);
  // The positions lie in the middle half of the file: for 4000 bytes, from 1000 to 2999. The first
  // quarter stays intact, so headers there survive and the damage reaches the packet data. A
  // position can be hit twice.
  for (int i = 0; i < 64 && !b.empty(); ++i) b[b.size() / 4 + random() % (b.size() / 2)] = std::byte(random() & 0xff);
  return b;
}

// Reads everything the readers give, then seeks about; errors are allowed, crashes and hangs not.
void read_through(const std::vector<std::byte>& file) {
  te_image::pool::FramePool pool(64ull << 20);
  if (auto v = reader::VideoReader::over(std::make_unique<fixtures::MemoryStream>(file), std::nullopt)) {
    const std::uint64_t n = v->output_count();
    // Goes on after a frame that failed, so the reader is also used in the state that an error
    // leaves behind.
    for (std::uint64_t m = 0; m < n; ++m) (void)v->frame(m, pool);
    // Jumps to the middle, the start and the end after the pass in order. The check on n keeps n -
    // 1 from wrapping around when there are no frames; frame 0 is then asked for although it does
    // not exist.
    for (std::uint64_t m : {n / 2, std::uint64_t{0}, n ? n - 1 : 0}) (void)v->frame(m, pool);
  }
  if (auto a = reader::AudioReader::over(std::make_unique<fixtures::MemoryStream>(file), std::nullopt)) {
    // The limit ends the loop even if a reader kept giving blocks without ever reaching an end.
    for (int i = 0; i < 100000; ++i) {
      auto b = a->next_block();
      if (!b || !*b) break;
    }
    // The times go forwards and backwards, so the seeks cannot all be met by reading on.
    for (std::int64_t ms : {500, 0, 1500, 100}) {
      if (!a->seek_to(RationalTime{ms, Rational::constant(1000, 1)})) continue;
      for (int i = 0; i < 8; ++i) {
        auto b = a->next_block();
        if (!b || !*b) break;
      }
    }
  }
}

// Makes 1.6 s of picture and tone. Groups of 12 with two B-frames make most pictures depend on
// others, so one damaged packet can affect several frames. The caller's options come last, after
// the shared ones.
std::filesystem::path av(const std::string& name, std::vector<std::string> extra) {
  std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1.6", "-f", "lavfi", "-i",
                                "sine=sample_rate=48000:duration=1.6", "-c:v", "mpeg2video", "-g", "12", "-bf", "2"};
  args.insert(args.end(), extra.begin(), extra.end());
  return fixtures::make(name, args);
}

}  // namespace

TEST(DamagedFiles, TransportAndProgramStreams) {
  const auto ts = bytes_of(av("damaged.ts", {"-c:a", "mp2"}));
  const auto ps = bytes_of(av("damaged.mpg", {"-c:a", "mp2", "-f", "vob"}));
  for (const auto* file : {&ts, &ps}) {
    SCOPED_TRACE(file == &ts ? "ts" : "ps");
    read_through(truncated(*file, file->size() / 2));
    // For whole 188-byte transport packets, a third of the size ends 0, 62 or 125 bytes into a
    // packet. Adding 77 therefore always puts the cut inside one.
    read_through(truncated(*file, file->size() / 3 + 77));
    // Shorter than a single 188-byte transport packet.
    read_through(truncated(*file, 100));
    read_through(corrupted(*file, 1));
    read_through(corrupted(*file, 2));
  }
  // Two recordings one after the other: the second's timestamps start again.
  auto joined = ts;
  // The offset puts the second recording's timestamps 40 s on, far beyond the 1.6 s of the first,
  // so the joined file has a large jump in time.
  const auto again = bytes_of(av("damaged-later.ts", {"-c:a", "mp2", "-output_ts_offset", "40"}));
  joined.insert(joined.end(), again.begin(), again.end());
  read_through(joined);
  auto v = reader::VideoReader::over(std::make_unique<fixtures::MemoryStream>(joined), std::nullopt);
  ASSERT_TRUE(v) << v.error().display();
  // Each recording has 1.6 s * 25 = 40 frames, so 80 entries show that indexing went on past the
  // join.
  EXPECT_GE(v->entry_count(), 80u);
}

TEST(DamagedFiles, Mp3WithABrokenInfoHeaderAndAacWithoutExtradata) {
  auto mp3 = bytes_of(fixtures::make("damaged.mp3", {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1.5",
                                                     "-c:a", "libmp3lame", "-q:a", "4"}));
  // The Xing or Info header's frame count and sizes are overwritten with nonsense.
  for (std::size_t i = 0; i + 16 < mp3.size() && i < 4096; ++i) {
    const char* at = reinterpret_cast<const char*>(mp3.data() + i);
    // The tag is "Xing" or "Info" depending on whether the bit rate varies, so both are looked
    // for.
    if (std::memcmp(at, "Xing", 4) == 0 || std::memcmp(at, "Info", 4) == 0) {
      // Bytes 4 to 7 after the tag are the flags. They stay as they are, so the overwritten fields
      // still count as present.
      for (std::size_t j = 8; j < 16; ++j) mp3[i + j] = std::byte{0xff};
      break;
    }
  }
  read_through(mp3);
  auto a = reader::AudioReader::over(std::make_unique<fixtures::MemoryStream>(mp3), std::nullopt);
  // Here the file has to open, unlike in read_through: the header is wrong, but the sound behind
  // it is whole.
  ASSERT_TRUE(a) << a.error().display();
  std::size_t samples = 0;
  while (auto b = a->next_block()) {
    ASSERT_TRUE(b) << b.error().display();
    if (!*b) break;
    samples += (*b)->samples();
  }
  // The full sound is 1.5 s * 44100 = 66150 samples. The lower bound allows for some loss at the
  // edges but not for a reader that stops early because of the false header.
  EXPECT_GT(samples, 60000u);

  // Raw ADTS carries its configuration in every frame header instead of in extradata.
  const auto adts = bytes_of(fixtures::make("damaged.aac", {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1",
                                                            "-c:a", "aac", "-f", "adts"}));
  read_through(adts);
  read_through(truncated(adts, adts.size() / 2 + 3));
  read_through(corrupted(adts, 3));
}
