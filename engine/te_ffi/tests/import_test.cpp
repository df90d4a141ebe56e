// Import, probe and the media manifest over files made at test time (tests/fixtures.sh), and
// the project's node factory slot.

#include <nlohmann/json.hpp>

#include "batches.hpp"
#include "engine.hpp"
#include "file_host.hpp"
#include "te_factory/lib.hpp"
#include "te_ffi/media.hpp"
#include "te_ffi/project.hpp"
#include "test_paths.hpp"

namespace te_ffi::testing {
namespace {

using nlohmann::json;

// Both FileHost users below, the Imports fixture and the FactorySlot test, are rooted here, so the
// fixtures must have been generated under the build's binary directory before these tests run.
const std::filesystem::path folder = std::filesystem::path(talvo::test_paths::binaryDir()) / "te_ffi_fixtures";

// The path goes in unchecked, so a case can pass one the engine has to refuse, such as
// "x/../small.webm". The root "m1" is also what make_opaque looks for in a saved document, so the
// two must change together.
std::string at(std::string_view path) { return json{{"path", path}, {"root", "m1"}}.dump(); }

// The exports as linked into this binary, for the checks that look inside the handle.
Engine& linked() {
  // Built once, on the first call. Tests that hand the project to project::Held use this engine or
  // the global exports, so the handle is made by the same code that then looks inside it.
  static Engine engine = [] {
    Engine e;
// Each TE_FN(name) entry of exports.inc becomes an assignment of the global function's address to
// the member of the same name, so Engine must have a member for each entry.
#define TE_FN(name) e.name = &::name;
#include "exports.inc"
#undef TE_FN
    return e;
  }();
  return engine;
}

// One project with its own file host. The destructor body frees the project before the host member
// is destroyed, so the host outlives the project that was given its table.
struct Imports {
  Engine& e;
  FileHost host{folder};
  TeProject* p = nullptr;
  explicit Imports(bool with_host = true, Engine& engine = Engine::get()) : e(engine) {
    // The rate of 25 over 1 is what the tick counts in the clip tests rest on: 125 ticks are five
    // seconds.
    EXPECT_EQ(e.te_project_new(64, 48, 25, 1, 48000, 7, &p), TE_STATUS_OK);
    TeMediaHost table = host.table();
    // Without the table the project has no media, and probe and import then answer TE_STATUS_STATE
    // with "media" even for a good locator.
    if (with_host) EXPECT_EQ(e.te_project_set_media(p, &table), TE_STATUS_OK);
  }
  ~Imports() { e.te_project_free(p); }

