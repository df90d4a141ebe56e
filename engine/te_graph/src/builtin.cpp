/*
 * Implements the built-in graph nodes: scaling to a canvas, centring on it, pixel format
 * conversion, colour transform, several point stages run in one pass, picking an input by time
 * span, and audio channel remapping. Node ids come from identity data such as an object, a role
 * and an ordinal, while fingerprint feeds in settings that shape the output. Single-input renders
 * fetch their frame through first_of, work on memory from the context's pool and report failures
 * as GraphError. Colour::point supplies its transform as a planar stage, the form Fused::render
 * chains per row. The Sequencer's render, hands_on and needs_input answer from the same spans, so
 * they have to agree.
 */
#include "te_graph/builtin.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "te_graph/identity.hpp"
#include "te_image/convert.hpp"
#include "te_image/messages.hpp"
#include "te_image/rows.hpp"

namespace te_graph::builtin {

using identity::NodeIdentity;
using te_image::colour::MatrixCoefficients;
using te_image::colour::Primaries;
using te_image::colour::SignalRange;
using te_image::colour::TransferFunction;

// These strings reach Convert and Colour fingerprints and the ids made by Colour::between, so
// rewording one changes those values as well as the text.
std::string_view label(Primaries p) {
  switch (p) {
    case Primaries::Bt709: return "BT.709";
    case Primaries::Bt601_525: return "BT.601-525";
    case Primaries::Bt601_625: return "BT.601-625";
    case Primaries::Bt2020: return "BT.2020";
    case Primaries::DciP3: return "DCI-P3";
    case Primaries::DisplayP3: return "Display P3";
    case Primaries::AcesAp1: return "ACES AP1";
    case Primaries::AcesAp0: return "ACES AP0";
  }
  // Reached only for a value outside the listed enumerators. Leaving out a default case lets the
  // compiler warn when an enumerator is added without a label.
  return "BT.709";
}

// Feeds the same ids and fingerprints as the primaries label, so two transfer functions must not
// share a string.
std::string_view label(TransferFunction t) {
  switch (t) {
    case TransferFunction::Bt1886: return "BT.1886";
    case TransferFunction::Srgb: return "sRGB";
    case TransferFunction::Linear: return "linear";
    case TransferFunction::Pq: return "PQ";
    case TransferFunction::Hlg: return "HLG";
    case TransferFunction::AcesCct: return "ACEScct";
  }
  return "sRGB";
}

// Fit::fingerprint tags its filter with this text, whereas debug output uses case_name. Changing a
// string here changes the fingerprint of each Fit with that filter.
std::string_view label(Resampler r) {
  switch (r) {
    case Resampler::Nearest: return "nearest";
    case Resampler::Triangle: return "triangle";
    case Resampler::CatmullRom: return "catmull-rom";
    case Resampler::Lanczos3: return "lanczos3";
  }
  return "catmull-rom";
}

namespace {

// Spelling for debug text only; fingerprints go through label instead, so this one can change
// without touching them.
std::string_view case_name(Resampler r) {
  switch (r) {
    case Resampler::Nearest: return "Nearest";
    case Resampler::Triangle: return "Triangle";
    case Resampler::CatmullRom: return "CatmullRom";
    case Resampler::Lanczos3: return "Lanczos3";
  }
  return "CatmullRom";
}

std::string_view case_name(ChromaSiting s) {
  switch (s) {
    case ChromaSiting::Left: return "Left";
    case ChromaSiting::Centre: return "Centre";
    case ChromaSiting::TopLeft: return "TopLeft";
  }
  return "Left";
}

// Prints Some(...) or None, which keeps an absent colour distinct from any real one in debug text.
std::string optional_colour(const std::optional<ColourSpace>& c) {
  return c ? fmt::format("Some({})", te_image::colour::debug(*c)) : std::string("None");
}

// Puts the width in the high 32 bits and the height in the low 32, so no two sizes share an
// ordinal. 1920x1080 gives 1920 * 4294967296 + 1080 = 8246337209400. The widening to 64 bits has
// to come before the shift, or the width would be lost.
std::uint64_t packed(Size s) { return (std::uint64_t{s.width} << 32) + s.height; }

// Covers both a missing input list and a first input with no frames, so renders can use the result
// without further checks. The DanglingEdge carries its default node because the context does not
// say which edge was at fault.
std::expected<Frame, GraphError> first_of(const RenderContext& ctx) {
  if (ctx.inputs.empty() || ctx.inputs[0].empty()) return std::unexpected(GraphError(error::DanglingEdge{}));
  return ctx.inputs[0].current();
}

// Nodes that keep their input's format use this; with no inputs to go by, float RGBA is the
// answer.
PixelFormat first_or_float(std::span<const PixelFormat> inputs) {
  return inputs.empty() ? PixelFormat::Rgba32F : inputs.front();
}

// Lifts a te_image result into the graph's error type, moving the frame or the error instead of
// copying it.
template <class T>
std::expected<Frame, GraphError> image(std::expected<T, te_image::error::ImageError> r) {
  if (!r) return std::unexpected(GraphError(std::move(r.error())));
  return std::move(*r);
}

}  // namespace

// ---- Fit

Size Fit::inner_size(Size from, Size canvas) {
  // The contained size is rounded afterwards, so the result may differ from the exact aspect ratio
  // by a pixel per side, or more when a side is raised to 2.
  const Size contained = from.contain(canvas);
  // Even sides, at least 2, for the subsampled formats downstream.
  auto even = [](std::uint32_t x) -> std::uint32_t {
    // An odd side goes down, not up, so rounding does not push it past the canvas: 607 becomes
    // 606. A side of 1 drops to 0 and the next line lifts it to 2.
    if (x % 2 == 1) x -= 1;
    return x < 3 ? 2 : x;
  };
  return Size{even(contained.width), even(contained.height)};
}

// The inner size is worked out once here, and render, fingerprint and debug all read the stored
// value.
Fit Fit::make(Ulid object, std::uint32_t from_width, std::uint32_t from_height, std::uint32_t canvas_width,
              std::uint32_t canvas_height, Resampler filter) {
  Fit f;
  f.from_ = Size{from_width, from_height};
  f.canvas_ = Size{canvas_width, canvas_height};
  f.inner_ = inner_size(f.from_, f.canvas_);
  f.filter_ = filter;
  // The ordinal is the canvas size, so one object fitted to two canvases gets two ids. Source size
  // and filter are not part of the id; fingerprint carries them.
  f.id_ = NodeIdentity::make().object(object).role("conform.fit").ordinal(packed(f.canvas_)).finish();
  return f;
}

std::string Fit::debug() const {
  return fmt::format("Fit {{ id: {}, from: {}, canvas: {}, inner: {}, filter: {}, colour: {} }}", id_.to_string(),
                     te_image::size::debug(from_), te_image::size::debug(canvas_), te_image::size::debug(inner_),
                     case_name(filter_), optional_colour(colour));
}

Fingerprinter& Fit::fingerprint(Fingerprinter& fp) const {
  // The canvas is left out because render reads inner_ and filter_, and the canvas affects the
  // pixels only through inner_.
  return fp.u64(inner_.width).u64(inner_.height).u64(from_.width).u64(from_.height).tag(label(filter_));
}

// Scaling keeps the pixel format, so the demanded set is not consulted and no error arises here.
std::expected<PixelFormat, GraphError> Fit::produces(std::span<const PixelFormat> inputs, FormatSet) const {
  return first_or_float(inputs);
}

std::expected<Frame, GraphError> Fit::render(const RenderContext& ctx) const {
  auto in = first_of(ctx);
  if (!in) return in;
  return image(te_image::resample::scale(*in, inner_.width, inner_.height, filter_, ctx.pool));
}

// ---- Pad

Pad Pad::make(Ulid object, std::uint32_t inner_width, std::uint32_t inner_height, std::uint32_t to_width,
              std::uint32_t to_height) {
  Pad p;
  p.inner_ = Size{inner_width, inner_height};
  p.to_ = Size{to_width, to_height};
  // Same scheme as Fit with a different role, which keeps the two nodes apart when they share an
  // object and a size.
  p.id_ = NodeIdentity::make().object(object).role("conform.pad").ordinal(packed(p.to_)).finish();
  return p;
}

std::string Pad::debug() const {
  return fmt::format("Pad {{ id: {}, inner: {}, to: {} }}", id_.to_string(), te_image::size::debug(inner_),
                     te_image::size::debug(to_));
}

Fingerprinter& Pad::fingerprint(Fingerprinter& fp) const {
  return fp.u64(inner_.width).u64(inner_.height).u64(to_.width).u64(to_.height);
}

std::expected<PixelFormat, GraphError> Pad::produces(std::span<const PixelFormat> inputs, FormatSet) const {
  return first_or_float(inputs);
}

// Centres the input on a zeroed frame of size to_ by copying rows. Placement follows the size of
// the frame that actually arrives, not inner_, which serves only the fingerprint and debug text.
std::expected<Frame, GraphError> Pad::render(const RenderContext& ctx) const {
  auto in = first_of(ctx);
  if (!in) return in;
  const Size from = in->size();
  // A frame that already has the target size passes through untouched. This comes before the CPU
  // access and the plane check, so such a frame needs neither.
  if (from == to_) return in;
  auto cpu = in->cpu();
  if (!cpu) return std::unexpected(GraphError(cpu.error()));
  // The copy below handles planes[0] alone, so a multi-plane format has to be refused here or its
  // other planes would stay zero.
  if (!te_image::format::is_single_plane(in->format()))
    return std::unexpected(GraphError(te_image::error::ImageError(
        te_image::error::UnsupportedFormat{in->format(), te_image::messages::wanted_single_plane})));
  // Zeroed memory is what makes the border: the row copies never write outside the centred
  // rectangle.
  auto buf = ctx.pool.acquire_zeroed(in->format(), to_);
  if (!buf) return std::unexpected(GraphError(buf.error()));
  const auto& il = (*cpu)->layout().planes[0];
  const auto& ol = buf->layout().planes[0];
  const std::uint64_t p = il.element_bytes;
  // Half the spare width goes on the left, and an odd spare pixel ends up on the right. Testing
  // before subtracting keeps the unsigned difference from wrapping when the input is wider. A
  // 1080x606 input on 1080x1920 gets x0 = 0 and y0 = (1920 - 606) / 2 = 657.
  const std::uint32_t x0 = to_.width > from.width ? (to_.width - from.width) / 2 : 0;
  const std::uint32_t y0 = to_.height > from.height ? (to_.height - from.height) / 2 : 0;
  // An input larger than the target is cut to its left columns and top rows, since the offsets are
  // then zero and the copy stops at the smaller size.
  const std::uint64_t bytes = p * std::min(to_.width, from.width);
  const std::uint32_t rows = std::min(to_.height, from.height);
  const std::uint8_t* src = (*cpu)->data() + il.offset;
  // The horizontal offset is folded into the base pointer in bytes; the vertical one is added per
  // row below.
  std::uint8_t* dst = buf->data() + ol.offset + p * x0;
  te_image::rows::parallel_pieces(rows, [&](std::uint32_t b, std::uint32_t e) {
    // Source and destination each use their own stride, because the two buffers may pad their rows
    // differently. Pieces cover separate rows, so their writes do not overlap.
    for (std::uint32_t r = b; r < e; ++r) std::memcpy(dst + ol.stride * (y0 + r), src + il.stride * r, bytes);
  });
  return std::move(*buf).freeze(in->pts());
}

// ---- Convert

Convert Convert::make(Ulid object, PixelFormat to, ColourSpace colour, ChromaSiting siting) {
  Convert c;
  c.to_ = to;
  c.colour_ = colour;
  c.siting_ = siting;
  // The ordinal is the bit depth, so the id alone does not tell formats of equal depth apart;
  // fingerprint adds the format, colour and siting.
  c.id_ = NodeIdentity::make().object(object).role("convert").ordinal(format::bits_per_sample(to)).finish();
  return c;
}

std::string Convert::debug() const {
  return fmt::format("Convert {{ id: {}, to: {}, colour: {}, siting: {} }}", id_.to_string(),
                     te_image::format::case_name(to_), te_image::colour::debug(colour_), case_name(siting_));
}

Fingerprinter& Convert::fingerprint(Fingerprinter& fp) const {
  return fp.tag(te_image::format::display(to_))
      .tag(label(colour_.primaries))
      .tag(label(colour_.transfer))
      .u64(static_cast<std::uint64_t>(colour_.matrix))
      .u64(static_cast<std::uint64_t>(colour_.range))
      .u64(static_cast<std::uint64_t>(siting_));
}

// Describes the result as RGB: the matrix becomes Identity and, if there was a matrix to undo, the
// range becomes Full. A colour that already has the Identity matrix keeps its own range. The test
// must read colour_, since c.matrix is overwritten on the following line.
std::optional<ColourSpace> Convert::output_colour() const {
  ColourSpace c = colour_;
  c.range = colour_.matrix == MatrixCoefficients::Identity ? colour_.range : SignalRange::Full;
  c.matrix = MatrixCoefficients::Identity;
  return c;
}

std::expected<Frame, GraphError> Convert::render(const RenderContext& ctx) const {
  auto in = first_of(ctx);
  if (!in) return in;
  return image(te_image::convert::to_format(*in, to_, colour_, siting_, ctx.pool));
}

// ---- Colour

Colour Colour::with_id(NodeId id, ColourSpace from, ColourSpace to) {
  // The transform is built once, so render and point apply the same prepared object.
  Colour c;
  c.id_ = id;
  c.from_ = from;
  c.to_ = to;
  c.transform_ = ColourTransform::make(from, to);
  return c;
}

// The target's primaries and transfer are added as roles, so one object converted to two different
// spaces gets two ids. The source space is not in the id but is in the fingerprint.
Colour Colour::between(Ulid object, WorkingSpace from, WorkingSpace to) {
  const NodeId id = NodeIdentity::make()
                        .object(object)
                        .role("colour")
                        .role(label(to.primaries))
                        .role(label(to.transfer))
                        .finish();
  return with_id(id, from.as_colour_space(), to.as_colour_space());
}

std::string Colour::debug() const {
  return fmt::format("Colour {{ id: {}, from: {}, to: {} }}", id_.to_string(), te_image::colour::debug(from_),
                     te_image::colour::debug(to_));
}

Fingerprinter& Colour::fingerprint(Fingerprinter& fp) const {
  // The order from, then to, is significant: it separates a conversion from its reverse.
  for (const ColourSpace* c : {&from_, &to_})
    fp.tag(label(c->primaries)).tag(label(c->transfer)).u64(static_cast<std::uint64_t>(c->range));
  return fp;
}

// Keeps the input format when the consumer accepts it. Otherwise it takes the widest float format
// in the demand, so with both Rgba16F and Rgba32F accepted the result is the wider. If neither is
// accepted, it still answers Rgba32F and leaves the mismatch to the caller.
std::expected<PixelFormat, GraphError> Colour::produces(std::span<const PixelFormat> inputs, FormatSet demand) const {
  const PixelFormat f = first_or_float(inputs);
  if (demand.contains(f)) return f;
  return demand.intersect(FormatSet::of({PixelFormat::Rgba16F, PixelFormat::Rgba32F}))
      .widest()
      .value_or(PixelFormat::Rgba32F);
}

std::expected<Frame, GraphError> Colour::render(const RenderContext& ctx) const {
  auto in = first_of(ctx);
  if (!in) return in;
  return image(transform_.apply(*in, ctx.pool));
}

// Gives the transform as a function over planar blocks. The transform is captured by value, so the
// stage does not depend on this node staying alive. The time is ignored because the conversion is
// the same for each frame.
std::shared_ptr<const Stage> Colour::point(const RationalTime&) const {
  return std::make_shared<const Stage>([t = transform_](Block& block) {
    const std::size_t n = block.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Divides the alpha out, since the curves have to see straight colour: r = 0.25 at a = 0.5
      // gives k = 2 and r = 0.5. Zero alpha takes k = 0, which avoids a division by zero.
      const float k = block.a[i] > 0.0f ? 1.0f / block.a[i] : 0.0f;
      block.r[i] = block.r[i] * k;
      block.g[i] = block.g[i] * k;
      block.b[i] = block.b[i] * k;
    }
    // Alpha stays out of the transform; it is needed unchanged by the loop that follows.
    t.apply_channels(block.r.first(n), block.g.first(n), block.b.first(n));
    for (std::size_t i = 0; i < n; ++i) {
      // Restores premultiplied colour. Where alpha is zero this also forces the result to zero,
      // even if the transform maps black to something else.
      block.r[i] = block.r[i] * block.a[i];
      block.g[i] = block.g[i] * block.a[i];
      block.b[i] = block.b[i] * block.a[i];
    }
  });
}

