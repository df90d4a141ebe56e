// What the timeline keeps beside the engine's document, on a project of the engine and host of the
// build's bin/lib: transcript cuts, clip notes, track mixer values and offline clips through undo,
// redo, save and reopen; switched-off clips neither seen nor heard in an export; edits onto a taken
// place refused with a notice in both modes; seeded random edits whose undo and redo give back
// exactly what was there.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <sstream>
#include <thread>

#include "linked_timeline.hpp"
#include "service/engine/render_job.hpp"
#include "service/project/project_snapshot.hpp"
#include "real_engine.hpp"

using talvo::testing::shell;

namespace {

using namespace talvo::testing::linked;
using talvo::project::ProjectSnapshot;

// The document as a project file holds it, written and read back.
ProjectSnapshot saved(const TimelineState& s) {
    ProjectSnapshot p;
    p.tracks = s.tracks;
    // The saved lists, not s.clips and s.compositions, go into the file: what is offline is absent
    // from those two, so a project saved while a media file is away would otherwise lose its clip
    // for good.
    p.clips = s.savedClips();
    p.compositions = s.savedCompositions();
    p.guides = s.guides;
    p.rangeMarkers = s.rangeMarkers;
    p.transcriptEdits = s.transcriptEdits;
    // Going through text and back means the tests see just what survives in a file. A field that
    // toJson or fromJson forgets is missing here too, instead of passing along in memory.
    return ProjectSnapshot::fromJson(Json::parse(p.toJson().dump()));
}

// Restores into whatever the given timeline already holds and waits until that has settled, so
// callers can look at the state at once. Guides come before compositions in the call, unlike the
// order in which saved() fills the snapshot.
void reopen(Linked& l, const ProjectSnapshot& p) {
    l.settle(l.cubit->restore(p.tracks, p.clips, p.guides, p.compositions, p.rangeMarkers, p.transcriptEdits));
}

double lengthOn(const Linked& l, std::string_view trackLabel) {
    const std::string t = l.track(trackLabel);
    // Adds up durations and ignores gaps. A 4 s take with one second cut out gives 3 whether or
    // not the rest moved up, and three pieces of 1, 1 and 2 s give 4 again.
    double sum = 0;
    for (const auto& c : *l.s().clips)
        if (c->trackId == t) sum += c->duration;
    return sum;
}

std::vector<Ptr<TimelineClip>> clipsOn(const Linked& l, std::string_view trackLabel) {
    const std::string t = l.track(trackLabel);
    std::vector<Ptr<TimelineClip>> out;
    for (const auto& c : *l.s().clips)
        if (c->trackId == t) out.push_back(c);
    // Callers index the result by position in time, such as on[1] for the second piece, so the
    // clips are put in order of start and not left in the order of the state's list.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->start < b->start; });
    return out;
}

Json editsOf(const TimelineState& s) {
    // As JSON, whole records compare by content and print readably when a check fails.
    Json out = Json::array();
    for (const auto& e : *s.transcriptEdits) out.push_back(e->toJson());
    return out;
}

// The first word of a 4 s take, cut out as the transcript page cuts it.
CutPiece secondOfTake() { return {take(), 1, 2, "word", 1, 2}; }

// The first timeline lives in a scope of its own and only the snapshot leaves it, so all that the
// second one knows of the cut came through the saved file. That includes the clips needed to put
// the cut second back.
TEST(TimelineBeside, ATranscriptCutComesBackAfterTheProjectIsReopened) {
    ProjectSnapshot file;
    {
        Linked l;
        l.settle(l.cubit->addMediaClip("take", take(), true, 4));
        l.cubit->cutTranscriptRange({secondOfTake()});
        ASSERT_EQ(l.s().transcriptEdits->size(), 1u);
        EXPECT_DOUBLE_EQ(lengthOn(l, "V1"), 3);
        file = saved(l.s());
    }
    Linked l;
    reopen(l, file);
    l.expectAcceptedAndEqual("the reopened project");
    ASSERT_EQ(l.s().transcriptEdits->size(), 1u);
    // The clips the cut took away name the tracks of this project now.
    for (const auto& c : (*l.s().transcriptEdits)[0]->removed) EXPECT_TRUE(l.s().trackById(c.trackId)) << c.trackId;
    // The second argument is the time on the timeline where the removed second goes back in, here
    // the place it was cut from.
    l.cubit->restoreTranscriptEdit((*l.s().transcriptEdits)[0]->id, 1);
    l.expectAcceptedAndEqual("the cut restored");
    EXPECT_TRUE(l.s().transcriptEdits->empty());
    EXPECT_DOUBLE_EQ(lengthOn(l, "V1"), 4);
    EXPECT_DOUBLE_EQ(lengthOn(l, "A1"), 4);
    // The second back in its place: the take plays from 1 s at 1 s again.
    for (const char* track : {"V1", "A1"}) {
        auto on = clipsOn(l, track);
        // The cut left the pieces 0 to 1 and, from the source, 2 to 4. Restoring adds the missing
        // piece between them and joins nothing, so there are three clips and on[1] is the restored
        // one.
        ASSERT_EQ(on.size(), 3u) << track;
        EXPECT_NEAR(on[1]->start, 1, 1e-9) << track;
        EXPECT_NEAR(on[1]->sourceStart, 1, 1e-9) << track;
    }
}

TEST(TimelineBeside, UndoAndRedoOfATranscriptCutTakeItsRecordAlong) {
    Linked l;
    l.settle(l.cubit->addMediaClip("take", take(), true, 4));
    l.cubit->cutTranscriptRange({secondOfTake()});
    ASSERT_EQ(l.s().transcriptEdits->size(), 1u);
    // Taken before the undo, so that the redo has to bring back the same record, with the same id
    // and removed clips, and not merely some record of a cut.
    const Json cut = editsOf(l.s());
    l.cubit->undo();
    l.expectAcceptedAndEqual("the cut undone");
    EXPECT_TRUE(l.s().transcriptEdits->empty());
    EXPECT_DOUBLE_EQ(lengthOn(l, "V1"), 4);
    l.cubit->redo();
    l.expectAcceptedAndEqual("the cut redone");
    EXPECT_EQ(editsOf(l.s()), cut);
    EXPECT_DOUBLE_EQ(lengthOn(l, "V1"), 3);
    // Restored once, undone: the cut stands again, and restoring it again puts back one second only.
    ASSERT_EQ(l.s().transcriptEdits->size(), 1u);
    l.cubit->restoreTranscriptEdit((*l.s().transcriptEdits)[0]->id, 1);
    l.cubit->undo();
    ASSERT_EQ(editsOf(l.s()), cut);
    l.cubit->restoreTranscriptEdit((*l.s().transcriptEdits)[0]->id, 1);
    l.expectAcceptedAndEqual("restored again");
    EXPECT_DOUBLE_EQ(lengthOn(l, "V1"), 4);
    EXPECT_DOUBLE_EQ(lengthOn(l, "A1"), 4);
}

// Clip notes and mixer values are set first, then the clip or track that carries them is removed.
// An undo that rebuilt the object from the engine's document alone would return it without them,
// which the comparison of whole values shows.
TEST(TimelineBeside, UndoAndRedoGiveBackClipNotesAndTrackMixerValues) {
    Linked l;
    l.settle(l.cubit->addMediaClip("take", take(), true, 2));
    l.settle(l.cubit->addMediaClip("other", other(), true, 2));
    const std::string a = l.clipAt("V1", 0), aa = l.clipAt("A1", 0);
    ASSERT_TRUE(l.at(a)->groupId);
    EXPECT_EQ(l.at(a)->groupId, l.at(aa)->groupId);

    // A single undo and redo of adding media keeps picture and sound together.
    l.cubit->undo();
    l.cubit->redo();
    // The second pair stands at 2 s, right after the first. Its ids are looked up only after the
    // redo, so the check does not depend on a redone clip keeping the id it had.
    const std::string b = l.clipAt("V1", 2), bb = l.clipAt("A1", 2);
    ASSERT_TRUE(l.at(b)->groupId);
    EXPECT_EQ(l.at(b)->groupId, l.at(bb)->groupId);

    l.cubit->addClipMarker(a, MarkerCategory::todo, "look", 0.5);
    l.cubit->toggleClipEnabled(a);
    // The colour label is applied to the selection and takes no clip id, so the clip has to be
    // selected first. The marker and the switch name their clip directly.
    l.cubit->select(a);
    l.cubit->setClipColorLabel(kLabelColours[2].argb);
    // A copy of the clip's value, not a handle to it, to be held against the clip that the undo
    // brings back after this one is gone.
    const auto before = *l.at(a);
    EXPECT_FALSE(before.enabled);
    l.cubit->select(a);
    l.cubit->removeSelected();
    ASSERT_FALSE(l.at(a));
    // Only the picture was selected. Its sound goes with it because the two share a group, and one
    // undo has to bring both back under the same group id.
    ASSERT_FALSE(l.at(aa));
    l.cubit->undo();
    l.expectAcceptedAndEqual("the removal undone");
    ASSERT_TRUE(l.at(a));
    EXPECT_EQ(*l.at(a), before);
    EXPECT_EQ(l.at(aa)->groupId, before.groupId);

    const std::string a1 = l.track("A1");
    l.cubit->setTrackVolume(a1, 1.5);
    l.cubit->setTrackPan(a1, -0.5);
    l.cubit->addTrackPanPoint(a1, 0, -0.5);
    const auto mixer = *l.s().trackById(a1);
    l.cubit->removeTrack(a1);
    ASSERT_FALSE(l.s().trackById(a1));
    l.cubit->undo();
    ASSERT_TRUE(l.s().trackById(a1));
    EXPECT_EQ(*l.s().trackById(a1), mixer);
    // A second round over the same step: the first undo may succeed on values still at hand, while
    // this one needs the redone removal to have kept them as well.
    l.cubit->redo();
    l.cubit->undo();
    EXPECT_EQ(*l.s().trackById(a1), mixer);
}

// One clip moved, then a change of its notes alone: each is a step of its own.
struct NoteEdit {
    const char* what;
    // Runs the change on `clip`. `other` is a second clip on the timeline, which only the grouping
    // case uses.
    std::function<void(TimelineCubit&, const std::string& clip, const std::string& other)> run;
    // Has to be false before `run` and true after it. The undo check relies on both, so a new case
    // needs a clip that does not carry the note from the start.
    std::function<bool(const TimelineClip&)> changed;
};

std::vector<NoteEdit> noteEdits() {
    return {
        {"switched off", [](TimelineCubit& c, const std::string& clip, const std::string&) { c.toggleClipEnabled(clip); },
         [](const TimelineClip& c) { return !c.enabled; }},
        {"grouped",
         [](TimelineCubit& c, const std::string& clip, const std::string& other) {
             // Grouping works on the selection and needs both clips in it, which is why this case
             // takes the second clip.
             c.selectMany(IdSet{clip, other});
             c.groupSelected();
         },
         [](const TimelineClip& c) { return c.groupId.has_value(); }},
        {"coloured",
         [](TimelineCubit& c, const std::string& clip, const std::string&) {
             c.select(clip);
             c.setClipColorLabel(kLabelColours[0].argb);
         },
         [](const TimelineClip& c) { return c.colorLabel.has_value(); }},
        {"marked", [](TimelineCubit& c, const std::string& clip, const std::string&) { c.addClipMarker(clip, MarkerCategory::general, "m", 0.2); },
         [](const TimelineClip& c) { return !c.markers.empty(); }},
    };
}

// A committed edit of the clip, then the note change: two steps, taken back one at a time.
void noteEditsAreSteps(TimelineCubit& cubit, const std::string& clip, const std::string& other, const NoteEdit& e) {
    // Looks the clip up in the current state each time, since an edit or an undo puts a new state
    // in place and a clip fetched earlier would still show the old values.
    auto at = [&] { return byId(*cubit.current().clips, clip); };
    cubit.setClipGain(clip, 0.5);
    ASSERT_TRUE(at());
    // The gain edit has to have taken effect before the note changes. It is the step below, and
    // without it the first undo could swallow both changes and nothing would show it.
    ASSERT_EQ(at()->gain, 0.5);
    e.run(cubit, clip, other);
    ASSERT_TRUE(at());
    ASSERT_TRUE(e.changed(*at()));
    cubit.undo();
    ASSERT_TRUE(at());
    EXPECT_FALSE(e.changed(*at())) << "the undo takes the note change back";
    EXPECT_EQ(at()->gain, 0.5) << "and leaves the earlier edit";
    cubit.redo();
    ASSERT_TRUE(at());
    EXPECT_TRUE(e.changed(*at()));
    EXPECT_EQ(at()->gain, 0.5);
    // Two undos for two steps: the first takes the note change back again, the second the gain,
    // which returns from 0.5 to its initial 1.
    cubit.undo();
    cubit.undo();
    ASSERT_TRUE(at());
    EXPECT_FALSE(e.changed(*at()));
    EXPECT_EQ(at()->gain, 1);
}

// The engine's title generator draws the text alone: the text's gradient and the objects are
// kept beside it, through Apply, undo, a cut, Save and reopen.
TEST(TimelineBeside, ATitlesGradientAndObjectsComeBackAfterApplyUndoAndReopen) {
    // The title is first added with its text alone and only then given the gradient and the three
    // objects, so that updateTitle is what has to carry them. The path from there is undo, redo,
    // save, two reopenings and a cut.
    TitleSpec drawn{.text = "Hello World", .gradient = true, .gradientColor = 0xFF43A047};
    drawn.items = {{.type = TitleItemType::rect, .x = 100, .y = 80, .w = 500, .h = 120, .color = 0xFF1E88E5},
                   {.type = TitleItemType::ellipse, .x = 900, .y = 600, .color = 0x80FFFFFF, .z = 2, .gradient = true,
                    .gradientColor = 0xFF8E24AA},
                   {.type = TitleItemType::image, .x = 20, .y = 20, .w = 64, .h = 48, .imagePath = logo()}};
    auto kept = [](const TimelineClip& c) {
        // A clip that has lost its title is reported here and yields empty values, so the
        // comparison fails as well instead of the test reading through a missing title.
        EXPECT_TRUE(c.title);
        return c.title ? std::tuple{c.title->text, c.title->gradient, c.title->gradientColor, c.title->items}
                       : std::tuple{std::string(), false, std::uint32_t{0}, std::vector<TitleItem>{}};
    };
    const auto want = std::tuple{drawn.text, drawn.gradient, drawn.gradientColor, drawn.items};
    // The same title with the gradient switched off and the last object, the image, dropped. The
    // gradient's colour stays, so `less` still expects it: switching the gradient off must not
    // forget the colour.
    TitleSpec fewer = drawn;
    fewer.gradient = false;
    fewer.items.pop_back();
    const auto less = std::tuple{fewer.text, false, fewer.gradientColor, fewer.items};

    ProjectSnapshot file;
    {
        Linked l;
        l.cubit->setActiveTrack(l.track("V2"));
        l.cubit->addTitleClip({.text = "Hello World"}, 1);
        ASSERT_EQ(l.s().clips->size(), 1u);
        const std::string id = (*l.s().clips)[0]->id;
        l.cubit->updateTitle(id, drawn);
        l.expectAcceptedAndEqual("the title applied");
        EXPECT_EQ(kept(*l.at(id)), want);
        // A change of the objects alone is an undo step of its own.
        l.cubit->updateTitle(id, fewer);
        EXPECT_EQ(kept(*l.at(id)), less);
        l.cubit->undo();
        EXPECT_EQ(kept(*l.at(id)), want);
        l.cubit->redo();
        EXPECT_EQ(kept(*l.at(id)), less);
        l.cubit->undo();
        l.expectAcceptedAndEqual("undone");
        EXPECT_EQ(kept(*l.at(id)), want);
        file = saved(l.s());
    }
    // The second round opens what the first one saved. A value that survives the first reading but
    // is no longer written from a restored title would be lost only then.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "reopened" : "reopened from the reopened project's save");
        Linked l;
        reopen(l, file);
        l.expectAcceptedAndEqual("reopened");
        ASSERT_EQ(l.s().clips->size(), 1u);
        EXPECT_EQ(kept(*(*l.s().clips)[0]), want);
        file = saved(l.s());
    }
    // Both pieces of a cut title keep them.
    Linked l;
    reopen(l, file);
    // The title starts at 1 s, so a cut at 2.5 s falls inside it and leaves two clips, each of
    // which has to hold the full gradient and object list.
    l.cubit->splitAtPositions({2.5});
    l.expectAcceptedAndEqual("cut");
    ASSERT_EQ(l.s().clips->size(), 2u);
    for (const auto& c : *l.s().clips) EXPECT_EQ(kept(*c), want);
}

