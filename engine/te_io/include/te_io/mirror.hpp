#pragma once

// Describe views: one object of the project, written exactly as the document
// writes it, or the overview of the whole project.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "te_image/colour.hpp"
#include "te_io/error.hpp"
#include "te_time/rational.hpp"
#include "te_timeline/model.hpp"
#include "te_types/id.hpp"

namespace te_io::mirror {

using te_io::error::IoError;

inline constexpr std::size_t max_ask_bytes = 65536;

namespace ask {
struct Whole {
  friend bool operator==(const Whole&, const Whole&) = default;
};
struct SequenceAt {
  std::uint64_t position = 0;
  friend bool operator==(const SequenceAt&, const SequenceAt&) = default;
};
struct Sequence {
  te_types::id::SequenceId id;
  friend bool operator==(const Sequence&, const Sequence&) = default;
};
struct Track {
  te_types::id::TrackId id;
  friend bool operator==(const Track&, const Track&) = default;
};
// A track's own members, its number of clips ("clip_count") and of its clips only those from
// position `from`, at most `count` of them: a long track described without carrying every clip.
struct TrackPart {
  te_types::id::TrackId id;
  std::uint64_t from = 0;
  std::uint64_t count = 0;
  friend bool operator==(const TrackPart&, const TrackPart&) = default;
};
struct Clip {
  te_types::id::ClipId id;
  friend bool operator==(const Clip&, const Clip&) = default;
};
struct Marker {
  te_types::id::MarkerId id;
  friend bool operator==(const Marker&, const Marker&) = default;
};
struct Effect {
  te_types::id::EffectId id;
  friend bool operator==(const Effect&, const Effect&) = default;
};
struct Source {
  te_types::id::SourceId id;
  friend bool operator==(const Source&, const Source&) = default;
};
struct Generator {
  te_types::id::GeneratorId id;
  friend bool operator==(const Generator&, const Generator&) = default;
};
}  // namespace ask

using Ask = std::variant<ask::Whole, ask::SequenceAt, ask::Sequence, ask::Track, ask::Clip, ask::Marker,
                         ask::Effect, ask::Source, ask::Generator, ask::TrackPart>;

std::expected<Ask, IoError> read_ask(std::string_view bytes);
// Compact JSON of the object asked for; none when it does not exist.
std::expected<std::optional<std::string>, IoError> describe(const te_timeline::model::Project& project,
                                                            const Ask& ask);

nlohmann::json presentation_value(std::uint32_t width, std::uint32_t height, te_time::rational::Rational pixel_aspect);
nlohmann::json colour_space_value(const te_image::colour::ColourSpace& space);

}  // namespace te_io::mirror