// ---- Fused

Fused Fused::make(std::vector<VideoNodeRef> stages) {
  Fused f;
  NodeIdentity id = NodeIdentity::make().role("point.fused");
  for (const auto& s : stages) id = std::move(id).object(s->id());
  f.id_ = std::move(id).finish();
  f.stages_ = std::move(stages);
  return f;
}

std::string Fused::debug() const {
  std::string stages;
  for (std::size_t i = 0; i < stages_.size(); ++i) stages += (i ? ", " : "") + stages_[i]->debug();
  return fmt::format("Fused {{ id: {}, stages: [{}] }}", id_.to_string(), stages);
}

Fingerprinter& Fused::fingerprint(Fingerprinter& fp) const {
  // The count and each stage's kind name mark where one stage's data ends and the next begins, so
  // different stage lists do not run together into the same sequence.
  fp.u64(stages_.size());
  for (const auto& s : stages_) {
    fp.tag(s->kind_name());
    s->fingerprint(fp);
  }
  return fp;
}

std::optional<ColourSpace> Fused::output_colour() const {
  // The last stage decides the colour, as its output is what leaves the node.
  return stages_.empty() ? std::nullopt : stages_.back()->output_colour();
}

std::optional<WorkingSpace> Fused::converts_to() const {
  return stages_.empty() ? std::nullopt : stages_.back()->converts_to();
}

