#pragma once
// The default ALSA playback device and its thread.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "te_audio_out/device.hpp"
#include "te_audio_out/sys.hpp"

namespace te_audio_out::alsa {

using te_audio_out::device::DeviceSpec;
using te_audio_out::error::OutputError;

// An open PCM; dropping it drops pending frames and closes the handle.
class Pcm {
 public:
  Pcm(const sys::Alsa* table, snd_pcm_t* handle) : table_(table), handle_(handle) {}
  Pcm(Pcm&& o) noexcept : table_(o.table_), handle_(o.handle_) { o.handle_ = nullptr; }
  Pcm& operator=(Pcm&& o) noexcept;
  Pcm(const Pcm&) = delete;
  Pcm& operator=(const Pcm&) = delete;
  ~Pcm();

  const sys::Alsa& table() const { return *table_; }
  snd_pcm_t* handle() const { return handle_; }

 private:
  void close() noexcept;
  const sys::Alsa* table_;
  snd_pcm_t* handle_;
};

struct Shared {
  std::atomic<bool> stop{false};
  std::atomic<bool> lost{false};
};

namespace detail {
struct Finished;
}

class AlsaDevice final : public te_audio_out::device::AudioDevice {
 public:
  // Opens "default" through the process's library table.
  static std::expected<std::unique_ptr<AlsaDevice>, OutputError> open(std::uint32_t rate,
                                                                      te_types::channels::ChannelLayout layout,
                                                                      std::chrono::nanoseconds latency);
  // The same through a given table (absent = no library); the table must outlive the device.
  static std::expected<std::unique_ptr<AlsaDevice>, OutputError> open_with(
      const std::optional<sys::Alsa>& table, std::uint32_t rate, te_types::channels::ChannelLayout layout,
      std::chrono::nanoseconds latency);

  // A running device is stopped first, so no thread outlives the state it uses.
  ~AlsaDevice() override;

  DeviceSpec spec() const override { return spec_; }
  std::expected<void, OutputError> start(te_audio_out::ring::Output output) override;
  std::optional<te_audio_out::ring::Output> stop() override;
  std::string describe() const override;
  bool lost() const override { return shared_->lost.load(); }
  const std::string& name() const { return name_; }

  AlsaDevice(std::string name, DeviceSpec spec, Pcm pcm);

 private:
  std::string name_;
  std::shared_ptr<Shared> shared_;
  DeviceSpec spec_;
  std::optional<Pcm> pcm_;
  std::optional<std::thread> thread_;
  std::shared_ptr<detail::Finished> finished_;
};

// Latency in microseconds as the driver takes it, capped at 32 bits.
unsigned int latency_us(std::chrono::nanoseconds latency);

}  // namespace te_audio_out::alsa
