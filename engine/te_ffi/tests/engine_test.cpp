// The engine driven through its C exports exactly as the application does.

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine.hpp"

namespace te_ffi::testing {
namespace {

using nlohmann::json;

// Owns one project handle for the length of a test and wraps the calls that return bytes. The
// handle is a plain public member, so a test may free it and put another in its place; the
// destructor frees whichever is there at the end.
struct Project {
  Engine& e = Engine::get();
  TeProject* p = nullptr;
  // A constructor cannot use ASSERT, which returns from the function, so a failed creation is only
  // recorded and leaves the handle null.
  Project() { EXPECT_EQ(e.te_project_new(1920, 1080, 25, 1, 48000, 7, &p), TE_STATUS_OK); }
  ~Project() { e.te_project_free(p); }

  // The output is taken and freed on refusal as well. It starts zeroed, so if the call leaves it
  // untouched the text is simply empty.
  TeStatus apply(std::string_view batch, std::string* result = nullptr) {
    TeBytes out{};
    TeStatus s = e.te_project_apply(p, u8(batch), batch.size(), &out);
    std::string text = take(e, out);
    if (result) *result = text;
    return s;
  }
  // Serves the exports that take just a project and an output. An empty answer becomes a null JSON
  // value, because parsing empty text would throw.
  json call(TeStatus (*fn)(TeProject*, TeBytes*)) {
    TeBytes out{};
    EXPECT_EQ(fn(p, &out), TE_STATUS_OK) << e.message();
    std::string text = take(e, out);
    return text.empty() ? json() : json::parse(text);
  }
  json depth() { return call(e.te_project_history_depth); }
  json events() { return call(e.te_project_view_events); }
  std::string save() {
    TeBytes out{};
    EXPECT_EQ(e.te_project_save(p, &out), TE_STATUS_OK);
    return take(e, out);
  }
  // Returns the raw text, which is empty when the thing asked about does not exist; tests rely on
  // telling that apart from a failure.
  std::string describe(const std::string& ask) {
    TeBytes out{};
    EXPECT_EQ(e.te_project_describe(p, u8(ask), ask.size(), &out), TE_STATUS_OK) << e.message();
    return take(e, out);
  }
};

std::string q(const std::string& s) { return "\"" + s + "\""; }

// The source range given to each clip that insert_clip builds: ticks 0 up to 10 at 25 a second, or
// 0.4 s. Where it is used, the variable stands between raw string literals that also begin with
// the letter R.
const std::string R = R"({"duration": {"rate": "25", "ticks": 10}, "start": {"rate": "25", "ticks": 0}})";

std::string add_sequence(const std::string& seq) {
  return R"({"AddSequence": {"sequence": {"id": )" + q(seq) +
         R"(, "markers": [], "master_gain": {"static": 1.0}, "name": "S", "tracks": [], "version": 0}}})";
}
std::string add_track(const std::string& seq, const std::string& trk) {
  return R"({"AddTrack": {"index": 0, "sequence": )" + q(seq) + R"(, "track": {"blend": "normal", "channels": ["front-left"], "clips": [], "effects": [], "id": )" +
         q(trk) +
         R"(, "kind": "video", "locked": false, "matte": null, "muted": false, "name": "V", "opacity": {"static": 1.0}, "solo": false, "version": 0}}})";
}
// Clips in these tests draw on a generator, so no media file or media host is needed.
std::string add_generator(const std::string& gen) {
  return R"({"AddGenerator": {"generator": {"generator_version": 1, "id": )" + q(gen) +
         R"(, "kind": "talvo.generator.timecode", "params": [], "version": 0}}})";
}
// The clip takes 10 ticks on the timeline, as long as its source range, at constant speed 1. Clips
// whose starts are at least 10 ticks apart on a track therefore do not overlap: starts 0 and 10
// just touch.
std::string insert_clip(const std::string& trk, const std::string& clp, const std::string& gen, int start) {
  std::string range = R"({"duration": {"rate": "25", "ticks": 10}, "start": {"rate": "25", "ticks": )" +
                      std::to_string(start) + "}}";
  return R"({"InsertClip": {"clip": {"effects": [], "gain": {"static": 1.0}, "id": )" + q(clp) +
         R"(, "label": "", "mask": null, "opacity": {"static": 1.0}, "pitch_preserve": false, "source": {"generator": )" +
         q(gen) + R"(}, "source_range": )" + R + R"(, "time_map": {"constant": "1"}, "timeline": )" + range +
         R"(, "transition": null, "version": 0}, "track": )" + q(trk) + "}}";
}

// The steps build on each other: the revision, journal and generation numbers below count
// everything done so far, so adding or moving an edit shifts the expected values after it.
TEST(Engine, DrivesAProjectFromCreationToReload) {
  Engine& e = Engine::get();
  ASSERT_EQ(e.te_abi_version(), 12u);
  std::string seq = mint(e, "sequence"), trk = mint(e, "track"), gen = mint(e, "generator");
  std::string c1 = mint(e, "clip"), c2 = mint(e, "clip");
  ASSERT_EQ(seq.substr(0, 4), "seq_");

  Project p;
  std::string batch = "[" + add_sequence(seq) + "," + add_track(seq, trk) + "," + add_generator(gen) + "," +
                      insert_clip(trk, c1, gen, 0) + "," + insert_clip(trk, c2, gen, 10) + "]";
  std::string result;
  ASSERT_EQ(p.apply(batch, &result), TE_STATUS_OK) << p.e.message();
  json applied = json::parse(result);
  // Each command of the batch counts as a revision of its own and as an undo step of its own, so
  // five commands give 5 for both.
  EXPECT_EQ(applied["revision"], 5);
  // Checked on the raw text because parsing would hide the order of the keys and the spacing.
  EXPECT_EQ(result.substr(0, 11), R"({"compute":)");
  EXPECT_EQ(p.depth(), json::parse(R"({"redo": 0, "undo": 5})"));

  json events = p.events();
  EXPECT_EQ(events["rebuild"], false);
  std::set<std::string> touched;
  for (const auto& t : events["touched"]) touched.insert(t["id"].get<std::string>());
  for (const auto& id : {seq, trk, c1, c2}) EXPECT_TRUE(touched.count(id)) << id;
  // Reading the events empties them, so a second read with no edit in between reports nothing.
  EXPECT_EQ(p.events(), json::parse(R"({"gone": [], "rebuild": false, "touched": []})"));

  EXPECT_NE(p.describe(R"({"clip": )" + q(c1) + "}").find(c1), std::string::npos);
  // An index past the end is a question with no answer, not an error: the call succeeds with empty
  // text.
  EXPECT_EQ(p.describe(R"({"sequence": 3})"), "");

  std::uint64_t count = 0;
  ASSERT_EQ(e.te_project_sequence_count(p.p, &count), TE_STATUS_OK);
  EXPECT_EQ(count, 1u);
  TeTime length{};
  ASSERT_EQ(e.te_project_duration(p.p, 0, &length), TE_STATUS_OK);
  // The clips start at 0 and 10 and are 10 ticks long, so the sequence ends at 20, counted in
  // units of 1/25 s.
  EXPECT_EQ(length.value, 20);
  EXPECT_EQ(length.num, 1);
  EXPECT_EQ(length.den, 25);

  json undone = p.call(e.te_project_undo);
  EXPECT_EQ(undone["applied"], true);
  // Undo is a step forward for the revision: 5 becomes 6 here and the redo below makes it 7, while
  // the undo depth goes from 5 to 4 and back.
  EXPECT_EQ(undone["revision"], 6);
  EXPECT_EQ(p.depth(), json::parse(R"({"redo": 1, "undo": 4})"));
  json gone = p.events()["gone"];
  ASSERT_EQ(gone.size(), 1u);
  // Undo takes back the last command only, the insertion of the second clip, and a view learns of
  // it through the "gone" list.
  EXPECT_EQ(gone[0], json::parse(R"({"kind": "clip", "id": )" + q(c2) + "}"));
  EXPECT_EQ(p.call(e.te_project_redo)["revision"], 7);
  EXPECT_EQ(p.depth(), json::parse(R"({"redo": 0, "undo": 5})"));

  // Journal: one line per applied command and step.
  TeBytes lines{};
  std::uint64_t through = 0;
  ASSERT_EQ(e.te_project_journal_append(p.p, &lines, &through), TE_STATUS_OK);
  std::string text = take(e, lines);
  // The five commands, the undo and the redo are seven journal entries, each ending in a newline,
  // and this value is the number of the last.
  EXPECT_EQ(through, 7u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
  json first = json::parse(text.substr(0, text.find('\n')));
  EXPECT_EQ(first["seq"], 1);
  EXPECT_EQ(first["kind"], "AddSequence");
  // A mark past the end counts as the last entry. The next append has no lines left yet still
  // reports 7, and the saved document records 7, not 100.
  ASSERT_EQ(e.te_project_journal_sync(p.p, 100), TE_STATUS_OK);
  ASSERT_EQ(e.te_project_journal_append(p.p, &lines, &through), TE_STATUS_OK);
  EXPECT_EQ(lines.data, nullptr);
  EXPECT_EQ(through, 7u);

  std::string saved = p.save();
  json doc = json::parse(saved);
  // The first save of a new project writes generation 2, and saving the reloaded one writes 3.
  EXPECT_EQ(doc["generation"], 2);
  EXPECT_EQ(doc["journal"]["seq"], 7);
  EXPECT_EQ(doc["journal"]["device"], first["device"]);

  TeProject* again = nullptr;
  ASSERT_EQ(e.te_project_load(u8(saved), saved.size(), &again), TE_STATUS_OK) << e.message();
  TeBytes out{};
  ASSERT_EQ(e.te_project_save(again, &out), TE_STATUS_OK);
  json reloaded = json::parse(take(e, out));
  EXPECT_EQ(reloaded["generation"], 3);
  // The save counter is the one expected difference, so it is put back before the whole documents
  // are compared.
  reloaded["generation"] = 2;
  EXPECT_EQ(reloaded, doc);
  ASSERT_EQ(e.te_project_history_depth(again, &out), TE_STATUS_OK);
  // The history is not part of the document: a loaded project starts with nothing to undo or redo.
  EXPECT_EQ(take(e, out), R"({"redo":0,"undo":0})");
  EXPECT_EQ(e.te_project_free(again), TE_STATUS_OK);
}

TEST(Engine, FreshProjectAnswersEmptyResults) {
  Project p;
  EXPECT_EQ(p.call(p.e.te_project_undo), json::parse(R"({"applied": false, "compute": [], "revision": 0})"));
  EXPECT_EQ(p.events(), json::parse(R"({"gone": [], "rebuild": false, "touched": []})"));
  TeError err = p.e.error();
  EXPECT_EQ(err.status, 0u);
  EXPECT_EQ(err.message.data, nullptr);
  json doc = json::parse(p.save());
  EXPECT_EQ(doc["generation"], 2);
  EXPECT_EQ(doc["journal"]["seq"], 0);
  EXPECT_EQ(doc["journal"]["device"], "dev_00000000000000000000000000");
  EXPECT_EQ(json::parse(p.save())["generation"], 3);
  std::string r;
  ASSERT_EQ(p.apply("[]", &r), TE_STATUS_OK);
  // An empty batch is accepted and does not advance the revision.
  EXPECT_EQ(r, R"({"compute":[],"revision":0})");
  // The working space starts as the delivery's own, so a delivery change takes it along.
  EXPECT_EQ(doc["profile"]["working_space"], json::parse(R"({"primaries": "bt709", "transfer": "bt1886"})"));
  // The delivery is taken from the saved document and changed in two fields, so the command
  // carries the remaining fields as the engine wrote them.
  json delivery = doc["profile"]["delivery"];
  delivery["primaries"] = "bt2020";
  delivery["transfer"] = "pq";
  ASSERT_EQ(p.apply(json::array({{{"SetProfileDelivery", {{"delivery", delivery}}}}}).dump()), TE_STATUS_OK) << p.e.message();
  EXPECT_EQ(json::parse(p.save())["profile"]["working_space"], json::parse(R"({"primaries": "bt2020", "transfer": "pq"})"));
}

// A clip id made from a number: "clp_" and 26 characters of the id alphabet.
std::string numbered_clip(std::uint64_t n) {
  // The number is written in base 32 from the right into 24 places, so 33 = 1 x 32 + 1 ends in
  // "11". Prefix, "01" and tail make 30 characters, the length of a minted id, and different
  // numbers give different ids.
  static constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string out = "clp_01";
  std::string tail(24, '0');
  for (int i = 23; i >= 0 && n; --i, n /= 32) tail[static_cast<std::size_t>(i)] = alphabet[n % 32];
  return out + tail;
}

TEST(Engine, HundredThousandClipsSaveAndLoad) {
  // Built as a document (one track's clip repeated with fresh ids and starts), loaded, saved, loaded again.
  Engine& e = Engine::get();
  std::string seq = mint(e, "sequence"), trk = mint(e, "track"), gen = mint(e, "generator");
  json doc;
  {
    Project p;
    ASSERT_EQ(p.apply("[" + add_sequence(seq) + "," + add_track(seq, trk) + "," + add_generator(gen) + "," +
                      insert_clip(trk, mint(e, "clip"), gen, 0) + "]"),
              TE_STATUS_OK)
        << p.e.message();
    doc = json::parse(p.save());
  }
  json& clips = doc["sequences"][0]["tracks"][0]["clips"];
  json one = clips[0];
  clips = json::array();
  // Spliced as text: the clip with its id and start cut out, repeated.
  one["id"] = "@ID@";
  // A value that stands out, so the timeline start can be found in the text. The source range
  // starts at 0 and is therefore not matched by mistake.
  one["timeline"]["start"]["ticks"] = 987654321;
  std::string shape = one.dump(), head = doc.dump();
  const std::string id_mark = "\"@ID@\"", start_mark = R"("start":{"rate":"25","ticks":987654321})";
  const auto id_at = shape.find(id_mark), start_at = shape.find(start_mark);
  ASSERT_NE(id_at, std::string::npos);
  ASSERT_NE(start_at, std::string::npos);
  // The splice below copies the text before the id, between id and start, and after the start,
  // which works only if the id comes first.
  ASSERT_LT(id_at, start_at);
  const auto list_at = head.find(R"("clips":[])");
  ASSERT_NE(list_at, std::string::npos);
  constexpr int count = 100000;
  std::string text = head.substr(0, list_at) + R"("clips":[)";
  text.reserve(count * (shape.size() + 16));
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    text.append(shape, 0, id_at);
    text += q(numbered_clip(static_cast<std::uint64_t>(i) + 1));
    text.append(shape, id_at + id_mark.size(), start_at - id_at - id_mark.size());
    // Starts are 10 ticks apart and each clip is 10 ticks long, so the clips lie end to end
    // without overlapping; the last starts at tick 999,990.
    text += R"("start":{"rate":"25","ticks":)" + std::to_string(10 * i) + "}";
    text.append(shape, start_at + start_mark.size(), std::string::npos);
  }
  // The mark "clips":[] is 10 characters long, so the rest of the document continues right after
  // the emptied list.
  text += "]" + head.substr(list_at + 10);
  auto load = [&](const std::string& bytes) {
    TeProject* handle = nullptr;
    EXPECT_EQ(e.te_project_load(u8(bytes), bytes.size(), &handle), TE_STATUS_OK) << e.message();
    return handle;
  };
  auto save = [&](TeProject* handle) {
    TeBytes out{};
    EXPECT_EQ(e.te_project_save(handle, &out), TE_STATUS_OK) << e.message();
    return take(e, out);
  };
  TeProject* first = load(text);
  ASSERT_NE(first, nullptr);
  std::string saved = save(first);
  // At least 32 MiB, or some 335 bytes a clip, which shows that the save really carried the long
  // list.
  EXPECT_GT(saved.size(), 67108864u / 2);
  TeProject* second = load(saved);
  ASSERT_NE(second, nullptr);
  // The same bytes but for the save counter.
  std::string again = save(second);
  // Cuts the key and its number up to the following comma, since each save moves the counter. Text
  // without the key is left as it is.
  auto counter = [](std::string& s) {
    auto at = s.find(R"("generation":)");
    if (at != std::string::npos) s.erase(at, s.find(',', at) - at);
  };
  counter(saved);
  counter(again);
  // Compared as a plain truth value so that a mismatch does not print two huge documents.
  EXPECT_TRUE(saved == again);
  // The clip with the highest number is still there, so the list was not cut short.
  EXPECT_EQ(saved.find(numbered_clip(count)) != std::string::npos, true);
  e.te_project_free(first);
  e.te_project_free(second);
}

// One refused batch and the error it must leave. The value is compared in each case, while a
// detail of 0 and an empty message mean that field is not checked.
struct Refusal {
  const char* name;
  std::string batch;
  TeStatus status;
  std::uint32_t detail;
  std::uint64_t value;
  // Compared as a prefix, so the engine may say more after it.
  std::string message;
};

TEST(Engine, RefusedBatchesLeaveTheProjectAsItWas) {
  Engine& e = Engine::get();
  Project p;
  std::string seq = mint(e, "sequence"), trk = mint(e, "track"), missing = mint(e, "track");
  ASSERT_EQ(p.apply("[" + add_sequence(seq) + "]"), TE_STATUS_OK);
  ASSERT_EQ(p.call(e.te_project_undo)["applied"], true);  // one redo entry to watch
  ASSERT_EQ(p.call(e.te_project_redo)["applied"], true);
  ASSERT_EQ(p.call(e.te_project_undo)["applied"], true);
  ASSERT_EQ(p.apply("[" + add_sequence(seq) + "]"), TE_STATUS_OK);
  // The project now holds no sequence, nothing to undo and one entry to redo. An accepted edit
  // would clear that entry, so it shows whether a refused batch disturbed the history.
  ASSERT_EQ(p.call(e.te_project_undo)["applied"], true);
  // Empties the events, so that each case below sees only what it caused itself.
  p.events();
  const std::string before = p.save();

  // Bracket, 4,194,303 spaces and bracket make 4,194,305 bytes, and the case adds one more. Being
  // blank, the text would be a valid empty array if its size were ignored.
  std::string big = "[" + std::string(4194304 - 1, ' ') + "]";
  // The cases fail at different stages: size, JSON syntax, shape, a single element, and then
  // execution. In the last one the first command would succeed alone, so its effect has to be
  // taken back when the second names a sequence that does not exist.
  std::vector<Refusal> cases = {
      {"over 4 MiB", big + " ", TE_STATUS_RESOURCE, 1, 4194304, ""},
      {"not json", "[", TE_STATUS_DOCUMENT, 1, 0, ""},
      {"not an array", "{}", TE_STATUS_DOCUMENT, 4, 0, "$"},
      {"bad element", "[" + add_sequence(seq) + ", {\"Nope\": {}}]", TE_STATUS_DOCUMENT, 0, 0, "$[1]"},
      {"failing first command", "[" + add_track(seq, missing) + "]", TE_STATUS_STATE, 1, 0, seq},
      {"failing second command",
       "[" + add_sequence(seq) + "," + add_track(mint(e, "sequence"), trk) + "," + add_track(seq, trk) + "]",
       TE_STATUS_STATE, 1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json depth_before = p.depth();
    EXPECT_EQ(p.apply(c.batch), c.status);
    TeError err = e.error();
    if (c.detail) EXPECT_EQ(err.detail, c.detail);
    EXPECT_EQ(err.value, c.value);
    if (!c.message.empty()) EXPECT_EQ(e.message().substr(0, c.message.size()), c.message);
    // Byte for byte the same document (only the save counter moves), and the same history.
    json now = json::parse(p.save()), was = json::parse(before);
    now.erase("generation");
    was.erase("generation");
    EXPECT_EQ(now.dump(), was.dump());
    EXPECT_EQ(p.depth(), depth_before);
    EXPECT_EQ(p.events()["touched"].size(), 0u);
  }
  // Bracket, 4,194,302 spaces and bracket are exactly 4,194,304 bytes: the limit itself is still
  // accepted.
  std::string exact = "[" + std::string(4194304 - 2, ' ') + "]";
  EXPECT_EQ(p.apply(exact), TE_STATUS_OK);
}

TEST(Engine, JournalMarkOnlyMovesForward) {
  Engine& e = Engine::get();
  Project p;
  TeBytes lines{};
  // Starts at a value the engine would not give here, so reading 0 afterwards proves that the call
  // wrote it.
  std::uint64_t through = 9;
  ASSERT_EQ(e.te_project_journal_append(p.p, &lines, &through), TE_STATUS_OK);
  EXPECT_EQ(lines.data, nullptr);
  EXPECT_EQ(through, 0u);
  std::string s1 = mint(e, "sequence"), s2 = mint(e, "sequence"), s3 = mint(e, "sequence");
  ASSERT_EQ(p.apply("[" + add_sequence(s1) + "," + add_sequence(s2) + "," + add_sequence(s3) + "]"), TE_STATUS_OK);
  ASSERT_EQ(e.te_project_journal_sync(p.p, 2), TE_STATUS_OK);
  // Marking 1 after 2 succeeds but changes nothing. Entry 3 is then the only one still to be
  // written, which is why the text below parses as a single object.
  ASSERT_EQ(e.te_project_journal_sync(p.p, 1), TE_STATUS_OK);
  ASSERT_EQ(e.te_project_journal_append(p.p, &lines, &through), TE_STATUS_OK);
  std::string text = take(e, lines);
  EXPECT_EQ(through, 3u);
  EXPECT_EQ(json::parse(text)["seq"], 3);
  // The document stores the mark that was synced, 2, and not the newest entry, 3.
  EXPECT_EQ(json::parse(p.save())["journal"]["seq"], 2);
  // The mark stops at entry 3. Had it gone to 100, the undo that follows as entry 4 would count as
  // written already and its line would be lost.
  ASSERT_EQ(e.te_project_journal_sync(p.p, 100), TE_STATUS_OK);
  ASSERT_EQ(p.call(e.te_project_undo)["applied"], true);
  ASSERT_EQ(e.te_project_journal_append(p.p, &lines, &through), TE_STATUS_OK);
  text = take(e, lines);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_EQ(through, 4u);

  // A document without a watermark is saved without one.
  json doc = json::parse(p.save());
  doc.erase("journal");
  doc["generation"] = 40;
  std::string bytes = doc.dump();
  TeProject* loaded = nullptr;
  ASSERT_EQ(e.te_project_load(u8(bytes), bytes.size(), &loaded), TE_STATUS_OK) << e.message();
  TeBytes out{};
  ASSERT_EQ(e.te_project_save(loaded, &out), TE_STATUS_OK);
  json again = json::parse(take(e, out));
  EXPECT_FALSE(again.contains("journal"));
  EXPECT_EQ(again["generation"], 41);
  TeTime t{};
  // The undo removed the third sequence, so indexes 0 and 1 remain. Index 1 is an empty sequence
  // of length 0, and index 2 is refused with detail 1, where a null pointer gives detail 0.
  EXPECT_EQ(e.te_project_duration(loaded, 1, &t), TE_STATUS_OK);
  EXPECT_EQ(t.value, 0);
  EXPECT_EQ(e.te_project_duration(loaded, 2, &t), TE_STATUS_ARGUMENT);
  EXPECT_EQ(e.error().detail, 1u);
  EXPECT_EQ(e.message(), "index");
  e.te_project_free(loaded);
  std::string broken = "{";
  EXPECT_EQ(e.te_project_load(u8(broken), 1, &loaded), TE_STATUS_DOCUMENT);
  EXPECT_EQ(e.error().detail, 1u);
}

TEST(Engine, CheckAnswersLikeApplyWithoutChangingAnything) {
  Engine& e = Engine::get();
  Project p;
  // Both calls get the same text with the same minted id, so the two answers can be compared byte
  // for byte, including the revision the batch would lead to.
  std::string batch = "[" + add_sequence(mint(e, "sequence")) + "]";
  TeBytes out{};
  ASSERT_EQ(e.te_project_check(p.p, u8(batch), batch.size(), &out), TE_STATUS_OK);
  std::string checked = take(e, out);
  EXPECT_EQ(p.depth(), json::parse(R"({"redo": 0, "undo": 0})"));
  EXPECT_EQ(p.events()["touched"].size(), 0u);
  // Set to 9 beforehand, so that 0 can only come from the call.
  std::uint64_t count = 9;
  e.te_project_sequence_count(p.p, &count);
  EXPECT_EQ(count, 0u);
  std::string applied;
  ASSERT_EQ(p.apply(batch, &applied), TE_STATUS_OK);
  EXPECT_EQ(applied, checked);
}

struct NullCase {
  const char* name;
  std::function<TeStatus(Engine&, TeProject*)> call;
  // The name of the parameter, or of the missing function in a host table, that the error must
  // give.
  std::string message;
};

TEST(Engine, NullPointersAreNamed) {
  Engine& e = Engine::get();
  Project p;
  TeBytes b{};
  std::uint64_t n = 0;
  TeTime t{};
  TeProject* out = nullptr;
  const std::uint8_t* x = u8("{}");
  // Zeroed tables have no functions at all, so the check names the first one it needs: "open" for
  // media, "read" for the cache.
  TeMediaHost media{};
  TeCacheHost cache{};
  // Where several arguments are null at once, the case fixes the order of the checks: apply looks
  // at the project, then the output, then the commands. Callers see the first fault only.
  std::vector<NullCase> cases = {
      {"id kind first", [&](Engine& e, TeProject*) { return e.te_id_new(nullptr, 0, nullptr); }, "kind"},
      {"id out", [&](Engine& e, TeProject*) { return e.te_id_new(u8("clip"), 4, nullptr); }, "out"},
      {"new out", [&](Engine& e, TeProject*) { return e.te_project_new(0, 0, 0, 0, 0, 0, nullptr); }, "out"},
      {"load bytes", [&](Engine& e, TeProject*) { return e.te_project_load(nullptr, 0, nullptr); }, "bytes"},
      {"load out", [&](Engine& e, TeProject*) { return e.te_project_load(x, 2, nullptr); }, "out"},
      {"save project", [&](Engine& e, TeProject*) { return e.te_project_save(nullptr, nullptr); }, "project"},
      {"save out", [&](Engine& e, TeProject* p) { return e.te_project_save(p, nullptr); }, "out"},
      {"count project", [&](Engine& e, TeProject*) { return e.te_project_sequence_count(nullptr, &n); }, "project"},
      {"count out", [&](Engine& e, TeProject* p) { return e.te_project_sequence_count(p, nullptr); }, "out"},
      {"duration project", [&](Engine& e, TeProject*) { return e.te_project_duration(nullptr, 0, &t); }, "project"},
      {"duration out", [&](Engine& e, TeProject* p) { return e.te_project_duration(p, 0, nullptr); }, "out"},
      {"apply project", [&](Engine& e, TeProject*) { return e.te_project_apply(nullptr, nullptr, 0, nullptr); }, "project"},
      {"apply out", [&](Engine& e, TeProject* p) { return e.te_project_apply(p, nullptr, 0, nullptr); }, "out"},
      {"apply commands", [&](Engine& e, TeProject* p) { return e.te_project_apply(p, nullptr, 0, &b); }, "commands"},
      {"check commands", [&](Engine& e, TeProject* p) { return e.te_project_check(p, nullptr, 0, &b); }, "commands"},
      {"undo project", [&](Engine& e, TeProject*) { return e.te_project_undo(nullptr, nullptr); }, "project"},
      {"redo out", [&](Engine& e, TeProject* p) { return e.te_project_redo(p, nullptr); }, "out"},
      {"depth out", [&](Engine& e, TeProject* p) { return e.te_project_history_depth(p, nullptr); }, "out"},
      {"events out", [&](Engine& e, TeProject* p) { return e.te_project_view_events(p, nullptr); }, "out"},
      {"describe what", [&](Engine& e, TeProject* p) { return e.te_project_describe(p, nullptr, 0, nullptr); }, "what"},
      {"describe out", [&](Engine& e, TeProject* p) { return e.te_project_describe(p, x, 2, nullptr); }, "out"},
      {"append through", [&](Engine& e, TeProject* p) { return e.te_project_journal_append(p, &b, nullptr); }, "through"},
      {"sync project", [&](Engine& e, TeProject*) { return e.te_project_journal_sync(nullptr, 1); }, "project"},
      {"media host", [&](Engine& e, TeProject* p) { return e.te_project_set_media(p, nullptr); }, "host"},
      {"media open", [&](Engine& e, TeProject* p) { return e.te_project_set_media(p, &media); }, "open"},
      {"cache project", [&](Engine& e, TeProject*) { return e.te_project_set_cache(nullptr, &cache); }, "project"},
      {"cache read", [&](Engine& e, TeProject* p) { return e.te_project_set_cache(p, &cache); }, "read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(e, p.p), TE_STATUS_ARGUMENT);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.error().detail, 0u);
  }
  (void)out;
  // The three interface exports report a null silently and keep the last failure.
  EXPECT_EQ(e.te_last_error(nullptr), TE_STATUS_ARGUMENT);
  EXPECT_EQ(e.te_bytes_free(nullptr), TE_STATUS_ARGUMENT);
  EXPECT_EQ(e.te_abi_version(), 12u);
  // Freeing null succeeds, so clean-up code may free a handle that was never filled in.
  EXPECT_EQ(e.te_project_free(nullptr), TE_STATUS_OK);
  // This is the message of the last case in the table, which the calls since then have not
  // replaced. Adding a case at the end changes what is expected here.
  EXPECT_EQ(e.message(), "read");
}

TEST(Engine, NewProjectArgumentsAreCheckedInOrder) {
  Engine& e = Engine::get();
  // The value is the limit that was passed, and the message is the argument at fault or empty on
  // success. A bad height is also reported under "width", since the two are checked as one size.
  struct Case {
    std::uint32_t w, h, num, den, rate;
    TeStatus status;
    std::uint64_t value;
    const char* message;
  };
  // 16384 x 16384 is 268,435,456 pixels and is allowed; one more row goes over and is a resource
  // refusal carrying that limit. The row with both rate parts at 0 shows that the denominator is
  // checked before the numerator.
  const Case cases[] = {
      {1920, 1080, 30000, 1001, 48000, TE_STATUS_OK, 0, ""},
      {16384, 16384, 25, 1, 48000, TE_STATUS_OK, 0, ""},
      {0, 1080, 25, 1, 48000, TE_STATUS_ARGUMENT, 0, "width"},
      {1920, 0, 25, 1, 48000, TE_STATUS_ARGUMENT, 0, "width"},
      {65537, 1, 25, 1, 48000, TE_STATUS_ARGUMENT, 0, "width"},
      {1, 65537, 25, 1, 48000, TE_STATUS_ARGUMENT, 0, "width"},
      {16384, 16385, 25, 1, 48000, TE_STATUS_RESOURCE, 268435456, "width"},
      {1920, 1080, 0, 0, 48000, TE_STATUS_ARGUMENT, 0, "rate_den"},
      {1920, 1080, 0, 1, 48000, TE_STATUS_ARGUMENT, 0, "rate_num"},
      {1920, 1080, 25, 1, 0, TE_STATUS_ARGUMENT, 0, "sample_rate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TeProject* p = nullptr;
    EXPECT_EQ(e.te_project_new(c.w, c.h, c.num, c.den, c.rate, 1, &p), c.status);
    EXPECT_EQ(e.error().value, c.value);
    EXPECT_EQ(e.message(), c.message);
    // The handle is set on success only; after a refusal it stays null, and the free below accepts
    // that.
    EXPECT_EQ(p != nullptr, c.status == TE_STATUS_OK);
    e.te_project_free(p);
  }
}

TEST(Engine, IdentifiersAreMintedPerKind) {
  Engine& e = Engine::get();
  std::string a = mint(e, "clip"), b = mint(e, "clip");
  // A prefix of four characters and 26 from an alphabet of 32 that leaves out I, L, O and U.
  ASSERT_EQ(a.size(), 30u);
  EXPECT_EQ(a.substr(0, 4), "clp_");
  EXPECT_EQ(a.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ", 4), std::string::npos);
  EXPECT_NE(a, b);
  // Kinds must match exactly: a capital, a trailing space, a plural, an empty name, an unknown
  // name and bytes that are not UTF-8 are all refused, and no output is given.
  for (std::string_view bad : {"Clip", "clip ", "clips", "", "node", "\xff\xfe"}) {
    TeBytes out{};
    EXPECT_EQ(e.te_id_new(u8(bad), bad.size(), &out), TE_STATUS_ARGUMENT) << bad;
    EXPECT_EQ(e.message(), "kind");
    EXPECT_EQ(out.data, nullptr);
  }
  TeBytes out{};
  ASSERT_EQ(e.te_id_new(u8("effect"), 6, &out), TE_STATUS_OK);
  EXPECT_EQ(e.te_bytes_free(&out), TE_STATUS_OK);
  // A second free through the same struct is accepted too.
  EXPECT_EQ(e.te_bytes_free(&out), TE_STATUS_OK);
}

// Both threads fail in different ways, and each copies its message while still running, because
// the last error belongs to the thread that made the call. With one shared error either thread
// could read the other's.
TEST(Engine, EachThreadReadsItsOwnError) {
  Engine& e = Engine::get();
  std::string first, second;
  std::thread a([&] {
    e.te_id_new(nullptr, 0, nullptr);
    first = e.message();
  });
  std::thread b([&] {
    TeProject* p = nullptr;
    e.te_project_new(1, 1, 1, 0, 1, 0, &p);
    second = e.message();
  });
  a.join();
  b.join();
  EXPECT_EQ(first, "kind");
  EXPECT_EQ(second, "rate_den");
}

TEST(Engine, ReadersAndAnEditorShareOneHandle) {
  Engine& e = Engine::get();
  Project p;
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      // The readers may ask before the first sequence exists. That is still a success with empty
      // text, so it does not count as a failure.
      const std::string ask = R"({"sequence": 0})";
      while (!done) {
        TeBytes out{};
        if (e.te_project_describe(p.p, u8(ask), ask.size(), &out) != TE_STATUS_OK) ++failures;
        e.te_bytes_free(&out);
        std::uint64_t n = 0;
        if (e.te_project_sequence_count(p.p, &n) != TE_STATUS_OK) ++failures;
      }
    });
  }
  // Forty batches of one command each give forty undo steps, so a lost or doubled edit shows in
  // the final depth.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(p.apply("[" + add_sequence(mint(e, "sequence")) + "]"), TE_STATUS_OK);
  done = true;
  // The readers use the project's handle and the counters by reference, so they must be finished
  // before the result is read and the project freed.
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(p.depth()["undo"], 40);
}

TEST(Engine, MediaHostIsInstalledWhole) {
  Engine& e = Engine::get();
  Project p;
  TeMediaHost host{};
  // The stubs only have to be present, since the test installs the table and opens nothing. They
  // capture nothing, which lets them convert to plain C function pointers.
  host.open = [](void*, const uint8_t*, size_t, TeOpenedStream*) -> int32_t { return 0; };
  host.read = [](void*, uint64_t, uint8_t*, size_t) -> int64_t { return 0; };
  host.seek = [](void*, uint64_t, int64_t, int32_t) -> int64_t { return 0; };
  host.size = [](void*, uint64_t) -> int64_t { return 0; };
  // A table lacking a single function is refused and the function named; only with "close" filled
  // in is it taken.
  EXPECT_EQ(e.te_project_set_media(p.p, &host), TE_STATUS_ARGUMENT);
  EXPECT_EQ(e.message(), "close");
  host.close = [](void*, uint64_t) {};
  EXPECT_EQ(e.te_project_set_media(p.p, &host), TE_STATUS_OK);
  TeCacheHost cache{};
  cache.read = [](void*, const uint8_t*, size_t, uint8_t*, size_t) -> int64_t { return -1; };
  EXPECT_EQ(e.te_project_set_cache(p.p, &cache), TE_STATUS_ARGUMENT);
  EXPECT_EQ(e.message(), "write");
}

// The saved document without what every edit, undo and redo moves forward: the save counter, the revision
// and the revision stamps of sequences, tracks, clips, markers, sources and generators.
std::string unstamped(const std::string& saved) {
  json doc = json::parse(saved);
  doc.erase("generation");
  doc.erase("revision");
  // A std::function, since the lambda has to call itself for nested objects and lists.
  std::function<void(json&)> strip = [&](json& v) {
    if (v.is_object()) {
      if (auto id = v.find("id"); id != v.end() && id->is_string()) {
        // Only objects whose id has one of the listed prefixes lose their "version". An object
        // with another prefix keeps it, so a change there still counts as a difference.
        const std::string prefix = id->get<std::string>().substr(0, 4);
        for (const char* stamped : {"seq_", "trk_", "clp_", "mrk_", "src_", "gen_"}) {
          if (prefix == stamped) v.erase("version");
        }
      }
      for (auto& [key, member] : v.items()) strip(member);
    } else if (v.is_array()) {
      for (auto& member : v) strip(member);
    }
  };
  strip(doc);
  return doc.dump();
}

std::string ticks(long n) { return R"({"rate": "25", "ticks": )" + std::to_string(n) + "}"; }
std::string range(long start, long duration) {
  return R"({"duration": )" + ticks(duration) + R"(, "start": )" + ticks(start) + "}";
}

// Random batches of clip edits (some ending or failing part way), undo and redo on a loaded project: a refused
// batch leaves the saved document and both depths as they were, every undo succeeds, and every depth reached
// again gives the saved document it had; undoing everything gives the loaded document back, redoing everything
// the last one.
TEST(Engine, RandomEditsUndoToTheSavedDocument) {
  Engine& e = Engine::get();
  std::string seq = mint(e, "sequence"), gen = mint(e, "generator");
  std::vector<std::string> tracks = {mint(e, "track"), mint(e, "track")};
  std::vector<std::string> clips;
  std::string setup = "[" + add_sequence(seq) + "," + add_generator(gen);
  for (const auto& trk : tracks) setup += "," + add_track(seq, trk);
  for (int i = 0; i < 12; ++i) {
    clips.push_back(mint(e, "clip"));
    // Clips alternate between the two tracks with starts of 0, 20, up to 100 on each, leaving gaps
    // of 10 ticks for later moves. Clip 5, for example, goes on the second track at tick 40.
    setup += "," + insert_clip(tracks[i % 2], clips.back(), gen, (i / 2) * 20);
  }
  std::string loaded_bytes;
  {
    Project built;
    ASSERT_EQ(built.apply(setup + "]"), TE_STATUS_OK) << built.e.message();
    loaded_bytes = built.save();
  }
  TeProject* handle = nullptr;
  ASSERT_EQ(e.te_project_load(u8(loaded_bytes), loaded_bytes.size(), &handle), TE_STATUS_OK) << e.message();
  Project p;
  // The project made by the constructor is freed and the loaded one takes its place, so the
  // helpers and the destructor work on that. Loading also makes the history start at depth 0.
  e.te_project_free(p.p);
  p.p = handle;

  // The fixed seed repeats the same run of random numbers, though the minted ids differ from run
  // to run.
  std::mt19937_64 rng(41);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  // New clip ids join the list before it is known whether the batch is accepted. Later commands
  // may therefore name clips that do not exist, or that were removed, which adds natural refusals
  // to the mix.
  auto command = [&]() -> std::string {
    // Positions are multiples of 5 from 0 to 195 and lengths run from 1 to 15, so ranges often
    // collide with clips already placed.
    const long at = static_cast<long>(rng() % 40) * 5, len = 1 + static_cast<long>(rng() % 15);
    switch (rng() % 6) {
      case 0:
        return R"({"MoveClip": {"clip": )" + q(pick(clips)) + R"(, "to_start": )" + ticks(at) + R"(, "to_track": )" +
               q(pick(tracks)) + "}}";
      case 1: {
        clips.push_back(mint(e, "clip"));
        return R"({"SplitClip": {"at": )" + ticks(at + static_cast<long>(rng() % 10)) + R"(, "clip": )" +
               q(pick(clips)) + R"(, "right": )" + q(clips.back()) + "}}";
      }
      case 2: return R"({"MergeClips": {"left": )" + q(pick(clips)) + R"(, "right": )" + q(pick(clips)) + "}}";
      case 3:
        return R"({"SetClipRanges": {"clip": )" + q(pick(clips)) + R"(, "source": )" + range(at, len) +
               R"(, "timeline": )" + range(at, len) + "}}";
      case 4: return R"({"RemoveClip": {"clip": )" + q(pick(clips)) + "}}";
      default: clips.push_back(mint(e, "clip")); return insert_clip(pick(tracks), clips.back(), gen, static_cast<int>(at));
    }
  };
  // The saved document by undo depth, with the loaded one at 0. Only depths at which a batch ended
  // are recorded, so a depth in the middle of a two-command batch may have no entry.
  std::map<std::uint64_t, std::string> known{{0, unstamped(p.save())}};
  auto undo_depth = [&] { return p.depth()["undo"].get<std::uint64_t>(); };
  int accepted = 0, refused = 0;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const std::uint64_t depth = undo_depth();
    // Three steps in five are edits; of the rest, 3 is an undo and 4 a redo.
    const auto kind = rng() % 5;
    if (kind < 3) {
      std::string batch = "[";
      const int n = 1 + static_cast<int>(rng() % 2);
      // About one batch in four gets a command that must fail, removing a clip id that was only
      // just minted. When it comes second, the command before it has to be rolled back.
      const int failing = rng() % 4 == 0 ? static_cast<int>(rng() % n) : -1;
      for (int i = 0; i < n; ++i) {
        if (i) batch += ",";
        batch += i == failing ? R"({"RemoveClip": {"clip": )" + q(mint(e, "clip")) + "}}" : command();
      }
      const std::string before = p.save();
      const json depths = p.depth();
      if (p.apply(batch + "]") == TE_STATUS_OK) {
        ++accepted;
        // A new edit cuts off whatever could be redone, so deeper states are forgotten. After
        // undoing from depth 5 to 3, an accepted batch drops entries 4 and 5 before its own end is
        // stored.
        known.erase(known.upper_bound(depth), known.end());
        known[undo_depth()] = unstamped(p.save());
      } else {
        ++refused;
        std::string now = p.save();
        ASSERT_EQ(unstamped(now), unstamped(before)) << batch;
        ASSERT_EQ(p.depth(), depths);
      }
    } else {
      const bool undo = kind == 3;
      json r = p.call(undo ? e.te_project_undo : e.te_project_redo);
      // With anything to undo, the undo must succeed. A redo may find nothing to do, so its answer
      // is not checked.
      if (undo && depth > 0) ASSERT_EQ(r["applied"], true);
      // Coming back to a recorded depth, by undo or redo, must give the document that was saved
      // there.
      if (auto it = known.find(undo_depth()); it != known.end()) ASSERT_EQ(unstamped(p.save()), it->second);
    }
    // A clip is described exactly when the document holds it.
    const std::string some = pick(clips);
    // The id is searched for with its quotes, so only a whole id counts as found.
    EXPECT_EQ(p.describe(R"({"clip": )" + q(some) + "}").empty(), p.save().find(q(some)) == std::string::npos);
  }
  // Guards against a run that proves little because nearly all batches went one way; the other
  // count is printed on failure.
  EXPECT_GT(accepted, 20) << refused;
  EXPECT_GT(refused, 40) << accepted;
  // Goes to the newest end of the history first and keeps that state, so the full undo and full
  // redo below have a fixed point to return to.
  const std::string last_depth_state = [&] {
    while (p.depth()["redo"].get<std::uint64_t>() > 0) p.call(e.te_project_redo);
    return unstamped(p.save());
  }();
  while (undo_depth() > 0) ASSERT_EQ(p.call(e.te_project_undo)["applied"], true);
  // Checked against both the state recorded at the start and the bytes that were loaded, so
  // neither the load nor the edits may have left a trace.
  EXPECT_EQ(unstamped(p.save()), known[0]);
  EXPECT_EQ(unstamped(p.save()), unstamped(loaded_bytes));
  while (p.depth()["redo"].get<std::uint64_t>() > 0) ASSERT_EQ(p.call(e.te_project_redo)["applied"], true);
  EXPECT_EQ(unstamped(p.save()), last_depth_state);
}

}  // namespace
}  // namespace te_ffi::testing