// The node passes its input through only if each stage does so at this time. The answer is then 0,
// the one input render reads. An empty list claims nothing.
std::optional<std::size_t> Fused::hands_on(const RationalTime& time) const {
  if (stages_.empty()) return std::nullopt;
  for (const auto& s : stages_)
    if (!s->hands_on(time)) return std::nullopt;
  return 0;
}

// Runs the stages row by row over planar floats, so the intermediate results never need whole
// frames. The output is Rgba32F whatever the input format.
std::expected<Frame, GraphError> Fused::render(const RenderContext& ctx) const {
  auto in = first_of(ctx);
  if (!in) return in;
  std::vector<std::shared_ptr<const Stage>> stages;
  stages.reserve(stages_.size());
  for (const auto& s : stages_) {
    // Stages are fetched once per frame, before the parallel part, so a missing one fails the
    // render before any row is touched.
    auto stage = s->point(ctx.time);
    if (!stage)
      return std::unexpected(
          GraphError(error::NodeFailed{s->id(), "węzeł miał postać punktową przy kompilacji, a nie ma jej teraz"}));
    stages.push_back(std::move(stage));
  }
  const Size size = in->size();
  // Plain acquire is enough here, because each pixel of each row is written below.
  auto out = ctx.pool.acquire(PixelFormat::Rgba32F, size);
  if (!out) return std::unexpected(GraphError(out.error()));
  using te_image::error::ImageError;
  using te_image::error::UnsupportedFormat;
  const PixelFormat in_format = in->format();
  if (!te_image::format::is_single_plane(in_format))
    return std::unexpected(
        GraphError(ImageError(UnsupportedFormat{in_format, te_image::messages::wanted_single_plane_input})));
  if (!(out->size() == size)) return std::unexpected(GraphError(ImageError(te_image::error::SizeMismatch{size, out->size()})));
  auto cpu = in->cpu();
  if (!cpu) return std::unexpected(GraphError(cpu.error()));
  const std::uint32_t width = size.width;
  const auto& il = (*cpu)->layout().planes[0];
  const auto& ol = out->layout().planes[0];
  const std::uint8_t* ibase = (*cpu)->data() + il.offset;
  std::uint8_t* obase = out->data() + ol.offset;
  const std::uint32_t channels = te_image::convert::channels_of(in_format);
  // The lambda captures locals by reference, so it relies on the call returning only after its
  // pieces are done. The stages are shared between pieces and must tolerate being called at the
  // same time.
  te_image::rows::parallel_pieces(size.height, [&](std::uint32_t b, std::uint32_t e) {
    // One scratch per batch of rows: four planes, and a float row when the input needs converting.
    std::vector<float> scratch(std::size_t{width} * 4);
    std::vector<float> hub;
    // Left empty for Rgba32F input, whose rows are read in place.
    if (in_format != PixelFormat::Rgba32F) hub.resize(std::size_t{width} * 4);
    // Four planes lie end to end in one allocation. With a width of 1920 they start at 0, 1920,
    // 3840 and 5760.
    float* r = scratch.data();
    float* g = r + width;
    float* bl = g + width;
    float* a = bl + width;
    Block block{{r, width}, {g, width}, {bl, width}, {a, width}};
    for (std::uint32_t y = b; y < e; ++y) {
      const std::uint8_t* row = ibase + il.stride * y;
      const float* src;
      if (in_format == PixelFormat::Rgba32F) {
        // Reading in place needs rows aligned for float.
        src = reinterpret_cast<const float*>(row);
      } else {
        te_image::convert::read_hub_slice(std::span(row, static_cast<std::size_t>(il.row_length())), in_format,
                                          channels, width, hub);
        src = hub.data();
      }
      // Splits interleaved RGBA into planes, the layout a Block expects.
      for (std::uint32_t x = 0; x < width; ++x) {
        r[x] = src[4 * x];
        g[x] = src[4 * x + 1];
        bl[x] = src[4 * x + 2];
        a[x] = src[4 * x + 3];
      }
      // Each stage overwrites the block that the next one reads, so list order is the order of
      // application.
      for (const auto& stage : stages) (*stage)(block);
      float* dst = reinterpret_cast<float*>(obase + ol.stride * y);
      for (std::uint32_t x = 0; x < width; ++x) {
        dst[4 * x] = r[x];
        dst[4 * x + 1] = g[x];
        dst[4 * x + 2] = bl[x];
        dst[4 * x + 3] = a[x];
      }
    }
  });
  return std::move(*out).freeze(in->pts());
}

