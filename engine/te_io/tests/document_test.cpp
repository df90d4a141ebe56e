#include <sys/mman.h>

#include <random>

#include "../src/lazy.hpp"
#include "fixtures.hpp"
#include "support.hpp"
#include "te_io/decode.hpp"
#include "te_io/document.hpp"
#include "te_io/encode.hpp"
#include "te_io/messages.hpp"

namespace te_io::testing {
namespace {

using document::LoadPolicy;
using document::read_project;
using document::project_to_bytes;

TEST(Document, RoundTripKeepsModelAndBytes) {
  auto first = read_project(rich_document(), LoadPolicy::defaults());
  ASSERT_TRUE(ok(first));
  auto bytes = project_to_bytes(first->project, first->generation, first->journal);
  ASSERT_TRUE(ok(bytes));
  EXPECT_EQ(bytes->back(), '\n');
  EXPECT_NE(bytes->substr(bytes->size() - 2, 1), "\n");
  auto second = read_project(*bytes, LoadPolicy::defaults());
  ASSERT_TRUE(ok(second));
  EXPECT_TRUE(second->project == first->project);
  EXPECT_EQ(second->generation, 3u);
  ASSERT_TRUE(second->journal.has_value());
  EXPECT_EQ(second->journal->seq, 9u);
  auto again = project_to_bytes(second->project, second->generation, second->journal);
  ASSERT_TRUE(ok(again));
  EXPECT_EQ(*again, *bytes);

  auto doc = J(*bytes);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"analyses", "assets", "comment", "engine", "format", "generation",
                                            "generators", "journal", "media_pool", "profile", "revision", "schema",
                                            "seed", "sequences", "workspace_log"}));
  EXPECT_EQ(doc["schema"]["minor"], 7);
  EXPECT_EQ(doc["engine"], "2.14.1+abc");
  EXPECT_EQ(doc["profile"]["bus"], J(R"(["front-left", "front-right"])"));
  EXPECT_FALSE(doc["profile"].contains("extra"));
  const auto& seq = doc["sequences"][0];
  EXPECT_TRUE(seq.contains("seqx"));
  // Markers by time, clips by start, unknown keys with their objects.
  EXPECT_EQ(seq["markers"][0]["text"], "a");
  EXPECT_TRUE(seq["markers"][0].contains("mk"));
  const auto& clips = seq["tracks"][0]["clips"];
  EXPECT_EQ(clips[0]["id"], "clp_01ARZ3NDEKTSV4RRFFQ69G5FC1");
  EXPECT_EQ(clips[0]["clipx"], J(R"({"nested": [1, {"a": null}]})"));
  EXPECT_EQ(clips[0]["transition"], nullptr);
  EXPECT_EQ(clips[0]["mask"], nullptr);
  EXPECT_EQ(clips[1]["transition"]["from"], "previous");
  EXPECT_EQ(clips[1]["transition"]["way"], "in");
  EXPECT_EQ(clips[1]["transition"]["params"], nlohmann::json::array());
  EXPECT_EQ(seq["tracks"][1]["clips"][0]["mask"]["source"], J(R"({"alpha": true})"));
  const auto& fx = seq["tracks"][0]["effects"][0];
  EXPECT_EQ(fx["fxx"], "kept");
  EXPECT_EQ(fx["inactive"], J(R"({"plugin": "talvo.ext"})"));
  const auto& gen = doc["generators"][0];
  EXPECT_EQ(gen["note"], "x");
  EXPECT_EQ(gen["params"][1]["value"]["static"]["colour"][0].get<double>(), 0.10000000149011612);
  EXPECT_EQ(gen["params"][2]["value"]["curve"][0]["value"]["scalar"].dump(), "3.0");
  EXPECT_EQ(doc["media_pool"][0]["future"], J("[1, 2]"));
  EXPECT_EQ(doc["media_pool"][1]["summary"]["audio"], nullptr);
  EXPECT_EQ(doc["media_pool"][1]["overrides"]["sar"], nullptr);
  EXPECT_EQ(doc["analyses"][1]["model"], nullptr);
  EXPECT_NE(bytes->find("\n  \"analyses\": [\n    {\n      \"kind\""), std::string::npos);
}

