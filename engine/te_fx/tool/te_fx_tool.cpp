// te-fx-tool: prints the effect and generator catalogue in the documentation's table layout, and
// applies one effect to a PNG picture through the test harness.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <te_image/ocio.hpp>

#include "te_fx/colour/balance.hpp"
#include "te_fx/colour/curves.hpp"
#include "te_fx/colour/grade.hpp"
#include "te_fx/colour/grain.hpp"
#include "te_fx/colour/hue.hpp"
#include "te_fx/colour/lut.hpp"
#include "te_fx/colour/mixer.hpp"
#include "te_fx/colour/ocio.hpp"
#include "te_fx/colour/temperature.hpp"
#include "te_fx/colour/tone.hpp"
#include "te_fx/colour/vignette.hpp"
#include "te_fx/colour/wheels.hpp"
#include "te_fx/geometry/crop.hpp"
#include "te_fx/geometry/orient.hpp"
#include "te_fx/geometry/transform.hpp"
#include "te_fx/key/chroma.hpp"
#include "te_fx/key/luma.hpp"
#include "te_fx/schema.hpp"
#include "te_fx/spatial/blur.hpp"
#include "te_fx/spatial/unsharp.hpp"
#include "te_fx/testing/harness.hpp"

namespace {

using namespace te_fx::schema;

// The separator goes before each word but the first, so {"srt", "vtt"} gives "srt", "vtt" in
// quotes and an empty list gives an empty string.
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
  // What a kind does not fill stays empty and prints as a blank column.
  std::string def, range, step, unit;
};