// ---- Sequencer

Sequencer Sequencer::make(NodeId id, std::vector<TimeRange> spans, Size size, PixelFormat format) {
  Sequencer s;
  s.id_ = id;
  s.spans_ = std::move(spans);
  s.ticks_.reserve(s.spans_.size());
  for (const auto& span : s.spans_) {
    Ticks t;
    t.rate = span.start.rate;
    t.start = span.start.ticks;
    // The addition sits last on purpose: it runs only if the span is valid, uses one rate and has
    // no negative duration. Hence end holds a computed value only when usable is true, and readers
    // have to check that first.
    t.usable = span.start.valid() && span.duration.rate == span.start.rate && span.duration.ticks >= 0 &&
               !__builtin_add_overflow(span.start.ticks, span.duration.ticks, &t.end);
    // One entry per span, unusable ones included, keeps ticks_ and spans_ on the same index.
    s.ticks_.push_back(t);
  }
  s.size_ = size;
  s.format_ = format;
  return s;
}

std::string Sequencer::debug() const {
  std::string spans;
  for (std::size_t i = 0; i < spans_.size(); ++i) spans += (i ? ", " : "") + te_time::range::debug(spans_[i]);
  return fmt::format("Sequencer {{ id: {}, spans: [{}], size: {}, format: {} }}", id_.to_string(), spans,
                     te_image::size::debug(size_), te_image::format::case_name(format_));
}

