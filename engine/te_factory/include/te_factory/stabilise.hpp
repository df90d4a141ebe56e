#pragma once
// Camera motion as the document stores it and as the stabilise effect uses it: the range a
// whole-source analysis covers, the hash of its settings, the "STAB" payload, the running sum
// that turns per-frame steps into a camera path, and that path laid onto a clip's frames.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include <te_fx/geometry/stabilise.hpp>
#include <te_graph/node.hpp>
#include <te_image/motion.hpp>
#include <te_time/range.hpp>
#include <te_timeline/compile/records.hpp>
#include <te_timeline/retime.hpp>
#include <te_timeline/source.hpp>
#include <te_types/content.hpp>

#include "te_factory/error.hpp"

namespace te_factory::stabilise {

using te_time::range::TimeRange;
using te_time::rational::Rational;
using te_time::time::RationalTime;

// One step per analysed frame: the shift since the previous frame and the turn in degrees.
using Step = te_image::motion::Motion;
using Motion = std::vector<Step>;

inline constexpr std::uint32_t payload_version = 1;
inline constexpr std::uint64_t max_steps = 5184000;
inline constexpr std::uint64_t max_samples = 5184000;

// The running sum of the steps, one entry per source frame.
struct PathPoint {
  double x = 0, y = 0, angle = 0;
  bool operator==(const PathPoint&) const = default;
};
using Path = std::vector<PathPoint>;

// What the effect knows of the clip it sits on.
struct Placement {
  te_timeline::retime::Retime retime;
  Rational rate;           // the timeline's frames per second
  std::int64_t start = 0;  // first timeline tick at that rate
  RationalTime duration;
};

// Sample k belongs to timeline tick start + k at the rate.
struct TimelinePath {
  std::vector<te_fx::geometry::stabilise::Sample> samples;
  Rational rate;
  std::int64_t start = 0;
};

// Tick 0 to the last whole frame at the source's picture rate; none without pictures.
std::optional<TimeRange> whole(const te_timeline::source::Source& source);
// The identity of the analysis settings: the tick counts of the range, not its rates.
te_types::content::ContentHash params_hash(const TimeRange& range);
std::vector<std::uint8_t> encode(std::span<const Step> steps);
// None for a payload that is short, of another magic or version, or that claims more steps
// than it holds or than the reader accepts; bytes after the last step are ignored.
std::optional<Motion> decode(std::span<const std::uint8_t> payload);
Path accumulate(std::span<const Step> steps);
// One sample per timeline frame of the clip, each the path entry of the analysed frame shown
// there (the ends repeat beyond the analysed range); none when the clip's length is no whole
// number of frames or a source time cannot be worked out.
std::optional<TimelinePath> onto_timeline(const Path& path, const TimeRange& analysed, const Placement& placement);

// The catalogue id of the effect built here.
inline constexpr std::string_view effect_id = "talvo.geometry.stabilise";
// The stabilise effect as a node: the camera path from the clip's stored analysis first (a
// missing or unusable one is the missing capability), then its three settings.
std::expected<te_graph::node::VideoNodeRef, error::FactoryError> node(const te_timeline::compile::EffectRequest& request);

}  // namespace te_factory::stabilise

namespace te_factory::effects {

// The stabilise effect's camera path on the clip's frames; the path's rate must lie within
// 1 to 1000 frames a second.
std::expected<stabilise::TimelinePath, error::FactoryError> trajectory(
    const std::optional<te_timeline::compile::SourceContext>& context, const te_timeline::compile::Profile* profile);

}  // namespace te_factory::effects
