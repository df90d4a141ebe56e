#pragma once
// What callers hand a preview session as JSON: the options of both opens, transport commands and
// audio-device commands. Members are held sorted by name, so a one-command object is read by its
// first member in byte order; a member of the wrong kind counts as absent.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <te_audio_out/transport.hpp>
#include <te_preview/preview.hpp>

namespace te_ffi::preview_input {

inline constexpr std::uint32_t default_depth = 3;
inline constexpr std::uint32_t max_depth = 8;

struct Options {
  std::uint32_t max_side = 0;  // 0: full size
  te_preview::preview::Policy policy = te_preview::preview::Policy::half_a_frame_at_60();
  std::uint32_t depth = default_depth;
};

// Null or empty bytes are the empty object; nothing when the bytes are not JSON.
std::optional<Options> read_options(std::span<const std::uint8_t> bytes);

// Nothing when the command is unusable (not JSON, not an object, empty, unknown, or an unusable
// "seek" or "shuttle").
std::optional<te_audio_out::transport::TransportCommand> read_transport(std::span<const std::uint8_t> bytes);

enum class AudioCommand : std::uint8_t { Stop, Resume, RateChanged, DeviceChanged };
std::string_view name(AudioCommand command);
std::optional<AudioCommand> read_audio_control(std::span<const std::uint8_t> bytes);

// The preview size for a picture of w x h under a largest side (0: full size).
struct Size {
  std::uint32_t width, height;
  friend bool operator==(Size, Size) = default;
};
Size preview_size(std::uint32_t w, std::uint32_t h, std::uint32_t max_side);

}  // namespace te_ffi::preview_input
