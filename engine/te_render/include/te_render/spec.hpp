#pragma once
// The validated description of one output: container, encoders with their rate control,
// metadata and chapters, and the checks that decide whether this machine can make it.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "te_render/capability.hpp"
#include "te_time/time.hpp"
#include "te_types/codec.hpp"
#include "te_types/output.hpp"

namespace te_render {

using te_types::codec::AudioCodec;
using te_types::codec::Codec;
using te_types::codec::Container;
using te_types::codec::Implementation;
using te_types::codec::VideoCodec;

namespace spec {

// Containers that may carry a codec.
std::span<const Container> containers_for(const Codec& codec);
bool allows(const Codec& codec, Container container);

struct BitRate {
  std::uint64_t bits_per_second = 0;
  bool operator==(const BitRate&) const = default;
};
struct Quality {
  std::uint32_t level = 0;
  bool operator==(const Quality&) const = default;
};
using RateControl = std::variant<BitRate, Quality>;

struct VideoOut {
  VideoCodec codec = VideoCodec::Av1;
  Implementation implementation = Implementation::Software;
  RateControl rate = Quality{};
};

struct AudioOut {
  AudioCodec codec = AudioCodec::Opus;
  Implementation implementation = Implementation::Software;
  std::optional<std::uint64_t> bits_per_second;
};

struct Chapter {
  std::string title;
  te_time::time::RationalTime start;  // at the project's frame rate, counted from the first output frame
};

}  // namespace spec

// Why an output description cannot be made here.
struct Unrenderable {
  enum class Why : std::uint8_t { Unavailable, Container, BitRate, Quality };
  Why why = Why::Unavailable;
  Codec codec;
  std::optional<capability::Unavailable> unavailable;  // Why::Unavailable only
};

namespace spec {

struct OutputSpec {
  Container container = Container::Mkv;
  VideoOut video;
  std::optional<AudioOut> audio;
  std::vector<std::pair<te_types::output::MetadataField, std::string>> metadata;  // by field, one each
  std::vector<Chapter> chapters;
  bool fragmented = false;

  std::expected<void, Unrenderable> validate(const capability::Catalogue& catalogue) const;
  OutputSpec with_chapters(std::vector<Chapter> list) const;
};

}  // namespace spec
}  // namespace te_render
