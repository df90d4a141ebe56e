// te-text-tool: lists faces, resolves identities, renders a text to PNG and reads subtitle files.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "te_image/pool.hpp"
#include "te_image/still.hpp"
#include "te_text/fonts.hpp"
#include "te_text/layout.hpp"
#include "te_text/raster.hpp"
#include "te_text/subtitles.hpp"

namespace {

using namespace te_text;

// Returns 2 so that callers can write "return usage();" and scripts can tell a wrong command line
// from a failed run, which exits with 1.
int usage() {
  std::fputs(
      "usage: te-text-tool faces [--dir D]...\n"
      "       te-text-tool describe FAMILY WEIGHT STYLE [--dir D]...\n"
      "       te-text-tool render --text T [--font F] [--weight W] [--italic] [--size S] [--width W]\n"
      "                    [--outline W] [--shadow X,Y] [--blur B] [--background R,G,B,A] [--padding P]\n"
      "                    [--radius R] [--align A] [--direction D] [--frame WxH] [--dir D]... out.png\n"
      "       te-text-tool subs FILE\n"
      "       te-text-tool title|timecode|subtitles [--frame WxH] [--time T] [--rate N/D] [--index I]\n"
      "                    [--set name=value]... [--asset FILE] out.png\n",
      stderr);
  return 2;
}

// Naming even one folder replaces the system fonts rather than adding to them.
std::shared_ptr<fonts::FontCatalogue> catalogue(const std::vector<std::filesystem::path>& dirs) {
  return dirs.empty() ? fonts::FontCatalogue::system() : fonts::FontCatalogue::from_dirs(dirs);
}

}  // namespace

namespace te_text_tool {
// "\n" in an argument stands for a line break, so two-line texts fit on a command line.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Only a backslash directly followed by n is turned into a break; any other backslash,
    // including one at the very end, is copied as it is. The four characters a, backslash, n, b
    // thus become three.
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}
}  // namespace te_text_tool

namespace {

using te_text_tool::unescape;

// Text after the second number is ignored. On failure the first value may already be overwritten,
// so callers must give up when this returns false.
bool pair_of(const std::string& s, double& a, double& b) { return std::sscanf(s.c_str(), "%lf,%lf", &a, &b) == 2; }

// Reads the options into a spec, shapes and paints the text, prints the measurements and writes
// the PNG. Bad options end in usage(); errors from the font and shaping steps are printed.
int render(int argc, char** argv) {
  layout::TextSpec spec;
  // Holds the place until the family, weight and italic flag are all known; they may come in any
  // order, so the identity is built after the loop.
  spec.font = fonts::FontIdentity{"sans-serif", 400, fonts::FontStyle::Normal};
  // Set up front so that --outline needs only a width.
  spec.style.outline_colour = {0, 0, 0, 1};
  std::uint32_t W = 1920, H = 1080;
  std::vector<std::filesystem::path> dirs;
  std::string out;
  bool italic = false;
  int weight = 400;
  std::string family = "sans-serif";
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i past the value it returns. At the end of the line it gives an empty string, which
    // the numeric options read as 0 and the pair, colour and frame options refuse.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--text") spec.text = unescape(next());
    else if (a == "--font") family = next();
    else if (a == "--weight") weight = std::atoi(next().c_str());
    else if (a == "--italic") italic = true;
    else if (a == "--size") spec.size = std::atof(next().c_str());
    else if (a == "--width") spec.width = std::atof(next().c_str());
    else if (a == "--outline") spec.style.outline_width = std::atof(next().c_str());
    else if (a == "--shadow") {
      if (!pair_of(next(), spec.style.shadow_offset[0], spec.style.shadow_offset[1])) return usage();
      // The shadow gets its colour only when the option is given, here black at 60 percent.
      spec.style.shadow_colour = {0, 0, 0, 0.6f};
    } else if (a == "--blur") spec.style.shadow_blur = std::atof(next().c_str());
    else if (a == "--background") {
      auto& c = spec.style.background_colour;
      if (std::sscanf(next().c_str(), "%f,%f,%f,%f", &c.r, &c.g, &c.b, &c.a) != 4) return usage();
    } else if (a == "--padding") spec.style.background_padding = std::atof(next().c_str());
    else if (a == "--radius") spec.style.background_radius = std::atof(next().c_str());
    else if (a == "--align") {
      auto v = layout::align_from_word(next());
      if (!v) return usage();
      spec.align = *v;
    } else if (a == "--direction") {
      auto v = layout::direction_from_word(next());
      if (!v) return usage();
      spec.direction = *v;
    } else if (a == "--frame") {
      // A zero side is refused here because the later steps need a real frame.
      if (std::sscanf(next().c_str(), "%ux%u", &W, &H) != 2 || W == 0 || H == 0) return usage();
    } else if (a == "--dir") dirs.emplace_back(next());
    else if (!a.starts_with("--")) out = a;
    else return usage();
  }
  // A bare word is taken as the output path, and if there are several the last one wins.
  if (out.empty()) return usage();
  // Clamped before the cast, which would otherwise wrap: 70000 would turn into 4464 instead of
  // 65535.
  auto id = fonts::FontIdentity::make(family, static_cast<std::uint16_t>(std::clamp(weight, 0, 65535)), italic);
  if (!id) {
    fmt::print(stderr, "{}\n", id.error().message());
    return 1;
  }
  spec.font = *id;
  auto cat = catalogue(dirs);
  auto shaped = layout::shape(spec, W, H, *cat);
  if (!shaped) {
    fmt::print(stderr, "{}\n", shaped.error().message());
    return 1;
  }
  fmt::print("lines {} rtl {} glyphs {}\n", shaped->lines, shaped->rtl, shaped->glyphs.size());
  fmt::print("block {}x{} at ({}, {})\n", shaped->block_width, shaped->block_height, shaped->origin[0],
             shaped->origin[1]);
  for (const auto& f : shaped->faces) {
    fmt::print("face {} {}{}\n", fonts::to_string(f.identity), f.digest.to_string(), f.monospaced ? " mono" : "");
  }
  // The painted text on a transparent frame of the frame size.
  std::vector<std::uint8_t> rgba(std::size_t{W} * H * 4, 0);
  if (auto engraved = raster::engrave(*shaped, *cat)) {
    const auto& c = engraved->canvas;
    fmt::print("canvas {}x{} at ({}, {})\n", c.width, c.height, c.left, c.top);
    if (auto image = engraved->paint(engraved->glyph_count)) {
      for (std::int64_t y = 0; y < image->height; ++y) {
        // The painted image has its own origin, which may lie outside the frame. With top = -3 the
        // first three rows are skipped, and rows at H or beyond are dropped too.
        std::int64_t fy = y + image->top;
        if (fy < 0 || fy >= H) continue;
        for (std::int64_t x = 0; x < image->width; ++x) {
          std::int64_t fx = x + image->left;
          if (fx < 0 || fx >= W) continue;
          // Source and target have different row lengths, image->width here and W below, with four
          // channels each.
          const float* s = image->pixels.data() + (y * image->width + x) * 4;
          std::uint8_t* d = rgba.data() + (fy * W + fx) * 4;
          // The cast truncates, so adding 0.5 rounds to the nearest step: 0.5 becomes 127.5 + 0.5
          // = 128. Clamping first keeps the value within a byte.
          for (int c = 0; c < 4; ++c) d[c] = static_cast<std::uint8_t>(std::clamp(s[c], 0.0f, 1.0f) * 255.0f + 0.5f);
        }
      }
    }
  }
  te_image::pool::FramePool pool(0);
  auto frame = te_image::still::frame_from_u8(pool, W, H, rgba, 4, {});
  if (!frame) return 1;
  auto png = te_image::still::encode_png(*frame, false);
  if (!png) return 1;
  std::ofstream f(out, std::ios::binary);
  f.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  // A failed open shows up here as well, since writing to a failed stream does nothing and leaves
  // it failed.
  return f ? 0 : 1;
}

