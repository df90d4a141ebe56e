/*
 * Turns a geometric shape or the luma of a frame into per-pixel values from 0 to 1.
 * ProgressShape::sampler does the trigonometry and scaling once for a given size, so that
 * Sampler::at needs only a pixel position. ProgressMap::make fills its rows through
 * Sampler::row_into, while from_luma bypasses the sampler and reads the frame row by row. Both
 * store rows back to back without padding, which row relies on.
 */
#include "te_image/progress_map.hpp"

#include <algorithm>
#include <cmath>

#include "te_image/convert.hpp"
#include "te_image/detail/check.hpp"
#include "te_image/messages.hpp"

namespace te_image::progress_map {

namespace {

constexpr double deg = 0.017453292519943295;

double metric_distance(Metric m, double dx, double dy) {
  switch (m) {
    case Metric::Euclidean: return std::hypot(dx, dy);
    case Metric::Chebyshev: return std::max(std::fabs(dx), std::fabs(dy));
    case Metric::Manhattan: return std::fabs(dx) + std::fabs(dy);
  }
  return 0;
}

float clamp01(double v) {
  if (!(v > 0.0)) return 0.0f;  // NaN included
  return v < 1.0 ? static_cast<float>(v) : 1.0f;
}

}  // namespace

Sampler ProgressShape::sampler(std::uint32_t W, std::uint32_t H) const {
  Sampler s;
  s.width_ = W;
  s.height_ = H;
  const double w = W == 0 ? 1.0 : W;
  s.scale_ = 1.0 / w;
  s.ox_ = W / 2.0;
  s.oy_ = H / 2.0;
  auto direction = [&](double angle) {
    const double a = angle * deg;
    s.c_ = std::cos(a);
    s.s_ = std::sin(a);
    // The frame's extent along the direction is |c| + |s| * H / w, and k_ is its reciprocal, so
    // opposite corners land on 0 and 1. At 90 degrees in a 200x100 frame k_ is 2, and py from
    // -0.25 to 0.25 maps to 0 to 1.
    s.k_ = w / (std::fabs(s.c_) * w + std::fabs(s.s_) * H);
  };
  if (const auto* l = std::get_if<Linear>(&kind)) {
    s.kind_ = Sampler::Kind::Linear;
    direction(l->angle);
  } else if (const auto* b = std::get_if<Blinds>(&kind)) {
    s.kind_ = Sampler::Kind::Blinds;
    direction(b->angle);
    s.count_ = b->count == 0 ? 1.0 : static_cast<double>(b->count);
  } else if (const auto* n = std::get_if<Barn>(&kind)) {
    s.kind_ = Sampler::Kind::Barn;
    direction(n->angle);
  } else if (const auto* i = std::get_if<Iris>(&kind)) {
    s.kind_ = Sampler::Kind::Iris;
    s.cx_ = i->x;
    s.cy_ = i->y;
    s.metric_ = i->metric;
    const double hy = H / (2.0 * w);
    double d = 0;
    // The farthest corner sets the scale, so an off-centre iris still covers the whole frame by
    // the time it reaches 1.
    for (double cxr : {-0.5, 0.5})
      for (double cyr : {-hy, hy}) d = std::max(d, metric_distance(i->metric, cxr - i->x, cyr - i->y));
    s.k_ = 1.0 / d;
  } else {
    const auto& c = std::get<Clock>(kind);
    s.kind_ = Sampler::Kind::Clock;
    s.cx_ = c.x;
    s.cy_ = c.y;
    s.start_ = c.start;
  }
  return s;
}

float Sampler::at(std::uint32_t x, std::uint32_t y) const {
  // Pixel centres relative to the frame centre, with both axes in frame widths so that circles
  // stay round.
  const double px = (x + 0.5 - ox_) * scale_, py = (y + 0.5 - oy_) * scale_;
  switch (kind_) {
    case Kind::Linear: return clamp01((px * c_ + py * s_) * k_ + 0.5);
    case Kind::Blinds: {
      const double v = ((px * c_ + py * s_) * k_ + 0.5) * count_;
      // Keeping only the fraction restarts the ramp in each band: with 4 blinds, 0.3 becomes 1.2
      // and then 0.2.
      return clamp01(v - std::floor(v));
    }
    case Kind::Barn: return clamp01(std::fabs((px * c_ + py * s_) * k_ + 0.5 - 0.5) * 2);
    case Kind::Iris: return clamp01(k_ * metric_distance(metric_, px - cx_, py - cy_));
    case Kind::Clock: {
      // Rows grow downwards, so adding 90 puts zero straight up and runs clockwise; with start_ at
      // 0, a point to the right gives 90 and so 0.25.
      const double g = std::atan2(py - cy_, px - cx_) * 57.29577951308232 + 90 - start_;
      double r = std::fmod(g, 360.0);
      // fmod keeps the sign of g, so negative angles are wrapped here.
      if (r < 0) r += 360.0;
      return clamp01(r / 360.0);
    }
  }
  return 0.0f;
}

void Sampler::row_into(std::uint32_t y, std::span<float> out) const {
  detail::check(out.size() == width_, "progress row of another width than its sampler");
  for (std::uint32_t x = 0; x < width_; ++x) out[x] = at(x, y);
}

ProgressMap ProgressMap::make(const ProgressShape& shape, std::uint32_t width, std::uint32_t height) {
  ProgressMap m;
  m.width = width;
  m.height = height;
  m.values.resize(std::size_t{width} * height);
  const Sampler s = shape.sampler(width, height);
  for (std::uint32_t y = 0; y < height; ++y) s.row_into(y, std::span(m.values).subspan(std::size_t{y} * width, width));
  return m;
}

std::span<const float> ProgressMap::row(std::uint32_t y) const {
  detail::check(y < height, "progress map row outside the map");
  return std::span(values).subspan(std::size_t{y} * width, width);
}

std::expected<ProgressMap, error::ImageError> ProgressMap::from_luma(const frame::Frame& frame, bool invert) {
  const format::PixelFormat f = frame.format();
  if (!format::is_single_plane(f)) return std::unexpected(error::UnsupportedFormat{f, messages::wanted_single_plane_input});
  auto cpu = frame.cpu();
  if (!cpu) return std::unexpected(cpu.error());
  ProgressMap m;
  m.width = frame.size().width;
  m.height = frame.size().height;
  m.values.resize(std::size_t{m.width} * m.height);
  std::vector<float> hub(std::size_t{m.width} * 4, 0.0f);
  for (std::uint32_t y = 0; y < m.height; ++y) {
    auto r = convert::read_hub_row(**cpu, f, convert::channels_of(f), y, m.width, hub);
    if (!r) return std::unexpected(r.error());
    for (std::uint32_t x = 0; x < m.width; ++x) {
      // Rec. 709 luma weights. Clamping comes before the inversion, so NaN becomes 0, or 1 when
      // inverted.
      const float l = clamp01(0.2126f * hub[4 * x] + 0.7152f * hub[4 * x + 1] + 0.0722f * hub[4 * x + 2]);
      m.values[std::size_t{y} * m.width + x] = invert ? 1.0f - l : l;
    }
  }
  return m;
}

}  // namespace te_image::progress_map
