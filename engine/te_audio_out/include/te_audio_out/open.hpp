#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>

#include "te_audio_out/device.hpp"

namespace te_audio_out::open {

// The default playback device, idle; fails with Unavailable on systems without ALSA.
std::expected<std::unique_ptr<te_audio_out::device::AudioDevice>, te_audio_out::error::OutputError> open_default(
    std::uint32_t rate, te_types::channels::ChannelLayout layout, std::chrono::nanoseconds latency);

}  // namespace te_audio_out::open
