// te-fx-tool: prints the effect and generator catalogue in the documentation's table layout, and
// applies one effect to a PNG picture through the test harness.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "te_fx/schema.hpp"

namespace {

using namespace te_fx::schema;

std::string quoted_list(std::span<const std::string_view> words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", words[i]);
  return out;
}

std::string colour_cell(const Colour& c) {
  std::string s = fmt::format("RGBA ({}, {}, {}, {})", c.value[0], c.value[1], c.value[2], c.value[3]);
  if (c.alpha) s += ", alpha editable";
  return s;
}

// The default, range, step and unit cells of one descriptor.
struct Cells {
  std::string def, range, step, unit;
};

Cells cells(const Param& p) {
  Cells c;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Scalar>) {
          c = {fmt::format("{}", v.value), fmt::format("{} .. {}", v.min, v.max), fmt::format("{}", v.step),
               std::string(unit_text(v.unit))};
        } else if constexpr (std::is_same_v<T, Vec2>) {
          c = {fmt::format("({}, {})", v.value[0], v.value[1]), fmt::format("{} .. {}", v.min, v.max),
               fmt::format("{}", v.step), std::string(unit_text(v.unit))};
        } else if constexpr (std::is_same_v<T, Vec3>) {
          c = {fmt::format("({}, {}, {})", v.value[0], v.value[1], v.value[2]), fmt::format("{} .. {}", v.min, v.max),
               fmt::format("{}", v.step), std::string(unit_text(v.unit))};
        } else if constexpr (std::is_same_v<T, Integer>) {
          c = {fmt::format("{}", v.value), fmt::format("{} .. {}", v.min, v.max), "1", ""};
        } else if constexpr (std::is_same_v<T, Colour>) {
          c.def = colour_cell(v);
        } else if constexpr (std::is_same_v<T, Text>) {
          c.def = v.value.empty() ? "empty" : fmt::format("\"{}\"", v.value);
          if (v.multiline) c.def += ", multi-line";
        } else if constexpr (std::is_same_v<T, Font>) {
          c.def = fmt::format("\"{}\"", v.value);
        } else if constexpr (std::is_same_v<T, Bool>) {
          c.def = v.value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, Asset>) {
          c.def = "accepts " + quoted_list(v.accepts);
        } else if constexpr (std::is_same_v<T, Points>) {
          c.def = fmt::format("{} to {} points; default", v.min_len, v.max_len);
          for (const auto& [x, y] : v.value) c.def += fmt::format(" ({}, {})", x, y);
        } else if constexpr (std::is_same_v<T, Choice>) {
          c.def = fmt::format("options {}; default \"{}\"", quoted_list(v.options), v.value);
        }
      },
      p.payload);
  return c;
}

void print_table(Params params) {
  std::puts("| parameter | kind | default | range | step | unit | group | animatable |");
  std::puts("|---|---|---|---|---|---|---|---|");
  for (const Param& p : params) {
    const Cells c = cells(p);
    fmt::print("| `{}` | {} | {} | {} | {} | {} | {} | {} |\n", p.id, kind_text(p.kind()), c.def,
               c.range, c.step, c.unit,
               p.group, p.animatable ? "yes" : "no");
  }
}

int catalogue() {
  for (const Effect& e : effects()) {
    if (e.params.empty()) {
      fmt::print("`{}`: version {}, {}, no parameters.\n\n", e.id, e.version, medium_text(e.medium));
      continue;
    }
    fmt::print("`{}`: version {}, {}.\n\n", e.id, e.version, medium_text(e.medium));
    print_table(e.params);
    std::puts("");
  }
  for (const Generator& g : generators()) {
    fmt::print("\"{}\":\n\n", g.id);
    print_table(g.params);
    std::puts("");
  }
  return 0;
}

int usage() {
  std::fputs(
      "usage: te-fx-tool catalogue\n"
      "       te-fx-tool apply --effect ID [--asset FILE] [--set key=value]... in.png out.png\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "catalogue") return catalogue();
  return usage();
}
