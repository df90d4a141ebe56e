// Custom I/O callbacks, error attribution, the version check, log levels and error texts.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "fixtures.hpp"
#include "te_media/avio.hpp"
#include "te_media/error.hpp"
#include "te_media/log.hpp"
#include "te_media/version.hpp"

using namespace te_media;
using stream::SeekOrigin;
using stream::StreamError;

namespace {

// A stream whose every answer is scripted by the test.
class Scripted : public stream::MediaStream {
 public:
  // Answers are handed out in order and the last one repeats once the list runs out. A test that
  // reads must supply at least one, because at() throws on an empty list.
  std::vector<std::expected<std::size_t, StreamError>> reads;
  std::expected<std::uint64_t, StreamError> seek_answer = 0;
  // The default is a successful answer with no value, meaning the length is unknown, which is
  // different from a failed size query.
  std::expected<std::optional<std::uint64_t>, StreamError> size_answer = std::optional<std::uint64_t>{};
  // When set, read throws before it counts the call, so read_calls does not change.
  bool throws = false;
  std::size_t read_calls = 0;
  // Holds the origin from the latest seek and stays empty until there is one, so a test can check
  // how offset and whence were translated.
  std::optional<SeekOrigin> last_seek;

  std::expected<std::size_t, StreamError> read(std::span<std::byte>) override {
    if (throws) throw std::runtime_error("broken");
    auto r = reads.at(std::min(read_calls, reads.size() - 1));
    ++read_calls;
    return r;
  }
  std::expected<std::uint64_t, StreamError> seek(SeekOrigin o) override {
    last_seek = o;
    return seek_answer;
  }
  std::expected<std::optional<std::uint64_t>, StreamError> size() override { return size_answer; }
  bool is_seekable() override { return true; }
};

// Accepts every write and records how many came and how long the last one was. It reports itself
// as not seekable, so it can stand for a plain sequential output.
class CountingSink : public sink::MediaSink {
 public:
  std::size_t writes = 0;
  // Starts at a value no test writes, so a recorded length of 0 proves that an empty write really
  // arrived.
  std::size_t last = 99;
  std::expected<void, StreamError> write_all(std::span<const std::byte> b) override {
    ++writes;
    last = b.size();
    return {};
  }
  std::expected<std::uint64_t, StreamError> seek(SeekOrigin) override { return 0; }
  bool is_seekable() override { return false; }
};

// The bridge owns the stream, and raw is just a borrowed pointer for scripting it. It must not be
// used after the bridge is gone.
avio::Bridge reading(Scripted*& raw) {
  auto s = std::make_unique<Scripted>();
  raw = s.get();
  return avio::Bridge{avio::Handle::reading(std::move(s)), std::nullopt, false};
}

}  // namespace

TEST(ReadCallback, AnswersByStreamResult) {
  struct Case {
    std::expected<std::size_t, StreamError> answer;
    int size;
    int expected;
    bool aborted;
  };
  // Zero bytes from the stream means its end and has to become AVERROR_EOF, because FFmpeg does
  // not take 0 from a read callback as the end. An OS error keeps its code, while an error without
  // one becomes EINVAL. A count of 17 for a 16 byte buffer breaks the stream's contract, so it is
  // the one case here that marks the bridge as aborted.
  const Case cases[] = {
      {std::size_t{0}, 16, AVERROR_EOF, false},
      {std::size_t{7}, 16, 7, false},
      {std::size_t{16}, 16, 16, false},
      {std::size_t{17}, 16, AVERROR_BUG, true},  // more than the buffer holds
      {std::unexpected(StreamError::os(EIO)), 16, AVERROR(EIO), false},
      {std::unexpected(StreamError::other("x", "brak")), 16, AVERROR(EINVAL), false},
  };
  for (const auto& c : cases) {
    Scripted* s = nullptr;
    auto bridge = reading(s);
    s->reads = {c.answer};
    std::uint8_t buffer[16];
    EXPECT_EQ(avio::read_packet(&bridge, buffer, c.size), c.expected);
    EXPECT_EQ(bridge.aborted, c.aborted);
  }
}

TEST(ReadCallback, RefusesBadArgumentsWithoutCallingTheStream) {
  Scripted* s = nullptr;
  auto bridge = reading(s);
  // The stream would answer 1, so a call that slipped past the argument checks would show in both
  // the return value and the counter.
  s->reads = {std::size_t{1}};
  std::uint8_t buffer[4];
  EXPECT_EQ(avio::read_packet(&bridge, buffer, 0), AVERROR(EINVAL));
  EXPECT_EQ(avio::read_packet(&bridge, buffer, -3), AVERROR(EINVAL));
  EXPECT_EQ(avio::read_packet(&bridge, nullptr, 4), AVERROR(EINVAL));
  EXPECT_EQ(avio::read_packet(nullptr, buffer, 4), AVERROR(EINVAL));
  EXPECT_EQ(s->read_calls, 0u);
}