TEST(Document, EnvelopeRefusals) {
  struct Case {
    const char* name;
    std::string text;
    IoError want;
  };
  auto doc = [](std::string from, std::string to) {
    std::string d = minimal_document();
    auto at = d.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return d.replace(at, from.size(), to);
  };
  const Case cases[] = {
      {"array root", "[]", expected("$", "obiekt")},
      {"format with space", doc(R"("talvo.project")", R"("talvo.project ")"), IoError(err::WrongFormat{})},
      {"format number", doc(R"("talvo.project")", "5"), expected("$.format", "napis")},
      {"minor too big", doc(R"("minor": 0)", R"("minor": 65536)"), out_of_range("$.schema.minor", 65536, 65535)},
      {"too old", doc(R"("major": 1, "minor": 0)", R"("major": 0, "minor": 9)"), IoError(err::SchemaTooOld{"0.9"})},
      {"too new", doc(R"("major": 1, "minor": 0)", R"("major": 2, "minor": 0)"),
       IoError(err::SchemaTooNew{"2.0", "1.0"})},
      {"generation real", doc(R"("generation": 0)", R"("generation": 3.0)"),
       expected("$.generation", "liczba całkowita nieujemna")},
      {"generation negative", doc(R"("generation": 0)", R"("generation": -1)"),
       expected("$.generation", "liczba całkowita nieujemna")},
      {"no seed", doc(R"("seed": 0,)", ""), missing("$.seed")},
      {"device upper", doc(R"("seed": 0)", R"("seed": 0, "journal": {"seq": 1, "device": "DEV_01ARZ3NDEKTSV4RRFFQ69G5FAV"})"),
       invalid("$.journal.device", "identyfikator urządzenia bez prefiksu `dev_`")},
      {"device dash", doc(R"("seed": 0)", R"("seed": 0, "journal": {"seq": 1, "device": "dev-01ARZ3NDEKTSV4RRFFQ69G5FAV"})"),
       invalid("$.journal.device", "identyfikator urządzenia bez prefiksu `dev_`")},
      {"device short", doc(R"("seed": 0)", R"("seed": 0, "journal": {"seq": 1, "device": "dev_01ARZ3NDEKTSV4RRFFQ69G5FA"})"),
       invalid("$.journal.device", "po prefiksie nie ma poprawnego ULID-a")},
      {"frame rate zero", doc(R"("frame_rate": "25")", R"("frame_rate": "0/1")"),
       invalid("$.profile", "częstotliwość musi być dodatnia")},
      {"sample rate zero", doc(R"("sample_rate": 48000)", R"("sample_rate": 0)"),
       invalid("$.profile.sample_rate", "częstotliwość musi być dodatnia")},
      {"sample rate big", doc(R"("sample_rate": 48000)", R"("sample_rate": 4294967296)"),
       out_of_range("$.profile.sample_rate", 4294967296ULL, 4294967295ULL)},
      {"blend space case", doc(R"("blend_space": "working")", R"("blend_space": "Linear")"),
       invalid("$.profile.blend_space", "nieznane światło mieszania")},
      {"policy", doc(R"("workspace_policy": "ask")", R"("workspace_policy": "never")"),
       invalid("$.profile.workspace_policy", "nieznana polityka przestrzeni roboczej")},
      {"frozen", doc(R"("units_frozen": false)", R"("units_frozen": 0)"),
       expected("$.profile.units_frozen", "prawda albo fałsz")},
      {"change kind", doc(R"("workspace_log": [])", R"("workspace_log": [{"what": "size"}])"),
       invalid("$.workspace_log[0].what", "nieznany rodzaj zmiany przestrzeni")},
      {"root media", doc(R"("media_pool": [])", R"("media_pool": {})"), expected("$.media_pool", "lista")},
      {"colour space missing range", doc(R"("primaries": "bt709", "transfer": "bt1886", "matrix": "bt709", "range": "limited")",
                                         R"("primaries": "nope", "transfer": "bt1886", "matrix": "bt709")"),
       missing("$.profile.delivery.range")},
      {"empty bus", doc(R"("bus": ["front-left", "front-right"])", R"("bus": [])"),
       invalid("$.profile.bus", "układ kanałów bez ani jednego kanału")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(is_error(read_project(c.text, LoadPolicy::defaults()), c.want));
  }
}

TEST(Document, OptionalSectionsAndLimits) {
  for (const char* extra : {"", R"(, "assets": null, "journal": null)"}) {
    auto r = read_project(minimal_document(extra), LoadPolicy::defaults());
    ASSERT_TRUE(ok(r));
    EXPECT_FALSE(r->journal.has_value());
    EXPECT_TRUE(r->project.preserved.empty());
    auto bytes = project_to_bytes(r->project, 1, std::nullopt);
    auto doc = J(*bytes);
    EXPECT_FALSE(doc.contains("journal"));
    EXPECT_EQ(doc["assets"], nlohmann::json::array());
  }
  auto big = read_project(minimal_document(R"(, "generation": 18446744073709551615)"), LoadPolicy::defaults());
  ASSERT_TRUE(ok(big));
  EXPECT_EQ(big->generation, 18446744073709551615ULL);

  // Above the old 64 MiB bound a document still loads.
  std::string padded = minimal_document();
  padded.append(67108864 + 1 - padded.size(), ' ');
  EXPECT_TRUE(ok(read_project(padded, LoadPolicy::defaults())));
  padded = {};
  // One byte over the bound is refused before anything is read: the pages behind the view are never touched.
  const std::size_t over = document::max_document_bytes + 1;
  void* pages = mmap(nullptr, over, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  EXPECT_TRUE(is_error(read_project(std::string_view(static_cast<const char*>(pages), over), LoadPolicy::defaults()),
                       IoError(err::TooLarge{over, document::max_document_bytes})));
  munmap(pages, over);
  EXPECT_TRUE(ok(read_project("\xEF\xBB\xBF" + minimal_document(), LoadPolicy::defaults())));
  std::string deep = minimal_document(R"(, "x": )" + std::string(300, '[') + std::string(300, ']'));
  auto refused = read_project(deep, LoadPolicy::defaults());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), err::Kind::Syntax);
}

