#pragma once
// The render options a job is started with: read from JSON into `Wanted`, every refusal
// naming its JSON path.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "te_render/capability.hpp"
#include "te_render/spec.hpp"

namespace te_ffi::job {

using te_types::codec::AudioCodec;
using te_types::codec::Container;
using te_types::codec::VideoCodec;

struct WantedAudio {
  AudioCodec codec = AudioCodec::Opus;
  std::optional<std::uint64_t> bits_per_second;
};

struct WantedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WantedChapter {
  std::int64_t frame = 0;
  std::string title;
};

struct Wanted {
  std::uint64_t sequence = 0;
  Container container = Container::Mkv;
  VideoCodec video = VideoCodec::Av1;
  te_render::spec::RateControl rate = te_render::spec::Quality{};
  te_types::codec::Implementation preference = te_types::codec::Implementation::Hardware;
  std::optional<WantedAudio> audio;
  std::int64_t from = 0;  // never negative
  std::optional<std::int64_t> to;
  std::optional<WantedSize> size;
  std::vector<WantedChapter> chapters;  // frames strictly increasing
  bool fragmented = false;
  std::optional<std::string> title;
};

// detail: 1 missing, 2 wrong type or not JSON, 3 out of range or unknown token, 4 unknown key.
struct Refused {
  std::uint32_t detail = 0;
  std::string path;
  bool operator==(const Refused&) const = default;
};

std::expected<Wanted, Refused> wanted(std::string_view options);

// The first key (in byte order) of an object outside `allowed`, refused as prefix + key.
std::expected<void, Refused> only(const nlohmann::json& object, std::initializer_list<std::string_view> allowed,
                                  std::string_view prefix);

}  // namespace te_ffi::job
