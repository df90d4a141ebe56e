/*
 * Defines what a playback backend must offer: a fixed description of its format, and start and
 * stop calls that pass the ring's consumer end in and out.
 */
#pragma once
// An output device that drains the preview ring.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <te_types/channels.hpp>

#include "te_audio_out/error.hpp"
#include "te_audio_out/ring.hpp"

namespace te_audio_out::device {

struct DeviceSpec {
  std::size_t period;
  std::uint32_t rate;
  std::uint32_t buffer;
  te_types::channels::ChannelLayout layout;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual DeviceSpec spec() const = 0;
  virtual std::expected<void, te_audio_out::error::OutputError> start(te_audio_out::ring::Output output) = 0;
  // Empty when there is no ring end to give back.
  virtual std::optional<te_audio_out::ring::Output> stop() = 0;
  virtual std::string describe() const = 0;
  virtual bool lost() const = 0;
};

}  // namespace te_audio_out::device
