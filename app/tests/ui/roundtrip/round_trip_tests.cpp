// What a user makes comes back: a project built through the holders' own operations over the
// build's engine, saved, opened again through File › Open and restored at start from the recovery
// copy, compared field by field in one table and picture by picture from the monitor's path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../logic/shell_fixture.hpp"
#include "../support/media_fixtures.hpp"
#include "../support/real_engine.hpp"
#include "bloc/editor/effect.hpp"
#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline/engine_link.hpp"
#include "service/engine/editor_engine.hpp"
#include "ui/widget/editor/shell/project_actions_model.hpp"

namespace talvo::testing {
namespace {

using namespace bloc::editor;
using namespace bloc::editor::timeline;
using json::Json;
using Holders = ui::support::EditorHolders;

// The clip of that label on a track of that kind; null when there is none.
Ptr<TimelineClip> clipOn(Holders& h, TrackKind kind, std::string_view label) {
    // A media clip and its sound share a label, so the label alone is not enough. The kind is not
    // on the clip and has to be looked up through its track; a clip whose track is not found is
    // skipped.
    const auto& s = h.timeline().current();
    for (const auto& c : *s.clips)
        if (auto t = s.trackById(c->trackId); t && t->kind == kind && c->label == label) return c;
    return nullptr;
}
Ptr<TimelineTrack> trackLabelled(Holders& h, std::string_view label) {
    for (const auto& t : *h.timeline().current().tracks)
        if (t->label == label) return t;
    return nullptr;
}
// One member of a record's JSON, as text; "absent" when the record or the member is not there.
std::string member(const std::optional<Json>& record, const char* key) {
    // A missing record and a missing member give different texts, so the table tells a lost clip
    // from a clip that lost one field.
    if (!record) return "no record";
    auto it = record->find(key);
    return it == record->end() ? "absent" : it->dump();
}
// The label is captured as a copy and the key points to a literal, so the reader can outlive this
// call. It looks the clip up at each call, which lets one row read the holders of every start.
std::function<std::string(Holders&)> clipField(TrackKind kind, std::string label, const char* key) {
    return [=](Holders& h) {
        auto c = clipOn(h, kind, label);
        return member(c ? std::optional(c->toJson()) : std::nullopt, key);
    };
}
// The same for a track, found by its label because the rows know no ids.
std::function<std::string(Holders&)> trackField(std::string label, const char* key) {
    return [=](Holders& h) {
        auto t = trackLabelled(h, label);
        return member(t ? std::optional(t->toJson()) : std::nullopt, key);
    };
}
// The kinds of the effects the engine holds on the track of that label, in order.
std::string engineTrackEffects(Holders& h, std::string_view label) {
    // This reads the engine's own project rather than the holder's state, so it shows what is
    // really applied to the sound. Each step that finds nothing returns its own text, which then
    // appears in the table.
    auto project = h.timeline().engineProject();
    if (!project) return "no engine project";
    const Json* sequences = json::find(project->overview(), "sequences");
    if (!sequences || !sequences->is_array() || sequences->empty()) return "no sequence";
    const Json& first = (*sequences)[0];
    // An entry of the list may be an object with an id or the bare id itself, and both lead to the
    // same lookup. Only the first sequence is read.
    auto seq = project->sequence(first.is_object() ? first.value("id", "") : first.get<std::string>());
    if (!seq || !seq->sequence) return "no sequence";
    for (const auto& e : seq->sequence->value("tracks", Json::array())) {
        // A track entry may be just a reference. Its object is looked up by id, and the entry
        // itself is used when there is no such object.
        const Json* o = e.contains("id") && seq->object ? seq->object(e["id"].get<std::string>()) : nullptr;
        const Json& t = o ? *o : e;
        if (t.value("name", "") != label) continue;
        std::string out;
        // The kinds are joined in the engine's order, each with a semicolon, so a doubled or
        // reordered effect changes the text.
        for (const auto& fx : t.value("effects", Json::array())) out += fx.value("kind", "?") + ";";
        return out;
    }
    return "no track";
}
// A default stream writes six significant digits, so tiny floating-point differences such as
// 0.30000000000000004 against 0.3 do not count as a change.
std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// One row per field: how to read it from the holders, for a field that cannot come back why, and
// where the edit itself must show, what it shows. Adding a field is one row.
struct Row {
    std::string field;
    std::function<std::string(Holders&)> read;
    // When empty, the field must come back. Otherwise the row may differ, and this reason is
    // printed beside it.
    std::string cannotSurvive = {};
    // Comparing the three readings alone would pass if an edit never took effect, since they would
    // agree on the old value. A text here pins what the edit must have produced.
    std::string made = {};
};

// The order is part of the contract: read() stores its values by position, and the table puts them
// beside the row of the same index.
std::vector<Row> rows() {
    const auto V = TrackKind::video, A = TrackKind::audio;
    std::vector<Row> out = {
        {"cam: start", clipField(V, "cam", "start")},
        {"cam: duration", clipField(V, "cam", "duration")},
        {"cam: source start", clipField(V, "cam", "sourceStart")},
        {"cam: effects and keys", clipField(V, "cam", "effects")},
        {"cam: notes", clipField(V, "cam", "markers")},
        {"cam: colour label", [](Holders& h) {
             auto c = clipOn(h, TrackKind::video, "cam");
             return c && c->colorLabel ? number(*c->colorLabel) : "none";
         }},
        {"cam sound: gain", clipField(A, "cam", "gain")},
        {"cam sound: gain envelope", clipField(A, "cam", "gainEnv")},
        {"cam: grouped with its sound", [](Holders& h) {
             auto v = clipOn(h, TrackKind::video, "cam"), a = clipOn(h, TrackKind::audio, "cam");
             // Two clips without a group must not count as grouped, so the id has to be set as
             // well as equal. The answer is yes or no, so the id itself is not compared.
             return std::string(v && a && v->groupId && v->groupId == a->groupId ? "yes" : "no");
         }},
        {"phone: start", clipField(V, "phone", "start")},
        {"phone: duration", clipField(V, "phone", "duration")},
        {"phone: speed", clipField(V, "phone", "speed")},
        {"phone sound: enabled", clipField(A, "phone", "enabled")},
        {"dissolve: kind, length, direction", [](Holders& h) {
             const auto& comps = *h.timeline().current().compositions;
             // Anything but exactly one composition is reported as a count, which shows a lost or
             // doubled dissolve and keeps front() off an empty list.
             if (comps.size() != 1) return "compositions: " + std::to_string(comps.size());
             const auto& c = *comps.front();
             return std::string(kClipTransitionTypeNames[static_cast<std::size_t>(c.type)]) + " " + number(c.start) + "+" +
                    number(c.duration) + (c.reverse ? " out" : " in");
         }},
        {"title: text and look", [](Holders& h) {
             for (const auto& c : *h.timeline().current().clips)
                 if (c->title) return c->title->toJson().dump() + " at " + number(c->start) + "+" + number(c->duration);
             return std::string("no title");
         }},
        {"title: label", [](Holders& h) {
             for (const auto& c : *h.timeline().current().clips)
                 if (c->title) return c->label;
             return std::string("no title");
         }, "", "Opening"},
        {"V1: locked", trackField("V1", "locked")},
        {"V3: blend mode", trackField("V3", "compositeMode"), "", "\"lighten\""},
        {"V2: hidden", trackField("V2", "hidden")},
        {"A1: volume", trackField("A1", "volume")},
        {"A1: pan", trackField("A1", "pan")},
        {"A1: EQ low", trackField("A1", "eqLow")},
        {"A1: volume envelope", trackField("A1", "volEnv")},
        {"A1: EQ mid and high", [](Holders& h) { return trackField("A1", "eqMid")(h) + " " + trackField("A1", "eqHigh")(h); }},
        {"A1: EQ shape", [](Holders& h) {
             std::string out;
             for (const char* k : {"eqLowFreq", "eqMidFreq", "eqMidQ", "eqHighFreq"}) out += trackField("A1", k)(h) + " ";
             return out;
         }},
        {"A1: pan envelope", trackField("A1", "panEnv")},
        {"A1: EQ envelopes", trackField("A1", "eqEnv")},
        {"A1: the mixer heard on the engine, each effect once", [](Holders& h) { return engineTrackEffects(h, "A1"); }, "",
         "talvo.audio.pan;talvo.audio.eq;talvo.audio.compressor;"},
        {"cam sound: effects", clipField(A, "cam", "effects")},
        {"A2: muted", trackField("A2", "muted")},
        {"A2: solo", trackField("A2", "soloed")},
        {"guides", [](Holders& h) {
             std::string out;
             for (const auto& g : *h.timeline().current().guides) out += number(g->position) + " " + g->label + ";";
             return out;
         }},
        {"range markers", [](Holders& h) {
             std::string out;
             for (const auto& r : *h.timeline().current().rangeMarkers) out += r->toJson().dump();
             return out;
         }},
        {"zoom", [](Holders& h) { return number(h.timeline().current().pixelsPerSecond); }},
        {"track height", [](Holders& h) { return number(h.timeline().current().trackHeight); }},
        {"zone", [](Holders& h) {
             // Each end is optional by itself, and a dash stands for one that is not set: a zone
             // from 1 to 3 reads "1..3", no zone "-..-".
             const auto& s = h.timeline().current();
             return (s.zoneIn ? number(*s.zoneIn) : "-") + ".." + (s.zoneOut ? number(*s.zoneOut) : "-");
         }, "the In/Out zone belongs to the editing session; a project document has no place for it"},
        {"subtitle cues", [](Holders& h) {
             std::string out;
             for (const auto& c : *h.subtitles().state()) out += c.toJson().dump();
             return out;
         }},
        {"default subtitle style", [](Holders& h) { return h.subtitleStyle().state().toJson().dump(); }},
        {"project settings", [](Holders& h) { return h.project().state().toJson().dump(); }},
        {"bin folders", [](Holders& h) {
             std::string out;
             for (const auto& f : *h.assets().state().folders) out += f.name + ";";
             return out;
         }},
    };
    return out;
}

// Frames of distinct states: the grey camera under the title, the dissolve, the phone alone.
constexpr std::int64_t kFrames[] = {15, 100, 150};

// Runs the shell's fixture over the real engine. build() makes the project, while read() and
// pictures() take down its state, so that a later start can be compared with the first.
class RoundTrip : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Set after the base class has done its own setup, so this opener is the one that later
        // starts use. They all open on the one shared engine, with the seed and rate they are
        // given.
        openEngine = [](std::uint64_t seed, service::engine::TimeGrid rate) {
            return service::engine::openEditorEngineOn(&realEngine(), seed, rate);
        };
    }
    // Waits on the engine's own threads as well as on the loop's timers.
    bool engineUntil(const std::function<bool()>& done) {
        // The limit is wall-clock time, because the engine works on real threads that the loop's
        // clock cannot hurry. Each turn gives the loop up to 20 ms and then moves its timers on by
        // 16 ms. The condition is evaluated many times, so it must have no side effects.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit) {
            if (loop.runUntil(done, std::chrono::milliseconds(20))) return true;
            loop.advance(std::chrono::milliseconds(16));
        }
        return done();
    }
    // Two things can still be under way after an edit or a start: the timeline settling and the
    // project loading. Reading fields before both have ended could catch a state in between.
    bool settled() {
        const auto& s = timeline().current();
        return !s.settling && !active().loading();
    }
    // The monitor's picture of each frame, as its bytes.
    std::vector<std::string> pictures() {
        std::vector<std::string> out;
        auto& playback = holders->playback();
        for (const auto frame : kFrames) {
            // The task is kept in a local so that it lives until the wait is over and can be asked
            // whether it is done.
            auto seeking = playback.seek(frame);
            EXPECT_TRUE(engineUntil([&] {
                // A finished seek is not enough, as the previous frame's picture may still be in
                // the state. The picture must carry the wanted frame number and show the project
                // as it is now, or the comparison would use stale pixels.
                const auto& p = playback.state().picture;
                return seeking.done() && p && p->frame == frame && !playback.state().loading &&
                       playback.showsTheProjectAsItIs();
            })) << "no picture of frame " << frame << ": seek done " << seeking.done() << ", picture of frame "
                << (playback.state().picture ? playback.state().picture->frame : -1) << ", loading "
                << playback.state().loading << ", the project as it is " << playback.showsTheProjectAsItIs() << ", error "
                << (playback.state().error ? *playback.state().error : std::string("none")) << ", file "
                << playback.state().videoPath.value_or("none");
            const auto& p = playback.state().picture;
            // The length is passed because pixel bytes contain zeros, at which a plain C string
            // would end. A missing picture adds an empty string, so later entries keep the index
            // of their frame.
            out.push_back(p ? std::string(reinterpret_cast<const char*>(p->pixels.get()), p->bytes) : std::string());
        }
        return out;
    }
    std::vector<std::string> read() {
        std::vector<std::string> out;
        for (const auto& r : rows()) out.push_back(r.read(*holders));
        return out;
    }
    // The ports point into the current holders and model, so the test makes new ones for each
    // action instead of keeping them across a rebuild.
    ui::editor::ProjectActionPorts actionPorts() {
        ui::editor::ProjectActionPorts p;
        p.holders = holders.get();
        p.files = &picker;
        p.showMessage = [this](const std::string& text) { messages.push_back(text); };
        p.confirmDiscard = [] { return pyrane::core::Task<bool>::fromValue(true); };
        // The delay equals one 16 ms step of engineUntil, so waiting there also runs what was put
        // off to the next frame.
        p.afterNextFrame = [this](std::function<void()> f) { loop.postDelayed(std::chrono::milliseconds(16), std::move(f)); };
        p.shown = model->liveness();
        return p;
    }

    // Everything a user sets, through the operations the views call.
    void build(const fs::path& media) {
        // The ASSERTs in here only leave this function, so the caller has to check for a fatal
        // failure before it goes on.
        auto& tl = timeline();
        const auto cam = ui::testing::makeMediaFixture(media, "cam.webm", {.seconds = 4, .width = 160, .height = 90});
        const auto phone = ui::testing::makeMediaFixture(media, "phone.webm", {.seconds = 4, .width = 160, .height = 90});
        // The import starts once, when the capture is set up, and the lambda then owns the task
        // while it is polled. The phone is added after the camera's import has ended, which keeps
        // the order of the clips fixed.
        ASSERT_TRUE(engineUntil([&, t = tl.addMediaClip("cam", cam.string(), true, 4)] { return t.done(); }));
        ASSERT_TRUE(engineUntil([&, t = tl.addMediaClip("phone", phone.string(), true, 4)] { return t.done(); }));
        tl.addTrack(TrackKind::video);
        ASSERT_TRUE(trackLabelled(*holders, "V2") && trackLabelled(*holders, "V3") && trackLabelled(*holders, "A2"));
        const std::string v2 = trackLabelled(*holders, "V2")->id, v3 = trackLabelled(*holders, "V3")->id;
        const std::string a1 = trackLabelled(*holders, "A1")->id, a2 = trackLabelled(*holders, "A2")->id;

        // The clip is looked up at each use instead of being held, since the edits below keep
        // changing the timeline's state.
        auto camId = [&] { return clipOn(*holders, TrackKind::video, "cam")->id; };
        auto phoneId = [&] { return clipOn(*holders, TrackKind::video, "phone")->id; };
        tl.select(phoneId());
        // The import groups a picture with its sound. The phone's pair is split so that its
        // picture can be edited alone, while the camera's pair stays together for the row that
        // checks it.
        tl.ungroupSelected();
        tl.moveClip(phoneId(), v2, 3);
        tl.finalizeMove(phoneId());
        // At half speed the 4 s file lasts 8 s. The end is then set to 3 + 5, the clip's start
        // plus the length wanted, so speed and trimming both have to come back.
        tl.setClipSpeed(phoneId(), 0.5);
        tl.trimEnd(phoneId(), 3 + 5);
        // Asserted because the next line takes the front of the composition list, which must not
        // be empty.
        ASSERT_TRUE(tl.addComposition(phoneId(), ClipTransitionType::dissolve));
        tl.setCompositionDuration(tl.current().compositions->front()->id, 0.8);
        tl.toggleClipEnabled(clipOn(*holders, TrackKind::audio, "phone")->id);

        tl.addEffect(camId(), *effectDefById("talvo.colour.greyscale"));
        // Three keys on the first effect, followed by a different interpolation for two of them. A
        // save that kept the values but dropped the curve between them would show in the effects
        // row.
        tl.addKeyframe(camId(), 0, "amount", 0, 1);
        tl.addKeyframe(camId(), 0, "amount", 50, 0.6);
        tl.addKeyframe(camId(), 0, "amount", 80, 0.9);
        tl.setKeyframeInterp(camId(), 0, "amount", 0, KeyInterp::smooth);
        tl.setKeyframeInterp(camId(), 0, "amount", 50, KeyInterp::hold);
        // Trimming after the keys are set means that the saved clip has both a moved source start
        // and keys made before the move.
        tl.trimStart(camId(), 0.4);
        tl.addClipMarker(camId(), MarkerCategory::general, "look here", 1);
        // The colour call takes no clip, so it works on the selection, and the camera has to be
        // selected first.
        tl.select(camId());
        tl.setClipColorLabel(kLabelColours[3].argb);
        const std::string camSound = clipOn(*holders, TrackKind::audio, "cam")->id;
        tl.setClipGain(camSound, 0.7);
        tl.addGainPoint(camSound, 10, 0.5);

        // The title call names no track. Making V3 active first puts the title there, above both
        // pictures.
        tl.setActiveTrack(v3);
        TitleSpec title;
        // The title is created with one text and changed to "Opening" afterwards. The label row
        // expects the new text, so the clip's label has to follow the edit.
        title.text = "Your text";
        title.fontSize = 40;
        title.outline = 3;
        title.shadow = true;
        tl.addTitleClip(title, 0.0);
        for (const auto& c : *tl.current().clips)
            if (c->title) {
                title.text = "Opening";
                tl.updateTitle(c->id, title);
            }
        tl.setTrackBlendMode(v3, BlendMode::lighten);
        // Two toggles bring the track back to where it was. The phone's clip is on it, and it has
        // to stay visible for the pictures of the dissolve and of the phone alone.
        tl.toggleHidden(v2);
        tl.toggleHidden(v2);
        tl.setTrackVolume(a1, 0.5);
        tl.setTrackPan(a1, -0.25);
        // The bands are set in two calls, the low one here and the other two after the shape, so
        // the equaliser's state is built up from partial edits as a user would do it.
        tl.setTrackEq(a1, 3, std::nullopt, std::nullopt);
        tl.addTrackVolPoint(a1, 20, 0.8);
        tl.setTrackEqShape(a1, 200, 1500, 2, 6000);
        tl.setTrackEq(a1, std::nullopt, -4, 2);
        tl.addTrackPanPoint(a1, 30, 0.5);
        tl.addTrackEqPoint(a1, EqBand::mid, 40, -6);
        tl.toggleMute(a2);
        tl.toggleSolo(a2);
        tl.toggleSolo(a2);
        tl.addGuide(1.5, "beat");
        tl.addRangeMarker({.start = 1, .end = 2, .label = "best", .kind = "review"});
        tl.setZoneIn(1);
        tl.setZoneOut(3);
        tl.setZoom(98);
        tl.setTrackHeight(80);
        // The lock comes after the other timeline edits, so none of them has to work on a locked
        // track.
        tl.toggleLock(trackLabelled(*holders, "V1")->id);

        holders->subtitles().setCues({{.start = 0.5, .end = 1.5, .text = "Hi there"}});
        holders->subtitleStyle().set(holders->subtitleStyle().state().copyWith({.bold = true, .fontSize = 40}));
        holders->assets().addFolder("Takes");
        // Importing and editing leave work running in the engine. The build ends only when that
        // has settled, so the first reading is of a finished state.
        ASSERT_TRUE(engineUntil([&] { return settled(); }));
    }
    RecordingFilePicker picker;
};

