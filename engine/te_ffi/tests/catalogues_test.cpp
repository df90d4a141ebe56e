// The engine handle's capabilities, the effect catalogue and the font list, through the exports
// and, for offers no machine has, through the catalogue builder.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <set>

#include "engine.hpp"
#include "te_ffi/engine.hpp"

namespace te_ffi::testing {
namespace {

using nlohmann::json;
using te_media::encode::EncoderOffer;
using te_types::codec::AudioCodec;
using te_types::codec::Implementation;
using te_types::codec::VideoCodec;
using I = Implementation;

// Checks three JSON reports by comparing them with exact expected values. Made-up encoder offers
// go through catalogue_from and capabilities_text, which gives results that do not depend on the
// machine, while the exported calls fill a TeBytes that take turns into a string for parsing. The
// font tests also depend on the process environment: use must write a configuration and set
// FONTCONFIG_FILE before the font export is called, and the fixture puts the variable back
// afterwards.
json capabilities_of(std::vector<EncoderOffer> offers) {
  return json::parse(te_ffi::engine::capabilities_text(te_ffi::engine::catalogue_from(offers)));
}

// Keeps the order of the refused array, so comparing the result with a vector checks the order of
// refusals as well as their content.
std::vector<std::pair<std::string, std::string>> refused_of(const json& doc) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : doc["refused"]) out.emplace_back(r["codec"], r["implementation"]);
  return out;
}

TEST(Capabilities, SoftwareOnlyOffersKeepTheFourFreeCodecsAndRefuseTheRest) {
  std::vector<EncoderOffer> offers;
  for (auto v : {VideoCodec::H264, VideoCodec::Hevc, VideoCodec::Av1, VideoCodec::Vp9}) offers.push_back({v, I::Software});
  for (auto a : {AudioCodec::Aac, AudioCodec::Opus, AudioCodec::Mp3, AudioCodec::Flac, AudioCodec::Pcm})
    offers.push_back({a, I::Software});
  const std::string text = te_ffi::engine::capabilities_text(te_ffi::engine::catalogue_from(offers));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
  // when the text begins this way, npos otherwise.
  EXPECT_EQ(text.rfind("{\"abi\":12,\"encode\":[", 0), 0u) << text;
  const json doc = json::parse(text);
  std::vector<std::string> codecs;
  for (const auto& e : doc["encode"]) {
    codecs.push_back(e["codec"]);
    EXPECT_EQ(e["implementations"], json::array({"software"}));
    EXPECT_EQ(e["preferred"], "software");
  }
  // Nine offers go in; software h264, hevc and aac drop out, and the other six stay in the order
  // they were offered.
  EXPECT_EQ(codecs, (std::vector<std::string>{"av1", "vp9", "opus", "mp3", "flac", "pcm"}));
  // The whole object is compared, so an extra or missing member fails too. Member order does not
  // matter here, because both sides are parsed.
  EXPECT_EQ(doc["encode"][0],
            json::parse(R"({"codec":"av1","containers":["mp4","mkv","webm"],"implementations":["software"],)"
                        R"("kind":"video","preferred":"software"})"));
  // Entry 5 is pcm, the last of the six codecs listed above.
  EXPECT_EQ(doc["encode"][5]["containers"], json::array({"mov", "mkv"}));
  EXPECT_EQ(refused_of(doc), (std::vector<std::pair<std::string, std::string>>{
                                 {"h264", "software"}, {"hevc", "software"}, {"aac", "software"}}));
}