Fingerprinter& Sequencer::fingerprint(Fingerprinter& fp) const {
  fp.u64(spans_.size());
  for (const auto& s : spans_)
    fp.i64(s.start.ticks)
        .i64(s.start.rate.num())
        .i64(s.start.rate.den())
        .i64(s.duration.ticks)
        .i64(s.duration.rate.num())
        .i64(s.duration.rate.den());
  return fp.u64(size_.width).u64(size_.height).tag(te_image::format::display(format_));
}

// Half-open test: a span starting at tick 100 with duration 50 shows 149 but not 150, so adjoining
// spans never both claim the cut.
bool Sequencer::shows(std::size_t i, const RationalTime& t) const {
  const Ticks& k = ticks_[i];
  if (k.usable && t.rate == k.rate) return k.start <= t.ticks && t.ticks < k.end;
  // Mixed rates or unusable ticks go through the general check, and a comparison that fails counts
  // as not shown.
  auto in = spans_[i].contains(t);
  return in && *in;
}

// The first span that contains the time wins, so order settles overlaps. The chosen frame is
// restamped with the requested time and its pixels are left alone.
std::expected<Frame, GraphError> Sequencer::render(const RenderContext& ctx) const {
  for (std::size_t i = 0; i < spans_.size() && i < ctx.inputs.size(); ++i) {
    if (!shows(i, ctx.time)) continue;
    if (ctx.inputs[i].empty()) return std::unexpected(GraphError(error::DanglingEdge{topology::node_ref(i)}));
    return ctx.inputs[i].current().with_pts(ctx.time);
  }
  // A gap is transparent black every frame: one shared cleared frame, not a clearing pass each time.
  auto blank = te_image::frame::clear_frame(ctx.pool, format_, size_, ctx.time);
  if (!blank) return std::unexpected(GraphError(blank.error()));
  return std::move(*blank);
}