TEST_F(RoundTrip, EveryFieldAndPictureComesBackAfterOpenAndRestore) {
    const fs::path media = root / "media";
    fs::create_directories(media);
    start();
    build(media);
    ASSERT_FALSE(HasFatalFailure());
    const auto made = read();
    const auto madePictures = pictures();

    // Save as, as the menu does.
    const std::string file = (root / "trip.apv").string();
    // The picker gives this path in place of a dialog, so the save runs to its end without a user.
    picker.answers = {file};
    auto saving = ui::editor::saveProjectAs(actionPorts());
    // The task being done is not taken as proof: the project must also have stopped being dirty.
    ASSERT_TRUE(engineUntil([&] { return saving.done() && !active().state().dirty; }));

    // Quit and start again: the frame's teardown writes the copy, the next start restores it. A new
    // process knows no engine effect until its engine project is open.
    rebuild();
    // The list of known effects outlives the rebuilt holders. Emptying it stops entries left by
    // the earlier run from hiding an effect that the start itself failed to bring back.
    installEngineEffects({});
    start();
    ASSERT_TRUE(engineUntil([&] { return settled(); }));
    const auto restored = read();
    const auto restoredPictures = pictures();

    // A start without a copy, then File › Open of the saved file.
    rebuild();
    // The teardown in rebuild() writes the copy, so it can only be removed afterwards. With the
    // copy left in place, the start would restore it and the test would not show what opening the
    // file does.
    fs::remove(recoveryFile());
    installEngineEffects({});
    start();
    auto opening = ui::editor::openPath(actionPorts(), file);
    ASSERT_TRUE(engineUntil([&] { return opening.done() && settled(); }));
    const auto opened = read();
    const auto openedPictures = pictures();

    std::ostringstream table;
    table << "field | made | after Save+Open | after restore\n";
    const auto all = rows();
    bool lost = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // All three readings must agree, and match the pinned text where there is one. The zone,
        // for example, is made as "1..3" and may come back as something else: same is then false,
        // but its reason makes the row expected.
        const bool same = made[i] == opened[i] && made[i] == restored[i] && (all[i].made.empty() || made[i] == all[i].made);
        const bool expected = same || !all[i].cannotSurvive.empty();
        lost = lost || !expected;
        table << (expected ? "  " : "! ") << all[i].field << " | " << made[i] << " | " << opened[i] << " | " << restored[i];
        if (!all[i].cannotSurvive.empty()) table << " | cannot survive: " << all[i].cannotSurvive;
        table << "\n";
    }
    // One check after the loop instead of one per row, so a failure prints the whole table with
    // every lost field marked.
    EXPECT_FALSE(lost) << table.str();
    for (std::size_t i = 0; i < std::size(kFrames); ++i) {
        EXPECT_FALSE(madePictures[i].empty());
        // The bytes are compared inside EXPECT_TRUE, because EXPECT_EQ would print two whole
        // pictures into the log when they differ.
        EXPECT_TRUE(madePictures[i] == openedPictures[i]) << "frame " << kFrames[i] << " after File › Open";
        EXPECT_TRUE(madePictures[i] == restoredPictures[i]) << "frame " << kFrames[i] << " after the start-up restore";
    }
}

