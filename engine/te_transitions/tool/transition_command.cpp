// te-fx-tool transition: renders one picture transition of the table between two PNG pictures at
// a progress, or every frame of a region, so a reviewer can look at it.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <te_fx/testing/harness.hpp>
#include <te_image/progress_map.hpp>

#include "te_transitions/dip.hpp"
#include "te_transitions/dissolve.hpp"
#include "te_transitions/refused.hpp"
#include "te_transitions/schema.hpp"
#include "te_transitions/slide.hpp"
#include "te_transitions/wipe.hpp"

namespace te_fx_tool {

namespace {

using namespace te_transitions;
using te_fx::testing::Frame;
using te_time::rational::Rational;
using te_time::time::RationalTime;
using te_types::anim::Animated;
using te_types::anim::Point2;
namespace pt = te_transitions::wipe::pattern;

// The region the tool renders over: one thousand ticks, so a progress lands on the nearest tick.
constexpr std::int64_t ticks = 1000;
// A thousand ticks at this rate make the region one second long.
const Rational rate = Rational::constant(1000, 1);

// Splits at commas and parses each part as a whole number text. One bad part empties the whole
// result, so callers test the size: "0.5,-1" gives two values, while "", "0.5," and "5px" give
// none.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::size_t at = 0;
  // The <= lets the loop reach the empty part after a trailing comma, which is then refused; with
  // < the text "0.5," would pass as one value.
  while (at <= text.size()) {
    const std::size_t comma = text.find(',', at);
    const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    char* end = nullptr;
    out.push_back(std::strtod(part.c_str(), &end));
    if (end == part.c_str() || *end != '\0') return {};
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

// Looks a parameter up in the --set texts first, then in the row's defaults, then falls back to
// zero. Text with the wrong number of values counts as not set. The row is held by reference and
// must outlive this object.
struct Values {
  const schema::Transition& row;
  std::map<std::string, std::string> set;

  double scalar(const char* k) const {
    if (auto it = set.find(k); it != set.end()) {
      auto v = numbers(it->second);
      if (v.size() == 1) return v[0];
    }
    // The final zero lets build() ask for keys that the row does not have.
    return row.default_scalar(k).value_or(0.0);
  }
  Point2 vec2(const char* k) const {
    if (auto it = set.find(k); it != set.end()) {
      auto v = numbers(it->second);
      if (v.size() == 2) return {v[0], v[1]};
    }
    return row.default_vec2(k).value_or(Point2{0, 0});
  }
  // Just the exact text "true" switches a flag on; "1" or "True" leaves it off, and the row's
  // default is not consulted.
  bool flag(const char* k) const {
    if (auto it = set.find(k); it != set.end()) return it->second == "true";
    return false;
  }
};

// Turns a table row and its values into a kernel for pictures of w by h, or into the text of the
// refusal. The map is read for luma_map alone.
std::expected<std::unique_ptr<const te_fx::kernel::VideoKernel>, std::string> build(const Values& v, std::uint32_t w,
                                                                                 std::uint32_t h,
                                                                                 const std::optional<Frame>& map) {
  // Has to span the same ticks and rate as tick_of() and the render times, or a progress would
  // land elsewhere.
  const te_time::range::TimeRange region{RationalTime{0, rate}, RationalTime{ticks, rate}};
  const auto id = te_types::id::NodeId::from_ulid({1, 1});
  const auto f = te_image::format::PixelFormat::Rgba32F;
  const auto blend = te_image::colour::BlendSpace::Working;
  const std::string_view kind = v.row.id;
  const double ein = v.scalar("ease_in"), eout = v.scalar("ease_out");
  // Handles the result of a make() call for any kernel type: an error becomes text, and a kernel
  // moves to the heap behind the base pointer. Slide and Wipe do this by hand, as they apply
  // with_invert() to the made value first.
  auto boxed = [&](auto made) -> std::expected<std::unique_ptr<const te_fx::kernel::VideoKernel>, std::string> {
    if (!made) return std::unexpected(refused::text(made.error(), kind));
    using K = std::remove_cvref_t<decltype(*made)>;
    return std::unique_ptr<const te_fx::kernel::VideoKernel>(std::make_unique<K>(std::move(*made)));
  };
  if (kind == "talvo.transition.dissolve") return boxed(dissolve::Dissolve::make(id, 1, region, ein, eout, w, h, f, blend));
  if (kind == "talvo.transition.dip") {
    auto c = v.row.default_colour("colour").value_or(te_image::generator::Rgba{0, 0, 0, 1});
    if (auto it = v.set.find("colour"); it != v.set.end()) {
      auto n = numbers(it->second);
      // Takes the first three numbers and fixes alpha at 1, so a fourth is ignored. With fewer
      // than three the default colour stays.
      if (n.size() >= 3) c = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]), 1.0f};
    }
    return boxed(dip::Dip::make(id, 1, region, Animated<te_image::generator::Rgba>::fixed(c), ein, eout,
                                v.scalar("midpoint"), w, h, f, blend));
  }
  if (kind == "talvo.transition.slide" || kind == "talvo.transition.push") {
    auto s = slide::Slide::make(id, 1, region, kind == "talvo.transition.push" ? slide::Motion::Push : slide::Motion::Slide,
                                ein, eout, Animated<double>::fixed(v.scalar("angle")), w, h, f);
    if (!s) return std::unexpected(refused::text(s.error(), kind));
    return std::unique_ptr<const te_fx::kernel::VideoKernel>(
        std::make_unique<slide::Slide>(std::move(*s).with_invert(v.flag("invert"))));
  }
  // Starts as the linear pattern, which the plain wipe keeps; the tests below replace it for the
  // other ids.
  wipe::Pattern p{pt::Linear{Animated<double>::fixed(v.scalar("angle"))}};
  bool node_invert = v.flag("invert");
  auto centre = Animated<Point2>::fixed(v.vec2("centre"));
  if (kind == "talvo.transition.iris_circle") p = {pt::Iris{te_image::progress_map::Metric::Euclidean, centre}};
  if (kind == "talvo.transition.iris_box") p = {pt::Iris{te_image::progress_map::Metric::Chebyshev, centre}};
  if (kind == "talvo.transition.iris_diamond") p = {pt::Iris{te_image::progress_map::Metric::Manhattan, centre}};
  // A count of 0 stands for not given and becomes 6. Other values are rounded and raised to at
  // least 1, so 2.6 gives 3 and -4 gives 1; the lower bound also keeps the cast to unsigned in
  // range.
  if (kind == "talvo.transition.blinds")
    p = {pt::Blinds{Animated<double>::fixed(v.scalar("angle")),
                    static_cast<std::uint32_t>(std::max(1.0, std::round(v.scalar("count") ? v.scalar("count") : 6.0)))}};
  if (kind == "talvo.transition.clock") p = {pt::Clock{centre, Animated<double>::fixed(v.scalar("start_angle"))}};
  if (kind == "talvo.transition.barn") p = {pt::Barn{Animated<double>::fixed(v.scalar("angle"))}};
  if (kind == "talvo.transition.luma_map") {
    if (!map) return std::unexpected(std::string("talvo.transition.luma_map needs --map"));
    auto m = te_image::progress_map::ProgressMap::from_luma(*map, node_invert);
    if (!m) return std::unexpected(m.error().display());
    p = {pt::Luma{std::make_shared<const te_image::progress_map::ProgressMap>(std::move(*m)), {}, node_invert}};
    // Cleared so that with_invert() at the end does not receive the same flag again.
    node_invert = false;  // the inversion is in the map
  }
  auto made = wipe::Wipe::make(id, 1, region, std::move(p), ein, eout, v.scalar("softness"), w, h, f, blend);
  if (!made) return std::unexpected(refused::text(made.error(), kind));
  return std::unique_ptr<const te_fx::kernel::VideoKernel>(
      std::make_unique<wipe::Wipe>(std::move(*made).with_invert(node_invert)));
}