TEST(TimelineBeside, ANoteChangeIsAnUndoStepOfItsOwnInBothModes) {
    for (const auto& e : noteEdits()) {
        SCOPED_TRACE(e.what);
        {
            SCOPED_TRACE("engine");
            Linked l;
            // Both clips go in without sound. Media added with sound gets a group at once, and
            // then the grouping case would count as changed before it ran and its undo could not
            // clear it.
            l.settle(l.cubit->addMediaClip("take", take(), false, 2));
            l.settle(l.cubit->addMediaClip("other", other(), false, 2));
            noteEditsAreSteps(*l.cubit, l.clipAt("V1", 2), l.clipAt("V1", 0), e);
            l.expectAcceptedAndEqual(e.what);
        }
        {
            SCOPED_TRACE("local");
            pyrane::core::VirtualEventLoop loop;
            // Without a project behind it the cubit works on its own state, so undo here relies on
            // the cubit's history alone. The clips are committed directly, back to back at 0 and 2
            // s, in the same layout as with the engine.
            TimelineCubit cubit(nullptr, loop);
            const std::string v1 = edit_test::trackLabelled(cubit.current(), "V1");
            cubit.commit(makeList<TimelineClip>({share(edit_test::clipOf("a", v1, 0, 2)), share(edit_test::clipOf("b", v1, 2, 2))}));
            noteEditsAreSteps(cubit, "b", "a", e);
        }
    }
}

