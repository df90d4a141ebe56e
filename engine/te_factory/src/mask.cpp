/*
 * Works out how strongly a mask selects each pixel and applies that to frames. Selection::of
 * converts the timeline's mask into a local form; shaped() then yields a coverage map of values
 * from drawn shapes, a colour qualifier or the input's alpha, and coverage() adds the opacity.
 * Masked uses the map to mix an untreated frame with a treated one, while ClipMask multiplies a
 * single clip by it. Both sample the animated feather and opacity at the render time, and both
 * hand back their first input when the opacity is zero.
 */
#include "te_factory/mask.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <te_image/convert.hpp>

namespace te_factory::mask {

namespace tl = te_timeline::effect;
namespace cov = te_image::coverage;

namespace {
// Merges several lambdas into one visitor for std::visit. A variant alternative without a matching
// lambda fails to compile, so a new mask source or shape can't be forgotten silently.
template <class... F>
struct Cases : F... {
  using F::operator()...;
};

CoverageOp op_of(tl::MaskOp op) {
  switch (op) {
    case tl::MaskOp::Add: return CoverageOp::Add;
    case tl::MaskOp::Subtract: return CoverageOp::Subtract;
    case tl::MaskOp::Intersect: return CoverageOp::Intersect;
  }
  // Reached only by a value outside the three enumerators, which then acts as Add.
  return CoverageOp::Add;
}

std::string_view op_tag(CoverageOp op) {
  switch (op) {
    case CoverageOp::Add: return "add";
    case CoverageOp::Subtract: return "subtract";
    case CoverageOp::Intersect: return "intersect";
  }
  return "add";
}

// Dereferences both results without testing them, so callers check cpu() on the frame first and
// keep y below its height.
std::span<const std::uint8_t> row_of(const Frame& f, std::uint32_t y) { return *(*f.cpu())->row_bytes(0, y); }
}  // namespace

// Copies the mask into types of this module, keeping the shape steps in their original order
// because they are combined in sequence. Rectangles, ellipses, feather and opacity are carried
// over unsampled, so one Selection serves every frame time.
Selection Selection::of(const tl::EffectMask& mask, Size size) {
  Selection s;
  s.source_ = std::visit(
      Cases{
          [](const tl::Qualifier& q) -> Source {
            te_fx::key::qualifier::Qualifier out;
            out.hue = {static_cast<float>(q.hue.x), static_cast<float>(q.hue.y)};
            out.hue_soft = static_cast<float>(q.hue_soft);
            out.sat = {static_cast<float>(q.sat.x), static_cast<float>(q.sat.y)};
            out.sat_soft = static_cast<float>(q.sat_soft);
            out.lum = {static_cast<float>(q.lum.x), static_cast<float>(q.lum.y)};
            out.lum_soft = static_cast<float>(q.lum_soft);
            return out;
          },
          [](const tl::AlphaSource&) -> Source { return Alpha{}; },
          [](const tl::Shapes& shapes) -> Source {
            Shapes out;
            for (const auto& step : shapes.steps) {
              Shape sh = std::visit(Cases{
                                        [](const tl::RectShape& r) -> Shape {
                                          return shape::Rect{r.centre, r.size, r.rotation, r.corner};
                                        },
                                        [](const tl::EllipseShape& e) -> Shape {
                                          return shape::Ellipse{e.centre, e.size, e.rotation};
                                        },
                                        [](const tl::PolygonShape& p) -> Shape { return shape::Polygon{p.points}; },
                                    },
                                    step.shape);
              out.emplace_back(op_of(step.op), std::move(sh));
            }
            return out;
          },
      },
      mask.source);
  s.feather_ = mask.feather;
  s.invert_ = mask.invert;
  s.opacity_ = mask.opacity;
  s.size_ = size;
  return s;
}

// Clamps the animated value, so a curve overshooting to 1.2 gives 1.0. NaN is caught first because
// std::clamp would pass it through, and 0 makes the render methods return early.
double Selection::opacity_at(const RationalTime& t) const {
  const double o = opacity_.sample(t);
  if (std::isnan(o)) return 0.0;
  return std::clamp(o, 0.0, 1.0);
}

// The comparison is false for NaN as well as for negative values, so both become 0, which means no
// feathering.
double Selection::feather_at(const RationalTime& t) const {
  const double f = feather_.sample(t);
  return f > 0.0 ? f : 0.0;
}

// Builds the coverage before opacity, in a fixed order: source, inversion, feather. Shapes are
// rasterised at the mask size without reading the input's pixels; the other two sources need the
// input in CPU memory and fail if it can't be had.
std::expected<Coverage, te_image::error::ImageError> Selection::shaped(const Frame& input, const RationalTime& time,
                                                                       double feather) const {
  Coverage c;
  if (const auto* shapes = std::get_if<Shapes>(&source_)) {
    // Starts from nothing selected; the steps then build on this map one after another.
    c = Coverage::uniform(size_.width, size_.height, 0.0f);
    for (const auto& [op, sh] : *shapes) {
      cov::CoverageShape drawn = std::visit(
          Cases{
              [&](const shape::Rect& r) {
                // Centre and size are sampled at the same time, and the size is halved because the
                // drawing type takes half extents: a width of 0.5 becomes 0.25 either side of the
                // centre.
                const auto ce = r.centre.sample(time), sz = r.size.sample(time);
                return cov::CoverageShape{cov::Rect{ce.x, ce.y, sz.x / 2, sz.y / 2, r.rotation.sample(time),
                                                    r.corner.sample(time)}};
              },
              [&](const shape::Ellipse& e) {
                const auto ce = e.centre.sample(time), sz = e.size.sample(time);
                return cov::CoverageShape{cov::Ellipse{ce.x, ce.y, sz.x / 2, sz.y / 2, e.rotation.sample(time)}};
              },
              [&](const shape::Polygon& p) {
                cov::Polygon poly;
                for (const auto& pt : p.points) poly.points.push_back({pt.x, pt.y});
                return cov::CoverageShape{std::move(poly)};
              },
          },
          sh);
      c.combine(op, Coverage::from_shape(drawn, size_.width, size_.height));
    }
  } else {
    auto ref = input.cpu();
    if (!ref) return std::unexpected(ref.error());
    const auto s = input.size();
    c.width = s.width;
    c.height = s.height;
    // Widened to size_t before multiplying, so the product isn't computed in 32 bits; the index
    // into the values below does the same.
    c.values.resize(std::size_t{s.width} * s.height);
    std::vector<float> row(std::size_t{s.width} * 4);
    const auto* q = std::get_if<te_fx::key::qualifier::Qualifier>(&source_);
    for (std::uint32_t y = 0; y < s.height; ++y) {
      te_image::convert::read_hub_slice(row_of(input, y), input.format(), te_image::convert::channels_of(input.format()),
                                        s.width, row);
      for (std::uint32_t x = 0; x < s.width; ++x) {
        const float* p = &row[std::size_t{x} * 4];
        // The qualifier judges the three colour channels; without one the source is Alpha, and the
        // fourth channel is the coverage itself.
        const float v = q ? q->coverage({p[0], p[1], p[2]}) : p[3];
        c.values[std::size_t{y} * s.width + x] = std::clamp(v, 0.0f, 1.0f);
      }
    }
  }
  // Inversion comes before the feather, so the blur works on the selection that is really used. A
  // value of 0.25 becomes 0.75.
  if (invert_)
    for (auto& v : c.values) v = 1.0f - v;
  if (feather > 0.0)
    if (auto f = c.feather(feather * size_.width); !f) return std::unexpected(f.error());
  return c;
}

std::expected<Coverage, te_image::error::ImageError> Selection::coverage(const Frame& input, const RationalTime& time,
                                                                         double feather, double opacity) const {
  auto c = shaped(input, time, feather);
  if (!c) return c;
  // At full opacity the scaling would change nothing, so it is skipped.
  if (opacity < 1.0) c->scale(static_cast<float>(opacity));
  return c;
}

// Feeds the source, feather, inversion and opacity to the hash in a fixed order; reordering the
// calls changes the resulting fingerprints. Operations go in as text tags, so they don't depend on
// the enumerators' numeric values.
void Selection::fingerprint(Fingerprinter& fp) const {
  std::visit(Cases{
                 [&](const te_fx::key::qualifier::Qualifier& q) {
                   fp.tag("qualifier").f64(q.hue.first).f64(q.hue.second).f64(q.hue_soft);
                   fp.f64(q.sat.first).f64(q.sat.second).f64(q.sat_soft);
                   fp.f64(q.lum.first).f64(q.lum.second).f64(q.lum_soft);
                 },
                 [&](const Alpha&) { fp.tag("alpha"); },
                 [&](const Shapes& shapes) {
                   // The count goes ahead of the steps, as it does for polygon points, so lists of
                   // different length can't run into the values that follow.
                   fp.tag("shapes").u64(shapes.size());
                   for (const auto& [op, sh] : shapes) {
                     fp.tag(op_tag(op));
                     std::visit(Cases{
                                    [&](const shape::Rect& r) {
                                      fp.tag("rect");
                                      r.centre.fingerprint(fp);
                                      r.size.fingerprint(fp);
                                      r.rotation.fingerprint(fp);
                                      r.corner.fingerprint(fp);
                                    },
                                    [&](const shape::Ellipse& e) {
                                      fp.tag("ellipse");
                                      e.centre.fingerprint(fp);
                                      e.size.fingerprint(fp);
                                      e.rotation.fingerprint(fp);
                                    },
                                    [&](const shape::Polygon& p) {
                                      fp.tag("polygon").u64(p.points.size());
                                      for (const auto& pt : p.points) fp.f64(pt.x).f64(pt.y);
                                    },
                                },
                                sh);
                   }
                 },
             },
             source_);
  feather_.fingerprint(fp);
  fp.u64(invert_ ? 1 : 0);
  opacity_.fingerprint(fp);
}

std::string MaskNode::debug() const {
  return fmt::format("{} {{ id: {}, size: {}x{} }}", kind_name(), id_.to_string(), mask_.size().width,
                     mask_.size().height);
}

// Input 0 is the picture before the treatment and input 1 the one after it; the coverage is
// measured on input 0, so a qualifier selects by the untreated colours.
std::expected<Frame, GraphError> Masked::render(const RenderContext& ctx) const {
  const double o = mask_.opacity_at(ctx.time);
  const Frame& before = ctx.inputs[0].current();
  // An exact comparison works because opacity_at clamps to 0. The return comes before any coverage
  // is computed or a pool frame acquired.
  if (o == 0.0) return before;
  auto c = mask_.coverage(before, ctx.time, mask_.feather_at(ctx.time), o);
  if (!c) return std::unexpected(GraphError(std::move(c.error())));
  auto out = ctx.pool.acquire(PixelFormat::Rgba32F, mask_.size());
  if (!out) return std::unexpected(GraphError(std::move(out.error())));
  if (auto m = cov::mix(*c, before, ctx.inputs[1].current(), *out); !m) return std::unexpected(GraphError(m.error()));
  return std::move(*out).freeze(ctx.time);
}

std::expected<Frame, GraphError> ClipMask::render(const RenderContext& ctx) const {
  const double o = mask_.opacity_at(ctx.time);
  const Frame& in = ctx.inputs[0].current();
  if (o == 0.0) return in;
  // Takes shaped() and not coverage(), because here the opacity must weaken the mask itself.
  // Scaling the coverage would fade the whole clip out as the opacity fell.
  auto c = mask_.shaped(in, ctx.time, mask_.feather_at(ctx.time));
  if (!c) return std::unexpected(GraphError(std::move(c.error())));
  auto ref = in.cpu();
  if (!ref) return std::unexpected(GraphError(ref.error()));
  auto out = ctx.pool.acquire(PixelFormat::Rgba32F, mask_.size());
  if (!out) return std::unexpected(GraphError(std::move(out.error())));
  const auto s = mask_.size();
  // The loop reads input rows using the mask's width and height, so the two sizes have to agree
  // before it starts.
  if (!(in.size() == s)) return std::unexpected(GraphError(te_image::error::SizeMismatch{in.size(), s}));
  const float of = static_cast<float>(o);
  std::vector<float> row(std::size_t{s.width} * 4);
  for (std::uint32_t y = 0; y < s.height; ++y) {
    te_image::convert::read_hub_slice(row_of(in, y), in.format(), te_image::convert::channels_of(in.format()), s.width,
                                      row);
    const auto cr = y < c->height ? c->row(y) : std::span<const float>{};
    const std::size_t n = std::min<std::size_t>(cr.size(), s.width);
    for (std::size_t x = 0; x < n; ++x) {
      // Weakened towards 1 as the opacity falls, so opacity 0.001 is nearly the unmasked clip.
      const float f = 1.0f - of * (1.0f - cr[x]);
      // Alpha is scaled along with the colour channels.
      for (int k = 0; k < 4; ++k) row[x * 4 + k] *= f;
    }
    auto dst = out->row_bytes_mut(0, y);
    if (!dst) return std::unexpected(GraphError(dst.error()));
    te_image::convert::write_hub_slice(*dst, PixelFormat::Rgba32F, 4, s.width, row);
  }
  return std::move(*out).freeze(ctx.time);
}

}  // namespace te_factory::mask
