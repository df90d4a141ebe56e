// Import, probe and the media manifest over files made at test time (tests/fixtures.sh), and
// the project's node factory slot.

#include <nlohmann/json.hpp>

#include "engine.hpp"
#include "file_host.hpp"
#include "te_factory/lib.hpp"
#include "te_ffi/media.hpp"
#include "te_ffi/project.hpp"

namespace te_ffi::testing {
namespace {

using nlohmann::json;

const std::filesystem::path folder = std::filesystem::path(TALVO_BINARY_DIR) / "te_ffi_fixtures";

std::string at(std::string_view path) { return json{{"path", path}, {"root", "m1"}}.dump(); }

// The exports as linked into this binary, for the checks that look inside the handle.
Engine& linked() {
  static Engine engine = [] {
    Engine e;
#define TE_FN(name) e.name = &::name;
#include "exports.inc"
#undef TE_FN
    return e;
  }();
  return engine;
}

struct Imports {
  Engine& e;
  FileHost host{folder};
  TeProject* p = nullptr;
  explicit Imports(bool with_host = true, Engine& engine = Engine::get()) : e(engine) {
    EXPECT_EQ(e.te_project_new(64, 48, 25, 1, 48000, 7, &p), TE_STATUS_OK);
    TeMediaHost table = host.table();
    if (with_host) EXPECT_EQ(e.te_project_set_media(p, &table), TE_STATUS_OK);
  }
  ~Imports() { e.te_project_free(p); }