// The text with its first `from` replaced by `to`.
std::string edited(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

const std::string empty_sequence =
    R"("sequences": [{"id": "seq_01ARZ3NDEKTSV4RRFFQ69G5FA4", "name": "Ś", "version": 0, "markers": [],
                      "master_gain": {"static": 1}, "tracks": [], "x": {"tracks": [{"clips": [{}]}]}}])";

TEST(Document, WrittenInPiecesAsTheWholeValuePrinted) {
  const std::string documents[] = {rich_document(), minimal_document(),
                                   edited(minimal_document(), R"("sequences": [])", empty_sequence)};
  for (const auto& text : documents) {
    auto loaded = read_project(text, LoadPolicy::defaults());
    ASSERT_TRUE(ok(loaded));
    auto residue = unknown::Residue::from_bytes(loaded->project.preserved.bytes());
    ASSERT_TRUE(ok(residue));
    for (const auto& journal : {loaded->journal, std::optional<document::JournalWatermark>()}) {
      auto whole = encode::document(loaded->project, 5, journal, *residue);
      ASSERT_TRUE(ok(whole));
      auto bytes = project_to_bytes(loaded->project, 5, journal);
      ASSERT_TRUE(ok(bytes));
      EXPECT_EQ(*bytes, whole->dump(2) + "\n");
      auto block = document::project_to_block(loaded->project, 5, journal);
      ASSERT_TRUE(ok(block));
      EXPECT_EQ(block->view(), *bytes);
    }
  }
}

