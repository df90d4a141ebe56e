// Sound from lossy and lossless files equals the ffmpeg program's decode sample for sample, from
// the start and after every seek, with block times that count every sample.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fixtures.hpp"
#include "te_media/reader.hpp"

using namespace te_media;
using te_time::rational::Rational;
using te_time::time::RationalTime;

namespace {

struct Decoded {
  std::vector<float> samples;  // interleaved
  std::size_t channels = 0;
  // No channels means no block has been read yet, so the guard avoids dividing by zero. Otherwise
  // 8 samples in 2 channels count as 4 frames.
  std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// Reads blocks until `frames` sample frames were gathered or the stream ends; every block's time
// must be the position of its first sample, counting on from `first` (from the first block's
// own time when absent).
Decoded gather(reader::AudioReader& r, std::size_t frames, std::optional<std::int64_t>& first, std::uint32_t rate,
               std::size_t& misplaced) {
  Decoded d;
  std::int64_t at = 0;
  bool started = false;
  // Whole blocks are appended until enough frames are there, so the count can overshoot and is
  // trimmed after the loop. An error and the end of the stream both leave early, and the caller
  // then sees fewer frames than it asked for.
  while (d.frames() < frames) {
    auto b = r.next_block();
    EXPECT_TRUE(b) << b.error().display();
    if (!b || !*b) break;
    d.channels = (*b)->channels.size();
    if (!started) {
      // Without a given start, the first block's time in ticks of one sample becomes the start and
      // goes back to the caller through the reference.
      if (!first) first = (*b)->time.rescaled_to_rounded(Rational::constant(rate, 1), std::nullopt)->ticks;
      at = *first;
      started = true;
    }
    // The expected time comes from the running count, never from the previous block's time. A
    // lasting shift is therefore counted again at each later block instead of once.
    if (!((*b)->time == RationalTime{at, Rational::constant(rate, 1)})) ++misplaced;
    at += static_cast<std::int64_t>((*b)->samples());
    for (std::size_t i = 0; i < (*b)->samples(); ++i)
      for (const auto& ch : (*b)->channels) d.samples.push_back(ch[i]);
  }
  // With blocks of 576 frames, a request for 1000 gathers 1152 and keeps 1000, which is 2000
  // floats in stereo.
  if (d.frames() > frames) d.samples.resize(frames * d.channels);
  return d;
}

struct Case {
  std::string name;
  std::uint32_t rate;
  std::vector<std::string> codec;
};

const std::vector<Case>& cases() {
  // The order of this list is the index into both vectors of AudioMade. It holds eight MP3 files,
  // two for each rate, and then seven others.
  static const std::vector<Case> all = [] {
    std::vector<Case> c;
    for (std::uint32_t rate : {22050u, 24000u, 44100u, 48000u}) {
      const auto hz = std::to_string(rate);
      c.push_back({"cbr" + hz + ".mp3", rate, {"-c:a", "libmp3lame", "-b:a", "64k"}});
      c.push_back({"vbr" + hz + ".mp3", rate, {"-c:a", "libmp3lame", "-q:a", "2"}});
    }
    // Without noise substitution: its noise comes from the decoder's random state, which no
    // seek can reproduce.
    c.push_back({"aac.m4a", 48000, {"-c:a", "aac", "-b:a", "96k", "-aac_pns", "0"}});
    c.push_back({"aac.ts", 48000, {"-c:a", "aac", "-b:a", "96k", "-aac_pns", "0"}});
    c.push_back({"opus.ogg", 48000, {"-c:a", "libopus", "-b:a", "64k"}});
    c.push_back({"opus.webm", 48000, {"-c:a", "libopus", "-b:a", "64k"}});
    c.push_back({"vorbis.ogg", 44100, {"-c:a", "libvorbis", "-q:a", "3"}});
    c.push_back({"flac.flac", 44100, {"-c:a", "flac"}});
    c.push_back({"pcm.wav", 48000, {"-c:a", "pcm_s16le"}});
    return c;
  }();
  return all;
}

// Every file, made in one ffmpeg run from pink noise (hard to code: frames lean on the bit
// reservoir and on their neighbours), with the ffmpeg program's decode of each.
struct AudioMade {
  std::vector<std::filesystem::path> paths;
  std::vector<Decoded> decoded;
};

const AudioMade& audio_made() {
  static const AudioMade m = [] {
    std::vector<std::pair<std::string, std::vector<std::string>>> outputs;
    for (const auto& c : cases()) {
      auto args = c.codec;
      // The noise source runs at 48000 Hz, so ffmpeg resamples it for the other rates. Two
      // channels are forced because the comparison code counts two floats per frame.
      args.insert(args.end(), {"-ac", "2", "-ar", std::to_string(c.rate)});
      outputs.emplace_back(c.name, args);
    }
    AudioMade m;
    m.paths = fixtures::make_all({"-f", "lavfi", "-i", "anoisesrc=colour=pink:amplitude=0.4:seed=7:duration=2:sample_rate=48000"},
                                 outputs);
    // Raw f32le has four bytes per float and is copied unconverted, which relies on a
    // little-endian host. Two seconds of stereo at 48000 Hz are 768000 bytes, hence 192000 floats
    // or 96000 frames.
    for (const auto& raw : fixtures::decode_all(m.paths, "a", {"-f", "f32le"})) {
      Decoded d;
      d.channels = 2;
      d.samples.resize(raw.size() / 4);
      std::memcpy(d.samples.data(), raw.data(), d.samples.size() * 4);
      m.decoded.push_back(std::move(d));
    }
    return m;
  }();
  return m;
}

// The name must be one from cases(), since the search for it stops only at a match. The first call
// in the binary also makes and decodes every file.
void expect_exact_audio(const std::string& name) {
  SCOPED_TRACE(name);
  std::size_t i = 0;
  while (cases()[i].name != name) ++i;
  const Case& c = cases()[i];
  const auto& path = audio_made().paths[i];
  const auto& whole = audio_made().decoded[i];
  // More than a second of sound must have been decoded, so an empty or badly cut reference can't
  // pass as equal.
  ASSERT_GT(whole.frames(), c.rate);
  auto r = reader::AudioReader::over(fixtures::open_file(path), std::nullopt);
  ASSERT_TRUE(r) << r.error().display();
  std::size_t misplaced = 0;
  std::optional<std::int64_t> start;
  // Asking for 100000 frames more than the reference holds lets surplus sound from the reader show
  // up in the frame count instead of being trimmed away.
  const auto all = gather(*r, whole.frames() + 100000, start, c.rate, misplaced);
  ASSERT_TRUE(start);
  EXPECT_EQ(misplaced, 0u) << "block times from the start";
  ASSERT_EQ(all.frames(), whole.frames());
  EXPECT_TRUE(all.samples == whole.samples) << "whole decode";

  // The fixed seed repeats the same seek positions in each run. All seeks use the one reader that
  // has just reached the end, so state left over from earlier reading is tested too.
  std::mt19937 random(5);
  std::size_t wrong = 0;
  misplaced = 0;
  for (int i = 0; i < 25; ++i) {
    const std::size_t at = i == 0 ? 0 : i == 1 ? 1 : random() % whole.frames();
    // Positions count from the stream's own first time, which need not be zero. Passing the target
    // on to gather requires the first block after the seek to begin at exactly that sample.
    std::optional<std::int64_t> from = *start + static_cast<std::int64_t>(at);
    ASSERT_TRUE(r->seek_to(RationalTime{*from, Rational::constant(c.rate, 1)}));
    // Near the end fewer frames remain: of 96000 frames, a seek to 95000 compares only 1000.
    const std::size_t n = std::min<std::size_t>(4096, whole.frames() - at);
    const auto got = gather(*r, n, from, c.rate, misplaced);
    const std::vector<float> want(whole.samples.begin() + static_cast<std::ptrdiff_t>(at * 2),
                                  whole.samples.begin() + static_cast<std::ptrdiff_t>((at + n) * 2));
    if (got.samples != want) {
      ++wrong;
      float worst = 0;
      // The size stands for "no difference found". If the samples agree but the lengths differ,
      // the message therefore names the end of what was read.
      std::size_t first_bad = got.samples.size();
      for (std::size_t j = 0; j < std::min(got.samples.size(), want.size()); ++j) {
        worst = std::max(worst, std::abs(got.samples[j] - want[j]));
        if (got.samples[j] != want[j] && first_bad == got.samples.size()) first_bad = j;
      }
      ADD_FAILURE() << "seek to sample " << at << " gave " << got.frames() << " frames, first wrong at "
                    << first_bad / 2 << ", largest difference " << worst;
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(misplaced, 0u) << "block times after seeks";
}

}  // namespace

TEST(ExactAudio, Mp3AtEveryRateConstantAndVariable) {
  for (const char* hz : {"22050", "24000", "44100", "48000"}) {
    expect_exact_audio(std::string("cbr") + hz + ".mp3");
    expect_exact_audio(std::string("vbr") + hz + ".mp3");
  }
}

TEST(ExactAudio, AacInMp4AndTransportStream) {
  expect_exact_audio("aac.m4a");
  expect_exact_audio("aac.ts");
}

TEST(ExactAudio, OpusInOggAndWebm) {
  expect_exact_audio("opus.ogg");
  expect_exact_audio("opus.webm");
}

TEST(ExactAudio, VorbisFlacAndPcm) {
  expect_exact_audio("vorbis.ogg");
  expect_exact_audio("flac.flac");
  expect_exact_audio("pcm.wav");
}
