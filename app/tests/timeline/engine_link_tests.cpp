// The timeline on an engine project, over the recording engine: the commands each edit sends, the
// state rebuilt from the engine's document, and every refusal put back and reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "bloc/editor/timeline_cubit.hpp"
#include "tests/support/recording_engine.hpp"
#include "tests/timeline/edit_fixture.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using talvo::json::Json;
using talvo::testing::RecordingEngine;

namespace {

// Each test drives a TimelineCubit over a RecordingEngine, which lists the applications it is sent
// and holds the document the state is rebuilt from. The usual path is to note count(), make an
// edit, read the commands at that index and then check what the projection shows. SetUp begins the
// project, and that sends application 0 with the default tracks, so a test's own edits start at
// index 1. Time and timers run on a virtual loop, which a test turns by hand where imports or disk
// checks are held back. Tests that alter the engine's document directly must call reproject()
// before they look at the state.
struct LinkFixture : ::testing::Test {
    // Declared before the cubit made over it, so it is destroyed after it: members go in reverse
    // order.
    pyrane::core::VirtualEventLoop loop;
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::unique_ptr<TimelineCubit> cubit = std::make_unique<TimelineCubit>(nullptr, loop);

    // Also called by hand in the test of partly refused restores, to attach a fresh cubit to a
    // fresh engine.
    void SetUp() override {
        // Stands for the disk, so the made-up paths of these tests count as files that are there.
        cubit->setMediaPresence(talvo::testing::fakeMediaThere);
        // One recording engine fills both roles begin() asks for. It is done at once, without a
        // turn of the loop.
        auto begun = cubit->begin(engine, engine);
        ASSERT_TRUE(begun.done());
        ASSERT_TRUE(begun.result());
    }
    const TimelineState& s() const { return cubit->current(); }
    std::string track(std::string_view label) const { return edit_test::trackLabelled(s(), label); }
    // Doubles as the index of the next application: taken before an edit, it names what that edit
    // sends.
    std::size_t count() const { return engine->applications.size(); }
    // A media clip placed through the link: admitted, committed, answered with its engine id.
    std::string media(const std::string& path, std::string_view trackLabel, double start, double length) {
        // Needs imports that answer at once. The checks here are EXPECT because an ASSERT cannot
        // stand in a function that returns a value.
        auto admitted = cubit->admitting({{path, "take"}});
        EXPECT_TRUE(admitted.done());
        TimelineClip c;
        // A provisional id. The engine gives the clip its own, and the selection follows it.
        c.id = "new_" + std::to_string(start);
        c.trackId = track(trackLabel);
        c.label = "take";
        c.start = start;
        c.duration = length;
        c.path = path;
        std::vector<Ptr<TimelineClip>> clips = *s().clips;
        clips.push_back(share(c));
        // Selecting the provisional id is what lets the return value name the clip: after the
        // commit the selection holds the engine's id, or nothing, which gives an empty string.
        cubit->commit(makeList(std::move(clips)), {.selectedId = c.id});
        return s().selectedId.value_or("");
    }
    // After a restore of clips of here.mov and gone.mov, the latter missing: only here.mov went to
    // the engine, `placed` clips of it stand, gone.mov's clip is offline and named in one notice.
    void expectGoneOffline(const std::vector<TimelineNotice>& notices, std::size_t placed) const {
        // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop as well.
        ASSERT_EQ(engine->imports.size(), 1u);
        EXPECT_TRUE(engine->imports[0].ends_with("/here.mov"));
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, NoticeKind::missing);
        EXPECT_EQ(notices[0].paths, std::vector<std::string>{"/media/r/gone.mov"});
        EXPECT_EQ(s().clips->size(), placed);
        ASSERT_EQ(s().offlineClips->size(), 1u);
    }
    // Searches the placed clips only. An offline clip or an unknown id gives null.
    Ptr<TimelineClip> at(const std::string& id) const {
        for (const auto& c : *s().clips)
            if (c->id == id) return c;
        return nullptr;
    }
    // Changes the value of every clip effect parameter of that name in the engine's document.
    void engineParam(std::string_view name, const std::function<void(Json&)>& change) {
        // Writes straight into the document, so no application is recorded and the cubit sees it
        // only after reproject().
        for (auto& t : engine->document["tracks"])
            for (auto& clip : t["clips"])
                for (auto& e : clip["effects"])
                    for (auto& p : e["params"])
                        if (p["name"] == name) change(p["value"]);
    }
};

// Fails with an exception when the command at that index is not a SetClipTransition, so a wrong
// command cannot pass as an empty join.
Json setJoinOf(const RecordingEngine& e, std::size_t application, std::size_t index = 0) {
    return e.commandsOf(application).at(index).at("SetClipTransition");
}

TEST_F(LinkFixture, BeginCreatesTheDefaultTracksInOneBatchBelowTheFloor) {
    ASSERT_EQ(count(), 1u);
    const Json& first = engine->applications[0];
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].contains("Batch"));
    // The application is one Batch; commandsOf gives the commands inside it, two for each of the
    // four tracks.
    const auto commands = engine->commandsOf(0);
    ASSERT_EQ(commands.size(), 8u);
    const char* names[] = {"A2", "A1", "V1", "V2"};
    const char* kinds[] = {"audio", "audio", "video", "video"};
    // The engine counts tracks from the bottom, so A2 is index 0 and V2 index 3. Track i is added
    // by command 2i and gets its flags from command 2i + 1.
    for (int i = 0; i < 4; ++i) {
        const Json& add = commands[2 * i].at("AddTrack");
        EXPECT_EQ(add["index"], i);
        EXPECT_EQ(add["sequence"], engine->sequenceId);
        EXPECT_EQ(add["track"]["name"], names[i]);
        EXPECT_EQ(add["track"]["kind"], kinds[i]);
        const Json& flags = commands[2 * i + 1].at("SetTrackFlags");
        EXPECT_EQ(flags["track"], add["track"]["id"]);
        EXPECT_EQ(flags["flags"], Json({{"muted", false}, {"locked", false}, {"solo", false}}));
    }
    std::vector<std::string> labels;
    for (const auto& t : *s().tracks) labels.push_back(t->label);
    // The state lists the same tracks from the top down, the reverse of the engine's order.
    EXPECT_EQ(labels, (std::vector<std::string>{"V2", "V1", "A1", "A2"}));
    EXPECT_FALSE(s().canUndo);
    // The default tracks lie below the undo floor, so this sends nothing and takes no track away.
    cubit->undo();
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(s().tracks->size(), 4u);
}

TEST_F(LinkFixture, ANewClipIsAdmittedNamedByTheEngineAndSentAlone) {
    const std::string id = media("/media/a/take.mov", "V1", 2, 3);
    EXPECT_EQ(engine->imports, (std::vector<std::string>{"m0/take.mov"}));
    EXPECT_EQ(cubit->sourceOf("/media/a/take.mov"), "src_1");
    ASSERT_EQ(count(), 2u);
    const Json& list = engine->applications[1];
    // A single command goes as it is, without a Batch around it.
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].contains("InsertClip")) << list.dump();
    EXPECT_EQ(list[0]["InsertClip"]["clip"]["id"], id);
    // rfind from position 0 is a test for a prefix: the id is one the engine minted, not the
    // provisional "new_" one.
    EXPECT_EQ(id.rfind("clp_", 0), 0u);
    ASSERT_TRUE(at(id));
    EXPECT_EQ(at(id)->path, "/media/a/take.mov");
    EXPECT_EQ(at(id)->start, 2);
    EXPECT_EQ(s().selectedId, id);
    EXPECT_TRUE(s().canUndo);
    // The same commit again changes nothing and sends nothing.
    cubit->commit(s().clips, {});
    EXPECT_EQ(count(), 2u);
    // A second clip of the same file is not imported again.
    media("/media/a/take.mov", "V1", 6, 1);
    EXPECT_EQ(engine->imports.size(), 1u);
}

TEST_F(LinkFixture, MediaThatCannotBeAdmittedIsPassedOverWithANotice) {
    // The first three fail for their path alone, with no import set to fail: one has no folder,
    // one lies directly in the root, one climbs with "..". The last has a good path and fails in
    // the import.
    struct Case {
        std::string path;
        bool failImport;
    } cases[] = {{"take.mov", false}, {"/take.mov", false}, {"../x/take.mov", false}, {"/media/b/broken.mov", true}};
    for (const auto& c : cases) {
        if (c.failImport) engine->failingImports.insert("broken.mov");
        // Notices pile up over the loop, so each case compares with the count taken just before
        // it.
        const auto notices = cubit->notices().count();
        const auto clips = s().clips->size();
        media(c.path, "V1", 0, 1);
        EXPECT_EQ(s().clips->size(), clips) << c.path;
        ASSERT_TRUE(cubit->notices().latest()) << c.path;
        // One for the path passed over, one for the clip that could not be placed.
        EXPECT_EQ(cubit->notices().count(), notices + 2) << c.path;
        EXPECT_EQ(cubit->notices().latest()->kind, NoticeKind::offline) << c.path;
    }
}

