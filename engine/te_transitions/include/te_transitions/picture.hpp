#pragma once
// What the picture transitions share: two inputs (outgoing first), one pixel format in and out,
// the region they span, their easing and the blend space they mix in.
#include <cstdint>
#include <expected>
#include <span>

#include <te_fx/kernel.hpp>
#include <te_image/colour.hpp>
#include <te_image/size.hpp>
#include <te_time/range.hpp>

#include "te_transitions/curve.hpp"
#include "te_transitions/refused.hpp"

namespace te_transitions::picture {

using te_fx::kernel::ComputeSpace;
using te_fx::kernel::Fingerprinter;
using te_fx::kernel::Formats;
using te_fx::kernel::Frame;
using te_fx::kernel::ImageError;
using te_fx::kernel::PixelFormat;
using te_fx::kernel::Request;
using te_image::colour::BlendSpace;
using te_image::size::Size;
using te_time::range::TimeRange;
using te_types::id::NodeId;

// The two construction checks every transition makes: version 1 and a region with length.
std::expected<void, refused::TransitionRefused> check(std::uint32_t version, const TimeRange& region);

class PictureTransition : public te_fx::kernel::VideoKernel {
 public:
  NodeId id() const override { return id_; }
  std::uint32_t input_count() const override { return 2; }
  Formats accepts() const override { return te_fx::kernel::bit(format_); }
  PixelFormat produces(std::span<const PixelFormat>, Formats) const override { return format_; }
  ComputeSpace computes_in() const override;

  const TimeRange& region() const { return region_; }
  const curve::Ease& ease() const { return ease_; }
  Size size() const { return size_; }
  PixelFormat format() const { return format_; }
  BlendSpace blend() const { return blend_; }

 protected:
  PictureTransition(NodeId id, TimeRange region, curve::Ease ease, Size size, PixelFormat format, BlendSpace blend)
      : id_(id), region_(region), ease_(ease), size_(size), format_(format), blend_(blend) {}

  double progress_at(const Request& request) const { return curve::progress(region_, request.time, ease_); }

  // The region's start value, rate numerator and denominator and its duration value; the
  // duration's rate is not fed.
  void feed_region(Fingerprinter& fp) const;
  // "ease", in, out.
  void feed_ease(Fingerprinter& fp) const;
  // Width, height and the format's name.
  void feed_size_format(Fingerprinter& fp) const;
  // "working" or "linear".
  void feed_blend(Fingerprinter& fp) const;

  NodeId id_;
  TimeRange region_;
  curve::Ease ease_;
  Size size_;
  PixelFormat format_;
  BlendSpace blend_;
};

}  // namespace te_transitions::picture
