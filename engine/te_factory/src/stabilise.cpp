/*
 * Stores camera motion as a compact byte payload and turns it back into a path that the
 * stabilising effect can follow on the timeline. The steps between frames are decoded, summed into
 * positions, then sampled once per timeline frame through the clip's retiming. The trajectory
 * function runs that chain for a clip, and node combines its result with the effect's settings to
 * build the kernel. A clip without a usable analysis gets an error, not an unstabilised picture.
 */
#include "te_factory/stabilise.hpp"

#include <algorithm>
#include <cstring>

#include <te_graph/adapt.hpp>
#include <te_types/fingerprint.hpp>

#include "te_factory/effects.hpp"

namespace te_factory::stabilise {

namespace fail = error::fail;
using te_time::time::Rounding;

namespace {

// Writes the lowest byte first whatever the machine's own order, so 0x01020304 becomes 04 03 02
// 01. It must stay the mirror of get32.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Reads four bytes without a length check; decode makes sure they exist.
std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
void put_float(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t v;
  // Copies the bit pattern, so a float comes back exactly as it was stored.
  std::memcpy(&v, &f, 4);
  put32(out, v);
}
float get_float(const std::uint8_t* p) {
  const std::uint32_t v = get32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Four bytes each for the tag, the version and the step count.
constexpr std::size_t header = 12;
// Three floats of four bytes: dx, dy and rotation, in that order.
constexpr std::size_t step_bytes = 12;

}  // namespace

std::optional<TimeRange> whole(const te_timeline::source::Source& source) {
  const auto& video = source.summary.video;
  if (!video) return std::nullopt;
  const Rational r = video->frame_rate;
  // Counts whole frames: 2.03 s at 25 frames per second is 50.75 and gives 50. A source without
  // one full frame has no range.
  auto frames = source.summary.duration.rescaled_to_rounded(r, Rounding::Floor);
  if (!frames) return std::nullopt;
  if (r.num() <= 0 || frames->ticks <= 0) return std::nullopt;
  const RationalTime zero{0, r};
  auto duration = frames->checked_sub(zero);
  if (!duration || duration->ticks < 0) return std::nullopt;
  return TimeRange{zero, *duration};
}

te_types::content::ContentHash params_hash(const TimeRange& range) {
  te_types::fingerprint::Fingerprinter fp("analysis.stabilise");
  // The leading 1 and the order of the writes are part of the hash, so changing either gives
  // existing ranges a new one.
  fp.u64(1).i64(range.start.ticks).i64(range.duration.ticks);
  return *te_types::content::ContentHash::make(fp.finish().bytes);
}

std::vector<std::uint8_t> encode(std::span<const Step> steps) {
  std::vector<std::uint8_t> out;
  // Two steps, for example, take 12 + 24 = 36 bytes.
  out.reserve(header + step_bytes * steps.size());
  out.insert(out.end(), {'S', 'T', 'A', 'B'});
  put32(out, payload_version);
  put32(out, static_cast<std::uint32_t>(steps.size()));
  for (const Step& s : steps) {
    put_float(out, s.dx);
    put_float(out, s.dy);
    put_float(out, s.rotation);
  }
  return out;
}

// Accepts a payload when tag, version and length all fit. Three steps need 48 bytes, so 47 are
// refused, while extra bytes at the end are ignored. A count of zero gives an empty motion, which
// onto_timeline later turns down.
std::optional<Motion> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < header) return std::nullopt;
  if (std::memcmp(bytes.data(), "STAB", 4) != 0 || get32(bytes.data() + 4) != payload_version) return std::nullopt;
  const std::uint64_t count = get32(bytes.data() + 8);
  // The count is limited before memory is reserved for it, and its 64-bit type keeps the
  // multiplication from wrapping.
  if (count > max_steps || bytes.size() < header + step_bytes * count) return std::nullopt;
  Motion out(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* p = bytes.data() + header + step_bytes * i;
    out[i] = Step{get_float(p), get_float(p + 4), get_float(p + 8)};
  }
  return out;
}

// Entry i includes step i, so dx values 1, 2 and -1 give 1, 3 and 2. The sums run in double to
// keep rounding errors from building up over a long clip.
Path accumulate(std::span<const Step> steps) {
  Path out;
  out.reserve(steps.size());
  double x = 0, y = 0, a = 0;
  for (const Step& s : steps) {
    x += static_cast<double>(s.dx);
    y += static_cast<double>(s.dy);
    a += static_cast<double>(s.rotation);
    out.push_back({x, y, a});
  }
  return out;
}