TEST_F(LinkFixture, ARefusedEditPutsTheEnginesDocumentBackAndSaysWhy) {
    const std::string id = media("/media/a/take.mov", "V1", 0, 4);
    const auto before = s().clips;
    // The next application, whichever it is, will be refused.
    engine->refuseAt = count();
    // The live move only changes what the cubit shows. The commit after it finds the clip at 10
    // where the engine has it at 0, and sends that.
    cubit->moveClip(id, track("V1"), 10);  // live
    cubit->commit(s().clips, {});
    // Three in all: the default tracks, the placed clip and the refused move.
    ASSERT_EQ(count(), 3u);  // tried once
    ASSERT_EQ(s().clips->size(), 1u);
    EXPECT_EQ(at(id)->start, 0);  // what the engine holds
    ASSERT_EQ(cubit->notices().count(), 1u);
    // The notice carries the engine's failure whole: status, detail, the call that failed and its
    // message.
    const auto& n = *cubit->notices().latest();
    EXPECT_EQ(n.kind, NoticeKind::refused);
    EXPECT_EQ(n.status, talvo::service::engine::EngineStatus::document);
    EXPECT_EQ(n.detail, 3u);
    EXPECT_EQ(n.call, "te_project_apply");
    EXPECT_EQ(n.message, "refused by the test");
}

TEST_F(LinkFixture, UndoAndRedoAreTheEnginesAboveTheFloor) {
    const std::string id = media("/media/a/take.mov", "V1", 0, 4);
    ASSERT_TRUE(s().canUndo);
    cubit->undo();
    EXPECT_TRUE(s().clips->empty());
    EXPECT_FALSE(s().canUndo);
    EXPECT_TRUE(s().canRedo);
    cubit->undo();  // at the floor: nothing happens
    EXPECT_EQ(s().tracks->size(), 4u);
    cubit->redo();
    ASSERT_EQ(s().clips->size(), 1u);
    // Redo brings the clip back under the id it had, so what refers to that id still fits. The
    // selection is not brought back with it.
    EXPECT_EQ((*s().clips)[0]->id, id);
    EXPECT_FALSE(s().selectedId);
}

TEST_F(LinkFixture, AGestureSendsOneDiffAtItsEnd) {
    const std::string id = media("/media/a/take.mov", "V1", 0, 4);
    const auto sent = count();
    cubit->beginEdit();
    cubit->beginGesture();
    // Each step is shown live but sent to nobody, so a long drag does not fill the engine's undo
    // history.
    for (double t : {1.0, 2.0, 3.0}) cubit->moveClip(id, track("V1"), t);
    EXPECT_EQ(count(), sent);
    cubit->endGesture();
    ASSERT_EQ(count(), sent + 1);
    EXPECT_EQ(engine->kindsOf(sent), (std::vector<std::string>{"MoveClip"}));
    // Only the last position counts: 3 s at 25 frames a second is tick 75.
    EXPECT_EQ(engine->commandsOf(sent)[0]["MoveClip"]["to_start"], Json({{"ticks", 75}, {"rate", "25"}}));
    EXPECT_EQ(at(id)->start, 3);
    // A gesture that ends where it started sends nothing and gives way to the document.
    cubit->beginGesture();
    cubit->endGesture();
    EXPECT_EQ(count(), sent + 1);
}

TEST_F(LinkFixture, TwoRazorTimesInOneClipCutItTwiceAndSelectTheLastPiece) {
    const std::string id = media("/media/a/take.mov", "V1", 0, 5);
    const auto sent = count();
    // The times come unsorted. They are cut from left to right, 1 s and then 3 s.
    cubit->splitAtPositions({3.0, 1.0, 0.0, 5.0});  // the edges cut nothing
    ASSERT_EQ(count(), sent + 1);
    const auto commands = engine->commandsOf(sent);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0]["SplitClip"]["clip"], id);
    EXPECT_EQ(commands[0]["SplitClip"]["at"], Json({{"ticks", 25}, {"rate", "25"}}));
    // The second cut lies in the piece the first one made, so it has to name the id given as
    // "right" in the first command.
    EXPECT_EQ(commands[1]["SplitClip"]["clip"], commands[0]["SplitClip"]["right"]);
    // Tick 75 is 3 s on the timeline, not 3 s into the piece, which starts at 1 s.
    EXPECT_EQ(commands[1]["SplitClip"]["at"], Json({{"ticks", 75}, {"rate", "25"}}));
    EXPECT_EQ(s().clips->size(), 3u);
    EXPECT_EQ(s().selectedId, commands[1]["SplitClip"]["right"].get<std::string>());
}

TEST_F(LinkFixture, CompositionsBecomeJoinsInASecondApplication) {
    // Lies under the whole upper clip, so there is a picture beneath both of its edges.
    const std::string below = media("/media/a/b.mov", "V1", 0, 10);
    const std::string above = media("/media/a/a.mov", "V2", 4, 3);
    // The upper clip runs from 4 to 7 s. 0.99 s is 24.75 frames and becomes 24; 9 s is cut to the
    // clip's 3 s, or 75 frames; 6 s plus 1 s meets the clip's end at 7. A join at 1 s lies 3 s
    // from the nearer edge with a length of only 1 s, so it belongs to no edge.
    struct Case {
        double start, duration;
        bool reverse;
        std::optional<std::int64_t> ticks;  // none: no command
    } cases[] = {
        {4, 0.99, false, 24},     // floored to whole frames
        {4, 9, false, 75},        // no longer than its clip
        {6, 1, true, 25},         // at the clip's end
        {1, 1, false, std::nullopt},  // farther than its length from every edge
    };
    for (const auto& c : cases) {
        TimelineComposition comp;
        comp.id = "comp";
        comp.trackId = track("V2");
        comp.start = c.start;
        comp.duration = c.duration;
        comp.reverse = c.reverse;
        comp.type = ClipTransitionType::wipe;
        const auto sent = count();
        // The clips are unchanged, so the application with the join is the only one sent.
        cubit->commit(s().clips, {.compositions = makeList<TimelineComposition>({share(comp)})});
        if (!c.ticks) {
            // The join the earlier case left is cleared.
            ASSERT_EQ(count(), sent + 1);
            // A null transition is how a join is taken off a clip.
            EXPECT_TRUE(setJoinOf(*engine, sent)["transition"].is_null());
            continue;
        }
        ASSERT_EQ(count(), sent + 1) << c.start;
        const Json join = setJoinOf(*engine, sent);
        EXPECT_EQ(join["clip"], above);
        EXPECT_EQ(join["transition"]["from"], "underneath");
        EXPECT_EQ(join["transition"]["way"], c.reverse ? "out" : "in");
        EXPECT_EQ(join["transition"]["duration"], Json({{"ticks", *c.ticks}, {"rate", "25"}}));
        const auto& params = join["transition"]["params"];
        ASSERT_EQ(params.size(), 3u);  // angle, softness, invert
        EXPECT_EQ(params[2]["name"], "invert");
        ASSERT_EQ(s().compositions->size(), 1u);
        // The composition is read back from the clip that carries the join, so its id is built
        // from that clip's and "comp" is gone.
        EXPECT_EQ((*s().compositions)[0]->id, "join_" + above);
        EXPECT_EQ((*s().compositions)[0]->reverse, c.reverse);
    }
    (void)below;
}

TEST_F(LinkFixture, JoinRepairsFollowTheCarrier) {
    // Starts at 3 s, one second before the clip above it, so moving that clip to the left can take
    // its start off this one.
    const std::string below = media("/media/a/b.mov", "V1", 3, 10);
    const std::string above = media("/media/a/a.mov", "V2", 4, 3);
    TimelineComposition comp;
    comp.id = "c";
    comp.trackId = track("V2");
    comp.start = 4;
    comp.duration = 1;
    cubit->commit(s().clips, {.compositions = makeList<TimelineComposition>({share(comp)})});
    ASSERT_TRUE(at(above)->transitionUnderneath);
    struct Case {
        const char* what;
        double start;
        std::string trackLabel;
        // The cases build on each other: the second moves the clip from where the first left it.
        // At 5 s the start still lies over the clip below. At 1 s the clip covers 1 to 4 s and
        // only its last second lies over it, so the join of one second can stand at the end.
        std::optional<std::string> way;  // none: no repair; "clear": cleared
    } cases[] = {
        {"a move that keeps the room", 5, "V2", std::nullopt},
        {"its start off the clip below: the join moves to the end", 1, "V2", "out"},
    };
    for (const auto& c : cases) {
        auto clips = *s().clips;
        // Only the moved clip gets a new record; the others stay the same shared ones.
        for (auto& x : clips)
            if (x->id == above) x = share(x->copyWith({.start = c.start}));
        const auto sent = count();
        cubit->commit(makeList(std::move(clips)), {});
        ASSERT_EQ(count(), sent + 1) << c.what;
        const auto kinds = engine->kindsOf(sent);
        const bool repaired = std::count(kinds.begin(), kinds.end(), "SetClipTransition") == 1;
        EXPECT_EQ(repaired, c.way.has_value()) << c.what;
        // The repair is the last command of the edit, after the move that made it necessary.
        if (repaired) EXPECT_EQ(engine->commandsOf(sent).back()["SetClipTransition"]["transition"]["way"], *c.way) << c.what;
    }
    (void)below;
}