// One second of a plain colour with a tone, for telling the clips of an export apart.
const fs::path& colours() {
    // Made at the first call and kept for the whole process, so the encoding runs once however
    // many tests ask for it. The process id in the name keeps test programs running side by side
    // out of each other's files.
    static const MediaFolder folder{[] {
        const fs::path f = fs::temp_directory_path() / ("switched_off_" + std::to_string(getpid()));
        fs::create_directories(f);
        for (const char* colour : {"red", "blue"}) {
            const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=c=" + std::string(colour) +
                                    ":size=64x48:rate=25:duration=1 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
                                    "-ac 2 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p -c:a libopus '" +
                                    (f / (std::string(colour) + ".webm")).string() + "'";
            // A failed encoding is recorded here, with the command that failed, but the folder is
            // still returned. Callers find out through their own checks.
            EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
        return f;
    }()};
    return folder.path;
}

// The picture's middle pixel at a time, as red, green and blue.
std::array<int, 3> pixelAt(const fs::path& file, double seconds) {
    std::ostringstream cmd;
    // Scaling the frame to 1 by 1 makes ffmpeg write exactly one pixel, three bytes. As the clips
    // are of a single colour, that pixel speaks for the whole frame.
    cmd << "ffmpeg -nostdin -hide_banner -loglevel error -ss " << seconds << " -i '" << file.string()
        << "' -frames:v 1 -vf scale=1:1 -f rawvideo -pix_fmt rgb24 -";
    const std::string rgb = shell(cmd.str());
    // Past the end of the file ffmpeg gives no frame and so no bytes. The failure is noted and -1
    // returned, a value no real pixel can have.
    if (rgb.size() < 3) {
        ADD_FAILURE() << "no picture at " << seconds;
        return {-1, -1, -1};
    }
    // char may be signed, and then a red of 200 would come out as -56 and fail the comparison with
    // 150. The cast to unsigned char keeps the range at 0 to 255.
    return {static_cast<unsigned char>(rgb[0]), static_cast<unsigned char>(rgb[1]), static_cast<unsigned char>(rgb[2])};
}

// A figure of ffmpeg's volume detection over a stretch of the sound after `filters`, in dB of full scale.
double detected(const fs::path& file, double from, double length, const std::string& filters, const std::string& figure) {
    std::ostringstream cmd;
    // `filters` is put straight before volumedetect, so it is either empty or ends in a comma.
    // ffmpeg logs the figures to stderr, hence the redirection, and at its normal log level, so
    // this command does not lower it as the others do.
    cmd << "ffmpeg -nostdin -hide_banner -ss " << from << " -t " << length << " -i '" << file.string() << "' -vn -af '"
        << filters << "volumedetect' -f null - 2>&1";
    const std::string out = shell(cmd.str());
    const auto at = out.find(figure + ": ");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no sound measured: " << out;
        return 0;
    }
    // Skips the figure's name and the colon and space after it. From "max_volume: -30.1 dB" the
    // number starts right there, and stod stops at the space before dB, giving -30.1.
    return std::stod(out.substr(at + figure.size() + 2));
}

// The loudest sample of a stretch of the sound.
double loudestIn(const fs::path& file, double from, double length) { return detected(file, from, length, "", "max_volume"); }