// Produces one sample per timeline frame from placement.start on. A clip of zero frames gives an
// empty path, whereas a time that cannot be converted gives no path at all.
std::optional<TimelinePath> onto_timeline(const Path& path, const TimeRange& analysed, const Placement& placement) {
  if (path.empty()) return std::nullopt;
  auto frames = placement.duration.rescaled_to(placement.rate);
  if (!frames || frames->ticks < 0) return std::nullopt;
  TimelinePath out{{}, placement.rate, placement.start};
  if (frames->ticks == 0) return out;
  // A clip longer than max_samples gets a path for its first part.
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(frames->ticks), max_samples);
  if (placement.rate.num() <= 0) return std::nullopt;
  // The clip's retiming answers at its source range's rate; the path counts analysed frames,
  // so the source time is brought to the analysis rate first.
  const Rational analysis_rate = analysed.start.rate;
  const std::int64_t last = static_cast<std::int64_t>(path.size() - 1);
  out.samples.reserve(static_cast<std::size_t>(n));
  for (std::uint64_t k = 0; k < n; ++k) {
    // Added in 128 bits because a start near the top of the 64-bit range could overflow.
    const __int128 tick = static_cast<__int128>(placement.start) + static_cast<__int128>(k);
    if (tick > INT64_MAX) return std::nullopt;
    auto shown = placement.retime.source_at(RationalTime{static_cast<std::int64_t>(tick), placement.rate});
    if (!shown) return std::nullopt;
    // Rounding down picks the frame on screen at that time: at 50 frames per second over an
    // analysis at 25, unretimed ticks 0 and 1 both show frame 0.
    auto frame = shown->rescaled_to_rounded(analysis_rate, Rounding::Floor);
    if (!frame) return std::nullopt;
    const __int128 i = static_cast<__int128>(frame->ticks) - analysed.start.ticks;
    // Frames outside the analysed range hold the nearest end. With an analysis starting at 100 and
    // 50 entries, frame 120 reads entry 20, 90 reads entry 0 and 200 reads entry 49.
    const auto& p = path[static_cast<std::size_t>(std::clamp<__int128>(i, 0, last))];
    out.samples.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.angle)});
  }
  return out;
}

std::expected<te_graph::node::VideoNodeRef, error::FactoryError> node(const te_timeline::compile::EffectRequest& request) {
  const auto& instance = request.instance;
  const te_fx::schema::Effect* entry = te_fx::schema::effect(instance.kind.str());
  if (!entry) return std::unexpected(fail::UnknownEffect{instance.kind.str()});
  // Fetched first, so a clip lacking its analysis reports that before any problem with the
  // parameters.
  auto path = effects::trajectory(request.source, request.profile);
  if (!path) return std::unexpected(std::move(path.error()));
  auto smoothness = effects::fixed_scalar(instance, *entry, "smoothness");
  if (!smoothness) return std::unexpected(std::move(smoothness.error()));
  auto zoom = effects::fixed_scalar(instance, *entry, "zoom");
  if (!zoom) return std::unexpected(std::move(zoom.error()));
  auto rotation = effects::fixed_bool(instance, *entry, "rotation");
  if (!rotation) return std::unexpected(std::move(rotation.error()));
  const RationalTime start{path->start, path->rate};
  auto made = te_fx::geometry::stabilise::Stabilise::make(request.identity, instance.effect_version, std::move(path->samples),
                                                          start, *smoothness, *zoom, *rotation);
  if (!made) return std::unexpected(fail::EffectVersion{instance.kind.str(), made.error().given, made.error().supported});
  return te_graph::adapt::from_kernel(std::make_shared<const te_fx::geometry::stabilise::Stabilise>(std::move(*made)));
}

}  // namespace te_factory::stabilise

namespace te_factory::effects {

namespace {
constexpr std::int64_t max_path_rate = 1000;
constexpr std::string_view path_rate_refused = "częstotliwość ścieżki poza 1–1000 kl./s";
}  // namespace

// A missing context or analysis, an unreadable payload and a failed time conversion all come back
// as no_pass; a path rate out of bounds has its own error.
std::expected<stabilise::TimelinePath, error::FactoryError> trajectory(
    const std::optional<te_timeline::compile::SourceContext>& context, const te_timeline::compile::Profile* profile) {
  if (!context) return std::unexpected(no_pass());
  const auto* stored = context->analyses.of_kind(te_timeline::analysis::AnalysisKind::Stabilisation);
  if (!stored) return std::unexpected(no_pass());
  auto steps = stabilise::decode(stored->payload.bytes());
  if (!steps) return std::unexpected(no_pass());
  const auto path = stabilise::accumulate(*steps);
  // The smoothing window grows with the path's rate: a crafted rate would have every frame
  // scan billions of samples.
  const stabilise::Rational rate = profile ? profile->frame_rate : context->range.start.rate;
  // Compares without dividing: 30000/1001 passes, as 30000 lies between 1001 and 1001000, while
  // 1/2 and 1001/1 are refused. The 128-bit product cannot overflow.
  if (rate.num() < rate.den() || static_cast<__int128>(rate.num()) > static_cast<__int128>(rate.den()) * max_path_rate)
    return std::unexpected(error::fail::BadParameter{std::string(stabilise::effect_id), "trajectory",
                                                     std::string(path_rate_refused)});
  // The clip's start as a frame number at the chosen rate; onto_timeline counts its samples from
  // here.
  auto first = context->range.start.rescaled_to_rounded(rate, te_time::time::Rounding::Floor);
  if (!first) return std::unexpected(no_pass());
  stabilise::Placement placement{context->retime, rate, first->ticks, context->range.duration};
  auto laid = stabilise::onto_timeline(path, stored->range, placement);
  if (!laid) return std::unexpected(no_pass());
  return std::move(*laid);
}

}  // namespace te_factory::effects