TEST_F(LinkFixture, TrackFlagsBlendsAndTracksGoToTheEngine) {
    const std::string v1 = track("V1");
    auto sent = count();
    cubit->toggleLock(v1);
    // The three flags go together, so a toggle has to repeat the other two as they are.
    EXPECT_EQ(engine->commandsOf(sent)[0], Json({{"SetTrackFlags", {{"track", v1}, {"flags", {{"muted", false}, {"locked", true}, {"solo", false}}}}}}));
    EXPECT_TRUE(s().trackById(v1)->locked);
    // The engine's flags know muted but not hidden, so hiding a picture track mutes it there and
    // both read as set.
    cubit->toggleHidden(v1);
    EXPECT_TRUE(s().trackById(v1)->hidden);
    EXPECT_TRUE(s().trackById(v1)->muted);
    sent = count();
    cubit->setTrackBlendMode(v1, BlendMode::colorDodge);
    // The engine has its own names for blends: colorDodge goes as "dodge".
    EXPECT_EQ(engine->commandsOf(sent)[0]["SetTrackBlend"]["blend"], "dodge");
    EXPECT_EQ(s().trackById(v1)->compositeMode, BlendMode::colorDodge);
    sent = count();
    // A blend the engine cannot take is answered with a notice and no command.
    cubit->setTrackBlendMode(v1, BlendMode::hue);
    EXPECT_EQ(count(), sent);
    EXPECT_EQ(cubit->notices().latest()->kind, NoticeKind::skipped);
    cubit->addTrack(TrackKind::video);
    cubit->addTrack(TrackKind::audio);
    cubit->addTrack(TrackKind::subtitle);  // not on the engine
    std::vector<std::string> labels;
    for (const auto& t : *s().tracks) labels.push_back(t->label);
    // A new video track goes on top and a new audio track at the bottom, so numbering grows away
    // from the middle.
    EXPECT_EQ(labels, (std::vector<std::string>{"V3", "V2", "V1", "A1", "A2", "A3"}));
    cubit->removeTrack(track("V3"));
    EXPECT_EQ(s().tracks->size(), 5u);
}

TEST_F(LinkFixture, GroupsPinsAndTheEnabledFlagAreKeptBesideTheDocument) {
    const std::string a = media("/media/a/a.mov", "V1", 0, 4);
    const std::string b = media("/media/a/b.mov", "A1", 0, 4);
    cubit->selectMany(IdSet{a, b});
    cubit->groupSelected();
    ASSERT_TRUE(at(a)->groupId);
    EXPECT_EQ(at(a)->groupId, at(b)->groupId);
    // A group's id is minted as a clip id, since the engine mints none for groups.
    EXPECT_EQ(at(a)->groupId->rfind("clp_", 0), 0u);
    const auto sent = count();
    cubit->splitAt(a, 2);  // the razor cuts the whole group
    EXPECT_EQ(engine->kindsOf(sent), (std::vector<std::string>{"SplitClip", "SplitClip"}));
    // The left piece of the cut keeps the id and now spans 0 to 2 s, so a pin at 1 s still falls
    // on it.
    cubit->addClipMarker(a, MarkerCategory::todo, "here", 1);
    ASSERT_EQ(at(a)->markers.size(), 1u);
    EXPECT_EQ(at(a)->markers[0].label, "here");
    EXPECT_EQ(at(a)->markers[0].category, MarkerCategory::todo);
    cubit->toggleClipEnabled(a);
    EXPECT_FALSE(at(a)->enabled);
}

TEST_F(LinkFixture, ACopiedTitleGetsAGeneratorOfItsOwn) {
    TitleSpec title;
    title.text = "Hello";
    cubit->addTitleClip(title, 0);
    ASSERT_EQ(s().clips->size(), 1u);
    const auto first = (*s().clips)[0];
    ASSERT_TRUE(first->generatorId);
    cubit->select(first->id);
    cubit->copySelected();
    auto pasted = cubit->pasteAt(10);
    ASSERT_TRUE(pasted.done());
    ASSERT_EQ(s().clips->size(), 2u) << (cubit->notices().latest() ? cubit->notices().latest()->message : "");
    // With one generator between them, a change to either title would show in both.
    EXPECT_NE((*s().clips)[0]->generatorId, (*s().clips)[1]->generatorId);
    EXPECT_EQ(cubit->notices().count(), 0u);
    EXPECT_EQ(engine->generators.size(), 2u);
}

TEST_F(LinkFixture, ATitleInTheDefaultFaceKeepsNamingNone) {
    for (const std::string family : {"", "DejaVu Serif"}) {
        TitleSpec title;
        title.text = "Hello";
        title.fontFamily = family;
        cubit->addTitleClip(title, 20);
        // The new clip is found by its start, as its id is not known here. That works because each
        // round undoes its title, leaving no earlier one at 20 s.
        const auto placed = std::find_if(s().clips->begin(), s().clips->end(), [](const auto& c) { return c->start == 20; });
        ASSERT_NE(placed, s().clips->end());
        ASSERT_TRUE((*placed)->title);
        EXPECT_EQ((*placed)->title->fontFamily, family);
        cubit->undo();
    }
}

TEST_F(LinkFixture, AFileParameterComesBackAsThePathItWasImportedFrom) {
    // The parameter's type comes from the catalogue, so the effect has to be described to the
    // engine before a clip carries it.
    auto catalogue = engine->catalogue();
    talvo::service::engine::EffectDescriptor lut;
    lut.id = "talvo.video.lut";
    lut.params.push_back({.id = "file", .type = "asset"});
    catalogue.effects.push_back(lut);
    engine->setCatalogue(catalogue);
    const std::string id = media("/media/a/a.mov", "V1", 0, 4);
    TimelineClip c = *at(id);
    c.effects.push_back(ClipEffectInstance{.defId = "talvo.video.lut"}.withFile("file", "/luts/film.cube"));
    cubit->commit(makeList<TimelineClip>({share(c)}), {});
    // The edit just made is the last application.
    const auto sent = engine->commandsOf(count() - 1);
    const auto set = std::find_if(sent.begin(), sent.end(), [](const Json& x) { return x.contains("SetParam"); });
    ASSERT_NE(set, sent.end());
    // The engine holds the file by the hash of its content, not by path. The path has to be
    // remembered on the editor's side to be shown again.
    const std::string hash = (*set)["SetParam"]["value"]["static"]["asset"];
    EXPECT_EQ(hash.rfind("sha256:", 0), 0u);
    ASSERT_EQ(at(id)->effects.size(), 1u);
    EXPECT_EQ(*at(id)->effects[0].files.find("file"), "/luts/film.cube");
    // The projected clip is what was sent: committing it again sends nothing.
    const auto n = count();
    cubit->commit(s().clips, {});
    EXPECT_EQ(count(), n);
    // A hash this project did not import here stays a hash.
    for (auto& t : engine->document["tracks"])
        for (auto& clip : t["clips"])
            for (auto& e : clip["effects"])
                if (e["kind"] == "talvo.video.lut") e["params"][0]["value"] = {{"static", {{"asset", "sha256:elsewhere"}}}};
    // The document was changed behind the cubit's back, so it has to be read again.
    cubit->reproject();
    EXPECT_EQ(*at(id)->effects[0].files.find("file"), "sha256:elsewhere");
}

