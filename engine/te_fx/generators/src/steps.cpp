/*
 * Lays text out at a raster scale, places the resulting picture in the frame through an affine
 * map, and feeds what decides its look into a fingerprint. TextGenerator::admit checks and stores
 * the settings, and inside turns a frame time into time since the window's start. placement_at
 * divides by the scale the text was laid out at, so it needs the one cut returned, which may be
 * lower than the one asked for. place then warps the picture into the rectangle found by reach_of,
 * and present copies that onto a whole transparent frame.
 */
#include "te_fx/generators/steps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <te_image/convert.hpp>
#include <te_image/size.hpp>

namespace te_fx::generators {

using te_image::warp::Affine;
using te_text::layout::Align;
using te_text::layout::Direction;
using te_text::layout::TextSpec;

std::string_view counter_word(Counter counter) noexcept {
  switch (counter) {
    case Counter::Timecode: return "hh:mm:ss:ff";
    case Counter::Clock: return "hh:mm:ss.mmm";
    case Counter::Frames: return "frames";
    case Counter::Seconds: return "seconds";
  }
  // Reached only by a value that is none of the enumerators.
  return "hh:mm:ss:ff";
}

// Compares against counter_word itself, so the two directions cannot disagree. A new counter must
// be added to this list as well, or its word is not recognised. The match is exact, letter case
// included.
std::optional<Counter> counter_from_word(std::string_view word) noexcept {
  for (Counter c : {Counter::Timecode, Counter::Clock, Counter::Frames, Counter::Seconds}) {
    if (counter_word(c) == word) return c;
  }
  return std::nullopt;
}

std::string GeneratorRefused::message() const {
  if (const auto* v = version()) {
    return fmt::format("generator `{}` w wersji {}, a ten build ma {}", v->kind, v->given, v->supported);
  }
  return text()->message();
}

// Uses the largest upper bound of the two axes over the whole animation, so one layout serves
// every frame: x up to 2 and y up to 3 give 3.
double raster_scale(const Animated<Point2>& scale) noexcept {
  const auto [low, high] = scale.span();
  // NaN stands for no usable axis seen so far. If both axes are NaN it stays, and the check below
  // gives 1.0.
  double top = std::nan("");
  for (double v : {high.x, high.y}) {
    if (std::isnan(v)) continue;
    top = std::isnan(top) ? v : std::max(top, v);
  }
  if (!std::isfinite(top)) return 1.0;
  // placement_at divides by this value, so a scale animated down to 0 must not come out as 0.
  return std::clamp(top, 0.001, 64.0);
}

// Lays the text out at the wanted scale and, if the block covers more than four frames, once more
// at a lower one. Area goes with the square of the scale, hence the square root: in a 1920 by 1080
// frame a block of 7680 by 4320 is four times over the limit, so the scale is halved. The second
// block is not measured again, so the limit is approximate.
std::expected<Cut, te_text::error::TextError> cut(const TextSpec& spec, std::uint32_t width, std::uint32_t height,
                                                  const te_text::fonts::FontCatalogue& catalogue, double scale,
                                                  Layout layout) {
  const auto lay = [&](double s) {
    return layout == Layout::Exact ? te_text::layout::shape(spec.scaled(s), width, height, catalogue)
                                   : te_text::layout::shape_for_render(spec.scaled(s), width, height, catalogue);
  };
  auto first = lay(scale);
  if (!first) return std::unexpected(first.error());
  const double area = static_cast<double>(first->block_width) * static_cast<double>(first->block_height);
  const double frames4 = 4.0 * static_cast<double>(width) * static_cast<double>(height);
  // An empty block leaves here too, which keeps a zero area out of the division below.
  if (!(area > 0.0) || area <= frames4) return Cut{std::move(*first), scale};
  const double lower = std::max(scale * std::sqrt(frames4 / area), 0.001);
  auto second = lay(lower);
  if (!second) return std::unexpected(second.error());
  return Cut{std::move(*second), lower};
}

namespace {

void colour(const te_image::generator::Rgba& c, kernel::Fingerprinter& fp) {
  fp.f64(c.r).f64(c.g).f64(c.b).f64(c.a);
}

// These words go into fingerprints through look, so rewording one changes the fingerprint of every
// text using it.
std::string_view align_word(Align a) {
  switch (a) {
    case Align::Left: return "left";
    case Align::Centre: return "centre";
    case Align::Right: return "right";
    case Align::Start: return "start";
    case Align::End: return "end";
    case Align::Justify: return "justify";
  }
  return "centre";
}

std::string_view direction_word(Direction d) {
  switch (d) {
    case Direction::Auto: return "auto";
    case Direction::Ltr: return "ltr";
    case Direction::Rtl: return "rtl";
  }
  return "auto";
}

}  // namespace

// The values are fed without field names, so their order is what tells them apart. Moving, adding
// or dropping one changes the fingerprint of every spec.
kernel::Fingerprinter& look(const TextSpec& spec, kernel::Fingerprinter& fp) {
  fp.tag(spec.font.family).u64(spec.font.weight).tag(te_text::fonts::style_word(spec.font.style));
  fp.f64(spec.size).f64(spec.width);
  colour(spec.colour, fp);
  fp.f64(spec.position[0]).f64(spec.position[1]).f64(spec.anchor[0]).f64(spec.anchor[1]);
  fp.tag(align_word(spec.align)).tag(direction_word(spec.direction));
  fp.f64(spec.line_height).f64(spec.letter_spacing).u64(spec.kerning ? 1 : 0);
  const auto& st = spec.style;
  fp.f64(st.outline_width);
  colour(st.outline_colour, fp);
  fp.f64(st.shadow_offset[0]).f64(st.shadow_offset[1]).f64(st.shadow_blur);
  colour(st.shadow_colour, fp);
  colour(st.background_colour, fp);
  fp.f64(st.background_padding).f64(st.background_radius);
  return fp;
}

// The digest separates two faces that share a family name.
void feed_faces(const std::vector<te_text::fonts::FaceDescription>& faces, kernel::Fingerprinter& fp) {
  for (const auto& face : faces) {
    fp.tag(face.identity.family).bytes(face.digest.digest());
  }
}

// Moves the frame's centre to the origin, scales, rotates, moves back and then shifts by px and
// py, which are fractions of the frame. The scale is divided by raster because the picture is
// already enlarged by it. With scale 1, raster 2, no rotation, width 1920, left 860 and px 0.1,
// column 0 lands at 0.5 * (860 - 960) + 960 + 192 = 1102.
Affine placement_at(const Motion& motion, std::int32_t left, std::int32_t top, std::uint32_t width,
                    std::uint32_t height, double px, double py, double raster, const kernel::RationalTime& t) {
  const Point2 s = motion.scale.sample(t);
  const double sx = s.x / raster, sy = s.y / raster;
  const double theta = motion.rotation.sample(t) * std::numbers::pi / 180.0;
  const double cs = std::cos(theta), sn = std::sin(theta);
  const double W = width, H = height;
  // A point maps to (a*x + c*y + e, b*x + d*y + f). Scaling comes before rotation, so the stretch
  // turns with the text. With y pointing down, a positive angle turns clockwise.
  Affine m;
  m.a = sx * cs;
  m.c = -sy * sn;
  m.b = sx * sn;
  m.d = sy * cs;
  const double ox = static_cast<double>(left) - W / 2.0, oy = static_cast<double>(top) - H / 2.0;
  m.e = m.a * ox + m.c * oy + W / 2.0 + px * W;
  m.f = m.b * ox + m.d * oy + H / 2.0 + py * W;
  return m;
}

Reach reach_of(std::int32_t image_width, std::int32_t image_height, const Affine& map, std::uint32_t width,
               std::uint32_t height) {
  if (!map.is_finite() || image_width <= 0 || image_height <= 0) return {};
  // The smallest stretch of the map: a shrinking warp widens the triangle filter by its inverse,
  // so the source rectangle is widened by that many source pixels before it is mapped.
  const double a = map.a, b = map.b, c = map.c, d = map.d;
  // The largest and smallest stretch follow from the determinant and the sum of squares. For a =
  // 2, d = 0.5 and no skew: det 1, sq 4.25, disc 3.75, smax 2, smin 0.5, and so a support of 3
  // source pixels.
  const double det = std::fabs(a * d - b * c);
  const double sq = a * a + b * b + c * c + d * d;
  // When both stretches are equal, rounding can push the difference just below zero, and the root
  // would be NaN.
  const double disc = std::sqrt(std::max(0.0, sq * sq - 4.0 * det * det));
  const double smax = std::sqrt(std::max(0.0, (sq + disc) / 2.0));
  const double smin = smax > 0.0 ? det / smax : 0.0;
  // A map that flattens the picture to a line or a point reaches nothing. The negated test also
  // catches NaN.
  if (!(smin > 1e-12)) return {};
  const double support = std::max(1.0, 1.0 / smin) + 1.0;
  const double x0 = -support, y0 = -support;
  const double x1 = image_width + support, y1 = image_height + support;
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  // Under rotation or a negative scale any corner can be the outermost, so all four are mapped.
  for (auto [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
    const double X = a * x + c * y + map.e, Y = b * x + d * y + map.f;
    lx = std::min(lx, X);
    ly = std::min(ly, Y);
    hx = std::max(hx, X);
    hy = std::max(hy, Y);
  }
  // A pixel's sampling point is its centre, so one more pixel on each side keeps every centre
  // whose taps touch the picture.
  lx = std::floor(lx) - 1.0;
  ly = std::floor(ly) - 1.0;
  hx = std::ceil(hx) + 1.0;
  hy = std::ceil(hy) + 1.0;
  const double W = width, H = height;
  // Clamping comes before the casts, so they never see a negative or oversized value. A picture
  // wholly left of the frame gets 0 for both edges and is returned as empty below.
  lx = std::clamp(lx, 0.0, W);
  hx = std::clamp(hx, 0.0, W);
  ly = std::clamp(ly, 0.0, H);
  hy = std::clamp(hy, 0.0, H);
  if (!(hx > lx) || !(hy > ly)) return {};
  Reach r;
  r.x = static_cast<std::uint32_t>(lx);
  r.y = static_cast<std::uint32_t>(ly);
  r.w = static_cast<std::uint32_t>(hx) - r.x;
  r.h = static_cast<std::uint32_t>(hy) - r.y;
  return r;
}

std::expected<kernel::Frame, kernel::ImageError> transparent(std::uint32_t width, std::uint32_t height,
                                                             kernel::PixelFormat format,
                                                             const kernel::Request& request) {
  auto size = te_image::size::Size::make(width, height);
  if (!size) return std::unexpected(size.error());
  auto buf = request.pool.acquire_zeroed(format, *size);
  if (!buf) return std::unexpected(buf.error());
  return std::move(*buf).freeze(request.time);
}

// Warps only into the rectangle the picture can touch. A result without a frame is not an error:
// the map was not finite, or the picture lies outside the frame.
std::expected<Placed, kernel::ImageError> place(const te_text::raster::TextImage& image, std::uint32_t width,
                                                std::uint32_t height, kernel::PixelFormat format, const Affine& map,
                                                const kernel::Request& request) {
  Placed placed;
  if (!map.is_finite()) return placed;
  auto size = te_image::size::Size::make(static_cast<std::uint32_t>(std::max(image.width, 0)),
                                         static_cast<std::uint32_t>(std::max(image.height, 0)));
  if (!size) return std::unexpected(size.error());
  placed.reach = reach_of(image.width, image.height, map, width, height);
  if (placed.reach.empty()) return placed;
  // Every row is written below, so the buffer needs no zero fill first.
  auto buf = request.pool.acquire(format, *size);
  if (!buf) return std::unexpected(buf.error());
  // Counted in floats, four to a pixel, not in bytes.
  const std::size_t row = static_cast<std::size_t>(size->width) * 4;
  for (std::uint32_t y = 0; y < size->height; ++y) {
    std::span<const float> src(image.pixels.data() + row * y, row);
    if (auto w = te_image::convert::write_rgba_row(*buf, y, src); !w) return std::unexpected(w.error());
  }
  kernel::Frame picture = std::move(*buf).freeze(request.time);
  // The warp's output starts at the corner of the reach, not of the frame, so the map is moved
  // back by it: with e = 100 and reach.x = 97 the picture's origin lands at column 3.
  Affine shifted = map;
  shifted.e -= placed.reach.x;
  shifted.f -= placed.reach.y;
  auto out = te_image::warp::warp(picture, placed.reach.w, placed.reach.h, shifted,
                                  te_image::resample::Resampler::Triangle, false, request.pool);
  if (!out) return std::unexpected(out.error());
  placed.frame = out->with_pts(request.time);
  return placed;
}

std::expected<kernel::Frame, kernel::ImageError> present(const te_text::raster::TextImage& image, std::uint32_t width,
                                                         std::uint32_t height, kernel::PixelFormat format,
                                                         const Affine& map, const kernel::Request& request) {
  auto placed = place(image, width, height, format, map, request);
  if (!placed) return std::unexpected(placed.error());
  auto size = te_image::size::Size::make(width, height);
  if (!size) return std::unexpected(size.error());
  auto buf = request.pool.acquire_zeroed(format, *size);
  if (!buf) return std::unexpected(buf.error());
  // Without a placed frame the zeroed buffer is returned as it is, a fully transparent picture.
  if (placed->frame) {
    auto cpu = placed->frame->cpu();
    if (!cpu) return std::unexpected(cpu.error());
    const auto& plane = buf->layout().planes[0];
    const std::size_t pixel_bytes = plane.element_bytes;
    const Reach& r = placed->reach;
    for (std::uint32_t y = 0; y < r.h; ++y) {
      auto src = (*cpu)->row_bytes(0, y);
      if (!src) return std::unexpected(src.error());
      auto dst = buf->row_bytes_mut(0, r.y + y);
      if (!dst) return std::unexpected(dst.error());
      // Plain copying is enough because nothing else is drawn on the zeroed buffer. reach_of has
      // clamped the rectangle to the frame, so the offset and width stay inside the row.
      std::memcpy(dst->data() + pixel_bytes * r.x, src->data(), pixel_bytes * r.w);
    }
  }
  return std::move(*buf).freeze(request.time);
}

// Rounds down, so a glyph shows only once its whole share is reached: 10 glyphs at 0.35 give 3. A
// reveal that is NaN or infinite shows them all.
std::uint32_t visible_glyphs(std::uint32_t n, double reveal) noexcept {
  if (!std::isfinite(reveal)) return n;
  const double shown = std::floor(std::clamp(reveal, 0.0, 1.0) * static_cast<double>(n));
  return std::min<std::uint32_t>(n, static_cast<std::uint32_t>(shown));
}

kernel::RationalTime local_time(const kernel::RationalTime& time, const kernel::RationalTime& start) noexcept {
  auto t = time.checked_sub(start);
  // If the difference cannot be formed, the time is passed on unchanged instead of failing.
  return t ? *t : time;
}

// Both refusals, for the version and for the font, come before the first member is written, so a
// refused call leaves the generator as it was.
std::expected<void, GeneratorRefused> TextGenerator::admit(std::string_view kind, kernel::NodeId id,
                                                           std::uint32_t version, te_time::range::TimeRange window,
                                                           te_text::layout::TextSpec spec, Motion motion,
                                                           std::uint32_t width, std::uint32_t height,
                                                           kernel::PixelFormat format,
                                                           te_text::fonts::SharedCatalogue catalogue) {
  constexpr std::uint32_t supported = 1;
  if (version != supported) return std::unexpected(GeneratorRefused{VersionRefusal{std::string(kind), version, supported}});
  auto face = catalogue->describe(spec.font);
  if (!face) return std::unexpected(GeneratorRefused{face.error()});
  primary_ = std::move(*face);
  // Has to be read before motion is moved away below.
  raster_ = raster_scale(motion.scale);
  spec_ = std::move(spec);
  motion_ = std::move(motion);
  id_ = id;
  window_ = window;
  catalogue_ = std::move(catalogue);
  width_ = width;
  height_ = height;
  format_ = format;
  return {};
}

std::optional<kernel::RationalTime> TextGenerator::inside(const kernel::RationalTime& time) const {
  auto in = window_.contains(time);
  // A failed comparison counts as outside, just like a time beyond the window.
  if (!in || !*in) return std::nullopt;
  return local_time(time, window_.start);
}

// Starts with the generator's kind, so two kinds with the same window and look still get different
// fingerprints.
void TextGenerator::feed_window(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(1);
  fp.i64(window_.start.ticks).i64(window_.start.rate.num()).i64(window_.start.rate.den()).i64(window_.duration.ticks);
}

// Feeds the whole animation curves and not values sampled at one time, so the result describes the
// generator rather than a single frame.
void TextGenerator::feed_tail(kernel::Fingerprinter& fp) const {
  look(spec_, fp);
  motion_.position.fingerprint(fp);
  motion_.scale.fingerprint(fp);
  motion_.rotation.fingerprint(fp);
  motion_.reveal.fingerprint(fp);
  fp.u64(width_).u64(height_).tag(te_image::format::display(format_));
}

}  // namespace te_fx::generators
