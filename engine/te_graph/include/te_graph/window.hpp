#pragma once
// Which frames of its inputs a picture node reads to make one frame.
#include <cstdint>
#include <string>
#include <variant>

namespace te_graph::window {

struct Point {
  bool operator==(const Point&) const = default;
};
// Frames index - back through index + ahead.
struct Range {
  std::uint32_t back = 0;
  std::uint32_t ahead = 0;
  bool operator==(const Range&) const = default;
};
struct WholeClip {
  bool operator==(const WholeClip&) const = default;
};

struct TemporalWindow {
  std::variant<Point, Range, WholeClip> form = Point{};

  static TemporalWindow point() { return {Point{}}; }
  static TemporalWindow range(std::uint32_t back, std::uint32_t ahead) { return {Range{back, ahead}}; }
  static TemporalWindow whole_clip() { return {WholeClip{}}; }

  bool is_point() const { return std::holds_alternative<Point>(form); }
  bool is_whole_clip() const { return std::holds_alternative<WholeClip>(form); }
  const Range* as_range() const { return std::get_if<Range>(&form); }
  bool operator==(const TemporalWindow&) const = default;
};

// Union of two input reaches: WholeClip absorbs, ranges take the larger sides, Point yields.
TemporalWindow widest_of(const TemporalWindow& a, const TemporalWindow& b);
// A node's own window on top of its inputs' combined reach; range sides add, saturating.
TemporalWindow stacked(const TemporalWindow& own, const TemporalWindow& below);

// "Point", "Range { back: 2, ahead: 1 }", "WholeClip"
std::string debug(const TemporalWindow& w);

}  // namespace te_graph::window