// Has to pick the same input as render, so it uses the same test and the same lowest-index rule. A
// gap gives nullopt, since the cleared frame comes from no input.
std::optional<std::size_t> Sequencer::hands_on(const RationalTime& time) const {
  for (std::size_t i = 0; i < spans_.size(); ++i)
    if (shows(i, time)) return i;
  return std::nullopt;
}

// Tells the evaluator whether an input can matter for frames first to last. A wrong true costs
// extra rendering, while a wrong false would leave render without a frame it needs, so each
// doubtful case answers true.
bool Sequencer::needs_input(std::size_t input, const RationalTime& first, const RationalTime& last) const {
  if (input >= spans_.size()) return true;
  const Ticks& k = ticks_[input];
  // For the span [100, 150), frames 140 to 160 need the input, but 150 to 160 do not, because end
  // 150 is not greater than 150.
  if (k.usable && first.rate == k.rate && last.rate == k.rate) return k.start <= last.ticks && k.end > first.ticks;
  const TimeRange& span = spans_[input];
  // [start, end) meets [first, last] when start <= last and end > first.
  auto starts = te_time::time::compare(span.start, last);
  if (!starts) return true;
  if (*starts == std::strong_ordering::greater) return false;
  auto end = span.end_exclusive();
  if (!end) return true;
  auto ends = te_time::time::compare(*end, first);
  if (!ends) return true;
  return *ends == std::strong_ordering::greater;
}