TEST(Capabilities, HardwareSystemRepeatsAndMissingSoftware) {
  // Hardware H.264 alone: listed, and software H.264 still reported refused.
  auto hw = capabilities_of({{VideoCodec::H264, I::Hardware}});
  ASSERT_EQ(hw["encode"].size(), 1u);
  EXPECT_EQ(hw["encode"][0]["implementations"], json::array({"hardware"}));
  EXPECT_EQ(hw["encode"][0]["preferred"], "hardware");
  // None of these three was offered in software, yet each is reported, so the refusals do not
  // depend on a matching offer.
  EXPECT_EQ(refused_of(hw), (std::vector<std::pair<std::string, std::string>>{
                                {"h264", "software"}, {"hevc", "software"}, {"aac", "software"}}));

  // VP9 is offered as system, hardware, software and system again. The repeat must collapse, and
  // the list must come out as software, hardware, system whatever the order of the offers.
  // Hardware is preferred although software is listed first; Opus, with a system offer alone,
  // prefers system.
  auto all = capabilities_of({{VideoCodec::Vp9, I::System}, {VideoCodec::Vp9, I::Hardware}, {VideoCodec::Vp9, I::Software},
                              {VideoCodec::Vp9, I::System}, {AudioCodec::Opus, I::System}});
  EXPECT_EQ(all["encode"][0]["implementations"], json::array({"software", "hardware", "system"}));
  EXPECT_EQ(all["encode"][0]["preferred"], "hardware");
  EXPECT_EQ(all["encode"][1]["preferred"], "system");

  // Nothing offered: no encoder and the three refusals.
  auto none = capabilities_of({});
  EXPECT_TRUE(none["encode"].empty());
  EXPECT_EQ(none["refused"].size(), 3u);
  // Software AAC offered first keeps its place; the check adds nothing twice.
  auto aac = capabilities_of({{AudioCodec::Aac, I::Software}, {VideoCodec::Hevc, I::Software}});
  // Refusals that were offered come first in offer order, aac then hevc; h264, which was not
  // offered, is appended after them.
  EXPECT_EQ(refused_of(aac), (std::vector<std::pair<std::string, std::string>>{
                                 {"aac", "software"}, {"hevc", "software"}, {"h264", "software"}}));
}

// Which hardware and system encoders exist varies by machine, so only what must hold everywhere is
// checked: six codecs can be encoded, and software h264, hevc and aac are refused and not listed.
TEST(Capabilities, ThisMachineThroughTheExports) {
  Engine& e = Engine::get();
  TeEngine* engine = nullptr;
  ASSERT_EQ(e.te_engine_create(&engine), TE_STATUS_OK);
  TeBytes out{};
  ASSERT_EQ(e.te_engine_capabilities(engine, &out), TE_STATUS_OK) << e.message();
  const json doc = json::parse(take(e, out));
  std::set<std::string> encoded;
  for (const auto& item : doc["encode"]) {
    encoded.insert(item["codec"]);
    const std::string codec = item["codec"];
    // These codecs may still appear with a hardware or system implementation; only a software
    // entry is wrong.
    if (codec == "h264" || codec == "hevc" || codec == "aac")
      EXPECT_EQ(std::count(item["implementations"].begin(), item["implementations"].end(), "software"), 0) << codec;
  }
  for (auto c : {"av1", "vp9", "opus", "mp3", "flac", "pcm"}) EXPECT_TRUE(encoded.count(c)) << c;
  auto refused = refused_of(doc);
  for (auto c : {"h264", "hevc", "aac"})
    EXPECT_NE(std::find(refused.begin(), refused.end(), std::pair<std::string, std::string>{c, "software"}),
              refused.end())
        << c;
  EXPECT_EQ(e.te_engine_destroy(engine), TE_STATUS_OK);
}

TEST(Capabilities, NullArgumentsAreNamedInOrder) {
  Engine& e = Engine::get();
  EXPECT_EQ(e.te_engine_create(nullptr), TE_STATUS_ARGUMENT);
  EXPECT_EQ(e.message(), "out");
  // Both arguments are null, and the message names the first. With a real engine below, the same
  // call names out instead.
  EXPECT_EQ(e.te_engine_capabilities(nullptr, nullptr), TE_STATUS_ARGUMENT);
  EXPECT_EQ(e.message(), "engine");
  TeEngine* engine = nullptr;
  ASSERT_EQ(e.te_engine_create(&engine), TE_STATUS_OK);
  EXPECT_EQ(e.te_engine_capabilities(engine, nullptr), TE_STATUS_ARGUMENT);
  EXPECT_EQ(e.message(), "out");
  // Destroying nothing succeeds and leaves the last error alone.
  EXPECT_EQ(e.te_engine_destroy(nullptr), TE_STATUS_OK);
  EXPECT_EQ(e.message(), "out");
  EXPECT_EQ(e.te_engine_destroy(engine), TE_STATUS_OK);
  EXPECT_EQ(e.te_effect_catalog(nullptr), TE_STATUS_ARGUMENT);
  EXPECT_EQ(e.message(), "out");
  EXPECT_EQ(e.te_font_catalog(nullptr), TE_STATUS_ARGUMENT);
  EXPECT_EQ(e.message(), "out");
}

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns a string.
std::string call(TeStatus (*fn)(TeBytes*)) {
  Engine& e = Engine::get();
  TeBytes out{};
  EXPECT_EQ(fn(&out), TE_STATUS_OK) << e.message();
  return take(e, out);
}

