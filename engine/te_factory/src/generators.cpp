/*
 * Builds the video nodes of the title, timecode and subtitle generators. The entry point, video,
 * finds the schema row of the kind, reads the parameters against that row, makes the kernel and
 * wraps it as a graph node. Appearance is read by look as fixed values, and movement by motion as
 * values that may be keyframed. The first failure ends the build, and a kernel's own refusal is
 * turned into a factory error under the generator's id.
 */
#include "te_factory/generators.hpp"

#include <cmath>

#include <te_fx/generators/subtitles.hpp>
#include <te_fx/generators/timecode.hpp>
#include <te_fx/generators/title.hpp>
#include <te_graph/adapt.hpp>
#include <te_text/subtitles.hpp>

#include "te_factory/effects.hpp"

namespace te_factory::generators {

using te_graph::node::VideoNodeRef;
using te_timeline::param::AnimatedValue;
using te_timeline::param::ValueKind;
namespace fail = error::fail;
namespace gen = te_fx::generators;

namespace {

constexpr std::string_view undescribed = "opisanym w schemacie generatora";

error::FactoryError refused(const Generator& row, std::string_view name, std::string_view expected) {
  return fail::ParameterType{std::string(row.id), std::string(name), std::string(expected)};
}

// The row's default first (its absence is the row's fault), then the static value of alternative I.
template <std::size_t I, class Out, class Default>
Read<Out> read_fixed(const ParamMap& params, const Generator& row, std::string_view name,
                     const std::optional<Default>& fallback, std::string_view expected) {
  if (!fallback) return std::unexpected(refused(row, name, undescribed));
  // Null stands for an absent parameter and for a keyframed one alike, so both end in the default
  // on the next line.
  const Value* v = fixed(params, name);
  if (!v) return Out(*fallback);
  if (v->data.index() != I) return std::unexpected(refused(row, name, expected));
  return Out(std::get<I>(v->data));
}

// The moving counterpart of read_fixed: it looks the value up itself rather than through fixed, so
// a curve reaches convert and is kept. A static value comes out as a constant, and a value convert
// cannot take is refused with the expected phrase.
template <class T, class Convert>
Read<Animated<T>> read_moving(const ParamMap& params, const Generator& row, std::string_view name,
                              const std::optional<T>& fallback, Convert convert, std::string_view expected) {
  if (!fallback) return std::unexpected(refused(row, name, undescribed));
  const AnimatedValue* v = effects::find(params, name);
  if (!v) return Animated<T>::fixed(*fallback);
  if (auto r = convert(*v)) return std::move(*r);
  return std::unexpected(refused(row, name, expected));
}

Read<std::int64_t> integer(const ParamMap& params, const Generator& row, std::string_view name) {
  return read_fixed<1, std::int64_t>(params, row, name, row.default_integer(name), "liczbą całkowitą");
}

Read<std::shared_ptr<const te_text::subtitles::Subtitles>> subtitle_file(const ParamMap& params, const Generator& row,
                                                                         const te_timeline::compile::Assets& assets,
                                                                         const open::OpenMedia& opener,
                                                                         te_types::content::ContentHash& source) {
  auto located = effects::locate(params, row.id, row.params, "asset",
                                 "ustawiony — ścieżka napisów bez pliku nie ma co narysować", assets);
  if (!located) return std::unexpected(std::move(located.error()));
  // The format comes from the asset's kind alone and is settled before read_located is called, so
  // an extension that names no format is refused without reading the file.
  auto format = te_text::subtitles::format_of_extension(located->asset->kind.str());
  if (!format) return std::unexpected(fail::Asset{"asset", located->hash, "rozszerzenie nie nazywa formatu napisów"});
  auto bytes = effects::read_located(*located, "asset", opener);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto parsed = te_text::subtitles::parse(std::span<const std::uint8_t>(*bytes), *format);
  if (!parsed) return std::unexpected(fail::Asset{"asset", located->hash, parsed.error().message()});
  // Written only once the parse has succeeded; after an error the caller's hash is untouched and
  // must not be used.
  source = located->asset->content;
  return std::make_shared<const te_text::subtitles::Subtitles>(std::move(*parsed));
}

// Common end of the three generator cases: a refused kernel becomes a factory error, and a made
// one passes from unique to shared ownership before it is adapted to a video node.
template <class Kernel>
Read<VideoNodeRef> node(std::expected<std::unique_ptr<Kernel>, gen::GeneratorRefused> made, std::string_view id) {
  if (!made) return std::unexpected(refusal(made.error(), id));
  return te_graph::adapt::from_kernel(std::shared_ptr<const Kernel>(std::move(*made)));
}

// A word that names no counter falls back to Timecode instead of failing.
gen::Counter counter_of(std::string_view word) { return gen::counter_from_word(word).value_or(gen::Counter::Timecode); }

}  // namespace

const Value* fixed(const ParamMap& params, std::string_view name) {
  const AnimatedValue* v = effects::find(params, name);
  return v ? v->static_value() : nullptr;
}

Read<bool> fixed_bool(const ParamMap& params, const Generator& row, std::string_view name) {
  return read_fixed<0, bool>(params, row, name, row.default_bool(name), "wartością logiczną");
}

Read<double> fixed_scalar(const ParamMap& params, const Generator& row, std::string_view name) {
  return read_fixed<2, double>(params, row, name, row.default_scalar(name), "liczbą");
}

Read<Point2> fixed_vec2(const ParamMap& params, const Generator& row, std::string_view name) {
  return read_fixed<3, Point2>(params, row, name, row.default_vec2(name), "parą liczb");
}

Read<Rgba> colour(const ParamMap& params, const Generator& row, std::string_view name) {
  return read_fixed<6, Rgba>(params, row, name, row.default_colour(name), "kolorem");
}

Read<std::string> words(const ParamMap& params, const Generator& row, std::string_view name) {
  return read_fixed<7, std::string>(params, row, name, row.default_words(name), "tekstem");
}

Read<Animated<double>> moving_scalar(const ParamMap& params, const Generator& row, std::string_view name) {
  return read_moving<double>(params, row, name, row.default_scalar(name), effects::numbers, "liczbą");
}

Read<Animated<Point2>> moving_vec2(const ParamMap& params, const Generator& row, std::string_view name) {
  return read_moving<Point2>(params, row, name, row.default_vec2(name), effects::pairs, "parą liczb");
}

std::uint16_t weight_of(double value) {
  // NaN has to leave first: it fails both range tests below, and casting it to an integer is
  // undefined.
  if (std::isnan(value)) return 400;
  // The addend is the largest double below 0.5. With 0.5 itself, an input of 0.49999999999999994
  // would sum to 1.0 and round up to 1; this way the sum stays just under 1 and truncates to 0,
  // while an input of 0.5 still reaches 1.
  const double rounded = std::trunc(value + std::copysign(0.49999999999999994, value));
  // The limits come before the cast, as a double outside the range of uint16_t has no defined
  // conversion; infinities end at 1 or 1000.
  if (rounded < 1) return 1;
  if (rounded > 1000) return 1000;
  return static_cast<std::uint16_t>(rounded);
}

// Reads the appearance but leaves spec.text unset; the title case fills it afterwards. The font
// comes first because family, weight and style form one identity that can be refused as a whole,
// and the rest then fills the spec field by field.
Read<te_text::layout::TextSpec> look(const ParamMap& params, const Generator& row, std::string_view id) {
  auto family = words(params, row, "font.family");
  if (!family) return std::unexpected(std::move(family.error()));
  auto weight = fixed_scalar(params, row, "font.weight");
  if (!weight) return std::unexpected(std::move(weight.error()));
  auto style = words(params, row, "font.style");
  if (!style) return std::unexpected(std::move(style.error()));
  // The style word is reduced to a flag: true for exactly "italic", false for any other word.
  auto font = te_text::fonts::FontIdentity::make(std::move(*family), weight_of(*weight), *style == "italic");
  if (!font) return std::unexpected(fail::Generator{std::string(id), font.error().message()});

  te_text::layout::TextSpec spec;
  spec.font = std::move(*font);
  // Each field in reading order; the first failure ends the look.
  std::optional<error::FactoryError> failed;
  // The reader call is an argument, so it runs even after a failure; take only drops its result.
  // That keeps the first error, and the half-filled spec is thrown away below.
  auto take = [&](auto read, auto& into) {
    if (failed) return;
    if (!read) failed = std::move(read.error());
    else into = std::move(*read);
  };
  auto pair = [](Point2 p) { return std::array<double, 2>{p.x, p.y}; };
  std::string align, direction;
  // Points are read into locals because the spec holds them as arrays of two doubles; they are
  // converted once the reads have succeeded.
  Point2 anchor, shadow_offset;
  take(fixed_scalar(params, row, "size"), spec.size);
  take(fixed_scalar(params, row, "width"), spec.width);
  take(colour(params, row, "colour"), spec.colour);
  take(fixed_vec2(params, row, "anchor"), anchor);
  take(words(params, row, "align"), align);
  take(words(params, row, "direction"), direction);
  take(fixed_scalar(params, row, "line_height"), spec.line_height);
  take(fixed_scalar(params, row, "letter_spacing"), spec.letter_spacing);
  take(fixed_bool(params, row, "kerning"), spec.kerning);
  take(fixed_scalar(params, row, "outline_width"), spec.style.outline_width);
  take(colour(params, row, "outline_colour"), spec.style.outline_colour);
  take(fixed_vec2(params, row, "shadow_offset"), shadow_offset);
  take(fixed_scalar(params, row, "shadow_blur"), spec.style.shadow_blur);
  take(colour(params, row, "shadow_colour"), spec.style.shadow_colour);
  take(colour(params, row, "background_colour"), spec.style.background_colour);
  take(fixed_scalar(params, row, "background_padding"), spec.style.background_padding);
  take(fixed_scalar(params, row, "background_radius"), spec.style.background_radius);
  if (failed) return std::unexpected(std::move(*failed));
  spec.anchor = pair(anchor);
  spec.style.shadow_offset = pair(shadow_offset);
  // Words that name no alignment or direction are not errors: they become Centre and Auto.
  spec.align = te_text::layout::align_from_word(align).value_or(te_text::layout::Align::Centre);
  spec.direction = te_text::layout::direction_from_word(direction).value_or(te_text::layout::Direction::Auto);
  return spec;
}

// All four values may carry keyframes, unlike those of look. They are read in turn, and the first
// failure is returned.
Read<gen::Motion> motion(const ParamMap& params, const Generator& row) {
  auto position = moving_vec2(params, row, "position");
  if (!position) return std::unexpected(std::move(position.error()));
  auto scale = moving_vec2(params, row, "scale");
  if (!scale) return std::unexpected(std::move(scale.error()));
  auto rotation = moving_scalar(params, row, "rotation");
  if (!rotation) return std::unexpected(std::move(rotation.error()));
  auto reveal = moving_scalar(params, row, "reveal");
  if (!reveal) return std::unexpected(std::move(reveal.error()));
  return gen::Motion{std::move(*position), std::move(*scale), std::move(*rotation), std::move(*reveal)};
}

error::FactoryError refusal(const gen::GeneratorRefused& refused, std::string_view id) {
  // A refusal is taken to carry either a version mismatch or a text, so text is dereferenced only
  // once version has come back null.
  if (const auto* v = refused.version()) return fail::EffectVersion{std::string(id), v->given, v->supported};
  return fail::Generator{std::string(id), refused.text()->message()};
}

// The catalogue in fonts is taken by value and moved into the kernel of the one case that runs.
// Only the subtitle case uses assets and opener.
Read<VideoNodeRef> video(te_types::id::NodeId id, const te_timeline::generator::Generator& generator,
                         const Canvas& canvas, te_text::fonts::SharedCatalogue fonts,
                         const te_timeline::compile::Assets& assets, const open::OpenMedia& opener) {
  const std::string_view kind = te_timeline::generator::kind_id(generator.kind);
  const Generator* row = te_fx::schema::generator(kind);
  if (!row) return std::unexpected(fail::UnknownEffect{std::string(kind)});
  const auto& params = generator.params;
  const auto version = generator.generator_version;
  constexpr auto format = te_image::format::PixelFormat::Rgba32F;
  using te_timeline::generator::GeneratorKind;

  switch (generator.kind) {
    case GeneratorKind::Title: {
      auto text = words(params, *row, "text");
      if (!text) return std::unexpected(std::move(text.error()));
      auto spec = look(params, *row, kind);
      if (!spec) return std::unexpected(std::move(spec.error()));
      spec->text = std::move(*text);
      auto moves = motion(params, *row);
      if (!moves) return std::unexpected(std::move(moves.error()));
      return node(gen::Title::make(id, version, canvas.range, std::move(*spec), std::move(*moves), canvas.width,
                                   canvas.height, format, std::move(fonts)),
                  kind);
    }
    case GeneratorKind::Timecode: {
      // No text parameter is read here: the kernel gets the counter, offset and drop-frame flag
      // along with the frame rate.
      auto spec = look(params, *row, kind);
      if (!spec) return std::unexpected(std::move(spec.error()));
      auto word = words(params, *row, "format");
      if (!word) return std::unexpected(std::move(word.error()));
      auto offset = integer(params, *row, "offset");
      if (!offset) return std::unexpected(std::move(offset.error()));
      auto drop = fixed_bool(params, *row, "drop_frame");
      if (!drop) return std::unexpected(std::move(drop.error()));
      auto moves = motion(params, *row);
      if (!moves) return std::unexpected(std::move(moves.error()));
      return node(gen::Timecode::make(id, version, canvas.range, canvas.rate_num,
                                      static_cast<std::uint64_t>(canvas.rate_den), counter_of(*word), *offset, *drop,
                                      std::move(*spec), std::move(*moves), canvas.width, canvas.height, format,
                                      std::move(fonts)),
                  kind);
    }
    case GeneratorKind::Subtitles: {
      // Filled by subtitle_file, so that call has to come before make. It also comes before look,
      // so a file that cannot be parsed is reported ahead of a bad appearance parameter.
      te_types::content::ContentHash source;
      auto cues = subtitle_file(params, *row, assets, opener, source);
      if (!cues) return std::unexpected(std::move(cues.error()));
      auto spec = look(params, *row, kind);
      if (!spec) return std::unexpected(std::move(spec.error()));
      auto moves = motion(params, *row);
      if (!moves) return std::unexpected(std::move(moves.error()));
      auto own_style = fixed_bool(params, *row, "use_file_style");
      if (!own_style) return std::unexpected(std::move(own_style.error()));
      return node(gen::Subtitles::make(id, version, canvas.range, std::move(*spec), std::move(*moves),
                                       std::move(*cues), source, *own_style, canvas.width, canvas.height, format,
                                       std::move(fonts)),
                  kind);
    }
  }
  // Reached only by a kind that has a schema row but no case above. The switch has no default, so
  // compilers can warn when an enumerator is left out.
  return std::unexpected(fail::UnknownEffect{std::string(kind)});
}

}  // namespace te_factory::generators
