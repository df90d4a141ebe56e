/*
 * Tests the ALSA output against a scripted table of driver functions, and once against the real
 * library. FakeDriver installs a fresh Fake for each test, and the functions in fake_table reach
 * it through a global pointer, count calls and return the scripted codes. A test sets the script,
 * opens a device through open_with and then checks its results, the error texts and the counters.
 * Devices are locals of the test body, so they close before TearDown clears the pointer.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <te_audio_out/alsa.hpp>
#include <te_audio_out/log.hpp>
#include <te_audio_out/open.hpp>

using namespace te_audio_out;
using namespace std::chrono_literals;
using te_types::channels::ChannelLayout;

namespace {

// The two lowest mask bits give the pair that describe() prints as FL+FR.
const ChannelLayout stereo = ChannelLayout::from_mask(3);

// A scripted driver: one process-wide state, reset by every test that uses it.
struct Fake {
  // The script fields are plain, so a test may change them only while no playback thread is
  // running.
  int open_rc = 0;
  int set_rc = 0;
  unsigned latency = 0;
  unsigned channels = 0;
  // Handed out by pcm_get_params; a period of 0 makes the open fail.
  snd_pcm_uframes_t period = 1024, buffer = 4096;
  const char* name = "fake";
  // writei answers this code once at the given call (0 = never), and recover this code.
  int fail_at = 0;
  int fail_code = 0;
  int recover_rc = 0;
  // Atomic because the playback thread updates them while the test thread reads them.
  std::atomic<int> writes{0}, recovers{0}, prepares{0}, closes{0};
  std::atomic<int> recover_arg{0}, recover_silent{0};
};
// Global because the table holds plain C function pointers, and a lambda that captures cannot
// become one.
Fake* fake = nullptr;
int dummy_pcm;

sys::Alsa fake_table() {
  sys::Alsa a{};
  a.pcm_open = [](snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode) {
    // The expectations in these functions pin the arguments the device passes, so each test that
    // opens one checks them again.
    EXPECT_STREQ(name, "default");
    EXPECT_EQ(stream, SND_PCM_STREAM_PLAYBACK);
    EXPECT_EQ(mode, 0);
    *pcm = fake->open_rc < 0 ? nullptr : reinterpret_cast<snd_pcm_t*>(&dummy_pcm);
    return fake->open_rc;
  };
  a.pcm_set_params = [](snd_pcm_t*, snd_pcm_format_t f, snd_pcm_access_t acc, unsigned ch, unsigned, int resample,
                        unsigned latency) {
    EXPECT_EQ(f, SND_PCM_FORMAT_FLOAT_LE);
    EXPECT_EQ(acc, SND_PCM_ACCESS_RW_INTERLEAVED);
    EXPECT_EQ(resample, 1);
    fake->channels = ch;
    fake->latency = latency;
    return fake->set_rc;
  };
  a.pcm_get_params = [](snd_pcm_t*, snd_pcm_uframes_t* buffer, snd_pcm_uframes_t* period) {
    *buffer = fake->buffer;
    *period = fake->period;
    return 0;
  };
  a.pcm_writei = [](snd_pcm_t*, const void*, snd_pcm_uframes_t size) -> snd_pcm_sframes_t {
    // Counting starts at 1, so fail_at = 1 hits the first write; later calls have moved past that
    // number and succeed.
    const int n = ++fake->writes;
    // A real device blocks in the write, this one returns at once; yielding gives the test thread
    // a chance to run.
    std::this_thread::yield();
    if (n == fake->fail_at) return fake->fail_code;
    return static_cast<snd_pcm_sframes_t>(size);
  };
  a.pcm_recover = [](snd_pcm_t*, int err, int silent) {
    fake->recover_arg = err;
    fake->recover_silent = silent;
    ++fake->recovers;
    return fake->recover_rc;
  };
  a.pcm_prepare = [](snd_pcm_t*) { return ++fake->prepares, 0; };
  a.pcm_drop = [](snd_pcm_t*) { return 0; };
  a.pcm_close = [](snd_pcm_t*) { return ++fake->closes, 0; };
  a.pcm_name = [](snd_pcm_t*) { return fake->name; };
  // Having no text for -5 forces Alsa::message to fall back to the bare code.
  a.strerror = [](int code) -> const char* { return code == -5 ? nullptr : "Broken pipe"; };
  return a;
}

class FakeDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = std::make_unique<Fake>();
    fake = state_.get();
  }
  void TearDown() override { fake = nullptr; }
  std::expected<std::unique_ptr<alsa::AlsaDevice>, error::OutputError> open(std::chrono::nanoseconds latency = 50ms) {
    return alsa::AlsaDevice::open_with(table_, 48000, stereo, latency);
  }
  template <class F>
  static void wait_for(F done) {
    while (!done()) std::this_thread::yield();
  }
  std::unique_ptr<Fake> state_;
  std::optional<sys::Alsa> table_ = fake_table();
};

}  // namespace

TEST(AlsaLibrary, MissingLibraryMeansNoOutput) {
  std::vector<std::string> events;
  log::set_sink([&](log::Level, const std::string& e, const log::Fields&) { events.push_back(e); });
  EXPECT_FALSE(sys::alsa::load("libasound-nonexistent.so.2"));
  // The sink captures a local by reference, so it must be removed before the test returns.
  log::set_sink({});
  // Comparing the whole vector also proves that the event is emitted only once.
  EXPECT_EQ(events, std::vector<std::string>{"brak libasound.so.2 — wyjście dźwięku nieobecne"});
  auto e = alsa::AlsaDevice::open_with(std::nullopt, 48000, stereo, 50ms);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "brak wyjścia dźwięku: nie ma libasound.so.2");
  // The process table is looked up once and then kept.
  EXPECT_EQ(&sys::alsa::library(), &sys::alsa::library());
}

TEST(AlsaLibrary, LatencyInMicroseconds) {
  EXPECT_EQ(alsa::latency_us(1500ms), 1500000u);
  // The largest value an unsigned 32-bit count can hold; one microsecond more, or a million hours,
  // stays at that ceiling, and a negative latency becomes 0.
  EXPECT_EQ(alsa::latency_us(std::chrono::nanoseconds(4294967295000)), 4294967295u);
  EXPECT_EQ(alsa::latency_us(std::chrono::nanoseconds(4294967296000)), 4294967295u);
  EXPECT_EQ(alsa::latency_us(std::chrono::hours(1000000)), 4294967295u);
  EXPECT_EQ(alsa::latency_us(-1s), 0u);
}

TEST_F(FakeDriver, OpensAndDescribes) {
  std::vector<std::pair<std::string, log::Fields>> events;
  log::set_sink([&](log::Level, const std::string& e, const log::Fields& f) { events.emplace_back(e, f); });
  auto dev = open(1500ms).value();
  log::set_sink({});
  // 1500 ms must reach the driver as 1500000 microseconds.
  EXPECT_EQ(fake->latency, 1500000u);
  EXPECT_EQ(fake->channels, 2u);
  EXPECT_EQ(dev->describe(), "ALSA `fake`: 48000 Hz, FL+FR, okres 1024 próbek, bufor 4096");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "otwarte wyjście dźwięku");
  EXPECT_EQ(events[0].second, (log::Fields{{"device", "fake"}, {"hz", "48000"}, {"period", "1024"}, {"buffer", "4096"}}));
  EXPECT_FALSE(dev->stop());  // idle: nothing to hand back
  // With no name from the driver, name() must give a question mark rather than build a string from
  // null.
  fake->name = nullptr;
  EXPECT_EQ(open().value()->name(), "?");
}

TEST_F(FakeDriver, RefusalsAtOpenCloseThePcm) {
  fake->open_rc = -2;
  EXPECT_EQ(open().error().message(), "sterownik odmówił w `snd_pcm_open`: Broken pipe (-2)");
  fake->open_rc = 0;
  fake->set_rc = -5;
  // The fake has no text for -5, so the code appears twice: once in the fallback text and once in
  // brackets.
  EXPECT_EQ(open().error().message(), "sterownik odmówił w `snd_pcm_set_params`: błąd -5 (-5)");
  // The single close belongs to the set_params refusal; the failed open before it left no handle
  // to close.
  EXPECT_EQ(fake->closes, 1);
  fake->set_rc = 0;
  fake->period = 0;
  // A zero period is refused with the same error as an empty ring, and the PCM opened for it is
  // closed.
  EXPECT_EQ(open().error().message(), "pierścień o zerowej pojemności");
  EXPECT_EQ(fake->closes, 2);
}

TEST_F(FakeDriver, StartRefusals) {
  auto dev = open().value();
  auto [feed6, out6] = ring::ring(6, 4096).value();
  // The refused ring must leave the device idle, since the start below has to succeed.
  EXPECT_EQ(dev->start(std::move(out6)).error().message(), "urządzenie gra na 2 kanałach, a blok ma 6");
  auto [feed, out] = ring::ring(2, 4096).value();
  ASSERT_TRUE(dev->start(std::move(out)));
  auto [feed2, out2] = ring::ring(2, 4096).value();
  // The second start is turned down without disturbing the first stream, whose ring stop() still
  // returns.
  EXPECT_EQ(dev->start(std::move(out2)).error().message(), "strumień już gra");
  EXPECT_TRUE(dev->stop());
  EXPECT_FALSE(dev->lost());
}

TEST_F(FakeDriver, UnderrunIsRecoveredAndPlaybackGoesOn) {
  // The second write reports an underrun while recover_rc stays 0, so recovery succeeds.
  fake->fail_at = 2;
  fake->fail_code = -EPIPE;
  auto dev = open().value();
  auto [feed, out] = ring::ring(2, 4096).value();
  ASSERT_TRUE(dev->start(std::move(out)));
  // Five writes mean that at least three followed the failed one, so playback really went on.
  wait_for([] { return fake->writes >= 5; });
  auto back = dev->stop();
  EXPECT_TRUE(back);
  EXPECT_EQ(fake->recovers, 1);
  EXPECT_EQ(fake->recover_arg, -EPIPE);
  EXPECT_EQ(fake->recover_silent, 1);
  EXPECT_EQ(fake->prepares, 1);
  EXPECT_FALSE(dev->lost());
  // Nothing is submitted, yet the requests are counted. Asking for four periods after five writes
  // leaves room for one write without a fill of its own.
  EXPECT_GE(feed.stats().requested, 4u * 1024u);  // a period per write, silence included
}

TEST_F(FakeDriver, DeadDeviceIsLostButHandsTheRingBack) {
  // The first write fails and so does the recovery, which leaves the device no way to go on.
  fake->fail_at = 1;
  fake->fail_code = -ENODEV;
  fake->recover_rc = -ENODEV;
  // Atomic because the warning may be logged from the playback thread.
  std::atomic<int> warnings{0};
  log::set_sink([&](log::Level l, const std::string& e, const log::Fields&) {
    if (l == log::Level::Warning && e == "urządzenie przestało odpowiadać") ++warnings;
  });
  auto dev = open().value();
  auto [feed, out] = ring::ring(2, 4096).value();
  ASSERT_TRUE(dev->start(std::move(out)));
  wait_for([&] { return dev->lost(); });
  // A lost device still has to be stopped: that is how the ring comes back for the second start.
  auto back = dev->stop();
  log::set_sink({});
  EXPECT_TRUE(back);
  EXPECT_EQ(warnings, 1);
  // The PCM came back too, so it may start again, and a fresh start clears the flag.
  fake->fail_at = 0;
  ASSERT_TRUE(dev->start(std::move(*back)));
  EXPECT_FALSE(dev->lost());
  dev->stop();
}

TEST_F(FakeDriver, DroppingARunningDeviceStopsItFirst) {
  auto dev = open().value();
  auto [feed, out] = ring::ring(2, 4096).value();
  ASSERT_TRUE(dev->start(std::move(out)));
  wait_for([] { return fake->writes >= 2; });
  dev.reset();
  // Read after the reset: a thread still running could raise the count before the comparison
  // below.
  const int writes = fake->writes;
  EXPECT_EQ(fake->closes, 1);
  EXPECT_EQ(fake->writes, writes);  // the thread is gone
}

// The real library against ALSA's file plugin, with a configuration made for this test.
TEST(AlsaNullDevice, OpensConfiguresAndWrites) {
  // Skips instead of failing on machines without the library, as only this test needs it.
  if (!sys::alsa::library()) GTEST_SKIP() << "no libasound.so.2 here";
  // The process id keeps test runs going on at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("te-audio-alsa-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto raw = dir / "out.raw";
  {
    // The inner scope closes the stream, so the configuration is fully on disk before ALSA reads
    // it.
    std::ofstream rc(dir / "asound.conf");
    rc << "pcm.!default { type file slave.pcm \"null\" file \"" << raw.string() << "\" format \"raw\" }\n";
  }
  // The system configuration still loads the plugin definitions; ours then replaces "default".
  setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + (dir / "asound.conf").string()).c_str(), 1);
  auto dev = open::open_default(48000, stereo, 20ms);
  ASSERT_TRUE(dev) << dev.error().message();
  const auto spec = (*dev)->spec();
  EXPECT_EQ(spec.rate, 48000u);
  // The period depends on the configuration, so the test checks only that there is one.
  EXPECT_GT(spec.period, 0u);
  auto [feed, out] = ring::ring(2, 8192).value();
  ASSERT_TRUE((*dev)->start(std::move(out)));
  while (feed.stats().requested < 3 * spec.period) std::this_thread::yield();
  EXPECT_TRUE((*dev)->stop());
  EXPECT_FALSE((*dev)->lost());
  // Closes the device before its output file is measured and removed.
  dev->reset();
  // The feed gets no samples, so the file holds silence; its size alone shows that writes reached
  // the plugin.
  EXPECT_GT(std::filesystem::file_size(raw), 0u);
  std::filesystem::remove_all(dir);
  // Keeps the path of the removed configuration from reaching later tests in this process.
  unsetenv("ALSA_CONFIG_PATH");
}