  // The status, and the answer or the error's message.
  std::pair<TeStatus, std::string> import(std::string_view locator, const char* label = nullptr,
                                          std::uint64_t label_len = 0) {
    TeBytes out{};
    TeStatus s = e.te_project_import(p, u8(locator), locator.size(), reinterpret_cast<const std::uint8_t*>(label),
                                     label_len, &out);
    // The message is read straight after the failing call, before another engine call could
    // replace it. The bytes are taken on success alone.
    if (s != TE_STATUS_OK) return {s, e.message()};
    return {s, take(e, out)};
  }
  std::pair<TeStatus, std::string> probe(std::string_view locator) {
    TeBytes out{};
    TeStatus s = e.te_project_probe(p, u8(locator), locator.size(), &out);
    if (s != TE_STATUS_OK) return {s, e.message()};
    return {s, take(e, out)};
  }
  json manifest() {
    TeBytes out{};
    EXPECT_EQ(e.te_project_media_manifest(p, &out), TE_STATUS_OK) << e.message();
    return json::parse(take(e, out));
  }
  TeStatus apply(const json& batch) {
    // The text must be a named string: the call gets a pointer into it, which a temporary from
    // dump() would not keep valid.
    std::string text = batch.dump();
    TeBytes out{};
    TeStatus s = e.te_project_apply(p, u8(text), text.size(), &out);
    // The answer is taken whatever the status and then dropped. Callers that want the reason for a
    // refusal read e.message() afterwards.
    take(e, out);
    return s;
  }
};

TEST(Probe, DescribesPictureSoundAndDurationOfEachFile) {
  Imports m;
  struct Case {
    const char* file;
    const char* answer;
  } cases[] = {
      {"small.webm",
       R"({"audio":{"channels":2,"sample_rate":48000},"duration":{"den":25,"num":1,"value":50},)"
       R"("video":{"height":48,"rate":{"den":1,"num":25},"width":64}})"},
      // Frames per second as the rate; the duration counts frames at it.
      {"picture.mkv",
       R"({"audio":null,"duration":{"den":30000,"num":1001,"value":30},)"
       R"("video":{"height":48,"rate":{"den":1001,"num":30000},"width":64}})"},
  };
  // The answers are compared as text, so key order and spacing count too. A duration is value *
  // num / den seconds: 50 * 1 / 25 is 2 s for small.webm, and 30 * 1001 / 30000 is 1.001 s for
  // picture.mkv.
  for (const auto& c : cases) {
    auto [status, answer] = m.probe(at(c.file));
    EXPECT_EQ(status, TE_STATUS_OK) << c.file << ": " << answer;
    EXPECT_EQ(answer, c.answer) << c.file;
  }
  // Without a picture: the sound's own duration.
  auto [status, answer] = m.probe(at("sound.mka"));
  ASSERT_EQ(status, TE_STATUS_OK) << answer;
  json sound = json::parse(answer);
  EXPECT_EQ(sound["video"], nullptr);
  EXPECT_EQ(sound["audio"], json::parse(R"({"channels":1,"sample_rate":44100})"));
  // Checked first because the members are read as numbers next, and a null duration has none.
  ASSERT_TRUE(sound["duration"].is_object()) << answer;
  const double seconds = sound["duration"]["value"].get<double>() * sound["duration"]["num"].get<double>() /
                         sound["duration"]["den"].get<double>();
  EXPECT_NEAR(seconds, 1.0, 0.05);
  // One host served all three probes, so a zero here shows that none of them left a stream open.
  EXPECT_EQ(m.host.live(), 0);
}

TEST(Probe, RefusalsNameTheirSubject) {
  struct Case {
    const char* name;
    std::string locator;
    TeStatus status;
    const char* message;
  } cases[] = {
      {"not json", "{", TE_STATUS_ARGUMENT, "locator"},
      {"no root", R"({"path":"small.webm"})", TE_STATUS_ARGUMENT, "locator"},
      {"parent", at("x/../small.webm"), TE_STATUS_ARGUMENT, "locator"},
      {"absolute", at("/etc/passwd"), TE_STATUS_ARGUMENT, "locator"},
      {"missing file", at("none.webm"), TE_STATUS_RESOURCE, "locator"},
      // No bytes, bytes of no media format, and media cut before its header was whole.
      {"empty", at("empty.mp4"), TE_STATUS_RESOURCE, "empty"},
      {"random bytes", at("random.bin"), TE_STATUS_RESOURCE, "format"},
      {"truncated", at("truncated.webm"), TE_STATUS_RESOURCE, "video"},
  };
  for (const auto& c : cases) {
    // A new project and host for each case, so the counts of opens and live streams belong to that
    // one refusal.
    Imports m;
    auto [status, message] = m.probe(c.locator);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_EQ(m.host.live(), 0) << c.name;
    // A refused locator never reaches the host.
    if (c.status == TE_STATUS_ARGUMENT) EXPECT_EQ(m.host.opens, 0) << c.name;
  }
  Imports bare(false);
  EXPECT_EQ(bare.probe(at("small.webm")), (std::pair<TeStatus, std::string>{TE_STATUS_STATE, "media"}));
  EXPECT_EQ(bare.import(at("small.webm")), (std::pair<TeStatus, std::string>{TE_STATUS_STATE, "media"}));
  // The second open (the sound's) refused.
  Imports refusing;
  // The index counts from zero: 1 lets the first open through and refuses the second. The zero
  // live streams below then show that the stream already open was closed on the way out.
  refusing.host.refuse_open = 1;
  EXPECT_EQ(refusing.probe(at("small.webm")), (std::pair<TeStatus, std::string>{TE_STATUS_RESOURCE, "locator"}));
  EXPECT_EQ(refusing.host.live(), 0);
}

TEST(Import, SameBytesAreAdmittedOnceAndTheIndexesReachTheFactory) {
  Imports m(true, linked());
  auto [s1, first] = m.import(at("small.webm"));
  ASSERT_EQ(s1, TE_STATUS_OK) << first;
  // Four characters of prefix and 26 of identifier.
  EXPECT_EQ(first.size(), 30u);
  EXPECT_EQ(first.substr(0, 4), "src_");
  // Two inspections and a hash, every stream closed.
  EXPECT_EQ(m.host.opens, 3);
  EXPECT_EQ(m.host.live(), 0);
  const char label[] = "Ujęcie";
  // A copy with the same bytes under another name gives back the first id. The length is in bytes
  // without the terminator: "ę" takes two in UTF-8, so the six letters make seven bytes and sizeof
  // gives eight.
  EXPECT_EQ(m.import(at("copy.webm"), label, sizeof label - 1), (std::pair<TeStatus, std::string>{TE_STATUS_OK, first}));
  // A label pointer with length zero is accepted, and importing the same file again also gives the
  // first id.
  EXPECT_EQ(m.import(at("small.webm"), label, 0), (std::pair<TeStatus, std::string>{TE_STATUS_OK, first}));

  json manifest = m.manifest();
  ASSERT_EQ(manifest["sources"].size(), 1u);
  const json& source = manifest["sources"][0];
  EXPECT_EQ(source["id"], first);
  // The part is still the first locator alone: importing copy.webm neither added a part nor
  // replaced this one.
  EXPECT_EQ(source["parts"], json::parse(R"([{"kind":"rooted","path":"small.webm","root":"m1"}])"));
  EXPECT_EQ(source["content_hash"].get<std::string>().substr(0, 7), "sha256:");
  EXPECT_EQ(source["used"], false);
  // The member is left out, not null, while no clip uses the source.
  EXPECT_FALSE(source.contains("needed"));

  // The indexes built while importing are the factory's: the first render indexes nothing.
  auto factory = project::Held::factory(*m.p);
  ASSERT_TRUE(factory);
  auto id = te_types::id::SourceId::parse(first);
  ASSERT_TRUE(id);
  // The picture and sound indexes are both looked up by the one source id.
  EXPECT_TRUE(factory->pool().video(*id));
  EXPECT_TRUE(factory->pool().audio(*id));
}

TEST(Import, RefusalsLeaveThePoolUnchanged) {
  struct Case {
    const char* name;
    std::string locator;
    std::string label;
    TeStatus status;
    const char* message;
    int opens;  // host opens before the refusal
  } cases[] = {
      {"neither picture nor sound", at("words.mkv"), "", TE_STATUS_RESOURCE, "streams", 2},
      {"parent", at("../small.webm"), "", TE_STATUS_ARGUMENT, "locator", 0},
      {"label not utf-8", at("small.webm"), "\xff", TE_STATUS_ARGUMENT, "label", 0},
      // Checked as user text once the media work is done.
      {"label with a control", at("small.webm"), "a\x01", TE_STATUS_ARGUMENT, "label", 3},
      // Opened again to name what the bytes are.
      {"random bytes", at("random.bin"), "", TE_STATUS_RESOURCE, "format", 2},
      {"empty", at("empty.mp4"), "", TE_STATUS_RESOURCE, "empty", 2},
  };
  for (const auto& c : cases) {
    Imports m;
    // The label goes by pointer and length, so the cases without one pass a non-null pointer with
    // length zero.
    auto [status, message] = m.import(c.locator, c.label.data(), c.label.size());
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    // The count shows how far an import got: 0 means the arguments were refused before the host
    // was asked, 2 that it ended before the hash, 3 that the hash's stream had been opened as
    // well.
    EXPECT_EQ(m.host.opens, c.opens) << c.name;
    EXPECT_EQ(m.host.live(), 0) << c.name;
    EXPECT_EQ(m.manifest()["sources"].size(), 0u) << c.name;
  }
  // The hash's open refused.
  Imports m;
  // Counting from zero this is the third open; the two inspections before it succeed. The empty
  // manifest shows that a source is not admitted until its hash is known.
  m.host.refuse_open = 2;
  EXPECT_EQ(m.import(at("small.webm")), (std::pair<TeStatus, std::string>{TE_STATUS_RESOURCE, "locator"}));
  EXPECT_EQ(m.manifest()["sources"].size(), 0u);
}

// The track goes in at index 1, after the picture track, so in a batch this must follow
// sequence_with_track.
json sound_track(const std::string& seq, const std::string& trk) {
  return {{"AddTrack",
           {{"index", 1}, {"sequence", seq},
            {"track", {{"blend", "normal"}, {"channels", {"front-left", "front-right"}}, {"clips", json::array()},
                       {"effects", json::array()}, {"id", trk}, {"kind", "audio"}, {"locked", false},
                       {"matte", nullptr}, {"muted", false}, {"name", "A"}, {"opacity", {{"static", 1.0}}},
                       {"solo", false}, {"version", 0}}}}}};
}

TEST(Import, StillsAreSourcesOfOnePictureThatClipsHoldForAnyLength) {
  for (const char* file : {"logo.png", "rgb.png", "photo.jpg"}) {
    Imports m;
    auto [status, id] = m.import(at(file));
    ASSERT_EQ(status, TE_STATUS_OK) << file << ": " << id;
    auto [probed, answer] = m.probe(at(file));
    ASSERT_EQ(probed, TE_STATUS_OK) << file << ": " << answer;
    const json probe = json::parse(answer);
    EXPECT_EQ(probe["video"]["width"], 64) << file;
    EXPECT_EQ(probe["duration"]["value"], 1) << file;
    // Five seconds, then trimmed to eight and to two: the one picture holds throughout.
    const std::string seq = mint(m.e, "sequence"), trk = mint(m.e, "track"), clip = mint(m.e, "clip");
    // The insert and both trims go in one batch, so a refusal of any of the three lengths shows in
    // the single status below.
    json batch = sequence_with_track(seq, trk);
    batch.push_back({{"InsertClip", {{"clip", clip_json(clip, id, 0, 0, 125)}, {"track", trk}}}});
    // At 25 ticks a second 200 is eight seconds and 50 is two. The source range is as long as the
    // timeline range, far past the still's duration of 1, and is accepted all the same.
    for (int ticks : {200, 50})
      batch.push_back({{"SetClipRanges", {{"clip", clip}, {"source", range25(0, ticks)}, {"timeline", range25(0, ticks)}}}});
    EXPECT_EQ(m.apply(batch), TE_STATUS_OK) << file << ": " << m.e.message();
  }
}

TEST(Import, SoundOnlyFilesTakeTheSoundsLengthAndGoOnSoundTracksOnly) {
  struct Case {
    const char* file;
    std::uint32_t rate;
    double seconds;
  } cases[] = {{"music44.wav", 44100, 2}, {"tone.wav", 48000, 1}, {"sound.mka", 44100, 1}, {"music.flac", 44100, 2},
               {"music.mp3", 44100, 2},   {"music.ogg", 44100, 2}, {"music.m4a", 44100, 2}};
  for (const auto& c : cases) {
    Imports m(true, linked());
    auto [status, id] = m.import(at(c.file));
    ASSERT_EQ(status, TE_STATUS_OK) << c.file << ": " << id;
    auto source_id = te_types::id::SourceId::parse(id);
    ASSERT_TRUE(source_id) << c.file;
    {
      // The state is held inside this block alone, so it is gone before apply changes the project
      // below. The source pointer leads into it and must not outlive it either.
      auto state = project::Held::read(*m.p);
      const auto* source = state->project.media_pool.get(*source_id);
      ASSERT_TRUE(source) << c.file;
      EXPECT_FALSE(source->summary.video) << c.file;
      ASSERT_TRUE(source->summary.audio) << c.file;
      EXPECT_EQ(source->summary.audio->sample_rate, c.rate) << c.file;
      auto seconds = source->summary.duration.as_seconds();
      // The conversion can come back empty, so it is checked before its terms are divided.
      ASSERT_TRUE(seconds) << c.file;
      // Encoders pad a few milliseconds of priming.
      EXPECT_NEAR(double(seconds->num()) / double(seconds->den()), c.seconds, 0.06) << c.file;
    }
    // The whole length on a sound track; never on a picture track.
    const std::string seq = mint(m.e, "sequence"), pictures = mint(m.e, "track"), sounds = mint(m.e, "track");
    json batch = sequence_with_track(seq, pictures);
    batch.push_back(sound_track(seq, sounds));
    // Two seconds make 50 ticks and one second 25: the nominal length, not the slightly padded one
    // measured above.
    const int ticks = static_cast<int>(c.seconds * 25);
    batch.push_back({{"InsertClip", {{"clip", clip_json(mint(m.e, "clip"), id, 0, 0, ticks)}, {"track", sounds}}}});
    EXPECT_EQ(m.apply(batch), TE_STATUS_OK) << c.file << ": " << m.e.message();
    // A batch of its own, applied after the first, because the picture track it names exists only
    // once that one has gone through. Any refusal will do; the status itself is not pinned.
    json onto_pictures = json::array();
    onto_pictures.push_back(
        {{"InsertClip", {{"clip", clip_json(mint(m.e, "clip"), id, 0, 0, ticks)}, {"track", pictures}}}});
    EXPECT_NE(m.apply(onto_pictures), TE_STATUS_OK) << c.file;
  }
}

TEST(Manifest, NeededCoversEveryClipOfTheSource) {
  Imports m;
  // The whole manifest of a new project: generation 1 and no sources. The abi number also stands
  // in the text prefix at the end of this test, so both change together.
  EXPECT_EQ(m.manifest(), json::parse(R"({"abi":12,"generation":1,"sources":[]})"));
  auto [s1, used] = m.import(at("small.webm"));
  auto [s2, unused] = m.import(at("picture.mkv"));
  ASSERT_EQ(s1, TE_STATUS_OK) << used;
  ASSERT_EQ(s2, TE_STATUS_OK) << unused;
  const std::string seq = mint(m.e, "sequence"), trk = mint(m.e, "track");
  json batch = sequence_with_track(seq, trk);
  batch.push_back({{"InsertClip", {{"clip", clip_json(mint(m.e, "clip"), used, 0, 0, 50)}, {"track", trk}}}});
  // This clip reads 25 ticks from source tick 125, so up to 150, while the first reads 0 to 50.
  // The needed range is the single span from 0 to 150, including the stretch from 50 to 125 that
  // neither clip reads.
  batch.push_back({{"InsertClip", {{"clip", clip_json(mint(m.e, "clip"), used, 100, 125, 25)}, {"track", trk}}}});
  ASSERT_EQ(m.apply(batch), TE_STATUS_OK) << m.e.message();

  json manifest = m.manifest();
  ASSERT_EQ(manifest["sources"].size(), 2u);
  // Sources are told apart by id, so the test does not depend on their order in the list.
  for (const auto& source : manifest["sources"]) {
    if (source["id"] == used) {
      EXPECT_EQ(source["used"], true);
      EXPECT_EQ(source["needed"], json::parse(R"({"duration":{"den":25,"num":1,"value":150},)"
                                              R"("start":{"den":25,"num":1,"value":0}})"));
    } else {
      EXPECT_EQ(source["used"], false);
      EXPECT_FALSE(source.contains("needed"));
    }
  }
  // Keys in ascending order, compact.
  TeBytes out{};
  ASSERT_EQ(m.e.te_project_media_manifest(m.p, &out), TE_STATUS_OK);
  // Looked at as raw text, because parsing would lose the spacing and the key order that are
  // checked here.
  const std::string text = take(m.e, out);
  EXPECT_EQ(text.find(' '), std::string::npos);
  // The 26 characters end with the quote that opens the next key, which shows that another member
  // follows directly.
  EXPECT_EQ(text.substr(0, 26), R"({"abi":12,"generation":1,")");
}

// Every object of the document that is this rooted locator, replaced by an opaque one.
int make_opaque(json& node) {
  int replaced = 0;
  // is_object comes first because value() throws on anything that is not an object. A match
  // returns at once, without walking into the replacement.
  if (node.is_object() && node.value("root", "") == "m1" && node.value("path", "") == "small.webm") {
    node = {{"payload", "00ff1a"}, {"platform", "android"}, {"version", 3}};
    return 1;
  }
  // Iterating a number, string or boolean in this library yields the value itself, so without this
  // check the recursion would not end.
  if (node.is_structured())
    for (auto& child : node) replaced += make_opaque(child);
  return replaced;
}

TEST(Manifest, AnOpaquePartIsListedWithoutItsPayload) {
  Imports m;
  auto [status, id] = m.import(at("small.webm"));
  ASSERT_EQ(status, TE_STATUS_OK) << id;
  TeBytes saved{};
  ASSERT_EQ(m.e.te_project_save(m.p, &saved), TE_STATUS_OK) << m.e.message();
  json document = json::parse(take(m.e, saved));
  // Exactly one replacement proves that the edit took place and that the document holds the
  // locator once.
  ASSERT_EQ(make_opaque(document), 1);
  const std::string text = document.dump();
  TeProject* loaded = nullptr;
  ASSERT_EQ(m.e.te_project_load(u8(text), text.size(), &loaded), TE_STATUS_OK) << m.e.message();
  TeBytes out{};
  ASSERT_EQ(m.e.te_project_media_manifest(loaded, &out), TE_STATUS_OK) << m.e.message();
  const json manifest = json::parse(take(m.e, out));
  m.e.te_project_free(loaded);
  ASSERT_EQ(manifest["sources"].size(), 1u);
  EXPECT_EQ(manifest["sources"][0]["id"], id);
  // The payload "00ff1a" put in by make_opaque must not show; platform and version do.
  EXPECT_EQ(manifest["sources"][0]["parts"], json::parse(R"([{"kind":"opaque","platform":"android","version":3}])"));
  // A new project starts at generation 1; this one, after an import, a save and a load, reports 2.
  EXPECT_EQ(manifest["generation"], 2);
}

TEST(FactorySlot, OneFactoryPerInstalledHost) {
  FileHost host{folder};
  TeProject* p = nullptr;
  ASSERT_EQ(::te_project_new(64, 48, 25, 1, 48000, 7, &p), TE_STATUS_OK);
  EXPECT_EQ(project::Held::factory(*p), nullptr);
  TeMediaHost table = host.table();
  ASSERT_EQ(::te_project_set_media(p, &table), TE_STATUS_OK);
  auto first = project::Held::factory(*p);
  ASSERT_TRUE(first);
  // Asking again gives the same factory, so what it has indexed is kept between calls.
  EXPECT_EQ(project::Held::factory(*p), first);
  // The factory reads through the installed host.
  EXPECT_EQ(&first->opener(), static_cast<const te_factory::open::OpenMedia*>(p->media.get()));
  // Installing the very same table again still replaces the factory: the slot follows the
  // installation, not the table's contents.
  ASSERT_EQ(::te_project_set_media(p, &table), TE_STATUS_OK);
  auto second = project::Held::factory(*p);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(::te_project_free(p), TE_STATUS_OK);
}

}  // namespace
}  // namespace te_ffi::testing