// The project exported to a small webm, as the render queue does.
fs::path exported(Linked& l, const std::string& name) {
    // The export lands beside the coloured clips. A name used again, as in the mixer test, means
    // the same path, so each file has to be measured before the next export under that name.
    const fs::path out = colours() / name;
    const Json webm = {{"container", "webm"}, {"video", {{"codec", "vp9"}, {"quality", 20}}}, {"audio", {{"codec", "opus"}}}};
    auto job = eng::LiveRenderJob::start(engine(), webm, out.string(), l.project->session());
    const auto limit = std::chrono::steady_clock::now() + kPatience;
    while (job->status().running && std::chrono::steady_clock::now() < limit) {
        // The export runs beside the test while this thread owns the loop. Turning the loop on
        // each round lets anything posted to it go on, and the time limit keeps a stuck export
        // from hanging the test.
        l.loop.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(job->status().success) << name;
    // The job's release is waited for before the path is returned, so callers open the file only
    // when the job has let go of it.
    l.settle(job->release());
    return out;
}

// The mean level of one channel of a stretch of the sound.
double channelLevel(const fs::path& file, int channel, double from, double length) {
    // The pan filter picks out one input channel as mono before measuring. For channel 1 the chain
    // reads "pan=mono|c0=c1,volumedetect", which gives the right channel alone.
    return detected(file, from, length, "pan=mono|c0=c" + std::to_string(channel) + ",", "mean_volume");
}

TEST(TimelineBeside, AnExportShowsAndPlaysTheNeighboursOfASwitchedOffClipAndNotTheClip) {
    Linked l;
    const std::string red = (colours() / "red.webm").string(), blue = (colours() / "blue.webm").string();
    // Three clips of one second follow each other: red from 0 to 1, blue from 1 to 2, red from 2
    // to 3, each with its tone on A1. The middle pair is the one to be switched off.
    l.settle(l.cubit->addMediaClip("red", red, true, 1));
    l.settle(l.cubit->addMediaClip("blue", blue, true, 1));
    l.settle(l.cubit->addMediaClip("red", red, true, 1));
    const std::string picture = l.clipAt("V1", 1), sound = l.clipAt("A1", 1);
    l.cubit->setClipGain(sound, 0.8);
    // Picture and sound are switched one by one although they share a group, because the switch
    // acts on just the clip it names.
    l.cubit->toggleClipEnabled(picture);
    l.cubit->toggleClipEnabled(sound);
    l.cubit->setProjectSize(160, 90);
    l.expectAcceptedAndEqual("switched off");
    EXPECT_FALSE(l.at(picture)->enabled);
    EXPECT_EQ(l.at(sound)->gain, 0.8) << "the clip keeps its own gain for when it is switched on";

    const fs::path out = exported(l, "export.webm");
    // exported() only records a failure and still returns a path. Stopping here keeps the probing
    // below from piling errors about a broken file on top of the real one.
    ASSERT_FALSE(HasFailure());

    const Json probed = Json::parse(shell("ffprobe -v error -show_streams -show_format -of json '" + out.string() + "'"));
    ASSERT_EQ(probed["streams"].size(), 2u) << probed.dump();
    // ffprobe gives the duration as text, so it is converted. It has to stay near 3 s: the
    // switched-off clip keeps its second and the red clip after it does not move up.
    EXPECT_NEAR(std::stod(probed["format"].value("duration", "0")), 3, 0.1);
    // The middles of the two red clips. The sound is measured from t - 0.3 for 0.6 s, for example
    // 0.2 to 0.8, which stays clear of the joins where the neighbour's sound could bleed in.
    for (double t : {0.5, 2.5}) {
        const auto p = pixelAt(out, t);
        EXPECT_GT(p[0], 150) << t;
        EXPECT_LT(p[2], 80) << t;
        EXPECT_GT(loudestIn(out, t - 0.3, 0.6), -30) << t;
    }
    // At 1.5 s the blue clip would show. Both red and blue have to be dark, so neither the clip
    // itself nor a stretched neighbour fills the gap.
    const auto middle = pixelAt(out, 1.5);
    EXPECT_LT(middle[2], 40) << "the switched-off blue clip shows";
    EXPECT_LT(middle[0], 40);
    EXPECT_LT(loudestIn(out, 1.2, 0.6), -60) << "the switched-off clip plays";

    // Switched on again, the clip is back with its gain.
    l.cubit->toggleClipEnabled(picture);
    l.cubit->toggleClipEnabled(sound);
    l.expectAcceptedAndEqual("switched on");
    const Json* clip = &l.live->mirror().find(sound)->json;
    EXPECT_EQ(clip->at("gain"), Json::parse(R"({"static":0.8})"));
    // The engine may leave the opacity out or write it as 1.0. The default makes both count as
    // fully visible.
    EXPECT_EQ(l.live->mirror().find(picture)->json.value("opacity", Json{{"static", 1.0}}), Json::parse(R"({"static":1.0})"));
}

// The mixer of a track is heard in an export: the fader, the pan, the equaliser and the volume
// envelope, each against the same export without it; undone, the engine's track goes back; saved
// and reopened, the values and the sound come back with the engine holding each effect once.
TEST(TimelineBeside, TheTrackMixerIsHeardInAnExportAndComesBackAfterReopening) {
    Linked l;
    const std::string red = (colours() / "red.webm").string(), blue = (colours() / "blue.webm").string();
    l.settle(l.cubit->addMediaClip("red", red, true, 1));
    l.settle(l.cubit->addMediaClip("blue", blue, true, 1));
    l.cubit->setProjectSize(160, 90);
    std::string a1 = l.track("A1");
    // Envelope points are placed in frames, while the test thinks in seconds. The rate is read
    // from the timeline's grid and not assumed.
    const double fps = static_cast<double>(l.cubit->grid().num) / static_cast<double>(l.cubit->grid().den);
    auto level = [](const fs::path& f, int channel, double from) { return channelLevel(f, channel, from, 0.5); };
    // Reads the effects the engine holds on the track, not those the state claims. A track listed
    // in the sequence may have its own object in the mirror, which is preferred; otherwise the
    // entry itself is used. a1 is captured by reference, so the helper follows when the track gets
    // a new id further down.
    auto trackEffects = [&] {
        const Json* seq = l.live->sequence(l.sequenceId());
        for (const auto& e : seq ? seq->value("tracks", Json::array()) : Json::array()) {
            const auto* o = e.contains("id") ? l.live->mirror().find(e["id"].get<std::string>()) : nullptr;
            const Json& t = o ? o->json : e;
            if (t.value("id", "") == a1) return t.value("effects", Json::array());
        }
        // Reached when the track is not found, and it looks the same as a track without effects.
        // The checks that expect an empty list are therefore paired with one that compares the
        // track itself.
        return Json::array();
    };
    const fs::path plain = exported(l, "mixer_plain.webm");
    ASSERT_FALSE(HasFailure());
    const double base[2] = {level(plain, 0, 0.2), level(plain, 1, 0.2)};
    // The later checks ask for a channel to be 40 dB below this level, which means something only
    // if the tone is clearly there to begin with.
    ASSERT_GT(base[0], -40);

    struct Case {
        const char* what;
        std::function<void()> set;
        // Expected change of left and right in dB against the plain export, early and late.
        std::array<double, 4> change;
        // Leeway in dB around the expected change. A fader of 0.25 gives 20 * log10(0.25), about
        // -12.04 dB, well within 1.5. The shelf gets 3, since its effect on the tone depends on
        // the filter's slope.
        double tolerance;
    } cases[] = {
        {"the fader at -12 dB", [&] { l.cubit->setTrackVolume(a1, 0.25); }, {-12, -12, -12, -12}, 1.5},
        {"the pan full left", [&] { l.cubit->setTrackPan(a1, -1); }, {0, -60, 0, -60}, 1.5},
        {"a low shelf cut of 24 dB above the tone",
         [&] {
             // The shelf's corner goes to 2000 Hz, far above the 440 Hz tone, so that nearly the
             // whole cut of 24 dB reaches it. With a corner close to the tone only part of the cut
             // would be heard.
             l.cubit->setTrackEqShape(a1, 2000, std::nullopt, std::nullopt, std::nullopt);
             l.cubit->setTrackEq(a1, -24, std::nullopt, std::nullopt);
         },
         {-22, -22, -22, -22}, 3},
        {"a volume envelope from full to a quarter",
         [&] {
             // At 25 frames a second the points fall on frames 0, 23, 28 and 50. The slide from
             // full to a quarter thus lies between 0.92 and 1.12 s, outside both measured
             // stretches, 0.2 to 0.7 s and 1.3 to 1.8 s.
             l.cubit->addTrackVolPoint(a1, 0, 1);
             l.cubit->addTrackVolPoint(a1, std::round(0.9 * fps), 1);
             l.cubit->addTrackVolPoint(a1, std::round(1.1 * fps), 0.25);
             l.cubit->addTrackVolPoint(a1, std::round(2 * fps), 0.25);
         },
         {0, 0, -12, -12}, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TimelineTrack before = *l.s().trackById(a1);
        c.set();
        l.expectAcceptedAndEqual(c.what);
        // Without an effect on the engine's track a setting would live in the state alone, and the
        // empty list expected after the undo would prove nothing.
        EXPECT_FALSE(trackEffects().empty());
        const fs::path out = exported(l, "mixer.webm");
        ASSERT_FALSE(HasFailure());
        // Left and right early, then left and right late, in the order of `change`. An index
        // modulo 2 therefore gives the channel, and an index below 2 means early.
        const double got[4] = {level(out, 0, 0.2), level(out, 1, 0.2), level(out, 0, 1.3), level(out, 1, 1.3)};
        for (int i = 0; i < 4; ++i) {
            const double want = base[i % 2] + c.change[static_cast<std::size_t>(i)];
            // An expected change of -60 stands for silence, which has no exact level after
            // encoding. Such a channel has to be at least 40 dB down; the others have to meet
            // their figure.
            if (c.change[static_cast<std::size_t>(i)] <= -60) EXPECT_LT(got[i], base[i % 2] - 40) << "channel " << i % 2;
            else EXPECT_NEAR(got[i], want, c.tolerance) << "channel " << i % 2 << (i < 2 ? " early" : " late");
        }
        // Undone step by step, the track is as it was and the engine holds no mixer effect.
        while (!(*l.s().trackById(a1) == before) && l.s().canUndo) l.cubit->undo();
        // The cases take different numbers of steps, one for the fader and several for the
        // envelope, so the loop above undoes until the track matches. If it runs out of steps
        // first, this check reports it.
        EXPECT_EQ(*l.s().trackById(a1), before);
        EXPECT_EQ(trackEffects(), Json::array());
        l.expectAcceptedAndEqual("undone");
    }

    // Several values together for the save: a fader of 0.5, about -6 dB, the pan full left and a
    // lift of the high band. The lift hardly touches a 440 Hz tone, so the left channel is
    // expected about 6 dB under the plain export.
    l.cubit->setTrackVolume(a1, 0.5);
    l.cubit->setTrackPan(a1, -1);
    l.cubit->setTrackEq(a1, std::nullopt, std::nullopt, 6);
    // Points are added to the pan and the equaliser as well. They must become part of the effects
    // already there, so the count below stays at three.
    l.cubit->addTrackPanPoint(a1, 0, -1);
    l.cubit->addTrackEqPoint(a1, EqBand::high, 10, 6);
    const TimelineTrack made = *l.s().trackById(a1);
    ASSERT_EQ(trackEffects().size(), 3u) << trackEffects().dump();
    const fs::path before = exported(l, "mixer_made.webm");
    ASSERT_FALSE(HasFailure());
    const double heard[2] = {level(before, 0, 0.2), level(before, 1, 0.2)};
    EXPECT_NEAR(heard[0], base[0] - 6, 2);
    EXPECT_LT(heard[1], base[1] - 40);

    const auto file = saved(l.s());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "reopened" : "reopened twice");
        // Both rounds restore the same file into the timeline that is already open. A restore that
        // added its effects to those in place would end up with more than three.
        reopen(l, file);
        l.expectAcceptedAndEqual("reopened");
        const auto back = l.s().trackById(l.track("A1"));
        ASSERT_TRUE(back);
        TimelineTrack same = made;
        // A track may get a new id when a project is opened, so the id is taken over before the
        // comparison and everything else has to be equal.
        same.id = back->id;
        EXPECT_EQ(*back, same);
        // Keeps trackEffects() on the reopened track. With the old id it would find nothing and
        // return an empty list.
        a1 = back->id;
        EXPECT_EQ(trackEffects().size(), 3u) << trackEffects().dump();
        // The mixer's effects belong on the track. Had the restore handed them to the clips, the
        // export could still sound right while the clips gained effects the user never set.
        for (const auto& c : *l.s().clips) EXPECT_TRUE(c->effects.empty()) << c->label;
        const fs::path again = exported(l, "mixer_again.webm");
        ASSERT_FALSE(HasFailure());
        EXPECT_NEAR(level(again, 0, 0.2), heard[0], 0.5);
        EXPECT_LT(level(again, 1, 0.2), base[1] - 40);
    }
}