TEST_F(LinkFixture, VectorAndTextParametersGoAsTheirCatalogueTypeReadsThem) {
    namespace eng = talvo::service::engine;
    auto param = [](std::string id, std::string type, Json def) {
        return eng::ParamDescriptor{.id = std::move(id), .type = std::move(type), .defaultValue = std::move(def),
                                    .animatable = true};
    };
    auto catalogue = engine->catalogue();
    eng::EffectDescriptor fx;
    fx.id = "talvo.test.mixed";
    // The default shows how one number fills a vector. Scale and position have equal components,
    // so the number goes to both; red has [1, 0, 0], so 0.8 goes to the first component and the
    // others stay 0.
    fx.params = {param("scale", "vec2", Json::array({1.0, 1.0})), param("position", "vec2", Json::array({0.0, 0.0})),
                 param("red", "vec3", Json::array({1.0, 0.0, 0.0})), param("from", "text", ""),
                 param("family", "font", "sans-serif")};
    catalogue.effects.push_back(fx);
    engine->setCatalogue(catalogue);
    const std::string id = media("/media/a/a.mov", "V1", 0, 4);
    TimelineClip c = *at(id);
    ClipEffectInstance e{.defId = fx.id};
    e.params.set("scale", Keyframes::constant(2));
    // Keys go through the same widening one by one: 0.5 at frame 10 is sent as [0.5, 0.5] at tick
    // 10.
    e.params.set("position", Keyframes({Keyframe{0, 0.0}, Keyframe{10, 0.5}}));
    e.params.set("red", Keyframes::constant(0.8));
    e.params.set("from", Keyframes::constant(0));  // a number is no text: not sent
    e.files.set("from", "ACEScg");
    e.files.set("family", "Serif");
    c.effects.push_back(e);
    const auto n = count();
    cubit->commit(makeList<TimelineClip>({share(c)}), {});
    ASSERT_EQ(count(), n + 1);
    // Gathered by parameter, so the order of the commands does not matter and a parameter sent
    // beyond those expected fails the comparison.
    std::map<std::string, Json> sent;
    for (const auto& x : engine->commandsOf(n))
        if (x.contains("SetParam")) sent[x["SetParam"]["param"]] = x["SetParam"]["value"];
    const std::map<std::string, Json> want = {
        {"scale", Json::parse(R"({"static":{"vec2":[2.0,2.0]}})")},
        {"position", Json::parse(R"({"curve":[{"at":{"ticks":0,"rate":"25"},"value":{"vec2":[0.0,0.0]},"interp":"linear"},)"
                                 R"({"at":{"ticks":10,"rate":"25"},"value":{"vec2":[0.5,0.5]},"interp":"linear"}]})")},
        {"red", Json::parse(R"({"static":{"vec3":[0.8,0.0,0.0]}})")},
        {"from", Json::parse(R"({"static":{"text":"ACEScg"}})")},
        {"family", Json::parse(R"({"static":{"text":"Serif"}})")},
    };
    EXPECT_EQ(sent, want);
    // The projection reads each back as the clip holds it: committing it again sends nothing.
    ASSERT_EQ(at(id)->effects.size(), 1u);
    // A missing parameter reads as the constant -1, which no case expects, so it fails the
    // comparison instead of ending the test.
    auto keysOf = [&](const char* name) {
        const auto* k = at(id)->effects[0].params.find(name);
        return k ? *k : Keyframes::constant(-1);
    };
    auto textOf = [&](const char* name) {
        const auto* t = at(id)->effects[0].files.find(name);
        return t ? *t : std::string("(none)");
    };
    EXPECT_EQ(keysOf("scale"), Keyframes::constant(2));
    EXPECT_EQ(keysOf("position"), *e.params.find("position"));
    EXPECT_EQ(keysOf("red"), Keyframes::constant(0.8));
    EXPECT_EQ(textOf("from"), "ACEScg");
    EXPECT_EQ(textOf("family"), "Serif");
    const auto again = count();
    cubit->commit(s().clips, {});
    EXPECT_EQ(count(), again);
    // A vector the engine holds in another shape comes back as its first component.
    engineParam("scale", [](Json& value) { value = Json::parse(R"({"static":{"vec2":[0.3,0.7]}})"); });
    cubit->reproject();
    EXPECT_EQ(keysOf("scale"), Keyframes::constant(0.3));
}

// What the engine gives back otherwise of an effect (the handles of bezier keys, the way out of a
// last key, a colour on a parameter it holds as a number) is kept beside it by its engine id: after
// the edit, a later edit's mirror and a restore; keys the engine changed are its own; it goes with
// its effect.
TEST_F(LinkFixture, WhatTheEngineDoesNotGiveBackOfAnEffectStaysBesideIt) {
    namespace eng = talvo::service::engine;
    auto catalogue = engine->catalogue();
    eng::EffectDescriptor fx;
    fx.id = "talvo.test.curve";
    fx.params = {eng::ParamDescriptor{.id = "amount", .type = "scalar", .defaultValue = 0.0, .animatable = true}};
    catalogue.effects.push_back(fx);
    engine->setCatalogue(catalogue);
    ClipEffectInstance made{.defId = fx.id};
    made.params.set("amount", Keyframes({Keyframe{0, 0.2, KeyInterp::bezier, 4, 0.1, 0, 0},
                                         Keyframe{20, 0.8, KeyInterp::bezier, 3, 0.05, -5, 0.2}}));
    made.colors.set("amount", 0xFF102030);
    // Gives an effect named "none" unless the clip is there with exactly one effect, so same()
    // fails cleanly on a missing clip or a doubled effect.
    auto effectOf = [&](const std::string& id) {
        auto c = at(id);
        return c && c->effects.size() == 1 ? c->effects[0] : ClipEffectInstance{.defId = "none"};
    };
    // Compares keys and colours only: the effect's id is the engine's and differs from that of the
    // one made here.
    auto same = [&](const ClipEffectInstance& e) { return e.params == made.params && e.colors == made.colors; };

    const std::string id = media("/media/a/a.mov", "V1", 0, 4);
    TimelineClip c = *at(id);
    c.effects = {made};
    cubit->commit(makeList<TimelineClip>({share(c)}), {});
    EXPECT_TRUE(same(effectOf(id))) << effectOf(id).toJson().dump();
    const std::string engineId = effectOf(id).id.value_or("");
    // What the engine leaves out is noted by clip and then by the effect's engine id, so that id
    // has to be the one now on the clip.
    EXPECT_TRUE(cubit->notes().of(id).effects.contains(engineId));
    // A drag of the clip: its mirror keeps them.
    const auto moving = count();
    cubit->beginEdit();
    cubit->beginGesture();
    cubit->moveClip(id, track("V1"), 1);
    cubit->endGesture();
    ASSERT_EQ(count(), moving + 1);
    ASSERT_EQ(at(id)->start, 1);
    EXPECT_TRUE(same(effectOf(id))) << effectOf(id).toJson().dump();
    const auto again = count();
    cubit->commit(s().clips, {});
    EXPECT_EQ(count(), again);

    // Keys the engine holds with other values are its own, without the old handles.
    engineParam("amount", [](Json& value) { value["curve"][1]["value"] = 0.5; });
    cubit->reproject();
    const Keyframes* keys = effectOf(id).params.find("amount");
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->keys().size(), 2u);
    EXPECT_EQ(keys->keys()[1].value, 0.5);
    EXPECT_FALSE(keys->keys()[1].hasHandles());
    // The noted colour does not depend on the keys and is still used.
    EXPECT_EQ(effectOf(id).colors, made.colors);

    // The note has to go with the effect, or it would stay behind for an id that no longer exists.
    cubit->removeEffect(id, 0);
    EXPECT_TRUE(at(id)->effects.empty());
    EXPECT_TRUE(cubit->notes().of(id).effects.empty());

    // A restore sends the effect anew and notes it under the engine's new id.
    auto saved = *at(id);
    // The effect is put back as made, without an engine id, just as a clip from a project file
    // would bring it.
    saved.effects = {made};
    auto restoring = cubit->restore(s().tracks, makeList<TimelineClip>({share(saved)}),
                                    emptyList<Guide>(), emptyList<TimelineComposition>(), emptyList<RangeMarker>());
    ASSERT_TRUE(restoring.done());
    restoring.result();
    ASSERT_EQ(s().clips->size(), 1u);
    EXPECT_TRUE(same(effectOf((*s().clips)[0]->id))) << effectOf((*s().clips)[0]->id).toJson().dump();
}

TEST_F(LinkFixture, AFlatEqualiserKeepsTheShapeChosenForIt) {
    const std::string a = media("/media/a/a.mov", "A1", 0, 4);
    EXPECT_TRUE(at(a)->soundEffectIds.empty());  // a new clip's shape needs no effect
    const auto n = count();
    // The gains are all 0, yet the shape must live somewhere on the engine, so an equaliser effect
    // is added to hold it.
    cubit->setClipEqShape(a, 200, 1500, 6000, 2);
    ASSERT_EQ(count(), n + 1);
    EXPECT_EQ(engine->kindsOf(n).front(), "AddEffect");
    EXPECT_EQ(at(a)->eqLow, 0);
    EXPECT_EQ(at(a)->eqLowFreq, 200);
    EXPECT_EQ(at(a)->eqMidFreq, 1500);
    EXPECT_EQ(at(a)->eqHighFreq, 6000);
    EXPECT_EQ(at(a)->eqMidQ, 2);
    // Kept through later edits, undone and redone as one step.
    media("/media/a/b.mov", "A2", 0, 4);
    EXPECT_EQ(at(a)->eqLowFreq, 200);
    // The first undo takes back the second clip and the next one the shape. The single redo then
    // brings back the shape without that clip.
    cubit->undo();
    cubit->undo();
    EXPECT_EQ(at(a)->eqLowFreq, kEngineEqShape.lowFreq);
    cubit->redo();
    EXPECT_EQ(at(a)->eqMidQ, 2);
    // Back at the engine's own shape, the flat equaliser leaves the clip.
    cubit->setClipEqShape(a, 100, 800, 8000, 1);
    EXPECT_EQ(engine->kindsOf(count() - 1), (std::vector<std::string>{"RemoveEffect"}));
    EXPECT_EQ(at(a)->eqMidFreq, 800);
    EXPECT_TRUE(at(a)->soundEffectIds.empty());
}

