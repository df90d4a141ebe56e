#pragma once
// A scripted ALSA driver under the real ALSA device: writes wait for permits the test hands out
// (or flow freely), every frame written is kept, and a write can be made to fail for good.
#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <te_audio_out/alsa.hpp>
#include <te_audio_out/sys.hpp>

#include "te_ffi/preview.hpp"

namespace te_ffi::testing {

struct FakeAlsa {
  snd_pcm_uframes_t period = 1024, buffer = 4096;
  unsigned channels = 2;
  bool paced = true;     // writes wait for permits
  std::atomic<int> fail_code{0};  // every write fails with it (and recovery too) when set; the test sets it
                                 // while the device thread writes
  int open_rc = 0;

  std::mutex m;
  std::condition_variable cv;
  long permits = 0;
  std::vector<float> written;  // interleaved
  std::atomic<long> writes{0};
  std::atomic<long> attempts{0};  // writes asked for, granted or not

  void allow(long periods) {
    {
      std::lock_guard g(m);
      permits += periods;
    }
    cv.notify_all();
  }
  // Waits until the device thread has filled its first period (held, so silence) and waits to
  // write it.
  void wait_held() {
    while (attempts.load() == 0) std::this_thread::yield();
  }
  // Waits until that many periods were written.
  void wait_written(long periods) {
    while (writes.load() < periods) std::this_thread::yield();
  }
  std::vector<float> frames(std::size_t first, std::size_t count) {
    std::lock_guard g(m);
    return {written.begin() + static_cast<long>(first * channels),
            written.begin() + static_cast<long>((first + count) * channels)};
  }
};

inline FakeAlsa* fake_alsa = nullptr;
inline int fake_pcm;

inline const std::optional<te_audio_out::sys::Alsa>& fake_alsa_table() {
  static const std::optional<te_audio_out::sys::Alsa> table = [] {
    te_audio_out::sys::Alsa a{};
    a.pcm_open = [](snd_pcm_t** pcm, const char*, snd_pcm_stream_t, int) {
      *pcm = fake_alsa->open_rc < 0 ? nullptr : reinterpret_cast<snd_pcm_t*>(&fake_pcm);
      return fake_alsa->open_rc;
    };
    a.pcm_set_params = [](snd_pcm_t*, snd_pcm_format_t, snd_pcm_access_t, unsigned ch, unsigned, int, unsigned) {
      fake_alsa->channels = ch;
      return 0;
    };
    a.pcm_get_params = [](snd_pcm_t*, snd_pcm_uframes_t* buffer, snd_pcm_uframes_t* period) {
      *buffer = fake_alsa->buffer;
      *period = fake_alsa->period;
      return 0;
    };
    a.pcm_writei = [](snd_pcm_t*, const void* data, snd_pcm_uframes_t size) -> snd_pcm_sframes_t {
      FakeAlsa& f = *fake_alsa;
      ++f.attempts;
      if (const int code = f.fail_code.load()) return code;
      std::unique_lock g(f.m);
      if (f.paced) {
        // Nothing written yet: the device loop looks at its stop flag and asks again.
        if (!f.cv.wait_for(g, std::chrono::milliseconds(1), [&] { return f.permits > 0; })) return 0;
        --f.permits;
      }
      const float* p = static_cast<const float*>(data);
      f.written.insert(f.written.end(), p, p + size * f.channels);
      g.unlock();
      ++f.writes;
      return static_cast<snd_pcm_sframes_t>(size);
    };
    a.pcm_recover = [](snd_pcm_t*, int err, int) { return fake_alsa->fail_code ? err : 0; };
    a.pcm_prepare = [](snd_pcm_t*) { return 0; };
    a.pcm_drop = [](snd_pcm_t*) { return 0; };
    a.pcm_close = [](snd_pcm_t*) { return 0; };
    a.pcm_name = [](snd_pcm_t*) { return "fake"; };
    a.strerror = [](int) -> const char* { return "No such device"; };
    return a;
  }();
  return table;
}

inline preview::DeviceOpener fake_opener() {
  return [](std::uint32_t rate, te_types::channels::ChannelLayout layout, std::chrono::nanoseconds latency)
             -> std::expected<std::unique_ptr<te_audio_out::device::AudioDevice>, te_audio_out::error::OutputError> {
    auto d = te_audio_out::alsa::AlsaDevice::open_with(fake_alsa_table(), rate, layout, latency);
    if (!d) return std::unexpected(d.error());
    return std::unique_ptr<te_audio_out::device::AudioDevice>(std::move(*d));
  };
}

}  // namespace te_ffi::testing