// ---- Remap

Remap Remap::make(Ulid object, te_audio::channels::ChannelMatrix matrix) {
  // The ordinal is the output channel count; the coefficients are told apart by the fingerprint.
  const NodeId id = NodeIdentity::make().object(object).role("remap").ordinal(matrix.to.channel_count()).finish();
  return Remap(id, std::move(matrix));
}

std::string Remap::debug() const {
  std::string rows;
  for (std::size_t i = 0; i < matrix_.rows.size(); ++i) rows += fmt::format("{}{}", i ? ", " : "", matrix_.rows[i]);
  return fmt::format("Remap {{ id: {}, matrix: ChannelMatrix {{ from: {}, to: {}, rows: [{}] }} }}", id_.to_string(),
                     te_types::channels::to_string(matrix_.from), te_types::channels::to_string(matrix_.to), rows);
}

Fingerprinter& Remap::fingerprint(Fingerprinter& fp) const {
  fp.u64(matrix_.from.channel_count()).u64(matrix_.to.channel_count());
  // Hashes the exact bits, so 1.0f goes in as 0x3F800000 and even the smallest change of a gain
  // shows up.
  for (float c : matrix_.rows) fp.u64(std::bit_cast<std::uint32_t>(c));
  return fp;
}

std::expected<te_audio::block::AudioBlock, GraphError> Remap::process(const ProcessContext& ctx) const {
  if (ctx.inputs.empty()) return std::unexpected(GraphError(error::DanglingEdge{}));
  // The block has the output's channel count, as apply_into fills it from the first input in the
  // matrix's target layout.
  auto buf = ctx.pool.acquire(static_cast<std::uint16_t>(matrix_.to.channel_count()),
                              static_cast<std::size_t>(ctx.frames));
  if (!buf) return std::unexpected(GraphError(buf.error()));
  if (auto r = matrix_.apply_into(ctx.inputs[0], *buf); !r) return std::unexpected(GraphError(r.error()));
  return std::move(*buf).freeze(ctx.time);
}

}  // namespace te_graph::builtin
