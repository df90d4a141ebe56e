/*
 * Combines temporal windows: widest_of keeps the larger reach on each side, stacked adds reaches
 * along a chain, and in both a whole clip absorbs the other operand.
 */
#include "te_graph/window.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace te_graph::window {

TemporalWindow widest_of(const TemporalWindow& a, const TemporalWindow& b) {
  if (a.is_whole_clip() || b.is_whole_clip()) return TemporalWindow::whole_clip();
  const Range* ra = a.as_range();
  const Range* rb = b.as_range();
  if (ra && rb) return TemporalWindow::range(std::max(ra->back, rb->back), std::max(ra->ahead, rb->ahead));
  // At most one operand is a range here; if both are points, b is returned, itself a point.
  return ra ? a : b;
}

namespace {
std::uint32_t saturating_add(std::uint32_t x, std::uint32_t y) {
  // The sum is taken in 64 bits so overflow shows: 0xFFFFFFFF + 5 clamps to 0xFFFFFFFF instead of
  // wrapping to 4.
  const std::uint64_t s = std::uint64_t{x} + y;
  return s > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(s);
}
}  // namespace

TemporalWindow stacked(const TemporalWindow& own, const TemporalWindow& below) {
  if (own.is_whole_clip() || below.is_whole_clip()) return TemporalWindow::whole_clip();
  if (own.is_point()) return below;
  const Range* r = own.as_range();
  if (const Range* b = below.as_range())
    return TemporalWindow::range(saturating_add(r->back, b->back), saturating_add(r->ahead, b->ahead));
  return own;
}

std::string debug(const TemporalWindow& w) {
  if (w.is_point()) return "Point";
  if (w.is_whole_clip()) return "WholeClip";
  const Range* r = w.as_range();
  return fmt::format("Range {{ back: {}, ahead: {} }}", r->back, r->ahead);
}

}  // namespace te_graph::window