TEST_F(LinkFixture, NewMediaGoesToTheTargetTrackAndALockedOneRefusesIt) {
    const std::string v1 = track("V1"), v2 = track("V2");
    cubit->toggleLock(v1);
    // The lowest video track is the target even when locked; the engine refuses, and says so.
    auto added = cubit->addMediaClip("take", "/media/a/take.mov", true, 2);
    ASSERT_TRUE(added.done());
    EXPECT_TRUE(s().clips->empty());
    ASSERT_TRUE(cubit->notices().latest());
    EXPECT_EQ(cubit->notices().latest()->kind, NoticeKind::refused);
    // An active unlocked video track takes it, with its sound on the mirrored audio track.
    cubit->setActiveTrack(v2);
    added = cubit->addMediaClip("take", "/media/a/take.mov", true, 2);
    ASSERT_TRUE(added.done());
    // One file gives two clips, the picture on V2 and its sound. Neither may land on the locked
    // track.
    ASSERT_EQ(s().clips->size(), 2u);
    EXPECT_EQ(at(*s().selectedId)->trackId, v2);
    for (const auto& c : *s().clips) EXPECT_NE(c->trackId, v1);
}

TEST_F(LinkFixture, ALiveChangeOutsideAGestureReachesTheEngineWithTheNextEdit) {
    const std::string a = media("/media/a/a.mov", "A1", 0, 4);
    cubit->setClipPan(a, 0.5);  // a slider without a gesture: live only
    EXPECT_EQ(at(a)->pan, 0.5);
    media("/media/a/b.mov", "A2", 0, 4);
    // After the commit the state is rebuilt from the engine's document, so the pan could not still
    // be 0.5 here if it had not been sent with the second clip.
    EXPECT_EQ(at(a)->pan, 0.5);  // the engine got it
}

TEST_F(LinkFixture, AFailedReadAfterAnAppliedEditReadsEverythingAgain) {
    // In each case the engine has already applied the edit when the reading fails. Treating that
    // as a refusal would put back a state the engine no longer holds, so the whole document is
    // read again instead.
    struct Case {
        const char* name;
        std::function<void(RecordingEngine&)> fail;
    } cases[] = {
        {"the poll after the apply", [](RecordingEngine& e) { e.failingPolls = 1; }},
        {"a describe inside the apply",
         [](RecordingEngine& e) {
             e.readAfterApply = [] {
                 throw talvo::service::engine::EngineFailure(talvo::service::engine::EngineStatus::internal, 0, 0,
                                                             "describe failed", "te_project_describe");
             };
         }},
        {"an unreadable answer inside the apply",
         [](RecordingEngine& e) {
             e.readAfterApply = [] { throw talvo::json::DecodeError(talvo::json::kRoot.child("events"), "expected an object"); };
         }},
    };
    // Clips of 1 s placed 2 s apart, so no case meets the clip of the one before.
    double start = 0;
    for (const auto& c : cases) {
        const int rebuilds = engine->rebuilds;
        c.fail(*engine);
        // Declared outside the macro so the id is still there for the checks after it.
        std::string id;
        EXPECT_NO_THROW(id = media("/media/a/take.mov", "V1", start, 1)) << c.name;
        start += 2;
        // Exactly one full read for each failure.
        EXPECT_EQ(engine->rebuilds, rebuilds + 1) << c.name;
        EXPECT_TRUE(at(id)) << c.name;  // the applied edit is shown
        EXPECT_EQ(s().selectedId, id) << c.name;
        EXPECT_EQ(cubit->notices().count(), 0u) << c.name;  // no refusal
    }
    EXPECT_EQ(s().clips->size(), 3u);
}

TEST_F(LinkFixture, AMalformedDescribeKeepsThePreviousState) {
    const auto before = cubit->state();
    // A number where a track's id should be text cannot be read. The projection gives up as a
    // whole, without throwing, rather than showing part of a document.
    engine->document["tracks"][0]["id"] = 7;
    cubit->reproject();
    EXPECT_EQ(cubit->state(), before);
}

// Volume, pan and guides are not taken from the engine's document on each projection, so every
// rebuild has to carry them over.
TEST_F(LinkFixture, MixerValuesAndGuidesSurviveEveryProjection) {
    const std::string a1 = track("A1");
    cubit->setTrackVolume(a1, 1.5);
    cubit->setTrackPan(a1, -0.5);
    cubit->addGuide(3);
    media("/media/a/a.mov", "V1", 0, 4);
    EXPECT_EQ(s().trackById(a1)->volume, 1.5);
    EXPECT_EQ(s().trackById(a1)->pan, -0.5);
    ASSERT_EQ(s().guides->size(), 1u);
    // The last step on the engine is the placed clip, so that is what goes; what stands beside the
    // document stays.
    cubit->undo();
    EXPECT_EQ(s().guides->size(), 1u);  // never undone
    EXPECT_EQ(s().trackById(a1)->volume, 1.5);
}

// Builds track records from id, label, kind, locked and hidden, in the order of the state: top
// track first.
List<TimelineTrack> tracksOf(std::vector<std::tuple<std::string, std::string, TrackKind, bool, bool>> spec) {
    std::vector<Ptr<TimelineTrack>> out;
    for (auto& [id, label, kind, locked, hidden] : spec) {
        TimelineTrack t;
        t.id = id;
        t.label = label;
        t.kind = kind;
        t.locked = locked;
        t.hidden = hidden;
        out.push_back(share(std::move(t)));
    }
    return makeList(std::move(out));
}

// The path is kept as given, so a relative one makes a clip that cannot be admitted.
TimelineClip fileClip(std::string id, std::string track, double start, double length, std::optional<std::string> path) {
    TimelineClip c = edit_test::clipOf(std::move(id), std::move(track), start, length);
    c.path = std::move(path);
    return c;
}

TEST_F(LinkFixture, RestoreRebuildsTheSequenceAndKeepsEverything) {
    media("/media/a/old.mov", "V1", 0, 4);
    cubit->toggleLock(track("V2"));  // the old sequence has a lock to lift first
    const auto before = count();
    auto tracks = tracksOf({{"v2", "V2", TrackKind::video, false, true},
                            {"v1", "V1", TrackKind::video, true, false},
                            {"a1", "A1", TrackKind::audio, false, false},
                            {"a2", "A2", TrackKind::audio, false, false}});
    // Sits on a track that ends up locked, so the restore can place it only while that track is
    // still open.
    auto locked = fileClip("c1", "v1", 0, 5, "/media/r/one.mov");
    locked.markers.push_back({1, MarkerCategory::scene, "pin"});
    // Two ways to end up offline: this clip has a path that cannot be admitted, and the next one
    // names a track that is not in the list although its file is good.
    auto offline = fileClip("c2", "v2", 1, 2, "relative.mov");
    auto orphan = fileClip("c3", "gone", 1, 2, "/media/r/one.mov");
    auto sound = fileClip("c4", "a1", 0, 5, "/media/r/one.mov");
    // 1.013 s is 25.325 frames at 25 a second, so the engine's marker can only stand at tick 25.
    Guide g{1.013, "mark"};
    auto restoring = cubit->restore(tracks, makeList<TimelineClip>({share(locked), share(offline), share(orphan), share(sound)}),
                                    makeList<Guide>({share(g)}), emptyList<TimelineComposition>(), emptyList<RangeMarker>());
    ASSERT_TRUE(restoring.done());
    restoring.result();
    ASSERT_GE(count(), before + 4);
    // The old lock is lifted in an application of its own.
    EXPECT_EQ(engine->kindsOf(before), (std::vector<std::string>{"SetTrackFlags"}));
    // The second application takes the old sequence apart and builds the new one.
    const auto rebuild = engine->commandsOf(before + 1);
    std::vector<std::string> added;
    std::size_t removed = 0;
    for (const auto& c : rebuild) {
        if (c.contains("RemoveTrack")) ++removed;
        if (c.contains("AddTrack")) added.push_back(c["AddTrack"]["track"]["name"]);
        // Each track is added above those before it, so its index is the number of tracks already
        // added, and the list comes in bottom first.
        if (c.contains("AddTrack")) EXPECT_EQ(c["AddTrack"]["index"], added.size() - 1);
        // Tracks are made unlocked even when saved as locked, or the engine would refuse the clips
        // meant for them.
        if (c.contains("SetTrackFlags")) EXPECT_FALSE(c["SetTrackFlags"]["flags"]["locked"].get<bool>());
    }
    EXPECT_EQ(removed, 4u);
    EXPECT_EQ(added, (std::vector<std::string>{"A2", "A1", "V1", "V2"}));
    // The hidden track is sent muted, not at opacity 0.
    EXPECT_EQ(std::count_if(rebuild.begin(), rebuild.end(), [](const Json& c) { return c.contains("SetTrackOpacity"); }), 0);
    // The lock goes on last, in an application of its own, once clips and guides are in place.
    const auto last = count() - 1;
    EXPECT_EQ(engine->kindsOf(last), (std::vector<std::string>{"SetTrackFlags"}));
    EXPECT_TRUE(engine->commandsOf(last)[0]["SetTrackFlags"]["flags"]["locked"].get<bool>());
    const auto guides = engine->commandsOf(last - 1);
    ASSERT_EQ(guides.size(), 1u);
    EXPECT_EQ(guides[0]["AddMarker"]["marker"]["at"], Json({{"ticks", 25}, {"rate", "25"}}));
    EXPECT_EQ(guides[0]["AddMarker"]["marker"]["text"], "mark");

    ASSERT_EQ(s().clips->size(), 2u);  // the clip on the locked track is there
    EXPECT_TRUE(s().isLocked(track("V1")));
    EXPECT_TRUE(s().trackById(track("V2"))->hidden);
    const auto& onV1 = *std::find_if(s().clips->begin(), s().clips->end(), [&](const auto& c) { return c->trackId == track("V1"); });
    ASSERT_EQ(onV1->markers.size(), 1u);
    EXPECT_EQ(onV1->markers[0].label, "pin");
    EXPECT_EQ(onV1->markers[0].category, MarkerCategory::scene);
    // In the order they were saved: the clip with the relative path, then the one without a track.
    ASSERT_EQ(s().offlineClips->size(), 2u);
    EXPECT_EQ((*s().offlineClips)[0]->id, "c2");
    // The project file keeps them after the placed clips, and a later restore tries them again.
    const auto saved = s().savedClips();
    // Two placed and two offline, so index 2 is the first of the offline ones.
    ASSERT_EQ(saved->size(), 4u);
    EXPECT_EQ((*saved)[2]->id, "c2");
    EXPECT_EQ(cubit->notices().latest()->kind, NoticeKind::offline);
    EXPECT_FALSE(s().settling);
    // The rebuild lies below the undo floor: undo cannot take a restored project back to an empty
    // one.
    EXPECT_FALSE(s().canUndo);
    ASSERT_EQ(s().guides->size(), 1u);
    // The exact position is kept beside the marker. Read from the engine alone it would be 1 s.
    EXPECT_EQ((*s().guides)[0]->position, 1.013);
}

