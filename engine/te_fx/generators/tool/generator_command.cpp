// te-text-tool title|timecode|subtitles: builds one text generator from its catalogue defaults
// and the given static values, renders one frame through the kernel harness and writes a PNG.
// A small stand-in for the factory's parameter readers.
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <te_fx/generators/subtitles.hpp>
#include <te_fx/generators/timecode.hpp>
#include <te_fx/generators/title.hpp>
#include <te_fx/schema.hpp>
#include <te_fx/testing/harness.hpp>

// The argument reader of te-text-tool's own commands.
namespace te_text_tool {
std::string unescape(const std::string& s);
}

namespace {

using namespace te_fx;
using te_fx::generators::Point2;

// The parameter values of one generator. Each reader takes the text given with --set first, then
// the catalogue default, then a neutral fallback such as zero or empty text. The row must be set
// before any value that was not given is read.
struct Values {
  const schema::Generator* row = nullptr;
  // The transparent comparator lets find take a string_view without building a temporary string.
  std::map<std::string, std::string, std::less<>> set;

  // The pointer refers into the map, so it is good only while that entry stays unchanged. Null
  // means the value was not given, which differs from being given as empty text.
  const std::string* given(std::string_view name) const {
    auto it = set.find(name);
    return it == set.end() ? nullptr : &it->second;
  }
  double scalar(std::string_view name) const {
    // Text that does not start with a number reads as 0 and does not fall back to the default.
    if (const auto* v = given(name)) return std::strtod(v->c_str(), nullptr);
    return row->default_scalar(name).value_or(0.0);
  }
  std::int64_t integer(std::string_view name) const {
    if (const auto* v = given(name)) return std::strtoll(v->c_str(), nullptr, 10);
    return row->default_integer(name).value_or(0);
  }
  bool flag(std::string_view name) const {
    // Only the exact words true and 1 switch a flag on; any other given text switches it off.
    if (const auto* v = given(name)) return *v == "true" || *v == "1";
    return row->default_bool(name).value_or(false);
  }
  std::string words(std::string_view name) const {
    if (const auto* v = given(name)) return *v;
    return std::string(row->default_words(name).value_or(""));
  }
  Point2 pair(std::string_view name) const {
    if (const auto* v = given(name)) {
      Point2 p{0, 0};
      // A component that is left out keeps its starting zero: "0.25" reads as (0.25, 0).
      std::sscanf(v->c_str(), "%lf,%lf", &p.x, &p.y);
      return p;
    }
    return row->default_vec2(name).value_or(Point2{0, 0});
  }
  te_image::generator::Rgba colour(std::string_view name) const {
    if (const auto* v = given(name)) {
      // Alpha starts at 1, so "1,0,0" is an opaque red, whereas a colour with neither a given
      // value nor a default is fully transparent.
      te_image::generator::Rgba c{0, 0, 0, 1};
      std::sscanf(v->c_str(), "%f,%f,%f,%f", &c.r, &c.g, &c.b, &c.a);
      return c;
    }
    return row->default_colour(name).value_or(te_image::generator::Rgba{0, 0, 0, 0});
  }
};

using te_text_tool::unescape;

// Fills the text description shared by all three generators. Only the font identity can make it
// fail; unknown words for align and direction fall back to Centre and Auto.
std::expected<te_text::layout::TextSpec, std::string> spec_of(const Values& v) {
  te_text::layout::TextSpec s;
  s.text = unescape(v.words("text"));
  // The weight is rounded to a whole number, so 399.6 becomes 400, and any style other than
  // "italic" counts as upright.
  auto font = te_text::fonts::FontIdentity::make(v.words("font.family"),
                                                 static_cast<std::uint16_t>(std::lround(v.scalar("font.weight"))),
                                                 v.words("font.style") == "italic");
  if (!font) return std::unexpected(font.error().message());
  s.font = *font;
  s.size = v.scalar("size");
  s.width = v.scalar("width");
  s.colour = v.colour("colour");
  const Point2 anchor = v.pair("anchor");
  s.anchor = {anchor.x, anchor.y};
  s.align = te_text::layout::align_from_word(v.words("align")).value_or(te_text::layout::Align::Centre);
  s.direction = te_text::layout::direction_from_word(v.words("direction")).value_or(te_text::layout::Direction::Auto);
  s.line_height = v.scalar("line_height");
  s.letter_spacing = v.scalar("letter_spacing");
  s.kerning = v.flag("kerning");
  s.style.outline_width = v.scalar("outline_width");
  s.style.outline_colour = v.colour("outline_colour");
  const Point2 shadow = v.pair("shadow_offset");
  s.style.shadow_offset = {shadow.x, shadow.y};
  s.style.shadow_blur = v.scalar("shadow_blur");
  s.style.shadow_colour = v.colour("shadow_colour");
  s.style.background_colour = v.colour("background_colour");
  s.style.background_padding = v.scalar("background_padding");
  s.style.background_radius = v.scalar("background_radius");
  return s;
}

// Wraps each value as a constant, so the motion is the same at whatever time is rendered. The
// members are filled by position: position, scale, rotation, reveal.
generators::Motion motion_of(const Values& v) {
  using te_types::anim::Animated;
  return {Animated<Point2>::fixed(v.pair("position")), Animated<Point2>::fixed(v.pair("scale")),
          Animated<double>::fixed(v.scalar("rotation")), Animated<double>::fixed(v.scalar("reveal"))};
}

// Returns 2, the status for bad arguments; failures in fonts, files, rendering or writing return
// 1.
int usage() {
  std::fputs(
      "usage: te-text-tool title|timecode|subtitles [--frame WxH] [--time SECONDS] [--rate N/D] [--index I]\n"
      "                    [--set name=value]... [--asset FILE] [--dir D]... out.png\n",
      stderr);
  return 2;
}

}  // namespace

