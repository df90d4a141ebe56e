#include <algorithm>
#include <bit>
#include <cstdint>

#include <fmt/format.h>
#include <te_image/rows.hpp>

#include "te_factory/composite.hpp"
#include "te_factory/opacity.hpp"

namespace te_factory {

using namespace te_graph::node;  // NOLINT: the node vocabulary
using te_image::rows::HubPixel;

namespace {
std::expected<Frame, GraphError> lift(std::expected<Frame, te_image::error::ImageError> r) {
  if (!r) return std::unexpected(GraphError(std::move(r.error())));
  return std::move(*r);
}

std::expected<Frame, GraphError> scaled(const Frame& in, float o, te_image::size::Size size, PixelFormat format,
                                        const RationalTime& t, const te_image::pool::FramePool& pool) {
  return lift(te_image::rows::map_rows<1>({&in}, format, size, t, pool, [o](const HubPixel& p) {
    return HubPixel{o * p[0], o * p[1], o * p[2], o * p[3]};
  }));
}
// A frame known to be all zero bytes, in an RGBA format, at the node's size: it reads as +0 in
// every channel.
bool reads_as_zero(const Frame& f, te_image::size::Size size) {
  return f.known_clear() && f.size() == size && te_image::format::is_rgba(f.format());
}
}  // namespace

namespace opacity {

std::string Opacity::debug() const {
  return fmt::format("Opacity {{ id: {}, size: {}x{}, static: {} }}", id_.to_string(), size_.width, size_.height,
                     opacity_.is_static());
}

Fingerprinter& Opacity::fingerprint(Fingerprinter& fp) const {
  fp.tag("clip.opacity");
  opacity_.fingerprint(fp);
  return fp;
}

std::expected<Frame, GraphError> Opacity::render(const RenderContext& ctx) const {
  const double o = opacity_.sample(ctx.time);
  const Frame& in = ctx.inputs[0].current();
  if (is_full(o)) return in;
  return scaled(in, static_cast<float>(o), size_, format_, ctx.time, ctx.pool);
}

std::optional<std::size_t> Opacity::hands_on(const RationalTime& time) const {
  if (is_full(opacity_.sample(time))) return 0;
  return std::nullopt;
}

}  // namespace opacity

namespace composite {

std::string Composite::debug() const {
  return fmt::format("Composite {{ id: {}, inputs: {}, mode: {}, blend: {} }}", id_.to_string(), inputs_,
                     mode_.key(), blend_ == BlendSpace::Working ? "working" : "linear");
}

Fingerprinter& Composite::fingerprint(Fingerprinter& fp) const {
  fp.tag("composite").u64(static_cast<std::uint64_t>(mode_));
  fp.tag(blend_ == BlendSpace::Working ? "working" : "linear").u64(inputs_);
  opacity_.fingerprint(fp);
  return fp;
}

ComputeSpace Composite::computes_in() const {
  if (blend_ == BlendSpace::Linear) return te_fx::kernel::Linear{};
  return te_fx::kernel::Working{};
}

std::optional<std::size_t> Composite::hands_on(const RationalTime& time) const {
  if (inputs_ == 1 && opacity::is_full(opacity_.sample(time))) return 0;
  return std::nullopt;
}

std::expected<Frame, GraphError> Composite::render(const RenderContext& ctx) const {
  const Frame& upper = ctx.inputs[ctx.inputs.size() - 1].current();
  const Frame* lower = inputs_ >= 2 ? &ctx.inputs[0].current() : nullptr;
  return render(lower, upper, ctx.time, ctx.pool);
}

std::expected<Frame, GraphError> Composite::render(const Frame* lower, const Frame& upper, const RationalTime& time,
                                                   const te_image::pool::FramePool& pool) const {
  const double o = opacity_.sample(time);
  if (!lower) {
    if (opacity::is_full(o)) return upper;
    // Over a transparent backdrop the blend is the scaled source.
    return scaled(upper, static_cast<float>(o), size_, format_, time, pool);
  }
  const float of = static_cast<float>(o);
  const BlendMode mode = mode_;
  if (mode == BlendMode::Normal) {
    // Over or under transparent black (a track's gap) at full opacity the blend gives the other
    // frame's own bits whenever its samples are finite and none is -0 (sa or ba is +0, so each
    // channel is v + 0 + 0): checked here, as a read-only pass, before a full one that writes.
    if (of == 1.0f && format_ == PixelFormat::Rgba32F) {
      const Frame* other = reads_as_zero(*lower, size_) ? &upper : reads_as_zero(upper, size_) ? lower : nullptr;
      if (other && other->size() == size_ && te_image::rows::finite_without_negative_zero(*other))
        return other->with_pts(time);
      // An opaque frame over an opaque one gives the upper frame's bits when both are finite and
      // the upper holds no -0 (sa = ba = 1, so each channel is ±0 + sc): known only from what
      // their writers saw, since two scans would cost nearly what the blend does.
      if (upper.known_plain() && upper.known_opaque() && lower->known_plain() && lower->known_opaque() &&
          upper.size() == size_ && lower->size() == size_ && upper.format() == PixelFormat::Rgba32F &&
          lower->format() == PixelFormat::Rgba32F)
        return upper.with_pts(time);
    }
    // The commonest blend written out with the general blend's own arithmetic, step for step, so
    // that the row loop inlines it instead of calling it per pixel; the results are the same bits.
    return lift(te_image::rows::map_rows<2>({lower, &upper}, format_, size_, time, pool,
                                            [of](const HubPixel& b, const HubPixel& s) {
                                              const float sa = of * s[3], ba = b[3];
                                              const float k = sa * ba;
                                              auto channel = [&](float sc, float bc) {
                                                // x = k > 0 ? sc / sa : 0 as a mask over a division
                                                // made for every pixel: a division only under the
                                                // condition may trap, so it kept the loop scalar.
                                                const std::uint32_t keep = 0u - static_cast<std::uint32_t>(k > 0.0f);
                                                const float x = std::bit_cast<float>(std::bit_cast<std::uint32_t>(sc / sa) & keep);
                                                return bc * (1.0f - sa) + sc * (1.0f - ba) + k * x;
                                              };
                                              return HubPixel{channel(of * s[0], b[0]), channel(of * s[1], b[1]),
                                                              channel(of * s[2], b[2]), sa + ba * (1.0f - sa)};
                                            }));
  }
  return lift(te_image::rows::map_rows<2>({lower, &upper}, format_, size_, time, pool,
                                          [of, mode](const HubPixel& b, const HubPixel& s) {
                                            auto r = te_image::blend::blend(
                                                mode, {of * s[0], of * s[1], of * s[2], of * s[3]},
                                                {b[0], b[1], b[2], b[3]});
                                            return HubPixel{r.r, r.g, r.b, r.a};
                                          }));
}

std::string Matted::debug() const {
  return fmt::format("Matted {{ id: {}, source: {}, kind: {}, invert: {} }}", id_.to_string(),
                     matte_.source.to_string(), matte_.kind == te_timeline::model::MatteKind::Alpha ? "alpha" : "luma",
                     matte_.invert);
}

Fingerprinter& Matted::fingerprint(Fingerprinter& fp) const {
  return fp.tag("matte")
      .tag(matte_.kind == te_timeline::model::MatteKind::Alpha ? "alpha" : "luma")
      .u64(matte_.invert ? 1 : 0);
}

std::expected<Frame, GraphError> Matted::render(const RenderContext& ctx) const {
  const bool luma = matte_.kind == te_timeline::model::MatteKind::Luma;
  const bool invert = matte_.invert;
  return lift(te_image::rows::map_rows<2>(
      {&ctx.inputs[0].current(), &ctx.inputs[1].current()}, format_, size_, ctx.time, ctx.pool,
      [luma, invert](const HubPixel& p, const HubPixel& m) {
        float v = luma ? 0.2126f * m[0] + 0.7152f * m[1] + 0.0722f * m[2] : m[3];
        v = std::clamp(v, 0.0f, 1.0f);
        if (invert) v = 1.0f - v;
        return HubPixel{v * p[0], v * p[1], v * p[2], v * p[3]};
      }));
}

}  // namespace composite

}  // namespace te_factory