// A new engine track blends normally: the restore sends each record's own blend with it.
TEST_F(LinkFixture, ARestoreSendsEachTracksBlend) {
    // A list of its own, so records can be swapped for ones with a blend; index 0 is V2 and index
    // 1 is V1.
    std::vector<Ptr<TimelineTrack>> tracks = *tracksOf({{"v2", "V2", TrackKind::video, false, false},
                                                        {"v1", "V1", TrackKind::video, false, false},
                                                        {"a1", "A1", TrackKind::audio, false, false}});
    for (auto [i, mode] : {std::pair{0, BlendMode::lighten}, {1, BlendMode::multiply}}) {
        TimelineTrack t = *tracks[static_cast<std::size_t>(i)];
        t.compositeMode = mode;
        tracks[static_cast<std::size_t>(i)] = share(std::move(t));
    }
    const auto before = count();
    auto restoring = cubit->restore(makeList(std::move(tracks)), makeList<TimelineClip>({share(fileClip("c1", "v1", 0, 2, "/media/r/one.mov"))}),
                                    emptyList<Guide>(), emptyList<TimelineComposition>(), emptyList<RangeMarker>());
    ASSERT_TRUE(restoring.done());
    restoring.result();
    std::vector<std::string> blends;
    // Looks through every application of the restore, since which of them carries the blends is
    // not the point.
    for (auto i = before; i < count(); ++i)
        for (const auto& c : engine->commandsOf(i))
            if (c.contains("SetTrackBlend")) blends.push_back(c["SetTrackBlend"]["blend"]);
    // Tracks are built from the bottom, so V1's multiply goes before V2's lighten. A1 blends
    // normally and needs no command.
    EXPECT_EQ(blends, (std::vector<std::string>{"multiply", "lighten"}));
    EXPECT_EQ(s().trackById(track("V2"))->compositeMode, BlendMode::lighten);
    EXPECT_EQ(s().trackById(track("V1"))->compositeMode, BlendMode::multiply);
    EXPECT_EQ(s().trackById(track("A1"))->compositeMode, BlendMode::normal);
}

// The zoom and the track height are the user's view, not the document's: a restore keeps them.
TEST_F(LinkFixture, ARestoreKeepsTheZoomAndTheTrackHeight) {
    cubit->setZoom(98);
    cubit->setTrackHeight(80);
    auto restoring = cubit->restore(tracksOf({{"v1", "V1", TrackKind::video, false, false}}),
                                    makeList<TimelineClip>({share(fileClip("c1", "v1", 0, 2, "/media/r/one.mov"))}),
                                    emptyList<Guide>(), emptyList<TimelineComposition>(), emptyList<RangeMarker>());
    ASSERT_TRUE(restoring.done());
    restoring.result();
    ASSERT_EQ(s().clips->size(), 1u);
    EXPECT_EQ(s().pixelsPerSecond, 98);
    EXPECT_EQ(s().trackHeight, 80);
}

// What the editor does not read of a clip's record survives the engine's projections, for the next save.
TEST_F(LinkFixture, MembersOfARecordNotReadStayWithTheClipOnTheEngine) {
    auto clip = fileClip("c1", "v1", 0, 2, "/media/r/one.mov");
    // Stands for a member of the saved record that the editor has no field for.
    clip.unread = Json({{"rating", 5}});
    auto restoring = cubit->restore(tracksOf({{"v1", "V1", TrackKind::video, false, false}}), makeList<TimelineClip>({share(clip)}),
                                    emptyList<Guide>(), emptyList<TimelineComposition>(), emptyList<RangeMarker>());
    ASSERT_TRUE(restoring.done());
    restoring.result();
    ASSERT_EQ(s().clips->size(), 1u);
    const std::string id = (*s().clips)[0]->id;
    // The move is live and finalizeMove sends it, so the clip is projected once more after the
    // restore's own projection.
    cubit->moveClip(id, track("V1"), 1);
    cubit->finalizeMove(id);
    ASSERT_EQ(at(id)->start, 1);
    // Checked in the JSON of the saved clips, the form in which the member has to come out again.
    EXPECT_EQ((*s().savedClips())[0]->toJson()["rating"], 5);
}

TEST_F(LinkFixture, ATitlesLabelFollowsItsNewText) {
    TitleSpec title;
    title.text = "Your text";
    cubit->addTitleClip(title, 0);
    ASSERT_EQ(s().clips->size(), 1u);
    const std::string id = (*s().clips)[0]->id;
    const auto before = count();
    // The label is the first line of the text, so what follows the line break must not be in it.
    title.text = "Opening\nsecond line";
    cubit->updateTitle(id, title);
    EXPECT_EQ(at(id)->label, "Opening");
    std::vector<Json> labels;
    for (const auto& c : engine->commandsOf(before))
        if (c.contains("SetClipLabel")) labels.push_back(c["SetClipLabel"]);
    // Exactly one rename, with nothing but the clip and its new label.
    EXPECT_EQ(labels, std::vector<Json>{Json({{"clip", id}, {"label", "Opening"}})});
    // A label the engine would refuse sends no rename, so the rest of the edit still goes.
    const auto later = count();
    // A control character is what the engine would refuse in a label, and a refused command would
    // take the whole application with it.
    title.text = "bad\x01";
    cubit->updateTitle(id, title);
    for (const auto& c : engine->commandsOf(later)) EXPECT_FALSE(c.contains("SetClipLabel")) << c.dump();
}

TEST_F(LinkFixture, ALargeRestoreGoesInChunksTheEngineTakes) {
    constexpr int kClips = 10000;
    std::vector<Ptr<TimelineClip>> clips;
    // Clips of 1 s laid end to end on one track, all of one file.
    for (int i = 0; i < kClips; ++i) clips.push_back(share(fileClip("c_" + std::to_string(i), "v1", i, 1, "/media/r/one.mov")));
    auto tracks = tracksOf({{"v1", "V1", TrackKind::video, false, false}, {"a1", "A1", TrackKind::audio, false, false}});
    const auto before = count();
    auto restoring = cubit->restore(tracks, makeList(std::move(clips)), emptyList<Guide>(), emptyList<TimelineComposition>(),
                                    emptyList<RangeMarker>());
    ASSERT_TRUE(restoring.done());
    restoring.result();
    std::size_t inserts = 0;
    // Each application may hold 4096 commands and 4 MiB of JSON. 10000 inserts therefore need at
    // least three of them.
    for (std::size_t i = before; i < count(); ++i) {
        const auto commands = engine->commandsOf(i);
        EXPECT_LE(commands.size(), 4096u);
        EXPECT_LE(engine->applications[i].dump().size(), std::size_t{4} << 20);
        for (const auto& c : commands) inserts += c.contains("InsertClip");
    }
    EXPECT_EQ(inserts, static_cast<std::size_t>(kClips));
    EXPECT_EQ(s().clips->size(), static_cast<std::size_t>(kClips));
    // However many applications it took, the restore leaves nothing to undo.
    EXPECT_FALSE(s().canUndo);
}