// A file moved away: at open its clip stays offline on its track and the notice names the file,
// once; put back, the clip is placed again without reopening, and undo does not take it away.
// Both a file the session never imported and one it imported before it went.
TEST(TimelineBeside, MissingMediaIsNamedOnceAtOpenAndItsClipComesBackWithTheFile) {
    for (const bool importedBefore : {false, true}) {
        SCOPED_TRACE(importedBefore ? "imported earlier in the session" : "first seen at open");
        const fs::path moved = media() / "moved.webm";
        fs::copy_file(take(), moved, fs::copy_options::overwrite_existing);
        Linked first;
        first.settle(first.cubit->addMediaClip("here", other(), false, 2));
        first.settle(first.cubit->addMediaClip("moved", moved.string(), false, 2));
        ASSERT_EQ(first.clipsOn("V1"), 2u);
        const ProjectSnapshot file = saved(first.s());
        std::optional<Linked> fresh;
        // Either the session that made the project, which has already imported the file, or a new
        // one that never saw it. The optional is filled only in the second case, so no spare
        // timeline is running in the first.
        Linked& l = importedBefore ? first : fresh.emplace();
        std::vector<TimelineNotice> notices;
        auto listening = l.cubit->notices().listen([&](const TimelineNotice& n) { notices.push_back(n); });
        // Removed after the save and before the reopening, so the snapshot names a file that is
        // gone by the time it is restored.
        fs::remove(moved);

        reopen(l, file);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, NoticeKind::missing);
        EXPECT_EQ(notices[0].paths, std::vector<std::string>{moved.string()});
        ASSERT_EQ(l.s().offlineClips->size(), 1u);
        const auto& offline = *(*l.s().offlineClips)[0];
        EXPECT_EQ(offline.path, moved.string());
        EXPECT_TRUE(l.s().isOffline(offline));
        EXPECT_EQ(offline.trackId, l.track("V1")) << "kept on its track";
        EXPECT_EQ(l.clipsOn("V1"), 1u);
        EXPECT_EQ(*l.s().missingMedia, std::vector<std::string>{moved.string()});
        // One clip on the timeline and one offline. The file has to hold both, or saving while a
        // disk is away would drop the second.
        EXPECT_EQ(saved(l.s()).clips->size(), 2u) << "the project file keeps it";
        // Looked for again while missing, it is not said again.
        l.loop.advance(kMediaRecheck);
        // The disk answers from a worker; the next look is planned once it has.
        EXPECT_TRUE(l.loop.runUntil([] { return pyrane::core::backgroundWorkersRunning() == 0; }, kPatience));
        EXPECT_EQ(notices.size(), 1u);
        EXPECT_EQ(l.s().offlineClips->size(), 1u);

        // Without the overwrite option the copy fails if the target exists, so this line also
        // confirms that the file was really gone until now.
        fs::copy_file(take(), moved);
        l.loop.advance(kMediaRecheck);
        EXPECT_TRUE(l.loop.runUntil([&] { return l.s().offlineClips->empty(); }, kPatience)) << "placed again";
        l.expectAcceptedAndEqual("the clip back with its file");
        EXPECT_TRUE(l.s().missingMedia->empty());
        EXPECT_EQ(l.clipsOn("V1"), 2u);
        EXPECT_EQ(notices.size(), 1u);
        l.cubit->undo();
        // The return of the clip is not a step of the user's. Were it recorded as one, this undo
        // would remove a clip the project had from the start.
        EXPECT_EQ(l.clipsOn("V1"), 2u) << "undo does not take the returned clip away";
        EXPECT_EQ(saved(l.s()).clips->size(), 2u);
        fs::remove(moved);
    }
}

// A composition whose clip is offline at open stays in every save, and goes with its clip when the
// file is back.
TEST(TimelineBeside, ACompositionOfAnOfflineClipIsKeptAndComesBackWithItsFile) {
    const fs::path camera = media() / "camera.webm";
    fs::copy_file(take(), camera, fs::copy_options::overwrite_existing);
    ProjectSnapshot file;
    TimelineComposition made;
    // Describes a composition in terms that survive a reopening: the label of its track, not the
    // id, and times as whole 25ths of a second, so 1 s is 25 and tiny rounding differences fall
    // away. A track that cannot be found reads "none" and fails the comparison.
    auto where = [](const Linked& l, const TimelineComposition& c) {
        return std::tuple{l.s().trackById(c.trackId) ? l.s().trackById(c.trackId)->label : std::string("none"),
                          std::lround(c.start * 25), std::lround(c.duration * 25), c.type, c.reverse, c.inverted};
    };
    std::tuple<std::string, long, long, ClipTransitionType, bool, bool> want;
    {
        Linked l;
        l.settle(l.cubit->addMediaClip("phone", other(), false, 4));
        // The camera clip lies on V2 from 1 s, over the phone clip on V1 that runs from 0 to 4 s,
        // so there is a picture below for the composition to work on.
        l.settle(l.cubit->dropFromBin(false, "camera", camera.string(), l.track("V2"), 1, 2));
        ASSERT_TRUE(l.cubit->addComposition(l.clipAt("V2", 1)));
        ASSERT_EQ(l.s().compositions->size(), 1u);
        want = where(l, *(*l.s().compositions)[0]);
        file = saved(l.s());
    }
    fs::remove(camera);
    Linked l;
    reopen(l, file);
    ASSERT_EQ(l.s().offlineClips->size(), 1u);
    EXPECT_TRUE(l.s().compositions->empty());
    ASSERT_EQ(l.s().offlineCompositions->size(), 1u);
    EXPECT_EQ(where(l, *(*l.s().offlineCompositions)[0]), want) << "kept on its track";
    // An edit meanwhile, then the save a recovery copy makes: the composition is in it.
    l.cubit->setClipGain(l.clipAt("V1", 0), 0.5);
    const ProjectSnapshot away = saved(l.s());
    ASSERT_EQ(away.compositions->size(), 1u);
    ASSERT_EQ(away.clips->size(), 2u);

    fs::copy_file(take(), camera);
    l.loop.advance(kMediaRecheck);
    // Waits for both lists to empty. The composition needs its clip, so seeing the clip back is
    // not yet enough to look at the compositions.
    EXPECT_TRUE(l.loop.runUntil([&] { return l.s().offlineClips->empty() && l.s().offlineCompositions->empty(); }, kPatience));
    l.expectAcceptedAndEqual("the clip back with its file");
    ASSERT_EQ(l.s().compositions->size(), 1u);
    EXPECT_EQ(where(l, *(*l.s().compositions)[0]), want);
    EXPECT_EQ(saved(l.s()).compositions->size(), 1u);

    // Reopened while the file is missing again, from the save made while it was away.
    fs::remove(camera);
    // A third timeline opens the save made while the file was away. That save was itself written
    // from an offline composition, so this proves that a second pass through a file loses nothing.
    Linked again;
    reopen(again, away);
    ASSERT_EQ(again.s().offlineCompositions->size(), 1u);
    EXPECT_EQ(saved(again.s()).compositions->size(), 1u);
}

TEST(TimelineBeside, AnOfflineClipFindsItsTrackAfterSaveAndReopenOnceItsFileIsThere) {
    const fs::path missing = media() / "later.webm";
    fs::remove(missing);
    ProjectSnapshot file;
    {
        Linked l;
        std::vector<Ptr<TimelineTrack>> tracks;
        for (auto [id, label, kind] : {std::tuple{"v1", "V1", TrackKind::video}, std::tuple{"a1", "A1", TrackKind::audio}}) {
            TimelineTrack t;
            t.id = id;
            t.label = label;
            t.kind = kind;
            tracks.push_back(share(std::move(t)));
        }
        TimelineClip here = edit_test::clipOf("c1", "v1", 0, 1), later = edit_test::clipOf("c2", "v1", 1, 1);
        here.path = take();
        later.path = missing.string();
        // The document is handed to restore() directly, with the track ids "v1" and "a1" chosen
        // here and no transcript edits given.
        l.settle(l.cubit->restore(makeList(std::move(tracks)), makeList<TimelineClip>({share(here), share(later)}),
                                  emptyList<Guide>(), emptyList<TimelineComposition>(), emptyList<RangeMarker>()));
        ASSERT_EQ(l.s().offlineClips->size(), 1u);
        // The clip's track id has to name a track of the open project, even if the restore gave
        // the tracks other ids than the document had. Otherwise the next save would hold a clip on
        // a track that does not exist.
        EXPECT_TRUE(l.s().trackById((*l.s().offlineClips)[0]->trackId)) << "saved on a track of the project";
        file = saved(l.s());
        // Saved and reopened while the file is still missing, it stays offline on its track.
        reopen(l, file);
        ASSERT_EQ(l.s().offlineClips->size(), 1u);
        EXPECT_TRUE(l.s().trackById((*l.s().offlineClips)[0]->trackId));
        // Replaces the first save, so the final reopening works from a file that has been through
        // the offline state twice.
        file = saved(l.s());
    }
    fs::copy_file(take(), missing);
    Linked l;
    reopen(l, file);
    l.expectAcceptedAndEqual("reopened with the file there");
    EXPECT_TRUE(l.s().offlineClips->empty());
    EXPECT_EQ(l.clipsOn("V1"), 2u);
    fs::remove(missing);
}

