// Checks against outside programs: HarfBuzz's hb-shape for shaping, ffprobe for subtitle times.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "te_text/fonts.hpp"
#include "te_text/layout.hpp"
#include "te_text/subtitles.hpp"

namespace te_text {
namespace {

namespace fs = std::filesystem;

// Returns what the command writes to standard output, or an empty string if it can't be started.
// The unique_ptr calls pclose on leaving, which also waits for the child process. The exit status
// is not reported, so the callers that expect JSON notice a failed tool by its unparsable output.
std::string run(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;) out.append(buf, n);
  return out;
}

// Makes one shell word. Nothing is special inside single quotes except the quote itself, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Each text is one line in one direction, so hb-shape's glyph list can be compared index by index
// with the layout. A wrap width of 4 frames, or 4000 pixels, keeps the text on one line.
TEST(HbShape, SingleRunLinesMatchInGlyphsAndAdvances) {
  const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::vector<fs::path> dirs{font.parent_path()};
  auto cat = fonts::FontCatalogue::from_dirs(dirs);
  for (bool kerning : {true, false}) {
    for (const std::string text : {"AVATAR Wolf, ffi.", "שלום עולם", "مرحبا بالعالم"}) {
      layout::TextSpec spec;
      spec.text = text;
      spec.font = *fonts::FontIdentity::make("DejaVu Sans", 400, false);
      spec.size = 0.05;  // 50 px at a height of 1000: a HarfBuzz scale of 3200
      spec.width = 4;
      spec.position = {-0.5, 0};
      spec.anchor = {0, 0};  // the block's left edge at x = 0
      spec.kerning = kerning;
      auto shaped = layout::shape(spec, 1000, 1000, *cat);
      ASSERT_TRUE(shaped);
      // The locale makes hb-shape read the Hebrew and Arabic arguments as UTF-8. Glyph names are
      // turned off so that "g" holds a number comparable with the glyph index.
      std::string cmd = "LC_ALL=C.UTF-8 hb-shape --no-glyph-names --output-format=json --font-size=3200 " +
                        std::string(kerning ? "" : "--features=-kern ") + quoted(font.string()) + " " + quoted(text);
      // With exceptions off, bad output gives a discarded value that fails the array check, and
      // the failure then prints the command.
      auto json = nlohmann::json::parse(run(cmd), nullptr, false);
      ASSERT_TRUE(json.is_array()) << cmd;
      ASSERT_EQ(json.size(), shaped->glyphs.size()) << text;
      // The pen sums the advances in 1/64 pixel. It starts at 0 because the block's left edge was
      // placed there.
      std::int64_t pen = 0;
      const int baseline = shaped->glyphs.front().y;
      for (std::size_t i = 0; i < json.size(); ++i) {
        const auto& g = shaped->glyphs[i];
        EXPECT_EQ(g.id.index, json[i]["g"].get<std::uint32_t>()) << text << " glyph " << i;
        // Positions in quarter pixels: the pen plus the glyph offset, both 26.6 in HarfBuzz's output.
        std::int64_t want = static_cast<std::int64_t>(std::floor((pen + json[i]["dx"].get<std::int64_t>()) / 16.0 + 0.5));
        // Dividing 1/64 pixels by 16 gives quarters, and floor(v + 0.5) rounds halves upwards, for
        // negative values too. A pen of 1000 gives 62.5, then 63, which is pixel 15 and bin 3.
        EXPECT_EQ(std::int64_t{g.x} * 4 + g.id.bin_x, want) << text << " glyph " << i;
        // HarfBuzz's dy points up and the frame's y points down, hence the subtraction. Vertical
        // offsets are rounded to whole pixels. The first glyph supplies the baseline, so its own
        // dy must round to zero.
        EXPECT_EQ(g.y, baseline - static_cast<int>(std::lround(json[i]["dy"].get<double>() / 64.0)));
        // Added after the checks, since a glyph is placed before its own advance.
        pen += json[i]["ax"].get<std::int64_t>();
      }
    }
  }
}

// The process id keeps parallel runs from sharing a file. The stream is a temporary, closed at the
// end of its statement, so the content is on disk before another program opens the path. The
// caller removes the file.
fs::path temp_file(const std::string& name, const std::string& content) {
  fs::path p = fs::temp_directory_path() / ("te-text-oracle-" + std::to_string(getpid()) + "-" + name);
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

// Every cue should appear as one ffprobe packet, in the same order. The same kinds of cue are
// given in three formats, with times past one hour and with markup, settings or a comma in the
// text that must not disturb the timing.
TEST(Ffprobe, CueTimesMatchPackets) {
  struct Case {
    std::string name;
    subtitles::Format format;
    std::string content;
  };
  const std::vector<Case> cases{
      {"a.srt", subtitles::Format::Srt,
       "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,250 --> 00:00:04,000\n<i>there</i>\n\n"
       "3\n01:02:03,004 --> 01:02:05,678\nlate\nline\n"},
      {"a.vtt", subtitles::Format::WebVtt,
       "WEBVTT\n\n00:00:00.500 --> 00:00:01.750\none\n\nid\n00:00:02.000 --> 00:00:04.125 align:start\ntwo\n\n"
       "00:01:00.000 --> 00:01:01.001\nthree\n"},
      {"a.ass", subtitles::Format::Ass,
       "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour\n"
       "Style: Default,Arial,20,&H00FFFFFF\n\n[Events]\n"
       "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
       "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Hello, world\n"
       "Dialogue: 0,0:00:03.25,0:00:04.00,Default,,0,0,0,,{\\i1}there\n"
       "Dialogue: 0,1:02:03.04,1:02:05.67,Default,,0,0,0,,late\n"},
  };
  for (const auto& c : cases) {
    fs::path file = temp_file(c.name, c.content);
    auto parsed = subtitles::parse(c.content, c.format);
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
    auto json = nlohmann::json::parse(run("ffprobe -v error -show_packets -of json " + quoted(file.string())),
                                      nullptr, false);
    // Removed as soon as ffprobe has finished, before the assertions below can end the test early.
    fs::remove(file);
    ASSERT_TRUE(json.is_object()) << c.name;
    const auto& packets = json["packets"];
    ASSERT_EQ(packets.size(), parsed->cues().size()) << c.name;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      // ffprobe prints times as strings of decimal seconds, while cue ticks are milliseconds:
      // "3.250000" becomes 3250. Rounding is needed because the product of a decimal fraction may
      // fall just below the whole number.
      auto seconds = [&](const char* key) {
        return std::llround(std::stod(packets[i][key].get<std::string>()) * 1000.0);
      };
      const auto& cue = parsed->cues()[i];
      EXPECT_EQ(cue.start.ticks, seconds("pts_time")) << c.name << " cue " << i;
      EXPECT_EQ(cue.end.ticks - cue.start.ticks, seconds("duration_time")) << c.name << " cue " << i;
    }
  }
}

// Builds a small private font folder and compares the catalogue's faces with what fontconfig finds
// in it.
TEST(FcList, FacesOverAFolderAreFcListsSet) {
  const fs::path dir = fs::temp_directory_path() / ("te-text-oracle-fonts-" + std::to_string(getpid()));
  fs::create_directories(dir / "sub");
  // The Noto file goes into a subfolder, so both sides must search recursively to find it.
  for (const char* f : {"dejavu/DejaVuSans.ttf", "dejavu/DejaVuSansCondensed-Oblique.ttf", "liberation/LiberationMono-Bold.ttf",
                        "noto/NotoSansHebrew-Regular.ttf"}) {
    fs::copy_file(fs::path("/usr/share/fonts/truetype") / f, dir / (std::string(f).find("noto") == 0 ? "sub" : ".") /
                                                                   fs::path(f).filename());
  }
  // This configuration names the folder as the sole font directory, which keeps the system's fonts
  // out of the listing, and gives fontconfig a cache of its own.
  std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?><fontconfig><dir>" << dir.string() << "</dir><cachedir>"
                                    << (dir / "cache").string() << "</cachedir></fontconfig>";
  std::string listed = run("FONTCONFIG_FILE=" + quoted((dir / "fonts.conf").string()) +
                           " fc-list --format '%{file}\\t%{index}\\t%{family[0]}\\t%{slant}\\n'");
  std::vector<fs::path> dirs{dir};
  auto cat = fonts::FontCatalogue::from_dirs(dirs);
  std::set<std::string> theirs, ours;
  std::set<std::pair<std::string, bool>> their_ids, our_ids;
  std::istringstream in(listed);
  for (std::string line; std::getline(in, line);) {
    // Tabs separate the fields because family names contain spaces.
    std::istringstream fields(line);
    std::string file, index, family, slant;
    std::getline(fields, file, '\t');
    std::getline(fields, index, '\t');
    std::getline(fields, family, '\t');
    std::getline(fields, slant, '\t');
    theirs.insert(file + ":" + index);
    // Slant 0 is upright; any other value, italic or oblique, counts as italic here.
    their_ids.insert({family, slant != "0"});
  }
  for (const auto& r : cat->database()) ours.insert(r.file + ":" + std::to_string(r.index));
  for (const auto& id : cat->faces()) our_ids.insert({id.family, id.italic()});
  // Both sides are already collected in sets, so the folder can go before the comparison.
  fs::remove_all(dir);
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(our_ids, their_ids);
  // The fixed count keeps two empty sets from passing as equal.
  EXPECT_EQ(our_ids.size(), 4u);
}

}  // namespace
}  // namespace te_text
