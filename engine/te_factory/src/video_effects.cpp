// Picture effects: the catalogue row of an instance, its parameters read in the row's order, and
// the effect kernel built from them as a graph node.
#include <tuple>

#include <fmt/format.h>
#include <te_fx/colour/balance.hpp>
#include <te_fx/colour/curves.hpp>
#include <te_fx/colour/grade.hpp>
#include <te_fx/colour/grain.hpp>
#include <te_fx/colour/hue.hpp>
#include <te_fx/colour/lut.hpp>
#include <te_fx/colour/mixer.hpp>
#include <te_fx/colour/ocio.hpp>
#include <te_fx/colour/temperature.hpp>
#include <te_fx/colour/tone.hpp>
#include <te_fx/colour/vignette.hpp>
#include <te_fx/colour/wheels.hpp>
#include <te_fx/geometry/crop.hpp>
#include <te_fx/geometry/orient.hpp>
#include <te_fx/geometry/transform.hpp>
#include <te_fx/key/chroma.hpp>
#include <te_fx/key/luma.hpp>
#include <te_fx/spatial/blur.hpp>
#include <te_fx/spatial/unsharp.hpp>
#include <te_graph/adapt.hpp>
#include <te_image/ocio.hpp>

#include "te_factory/effects.hpp"

namespace te_factory::effects {

using te_graph::node::VideoNodeRef;
using te_timeline::param::Value;
using te_timeline::param::ValueKind;
namespace fail = error::fail;
namespace fx = te_fx;

namespace {

constexpr std::uint64_t lattice_points = 33;

// Names the effect kind as the owner of the parameter, the same owner that table and asset_bytes
// hand to locate.
error::FactoryError refused(const EffectInstance& instance, std::string_view name, std::string_view expected) {
  return fail::ParameterType{instance.kind.str(), std::string(name), std::string(expected)};
}

// Every reading of a builder in its order; the first failure is the answer. The readers are pure,
// so reading all before looking gives the same result as stopping at the first failure.
template <class... T>
Read<std::tuple<T...>> all(Read<T>... reads) {
  // Points into the by-value reads, which live until the function returns; the error is therefore
  // copied out of it below, never returned by reference.
  const error::FactoryError* first = nullptr;
  // The comma fold calls this from left to right, so the leftmost failure is kept. If contrast and
  // gamma are both bad in grade, contrast is reported, whatever order the compiler evaluated the
  // arguments in.
  auto note = [&](const auto& r) {
    if (!first && !r) first = &r.error();
  };
  (note(reads), ...);
  if (first) return std::unexpected(*first);
  // Reached only when each read holds a value, which is what makes dereferencing them all valid.
  return std::tuple<T...>{std::move(*reads)...};
}

error::FactoryError version_refused(std::string_view id, const fx::kernel::VersionRefused& v) {
  return fail::EffectVersion{std::string(id), v.given, v.supported};
}

std::string known_spaces() {
  std::string out;
  // The separator goes in front of each key but the first, so two keys a and b give "a, b" and an
  // empty list gives an empty string.
  for (auto k : fx::colour::lut::space_keys) {
    if (!out.empty()) out += ", ";
    out += k;
  }
  return out;
}

// node picks among these overloads by the error type of the kernel's make, so a kernel with a new
// refusal type needs an overload of its own here.
error::FactoryError refusal(std::string_view id, const fx::kernel::VersionRefused& v) { return version_refused(id, v); }

error::FactoryError refusal(std::string_view id, const fx::colour::lut::Refusal& r) {
  if (const auto* v = std::get_if<fx::kernel::VersionRefused>(&r)) return version_refused(id, *v);
  // After the version case this expects UnknownSpace; std::get would throw on a further
  // alternative, so one added to Refusal needs its own branch.
  const auto& space = std::get<fx::colour::lut::UnknownSpace>(r);
  return fail::BadParameter{std::string(id), "space",
                            fmt::format("przestrzeń `{}` — ten build zna: {}", space.key, known_spaces())};
}

error::FactoryError refusal(std::string_view id, const fx::colour::curves::Refusal& r) {
  if (const auto* v = std::get_if<fx::kernel::VersionRefused>(&r)) return version_refused(id, *v);
  const auto& curve = std::get<fx::colour::curves::CurveRefused>(r);
  // The refusal itself says which curve was at fault, so the error names that parameter and not
  // the effect as a whole.
  return fail::BadParameter{std::string(id), std::string(curve.parameter), curve.error.display()};
}

error::FactoryError refusal(std::string_view id, const fx::colour::ocio::OcioError& e) {
  if (const auto* v = std::get_if<fx::colour::ocio::OcioError::Version>(&e.value))
    return fail::EffectVersion{std::string(id), v->given, v->supported};
  // Only a version or an unknown space is expected from the kernel's make here. Errors from
  // parsing, planning and baking the configuration are reported in route and do not pass through
  // this function.
  const auto& space = std::get<fx::colour::ocio::OcioError::UnknownSpace>(e.value);
  return fail::BadParameter{std::string(id), std::string(space.parameter), e.display()};
}

// The kernel as a shared node, or its refusal as the factory's error.
template <class Kernel, class Refused>
Read<VideoNodeRef> node(const Video& v, std::expected<Kernel, Refused> made) {
  // The error carries the id from the catalogue entry. On success the kernel moves into a shared
  // const object, so the graph cannot change it after this point.
  if (!made) return std::unexpected(refusal(v.entry.id, made.error()));
  return te_graph::adapt::from_kernel(std::make_shared<const Kernel>(std::move(*made)));
}

// Reads in order, then hands the values to the constructor after the node id and version.
template <class Make, class... T>
Read<VideoNodeRef> build(const Video& v, Make&& make, Read<T>... reads) {
  // The reads must be listed in the order of make's parameters. Two scalars swapped in a builder
  // would still compile and would quietly feed each other's slot.
  auto values = all(std::move(reads)...);
  // A bad parameter ends the build before make is called, so it is reported ahead of a refused
  // effect version.
  if (!values) return std::unexpected(std::move(values.error()));
  return std::apply(
      [&](auto&&... a) { return node(v, make(v.request.identity, v.instance().effect_version, std::move(a)...)); },
      std::move(*values));
}

// These short readers bind the instance and its catalogue entry, so a builder names just the
// parameter it wants. They return the Read unopened, and the failure is looked at later in all or
// in the builder.
auto s(const Video& v, std::string_view n) { return scalar(v.instance(), v.entry, n); }
auto p2(const Video& v, std::string_view n) { return vec2(v.instance(), v.entry, n); }
auto p3(const Video& v, std::string_view n) { return vec3(v.instance(), v.entry, n); }
auto c(const Video& v, std::string_view n) { return colour(v.instance(), v.entry, n); }

Read<VideoNodeRef> grade(const Video& v) {
  return build(v, fx::colour::grade::Grade::make, s(v, "exposure"), s(v, "contrast"), s(v, "gamma"),
               s(v, "saturation"));
}

Read<VideoNodeRef> wheels(const Video& v) {
  // The three vectors come first and their three master scalars after them, which is the order the
  // constructor takes them in.
  return build(v, fx::colour::wheels::Wheels::make, p3(v, "lift"), p3(v, "gamma"), p3(v, "gain"),
               s(v, "lift_master"), s(v, "gamma_master"), s(v, "gain_master"));
}

Read<VideoNodeRef> curves(const Video& v) {
  // Does not go through build, because the point lists have to be turned into pairs between
  // reading and construction.
  const auto& i = v.instance();
  auto lists = all(points(i, v.entry, "master"), points(i, v.entry, "red"), points(i, v.entry, "green"),
                   points(i, v.entry, "blue"));
  if (!lists) return std::unexpected(std::move(lists.error()));
  using Pairs = std::vector<std::pair<double, double>>;
  // Keeps the order of the points and changes only their type: a point with x 0.25 and y 0.5
  // becomes the pair (0.25, 0.5). An empty list stays empty, and judging it is left to the
  // kernel's make.
  auto pairs_of = [](const std::vector<Point2>& list) {
    Pairs out;
    out.reserve(list.size());
    for (const auto& p : list) out.emplace_back(p.x, p.y);
    return out;
  };
  // The names refer into lists, so lists has to stay alive and unmoved until the pairs are made.
  const auto& [m, r, g, b] = *lists;
  const Pairs pm = pairs_of(m), pr = pairs_of(r), pg = pairs_of(g), pb = pairs_of(b);
  return node(v, fx::colour::curves::Curves::make(v.request.identity, i.effect_version, pm, pr, pg, pb));
}

Read<VideoNodeRef> temperature(const Video& v) {
  return build(v, fx::colour::temperature::Temperature::make, s(v, "temperature"), s(v, "tint"));
}

Read<VideoNodeRef> balance(const Video& v) {
  return build(v, fx::colour::balance::Balance::make, p3(v, "shadows"), p3(v, "midtones"), p3(v, "highlights"));
}

Read<VideoNodeRef> mixer(const Video& v) {
  return build(v, fx::colour::mixer::Mixer::make, p3(v, "red"), p3(v, "green"), p3(v, "blue"));
}

Read<VideoNodeRef> lut3d(const Video& v) {
  // The file is located, read and parsed before the other parameters, so a missing table is
  // reported ahead of a bad space or amount.
  auto lut = table(v.instance(), v.entry, v.request.assets, v.opener);
  if (!lut) return std::unexpected(std::move(lut.error()));
  auto rest = all(words(v.instance(), v.entry, "space"), s(v, "amount"));
  if (!rest) return std::unexpected(std::move(rest.error()));
  auto& [space, amount] = *rest;
  // The content id of the file goes in beside the parsed table, so the kernel is told which asset
  // its table came from.
  return node(v, fx::colour::lut::Lut::make(v.request.identity, v.instance().effect_version, std::move(lut->table),
                                            lut->source, std::move(space), std::move(amount)));
}

Read<VideoNodeRef> ocio(const Video& v) {
  const auto& i = v.instance();
  // Reads the file without parsing it; route parses it once the two space names are known.
  auto config = asset_bytes(i, v.entry, v.request.assets, v.opener);
  if (!config) return std::unexpected(std::move(config.error()));
  auto ends = all(words(i, v.entry, "from"), words(i, v.entry, "to"));
  if (!ends) return std::unexpected(std::move(ends.error()));
  auto& [from, to] = *ends;
  // Has to run before from and to are moved into the kernel below, since it reads both names.
  auto lattice = route(i, *config, from, to, v.request.assets, v.opener);
  if (!lattice) return std::unexpected(std::move(lattice.error()));
  // Read after the route, so a configuration that cannot be baked is reported before a bad input
  // or output.
  auto spaces = all(words(i, v.entry, "input"), words(i, v.entry, "output"));
  if (!spaces) return std::unexpected(std::move(spaces.error()));
  auto& [input, output] = *spaces;
  return node(v, fx::colour::ocio::Ocio::make(v.request.identity, i.effect_version, std::move(*lattice),
                                              config->source, std::move(from), std::move(to), std::move(input),
                                              std::move(output)));
}

// The turn is a template argument, so each variant is a plain function with the signature a table
// row needs. No parameters are read.
template <fx::geometry::orient::Turn T>
Read<VideoNodeRef> orient(const Video& v) {
  return node(v, fx::geometry::orient::Orient::make(v.request.identity, v.instance().effect_version, T));
}

Read<VideoNodeRef> crop(const Video& v) {
  return build(v, fx::geometry::crop::Crop::make, s(v, "left"), s(v, "right"), s(v, "top"), s(v, "bottom"));
}

// The stabiliser needs the clip's camera path; until it is read from the stored analysis every
// clip lacks it.
Read<VideoNodeRef> stabilise(const Video&) { return std::unexpected(no_pass()); }

Read<VideoNodeRef> transform(const Video& v) {
  return build(v, fx::geometry::transform::Transform::make, p2(v, "position"), p2(v, "scale"), s(v, "rotation"),
               p2(v, "anchor"));
}

// The look is fixed by the table row and sits between the node id and the version in make's
// arguments. build passes those two side by side, so the call is written out here.
template <fx::colour::tone::Look L>
Read<VideoNodeRef> tone(const Video& v) {
  auto amount = s(v, "amount");
  if (!amount) return std::unexpected(std::move(amount.error()));
  return node(v, fx::colour::tone::Tone::make(v.request.identity, L, v.instance().effect_version, std::move(*amount)));
}

Read<VideoNodeRef> hue(const Video& v) { return build(v, fx::colour::hue::Hue::make, s(v, "rotation")); }

Read<VideoNodeRef> vignette(const Video& v) {
  return build(v, fx::colour::vignette::Vignette::make, p2(v, "centre"), s(v, "radius"), s(v, "softness"),
               s(v, "roundness"), s(v, "amount"));
}

template <fx::key::chroma::KeyWork W>
Read<VideoNodeRef> chroma(const Video& v) {
  return build(
      v,
      [](te_types::id::NodeId id, std::uint32_t version, auto... a) {
        return fx::key::chroma::ChromaKey::make(id, W, version, std::move(a)...);
      },
      c(v, "colour"), s(v, "tolerance"), s(v, "softness"), s(v, "spill"), c(v, "despill_to"));
}

Read<VideoNodeRef> luma(const Video& v) {
  return build(v, fx::key::luma::LumaKey::make, s(v, "low"), s(v, "high"), s(v, "softness"),
               fixed_bool(v.instance(), v.entry, "invert"));
}

// Same shape as tone: the blur shape comes from the table row and goes in front of the version, so
// radius is read and checked by hand.
template <te_image::blur::BlurShape S>
Read<VideoNodeRef> blur(const Video& v) {
  auto radius = s(v, "radius");
  if (!radius) return std::unexpected(std::move(radius.error()));
  return node(v, fx::spatial::blur::Blur::make(v.request.identity, S, v.instance().effect_version, std::move(*radius)));
}

Read<VideoNodeRef> grain(const Video& v) {
  return build(v, fx::colour::grain::Grain::make, s(v, "amount"), s(v, "size"), s(v, "colour_amount"));
}

Read<VideoNodeRef> unsharp(const Video& v) {
  return build(v, fx::spatial::unsharp::Unsharp::make, s(v, "radius"), s(v, "amount"), s(v, "threshold"));
}

using fx::colour::tone::Look;
using fx::geometry::orient::Turn;
using fx::key::chroma::KeyWork;
using te_image::blur::BlurShape;

// Ids are matched by exact text. An effect needs a row here and an entry in the schema catalogue,
// because video looks in both.
constexpr Row<VideoBuilder> video_table[] = {
    {"talvo.colour.grade", grade},
    {"talvo.colour.lift_gamma_gain", wheels},
    {"talvo.colour.curves", curves},
    {"talvo.colour.temperature", temperature},
    {"talvo.colour.balance", balance},
    {"talvo.colour.channel_mixer", mixer},
    {"talvo.colour.lut3d", lut3d},
    {"talvo.colour.ocio", ocio},
    {"talvo.geometry.flip_h", orient<Turn::FlipHorizontal>},
    {"talvo.geometry.flip_v", orient<Turn::FlipVertical>},
    {"talvo.geometry.rotate_90", orient<Turn::Rotate90>},
    {"talvo.geometry.rotate_180", orient<Turn::Rotate180>},
    {"talvo.geometry.rotate_270", orient<Turn::Rotate270>},
    {"talvo.geometry.crop", crop},
    {"talvo.geometry.stabilise", stabilise},
    {"talvo.geometry.transform", transform},
    {"talvo.colour.greyscale", tone<Look::Greyscale>},
    {"talvo.colour.sepia", tone<Look::Sepia>},
    {"talvo.colour.invert", tone<Look::Invert>},
    {"talvo.colour.hue", hue},
    {"talvo.colour.vignette", vignette},
    {"talvo.key.chroma", chroma<KeyWork::Key>},
    {"talvo.key.spill", chroma<KeyWork::Spill>},
    {"talvo.key.luma", luma},
    {"talvo.spatial.box_blur", blur<BlurShape::Box>},
    {"talvo.spatial.gaussian_blur", blur<BlurShape::Gaussian>},
    {"talvo.colour.grain", grain},
    {"talvo.spatial.unsharp", unsharp},
};

}  // namespace

// The span views a constant with static storage, so callers may hold on to it.
std::span<const Row<VideoBuilder>> video_rows() { return video_table; }

Read<Located> locate(const ParamMap& params, std::string_view owner, te_fx::schema::Params descriptors,
                     std::string_view name, std::string_view unset, const te_timeline::compile::Assets& assets) {
  // Errors of this kind share the owner and parameter name and differ in the expected text. For a
  // parameter that is not set, the caller supplies that text through unset.
  auto type = [&](std::string_view expected) -> error::FactoryError {
    return fail::ParameterType{std::string(owner), std::string(name), std::string(expected)};
  };
  const AnimatedValue* v = find(params, name);
  if (!v) return std::unexpected(type(unset));
  // A null here means the value is animated; a file cannot change over time, so keyframes are
  // refused.
  const Value* value = v->static_value();
  if (!value) return std::unexpected(type("jednym plikiem, bez klatek kluczowych"));
  if (value->kind() != ValueKind::Asset) return std::unexpected(type("zasobem projektu"));
  // The kind test above has to come first, since std::get throws on another alternative. The index
  // 9 ties this line to the order of Value's alternatives, so a reordering there must be followed
  // here.
  const auto& hash = std::get<9>(value->data);
  // The hash text is kept next to the asset because later errors about the file, such as a failed
  // read, quote it.
  Located out{assets.get(hash), hash.to_string()};
  if (!out.asset) return std::unexpected(fail::MissingAsset{std::string(owner), std::string(name), out.hash});
  auto accepts = te_fx::schema::asset_accepts(descriptors, name);
  if (!accepts) return std::unexpected(type("opisany w schemacie jako zasób"));
  std::string listed;
  bool accepted = false;
  // Runs through the whole list even after a match, because the message below needs the full text.
  // For accepted kinds a and b with an asset of kind c, it lists "a, b".
  for (auto e : *accepts) {
    if (!listed.empty()) listed += ", ";
    listed += e;
    accepted = accepted || e == out.asset->kind.str();
  }
  if (!accepted)
    return std::unexpected(fail::Asset{std::string(name), out.hash,
                                       fmt::format("rozszerzenie `{}`, a ten parametr czyta: {}",
                                                   out.asset->kind.str(), listed)});
  return out;
}

// Dereferences the asset, so it needs a Located that came back from locate, which never returns
// one with a null asset.
Read<std::vector<std::uint8_t>> read_located(const Located& located, std::string_view name,
                                             const open::OpenMedia& opener) {
  auto bytes = open::read_asset(*located.asset, opener);
  if (!bytes) return std::unexpected(fail::Asset{std::string(name), located.hash, bytes.error().display()});
  return std::move(*bytes);
}

Read<Lut> table(const EffectInstance& instance, const Effect& entry, const te_timeline::compile::Assets& assets,
                const open::OpenMedia& opener) {
  auto located =
      locate(instance.params, instance.kind.str(), entry.params, "lut",
             "ustawiony — efekt LUT-a bez LUT-a nie ma co policzyć", assets);
  if (!located) return std::unexpected(std::move(located.error()));
  auto bytes = read_located(*located, "lut", opener);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Parsing failures are reported as a fault of the asset, with its hash, and not as a wrong
  // parameter type.
  auto lut = te_image::lut::Lut3d::parse_cube(*bytes);
  if (!lut) return std::unexpected(fail::Asset{"lut", located->hash, lut.error().text()});
  // The table is shared and const, and it travels with the content id of the file it was parsed
  // from.
  return Lut{std::make_shared<const te_image::lut::Lut3d>(std::move(*lut)), located->asset->content};
}

Read<Config> asset_bytes(const EffectInstance& instance, const Effect& entry,
                         const te_timeline::compile::Assets& assets, const open::OpenMedia& opener) {
  auto located = locate(instance.params, instance.kind.str(), entry.params, "config",
                        "ustawiony — bez pliku nie ma czego przeczytać", assets);
  if (!located) return std::unexpected(std::move(located.error()));
  auto bytes = read_located(*located, "config", opener);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return Config{std::move(*bytes), located->asset->content};
}

Read<Table> route(const EffectInstance& instance, const Config& config, std::string_view from, std::string_view to,
                  const te_timeline::compile::Assets& assets, const open::OpenMedia& opener) {
  const std::string hash = config.source.to_string();
  // Problems with the files the configuration refers to are also reported under "config" with the
  // configuration's hash, so the user is led to the asset that needs them.
  auto bad = [&](std::string message) -> error::FactoryError {
    return fail::Asset{"config", hash, std::move(message)};
  };
  auto parsed = te_image::ocio::Config::parse(config.bytes);
  if (!parsed) return std::unexpected(bad(parsed.error().text()));
  constexpr std::string_view unnamed = "nazwą przestrzeni z tej konfiguracji";
  // Checked after parsing, so a broken configuration is reported before an empty space name.
  if (from.empty()) return std::unexpected(refused(instance, "from", unnamed));
  if (to.empty()) return std::unexpected(refused(instance, "to", unnamed));
  auto plan = parsed->plan(from, to);
  if (!plan) return std::unexpected(bad(plan.error().text()));
  std::vector<te_image::ocio::NamedTable> tables;
  for (auto& file : plan->files()) {
    // Referenced files are looked up by name among the project's assets, not on disk, so one that
    // was never imported stops the build with a message asking for the import.
    const auto* asset = assets.named(file);
    if (!asset)
      return std::unexpected(
          bad(fmt::format("konfiguracja odsyła do pliku `{}`, a projekt go nie ma — zaimportuj go jako zasób", file)));
    auto bytes = open::read_asset(*asset, opener);
    if (!bytes) return std::unexpected(bad(bytes.error().display()));
    auto t = te_image::ocio::Table::read(file, *bytes);
    if (!t) return std::unexpected(bad(t.error().text()));
    // The move of file has to stay last in the loop, since the lookup, the message and the reader
    // above all use the name.
    tables.emplace_back(std::move(file), std::move(*t));
  }
  // A route that refers to no files comes here with an empty list of tables. The baked result is a
  // Lut3d, the same type that table parses from a file.
  auto baked = plan->bake(tables, lattice_points);
  if (!baked) return std::unexpected(bad(baked.error().text()));
  return std::make_shared<const te_image::lut::Lut3d>(std::move(*baked));
}

Read<VideoNodeRef> video(const te_timeline::compile::EffectRequest& request, const open::OpenMedia& opener) {
  const std::string& kind = request.instance.kind.str();
  const Effect* entry = te_fx::schema::effect(kind);
  // A kind unknown to the schema and a kind without a row below give the same error, so the caller
  // need not tell them apart.
  if (!entry) return std::unexpected(fail::UnknownEffect{kind});
  for (const auto& row : video_table)
    if (row.id == kind) return row.build(Video{request, *entry, opener});
  return std::unexpected(fail::UnknownEffect{kind});
}

}  // namespace te_factory::effects
