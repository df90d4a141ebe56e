/*
 * Renders a kernel the way the tests need it and checks the frame that comes back against the
 * request: its format, size and timestamp. Frames go in and come out premultiplied; for a kernel
 * that wants straight alpha, `render` converts on both sides of the call. `render_stage` runs only
 * the per-pixel stage of a kernel, a row at a time. The other functions paint test frames, load
 * and save PNG files and read pixels back as floats, so a test can compare numbers without knowing
 * a frame's storage format.
 */
#include "te_fx/testing/harness.hpp"

#include <fstream>
#include <iterator>

#include <te_image/alpha.hpp>
#include <te_image/convert.hpp>
#include <te_image/still.hpp>

namespace te_fx::testing {

using te_image::frame::FrameBuf;

// The image error wins when there is one. The code here fills in one of the two and leaves the
// other empty.
std::string Failure::text() const { return image ? image->display() : problem; }

namespace {

// For what the harness itself finds wrong. The empty `image` lets a test tell such a finding from
// an error returned by the image library or the kernel.
Failure broken(std::string what) { return Failure{std::nullopt, std::move(what)}; }

}  // namespace

std::expected<Frame, Failure> render(const VideoKernel& kernel, std::span<const Frame> inputs, const FramePool& pool,
                                     const Options& options) {
  if (inputs.size() != kernel.input_count())
    return std::unexpected(broken("kernel takes " + std::to_string(kernel.input_count()) + " inputs, given " +
                                  std::to_string(inputs.size())));
  std::vector<PixelFormat> formats;
  for (const Frame& f : inputs) {
    if (!kernel::has(kernel.accepts(), f.format()))
      return std::unexpected(broken("kernel does not accept " + std::string(te_image::format::display(f.format()))));
    formats.push_back(f.format());
  }
  // A format set in the options wins over the kernel's own choice. `produces` is still called in
  // that case, since `value_or` evaluates its argument first.
  const PixelFormat format = options.format.value_or(kernel.produces(formats, options.demand));
  // A separate list, so putting straight-alpha frames into it leaves the caller's span alone. The
  // size and time checks further down still read `inputs`.
  std::vector<Frame> given(inputs.begin(), inputs.end());
  if (kernel.alpha()) {
    for (Frame& f : given) {
      if (!f.on_cpu()) continue;  // the kernel itself must refuse it
      auto straight = te_image::alpha::unpremultiply(f, pool);
      if (!straight) return std::unexpected(Failure{straight.error(), {}});
      f = *straight;
    }
  }
  const RationalTime time = options.time.value_or(frame_time(options.frame));
  const auto id = kernel.id().ulid();
  // The base seed, both halves of the node id and the frame number go into the seed, so repeating
  // a render with the same options repeats its noise.
  const std::uint64_t seed =
      te_image::generator::GeneratorSeed::derive(options.base_seed, id.low, id.high,
                                                 static_cast<std::uint64_t>(options.frame));
  const kernel::Request request{given, pool, options.frame, time, seed, format};
  auto out = kernel.render(request);
  if (!out) return std::unexpected(Failure{out.error(), {}});
  if (out->format() != format)
    return std::unexpected(broken("result in " + std::string(te_image::format::display(out->format())) + ", asked " +
                                  std::string(te_image::format::display(format))));
  // An explicit size comes first, then the size of the first input. With neither, `want` stays
  // empty and the size check is skipped. Given a 64x36 input and no size option, even a quarter
  // turn has to return 64x36.
  const std::optional<Size> want = options.size ? options.size
                                   : inputs.empty() ? std::nullopt
                                                    : std::optional<Size>(inputs.front().size());
  if (want && !(out->size() == *want))
    return std::unexpected(broken("result of " + std::to_string(out->size().width) + "x" +
                                  std::to_string(out->size().height) + ", expected " + std::to_string(want->width) +
                                  "x" + std::to_string(want->height)));
  // Unless the options say otherwise, a kernel with inputs must pass on the first input's
  // timestamp, and one without must stamp the time it was asked to render.
  const Stamp stamp = options.stamp.value_or(inputs.empty() ? Stamp::Render : Stamp::Input);
  const RationalTime expected_pts = stamp == Stamp::Input ? inputs.front().pts() : time;
  if (!(out->pts() == expected_pts)) return std::unexpected(broken("result stamped with another time"));
  // The kernel answered in straight colour, so this brings the result back to the premultiplied
  // form the other kernels return.
  if (kernel.alpha()) {
    auto pre = te_image::alpha::premultiply(*out, pool);
    if (!pre) return std::unexpected(Failure{pre.error(), {}});
    return *pre;
  }
  return *out;
}

std::expected<Frame, Failure> render(const VideoKernel& kernel, const Frame& input, const FramePool& pool,
                                     const Options& options) {
  return render(kernel, std::span<const Frame>(&input, 1), pool, options);
}

// Hands the pixels to the stage as they were read, with no change of alpha, and always writes
// 32-bit float. A kernel without a stage gives a failure, not a copy of the input.
std::expected<Frame, Failure> render_stage(const VideoKernel& kernel, const Frame& input, const FramePool& pool,
                                           RationalTime time) {
  auto stage = kernel.point(time);
  if (!stage) return std::unexpected(broken("kernel has no per-pixel stage"));
  auto buf = pool.acquire(PixelFormat::Rgba32F, input.size());
  if (!buf) return std::unexpected(Failure{buf.error(), {}});
  const std::uint32_t w = input.size().width;
  // One set of buffers serves all rows. `row` is interleaved RGBA, while the stage wants the
  // channels apart, hence the copying before and after it. The width is widened before the
  // multiplication so that it cannot wrap in 32 bits.
  std::vector<float> row(std::size_t{w} * 4), r(w), g(w), b(w), a(w);
  for (std::uint32_t y = 0; y < input.size().height; ++y) {
    if (auto ok = te_image::convert::read_rgba_row(input, y, row); !ok) return std::unexpected(Failure{ok.error(), {}});
    for (std::uint32_t x = 0; x < w; ++x) {
      r[x] = row[4 * x];
      g[x] = row[4 * x + 1];
      b[x] = row[4 * x + 2];
      a[x] = row[4 * x + 3];
    }
    // The stage works in place: its results are read back from the same four vectors.
    kernel::Block block{r, g, b, a};
    (*stage)(block);
    for (std::uint32_t x = 0; x < w; ++x) {
      row[4 * x] = r[x];
      row[4 * x + 1] = g[x];
      row[4 * x + 2] = b[x];
      row[4 * x + 3] = a[x];
    }
    if (auto ok = te_image::convert::write_rgba_row(*buf, y, row); !ok) return std::unexpected(Failure{ok.error(), {}});
  }
  return std::move(*buf).freeze(input.pts());
}

// The callback gives straight colour, and the frame stores it premultiplied. White at alpha 0.5 is
// therefore written as 0.5 in all four channels.
Frame painted(const FramePool& pool, Size size, const std::function<Rgba(std::uint32_t, std::uint32_t)>& colour,
              PixelFormat format, RationalTime pts) {
  FrameBuf buf = *pool.acquire_zeroed(format, size);
  std::vector<float> row(std::size_t{size.width} * 4);
  for (std::uint32_t y = 0; y < size.height; ++y) {
    for (std::uint32_t x = 0; x < size.width; ++x) {
      const Rgba c = colour(x, y);
      row[4 * x] = c.r * c.a;
      row[4 * x + 1] = c.g * c.a;
      row[4 * x + 2] = c.b * c.a;
      row[4 * x + 3] = c.a;
    }
    (void)te_image::convert::write_rgba_row(buf, y, row);
  }
  return std::move(buf).freeze(pts);
}

Frame solid(const FramePool& pool, Size size, Rgba colour, PixelFormat format, RationalTime pts) {
  return painted(pool, size, [&](std::uint32_t, std::uint32_t) { return colour; }, format, pts);
}

// `from` and `to` are straight colours too, because the generated pixels go through `painted`,
// which multiplies them by their alpha.
Frame gradient(const FramePool& pool, Size size, Rgba from, Rgba to, PixelFormat format, RationalTime pts) {
  const te_image::generator::Generator g{
      te_image::generator::Gradient{te_image::generator::GradientDirection::Horizontal, from, to}};
  return painted(pool, size, [&](std::uint32_t x, std::uint32_t y) { return g.pixel(x, y, size.width, size.height, 0); },
                 format, pts);
}

Frame checker(const FramePool& pool, Size size, std::uint32_t cell, Rgba first, Rgba second, PixelFormat format,
              RationalTime pts) {
  const te_image::generator::Generator g{te_image::generator::Checker{cell, first, second}};
  return painted(pool, size, [&](std::uint32_t x, std::uint32_t y) { return g.pixel(x, y, size.width, size.height, 0); },
                 format, pts);
}

std::expected<Frame, std::string> from_png(const std::filesystem::path& file, const FramePool& pool,
                                           RationalTime pts) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + file.string());
  // The stream-buffer iterator keeps whitespace bytes, which a formatted read would drop. The
  // extra parentheses stop the line from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto still = te_image::still::decode(bytes, pool, pts);
  if (!still) return std::unexpected(file.string() + ": " + still.error().text());
  Frame f = still->frame;
  // Only a still that reports straight alpha is multiplied, as doing it twice would darken
  // translucent pixels. It happens before the widening to float.
  if (still->straight_alpha) {
    auto pre = te_image::alpha::premultiply(f, pool);
    if (!pre) return std::unexpected(pre.error().display());
    f = *pre;
  }
  auto wide = te_image::convert::to_format(f, PixelFormat::Rgba32F, still->colour,
                                           te_image::format::ChromaSiting::Left, pool);
  if (!wide) return std::unexpected(wide.error().display());
  return *wide;
}

