#pragma once
// The graph's own nodes: conform fit and pad, format and colour conversion, the fused per-pixel
// chain, the track sequencer, and the sound channel remap.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "te_audio/channels.hpp"
#include "te_graph/node.hpp"
#include "te_image/format.hpp"
#include "te_image/resample.hpp"
#include "te_image/size.hpp"
#include "te_image/transform.hpp"
#include "te_time/range.hpp"
#include "te_types/id.hpp"

namespace te_graph::builtin {

using namespace te_graph::node;  // NOLINT: the node vocabulary
using te_image::format::ChromaSiting;
using te_image::resample::Resampler;
using te_image::size::Size;
using te_image::transform::ColourTransform;
using te_time::range::TimeRange;
using te_types::id::Ulid;

// Labels entered into identities and fingerprints ("BT.709", "BT.1886", "sRGB").
std::string_view label(te_image::colour::Primaries p);
std::string_view label(te_image::colour::TransferFunction t);
// "nearest", "triangle", "catmull-rom", "lanczos3"
std::string_view label(Resampler r);

// Scales a picture into a canvas with its proportions kept (even sides, at least 2).
class Fit final : public VideoNode {
 public:
  static Fit make(Ulid object, std::uint32_t from_width, std::uint32_t from_height, std::uint32_t canvas_width,
                  std::uint32_t canvas_height, Resampler filter);
  // The fitted size of `from` in `canvas`.
  static Size inner_size(Size from, Size canvas);

  // The colour space of the source the fit follows, passed on unchanged.
  std::optional<ColourSpace> colour;

  Size from() const { return from_; }
  Size canvas() const { return canvas_; }
  Size inner() const { return inner_; }
  Resampler filter() const { return filter_; }

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "conform.fit"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  std::uint32_t input_count() const override { return 1; }
  Residency residency() const override { return Residency::Cpu; }
  FormatSet accepts() const override { return FormatSet::full(); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat> inputs, FormatSet demand) const override;
  std::optional<ColourSpace> output_colour() const override { return colour; }
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;

 private:
  NodeId id_;
  Size from_, canvas_, inner_;
  Resampler filter_ = Resampler::CatmullRom;
};

// Centres a picture on a larger canvas of zero samples (a larger picture is cut right and below).
class Pad final : public VideoNode {
 public:
  static Pad make(Ulid object, std::uint32_t inner_width, std::uint32_t inner_height, std::uint32_t to_width,
                  std::uint32_t to_height);

  Size inner() const { return inner_; }
  Size to() const { return to_; }

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "conform.pad"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  std::uint32_t input_count() const override { return 1; }
  Residency residency() const override { return Residency::Cpu; }
  FormatSet accepts() const override {
    return FormatSet::of({PixelFormat::Rgba8, PixelFormat::Rgba16F, PixelFormat::Rgba32F});
  }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat> inputs, FormatSet demand) const override;
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;

 private:
  NodeId id_;
  Size inner_, to_;
};

// Converts pixel format and encoding.
class Convert final : public VideoNode {
 public:
  static Convert make(Ulid object, PixelFormat to, ColourSpace colour, ChromaSiting siting);

  PixelFormat to() const { return to_; }
  const ColourSpace& colour() const { return colour_; }
  ChromaSiting siting() const { return siting_; }

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "convert"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  std::uint32_t input_count() const override { return 1; }
  Residency residency() const override { return Residency::Cpu; }
  FormatSet accepts() const override { return FormatSet::full(); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat>, FormatSet) const override { return to_; }
  std::optional<ColourSpace> output_colour() const override;
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;
  std::optional<std::size_t> hands_on(const RationalTime&) const override { return 0; }

 private:
  NodeId id_;
  PixelFormat to_ = PixelFormat::Rgba32F;
  ColourSpace colour_;
  ChromaSiting siting_ = ChromaSiting::Left;
};

// Converts between two colour spaces; also a per-pixel stage.
class Colour final : public VideoNode {
 public:
  // Between two working spaces, each completed with the identity matrix and full range.
  static Colour between(Ulid object, WorkingSpace from, WorkingSpace to);
  // With an id made by the caller and full spaces (source colour conversions).
  static Colour with_id(NodeId id, ColourSpace from, ColourSpace to);