TEST_F(RoundTrip, ANewFrameRateKeepsTheZoneAndThePlayheadTimes) {
    const fs::path media = root / "media";
    fs::create_directories(media);
    start();
    const auto cam = ui::testing::makeMediaFixture(media, "cam.webm", {.seconds = 4, .width = 160, .height = 90});
    ASSERT_TRUE(engineUntil([&, t = timeline().addMediaClip("cam", cam.string(), true, 4)] { return t.done(); }));
    timeline().setZoneIn(1);
    // 2.6 s is a whole frame at both rates, 78 at 30 and 65 at 25, so rounding to the new grid
    // gives no reason for it to move.
    timeline().setZoneOut(2.6);
    auto& playback = holders->playback();
    auto seeking = playback.seek(60);
    ASSERT_TRUE(engineUntil([&] { return seeking.done() && playback.state().position == 60; }));

    // The playhead stands at frame 60, which is 2 s at 30 frames a second. At 25 the same time is
    // frame 50, so the number has to change for the time to stay.
    holders->project().publish(holders->project().state().copyWith({.fpsNum = 25, .fpsDen = 1}));
    // The grid, the playback rate and the position are awaited together, since they need not
    // change in the same step and one of them alone could be seen half way.
    ASSERT_TRUE(engineUntil([&] {
        return timeline().grid() == service::engine::TimeGrid{25, 1} && settled() && playback.state().rate == 25 &&
               playback.state().position == 50;
    })) << "playhead at " << playback.state().position << " of rate " << playback.state().rate;
    EXPECT_DOUBLE_EQ(timeline().current().zoneIn.value_or(-1), 1.0);
    EXPECT_DOUBLE_EQ(timeline().current().zoneOut.value_or(-1), 2.6);
    // One file imported with sound makes two clips, the picture and its sound, and the new rate
    // must neither drop nor double them.
    ASSERT_EQ(timeline().current().clips->size(), 2u);
}