// Comparing the resulting set for equality catches both a missing member and an unexpected one.
std::set<std::string> keys_of(const json& object) {
  std::set<std::string> out;
  for (const auto& [k, v] : object.items()) out.insert(k);
  return out;
}

TEST(EffectCatalog, MembersPerKindAndTheVocabularies) {
  const std::string text = call(Engine::get().te_effect_catalog);
  EXPECT_EQ(text.rfind("{\"abi\":12,\"blends\":[", 0), 0u) << text.substr(0, 40);
  // No number is written with an exponent: outside strings no digit is followed by an e.
  bool in_string = false, exponent = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A quote toggles the state unless a backslash stands before it, so an escaped quote does not
    // end the string.
    if (text[i] == '"' && (i == 0 || text[i - 1] != '\\')) in_string = !in_string;
    // In 1e-05 the e follows the digit 1 and is caught; the e of true follows a letter and is not.
    // The cast is needed because isdigit is undefined for negative char values.
    if (!in_string && i > 0 && (text[i] == 'e' || text[i] == 'E') && std::isdigit(static_cast<unsigned char>(text[i - 1])))
      exponent = true;
  }
  EXPECT_FALSE(exponent);

  const json doc = json::parse(text);
  // Adding or removing a catalogue entry means changing these counts.
  EXPECT_EQ(doc["effects"].size(), 34u);
  EXPECT_EQ(doc["transitions"].size(), 14u);
  EXPECT_EQ(doc["generators"].size(), 3u);
  const std::set<std::string> effect_keys{"class", "id", "medium", "name_key", "params", "requires", "version"};
  for (const auto& e : doc["effects"]) EXPECT_EQ(keys_of(e), effect_keys) << e["id"];
  for (const auto& t : doc["transitions"])
    EXPECT_EQ(keys_of(t), (std::set<std::string>{"class", "id", "medium", "name_key", "params", "version"}));
  for (const auto& g : doc["generators"]) EXPECT_EQ(keys_of(g), (std::set<std::string>{"id", "name_key", "params", "version"}));

  ASSERT_EQ(doc["blends"].size(), 13u);
  // Looked up by position, so the order of the vocabularies is fixed as well as their names.
  EXPECT_EQ(doc["blends"][8], json::parse(R"({"id":"overlay","name_key":"blend.overlay"})"));
  EXPECT_EQ(doc["join_partners"][1]["name_key"], "join_from.underneath");
  EXPECT_EQ(doc["join_ways"][0]["name_key"], "join_way.in");
  EXPECT_EQ(doc["matte_kinds"][1]["name_key"], "matte_kind.luma");

  // Parameter objects by kind, compared as the application receives them.
  auto param = [&](std::string_view effect, std::string_view name) -> std::string {
    // The first entry with the id wins, searching effects, then transitions, then generators. The
    // fallback text is not valid JSON, so a caller that parses it throws instead of checking an
    // empty object.
    for (const auto* list : {&doc["effects"], &doc["transitions"], &doc["generators"]})
      for (const auto& e : *list)
        if (e["id"] == effect)
          for (const auto& p : e["params"])
            if (p["id"] == name) return p.dump();
    return "(none)";
  };
  // Compared as text because parsed JSON treats -20 and -20.0 as equal, while the dump keeps them
  // apart. The members are in alphabetical order, as dump writes them.
  EXPECT_EQ(param("talvo.audio.compressor", "threshold"),
            R"({"animatable":true,"default":-20.0,"group":"basic","id":"threshold","max":0.0,"min":-60.0,)"
            R"("name_key":"fx.audio.compressor.threshold","step":0.1,"type":"scalar","unit":"dB"})");
  const json lut = json::parse(param("talvo.colour.lut3d", "lut"));
  EXPECT_EQ(lut["default"], nullptr);
  EXPECT_EQ(lut["accepts"], json::array({"cube"}));
  const json master = json::parse(param("talvo.colour.curves", "master"));
  EXPECT_EQ(master["default"].dump(), "[[0.0,0.0],[1.0,1.0]]");
  EXPECT_TRUE(master.contains("min_len") && master.contains("max_len"));
  const json offset = json::parse(param("talvo.generator.timecode", "offset"));
  // The step is written as a real number even though the default is stored as an integer.
  EXPECT_EQ(offset["step"].dump(), "1.0");
  EXPECT_TRUE(offset["default"].is_number_integer());
  EXPECT_FALSE(offset.contains("unit"));
  for (const auto* list : {&doc["effects"], &doc["transitions"], &doc["generators"]})
    for (const auto& e : *list)
      for (const auto& p : e["params"]) {
        // A parameter without a unit leaves the member out, as offset does above, and does not
        // carry an empty string.
        if (p.contains("unit")) EXPECT_NE(p["unit"], "") << p.dump();
        // A colour default has four components when the parameter has alpha and three when it does
        // not.
        if (p["type"] == "colour") EXPECT_EQ(p["default"].size(), p["alpha"] ? 4u : 3u) << p.dump();
        if (p["type"] == "choice") EXPECT_FALSE(p["options"].empty()) << p.dump();
      }
  EXPECT_EQ(call(Engine::get().te_effect_catalog), text);  // the same on every call
}