// A bridge holds either a source or a sink. Calling the callback for the other direction is a
// programming error, so it returns AVERROR_BUG and not an I/O code.
TEST(Callbacks, WrongDirectionIsABug) {
  Scripted* s = nullptr;
  auto bridge = reading(s);
  std::uint8_t buffer[4] = {};
  EXPECT_EQ(avio::write_packet(&bridge, buffer, 4), AVERROR_BUG);
  avio::Bridge writing{avio::Handle::writing(std::make_unique<CountingSink>()), std::nullopt, false};
  EXPECT_EQ(avio::read_packet(&writing, buffer, 4), AVERROR_BUG);
}

TEST(WriteCallback, PassesZeroBytesOnAndRefusesNegative) {
  auto sink = std::make_unique<CountingSink>();
  auto* raw = sink.get();
  avio::Bridge bridge{avio::Handle::writing(std::move(sink)), std::nullopt, false};
  std::uint8_t buffer[4] = {};
  // An empty write is not swallowed: the sink sees one call of length 0, and the callback reports
  // 0 bytes written.
  EXPECT_EQ(avio::write_packet(&bridge, buffer, 0), 0);
  EXPECT_EQ(raw->writes, 1u);
  EXPECT_EQ(raw->last, 0u);
  EXPECT_EQ(avio::write_packet(&bridge, buffer, -1), AVERROR(EINVAL));
  // AVSEEK_SIZE asks for the length instead of moving, and a writing bridge has none to give.
  EXPECT_EQ(avio::seek(&bridge, 0, AVSEEK_SIZE), AVERROR(EINVAL));
}

TEST(SeekCallback, MapsWhenceAndCapsPositions) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t offset;
    int whence;
    std::uint64_t answer;
    std::int64_t expected;
    SeekOrigin origin;
  };
  // A negative absolute offset is clamped, so -5 reaches the stream as 0. AVSEEK_FORCE is a flag
  // on top of whence and is masked off before the mapping. Relative offsets keep their sign.
  // FFmpeg takes positions as signed 64-bit numbers, where a large unsigned answer would turn
  // negative and read as an error, so it is capped at the int64 maximum.
  const Case cases[] = {
      {-5, SEEK_SET, 0, 0, SeekOrigin::from_start(0)},
      {10, SEEK_SET | AVSEEK_FORCE, 10, 10, SeekOrigin::from_start(10)},
      {-4, SEEK_CUR, 6, 6, SeekOrigin::from_current(-4)},
      {-1, SEEK_END, std::numeric_limits<std::uint64_t>::max(), max, SeekOrigin::from_end(-1)},
  };
  for (const auto& c : cases) {
    Scripted* s = nullptr;
    auto bridge = reading(s);
    s->seek_answer = c.answer;
    EXPECT_EQ(avio::seek(&bridge, c.offset, c.whence), c.expected);
    EXPECT_EQ(s->last_seek, c.origin);
  }
  Scripted* s = nullptr;
  auto bridge = reading(s);
  EXPECT_EQ(avio::seek(&bridge, 0, 7), AVERROR(EINVAL));
  EXPECT_EQ(avio::seek(&bridge, 0, AVSEEK_SIZE), AVERROR(EINVAL));  // length unknown
  // Lengths are capped in the same way as positions.
  s->size_answer = std::optional<std::uint64_t>(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(avio::seek(&bridge, 0, AVSEEK_SIZE), max);
  EXPECT_EQ(avio::seek(nullptr, 0, SEEK_SET), AVERROR(EINVAL));
}

TEST(Attribution, KeepsTheFirstErrorUntilClaimed) {
  Scripted* s = nullptr;
  auto bridge = reading(s);
  // Two reads fail before anyone asks. EIO came first and is kept, so ENOSPC is dropped.
  s->reads = {std::unexpected(StreamError::os(EIO)), std::unexpected(StreamError::os(ENOSPC)),
              std::unexpected(StreamError::os(EACCES))};
  std::uint8_t buffer[4];
  avio::read_packet(&bridge, buffer, 4);
  avio::read_packet(&bridge, buffer, 4);
  // The stored stream error wins over the FFmpeg code passed in, here -5. Explaining also clears
  // it, which the next two steps rely on.
  auto first = avio::explain(bridge, "krok", -5);
  ASSERT_TRUE(first.is<error::Io>());
  EXPECT_EQ(first.get<error::Io>()->error.os_error, EIO);
  // Claimed: the next failure without I/O trouble is FFmpeg's own.
  auto own = avio::explain(bridge, "krok", AVERROR_INVALIDDATA);
  ASSERT_TRUE(own.is<error::Ffmpeg>());
  EXPECT_EQ(own.get<error::Ffmpeg>()->code, AVERROR_INVALIDDATA);
  // With the slot empty again, a new failure is recorded, so EACCES is reported and not the old
  // EIO.
  avio::read_packet(&bridge, buffer, 4);
  auto third = avio::explain(bridge, "krok", -5);
  ASSERT_TRUE(third.is<error::Io>());
  EXPECT_EQ(third.get<error::Io>()->error.os_error, EACCES);
}