// Visits the descriptor's payload and formats it by kind. The chain has no final else, so a newly
// added kind would compile and print four blank cells until it gets a branch.
Cells cells(const Param& p) {
  Cells c;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // if constexpr is needed because the kinds have different members; an ordinary if would
        // have to compile each branch for each kind.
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
          // Integers get a fixed step of 1 and no unit.
          c = {fmt::format("{}", v.value), fmt::format("{} .. {}", v.min, v.max), "1", ""};
        } else if constexpr (std::is_same_v<T, Colour>) {
          c.def = colour_cell(v);
        } else if constexpr (std::is_same_v<T, Text>) {
          // An empty default is written as a word, so it cannot be mistaken for a cell that does
          // not apply.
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

// The header, the rule below it and the row format each have eight columns in the same order; a
// new column has to go into all three.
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

int usage();

// Prints the effects in catalogue order, then the generators, to standard output.
int catalogue() {
  for (const Effect& e : effects()) {
    // Effects without parameters, such as the flips, get one sentence instead of a table with no
    // rows.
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

// A failure of the tool, shown on standard error.
struct Problem {
  std::string text;
};

// A file that opens but holds nothing gives an empty vector, which is left to the caller's parser
// to judge.
std::expected<std::vector<std::uint8_t>, Problem> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(Problem{"cannot open " + file.string()});
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits text at commas and reads each part as a number, so "0.1,0.2" gives two. A count of 0
// takes any amount, which the curve points use; otherwise the amount must match, and empty text
// with a count of 1 is reported as 0 given.
std::expected<std::vector<double>, Problem> numbers(std::string_view key, std::string_view text, std::size_t count) {
  std::vector<double> out;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    // strtod needs a terminated string, which a string_view into the middle of the argument is
    // not, hence the copy.
    const std::string part(text.substr(0, comma));
    char* end = nullptr;
    const double v = std::strtod(part.c_str(), &end);
    // strtod stops at the first character it cannot use, so the whole part must have been
    // consumed: "1.5x" is refused, and so is the gap in "1,,2".
    if (part.empty() || end != part.c_str() + part.size())
      return std::unexpected(Problem{fmt::format("{}: \"{}\" is not a number", key, part)});
    out.push_back(v);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  if (count && out.size() != count)
    return std::unexpected(Problem{fmt::format("{}: {} numbers wanted, {} given", key, count, out.size())});
  return out;
}

using te_types::anim::Animated;
using te_types::anim::Point2;
using te_types::anim::Point3;

// The parameters of one effect: the catalogue's defaults overridden by --set values, read the
// way the node factory reads an instance (static values only).
class Values {
 public:
  Values(const Effect& e, std::map<std::string, std::string> sets) : effect_(e), sets_(std::move(sets)) {}

  // Has to run before build(), whose readers ask for known names and would pass over a misspelt
  // key without a word.
  std::expected<void, Problem> check() const {
    for (const auto& [k, v] : sets_)
      if (!effect_.param(k)) return std::unexpected(Problem{fmt::format("{} has no parameter {}", effect_.id, k)});
    return {};
  }
  std::expected<double, Problem> scalar(std::string_view k) const {
    if (auto s = given(k)) {
      auto v = numbers(k, *s, 1);
      if (!v) return std::unexpected(v.error());
      return (*v)[0];
    }
    // The default is dereferenced untested, so k must name a scalar of this effect. build() keeps
    // to that by asking for names under the matching id; the readers below rely on the same rule
    // for their own kinds.
    return *effect_.default_scalar(k);
  }
  std::expected<Animated<double>, Problem> anim(std::string_view k) const {
    auto v = scalar(k);
    if (!v) return std::unexpected(v.error());
    return Animated<double>::fixed(*v);
  }
  std::expected<Animated<Point2>, Problem> anim2(std::string_view k) const {
    if (auto s = given(k)) {
      auto v = numbers(k, *s, 2);
      if (!v) return std::unexpected(v.error());
      return Animated<Point2>::fixed({(*v)[0], (*v)[1]});
    }
    return Animated<Point2>::fixed(*effect_.default_vec2(k));
  }
  std::expected<Animated<Point3>, Problem> anim3(std::string_view k) const {
    if (auto s = given(k)) {
      auto v = numbers(k, *s, 3);
      if (!v) return std::unexpected(v.error());
      return Animated<Point3>::fixed({(*v)[0], (*v)[1], (*v)[2]});
    }
    return Animated<Point3>::fixed(*effect_.default_vec3(k));
  }
  // Four numbers are wanted even for a colour whose alpha is not editable in the catalogue.
  std::expected<Animated<te_image::generator::Rgba>, Problem> colour(std::string_view k) const {
    if (auto s = given(k)) {
      auto v = numbers(k, *s, 4);
      if (!v) return std::unexpected(v.error());
      return Animated<te_image::generator::Rgba>::fixed(
          {float((*v)[0]), float((*v)[1]), float((*v)[2]), float((*v)[3])});
    }
    return Animated<te_image::generator::Rgba>::fixed(*effect_.default_colour(k));
  }
  // Takes exactly true or false in lower case; "1" or "True" is reported as a problem.
  std::expected<bool, Problem> flag(std::string_view k) const {
    if (auto s = given(k)) {
      if (*s == "true") return true;
      if (*s == "false") return false;
      return std::unexpected(Problem{fmt::format("{}: true or false, not \"{}\"", k, *s)});
    }
    return *effect_.default_bool(k);
  }
  // Returns the text unchecked; for the LUT's space it is Lut::make that refuses an unknown key.
  std::string words(std::string_view k) const {
    if (auto s = given(k)) return *s;
    return std::string(*effect_.default_words(k));
  }
  // "x,y,x,y,..."
  std::expected<std::vector<std::pair<double, double>>, Problem> points(std::string_view k) const {
    std::vector<std::pair<double, double>> out;
    if (auto s = given(k)) {
      // The count is open, so "0,0,0.5,0.6,1,1" gives three points. An odd amount is refused here,
      // and whether the points form a valid curve is left to Curves::make.
      auto v = numbers(k, *s, 0);
      if (!v) return std::unexpected(v.error());
      if (v->size() % 2) return std::unexpected(Problem{fmt::format("{}: x,y pairs wanted", k)});
      for (std::size_t i = 0; i < v->size(); i += 2) out.push_back({(*v)[i], (*v)[i + 1]});
      return out;
    }
    const auto defaults = *effect_.default_points(k);
    out.assign(defaults.begin(), defaults.end());
    return out;
  }

 private:
  // Nothing means the key was not set, which sends the reader to the default. A key set to empty
  // text, as in "from=", is a value and wins over the default.
  std::optional<std::string> given(std::string_view k) const {
    auto it = sets_.find(std::string(k));
    if (it == sets_.end()) return std::nullopt;
    return it->second;
  }
  // A reference into the catalogue, so the entry must outlive this object.
  const Effect& effect_;
  std::map<std::string, std::string> sets_;
};

using KernelPtr = std::shared_ptr<const te_fx::kernel::VideoKernel>;

// The overloads turn each kernel's refusal type into one line, and shared() picks among them by
// the error type of make(). A new refusal type needs its overload above shared(), because one
// declared in this namespace after the template would not be found.
std::string refusal_text(const te_fx::kernel::VersionRefused& v) {
  return fmt::format("version {} refused, this build has {}", v.given, v.supported);
}
std::string refusal_text(const te_fx::colour::curves::Refusal& r) {
  if (auto* v = std::get_if<te_fx::kernel::VersionRefused>(&r)) return refusal_text(*v);
  // Reached when the refusal is not about the version. std::get throws if the variant holds
  // something else, so a further alternative needs its own test here.
  const auto& c = std::get<te_fx::colour::curves::CurveRefused>(r);
  return fmt::format("{}: {}", c.parameter, c.error.display());
}
std::string refusal_text(const te_fx::colour::lut::Refusal& r) {
  if (auto* v = std::get_if<te_fx::kernel::VersionRefused>(&r)) return refusal_text(*v);
  return fmt::format("space `{}` is none of the nine keys", std::get<te_fx::colour::lut::UnknownSpace>(r).key);
}
std::string refusal_text(const te_fx::colour::ocio::OcioError& e) { return e.display(); }

// Brings the different results of the make() functions to one type: a refusal becomes a Problem,
// and a kernel is moved into a shared pointer to the common base.
template <class K, class E>
std::expected<KernelPtr, Problem> shared(std::expected<K, E> made) {
  if (!made) return std::unexpected(Problem{refusal_text(made.error())});
  return std::make_shared<const K>(std::move(*made));
}

// Unwraps every reader's value or returns its problem.
#define TRY(name, expr)                                      \
  auto name##_read = (expr);                                 \
  if (!name##_read) return std::unexpected(name##_read.error()); \
  auto name = std::move(*name##_read)

std::expected<std::shared_ptr<const te_image::lut::Lut3d>, Problem> cube_asset(const std::optional<std::string>& asset) {
  if (!asset) return std::unexpected(Problem{"the LUT effect needs --asset FILE.cube"});
  // TRY declares bytes_read and bytes in this scope and may return from the function. It expands
  // to several statements, so it cannot be the body of an if without braces, and a name can be
  // used once per scope.
  TRY(bytes, read_file(*asset));
  auto table = te_image::lut::Lut3d::parse_cube(bytes);
  if (!table) return std::unexpected(Problem{*asset + ": " + table.error().text()});
  return std::make_shared<const te_image::lut::Lut3d>(std::move(*table));
}

// Parses a configuration, plans from -> to, reads the files it names beside it, bakes 33 points.
std::expected<std::shared_ptr<const te_image::lut::Lut3d>, Problem> ocio_asset(const std::optional<std::string>& asset,
                                                                               const std::string& from,
                                                                               const std::string& to) {
  // Each step here can fail with its own message: reading, parsing, planning, loading tables,
  // baking. The file or table name is put in front where the problem belongs to one.
  if (!asset) return std::unexpected(Problem{"the colour-management effect needs --asset FILE.ocio"});
  TRY(bytes, read_file(*asset));
  auto config = te_image::ocio::Config::parse(bytes);
  if (!config) return std::unexpected(Problem{*asset + ": " + config.error().text()});
  if (from.empty() || to.empty()) return std::unexpected(Problem{"set both from and to"});
  auto plan = config->plan(from, to);
  if (!plan) return std::unexpected(Problem{plan.error().text()});
  std::vector<te_image::ocio::NamedTable> tables;
  for (const std::string& name : plan->files()) {
    // Table names are resolved against the configuration's own directory, not the working
    // directory. The table keeps the name the plan used, not the joined path.
    TRY(file, read_file(std::filesystem::path(*asset).parent_path() / name));
    auto t = te_image::ocio::Table::read(name, file);
    if (!t) return std::unexpected(Problem{name + ": " + t.error().text()});
    tables.emplace_back(name, std::move(*t));
  }
  auto baked = plan->bake(tables, 33);
  if (!baked) return std::unexpected(Problem{baked.error().text()});
  return std::make_shared<const te_image::lut::Lut3d>(std::move(*baked));
}

// Finds the branch for the effect's id, reads its parameters in the order its make() expects, and
// returns the kernel or the first problem met. A new catalogue entry needs a branch here, or it
// ends at the last message.
std::expected<KernelPtr, Problem> build(const Effect& e, const Values& v, const std::optional<std::string>& asset) {
  using namespace te_fx::colour;
  using namespace te_fx::geometry;
  using namespace te_fx::key;
  using namespace te_fx::spatial;
  // The id is fixed because grain derives its seed from the node id; a new id per run would change
  // the pattern.
  const auto id = te_types::id::NodeId::from_ulid({1, 1});
  // The version comes from the catalogue, so a version refusal means that the catalogue and the
  // kernel disagree.
  const std::uint32_t ver = e.version;
  const std::string_view k = e.id;
  if (k == "talvo.colour.grade") {
    TRY(a, v.anim("exposure")); TRY(b, v.anim("contrast")); TRY(c, v.anim("gamma")); TRY(d, v.anim("saturation"));
    // The four values have the same type, so the compiler would not notice two of them swapped.
    // The same care is needed in the other branches.
    return shared(grade::Grade::make(id, ver, a, b, c, d));
  }
  if (k == "talvo.colour.lift_gamma_gain") {
    TRY(l, v.anim3("lift")); TRY(g, v.anim3("gamma")); TRY(n, v.anim3("gain"));
    TRY(lm, v.anim("lift_master")); TRY(gm, v.anim("gamma_master")); TRY(nm, v.anim("gain_master"));
    // The three vectors come first, then the three masters, each in the order lift, gamma, gain.
    return shared(wheels::Wheels::make(id, ver, l, g, n, lm, gm, nm));
  }
  if (k == "talvo.colour.curves") {
    // Curves are read as plain point lists, not as animated values like the parameters around
    // them.
    TRY(m, v.points("master")); TRY(r, v.points("red")); TRY(g, v.points("green")); TRY(b, v.points("blue"));
    return shared(curves::Curves::make(id, ver, m, r, g, b));
  }
  if (k == "talvo.colour.temperature") {
    TRY(t, v.anim("temperature")); TRY(n, v.anim("tint"));
    return shared(temperature::Temperature::make(id, ver, t, n));
  }
  if (k == "talvo.colour.balance") {
    TRY(s, v.anim3("shadows")); TRY(m, v.anim3("midtones")); TRY(h, v.anim3("highlights"));
    return shared(balance::Balance::make(id, ver, s, m, h));
  }
  if (k == "talvo.colour.channel_mixer") {
    TRY(r, v.anim3("red")); TRY(g, v.anim3("green")); TRY(b, v.anim3("blue"));
    return shared(mixer::Mixer::make(id, ver, r, g, b));
  }
  if (k == "talvo.colour.lut3d") {
    // cube_asset() goes first because it refuses a missing --asset; the lines after it dereference
    // the option.
    TRY(table, cube_asset(asset)); TRY(amount, v.anim("amount"));
    auto bytes = read_file(*asset);
    // The hash is taken over the file's raw bytes, not over the parsed table.
    return shared(lut::Lut::make(id, ver, table, te_types::content::ContentHash::of(*bytes), v.words("space"), amount));
  }
  if (k == "talvo.colour.ocio") {
    // from and to are used twice: here to plan and bake the table, and below as words handed to
    // the kernel with input and output.
    TRY(table, ocio_asset(asset, v.words("from"), v.words("to")));
    auto bytes = read_file(*asset);
    return shared(ocio::Ocio::make(id, ver, table, te_types::content::ContentHash::of(*bytes), v.words("from"),
                                   v.words("to"), v.words("input"), v.words("output")));
  }
  // The five orientation effects share one kernel and differ in the turn alone; they have no
  // parameters to read.
  const std::pair<std::string_view, orient::Turn> turns[] = {
      {"talvo.geometry.flip_h", orient::Turn::FlipHorizontal}, {"talvo.geometry.flip_v", orient::Turn::FlipVertical},
      {"talvo.geometry.rotate_90", orient::Turn::Rotate90},    {"talvo.geometry.rotate_180", orient::Turn::Rotate180},
      {"talvo.geometry.rotate_270", orient::Turn::Rotate270}};
  for (const auto& [name, turn] : turns)
    if (k == name) return shared(orient::Orient::make(id, ver, turn));
  if (k == "talvo.geometry.crop") {
    TRY(l, v.anim("left")); TRY(r, v.anim("right")); TRY(t, v.anim("top")); TRY(b, v.anim("bottom"));
    // The order is left, right, top, bottom, not clockwise.
    return shared(crop::Crop::make(id, ver, l, r, t, b));
  }
  if (k == "talvo.geometry.transform") {
    TRY(p, v.anim2("position")); TRY(s, v.anim2("scale")); TRY(r, v.anim("rotation")); TRY(a, v.anim2("anchor"));
    return shared(transform::Transform::make(id, ver, p, s, r, a));
  }
  const std::pair<std::string_view, tone::Look> looks[] = {{"talvo.colour.greyscale", tone::Look::Greyscale},
                                                           {"talvo.colour.sepia", tone::Look::Sepia},
                                                           {"talvo.colour.invert", tone::Look::Invert}};
  for (const auto& [name, look] : looks)
    if (k == name) {
      TRY(a, v.anim("amount"));
      // The look comes before the version in this make(), as do the work of the chroma key and the
      // shape of the blur.
      return shared(tone::Tone::make(id, look, ver, a));
    }
  if (k == "talvo.colour.hue") {
    TRY(r, v.anim("rotation"));
    return shared(hue::Hue::make(id, ver, r));
  }
  if (k == "talvo.colour.vignette") {
    TRY(c, v.anim2("centre")); TRY(r, v.anim("radius")); TRY(s, v.anim("softness"));
    TRY(q, v.anim("roundness")); TRY(a, v.anim("amount"));
    return shared(vignette::Vignette::make(id, ver, c, r, s, q, a));
  }
  // Keying and spill removal share a kernel and a parameter set, so one branch reads both and the
  // id decides the work.
  if (k == "talvo.key.chroma" || k == "talvo.key.spill") {
    TRY(c, v.colour("colour")); TRY(t, v.anim("tolerance")); TRY(s, v.anim("softness"));
    TRY(sp, v.anim("spill")); TRY(d, v.colour("despill_to"));
    const auto work = k == "talvo.key.chroma" ? chroma::KeyWork::Key : chroma::KeyWork::Spill;
    return shared(chroma::ChromaKey::make(id, work, ver, c, t, s, sp, d));
  }
  if (k == "talvo.key.luma") {
    // invert is a plain flag fixed for the kernel, while the other three are animated values.
    TRY(l, v.anim("low")); TRY(h, v.anim("high")); TRY(s, v.anim("softness")); TRY(i, v.flag("invert"));
    return shared(luma::LumaKey::make(id, ver, l, h, s, i));
  }
  if (k == "talvo.spatial.box_blur" || k == "talvo.spatial.gaussian_blur") {
    TRY(r, v.anim("radius"));
    const auto shape = k == "talvo.spatial.box_blur" ? blur::BlurShape::Box : blur::BlurShape::Gaussian;
    return shared(blur::Blur::make(id, shape, ver, r));
  }
  if (k == "talvo.colour.grain") {
    TRY(a, v.anim("amount")); TRY(s, v.anim("size")); TRY(c, v.anim("colour_amount"));
    return shared(grain::Grain::make(id, ver, a, s, c));
  }
  if (k == "talvo.spatial.unsharp") {
    TRY(r, v.anim("radius")); TRY(a, v.anim("amount")); TRY(t, v.anim("threshold"));
    return shared(unsharp::Unsharp::make(id, ver, r, a, t));
  }
  // The stabiliser is in the catalogue and passes the earlier checks, so it gets its own reason
  // instead of the general message below.
  if (k == "talvo.geometry.stabilise")
    return std::unexpected(Problem{"stabilisation needs a camera path from a stored analysis; the tool has none"});
  // Audio effects end here: they are found in the catalogue but have no video kernel.
  return std::unexpected(Problem{fmt::format("{} is not a video effect", k)});
}

// Returns 2 when the command line is malformed, 1 when a step fails and 0 when the picture is
// written. Settings are checked and the kernel is built before the picture is opened, so a mistake
// in them is reported first.
int apply(std::span<const std::string_view> args) {
  std::optional<std::string> id, asset;
  std::map<std::string, std::string> sets;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // An option in last place has no value, fails the three tests below, and ends at the branch
    // for unknown options, which prints the usage.
    const bool has_value = i + 1 < args.size();
    if (a == "--effect" && has_value) {
      id = std::string(args[++i]);
    } else if (a == "--asset" && has_value) {
      asset = std::string(args[++i]);
    } else if (a == "--set" && has_value) {
      const std::string_view kv = args[++i];
      const std::size_t eq = kv.find('=');
      // An empty key is refused but an empty value is not. The split is at the first equals sign,
      // so "k=a=b" sets k to "a=b".
      if (eq == std::string_view::npos || eq == 0) {
        fmt::print(stderr, "--set wants key=value, not {}\n", kv);
        return 2;
      }
      // When a key is given twice, the later value replaces the earlier one.
      sets[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    } else if (a.starts_with("--")) {
      return usage();
    } else {
      // Everything else is a file name by position: the first is the input, the second the output.
      files.emplace_back(a);
    }
  }
  if (!id || files.size() != 2) return usage();
  const Effect* e = effect(*id);
  if (!e) {
    fmt::print(stderr, "no effect {} in the catalogue\n", *id);
    return 1;
  }
  const Values values(*e, sets);
  if (auto ok = values.check(); !ok) {
    fmt::print(stderr, "{}\n", ok.error().text);
    return 1;
  }
  auto kernel = build(*e, values, asset);
  if (!kernel) {
    fmt::print(stderr, "{}: {}\n", *id, kernel.error().text);
    return 1;
  }
  // Declared before the frames taken from it, so it is destroyed after them.
  const te_image::pool::FramePool pool(512 * te_image::pool::MiB);
  auto in = te_fx::testing::from_png(files[0], pool);
  if (!in) {
    fmt::print(stderr, "{}\n", in.error());
    return 1;
  }
  auto out = te_fx::testing::render(**kernel, *in, pool);
  if (!out) {
    fmt::print(stderr, "{}: {}\n", *id, out.error().text());
    return 1;
  }
  if (auto ok = te_fx::testing::write_png(*out, files[1], pool); !ok) {
    fmt::print(stderr, "{}\n", ok.error());
    return 1;
  }
  return 0;
}

// Prints to standard error and returns 2, so callers can end with return usage().
int usage() {
  std::fputs(
      "usage: te-fx-tool catalogue\n"
      "       te-fx-tool apply --effect ID [--asset FILE] [--set key=value]... in.png out.png\n"
      "       te-fx-tool transition --id ID [--set k=v]... [--map F] --progress P a.png b.png out.png\n",
      stderr);
  return 2;
}

}  // namespace

#if TE_FX_TOOL_TRANSITIONS
namespace te_fx_tool {
// Declared outside the unnamed namespace because it needs external linkage.
int transition_command(std::span<const std::string_view> args);
}
#endif

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // catalogue takes no further arguments; with extras it falls through to the usage.
  if (args.size() == 1 && args[0] == "catalogue") return catalogue();
  // subspan(1) drops the command word, so apply() sees just its own options and files.
  if (!args.empty() && args[0] == "apply") return apply(std::span(args).subspan(1));
#if TE_FX_TOOL_TRANSITIONS
  if (!args.empty() && args[0] == "transition") return te_fx_tool::transition_command(std::span(args).subspan(1));
#endif
  return usage();
}