TEST_F(LinkFixture, ALaterRestoreSupersedesAnEarlierOne) {
    // Imports now wait until releaseImport names their file, so the test decides which restore
    // gets its answer first.
    engine->holdImportsOn = &loop;
    auto tracks = tracksOf({{"v1", "V1", TrackKind::video, false, false}});
    auto first = cubit->restore(tracks, makeList<TimelineClip>({share(fileClip("a", "v1", 0, 1, "/media/r/a.mov"))}),
                                emptyList<Guide>(), emptyList<TimelineComposition>(), emptyList<RangeMarker>());
    auto second = cubit->restore(tracks, makeList<TimelineClip>({share(fileClip("b", "v1", 0, 2, "/media/r/b.mov"))}),
                                 emptyList<Guide>(), emptyList<TimelineComposition>(), emptyList<RangeMarker>());
    EXPECT_TRUE(s().settling);
    const auto sent = count();
    cubit->commit(emptyList<TimelineClip>(), {});  // ignored while settling
    EXPECT_EQ(count(), sent);
    // The later restore is answered first and finishes. The earlier one then gets its answer late
    // and must see that it no longer counts.
    engine->releaseImport("b.mov");
    loop.runUntilIdle();
    ASSERT_TRUE(second.done());
    EXPECT_FALSE(s().settling);
    engine->releaseImport("a.mov");
    loop.runUntilIdle();
    // The superseded restore still ends, so whoever waits for it is not left hanging.
    ASSERT_TRUE(first.done());
    first.result();
    EXPECT_EQ(count(), sent + 2);  // only the later restore reached the engine: its tracks, then its clip
    ASSERT_EQ(s().clips->size(), 1u);
    // The two clips differ in length, 1 s for the first restore and 2 s for the second, which
    // tells whose clip is shown.
    EXPECT_EQ((*s().clips)[0]->duration, 2);
    EXPECT_FALSE(s().settling);
}

// The fixture's presence check stands for the disk: a file it does not find is not given to the
// engine at restore, its clip stays offline on its track and the file is named once; found at a
// later look, the clip is placed again.
TEST_F(LinkFixture, ARestoreKeepsTheClipOfAMissingFileOfflineUntilTheFileIsFound) {
    // The check reads this set through a reference, so clearing it later is the moment the file
    // turns up.
    std::set<std::string> gone{"/media/r/gone.mov"};
    cubit->setMediaPresence([&](const std::string& path) { return !gone.contains(path); });
    std::vector<TimelineNotice> notices;
    // Every notice is gathered, not just the latest, so one said twice would be seen.
    auto listening = cubit->notices().listen([&](const TimelineNotice& n) { notices.push_back(n); });
    auto tracks = tracksOf({{"v1", "V1", TrackKind::video, false, false}});
    auto restoring = cubit->restore(tracks,
                                    makeList<TimelineClip>({share(fileClip("a", "v1", 0, 1, "/media/r/here.mov")),
                                                            share(fileClip("b", "v1", 1, 1, "/media/r/gone.mov"))}),
                                    emptyList<Guide>(), emptyList<TimelineComposition>(), emptyList<RangeMarker>());
    ASSERT_TRUE(restoring.done());
    restoring.result();
    ASSERT_NO_FATAL_FAILURE(expectGoneOffline(notices, 1));
    // The offline clip is moved to the id of the rebuilt track, so it has a place to go when its
    // file is found.
    EXPECT_EQ((*s().offlineClips)[0]->trackId, track("V1"));
    EXPECT_TRUE(s().isOffline(*(*s().offlineClips)[0]));

    gone.clear();
    // Virtual time moves on by the interval between looks, which makes the next look due without
    // any real waiting.
    loop.advance(kMediaRecheck);
    loop.runUntilIdle();
    EXPECT_TRUE(s().offlineClips->empty());
    EXPECT_EQ(s().clips->size(), 2u);
    EXPECT_TRUE(s().missingMedia->empty());
    EXPECT_EQ(notices.size(), 1u) << "said once";
}

// The disk is asked on a worker thread: while a check hangs, as on a slow mount, the loop goes on
// turning and the restore waits for the answer; then the clip of the missing file is offline and
// named once, each file asked once per look however many clips show it, and found again later.
TEST_F(LinkFixture, TheMediaOfARestoreIsLookedForOffTheLoopWhichKeepsTurning) {
    // Guards the flags, the counts and the thread ids below, which the worker and the test's own
    // thread both touch.
    std::mutex lock;
    std::condition_variable answer;
    bool released = false, back = false;
    std::map<std::string, int> asks;
    std::set<std::thread::id> askedOn;
    // The true given after the check asks for it to run on a worker instead of on the loop.
    cubit->setMediaPresence(
        [&](const std::string& path) {
            // Waiting lets go of the lock, so the test can take it to set released while the check
            // hangs.
            std::unique_lock held(lock);
            ++asks[path];
            askedOn.insert(std::this_thread::get_id());
            // Bounded, so a check on the loop's own thread fails the test instead of hanging it.
            answer.wait_for(held, std::chrono::seconds(5), [&] { return released; });
            // here.mov is there from the start, gone.mov only once back is set.
            return back || path != "/media/r/gone.mov";
        },
        true);
    std::vector<TimelineNotice> notices;
    auto listening = cubit->notices().listen([&](const TimelineNotice& n) { notices.push_back(n); });
    auto tracks = tracksOf({{"v1", "V1", TrackKind::video, false, false}});
    auto restoring = cubit->restore(tracks,
                                    makeList<TimelineClip>({share(fileClip("a", "v1", 0, 1, "/media/r/here.mov")),
                                                            share(fileClip("b", "v1", 1, 1, "/media/r/gone.mov")),
                                                            share(fileClip("c", "v1", 2, 1, "/media/r/here.mov"))}),
                                    emptyList<Guide>(), emptyList<TimelineComposition>(), emptyList<RangeMarker>());
    EXPECT_FALSE(restoring.done()) << "the restore waits for the disk";
    bool ticked = false;
    // A timer due in 10 ms: had the check held up the loop, it would not fire.
    auto tick = loop.postDelayed(std::chrono::milliseconds(10), [&] { ticked = true; });
    loop.advance(std::chrono::milliseconds(10));
    EXPECT_TRUE(ticked) << "the loop turns while the disk is asked";
    EXPECT_TRUE(s().settling);
    // No file goes to the engine before the disk has answered for it.
    EXPECT_TRUE(engine->imports.empty());
    {
        // The flag is set under the lock, so the worker cannot miss it between its test and its
        // wait.
        std::lock_guard held(lock);
        released = true;
    }
    answer.notify_all();
    // The answer comes from another thread in real time, so the loop is turned until the restore
    // is done rather than until it is idle.
    ASSERT_TRUE(loop.runUntil([&] { return restoring.done(); }));
    restoring.result();
    ASSERT_NO_FATAL_FAILURE(expectGoneOffline(notices, 2));
    EXPECT_EQ(*s().missingMedia, std::vector<std::string>{"/media/r/gone.mov"});
    {
        std::lock_guard held(lock);
        // Two clips show here.mov and one shows gone.mov, so a check for each clip would make the
        // counts differ.
        EXPECT_EQ(asks["/media/r/here.mov"], asks["/media/r/gone.mov"]) << "once a look, not once a clip";
        EXPECT_FALSE(askedOn.contains(std::this_thread::get_id()));
        back = true;
    }

    loop.advance(kMediaRecheck);
    // The second look runs on a worker too, so its answer has to be waited for in the same way.
    ASSERT_TRUE(loop.runUntil([&] { return s().offlineClips->empty(); }));
    EXPECT_EQ(s().clips->size(), 3u);
    EXPECT_TRUE(s().missingMedia->empty());
    EXPECT_EQ(notices.size(), 1u);
    std::lock_guard held(lock);
    EXPECT_FALSE(askedOn.contains(std::this_thread::get_id()));
}

// Without a test's check the disk itself is asked, never on the loop: the restore answers once a
// worker has, with the made-up file offline.
TEST_F(LinkFixture, TheRealMediaCheckAnswersFromAWorker) {
    // An empty check takes the fixture's away and leaves the real look at the disk.
    cubit->setMediaPresence({});
    auto tracks = tracksOf({{"v1", "V1", TrackKind::video, false, false}});
    auto restoring = cubit->restore(tracks, makeList<TimelineClip>({share(fileClip("a", "v1", 0, 1, "/nowhere/made-up.mov"))}),
                                    emptyList<Guide>(), emptyList<TimelineComposition>(), emptyList<RangeMarker>());
    EXPECT_FALSE(restoring.done());
    ASSERT_TRUE(loop.runUntil([&] { return restoring.done(); }));
    restoring.result();
    EXPECT_TRUE(s().clips->empty());
    ASSERT_EQ(s().offlineClips->size(), 1u);
    EXPECT_EQ(*s().missingMedia, std::vector<std::string>{"/nowhere/made-up.mov"});
}