  const ColourSpace& from() const { return from_; }
  const ColourSpace& to() const { return to_; }
  const ColourTransform& transform() const { return transform_; }

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "colour"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  std::uint32_t input_count() const override { return 1; }
  Residency residency() const override { return Residency::Cpu; }
  FormatSet accepts() const override { return FormatSet::of({PixelFormat::Rgba16F, PixelFormat::Rgba32F}); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat> inputs, FormatSet demand) const override;
  std::optional<ColourSpace> output_colour() const override { return to_; }
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;
  std::shared_ptr<const Stage> point(const RationalTime& time) const override;
  std::optional<std::size_t> hands_on(const RationalTime&) const override { return 0; }

 private:
  NodeId id_;
  ColourSpace from_, to_;
  ColourTransform transform_;
};

// A chain of per-pixel nodes run in one pass over the pixels.
class Fused final : public VideoNode {
 public:
  static Fused make(std::vector<VideoNodeRef> stages);

  const std::vector<VideoNodeRef>& stages() const { return stages_; }

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "point.fused"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  std::uint32_t input_count() const override { return 1; }
  Residency residency() const override { return Residency::Cpu; }
  FormatSet accepts() const override { return FormatSet::of({PixelFormat::Rgba32F}); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat>, FormatSet) const override {
    return PixelFormat::Rgba32F;
  }
  std::optional<ColourSpace> output_colour() const override;
  std::optional<WorkingSpace> converts_to() const override;
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;
  std::optional<std::vector<VideoNodeRef>> fused_stages() const override { return stages_; }
  // When every stage does.
  std::optional<std::size_t> hands_on(const RationalTime& time) const override;

 private:
  NodeId id_;
  std::vector<VideoNodeRef> stages_;
};

// One track: at each time the input whose span contains it, else a blank picture.
class Sequencer final : public VideoNode {
 public:
  static Sequencer make(NodeId id, std::vector<TimeRange> spans, Size size, PixelFormat format);

  const std::vector<TimeRange>& spans() const { return spans_; }
  Size size() const { return size_; }
  PixelFormat format() const { return format_; }

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "track.assembly"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  std::uint32_t input_count() const override { return static_cast<std::uint32_t>(spans_.size()); }
  Residency residency() const override { return Residency::Either; }
  FormatSet accepts() const override { return FormatSet::of({format_}); }
  std::expected<PixelFormat, GraphError> produces(std::span<const PixelFormat>, FormatSet) const override {
    return format_;
  }
  std::expected<Frame, GraphError> render(const RenderContext& ctx) const override;
  // Only the inputs whose spans meet first..last; all when the times cannot be compared.
  bool needs_input(std::size_t input, const RationalTime& first, const RationalTime& last) const override;
  // The input whose span contains the time.
  std::optional<std::size_t> hands_on(const RationalTime& time) const override;

 private:
  // Whether span i contains the time, and whether it meets first..last; exact across rates.
  bool shows(std::size_t i, const RationalTime& t) const;

  // A span's bounds as ticks, when its start and duration share one rate: times at that rate
  // (the frame rate, as the walk asks) then compare as plain integers.
  struct Ticks {
    std::int64_t start = 0;
    std::int64_t end = 0;
    te_time::rational::Rational rate;
    bool usable = false;
  };
  NodeId id_;
  std::vector<TimeRange> spans_;
  std::vector<Ticks> ticks_;
  Size size_;
  PixelFormat format_ = PixelFormat::Rgba32F;
};

// Converts a sound block between channel layouts through a matrix.
class Remap final : public AudioNode {
 public:
  static Remap make(Ulid object, te_audio::channels::ChannelMatrix matrix);

  const te_audio::channels::ChannelMatrix& matrix() const { return matrix_; }

  std::string debug() const override;
  NodeId id() const override { return id_; }
  std::string_view kind_name() const override { return "remap"; }
  Fingerprinter& fingerprint(Fingerprinter& fp) const override;
  std::uint32_t input_count() const override { return 1; }
  ChannelLayout channels() const override { return matrix_.to; }
  ChannelLayout accepts() const override { return matrix_.from; }
  std::expected<te_audio::block::AudioBlock, GraphError> process(const ProcessContext& ctx) const override;

 private:
  Remap(NodeId id, te_audio::channels::ChannelMatrix m) : id_(id), matrix_(std::move(m)) {}
  NodeId id_;
  te_audio::channels::ChannelMatrix matrix_;
};

}  // namespace te_graph::builtin
