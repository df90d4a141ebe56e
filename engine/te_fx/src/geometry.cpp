/*
 * Moves, crops and turns frames while keeping their size. Each render fetches the current input
 * first and passes on its error. Transform and crop then sample their parameters at the request
 * time, return the input itself when nothing would change, and return a transparent frame when no
 * picture can remain. A transform goes through one affine matrix, a crop through coverage weights
 * for columns and rows, and a turn through a mirror and quarter turns.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <te_image/orient.hpp>
#include <te_image/resample.hpp>
#include <te_image/warp.hpp>

#include "common.hpp"
#include "te_fx/geometry/crop.hpp"
#include "te_fx/geometry/orient.hpp"
#include "te_fx/geometry/transform.hpp"

namespace te_fx::geometry {

using te_image::resample::Resampler;

namespace {

// A transparent W x H frame in the negotiated format, stamped with the input's time.
std::expected<kernel::Frame, kernel::ImageError> transparent(const kernel::Frame& in, const kernel::Request& request) {
  auto out = request.pool.acquire_zeroed(request.format, in.size());
  if (!out) return std::unexpected(out.error());
  return std::move(*out).freeze(in.pts());
}

}  // namespace

namespace transform {

// Builds a matrix that scales, then rotates, about a pivot, and then shifts. Both k, measured from
// the frame centre, and p are fractions of the frame size: at width 1920, k.x = 0.5 puts the pivot
// at 960 + 960 = 1920, and p.x = 0.25 moves the picture by 480 pixels.
te_image::warp::Affine map(Point2 p, Point2 s, double degrees, Point2 k, std::uint32_t width, std::uint32_t height) {
  const double w = width, h = height;
  const double theta = degrees * std::numbers::pi / 180.0;
  const double cs = std::cos(theta), sn = std::sin(theta);
  te_image::warp::Affine m{cs * s.x, sn * s.x, -sn * s.y, cs * s.y, 0, 0};
  m = m.about(w / 2 + k.x * w, h / 2 + k.y * w);
  // Added after the pivot is applied, so neither scale nor rotation acts on the shift.
  m.e += p.x * w;
  m.f += p.y * w;
  return m;
}

std::expected<Transform, kernel::VersionRefused> Transform::make(te_types::id::NodeId id, std::uint32_t version,
                                                                 Animated<Point2> position, Animated<Point2> scale,
                                                                 Animated<double> rotation, Animated<Point2> anchor) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Transform(id, std::move(position), std::move(scale), std::move(rotation), std::move(anchor));
}

std::string Transform::debug() const {
  return fmt::format("Transform {{ id: {}, position: {}, scale: {}, rotation: {}, anchor: {} }}", id_.to_string(),
                     effect::debug(position_), effect::debug(scale_), effect::debug(rotation_),
                     effect::debug(anchor_));
}

void Transform::fingerprint(kernel::Fingerprinter& fp) const {
  // The extra tag names the filter that render passes to warp. A change of filter there needs a
  // new tag here, or old and new results would share a fingerprint.
  fp.tag(kind_name()).u64(effect::version_one).tag("catmull-rom");
  position_.fingerprint(fp);
  scale_.fingerprint(fp);
  rotation_.fingerprint(fp);
  anchor_.fingerprint(fp);
}

std::expected<kernel::Frame, kernel::ImageError> Transform::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const kernel::Frame& frame = **in;
  const auto& t = request.time;
  const Point2 p = position_.sample(t), s = scale_.sample(t), k = anchor_.sample(t);
  const double theta = rotation_.sample(t);
  // Without rotation or scaling the pivot has no effect, so the anchor is not tested. Rotation is
  // compared as sampled: 360 degrees still goes through the warp.
  if (p == Point2{0, 0} && theta == 0.0 && s == Point2{1, 1}) return frame;
  // The determinant of the matrix is s.x * s.y, so a scale near zero on either axis flattens the
  // picture and leaves no usable inverse. The test takes the magnitude because a negative scale is
  // a valid mirror.
  if (std::fabs(s.x) < 1e-9 || std::fabs(s.y) < 1e-9) return transparent(frame, request);
  const auto m = map(p, s, theta, k, frame.size().width, frame.size().height);
  return detail::guarded(frame, [&]() {
    return detail::as_requested(te_image::warp::warp(frame, frame.size().width, frame.size().height, m,
                                                     Resampler::CatmullRom, false, request.pool),
                                request);
  });
}

}  // namespace transform

namespace crop {

// Share of pixel i that lies inside the kept span, which runs from near * n to n - far * n. With n
// = 10 and near = 0.25 the span starts at 2.5: pixel 1 gives 2 - 2.5, clamped to 0, pixel 2 gives
// 3 - 2.5 = 0.5, and pixel 3 gives 1.
double cover(std::uint32_t i, std::uint32_t n, double near, double far) {
  const double x = i, len = n;
  return std::clamp(std::min(x + 1.0, len - far * len) - std::max(near * len, x), 0.0, 1.0);
}

std::expected<Crop, kernel::VersionRefused> Crop::make(te_types::id::NodeId id, std::uint32_t version,
                                                       Animated<double> left, Animated<double> right,
                                                       Animated<double> top, Animated<double> bottom) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Crop(id, std::move(left), std::move(right), std::move(top), std::move(bottom));
}

std::string Crop::debug() const {
  return fmt::format("Crop {{ id: {}, left: {}, right: {}, top: {}, bottom: {} }}", id_.to_string(),
                     effect::debug(left_), effect::debug(right_), effect::debug(top_), effect::debug(bottom_));
}

void Crop::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  left_.fingerprint(fp);
  right_.fingerprint(fp);
  top_.fingerprint(fp);
  bottom_.fingerprint(fp);
}

std::expected<kernel::Frame, kernel::ImageError> Crop::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const kernel::Frame& frame = **in;
  const auto& time = request.time;
  const double l = detail::positive(left_.sample(time)), r = detail::positive(right_.sample(time)),
               t = detail::positive(top_.sample(time)), b = detail::positive(bottom_.sample(time));
  if (l == 0.0 && r == 0.0 && t == 0.0 && b == 0.0) return frame;
  // The margins meet or cross, so no pixel is kept.
  if (l + r >= 1.0 || t + b >= 1.0) return transparent(frame, request);
  const std::uint32_t w = frame.size().width, h = frame.size().height;
  auto columns = detail::scratch(w);
  if (!columns) return std::unexpected(columns.error());
  // Column weights are the same in each row, so they are worked out once and multiplied by the row
  // weight below. A corner pixel with half its width and half its height kept gets 0.5 * 0.5 =
  // 0.25.
  for (std::uint32_t x = 0; x < w; ++x) (*columns)[x] = static_cast<float>(cover(x, w, l, r));
  return detail::each_row(frame, request, [&](std::uint32_t y, std::span<float> row) {
    const float cy = static_cast<float>(cover(y, h, t, b));
    if (cy == 0.0f) {
      std::fill(row.begin(), row.end(), 0.0f);
      return;
    }
    for (std::uint32_t x = 0; x < w; ++x) {
      const float v = (*columns)[x] * cy;
      if (v == 1.0f) continue;
      // Alpha takes the same weight as colour, so the two stay in proportion along a soft edge.
      for (int c = 0; c < 4; ++c) row[4 * x + c] = row[4 * x + c] * v;
    }
  });
}

}  // namespace crop

namespace orient {

std::string_view id_of(Turn turn) {
  static constexpr std::string_view ids[] = {"talvo.geometry.flip_h", "talvo.geometry.flip_v",
                                             "talvo.geometry.rotate_90", "talvo.geometry.rotate_180",
                                             "talvo.geometry.rotate_270"};
  // The enumerator's value is the index, so the table must follow the order of Turn, and a new
  // turn needs an entry or the read runs past the end. The table of names in debug has the same
  // rule.
  return ids[static_cast<std::size_t>(turn)];
}

std::expected<Orient, kernel::VersionRefused> Orient::make(te_types::id::NodeId id, std::uint32_t version, Turn turn) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  return Orient(id, turn);
}

std::string Orient::debug() const {
  static constexpr std::string_view names[] = {"FlipHorizontal", "FlipVertical", "Rotate90", "Rotate180",
                                               "Rotate270"};
  return fmt::format("Orient {{ id: {}, turn: {} }}", id_.to_string(), names[static_cast<std::size_t>(turn_)]);
}

void Orient::fingerprint(kernel::Fingerprinter& fp) const { fp.tag(kind_name()).u64(effect::version_one); }

std::expected<kernel::Frame, kernel::ImageError> Orient::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const kernel::Frame& frame = **in;
  bool mirror = false;
  std::uint8_t turns = 0;
  switch (turn_) {
    case Turn::FlipHorizontal: mirror = true; break;
    // The mirror takes x to w - 1 - x, and the half turn takes it back while sending y to h - 1 -
    // y, so only the rows end up reversed.
    case Turn::FlipVertical: mirror = true; turns = 2; break;
    case Turn::Rotate90: turns = 1; break;
    case Turn::Rotate180: turns = 2; break;
    case Turn::Rotate270: turns = 3; break;
  }
  return detail::guarded(frame, [&]() -> std::expected<kernel::Frame, kernel::ImageError> {
    auto turned = te_image::orient::orient(frame, mirror, te_image::orient::QuarterTurn{turns}, request.pool);
    if (!turned) return turned;
    // An odd number of quarter turns swaps the sides: 1920 x 1080 becomes 1080 x 1920. Scaling
    // restores the input's size; flips and half turns keep it and skip the resampling.
    if (turns == 1 || turns == 3)
      turned = te_image::resample::scale_into(*turned, frame.size().width, frame.size().height,
                                              Resampler::CatmullRom, request.pool);
    return detail::as_requested(std::move(turned), request);
  });
}

}  // namespace orient

}  // namespace te_fx::geometry
