/*
 * Reveals the incoming picture behind an edge that sweeps over a map of per-pixel values. A
 * pattern supplies the map: make computes it once when nothing in the pattern is animated, or
 * takes it from a luminance map, and otherwise render samples the shape at the request time.
 * render turns progress into an edge position and compares each pixel's value with it, giving a
 * hard or soft weight between the two inputs. A single row of values is reused for the whole
 * frame, so the rows are mixed in sequence.
 */
#include "te_transitions/wipe.hpp"

#include <cmath>
#include <new>

#include <fmt/format.h>
#include <te_fx/effect.hpp>
#include <te_image/format.hpp>

#include "rows.hpp"

namespace te_transitions::wipe {

namespace {

// Joins several lambdas into one visitor for std::visit. A pattern kind with no matching lambda
// then fails to compile instead of being missed at run time.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

// The return after the switch covers a value outside the three enumerators. The words go into the
// fingerprint, so changing one changes the identity of existing iris nodes.
std::string_view metric_tag(Metric m) {
  switch (m) {
    case Metric::Euclidean: return "euclidean";
    case Metric::Chebyshev: return "chebyshev";
    case Metric::Manhattan: return "manhattan";
  }
  return "euclidean";
}

// The names must match the iris rows of the transition table, since kind_name returns them as they
// are.
std::string_view iris_name(Metric m) {
  switch (m) {
    case Metric::Euclidean: return "talvo.transition.iris_circle";
    case Metric::Chebyshev: return "talvo.transition.iris_box";
    case Metric::Manhattan: return "talvo.transition.iris_diamond";
  }
  return "talvo.transition.iris_circle";
}

}  // namespace

// Fixes the animated parameters at time t. Luma gives nothing, because its values come from an
// image and not from a formula. make calls this at the region's start for a static pattern, and
// render calls it at the request time when no map is stored.
std::optional<ProgressShape> Pattern::shape_at(const te_time::time::RationalTime& t) const {
  namespace pm = te_image::progress_map;
  return std::visit(
      overloaded{
          [&](const pattern::Linear& p) -> std::optional<ProgressShape> {
            return ProgressShape{pm::Linear{p.angle.sample(t)}};
          },
          [&](const pattern::Iris& p) -> std::optional<ProgressShape> {
            const Point2 c = p.centre.sample(t);
            return ProgressShape{pm::Iris{p.metric, c.x, c.y}};
          },
          [&](const pattern::Blinds& p) -> std::optional<ProgressShape> {
            // make has already raised a zero count, but a Pattern can also be asked for its shape
            // without going through make.
            return ProgressShape{pm::Blinds{std::max<std::uint32_t>(p.count, 1), p.angle.sample(t)}};
          },
          [&](const pattern::Clock& p) -> std::optional<ProgressShape> {
            const Point2 c = p.centre.sample(t);
            return ProgressShape{pm::Clock{p.start_angle.sample(t), c.x, c.y}};
          },
          [&](const pattern::Barn& p) -> std::optional<ProgressShape> {
            return ProgressShape{pm::Barn{p.angle.sample(t)}};
          },
          [](const pattern::Luma&) -> std::optional<ProgressShape> { return std::nullopt; },
      },
      kind);
}

// True when the pattern looks the same at every time, which lets make store one map for all
// renders. Clock needs both its centre and its start angle to be still. Luma counts as static
// although shape_at has no shape for it.
bool Pattern::is_static() const {
  return std::visit(overloaded{
                        [](const pattern::Linear& p) { return p.angle.is_static(); },
                        [](const pattern::Iris& p) { return p.centre.is_static(); },
                        [](const pattern::Blinds& p) { return p.angle.is_static(); },
                        [](const pattern::Clock& p) { return p.centre.is_static() && p.start_angle.is_static(); },
                        [](const pattern::Barn& p) { return p.angle.is_static(); },
                        [](const pattern::Luma&) { return true; },
                    },
                    kind);
}

// The order matters here: the pattern is checked and corrected first, then moved into the node,
// and the map is computed last from the node's own copy.
std::expected<Wipe, refused::TransitionRefused> Wipe::make(NodeId id, std::uint32_t version, TimeRange region,
                                                           Pattern pattern, double ease_in, double ease_out,
                                                           double softness, std::uint32_t width, std::uint32_t height,
                                                           PixelFormat format, BlendSpace blend) {
  if (auto ok = check(version, region); !ok) return std::unexpected(ok.error());
  std::shared_ptr<const ProgressMap> still;
  if (auto* luma = std::get_if<pattern::Luma>(&pattern.kind)) {
    // A luma pattern without a map passes this check and leaves the node with no stored map.
    if (luma->map && (luma->map->width != width || luma->map->height != height))
      return std::unexpected(refused::MapSize{luma->map->width, luma->map->height, width, height});
    still = luma->map;
  } else if (auto* blinds = std::get_if<pattern::Blinds>(&pattern.kind)) {
    // Corrected before it is stored, so counts 0 and 1 give the same fingerprint and debug text.
    blinds->count = std::max<std::uint32_t>(blinds->count, 1);
  }
  // NaN has to be tested first, because std::max and std::min with this argument order would pass
  // it through.
  const double s = std::isnan(softness) ? 0.0 : std::min(std::max(softness, 0.0), 0.5);
  Wipe wipe(id, region, curve::Ease{ease_in, ease_out}, std::move(pattern), s, Size{width, height}, format, blend,
            std::move(still));
  if (!wipe.still_ && wipe.pattern_.is_static()) {
    // The pattern is static, so any time would give the same shape; the region's start is simply
    // at hand.
    if (auto shape = wipe.pattern_.shape_at(region.start)) {
      // A map that cannot be allocated leaves the pattern to be evaluated per render.
      try {
        wipe.still_ = std::make_shared<const ProgressMap>(ProgressMap::make(*shape, width, height));
      } catch (const std::bad_alloc&) {
      }
    }
  }
  return wipe;
}

// The iris is the one pattern with several names, chosen by its metric.
std::string_view Wipe::kind_name() const {
  return std::visit(overloaded{
                        [](const pattern::Linear&) -> std::string_view { return "talvo.transition.wipe"; },
                        [](const pattern::Iris& p) -> std::string_view { return iris_name(p.metric); },
                        [](const pattern::Blinds&) -> std::string_view { return "talvo.transition.blinds"; },
                        [](const pattern::Clock&) -> std::string_view { return "talvo.transition.clock"; },
                        [](const pattern::Barn&) -> std::string_view { return "talvo.transition.barn"; },
                        [](const pattern::Luma&) -> std::string_view { return "talvo.transition.luma_map"; },
                    },
                    pattern_.kind);
}

// The closing field tells whether a map is stored, which shows if render reads ready values or has
// to evaluate the pattern.
std::string Wipe::debug() const {
  using te_fx::effect::debug;
  const std::string pattern = std::visit(
      overloaded{
          [](const pattern::Linear& p) { return fmt::format("Linear {{ angle: {} }}", debug(p.angle)); },
          [](const pattern::Iris& p) {
            return fmt::format("Iris {{ metric: {}, centre: {} }}", metric_tag(p.metric), debug(p.centre));
          },
          [](const pattern::Blinds& p) {
            return fmt::format("Blinds {{ angle: {}, count: {} }}", debug(p.angle), p.count);
          },
          [](const pattern::Clock& p) {
            return fmt::format("Clock {{ centre: {}, start_angle: {} }}", debug(p.centre), debug(p.start_angle));
          },
          [](const pattern::Barn& p) { return fmt::format("Barn {{ angle: {} }}", debug(p.angle)); },
          [](const pattern::Luma& p) {
            return fmt::format("Luma {{ source: {}, invert: {} }}", p.source.to_string(), p.invert);
          },
      },
      pattern_.kind);
  return fmt::format(
      "Wipe {{ id: {}, region: {}, ease: ({}, {}), pattern: {}, softness: {}, size: {}x{}, format: {}, blend: {}, "
      "invert: {}, still: {} }}",
      id_.to_string(), te_time::range::debug(region_), ease_.in, ease_.out, pattern, softness_, size_.width,
      size_.height, te_image::format::display(format_), blend_ == BlendSpace::Linear ? "linear" : "working", invert_,
      still_ != nullptr);
}

void Wipe::fingerprint(Fingerprinter& fp) const {
  fp.tag(kind_name());
  feed_blend(fp);
  fp.u64(1);
  feed_region(fp);
  feed_ease(fp);
  // Each pattern feeds its own tag before its parameters, so two kinds with equal numbers stay
  // apart. The stored map is left out: for computed patterns it follows from the parameters and
  // size, and a failed allocation must not change the fingerprint.
  std::visit(overloaded{
                 [&](const pattern::Linear& p) {
                   fp.tag("talvo.transition.wipe");
                   p.angle.fingerprint(fp);
                 },
                 [&](const pattern::Iris& p) {
                   fp.tag(iris_name(p.metric)).tag(metric_tag(p.metric));
                   p.centre.fingerprint(fp);
                 },
                 [&](const pattern::Blinds& p) {
                   fp.tag("talvo.transition.blinds");
                   p.angle.fingerprint(fp);
                   fp.u64(p.count);
                 },
                 [&](const pattern::Clock& p) {
                   fp.tag("talvo.transition.clock");
                   p.centre.fingerprint(fp);
                   p.start_angle.fingerprint(fp);
                 },
                 [&](const pattern::Barn& p) {
                   fp.tag("talvo.transition.barn");
                   p.angle.fingerprint(fp);
                 },
                 [&](const pattern::Luma& p) {
                   // The source image's hash stands for the map's pixels.
                   fp.tag("talvo.transition.luma_map").tag(p.source.to_string()).u64(p.invert ? 1 : 0);
                 },
             },
             pattern_.kind);
  fp.f64(softness_);
  fp.u64(invert_ ? 1 : 0);
  feed_size_format(fp);
}

std::expected<Frame, ImageError> Wipe::render(const Request& request) const {
  auto in = detail::inputs(request);
  if (!in) return std::unexpected(in.error());
  const double p = progress_at(request);
  if (p <= 0.0) return *in->a;
  if (p >= 1.0) return *in->b;
  // Checked only once both pictures are to be mixed; at the ends the input is returned in whatever
  // size it has.
  if (auto ok = detail::same_size(*in->a, size_); !ok) return std::unexpected(ok.error());
  if (auto ok = detail::same_size(*in->b, size_); !ok) return std::unexpected(ok.error());

  std::optional<te_image::progress_map::Sampler> sampler;
  // Stays empty when a map is stored, and also for a luma pattern without one.
  if (!still_) {
    if (auto shape = pattern_.shape_at(request.time)) sampler = shape->sampler(size_.width, size_.height);
  }
  // One row of map values, allocated once and overwritten for each y. Because the rows share it,
  // this mix must not be handed to the split form, which calls the mix from several threads.
  auto values = detail::scratch(size_.width);
  if (!values) return std::unexpected(values.error());
  std::span<float> v(*values);

  // The edge runs from -s at the start to 1 + s at the end, so the soft band is wholly in
  // at the first frame and wholly out at the last.
  const double s = softness_;
  // With s = 0.1 the edge is at 0.2 for p = 0.25 and at 0.5 for p = 0.5.
  const float e = static_cast<float>(p * (1.0 + 2.0 * s) - s);
  const float sf = static_cast<float>(s);
  const float s2 = static_cast<float>(2.0 * s);
  // Zero softness takes its own branch, since the soft formula would divide by s2 = 0.
  const bool hard = !(sf > 0.0f);
  return detail::mix_rows(
      request, size_, format_,
      [&](std::uint32_t y, std::span<float> out, std::span<const float> a, std::span<const float> b) {
        if (still_) {
          const auto r = still_->row(y);
          // Copied because inversion changes v in place, while the stored map is constant and
          // shared. The map has the node's size, so its row fits v.
          std::copy(r.begin(), r.end(), v.begin());
        } else if (sampler) {
          sampler->row_into(y, v);
        } else {
          // With neither map nor sampler each pixel has the same value, so the whole frame
          // switches or fades together.
          std::fill(v.begin(), v.end(), 0.0f);
        }
        if (invert_) {
          // Swaps early and late: a pixel with value 0.2 is now reached at 0.8.
          for (float& x : v) x = 1.0f - x;
        }
        for (std::size_t x = 0; x < v.size(); ++x) {
          float q;
          if (hard) {
            // Pixels the edge has reached, equality included, show the incoming picture.
            q = v[x] <= e ? 1.0f : 0.0f;
          } else {
            // Spreads the change over a band of s on each side of the edge. With s = 0.1 and e =
            // 0.5, a value of 0.4 gives 1, 0.5 gives 0.5 and 0.6 gives 0.
            const float u = (e - v[x] + sf) / s2;
            q = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
            // Smooths both ends of the ramp while keeping 0, 0.5 and 1 in place; 0.25 becomes
            // about 0.156.
            q = (3.0f - 2.0f * q) * q * q;
          }
          // Alpha is mixed with the same weight as the colour channels.
          for (std::size_t c = 4 * x; c < 4 * x + 4; ++c) out[c] = a[c] + (b[c] - a[c]) * q;
        }
      },
      *in->a, *in->b);
}

}  // namespace te_transitions::wipe