  // The status, and the answer or the error's message.
  std::pair<TeStatus, std::string> import(std::string_view locator, const char* label = nullptr,
                                          std::uint64_t label_len = 0) {
    TeBytes out{};
    TeStatus s = e.te_project_import(p, u8(locator), locator.size(), reinterpret_cast<const std::uint8_t*>(label),
                                     label_len, &out);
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
    std::string text = batch.dump();
    TeBytes out{};
    TeStatus s = e.te_project_apply(p, u8(text), text.size(), &out);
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
  ASSERT_TRUE(sound["duration"].is_object()) << answer;
  const double seconds = sound["duration"]["value"].get<double>() * sound["duration"]["num"].get<double>() /
                         sound["duration"]["den"].get<double>();
  EXPECT_NEAR(seconds, 1.0, 0.05);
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
      {"random bytes", at("random.bin"), TE_STATUS_RESOURCE, "video"},
      {"truncated", at("truncated.webm"), TE_STATUS_RESOURCE, "video"},
  };
  for (const auto& c : cases) {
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
  refusing.host.refuse_open = 1;
  EXPECT_EQ(refusing.probe(at("small.webm")), (std::pair<TeStatus, std::string>{TE_STATUS_RESOURCE, "locator"}));
  EXPECT_EQ(refusing.host.live(), 0);
}

TEST(Import, SameBytesAreAdmittedOnceAndTheIndexesReachTheFactory) {
  Imports m(true, linked());
  auto [s1, first] = m.import(at("small.webm"));
  ASSERT_EQ(s1, TE_STATUS_OK) << first;
  EXPECT_EQ(first.size(), 30u);
  EXPECT_EQ(first.substr(0, 4), "src_");
  // Two inspections and a hash, every stream closed.
  EXPECT_EQ(m.host.opens, 3);
  EXPECT_EQ(m.host.live(), 0);
  const char label[] = "Ujęcie";
  EXPECT_EQ(m.import(at("copy.webm"), label, sizeof label - 1), (std::pair<TeStatus, std::string>{TE_STATUS_OK, first}));
  EXPECT_EQ(m.import(at("small.webm"), label, 0), (std::pair<TeStatus, std::string>{TE_STATUS_OK, first}));

  json manifest = m.manifest();
  ASSERT_EQ(manifest["sources"].size(), 1u);
  const json& source = manifest["sources"][0];
  EXPECT_EQ(source["id"], first);
  EXPECT_EQ(source["parts"], json::parse(R"([{"kind":"rooted","path":"small.webm","root":"m1"}])"));
  EXPECT_EQ(source["content_hash"].get<std::string>().substr(0, 7), "sha256:");
  EXPECT_EQ(source["used"], false);
  EXPECT_FALSE(source.contains("needed"));

  // The indexes built while importing are the factory's: the first render indexes nothing.
  auto factory = project::Held::factory(*m.p);
  ASSERT_TRUE(factory);
  auto id = te_types::id::SourceId::parse(first);
  ASSERT_TRUE(id);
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
      {"sound only", at("sound.mka"), "", TE_STATUS_RESOURCE, "duration", 2},
      {"parent", at("../small.webm"), "", TE_STATUS_ARGUMENT, "locator", 0},
      {"label not utf-8", at("small.webm"), "\xff", TE_STATUS_ARGUMENT, "label", 0},
      // Checked as user text once the media work is done.
      {"label with a control", at("small.webm"), "a\x01", TE_STATUS_ARGUMENT, "label", 3},
      {"random bytes", at("random.bin"), "", TE_STATUS_RESOURCE, "video", 1},
  };
  for (const auto& c : cases) {
    Imports m;
    auto [status, message] = m.import(c.locator, c.label.data(), c.label.size());
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_EQ(m.host.opens, c.opens) << c.name;
    EXPECT_EQ(m.host.live(), 0) << c.name;
    EXPECT_EQ(m.manifest()["sources"].size(), 0u) << c.name;
  }
  // The hash's open refused.
  Imports m;
  m.host.refuse_open = 2;
  EXPECT_EQ(m.import(at("small.webm")), (std::pair<TeStatus, std::string>{TE_STATUS_RESOURCE, "locator"}));
  EXPECT_EQ(m.manifest()["sources"].size(), 0u);
}

json range(int start_s, int duration_s) {
  return {{"duration", {{"rate", "25"}, {"ticks", 25 * duration_s}}}, {"start", {{"rate", "25"}, {"ticks", 25 * start_s}}}};
}

json clip(const std::string& id, const std::string& source, int at_s, int from_s, int duration_s) {
  return {{"effects", json::array()}, {"gain", {{"static", 1.0}}}, {"id", id}, {"label", ""}, {"mask", nullptr},
          {"opacity", {{"static", 1.0}}}, {"pitch_preserve", false}, {"source", {{"source", source}}},
          {"source_range", range(from_s, duration_s)}, {"time_map", {{"constant", "1"}}},
          {"timeline", range(at_s, duration_s)}, {"transition", nullptr}, {"version", 0}};
}

std::string mint(Engine& e, std::string_view kind) {
  TeBytes out{};
  EXPECT_EQ(e.te_id_new(u8(kind), kind.size(), &out), TE_STATUS_OK);
  return take(e, out);
}

TEST(Manifest, NeededCoversEveryClipOfTheSource) {
  Imports m;
  EXPECT_EQ(m.manifest(), json::parse(R"({"abi":12,"generation":1,"sources":[]})"));
  auto [s1, used] = m.import(at("small.webm"));
  auto [s2, unused] = m.import(at("picture.mkv"));
  ASSERT_EQ(s1, TE_STATUS_OK) << used;
  ASSERT_EQ(s2, TE_STATUS_OK) << unused;
  const std::string seq = mint(m.e, "sequence"), trk = mint(m.e, "track");
  json batch = json::array();
  batch.push_back({{"AddSequence",
                    {{"sequence", {{"id", seq}, {"markers", json::array()}, {"master_gain", {{"static", 1.0}}},
                                   {"name", "S"}, {"tracks", json::array()}, {"version", 0}}}}}});
  batch.push_back({{"AddTrack",
                    {{"index", 0}, {"sequence", seq},
                     {"track", {{"blend", "normal"}, {"channels", {"front-left"}}, {"clips", json::array()},
                                {"effects", json::array()}, {"id", trk}, {"kind", "video"}, {"locked", false},
                                {"matte", nullptr}, {"muted", false}, {"name", "V"}, {"opacity", {{"static", 1.0}}},
                                {"solo", false}, {"version", 0}}}}}});
  batch.push_back({{"InsertClip", {{"clip", clip(mint(m.e, "clip"), used, 0, 0, 2)}, {"track", trk}}}});
  batch.push_back({{"InsertClip", {{"clip", clip(mint(m.e, "clip"), used, 4, 5, 1)}, {"track", trk}}}});
  ASSERT_EQ(m.apply(batch), TE_STATUS_OK) << m.e.message();

  json manifest = m.manifest();
  ASSERT_EQ(manifest["sources"].size(), 2u);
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
  const std::string text = take(m.e, out);
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.substr(0, 26), R"({"abi":12,"generation":1,")");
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
  EXPECT_EQ(project::Held::factory(*p), first);
  // The factory reads through the installed host.
  EXPECT_EQ(&first->opener(), static_cast<const te_factory::open::OpenMedia*>(p->media.get()));
  ASSERT_EQ(::te_project_set_media(p, &table), TE_STATUS_OK);
  auto second = project::Held::factory(*p);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(::te_project_free(p), TE_STATUS_OK);
}

}  // namespace
}  // namespace te_ffi::testing
