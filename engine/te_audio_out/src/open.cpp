/*
 * Opens the ALSA device with the given rate, layout and latency and returns it as an owning
 * pointer to the AudioDevice interface; a refusal passes its error on.
 */
#include "te_audio_out/open.hpp"

#include "te_audio_out/alsa.hpp"

namespace te_audio_out::open {

std::expected<std::unique_ptr<te_audio_out::device::AudioDevice>, te_audio_out::error::OutputError> open_default(
    std::uint32_t rate, te_types::channels::ChannelLayout layout, std::chrono::nanoseconds latency) {
  auto dev = te_audio_out::alsa::AlsaDevice::open(rate, layout, latency);
  if (!dev) return std::unexpected(dev.error());
  return std::unique_ptr<te_audio_out::device::AudioDevice>(std::move(*dev));
}

}  // namespace te_audio_out::open