TEST(Attribution, AbortedCallbackComesFirst) {
  Scripted* s = nullptr;
  auto bridge = reading(s);
  s->throws = true;
  std::uint8_t buffer[4];
  // The exception must not travel through FFmpeg's C frames, so the callback catches it, marks the
  // bridge as aborted and returns AVERROR_BUG.
  EXPECT_EQ(avio::read_packet(&bridge, buffer, 4), AVERROR_BUG);
  // Set by hand so that both causes are present at once. The abort has to win over the stored I/O
  // error.
  bridge.first_error = StreamError::os(EIO);
  EXPECT_TRUE(avio::explain(bridge, "krok", -1).is<error::CallbackAborted>());
}

// Goes through a real AVIOContext instead of calling the callback directly, which shows that the
// end-of-stream code survives FFmpeg's own buffering.
TEST(Io, FfmpegSeesEndOfStreamOnAnEmptyStream) {
  auto io = avio::Io::make(std::make_unique<fixtures::MemoryStream>(std::vector<std::byte>{}));
  ASSERT_TRUE(io);
  std::uint8_t buffer[8];
  EXPECT_EQ(avio_read(io->context(), buffer, 8), AVERROR_EOF);
}

TEST(Version, FirstDifferingMajorInLibraryOrder) {
  // The majors stand in the order avutil, avcodec, avformat, and the first one that differs is
  // reported. With 59, 61, 61 found, all three differ and avutil is named.
  const version::Majors built{58, 60, 60};
  struct Case {
    version::Majors found;
    std::string_view library;
    std::uint16_t found_major;
  };
  const Case cases[] = {{{58, 61, 60}, "avcodec", 61}, {{59, 61, 61}, "avutil", 59}, {{58, 60, 59}, "avformat", 59}};
  for (const auto& c : cases) {
    auto r = version::compare(built, c.found);
    ASSERT_FALSE(r);
    const auto* e = r.error().get<error::LibraryVersion>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->library, c.library);
    EXPECT_EQ(e->found, c.found_major);
  }
  EXPECT_TRUE(version::compare(built, built));
  EXPECT_EQ(error::MediaError(error::LibraryVersion{"avcodec", 60, 61}).display(),
            "zlinkowana libavcodec ma wersję główną 61, a program zbudowano przeciwko 60 — układ struktur "
            "jest inny, więc odczyt pola trafiałby w środek innego");
  // Checks the libraries this test is really linked with against the headers it was built with, so
  // it fails on a mismatched installation.
  EXPECT_TRUE(version::require_matching_libraries());
}

TEST(Log, LevelIsAnExactMatch) {
  // Anything but an exact lower-case name falls back to 16, FFmpeg's error level. That covers
  // other letter case, a trailing space, a missing value and bytes that are not valid UTF-8.
  const std::pair<const char*, int> cases[] = {
      {"quiet", -8}, {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48},
      {"DEBUG", 16}, {"Info", 16},    {"info ", 16}, {nullptr, 16},  {"\xff\xfe", 16}};
  for (const auto& [value, level] : cases) EXPECT_EQ(log::level_for(value), level) << (value ? value : "unset");
}

TEST(ErrorText, MessagesAndFfmpegCodes) {
  using error::MediaError;
  EXPECT_EQ(MediaError(error::Ffmpeg{"odczyt pakietu", -5, "I/O error"}).display(),
            "odczyt pakietu: I/O error (FFmpeg -5)");
  EXPECT_EQ(MediaError(error::NeedsSeeking{"zbudowanie indeksu mediów"}).display(),
            "zbudowanie indeksu mediów wymaga przewijania, a uchwyt jest sekwencyjny");
  EXPECT_EQ(MediaError(error::PartMismatch{1, "rozmiar obrazu"}).display(),
            "część 1 nie pasuje do pierwszej: rozmiar obrazu — to nie jest jedno nagranie");
  // The first number is the frame asked for and the second is how many the index counted.
  EXPECT_EQ(MediaError(error::NoSuchFrame{7, 5}).display(), "nie ma klatki 7 — indeks naliczył ich 5");
  EXPECT_EQ(MediaError(te_time::time::TimeError::Overflow).display(),
            "znacznik czasu z kontenera nie jest czasem silnika: wynik nie mieści się w i64");
  EXPECT_EQ(MediaError(error::NoEncoder{te_types::codec::VideoCodec::H264, te_types::codec::Implementation::Software})
                .display(),
            "ta maszyna nie ma enkodera H.264 programowo");
  EXPECT_EQ(MediaError(error::SizeMismatch{640, 480}).display(),
            "klatka 640×480 nie jest rozmiarem dostawy — zmiana rozmiaru to conform, czyli węzeł grafu");
  EXPECT_EQ(error::strerror(AVERROR_EOF), "End of file");
  // FFmpeg has no text for this code, so the message falls back to one that still carries the
  // number.
  EXPECT_EQ(error::strerror(-123456789), "nieznany błąd FFmpega (-123456789)");
  // The stray byte 0xff becomes the replacement character U+FFFD, while the valid two-byte letter
  // after it is kept.
  EXPECT_EQ(error::lossy_utf8("a\xffż"), "a\xEF\xBF\xBDż");
}
