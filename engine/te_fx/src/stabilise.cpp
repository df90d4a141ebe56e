/*
 * Steadies a shaky shot by moving each frame from its recorded camera position to a smoothed one.
 * The trajectory holds one sample per tick of the start time's rate; render turns the request's
 * time into an index, correction gives the shift and turn for that sample, and zoom_for gives the
 * enlargement meant to hide the uncovered edges. Shifts are fractions of the frame width on both
 * axes, and turns are degrees. The automatic zoom is one value for the whole path, so the picture
 * does not pulse, and it is cached per frame size behind a lock.
 */
#include "te_fx/geometry/stabilise.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <te_image/warp.hpp>

#include "common.hpp"

namespace te_fx::geometry::stabilise {

namespace {

// Clamped into [lo, hi]; NaN gives lo.
double bounded(double v, double lo, double hi) { return v >= lo ? std::min(v, hi) : lo; }

}  // namespace

std::expected<Stabilise, kernel::VersionRefused> Stabilise::make(te_types::id::NodeId id, std::uint32_t version,
                                                                 std::vector<Sample> trajectory,
                                                                 te_time::time::RationalTime start,
                                                                 double smoothness, double zoom, bool rotation) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  Stabilise s;
  s.id_ = id;
  te_types::fingerprint::Fingerprinter fp("stabilise.trajectory");
  // Hashed once here, before the samples are moved away, so that fingerprint need not walk the
  // path again.
  fp.u64(trajectory.size());
  for (const Sample& p : trajectory) fp.f64(p.x).f64(p.y).f64(p.r);
  s.digest_ = fp.finish();
  s.trajectory_ = std::move(trajectory);
  s.start_ = start;
  // Zero smoothness, which NaN also becomes, means no correction; zero zoom means automatic.
  s.smoothness_ = bounded(smoothness, 0.0, 1.0);
  s.zoom_ = bounded(zoom, 0.0, 0.3);
  s.rotation_ = rotation;
  s.cache_ = std::make_shared<ZoomCache>();
  return s;
}

std::string Stabilise::debug() const {
  return fmt::format(
      "Stabilise {{ id: {}, trajectory: {} samples, start: {} at {}/{}, smoothness: {}, zoom: {}, rotation: {}, "
      "digest: {} }}",
      id_.to_string(), trajectory_.size(), start_.ticks, start_.rate.num(), start_.rate.den(), smoothness_, zoom_,
      rotation_, te_types::fingerprint::debug(digest_));
}

void Stabilise::fingerprint(kernel::Fingerprinter& fp) const {
  // The tag names the resampler that render uses, so the two must change together.
  fp.tag(kind_name()).u64(effect::version_one).tag("catmull-rom").fingerprint(digest_).i64(start_.ticks);
  fp.f64(smoothness_).f64(zoom_).boolean(rotation_);
}

double Stabilise::rate() const {
  return static_cast<double>(start_.rate.num()) / static_cast<double>(start_.rate.den());
}

Correction Stabilise::correction(std::uint64_t index, double rate) const {
  if (trajectory_.empty()) return {};
  const std::uint64_t last = trajectory_.size() - 1;
  const std::uint64_t at = std::min(index, last);
  const Sample& c = trajectory_[at];
  // Window half-width in frames: at 25 frames a second and smoothness 0.5, w is 25 and the
  // Gaussian's sigma, w / 2, is 12.5 frames. Under one frame there is nothing to smooth over; the
  // negated test also catches NaN.
  const double w = rate * (2.0 * smoothness_);
  if (!(w >= 1.0)) return {};
  const std::int64_t n = static_cast<std::int64_t>(std::min(std::ceil(w), static_cast<double>(max_window)));
  double sum = 0, sx = 0, sy = 0, sr = 0;
  for (std::int64_t i = -n; i <= n; ++i) {
    // Past either end the first or last sample is repeated, so the window keeps its full weight
    // there.
    const std::int64_t j = std::clamp<std::int64_t>(static_cast<std::int64_t>(at) + i, 0, static_cast<std::int64_t>(last));
    const double h = static_cast<double>(i) / (w * 0.5);
    const double weight = std::exp(-0.5 * h * h);
    const Sample& s = trajectory_[static_cast<std::size_t>(j)];
    sum += weight;
    sx += weight * static_cast<double>(s.x);
    sy += weight * static_cast<double>(s.y);
    sr += weight * static_cast<double>(s.r);
  }
  // Smoothed position minus actual one. The middle sample weighs 1, so sum is never zero.
  return {sx / sum - c.x, sy / sum - c.y, rotation_ ? sr / sum - c.r : 0.0};
}