// A clip added while the holder moves to another project (as a change of frame rate does: a new
// project, the timeline restored into it) lands on the new project once the restore has settled,
// whether its media was being admitted to the old project or the new one.
TEST_F(LinkFixture, MediaAddedWhileTheProjectIsSwappedLandsOnTheNewOne) {
    engine->holdImportsOn = &loop;
    // Held at its import, so it is still under way when the project changes beneath it.
    auto added = cubit->addMediaClip("take", "/media/a/take.mov", true, 2);
    EXPECT_FALSE(added.done());
    // Taken from the old project before begin() replaces it; the restored clip refers to these
    // tracks by their old ids.
    const auto tracks = s().tracks;
    const std::string v1 = track("V1");
    auto next = std::make_shared<RecordingEngine>();
    next->holdImportsOn = &loop;
    auto begun = cubit->begin(next, next);
    ASSERT_TRUE(begun.done() && begun.result());
    auto restoring = cubit->restore(tracks, makeList<TimelineClip>({share(fileClip("r", v1, 0, 1, "/media/r/r.mov"))}),
                                    emptyList<Guide>(), emptyList<TimelineComposition>(), emptyList<RangeMarker>());
    // The old project answers first: the clip waits for the rebuild, then asks the new project.
    engine->releaseImport("take.mov");
    loop.runUntilIdle();
    // Its import is answered, but by a project that is gone, and the new one is still being
    // rebuilt, so the clip has to wait.
    EXPECT_FALSE(added.done());
    next->releaseImport("r.mov");
    loop.runUntilIdle();
    ASSERT_TRUE(restoring.done());
    restoring.result();
    // With the restore settled the clip asks the new project for the same file, and that import is
    // held as well.
    EXPECT_FALSE(added.done());
    next->releaseImport("take.mov");
    loop.runUntilIdle();
    ASSERT_TRUE(added.done());
    added.result();
    ASSERT_EQ(s().clips->size(), 3u);  // the restored clip, and the added picture with its sound
    for (const auto& c : *s().clips) EXPECT_TRUE(c->path == "/media/r/r.mov" || c->path == "/media/a/take.mov") << c->id;
    // r.mov and take.mov: the picture and its sound share one import.
    EXPECT_EQ(next->imports.size(), 2u);
    // What the holder shows is what the new project holds.
    cubit->reproject();
    EXPECT_EQ(s().clips->size(), 3u);
}

TEST_F(LinkFixture, ClosingDuringAPendingRestoreEndsTheProject) {
    engine->holdImportsOn = &loop;
    auto tracks = tracksOf({{"v1", "V1", TrackKind::video, false, false}});
    // The restore is held at its import, so closing has to overtake it.
    auto restoring = cubit->restore(tracks, makeList<TimelineClip>({share(fileClip("a", "v1", 0, 1, "/media/r/a.mov"))}),
                                    emptyList<Guide>(), emptyList<TimelineComposition>(), emptyList<RangeMarker>());
    auto closing = cubit->closeAsync();
    loop.runUntilIdle();
    ASSERT_TRUE(closing.done());
    EXPECT_TRUE(engine->closed);
    EXPECT_FALSE(cubit->attached());
    const auto sent = count();
    engine->releaseImport("a.mov");
    loop.runUntilIdle();
    // The late answer finds the project closed. The restore ends without sending anything more.
    ASSERT_TRUE(restoring.done());
    EXPECT_EQ(count(), sent);
}

TEST_F(LinkFixture, IdsOfAnUnknownKindPropagate) {
    // Only kinds the engine knows can be minted. A wrong kind is thrown to the caller and not
    // turned into a notice, unlike a refused edit.
    EXPECT_THROW(cubit->mintEngineId("group"), talvo::service::engine::EngineFailure);
}

// A restore the engine refuses in part: what it takes is placed (in one application when it takes
// the whole document), a refused clip stays offline as it was saved, a refused label is made
// without what the engine refuses, and a few more applications find one bad item among many.
TEST_F(LinkFixture, ARestoreRefusedInPartPlacesTheRestAndKeepsTheRefusedAsSaved) {
    auto containing = [](std::string kind, std::string text) {
        return [kind, text](const Json& c) { return c.contains(kind) && c.dump().find(text) != std::string::npos; };
    };
    struct Case {
        const char* what;
        std::function<bool(const Json&)> refuses;
        // Spoils the well-formed document before it is restored.
        std::function<void(std::vector<TimelineClip>&, std::vector<TimelineTrack>&, std::vector<Guide>&)> odd;
        const char* offline;  // the clip kept offline
        // What restoreShortfall() has to count: items that were not restored just as they were
        // saved, whether left out or made without their label.
        std::size_t shortfall;
    } cases[] = {
        {"the whole document", nullptr, [](auto&, auto&, auto&) {}, nullptr, 0},
        {"a take starting a hundredth after the one before",
         nullptr, [](auto& clips, auto&, auto&) { clips[50].start = clips[49].start + 0.01; }, "c50", 1},
        {"a clip whose label the engine refuses", containing("InsertClip", "bad label"),
         [](auto& clips, auto&, auto&) { clips[10].label = "bad label"; }, "c10", 1},
        {"a track label the engine refuses", containing("AddTrack", "\\u0001"),
         [](auto&, auto& tracks, auto&) { tracks[1].label = "A\x01"; }, nullptr, 1},
        {"a guide label the engine refuses", containing("AddMarker", "\\u0001"),
         [](auto&, auto&, auto& guides) { guides[0].label = "here\x01"; }, nullptr, 1},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case uses what SetUp made. Each later one starts over with a new engine and
        // cubit, so no clips, notices or counts carry over.
        if (!std::exchange(first, false)) {
            engine = std::make_shared<RecordingEngine>();
            cubit = std::make_unique<TimelineCubit>(nullptr, loop);
            SetUp();
        }
        // Set after SetUp, so the default tracks of begin() are not put to this test.
        engine->refuses = c.refuses;
        std::vector<TimelineTrack> tracks{TimelineTrack{.id = "v1", .label = "V1", .kind = TrackKind::video},
                                          TimelineTrack{.id = "a1", .label = "A1", .kind = TrackKind::audio}};
        std::vector<TimelineClip> clips;
        for (int i = 0; i < 100; ++i) {
            TimelineClip clip = edit_test::clipOf("c" + std::to_string(i), "v1", i, 1);
            clip.path = "/media/a/take.mov";
            clip.label = "take";
            clips.push_back(std::move(clip));
        }
        std::vector<Guide> guides{Guide{1, "here"}, Guide{3, "there"}};
        c.odd(clips, tracks, guides);
        std::vector<Ptr<TimelineClip>> shared;
        for (const auto& clip : clips) shared.push_back(share(clip));
        std::vector<Ptr<TimelineTrack>> sharedTracks;
        for (const auto& t : tracks) sharedTracks.push_back(share(t));
        std::vector<Ptr<Guide>> sharedGuides;
        for (const auto& g : guides) sharedGuides.push_back(share(g));
        // The applications from here on belong to the restore alone.
        const auto before = count();
        auto restoring = cubit->restore(makeList(std::move(sharedTracks)), makeList(shared), makeList(std::move(sharedGuides)),
                                        emptyList<TimelineComposition>(), emptyList<RangeMarker>());
        ASSERT_TRUE(restoring.done());
        restoring.result();
        EXPECT_FALSE(s().settling);
        EXPECT_EQ(s().clips->size(), c.offline ? 99u : 100u);
        ASSERT_EQ(s().offlineClips->size(), c.offline ? 1u : 0u);
        EXPECT_EQ(cubit->restoreShortfall(), c.shortfall);
        // A refused label costs neither the track nor the guide, so both counts hold in every
        // case.
        EXPECT_EQ(s().tracks->size(), 2u);
        EXPECT_EQ(s().guides->size(), 2u);
        std::size_t inserting = 0;
        // Counts applications that insert clips, tried ones included, as a measure of how long the
        // search for the bad item took.
        for (std::size_t i = before; i < count(); ++i)
            if (engine->applications[i].dump().find("InsertClip") != std::string::npos) ++inserting;
        if (!c.offline) {
            EXPECT_EQ(inserting, 1u) << "taken whole, the clips go in one application";
        } else {
            // Sending 100 clips singly would take 100. Halving down to one clip takes at most
            // seven rounds of two after the first try, 15 in all.
            EXPECT_LE(inserting, 16u) << "one bad clip among 100";
        }
        if (c.offline) {
            const auto& kept = *(*s().offlineClips)[0];
            EXPECT_EQ(kept.id, c.offline);
            // Found among the clips after they were spoiled, so the odd start or label itself is
            // what must have been kept.
            const auto& saved = *std::find_if(clips.begin(), clips.end(), [&](const auto& x) { return x.id == c.offline; });
            EXPECT_EQ(kept.start, saved.start);
            EXPECT_EQ(kept.label, saved.label);
            EXPECT_TRUE(s().trackById(kept.trackId)) << "on a track of the project";
            ASSERT_TRUE(cubit->notices().latest());
            EXPECT_EQ(cubit->notices().latest()->kind, NoticeKind::offline);
            EXPECT_EQ(cubit->notices().latest()->count, 1u);
        }
        // Every later save holds the whole document.
        EXPECT_EQ(s().savedClips()->size(), 100u);
        if (std::string_view(c.what).find("track label") != std::string_view::npos) {
            // The label "A\x01" comes back as "A", without the character the engine refuses, on
            // the bottom track, which is the audio one.
            EXPECT_EQ(edit_test::trackLabelled(s(), "A"), s().tracks->back()->id);
        }
    }
}

}  // namespace