// Parses one file, choosing the format by its extension, and prints each cue's start, end and
// decorated text.
int subs(const char* path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    fmt::print(stderr, "cannot open {}\n", path);
    return 1;
  }
  // Read one byte past the limit, so an oversized file is reported as such.
  std::string bytes(subtitles::max_file_bytes + 1, '\0');
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer makes read() set the fail state, which is expected; gcount()
  // tells how many bytes really arrived, and the zero padding is cut off.
  bytes.resize(static_cast<std::size_t>(f.gcount()));
  std::string ext = std::filesystem::path(path).extension().string();
  auto format = subtitles::format_of_extension(ext);
  if (!format) {
    fmt::print(stderr, "unknown subtitle extension {}\n", ext);
    return 1;
  }
  auto parsed = subtitles::parse(bytes, *format);
  if (!parsed) {
    fmt::print(stderr, "{}\n", parsed.error().message());
    return 1;
  }
  for (const auto& cue : parsed->cues()) {
    // Prints bare ticks without their rate. A cue of several lines also spans several lines of
    // output.
    fmt::print("{} {} {}\n", cue.start.ticks, cue.end.ticks, subtitles::decorated(cue));
  }
  return 0;
}

}  // namespace

#if TE_TEXT_TOOL_GENERATORS
// title, timecode and subtitles: the text generators, linked in by te_fx.
int generator_command(int argc, char** argv);
#endif

// Picks the command from the first word. render and subs handle their own arguments, while faces
// and describe share the small option loop below.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string cmd = argv[1];
#if TE_TEXT_TOOL_GENERATORS
  // Without the generators these words match no command below and end in usage().
  if (cmd == "title" || cmd == "timecode" || cmd == "subtitles") return generator_command(argc, argv);
#endif
  if (cmd == "render") return render(argc, argv);
  if (cmd == "subs") return argc == 3 ? subs(argv[2]) : usage();
  std::vector<std::filesystem::path> dirs;
  std::vector<std::string> positional;
  for (int i = 2; i < argc; ++i) {
    // A --dir with no folder after it falls through to the positional words, so the argument count
    // no longer fits and usage() is shown.
    if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      dirs.emplace_back(argv[++i]);
    } else {
      positional.emplace_back(argv[i]);
    }
  }
  auto cat = catalogue(dirs);
  if (cmd == "faces" && positional.empty()) {
    for (const auto& id : cat->faces()) fmt::print("{}\t{}\t{}\n", id.family, id.weight, fonts::style_word(id.style));
    return 0;
  }
  if (cmd == "describe" && positional.size() == 3) {
    // Any style word other than exactly "italic" selects the upright face.
    auto id = fonts::FontIdentity::make(positional[0], static_cast<std::uint16_t>(std::atoi(positional[1].c_str())),
                                        positional[2] == "italic");
    if (!id) {
      fmt::print(stderr, "{}\n", id.error().message());
      return 1;
    }
    auto d = cat->describe(*id);
    if (!d) {
      fmt::print(stderr, "{}\n", d.error().message());
      return 1;
    }
    fmt::print("{} {}{}\n", fonts::to_string(d->identity), d->digest.to_string(), d->monospaced ? " mono" : "");
    return 0;
  }
  // Reached by unknown commands and by faces or describe with the wrong number of words.
  return usage();
}