// The engine holds the same bytes once; each clip still names its own file, in the holder, in the
// copy and after the next start.
TEST_F(RoundTrip, AByteIdenticalCopyOfAFileKeepsItsOwnPath) {
    const fs::path media = root / "media";
    fs::create_directories(media);
    start();
    const auto cam = ui::testing::makeMediaFixture(media, "cam.webm", {.seconds = 2, .width = 160, .height = 90});
    // The name has a space and letters outside ASCII, written as UTF-8 bytes, so the path also has
    // to pass unchanged through the copy's text.
    const auto copy = media / "cam copy \xC5\xBC\xC3\xB3\xC5\x82w.webm";
    fs::copy_file(cam, copy);
    // Imported without sound, so each file gives one clip and the list below has one entry for
    // each.
    ASSERT_TRUE(engineUntil([&, t = timeline().addMediaClip("cam", cam.string(), false, 2)] { return t.done(); }));
    ASSERT_TRUE(engineUntil([&, t = timeline().addMediaClip("copy", copy.string(), false, 2)] { return t.done(); }));
    auto paths = [](const std::vector<Ptr<TimelineClip>>& clips) {
        std::vector<std::string> out;
        for (const auto& c : clips) out.push_back(c->label + " " + c->path.value_or("none"));
        // Sorting makes the comparison independent of the order in which the clips are held. The
        // expected list is written in sorted order, "cam" before "copy".
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> own = {"cam " + cam.string(), "copy " + copy.string()};
    EXPECT_EQ(paths(*timeline().current().clips), own);
    // The copy is written some time after the edit. It may not exist yet, or may hold only the
    // first clip, so it is checked for presence before its clips are counted.
    ASSERT_TRUE(until([&] { return copyOnDisk() && copyOnDisk()->clips->size() == 2; }));
    EXPECT_EQ(paths(*copyOnDisk()->clips), own);
    rebuild();
    start();
    ASSERT_TRUE(engineUntil([&] { return settled() && timeline().current().clips->size() == 2; }));
    EXPECT_EQ(paths(*timeline().current().clips), own);
}

// A project of nothing but a subtitle style is the user's work: the copy keeps it for the next start.
TEST_F(RoundTrip, AStyleChosenOnAnEmptyTimelineReachesTheRecoveryCopy) {
    start();
    // Two fields are changed from the current style, so the value differs from what a fresh start
    // would have by itself.
    const auto style = holders->subtitleStyle().state().copyWith({.box = true, .fontName = "DejaVu Serif"});
    holders->subtitleStyle().set(style);
    // Waits for a copy that holds this very style, as the mere presence of a file would not show
    // that the change had reached it.
    ASSERT_TRUE(until([&] { return copyOnDisk() && copyOnDisk()->subtitleStyle == style; }));
    rebuild();
    start();
    // Nothing but the copy carries the style over the rebuild, so equality here shows that the
    // start read it back.
    EXPECT_EQ(holders->subtitleStyle().state(), style);
}

}  // namespace
}  // namespace talvo::testing