std::expected<void, std::string> write_png(const Frame& frame, const std::filesystem::path& file,
                                           const FramePool& pool) {
  // Narrowing to 8 bits rounds the values, so a frame written here and loaded again need not match
  // the original floats exactly.
  auto narrow = te_image::convert::to_format(frame, PixelFormat::Rgba8, te_image::still::still_colour,
                                             te_image::format::ChromaSiting::Left, pool);
  if (!narrow) return std::unexpected(narrow.error().display());
  auto png = te_image::still::encode_png(*narrow, false);
  if (!png) return std::unexpected(png.error().text());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  // One test covers both steps, since a file that failed to open also leaves the stream in a
  // failed state.
  if (!out) return std::unexpected("cannot write " + file.string());
  return {};
}

// Reads the whole row to return one pixel, so `pixels` suits larger comparisons better. Both
// coordinates must lie inside the frame.
std::array<float, 4> pixel(const Frame& frame, std::uint32_t x, std::uint32_t y) {
  std::vector<float> row(std::size_t{frame.size().width} * 4);
  (void)te_image::convert::read_rgba_row(frame, y, row);
  return {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
}

// Rows follow one another without padding: channel c of pixel (x, y) is at 4 * (w * y + x) + c. In
// a frame 48 wide, pixel (2, 1) starts at 4 * 50 = 200.
std::vector<float> pixels(const Frame& frame) {
  const std::size_t w = frame.size().width;
  std::vector<float> all(w * 4 * frame.size().height);
  for (std::uint32_t y = 0; y < frame.size().height; ++y)
    (void)te_image::convert::read_rgba_row(frame, y, std::span<float>(all).subspan(w * 4 * y, w * 4));
  return all;
}

// Asks whether the two frames share storage, not whether their pixels match. A frame that is not
// on the CPU gives false, even when compared with itself.
bool same_storage(const Frame& a, const Frame& b) {
  auto ca = a.cpu();
  auto cb = b.cpu();
  return ca && cb && (*ca)->storage() == (*cb)->storage();
}

// A frame with a size and format but no pixels in CPU memory, for testing that kernels refuse it.
Frame outside(Size size, PixelFormat format, RationalTime pts) {
  return Frame(te_image::frame::OutsideSurface{}, size, format, pts);
}

}  // namespace te_fx::testing
