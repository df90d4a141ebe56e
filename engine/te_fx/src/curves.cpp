/*
 * Grades colour by passing red, green and blue each through a curve of its own and then through a
 * shared master curve. The factory refuses a wrong version or an unusable point list, so rendering
 * starts from four curves that were built in full. The fingerprint takes in the version and the
 * four curves, but not the node id.
 */
#include "te_fx/colour/curves.hpp"

#include <fmt/format.h>

#include "common.hpp"

namespace te_fx::colour::curves {

std::expected<Curves, Refusal> Curves::make(te_types::id::NodeId id, std::uint32_t version, Points master,
                                            Points red, Points green, Points blue) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  const std::pair<std::string_view, Points> lists[] = {{"master", master}, {"red", red}, {"green", green}, {"blue", blue}};
  std::vector<Curve> built;
  // The first refused list ends the build, and its name travels with the error. Curves land in
  // built in list order, which the constructor call below relies on.
  for (const auto& [name, points] : lists) {
    auto curve = Curve::make(points);
    if (!curve) return std::unexpected(CurveRefused{name, curve.error()});
    built.push_back(std::move(*curve));
  }
  return Curves(id, std::move(built[0]), std::move(built[1]), std::move(built[2]), std::move(built[3]));
}

std::string Curves::debug() const {
  auto shown = [](const Curve& c) { return c.identity ? std::string("identity") : fmt::format("{} .. {}", c.first, c.last); };
  return fmt::format("Curves {{ id: {}, master: {}, red: {}, green: {}, blue: {} }}", id_.to_string(), shown(master_),
                     shown(red_), shown(green_), shown(blue_));
}

void Curves::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one);
  master_.fingerprint(fp);
  red_.fingerprint(fp);
  green_.fingerprint(fp);
  blue_.fingerprint(fp);
}

std::expected<kernel::Frame, kernel::ImageError> Curves::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  if (master_.identity && red_.identity && green_.identity && blue_.identity) return **in;
  return detail::each_row(**in, request, [&](std::uint32_t, std::span<float> row) {
    for (std::size_t p = 0; p < row.size(); p += 4) {
      // The channel curve runs first and master on its result; swapping them would change the
      // picture. Alpha, the fourth float, is not touched.
      row[p] = master_.at(red_.at(row[p]));
      row[p + 1] = master_.at(green_.at(row[p + 1]));
      row[p + 2] = master_.at(blue_.at(row[p + 2]));
    }
  });
}

}  // namespace te_fx::colour::curves