double Stabilise::automatic_zoom(std::uint32_t width, std::uint32_t height) const {
  const double W = width, H = height, rate_ = rate();
  double z = 1.0;
  for (std::uint64_t i = 0; i < trajectory_.size(); ++i) {
    const Correction c = correction(i, rate_);
    const double theta = c.dr * std::numbers::pi / 180.0;
    // Scale at which the turned frame still covers its own outline; at 1 degree on 1920x1080 it is
    // about 1.031.
    const double q =
        std::max(std::max(std::cos(theta) + std::sin(std::fabs(theta)) * H / W,
                          std::cos(theta) + std::sin(std::fabs(theta)) * W / H),
                 1.0);
    // A shift uncovers one side, but zooming about the centre grows both, hence the factor 2: dx
    // 0.02 needs 1.04. As dy is in widths, W / H turns it into heights.
    const double m = std::max(1.0 + 2.0 * std::fabs(c.dx), 1.0 + 2.0 * std::fabs(c.dy) * W / H);
    z = std::max(z, q * m);
  }
  return std::min(z, max_zoom);
}

double Stabilise::zoom_for(std::uint32_t width, std::uint32_t height) const {
  if (zoom_ > 0.0) return 1.0 + zoom_;
  // The automatic zoom scans the whole path; it depends only on the node and the frame size.
  std::lock_guard guard(cache_->lock);
  // The 1.0 is a placeholder; the lock is held until the scan has replaced it, so no other thread
  // reads it.
  auto [it, fresh] = cache_->by_size.try_emplace({width, height}, 1.0);
  if (fresh) it->second = automatic_zoom(width, height);
  return it->second;
}

std::expected<kernel::Frame, kernel::ImageError> Stabilise::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const kernel::Frame& frame = **in;
  if (trajectory_.empty()) return frame;
  auto at = request.time.rescaled_to(start_.rate);
  if (!at) return frame;
  const std::int64_t last = static_cast<std::int64_t>(trajectory_.size() - 1);
  // The difference of two 64-bit tick counts can overflow 64 bits, so it is taken in 128 and
  // clamped before narrowing. With start at tick 100, tick 90 uses sample 0 and tick 130 sample
  // 30.
  const __int128 offset = static_cast<__int128>(at->ticks) - start_.ticks;
  const auto index = static_cast<std::uint64_t>(std::clamp<__int128>(offset, 0, last));
  const Correction c = correction(index, rate());
  const std::uint32_t W = frame.size().width, H = frame.size().height;
  return detail::guarded(frame, [&]() -> std::expected<kernel::Frame, kernel::ImageError> {
    const double z = zoom_for(W, H);
    // 1/19200 of the width is a tenth of a pixel at 1920, too little to be worth resampling the
    // frame.
    if (std::fabs(c.dx) < 1.0 / 19200 && std::fabs(c.dy) < 1.0 / 19200 && z == 1.0 && c.dr == 0.0) return frame;
    const double theta = c.dr * std::numbers::pi / 180.0;
    te_image::warp::Affine m{z * std::cos(theta), z * std::sin(theta), -z * std::sin(theta), z * std::cos(theta), 0, 0};
    m = m.about(W / 2.0, H / 2.0);
    // The shift is added to the finished matrix, so z does not scale it. Both axes use W because
    // dy is a fraction of the width too.
    m.e += c.dx * W;
    m.f += c.dy * W;
    return detail::as_requested(
        te_image::warp::warp(frame, W, H, m, te_image::resample::Resampler::CatmullRom, true, request.pool), request);
  });
}

}  // namespace te_fx::geometry::stabilise