// A fontconfig configuration of its own for the font tests, restored afterwards.
class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() / ("talvo-fonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "cache");
    const char* old = std::getenv("FONTCONFIG_FILE");
    // Copied into a string because the pointer from getenv may not survive the later setenv. An
    // empty optional means the variable was unset, which differs from being set to an empty value.
    if (old) old_ = old;
  }
  void TearDown() override {
    if (old_) setenv("FONTCONFIG_FILE", old_->c_str(), 1);
    else unsetenv("FONTCONFIG_FILE");
    std::filesystem::remove_all(dir_);
  }
  std::string use(std::string_view fonts_dir) {
    const auto conf = dir_ / "fonts.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it. With an empty fonts_dir no dir element is written, and the
    // configuration names no fonts.
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
                        << (fonts_dir.empty() ? std::string() : "<dir>" + std::string(fonts_dir) + "</dir>")
                        << "<cachedir>" << (dir_ / "cache").string() << "</cachedir></fontconfig>\n";
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    return conf.string();
  }
  std::filesystem::path dir_;
  std::optional<std::string> old_;
};

constexpr std::string_view dejavu = "/usr/share/fonts/truetype/dejavu";

TEST_F(Fonts, ListMatchesFontconfigOnTheSameConfiguration) {
  const std::string conf = use(dejavu);
  const json doc = json::parse(call(Engine::get().te_font_catalog));
  EXPECT_EQ(doc["generic"], json::array({"sans-serif", "serif", "monospace"}));
  // The list has an entry for each face, so a family can occur several times; the set reduces it
  // to one name.
  std::set<std::string> ours;
  std::set<std::pair<std::string, int>> sans_faces;
  for (const auto& f : doc["families"]) {
    ours.insert(f["family"]);
    if (f["family"] == "DejaVu Sans" && f["weight"] == 400) sans_faces.insert({f["style"].get<std::string>(), f["weight"].get<int>()});
  }
  EXPECT_EQ(sans_faces, (std::set<std::pair<std::string, int>>{{"italic", 400}, {"normal", 400}}));

  // fontconfig's own list of first family names over the same files.
  std::set<std::string> theirs;
  // The same configuration file is named for the child process, so both lists are built from the
  // same folder.
  FILE* p = popen(("FONTCONFIG_FILE=" + conf + " fc-list : family").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // A line may hold several names separated by commas; only the part before the first comma is
    // kept, or the whole line when there is none.
    theirs.insert(s.substr(0, s.find(',')));
  }
  pclose(p);
  // popen succeeds once the shell starts, even if fc-list cannot be run, so an empty list is
  // caught here before the comparison.
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours, theirs);
}

TEST_F(Fonts, AnEmptyConfigurationListsNoFamily) {
  use("");
  // The generic names are still listed when no family is found.
  EXPECT_EQ(call(Engine::get().te_font_catalog), R"({"families":[],"generic":["sans-serif","serif","monospace"]})");
}

}  // namespace
}  // namespace te_ffi::testing