// A block keeps every byte across the growths that move it, hands its storage over once, and moves cleanly.
TEST(Document, BlockGrowsKeepingItsBytes) {
  document::Block block;
  std::string expected;
  const std::string chunk(1500, 'x');
  for (std::size_t i = 0; i < 3000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    block.push_back(c);
    expected.push_back(c);
    block.append(chunk.data(), i % 7 == 0 ? chunk.size() : i % 13);
    expected.append(chunk.data(), i % 7 == 0 ? chunk.size() : i % 13);
  }
  ASSERT_EQ(block.view(), expected);
  document::Block moved = std::move(block);
  EXPECT_EQ(block.size(), 0u);
  EXPECT_EQ(moved.view(), expected);
  block = std::move(moved);
  char* data = block.release();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string_view(data, expected.size()), expected);
  std::free(data);
  EXPECT_EQ(block.size(), 0u);
  EXPECT_EQ(block.release(), nullptr);
}

// Clips are parsed one at a time; what a reader sees of them must not change.
TEST(Document, ClipsReadAsPartOfTheDocument) {
  const std::string gain = R"("gain": {"static": 0.75})";
  struct Case {
    const char* name;
    std::string text;
    std::optional<IoError> want;  // none: loads
  };
  const Case cases[] = {
      {"clip field", edited(rich_document(), gain, R"("gain": {"static": "x"})"),
       expected("$.sequences[0].tracks[0].clips[0].gain.static", "liczba")},
      {"clip not an object", edited(rich_document(), R"("clips": []})", R"("clips": [5]})"),
       expected("$.sequences[0].tracks[2].clips[0]", "obiekt")},
      {"clip missing key", edited(rich_document(), R"("clips": []})", R"("clips": [{"id": 1}]})"),
       expected("$.sequences[0].tracks[2].clips[0].id", "napis")},
      {"syntax after a bad clip", edited(rich_document(), gain, R"("gain": {"static": "x"})") + "]",
       json::parse(edited(rich_document(), gain, R"("gain": {"static": "x"})") + "]").error()},
      {"clip key twice", edited(rich_document(), gain, R"("gain": {"static": "x"}, )" + gain), std::nullopt},
      {"clips twice", edited(rich_document(), R"("clips": []})", R"("clips": [5], "clips": []})"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_project(c.text, LoadPolicy::defaults());
    if (c.want) {
      EXPECT_TRUE(is_error(r, *c.want));
    } else {
      EXPECT_TRUE(ok(r));
    }
  }
  auto kept = read_project(edited(rich_document(), gain, R"("gain": {"static": 2}, "clipy": [{"a": 1}], )" + gain),
                           LoadPolicy::defaults());
  ASSERT_TRUE(ok(kept));
  const auto& clip = kept->project.sequences[0].tracks[0].clips[1];
  EXPECT_EQ(clip.label.str(), "druga");
  auto saved = J(*project_to_bytes(kept->project, 0, std::nullopt));
  EXPECT_EQ(saved["sequences"][0]["tracks"][0]["clips"][1]["clipy"], J(R"([{"a": 1}])"));
  EXPECT_EQ(saved["sequences"][0]["tracks"][0]["clips"][1]["gain"], J(R"({"static": 0.75})"));
}

// A track read a second time from the same parse reads its clips' text again and gets the same clips.
TEST(Document, ClipsTakenTwiceReadTheirText) {
  json::lazy::Held held;
  std::string text = edited(rich_document(), R"("gain": {"static": 0.75})",
                            R"("gain": {"static": 0.75}, "k": [1 , {"}": "{"}]  ,"z":-1e3 )");
  auto value = json::lazy::parse_document(text, held);
  ASSERT_TRUE(ok(value));
  // Each cursor points at its parent's, so every step is kept.
  auto root = json::At::root(*value);
  auto sequences_at = *root.field("sequences");
  auto sequences = *sequences_at.array(9);
  auto sequence = sequences[0];
  auto tracks_at = *sequence.field("tracks");
  auto tracks = *tracks_at.array(9);
  auto track = tracks[0];
  unknown::Residue first_kept, second_kept;
  auto first = decode::track(track, first_kept);
  auto second = decode::track(track, second_kept);
  ASSERT_TRUE(ok(first));
  ASSERT_TRUE(ok(second));
  EXPECT_TRUE(*first == *second);
  EXPECT_EQ(first_kept.to_bytes(), second_kept.to_bytes());
  EXPECT_NE(first_kept.to_bytes().find(R"("k":[1,{"}":"{"}])"), std::string::npos);
}

// A document of many clips of every shape, from a fixed seed: labels that need escaping, curves of each
// interpolation, every time map, effects, masks, transitions and kept unknown members.
std::string seeded_document(std::uint64_t seed, int count) {
  std::mt19937_64 rng(seed);
  auto pick = [&](std::uint64_t n) { return rng() % n; };
  auto base = J(rich_document());
  auto& track = base["sequences"][0]["tracks"][0];
  const auto effect = track["effects"][0];
  const auto mask = track["clips"][0]["mask"];
  const auto ramp = track["clips"][0]["time_map"];
  const auto transition = track["clips"][0]["transition"];
  const auto t = [](std::int64_t ticks, const char* rate) { return nlohmann::json{{"ticks", ticks}, {"rate", rate}}; };
  const auto ulid = [](const char* prefix, std::uint64_t n) {
    static constexpr char digits[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    std::string out = std::string(prefix) + "_01ARZ3NDEKTSV4RR";
    for (int i = 9; i >= 0; --i) out += digits[(n >> (5 * i)) & 31];
    return out;
  };
  const char* labels[] = {"", "druga", "Ujęcie źródłowe", "a \"b\" \\c/", "tab\there\nline", "…✓", "\u00a0\u2028"};
  const char* rates[] = {"25", "30000/1001", "48000", "24"};
  const char* speeds[] = {"1", "-1/2", "2", "3/7"};
  const char* interps[] = {"hold", "linear", "smooth"};
  auto level = [&] {
    if (pick(4) != 0) return nlohmann::json{{"static", static_cast<double>(rng() % 4001) / 3000.0}};
    nlohmann::json keys = nlohmann::json::array();
    for (int k = 0; k < 3; ++k) {
      nlohmann::json interp = interps[pick(3)];
      if (pick(3) == 0) interp = {{"bezier", {{"c1", {0.25, 0.1}}, {"c2", {1.5, -2.0 / 3.0}}}}};
      keys.push_back({{"at", t(k * 5, "25")}, {"interp", interp}, {"value", static_cast<double>(pick(1000)) / 7.0}});
    }
    return nlohmann::json{{"curve", keys}};
  };
  nlohmann::json clips = nlohmann::json::array();
  std::int64_t start = 0;
  for (int i = 0; i < count; ++i) {
    const std::int64_t length = 1 + static_cast<std::int64_t>(pick(200));
    nlohmann::json c = {{"id", ulid("clp", static_cast<std::uint64_t>(i))},
                        {"source", pick(2) ? nlohmann::json{{"generator", "gen_01ARZ3NDEKTSV4RRFFQ69G5FA3"}}
                                           : nlohmann::json{{"source", "src_01ARZ3NDEKTSV4RRFFQ69G5FA1"}}},
                        {"timeline", {{"start", t(start, "25")}, {"duration", t(length, "25")}}},
                        {"source_range", {{"start", t(static_cast<std::int64_t>(pick(100000)) - 500, rates[pick(4)])},
                                          {"duration", t(length, rates[pick(4)])}}},
                        {"opacity", level()},
                        {"gain", level()},
                        {"label", labels[pick(std::size(labels))]},
                        {"effects", nlohmann::json::array()},
                        {"version", rng() >> pick(64)}};
    switch (pick(4)) {
      case 0: c["time_map"] = ramp; break;
      case 1: c["time_map"] = {{"freeze", t(static_cast<std::int64_t>(pick(50)), "25")}}; break;
      default: c["time_map"] = {{"constant", speeds[pick(std::size(speeds))]}};
    }
    if (pick(2)) c["pitch_preserve"] = pick(2) == 1;
    if (pick(5) == 0) {
      auto fx = effect;
      fx["id"] = ulid("efx", static_cast<std::uint64_t>(i));
      c["effects"].push_back(fx);
    }
    if (pick(6) == 0) c["mask"] = mask;
    if (i > 0 && pick(6) == 0) c["transition"] = transition;
    if (pick(8) == 0) c["clipx"] = {{"n", i}, {"text", "\x01\x1f\x7f"}};
    clips.push_back(std::move(c));
    start += length + static_cast<std::int64_t>(pick(3)) * 7;
  }
  track["clips"] = std::move(clips);
  return base.dump();
}

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The bytes a save writes for a fixed document may only change on purpose: the figures below are those of
// the saved document when this test was made, and the pieces written one clip at a time must print as the
// whole value would.
TEST(Document, SavedBytesOfASeededDocumentStayTheSame) {
  auto loaded = read_project(seeded_document(41, 400), LoadPolicy::defaults());
  ASSERT_TRUE(ok(loaded));
  ASSERT_EQ(loaded->project.sequences[0].tracks[0].clips.size(), 400u);
  auto block = document::project_to_block(loaded->project, 7, loaded->journal);
  ASSERT_TRUE(ok(block));
  auto residue = unknown::Residue::from_bytes(loaded->project.preserved.bytes());
  ASSERT_TRUE(ok(residue));
  auto whole = encode::document(loaded->project, 7, loaded->journal, *residue);
  ASSERT_TRUE(ok(whole));
  EXPECT_EQ(block->view(), whole->dump(2) + "\n");
  EXPECT_EQ(block->size(), 1042652u);
  EXPECT_EQ(fnv1a(block->view()), 11726896645801759454u);
}

TEST(Document, EngineVersionText) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {{"2.14.1+abc", "2.14.1+abc"}, {"7", "7.0.0"}, {"2.3", "2.3.0"}, {"x.y", "0.0.0"},
                        {"1.2.3+", "1.2.3+"},         {"+1.2.3", "0.0.0+1.2.3"}, {"1.-2.3.4", "1.0.3"},
                        {"65536.1.1", "0.1.1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(decode::engine_version(c.text).text(), c.written) << c.text;
  }
}

TEST(Document, DocumentsAboveTheOldBoundSaveAndLoad) {
  auto r = read_project(minimal_document(), LoadPolicy::defaults());
  ASSERT_TRUE(ok(r));
  auto project = r->project;
  // Nine analysis payloads at their own limit print as 72 MiB of hex, once refused at save.
  for (int i = 0; i < 9; ++i) {
    te_timeline::analysis::AnalysisResult result;
    result.kind = static_cast<te_timeline::analysis::AnalysisKind>(i % 5);
    result.source = te_types::id::SourceId::from_ulid(te_types::id::Ulid{1, static_cast<std::uint64_t>(i / 5)});
    result.payload = te_timeline::analysis::Payload(std::vector<std::uint8_t>(4194304, 0xab));
    ASSERT_TRUE(project.add_analysis(std::move(result)).has_value());
  }
  auto bytes = project_to_bytes(project, 0, std::nullopt);
  ASSERT_TRUE(ok(bytes));
  EXPECT_GT(bytes->size(), 67108864u);
  auto again = read_project(*bytes, LoadPolicy::defaults());
  ASSERT_TRUE(ok(again));
  EXPECT_EQ(again->project.analyses, project.analyses);
}

}  // namespace
}  // namespace te_io::testing
