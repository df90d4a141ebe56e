/*
 * Holds what the picture transitions share. Their make methods call check first, so a node is
 * built only for version 1 and a region of positive length. Their fingerprint methods combine the
 * feed helpers, and the blend setting selects the compute space.
 */
#include "te_transitions/picture.hpp"

#include <te_image/format.hpp>

namespace te_transitions::picture {

std::expected<void, refused::TransitionRefused> check(std::uint32_t version, const TimeRange& region) {
  if (version != 1) return std::unexpected(refused::VersionRefused{version, 1});
  if (region.duration.ticks <= 0) return std::unexpected(refused::EmptyRegion{});
  return {};
}

ComputeSpace PictureTransition::computes_in() const {
  if (blend_ == BlendSpace::Linear) return te_fx::kernel::Linear{};
  return te_fx::kernel::Working{};
}

void PictureTransition::feed_region(Fingerprinter& fp) const {
  fp.i64(region_.start.ticks).i64(region_.start.rate.num()).i64(region_.start.rate.den()).i64(region_.duration.ticks);
}

void PictureTransition::feed_ease(Fingerprinter& fp) const { fp.tag("ease").f64(ease_.in).f64(ease_.out); }

void PictureTransition::feed_size_format(Fingerprinter& fp) const {
  fp.u64(size_.width).u64(size_.height).tag(te_image::format::display(format_));
}

// Tags the setting by word; changing either word changes the fingerprint of the nodes that feed
// it.
void PictureTransition::feed_blend(Fingerprinter& fp) const {
  fp.tag(blend_ == BlendSpace::Linear ? "linear" : "working");
}

}  // namespace te_transitions::picture