int generator_command(int argc, char** argv) {
  // The caller must have checked that argv[1] exists. It names both the catalogue row and the
  // branch that builds the generator.
  const std::string kind = argv[1];
  Values v;
  v.row = schema::generator("talvo.generator." + kind);
  if (v.row == nullptr) return usage();
  std::uint32_t W = 1920, H = 1080;
  std::int64_t num = 25;
  std::uint64_t den = 1;
  std::optional<double> seconds;
  std::optional<std::int64_t> index;
  std::string asset, out;
  std::vector<std::filesystem::path> dirs;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that comes last without its value matches no option branch, and its leading dashes
    // keep it from being taken as the output name, so it ends in usage.
    const bool more = i + 1 < argc;
    if (a == "--frame" && more) {
      if (std::sscanf(argv[++i], "%ux%u", &W, &H) != 2) return usage();
    } else if (a == "--time" && more) {
      seconds = std::strtod(argv[++i], nullptr);
    } else if (a == "--rate" && more) {
      long long n = 0;
      unsigned long long d = 1;
      // One number is enough: "30" leaves the denominator at 1, while "30000/1001" sets both.
      if (std::sscanf(argv[++i], "%lld/%llu", &n, &d) < 1) return usage();
      num = n;
      den = d;
    } else if (a == "--index" && more) {
      index = std::strtoll(argv[++i], nullptr, 10);
    } else if (a == "--set" && more) {
      const std::string s = argv[++i];
      // The split is at the first equals sign, so a value may contain more of them. The name is
      // checked against the row here because the readers would silently ignore an unknown one.
      const auto eq = s.find('=');
      if (eq == std::string::npos || v.row->param(s.substr(0, eq)) == nullptr) {
        std::fprintf(stderr, "unknown parameter: %s\n", s.c_str());
        return 2;
      }
      v.set[s.substr(0, eq)] = s.substr(eq + 1);
    } else if (a == "--asset" && more) {
      asset = argv[++i];
    } else if (a == "--dir" && more) {
      dirs.emplace_back(argv[++i]);
    } else if (out.empty() && a.rfind("--", 0) != 0) {
      out = a;
    } else {
      return usage();
    }
  }
  // The denominator is read unsigned, so it must be nonzero and fit a signed 64-bit integer before
  // the cast and the divisions below.
  if (out.empty() || den == 0 || den > std::uint64_t(INT64_MAX)) return usage();
  auto rate = te_time::rational::Rational::make(num, static_cast<std::int64_t>(den));
  if (!rate) return usage();
  // The frame index and its time: from --index at the rate, else from --time.
  const std::int64_t frame =
      index ? *index
            : static_cast<std::int64_t>(std::floor(seconds.value_or(0.0) * double(num) / double(den)));
  // With --index, or with neither option, the time is exactly the start of the frame. With --time
  // it keeps the given moment to the millisecond: 1.5 s at 25/1 is frame 37, which starts at 1.48
  // s, but the time stays 1500/1000.
  const te_time::time::RationalTime time =
      index || !seconds ? te_time::time::RationalTime{frame, *rate}
                        : te_time::time::RationalTime{std::llround(*seconds * 1000.0),
                                                      te_time::rational::Rational::constant(1000, 1)};
  // The window covers a day from zero, so ordinary times fall inside it and the text is drawn. At
  // 25/1 that is 2160000 frames; at 30000/1001 the division rounds down to 2589410.
  const te_time::range::TimeRange window{te_time::time::RationalTime{0, *rate},
                                         te_time::time::RationalTime{std::int64_t{24} * 3600 * num / std::int64_t(den), *rate}};
  auto spec = spec_of(v);
  if (!spec) {
    std::fprintf(stderr, "%s\n", spec.error().c_str());
    return 1;
  }
  // Directories given with --dir replace the system fonts and do not add to them, which makes a
  // render repeatable across machines.
  te_text::fonts::SharedCatalogue cat =
      dirs.empty() ? te_text::fonts::FontCatalogue::system() : te_text::fonts::FontCatalogue::from_dirs(dirs);
  const auto id = te_types::id::NodeId::generate();
  const auto format = te_image::format::PixelFormat::Rgba32F;
  std::unique_ptr<kernel::VideoKernel> node;
  std::optional<generators::GeneratorRefused> refused;
  // Each make returns its own expected type, so a generic lambda brings them to one kernel pointer
  // or one refusal. After it has run, exactly one of node and refused is set.
  const auto keep = [&](auto made) {
    if (made) {
      node = std::move(*made);
    } else {
      refused = made.error();
    }
  };
  if (kind == "title") {
    keep(generators::Title::make(id, 1, window, *spec, motion_of(v), W, H, format, cat));
  } else if (kind == "timecode") {
    const auto counter = generators::counter_from_word(v.words("format")).value_or(generators::Counter::Timecode);
    keep(generators::Timecode::make(id, 1, window, num, den, counter, v.integer("offset"), v.flag("drop_frame"),
                                    *spec, motion_of(v), W, H, format, cat));
  } else {
    std::ifstream in(asset, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The subtitle format comes from the file extension alone, never from the contents.
    const auto fmt_of = te_text::subtitles::format_of_extension(std::filesystem::path(asset).extension().string());
    // Reading through stream buffer iterators leaves the stream state alone, so an existing empty
    // file stays good and goes on to the parser. Only a file that could not be opened stops here.
    if (!in.good() && bytes.empty()) {
      std::fprintf(stderr, "cannot read the subtitle file: %s\n", asset.c_str());
      return 1;
    }
    if (!fmt_of) return usage();
    auto parsed = te_text::subtitles::parse(bytes, *fmt_of);
    if (!parsed) {
      std::fprintf(stderr, "%s\n", parsed.error().message().c_str());
      return 1;
    }
    // The hash covers the raw bytes as read, so an edit that leaves the parsed subtitles equal
    // still changes it.
    const auto hash = te_types::content::ContentHash::of(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    keep(generators::Subtitles::make(id, 1, window, *spec, motion_of(v),
                                     std::make_shared<const te_text::subtitles::Subtitles>(std::move(*parsed)), hash,
                                     v.flag("use_file_style"), W, H, format, cat));
  }
  if (!node) {
    // Every branch that gets this far has called keep, so a null node means refused holds a value.
    std::fprintf(stderr, "%s\n", refused->message().c_str());
    return 1;
  }
  const te_image::pool::FramePool pool(1024 * te_image::pool::MiB);
  te_fx::testing::Options o;
  o.frame = frame;
  o.time = time;
  auto size = te_image::size::Size::make(W, H);
  if (!size) return usage();
  o.size = *size;
  // The empty list is the inputs: a text generator draws without any source frame.
  auto frame_out = te_fx::testing::render(*node, {}, pool, o);
  if (!frame_out) {
    std::fprintf(stderr, "%s\n", frame_out.error().text().c_str());
    return 1;
  }
  if (auto w = te_fx::testing::write_png(*frame_out, out, pool); !w) {
    std::fprintf(stderr, "%s\n", w.error().c_str());
    return 1;
  }
  return 0;
}