// The tick whose middle is nearest the progress; before the region for 0, its end for 1.
std::int64_t tick_of(double progress) {
  // Written as a negated comparison so that NaN also lands here. Tick -1 lies before the region,
  // where progress is exactly 0.
  if (!(progress > 0.0)) return -1;
  if (progress >= 1.0) return ticks;
  // Tick k stands for (k + 0.5) / 1000, so 0.25 gives tick 250, shown at 0.2505. The cap keeps a
  // progress below 1 off tick 1000, which already counts as the end.
  return std::min<std::int64_t>(ticks - 1, static_cast<std::int64_t>(std::floor(progress * ticks)));
}

}  // namespace

// Returns 2 for a malformed command line, 1 when a lookup, a load, the kernel or a render fails,
// and 0 on success. The names are checked against the table before any picture is loaded.
int transition_command(std::span<const std::string_view> args) {
  std::optional<std::string> id, map_file, dir;
  std::optional<double> progress;
  std::optional<std::int64_t> frames;
  std::map<std::string, std::string> set;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string a(args[i]);
    // Takes the following argument and moves i past it, so the loop does not read it again as an
    // option or a file. At the end of the list it gives nullopt, which for --id leads to the usage
    // text.
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return std::string(args[++i]);
    };
    if (a == "--id") id = next();
    else if (a == "--map") map_file = next();
    else if (a == "--progress") {
      auto v = next();
      auto n = v ? numbers(*v) : std::vector<double>{};
      // The comma operator prints first and then yields the exit code; the error returns below use
      // the same form.
      if (n.size() != 1) return fmt::print(stderr, "--progress takes a number\n"), 2;
      progress = n[0];
    } else if (a == "--frames") {
      auto v = next();
      auto n = v ? numbers(*v) : std::vector<double>{};
      // The negated test also refuses NaN, and the upper limit keeps the cast in range. A fraction
      // is cut off, so 2.7 gives 2 frames.
      if (n.size() != 1 || !(n[0] >= 1) || n[0] > 100000) return fmt::print(stderr, "--frames takes a count from 1 to 100000\n"), 2;
      frames = static_cast<std::int64_t>(n[0]);
    } else if (a == "--set") {
      auto v = next();
      // A missing argument and one without '=' both end as npos, so one test covers them. The
      // split is at the first '=', so a value may contain more of them.
      const auto eq = v ? v->find('=') : std::string::npos;
      if (eq == std::string::npos) return fmt::print(stderr, "--set takes key=value\n"), 2;
      // A key given twice keeps its last value.
      set[v->substr(0, eq)] = v->substr(eq + 1);
    } else files.push_back(a);
  }
  // Exactly one of --progress and --frames is needed. Unknown options were collected as files, so
  // they upset the count of three.
  if (!id || files.size() != 3 || (!progress && !frames) || (progress && frames)) {
    std::fputs("usage: te-fx-tool transition --id ID [--set k=v]... [--map F] --progress P a.png b.png out.png\n"
               "       te-fx-tool transition --id ID [--set k=v]... [--map F] --frames N a.png b.png dir/\n",
               stderr);
    return 2;
  }
  const auto* row = schema::describe(*id);
  if (!row || row->medium != schema::Medium::Video) return fmt::print(stderr, "{}: no picture transition\n", *id), 1;
  // Checks the names alone; a value that does not parse falls back to the default later, in
  // Values.
  for (const auto& [k, value] : set)
    if (!row->param(k)) return fmt::print(stderr, "{} has no parameter {}\n", *id, k), 1;
  // Declared before the frames and the kernel, so it is destroyed after them.
  const te_image::pool::FramePool pool(1024 * te_image::pool::MiB);
  auto a = te_fx::testing::from_png(files[0], pool);
  auto b = te_fx::testing::from_png(files[1], pool);
  if (!a || !b) return fmt::print(stderr, "{}\n", !a ? a.error() : b.error()), 1;
  // The kernel is built for the size of the first picture, so the second has to match it.
  if (a->size() != b->size()) return fmt::print(stderr, "the two pictures differ in size\n"), 1;
  std::optional<Frame> map;
  if (map_file) {
    auto m = te_fx::testing::from_png(*map_file, pool);
    if (!m) return fmt::print(stderr, "{}\n", m.error()), 1;
    map = *m;
  }
  auto kernel = build(Values{*row, set}, a->size().width, a->size().height, map);
  if (!kernel) return fmt::print(stderr, "{}\n", kernel.error()), 1;
  // Renders a single tick and writes it as a PNG. It returns an exit code, so both modes can pass
  // its result straight on.
  auto one = [&](std::int64_t tick, const std::filesystem::path& out) -> int {
    const Frame in[] = {*a, *b};
    const RationalTime t{tick, rate};
    auto frame = (*kernel)->render(te_fx::kernel::Request{in, pool, tick, t, 0, te_image::format::PixelFormat::Rgba32F});
    if (!frame) return fmt::print(stderr, "{}\n", frame.error().display()), 1;
    if (auto ok = te_fx::testing::write_png(*frame, out, pool); !ok) return fmt::print(stderr, "{}\n", ok.error()), 1;
    return 0;
  };
  if (progress) return one(tick_of(*progress), files[2]);
  std::filesystem::create_directories(files[2]);
  for (std::int64_t k = 0; k < *frames; ++k) {
    // Samples the middle of each of N equal steps: N = 4 gives 0.125, 0.375, 0.625 and 0.875, so
    // the series does not reach 0 or 1. Above 1000 frames, neighbours share ticks and repeat a
    // picture.
    const double p = (static_cast<double>(k) + 0.5) / static_cast<double>(*frames);
    // Stops at the first failure and leaves the files already written. Five digits are enough, as
    // the limit of 100000 frames makes 99999 the highest index, and the padding keeps names in
    // frame order.
    if (int rc = one(tick_of(p), std::filesystem::path(files[2]) / fmt::format("{:05}.png", k))) return rc;
  }
  return 0;
}

}  // namespace te_fx_tool