TEST(TimelineBeside, EditsOntoATakenPlaceAreRefusedWithANoticeInBothModes) {
    struct Case {
        const char* what;
        // `settle` waits for a task in the way each mode needs. The two cases here finish at once
        // and ignore it, but a case that returns a task can use it.
        std::function<void(TimelineCubit&, const std::function<void(Task<>)>&, const std::string& clip)> run;
    } cases[] = {
        // A paste onto a taken place goes to the first free time instead (the clip edit tests).
        {"duplicate",
         [](TimelineCubit& c, const std::function<void(Task<>)>&, const std::string& clip) {
             c.select(clip);
             c.duplicateSelected();
         }},
        {"title", [](TimelineCubit& c, const std::function<void(Task<>)>&, const std::string&) { c.addTitleClip({.text = "T"}, 0.5); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto expectRefused = [&](TimelineCubit& cubit, const std::function<void(Task<>)>& settle, const std::string& clip) {
            const auto clips = cubit.current().clips;
            // Taken before the edit, so that the check afterwards sees exactly one more notice: a
            // refusal may be neither silent nor told twice.
            const auto notices = cubit.notices().count();
            c.run(cubit, settle, clip);
            EXPECT_EQ(cubit.current().clips, clips);
            ASSERT_EQ(cubit.notices().count(), notices + 1);
            EXPECT_EQ(cubit.notices().latest()->kind, NoticeKind::refused);
        };
        {
            SCOPED_TRACE("engine");
            Linked l;
            l.settle(l.cubit->addMediaClip("take", take(), false, 2));
            l.settle(l.cubit->addMediaClip("other", other(), false, 2));
            expectRefused(*l.cubit, [&](Task<> t) { l.settle(std::move(t)); }, l.clipAt("V1", 0));
            // The place is checked in the timeline first. An entry here would mean that the edit
            // was sent and the engine had to turn it down.
            EXPECT_TRUE(l.project->refusals.empty()) << "refused before the engine is asked";
        }
        {
            SCOPED_TRACE("local");
            pyrane::core::VirtualEventLoop loop;
            TimelineCubit cubit(nullptr, loop);
            const std::string v1 = edit_test::trackLabelled(cubit.current(), "V1");
            // Clip a fills 0 to 2 s and b fills 2 to 4 s. A copy of a has no room behind it, and a
            // title at 0.5 s would land inside it.
            cubit.commit(makeList<TimelineClip>({share(edit_test::clipOf("a", v1, 0, 2)), share(edit_test::clipOf("b", v1, 2, 2))}));
            expectRefused(cubit, [&](Task<> t) { ASSERT_TRUE(loop.runUntil([&] { return t.done(); }, kPatience)); }, "a");
        }
    }
}

TEST(TimelineBeside, ARestoredDocumentNamingMissingTracksAndClipsKeepsThemAndPlacesNothingOfThem) {
    Linked l;
    std::vector<Ptr<TimelineTrack>> tracks;
    TimelineTrack v1;
    v1.id = "v1";
    v1.label = "V1";
    tracks.push_back(share(v1));
    // The group named here has no other member, and no track named "gone" exists for the next
    // clip. A document may hold such loose ends, and the restore has to get through them.
    TimelineClip kept = edit_test::clipOf("c1", "v1", 0, 2, "g-of-nobody");
    kept.path = take();
    TimelineClip stray = edit_test::clipOf("c2", "gone", 0, 1);
    stray.path = take();
    TranscriptEdit cut;
    cut.id = "tcut_3";
    cut.sourcePath = take();
    cut.srcStart = 2;
    cut.srcEnd = 3;
    cut.tlLen = 1;
    cut.atSeconds = 2;
    // Of the two clips the cut took away, one was on the missing track and one on V1, both at 2 s
    // for one second. Restoring the cut can thus place only one of them.
    TimelineClip away = edit_test::clipOf("c9", "gone", 2, 1), home = edit_test::clipOf("c8", "v1", 2, 1);
    away.path = home.path = take();
    cut.removed = {away, home};
    // The document is written and read back like a real file before it is restored, as saved()
    // does for a living timeline.
    reopen(l, [&] {
        ProjectSnapshot p;
        p.tracks = makeList(std::move(tracks));
        p.clips = makeList<TimelineClip>({share(kept), share(stray)});
        p.transcriptEdits = makeList<TranscriptEdit>({share(cut)});
        return ProjectSnapshot::fromJson(Json::parse(p.toJson().dump()));
    }());
    l.expectAcceptedAndEqual("the restore");
    ASSERT_EQ(l.s().clips->size(), 1u);
    ASSERT_EQ(l.s().offlineClips->size(), 1u);
    // The stray clip keeps the name of its missing track and is not moved to another one, so the
    // file still says where it belonged.
    EXPECT_EQ((*l.s().offlineClips)[0]->trackId, "gone");
    ASSERT_EQ(l.s().transcriptEdits->size(), 1u);
    // Saved again, nothing of it is lost.
    const auto again = saved(l.s());
    EXPECT_EQ(again.clips->size(), 2u);
    ASSERT_EQ(again.transcriptEdits->size(), 1u);
    EXPECT_EQ((*again.transcriptEdits)[0]->removed.size(), 2u);
    // The cut restored: the clip of the missing track stays away, the other comes back.
    l.cubit->restoreTranscriptEdit("tcut_3", 2);
    l.expectAcceptedAndEqual("the cut restored");
    // The clip kept from the start and the one that came back on V1. The record of the cut is used
    // up all the same, though one of its clips found no track.
    EXPECT_EQ(l.s().clips->size(), 2u);
    EXPECT_TRUE(l.s().transcriptEdits->empty());
}

// Everything of the state an undo and a redo must give back, selection and view aside.
struct Kept {
    // Held as values, so later edits cannot change a stored copy and the defaulted comparison
    // looks at every field of each clip and track.
    std::vector<TimelineClip> clips;
    std::vector<TimelineTrack> tracks;
    Json edits;
    bool operator==(const Kept&) const = default;
};

Kept keptOf(const TimelineState& s) {
    Kept k;
    for (const auto& c : *s.clips) k.clips.push_back(*c);
    // The order of the clip list says nothing about the timeline, so it is evened out by id. The
    // tracks stay as they are listed, because their order is part of what an undo has to give
    // back.
    std::sort(k.clips.begin(), k.clips.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (const auto& t : *s.tracks) k.tracks.push_back(*t);
    k.edits = editsOf(s);
    return k;
}

std::string differences(const Kept& a, const Kept& b) {
    std::ostringstream o;
    if (a.clips.size() != b.clips.size()) o << a.clips.size() << " clips against " << b.clips.size() << "; ";
    // Compares clip by clip in the sorted order. If one clip is missing, those behind it shift by
    // one and are reported too, so the counts at the front of the message are what to read first.
    for (std::size_t i = 0; i < std::min(a.clips.size(), b.clips.size()); ++i)
        if (!(a.clips[i] == b.clips[i])) o << "clip " << a.clips[i].toJson().dump() << " is now " << b.clips[i].toJson().dump() << "; ";
    if (a.tracks != b.tracks) o << "tracks differ; ";
    if (a.edits != b.edits) o << "transcript edits differ: " << a.edits.dump() << " / " << b.edits.dump();
    return o.str();
}

// The state is the engine's document: placements, tracks, and a clip switched off is transparent
// and silent there.
void expectAgree(Linked& l, const std::string& what) {
    EXPECT_EQ(l.state(), l.document()) << what;
    std::vector<std::string> tracks, onEngine = l.documentTracks();
    // Subtitle tracks are left out, as the engine's list does not hold them. Both lists are
    // sorted, so only the set of ids is compared here, not the order.
    for (const auto& t : *l.s().tracks)
        if (t->kind != TrackKind::subtitle) tracks.push_back(t->id);
    std::sort(tracks.begin(), tracks.end());
    std::sort(onEngine.begin(), onEngine.end());
    EXPECT_EQ(tracks, onEngine) << what;
    for (const auto& c : *l.s().clips) {
        const auto* o = l.live->mirror().find(c->id);
        // A failed ASSERT leaves only this helper and not the test that called it. The caller has
        // to look at HasFailure() itself before it goes on.
        ASSERT_TRUE(o) << what;
        const Json opacity = o->json.value("opacity", Json{{"static", 1.0}});
        EXPECT_EQ(opacity, Json({{"static", c->enabled ? 1.0 : 0.0}})) << what << ": " << c->id;
    }
}

// A saved document of three takes on V1, each grouped with its sound on A1, and two guides, with
// one value changed the way a damaged copy may hold it: what the engine takes is placed, a clip it
// refuses stays as it was saved, and a save and reopen holds every clip again.
TEST(TimelineBeside, ARestoreTheEngineRefusesInPartPlacesTheRestAndKeepsTheOddOneOffline) {
    // 5 << 20 is 5,242,880 characters.
    const std::string bigLabel(5u << 20, 'x');
    struct Case {
        const char* what;
        // Changes the JSON before it is read. Clips 0 to 2 are v1a, v1b and v1c, starting at 0, 2
        // and 4 s. Moving v1b to 1.0 overlaps v1a by one of its two seconds and can be repaired;
        // at 0.01 almost all of it is covered, so it goes offline.
        std::function<void(Json&)> odd;
        const char* offline;  // the clip kept offline, none when all are placed
    } cases[] = {
        {"the unchanged document", [](Json&) {}, nullptr},
        {"a take starting a hundredth after the first", [](Json& d) { d["clips"][1]["start"] = 0.01; }, "v1b"},
        {"a take starting with the first", [](Json& d) { d["clips"][1]["start"] = 0.0; }, "v1b"},
        {"a second's overlap, repaired", [](Json& d) { d["clips"][1]["start"] = 1.0; }, nullptr},
        {"a huge negative length", [](Json& d) { d["clips"][2]["duration"] = -1e308; }, "v1c"},
        {"a length beyond 32 bits", [](Json& d) { d["clips"][2]["duration"] = -2147483649.0; }, "v1c"},
        {"a 5 MB label", [&](Json& d) { d["clips"][0]["label"] = bigLabel; }, "v1a"},
        {"a track label of a NUL", [](Json& d) { d["tracks"][1]["label"] = std::string(1, '\0'); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json doc = [] {
            ProjectSnapshot p;
            std::vector<Ptr<TimelineTrack>> tracks;
            for (auto [id, label, kind] : {std::tuple{"v2", "V2", TrackKind::video}, std::tuple{"v1", "V1", TrackKind::video},
                                           std::tuple{"a1", "A1", TrackKind::audio}}) {
                TimelineTrack t;
                t.id = id;
                t.label = label;
                t.kind = kind;
                tracks.push_back(share(std::move(t)));
            }
            std::vector<Ptr<TimelineClip>> clips;
            for (const char* track : {"v1", "a1"})
                for (int i = 0; i < 3; ++i) {
                    // Gives the ids v1a to v1c and a1a to a1c, each 2 s long and starting at 0, 2
                    // and 4 s. The group number follows the index, so v1b and a1b share g1.
                    TimelineClip clip = edit_test::clipOf(std::string(track) + char('a' + i), track, 2.0 * i, 2, "g" + std::to_string(i));
                    clip.path = take();
                    clips.push_back(share(std::move(clip)));
                }
            p.tracks = makeList(std::move(tracks));
            p.clips = makeList(std::move(clips));
            p.guides = makeList<Guide>({share(Guide{1, "one"}), share(Guide{3, "two"})});
            return p.toJson();
        }();
        c.odd(doc);
        const ProjectSnapshot file = ProjectSnapshot::fromJson(Json::parse(doc.dump()));
        ASSERT_EQ(file.clips->size(), 6u);
        // Taken from the changed JSON, so the later comparison is with the damaged value as it
        // stood and not with what the reading may have made of it.
        Json oddClip;
        if (c.offline)
            for (const auto& clip : doc["clips"])
                if (clip["id"] == c.offline) oddClip = clip;

        Linked l;
        reopen(l, file);
        // Nothing the engine refused is left showing: the timeline is what it holds.
        EXPECT_EQ(l.state(), l.document());
        EXPECT_FALSE(l.s().settling);
        EXPECT_EQ(l.s().tracks->size(), 3u);
        EXPECT_EQ(l.s().guides->size(), 2u);
        EXPECT_EQ(l.s().clips->size(), c.offline ? 5u : 6u);
        ASSERT_EQ(l.s().offlineClips->size(), c.offline ? 1u : 0u);
        // With the NUL label every clip is placed, yet the restore still counts something it could
        // not put in as written. The case is recognised by "NUL" in its description, so rewording
        // that text would break this check.
        EXPECT_EQ(l.cubit->restoreShortfall() > 0, c.offline != nullptr || std::string_view(c.what).find("NUL") != std::string_view::npos);
        if (c.offline) {
            EXPECT_EQ((*l.s().offlineClips)[0]->id, c.offline);
            ASSERT_TRUE(l.cubit->notices().latest());
            EXPECT_EQ(l.cubit->notices().latest()->kind, NoticeKind::offline);
            // Just the one clip: its sound on A1 shares the group but is placed all the same.
            EXPECT_EQ(l.cubit->notices().latest()->count, 1u);
        }
        // Saved and reopened twice, every clip is there, the odd one as the copy had it.
        for (int round = 0; round < 2; ++round) {
            const ProjectSnapshot again = saved(l.s());
            ASSERT_EQ(again.clips->size(), 6u) << "round " << round;
            EXPECT_EQ(again.tracks->size(), 3u);
            EXPECT_EQ(again.guides->size(), 2u);
            if (c.offline) {
                const Json written = again.toJson();
                Json found;
                for (const auto& clip : written["clips"])
                    if (clip["id"] == c.offline) found = clip;
                // The offline clip has to be written with its odd values intact, the huge negative
                // length included. Correcting them on the way would alter the user's file without
                // a word.
                for (const char* key : {"start", "duration", "label", "path"}) EXPECT_EQ(found[key], oddClip[key]) << key;
            }
            reopen(l, again);
            EXPECT_EQ(l.s().clips->size(), c.offline ? 5u : 6u) << "round " << round;
        }
    }
}

// A media file whose name is not UTF-8 is placed or refused with the notice, never dropped
// silently, and what comes after it still goes in.
TEST(TimelineBeside, MediaNamedInBytesThatAreNoUtf8IsNeverDroppedSilently) {
    // The byte 0xFF never occurs in UTF-8. The hex escape ends before the n, which is no hex
    // digit; a letter from a to f in its place would be read as part of the number.
    const fs::path odd = media() / "bad\xffname.webm";
    fs::copy_file(take(), odd, fs::copy_options::overwrite_existing);
    Linked l;
    const auto before = l.cubit->notices().count();
    l.settle(l.cubit->addMediaClip("debug", odd.string(), true, 4));
    // Both outcomes are allowed, as the engine may or may not take such a name. Only an empty
    // timeline without a notice that carries the name byte for byte is wrong.
    if (l.s().clips->empty()) {
        ASSERT_GT(l.cubit->notices().count(), before);
        EXPECT_EQ(l.cubit->notices().latest()->kind, NoticeKind::skipped);
        EXPECT_EQ(l.cubit->notices().latest()->path, odd.string());
    }
    const auto placed = l.s().clips->size();
    l.settle(l.cubit->addMediaClip("take", take(), true, 2));
    // The ordinary take adds a picture and a sound clip, on top of whatever the odd file left
    // there.
    EXPECT_EQ(l.s().clips->size(), placed + 2);
    l.expectAcceptedAndEqual("after the odd name");
    fs::remove(odd);
}

TEST(TimelineBeside, SeededRandomEditsUndoneAndRedoneGiveBackWhatWasThere) {
    using Step = std::function<void(Linked&, std::mt19937&)>;
    // Gives an empty id when the timeline holds no clip. Some steps return early on it and others
    // pass it on, so the cubit's methods also get exercised with an id that names nothing.
    auto anyClip = [](Linked& l, std::mt19937& rng) -> std::string {
        const auto& clips = *l.s().clips;
        if (clips.empty()) return {};
        return clips[std::uniform_int_distribution<std::size_t>(0, clips.size() - 1)(rng)]->id;
    };
    auto real = [](std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    // Rounds to 25ths of a second, so 1.234 becomes 31 / 25 = 1.24 and the edits fall on whole
    // frames.
    auto frames = [](double t) { return std::round(t * 25) / 25; };
    auto endOfAll = [](Linked& l) {
        double end = 0;
        for (const auto& c : *l.s().clips) end = std::max(end, c->end());
        return end;
    };
    const std::vector<std::pair<const char*, Step>> steps = {
        {"media with sound", [&](Linked& l, std::mt19937& rng) { l.settle(l.cubit->addMediaClip("take", take(), true, frames(real(rng, 1, 3)))); }},
        {"media without sound", [&](Linked& l, std::mt19937& rng) { l.settle(l.cubit->addMediaClip("other", other(), false, frames(real(rng, 1, 3)))); }},
        {"title", [&](Linked& l, std::mt19937&) { l.cubit->addTitleClip({.text = "T"}); }},
        {"drag",
         [&](Linked& l, std::mt19937& rng) {
             const auto id = anyClip(l, rng);
             if (id.empty()) return;
             const auto c = l.at(id);
             l.gesture([&] {
                 // The target lies behind the end of all clips, so the place is free. A move onto
                 // another clip could be refused, and this test counts any refusal by the engine
                 // as a failure.
                 l.cubit->moveClip(id, c->trackId, frames(endOfAll(l) + real(rng, 0, 2)));
                 l.cubit->finalizeMove(id);
             });
         }},
        {"remove",
         [&](Linked& l, std::mt19937& rng) {
             l.cubit->select(anyClip(l, rng));
             l.cubit->removeSelected();
         }},
        {"ripple delete",
         [&](Linked& l, std::mt19937& rng) {
             l.cubit->select(anyClip(l, rng));
             l.cubit->rippleDeleteSelected();
         }},
        {"split",
         [&](Linked& l, std::mt19937& rng) {
             const auto id = anyClip(l, rng);
             // Between a fifth and four fifths of the clip, which keeps the cut away from its
             // ends, where one piece would have next to no length.
             if (auto c = l.at(id)) l.cubit->splitAt(id, frames(c->start + c->duration * real(rng, 0.2, 0.8)));
         }},
        {"speed",
         [&](Linked& l, std::mt19937& rng) {
             const auto id = anyClip(l, rng);
             if (auto c = l.at(id); c && !c->title) l.cubit->setClipSpeed(id, std::uniform_int_distribution<int>(0, 1)(rng) ? 2 : 0.5, true);
         }},
        {"reverse",
         [&](Linked& l, std::mt19937& rng) {
             const auto id = anyClip(l, rng);
             if (auto c = l.at(id); c && !c->title) l.cubit->toggleClipReverse(id);
         }},
        {"trim the end",
         [&](Linked& l, std::mt19937& rng) {
             const auto id = anyClip(l, rng);
             // Takes 0.4 s, ten frames, off clips longer than 1 s only, so more than half a second
             // is left. Repeated trims thus cannot wear a clip down to nothing.
             if (auto c = l.at(id); c && c->duration > 1) l.gesture([&] { l.cubit->trimEnd(id, frames(c->end() - 0.4)); });
         }},
        {"trim the start",
         [&](Linked& l, std::mt19937& rng) {
             const auto id = anyClip(l, rng);
             if (auto c = l.at(id); c && c->duration > 1) l.gesture([&] { l.cubit->trimStart(id, frames(c->start + 0.4)); });
         }},
        {"range removed",
         [&](Linked& l, std::mt19937& rng) {
             // The lower limit of 1 s keeps a range to draw from when the timeline is empty. The
             // removal may then hit nothing, which has to be harmless as well.
             const double from = frames(real(rng, 0, std::max(endOfAll(l), 1.0)));
             l.cubit->removeRange(from, from + 0.4);
         }},
        {"copy and paste",
         [&](Linked& l, std::mt19937& rng) {
             l.cubit->select(anyClip(l, rng));
             l.cubit->copySelected();
             l.settle(l.cubit->pasteAt(frames(endOfAll(l) + 1)));
         }},
        {"duplicate",
         [&](Linked& l, std::mt19937& rng) {
             l.cubit->select(anyClip(l, rng));
             l.cubit->duplicateSelected();
         }},
        {"gain", [&](Linked& l, std::mt19937& rng) { l.cubit->setClipGain(anyClip(l, rng), frames(real(rng, 0.2, 1.8))); }},
        {"switch", [&](Linked& l, std::mt19937& rng) { l.cubit->toggleClipEnabled(anyClip(l, rng)); }},
        {"group",
         [&](Linked& l, std::mt19937& rng) {
             const auto a = anyClip(l, rng), b = anyClip(l, rng);
             // The two draws are independent and can give the same clip, and a single clip makes
             // no group.
             if (a.empty() || a == b) return;
             l.cubit->selectMany(IdSet{a, b});
             l.cubit->groupSelected();
         }},
        {"colour",
         [&](Linked& l, std::mt19937& rng) {
             l.cubit->select(anyClip(l, rng));
             // Both ends of the distribution are included, so the table of label colours needs at
             // least six entries.
             l.cubit->setClipColorLabel(kLabelColours[std::uniform_int_distribution<std::size_t>(0, 5)(rng)].argb);
         }},
        {"marker",
         [&](Linked& l, std::mt19937& rng) {
             const auto id = anyClip(l, rng);
             if (auto c = l.at(id)) l.cubit->addClipMarker(id, MarkerCategory::todo, "m", frames(c->duration / 2));
         }},
        {"transcript cut",
         [&](Linked& l, std::mt19937& rng) {
             const double from = frames(real(rng, 0, std::max(endOfAll(l) - 0.5, 0.5)));
             l.cubit->cutTranscriptRange({{take(), from, from + 0.4, "w", from, from + 0.4}});
         }},
        {"transcript restore",
         [&](Linked& l, std::mt19937& rng) {
             const auto& edits = *l.s().transcriptEdits;
             // Before the first cut, or once all cuts are restored, there is nothing to draw from,
             // and size() - 1 would wrap around to a huge number.
             if (edits.empty()) return;
             const auto& e = edits[std::uniform_int_distribution<std::size_t>(0, edits.size() - 1)(rng)];
             l.cubit->restoreTranscriptEdit(e->id, e->atSeconds);
         }},
        {"track mixer",
         [&](Linked& l, std::mt19937& rng) {
             const std::string a1 = l.track("A1");
             l.cubit->setTrackVolume(a1, frames(real(rng, 0, 2)));
             l.cubit->setTrackPan(a1, frames(real(rng, -1, 1)));
         }},
    };
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        // Fixed seeds repeat the same edits on every run with the same standard library. The
        // generator's output is fixed by the C++ standard but that of the distributions is not, so
        // another library may produce other edits from the same seed.
        std::mt19937 rng(seed * 104729);
        Linked l;
        std::vector<std::string> done;
        for (int i = 0; i < 80; ++i) {
            if (i == 40) {
                // Saved and reopened in the middle: the edits go on from the reopened project.
                const Kept before = keptOf(l.s());
                reopen(l, saved(l.s()));
                expectAgree(l, "the reopened project");
                // Only the numbers are compared, as a reopened project may give its tracks other
                // ids and whole values would then differ without anything being lost.
                EXPECT_EQ(l.s().clips->size(), before.clips.size());
                EXPECT_EQ(editsOf(l.s()).size(), before.edits.size());
                done.push_back("reopen");
            }
            const auto& [what, step] = steps[std::uniform_int_distribution<std::size_t>(0, steps.size() - 1)(rng)];
            done.push_back(what);
            // Put together before the step runs, so the message ends with the very edit that
            // caused the trouble.
            const std::string trail = [&] {
                std::string t;
                for (const auto& d : done) t += d + ", ";
                return t;
            }();
            step(l, rng);
            expectAgree(l, trail);
            // The text after << is evaluated only when the check fails, so front() is never called
            // on an empty list.
            EXPECT_TRUE(l.project->refusals.empty()) << trail << ": " << l.project->refusals.front();
            // Catches failures inside expectAgree() too. Going on from a state that is already
            // wrong would bury the first error under many that follow from it.
            if (::testing::Test::HasFailure()) return;
            // Now and then one or two steps back and forth again.
            const int back = std::uniform_int_distribution<int>(0, 2)(rng);
            // states[0] is the state before any undo and states[k] the one after k undos.
            std::vector<Kept> states{keptOf(l.s())};
            int undone = 0;
            for (int k = 0; k < back && l.s().canUndo; ++k) {
                l.cubit->undo();
                ++undone;
                expectAgree(l, trail + " undone");
                states.push_back(keptOf(l.s()));
            }
            // Every undo is redone, so the next edit starts from the newest state. After two undos
            // the first redo has k = 2 and must match states[1], the second has k = 1 and must
            // match states[0].
            for (int k = undone; k > 0; --k) {
                l.cubit->redo();
                expectAgree(l, trail + " redone");
                const Kept now = keptOf(l.s());
                EXPECT_TRUE(now == states[static_cast<std::size_t>(k - 1)])
                    << trail << " undone " << undone << ", redone to " << k - 1 << ": " << differences(states[static_cast<std::size_t>(k - 1)], now);
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
