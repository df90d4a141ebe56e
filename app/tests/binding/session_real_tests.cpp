// Sessions and edits against the engine and host of the build's bin/lib, on media ffmpeg makes at
// test time: the mirror after real batches, seeded random edits never refused, every parameter
// type rendered, assets by content, and previews delivering pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "pyrane/core/event_loop.hpp"
#include "service/engine/edits.hpp"
#include "service/engine/engine.hpp"
#include "service/engine/engine_worker.hpp"
#include "service/engine/preview_session.hpp"
#include "service/engine/project_session.hpp"
#include "service/engine/render_job.hpp"
#include "test_paths.hpp"
#include "real_engine.hpp"

namespace eng = talvo::service::engine;
namespace fs = std::filesystem;
using pyrane::core::Task;
using talvo::bloc::editor::Keyframe;
using talvo::bloc::editor::Keyframes;
using talvo::json::Json;

using talvo::testing::kReal;
using talvo::testing::shell;

namespace {

// One folder of fixtures for the whole binary, so the engine facade gives it one root.
const fs::path& fixtures() {
    // The lambda runs once, on the first call, and each later call returns the same path. A failed
    // ffmpeg command is a non-fatal failure of whichever test called first, and the remaining
    // files are still made.
    static const fs::path folder = [] {
        // The process id in the name keeps two test processes on one machine from writing into
        // each other's folder.
        const fs::path f = fs::temp_directory_path() / ("session_media_" + std::to_string(getpid()));
        fs::create_directories(f);
        auto run = [](const std::string& cmd) { EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd; };
        const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
        run(ff + "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -c:v libvpx-vp9 -deadline realtime "
                 "-cpu-used 8 -pix_fmt yuv420p '" + (f / "clip.webm").string() + "'");
        // A flat grey picture, lossless and without chroma subsampling, so a known grey goes into
        // the effects that EveryParameterTypeRenders checks by pixel value.
        run(ff + "-f lavfi -i color=c=0x808080:size=64x48:rate=25:duration=1 -c:v libvpx-vp9 -deadline realtime "
                 "-cpu-used 8 -lossless 1 -pix_fmt yuv444p '" + (f / "grey.webm").string() + "'");
        run(ff + "-f lavfi -i testsrc2=size=64x48:rate=30000/1001:duration=3 -c:v libvpx-vp9 -deadline realtime "
                 "-cpu-used 8 -pix_fmt yuv420p '" + (f / "ntsc.webm").string() + "'");
        // Picture and sound, as a camera or phone export gives both.
        run(ff + "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 -f lavfi -i sine=frequency=440:sample_rate=48000:"
                 "duration=2 -ac 2 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p -c:a libopus '" +
            (f / "av.webm").string() + "'");
        // Every colour to red.
        std::ofstream lut(f / "red.cube");
        // A 3D table of size 2 has 2 × 2 × 2 = 8 entries, hence eight rows. With all of them
        // equal, interpolation gives red for whatever colour goes in.
        lut << "LUT_3D_SIZE 2\n";
        for (int i = 0; i < 8; ++i) lut << "1 0 0\n";
        // Closing flushes the rows to disk. Without it the copy below could be made from a file
        // still empty, and the two cubes would no longer hold the same bytes.
        lut.close();
        fs::copy_file(f / "red.cube", f / "again.cube");
        // A colour-management configuration of one space, whose plan reads no file.
        std::ofstream(f / "one.ocio") << "ocio_profile_version: 2\ncolorspaces:\n  - !<ColorSpace>\n    name: lin\n";
        return f;
    }();
    return folder;
}

eng::Engine& engine() {
    // One binding and one engine serve all tests of the process. The Engine is never deleted, so
    // its destructor does not run among the other statics at exit.
    static eng::BindingSlot slot(kReal);
    static eng::Engine* e = new eng::Engine(slot.instance(), kReal);
    return *e;
}

// A session with the loop and worker it needs, one per test. Member order matters: the
// initialisers of worker and session call settle(), which runs the loop, so loop and scoped must
// be built before them, and port before session. Destruction goes the other way, which leaves the
// loop alive until the session is gone.
struct Live {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    // A plain pointer that Live does not delete; the instance is asked for by library path, not
    // built here.
    eng::EngineWorker* worker = settle(eng::EngineWorker::instance(kReal)).result();
    std::shared_ptr<eng::LiveProjectPort> port = std::make_shared<eng::LiveProjectPort>(engine(), *worker);
    std::shared_ptr<eng::LiveProjectSession> session = settle(eng::LiveProjectSession::create(port, 3)).result();

    // The body of a destructor runs before the members are destroyed, so the loop can still carry
    // the close to its end.
    ~Live() { settle(session->close()); }

    // Runs the loop until the task is done and hands back the same reference. For a temporary task
    // that reference holds only to the end of the full expression, so callers take .result() in
    // the same statement. Running out of time is a non-fatal failure.
    template <class T>
    const Task<T>& settle(const Task<T>& t) {
        EXPECT_TRUE(loop.runUntil([&] { return t.done(); }, std::chrono::seconds(120)));
        return t;
    }
    // Pictures and positions arrive from engine threads without a message to the loop: look
    // again every few milliseconds until the condition holds (the limit only ends a hung test).
    bool poll(const std::function<bool()>& done) {
        // The condition is tested before the loop is drained, and again on each pass, so a
        // condition with side effects, such as pulling a picture, takes effect once per pass.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Takes the first object of kind "sequence" in the mirror, which is enough because a new
    // session holds exactly one. The result is empty when there is none.
    std::string sequenceId() const {
        for (const auto& [id, o] : session->mirror())
            if (o.kind == "sequence") return id;
        return {};
    }
    // Returns the id that clips name as their source. Mind the order of the located pair: import
    // takes first then second, while EngineWorker::locator takes second then first.
    std::string import(const char* file) {
        auto place = engine().locate((fixtures() / file).string());
        EXPECT_TRUE(place);
        return settle(session->import(file, place->first, place->second)).result();
    }
    // The id is made before the command is sent, so the caller can name the track without reading
    // it back from the engine.
    std::string addTrack(std::int64_t index) {
        const std::string id = engine().binding().newId("track");
        session->applyOne(eng::Edits::addTrack(id, "V", true, 0, index, sequenceId()));
        return id;
    }
};

// Where a clip sits, in whole frames of the project's grid. Both placedIn overloads reduce to this
// form, so what the engine describes can be compared for equality with the layout that was asked
// for.
struct Placed {
    std::string track;
    std::int64_t start, dur, src;
    bool operator==(const Placed&) const = default;
};

// Reads the engine's description. Its tick counts are used as frame numbers unconverted, and a
// sequence without tracks or a track without clips adds nothing.
std::map<std::string, Placed> placedIn(const Json& sequence) {
    std::map<std::string, Placed> out;
    for (const auto& t : sequence.value("tracks", Json::array()))
        for (const auto& c : t.value("clips", Json::array()))
            out[c["id"]] = {t["id"], c["timeline"]["start"]["ticks"], c["timeline"]["duration"]["ticks"],
                            c["source_range"]["start"]["ticks"]};
    return out;
}

// The duration is the rounded end minus the rounded start, not the rounded length. At 25 fps a
// clip at 0.456 s lasting 0.456 s starts at 11.4, so frame 11, and ends at 22.8, so frame 23: 12
// frames, where rounding the length alone would give 11. A clip that begins where this one ends
// thus begins on the same frame.
std::map<std::string, Placed> placedIn(const std::vector<eng::TimelineLayout>& layouts, const eng::TimeGrid& g) {
    std::map<std::string, Placed> out;
    for (const auto& l : layouts) {
        const auto s = g.frameAt(l.start, eng::Rounding::nearest);
        out[l.clip] = {l.track, s, g.frameAt(l.start + l.length, eng::Rounding::nearest) - s,
                       g.frameAt(l.sourceStart, eng::Rounding::nearest)};
    }
    return out;
}

// Captures only the pointer, so kind must outlive the returned source; the callers pass string
// literals.
eng::IdSource ids(const char* kind) {
    return [kind] { return engine().binding().newId(kind); };
}

}  // namespace

TEST(LiveSession, CreatesOneSequenceAndMirrorsBatches) {
    Live l;
    ASSERT_EQ(l.session->mirror().size(), 1u);
    const Json& seq = *l.session->sequence(l.sequenceId());
    EXPECT_EQ(seq["name"], "");
    EXPECT_TRUE(seq["tracks"].empty());
    EXPECT_TRUE(seq["markers"].empty());

    int heard = 0;
    auto sub = l.session->onChange([&] { ++heard; });
    const std::string source = l.import("clip.webm");
    const std::string track = l.addTrack(0);
    // Nothing is heard until the loop runs, and then the import and the new track arrive as a
    // single call. A listener must therefore read the session's state and not count edits.
    EXPECT_EQ(heard, 0);
    l.loop.runUntilIdle();
    EXPECT_EQ(heard, 1);
    ASSERT_NE(l.session->mirror().find(track), nullptr);

    const std::string clip = engine().binding().newId("clip");
    l.session->applyOne(eng::Edits::insert(clip, {25, 1}, "A", source, track, 0, 1, 0));
    ASSERT_NE(l.session->mirror().find(clip), nullptr);
    EXPECT_EQ(l.session->mirror().find(clip)->kind, "clip");
    EXPECT_EQ(l.session->undoDepth(), 3);

    // A placement onto the clip is refused whole; the mirror stays.
    const auto revision = l.session->revision();
    // Size and revision are taken before the refused edit, so a batch applied in part would show
    // in one or the other.
    const std::size_t size = l.session->mirror().size();
    try {
        // The new clip would cover 0.5 s to 1.5 s of a track whose first clip covers 0 s to 1 s.
        l.session->applyOne(eng::Edits::insert(engine().binding().newId("clip"), {25, 1}, "B", source, track, 0.5, 1, 0));
        ADD_FAILURE() << "an overlapping clip was accepted";
    } catch (const eng::EngineFailure& f) {
        EXPECT_EQ(f.call(), "te_project_apply");
    }
    EXPECT_EQ(l.session->revision(), revision);
    EXPECT_EQ(l.session->mirror().size(), size);

    // This also shows that the refused batch left no undo step: had it left one, this undo would
    // have taken that step back and the clip would still be there.
    EXPECT_TRUE(l.session->undo());
    EXPECT_EQ(l.session->mirror().find(clip), nullptr);
    EXPECT_TRUE(l.session->redo());
    EXPECT_NE(l.session->mirror().find(clip), nullptr);
}

// Each seed draws a new layout, reconciles the previous one into it, applies the batch and
// compares the engine's placement with the layout. It works on the binding directly, with no
// session or loop between. State carries over from seed to seed, so reproducing a failure takes
// the seeds before it as well.
TEST(LiveSession, SeededRandomEditsAreNeverRefused) {
    for (const eng::TimeGrid grid : {eng::TimeGrid{25, 1}, eng::TimeGrid{30000, 1001}}) {
        auto& b = engine().binding();
        const std::int64_t p = b.projectNew(64, 48, static_cast<std::uint32_t>(grid.num),
                                            static_cast<std::uint32_t>(grid.den), 48000, 1);
        ASSERT_TRUE(engine().locate((fixtures() / "clip.webm").string()));
        // A project made through the binding has no media host of its own. It must be bound before
        // anything is imported; AssetImportRefusals shows the refusal an asset import gets without
        // it.
        b.bindHost(p);
        auto place = *engine().locate((fixtures() / "clip.webm").string());
        const std::string source = b.projectImport(p, eng::EngineWorker::locator(place.second, place.first), "c");
        const std::string seq = b.newId("sequence");
        b.apply(p, Json::array({eng::Commands::addSequence(seq)}));
        std::vector<std::string> tracks;
        for (int t = 0; t < 3; ++t) {
            tracks.push_back(b.newId("track"));
            b.apply(p, Json::array({eng::Edits::addTrack(tracks.back(), "V", true, 0, t, seq)}));
        }
        std::vector<std::string> pool;
        // The same ten ids serve all the seeds. A clip can so move, change track, be trimmed,
        // vanish and come back, which exercises more of reconcile than adding new clips would.
        for (int i = 0; i < 10; ++i) pool.push_back(b.newId("clip"));
        std::vector<eng::TimelineLayout> prev;
        for (unsigned seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(seed);
            // Seed and frame rate together fix the generator: seed 1 on the 25 fps grid starts
            // from 1 × 7919 + 25 = 7944. The distributions and the shuffle are left to the
            // standard library's implementation, so another library may draw other layouts from
            // the same seeds.
            std::mt19937 rng(seed * 7919 + static_cast<unsigned>(grid.num));
            auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
            std::vector<eng::TimelineLayout> next;
            // The time up to which each track is filled. Clips start at or after it, so no layout
            // overlaps itself and a refusal can only come from the batch or the order of its
            // commands.
            double end[3] = {uni(0, 0.5), uni(0, 0.5), uni(0, 0.5)};
            auto order = pool;
            std::shuffle(order.begin(), order.end(), rng);
            for (const auto& id : order) {
                // About one clip in five is left out, which makes it a removal if the previous
                // layout had it.
                if (rng() % 5 == 0) continue;
                const int t = static_cast<int>(rng() % 3);
                // Half the gaps are exactly zero, so clips often touch, the case where careless
                // rounding gives a one-frame overlap. The shortest length, 0.1 s, is 2.5 frames at
                // 25 fps and so never rounds to nothing.
                const double len = uni(0.1, 1.2), gap = rng() % 2 ? 0 : uni(0, 0.7);
                eng::TimelineLayout c;
                c.clip = id;
                c.track = tracks[static_cast<std::size_t>(t)];
                c.start = end[t] + gap;
                c.length = len;
                // At most 0.7 s in, plus at most 1.2 s of length, ends at 1.9 s, inside the two
                // seconds of clip.webm even after rounding to a frame.
                c.sourceStart = uni(0, 0.7);
                c.source = source;
                next.push_back(c);
                end[t] += gap + len;
            }
            const Json batch = eng::Edits::reconcile(next, prev, grid, ids("effect"), ids("generator"));
            if (!batch.empty()) {
                try {
                    b.apply(p, Json::array({eng::Commands::batch(batch)}));
                } catch (const eng::EngineFailure& f) {
                    FAIL() << f.what() << "\n" << batch.dump();
                }
            }
            // Acceptance alone is not enough: the clips must also be on the tracks and frames the
            // layout asks for. This is checked for an empty batch too, which claims that nothing
            // had to change.
            EXPECT_EQ(placedIn(b.describe(p, {{"sequence", seq}})), placedIn(next, grid)) << batch.dump();
            prev = next;
        }
        b.projectFree(p);
    }
}

TEST(LiveSession, EveryParameterTypeRenders) {
    Live l;
    const std::string source = l.import("grey.webm");
    const std::string track = l.addTrack(0);
    const std::string lutPath = (fixtures() / "red.cube").string();
    // The same bytes from two paths are one asset.
    const std::string hash = l.session->importAsset(lutPath);
    EXPECT_EQ(hash.substr(0, 7), "sha256:");
    EXPECT_EQ(l.session->importAsset((fixtures() / "again.cube").string()), hash);
    // The asset keeps the path it was first imported from; the second import of the same bytes
    // does not replace it.
    EXPECT_EQ(l.session->assetPathOf(hash), lutPath);

    auto effect = [](std::string kind) {
        eng::EffectLayout e;
        e.kind = std::move(kind);
        return e;
    };
    auto curves = effect("talvo.colour.curves");
    curves.points.set("r", {{0.0, 0.0}, {0.5, 0.6}, {1.0, 1.0}});
    curves.points.set("master", {{0.0, 0.0}, {1.0, 1.0}});
    auto chroma = effect("talvo.key.chroma");
    chroma.colours.set("colour", 0xFF00FF00);
    // Made here but held back for the second batch, whose picture is only checked to exist, while
    // the first batch's picture is checked for colour.
    auto luma = effect("talvo.key.luma");
    luma.params.set("invert", Keyframes::constant(1));
    luma.params.set("low", Keyframes::constant(0.0));
    luma.params.set("high", Keyframes::constant(0.0));
    auto lut = effect("talvo.colour.lut3d");
    lut.assets.set("lut", lutPath);
    lut.params.set("space", Keyframes::constant(0));
    // Two keyframes of equal value send the parameter in its moving form and still leave the
    // amount at 1 throughout.
    lut.params.set("amount", Keyframes({Keyframe{0, 1.0}, Keyframe{10, 1.0}}));

    eng::TimelineLayout clip;
    clip.clip = engine().binding().newId("clip");
    clip.track = track;
    clip.length = 1;
    clip.source = source;
    // The ids must be set before the next line, which copies the effects into the clip; ids given
    // afterwards would reach only the local variables.
    for (auto* e : {&curves, &chroma, &luma, &lut}) e->id = engine().binding().newId("effect");
    clip.effects = {curves, chroma, lut};
    std::vector<std::string> refused;
    // The options point at refused and capture the session by reference, so both must outlive the
    // two reconcile calls that use them. A path that cannot be imported is reported as an empty
    // optional, so no exception passes through reconcile.
    const eng::ReconcileOptions options{
        .refused = &refused, .catalogue = &engine().catalogue(), .assetHash = [&](const std::string& path) {
            try {
                return std::optional(l.session->importAsset(path));
            } catch (const std::exception&) {
                return std::optional<std::string>();
            }
        }};
    // With an empty previous layout, the clip and its effects are all additions.
    const Json batch = eng::Edits::reconcile({clip}, {}, {25, 1}, ids("effect"), ids("generator"), options);
    l.session->applyOne(eng::Commands::batch(batch));
    EXPECT_TRUE(refused.empty());
    const Json described = l.session->mirror().find(clip.clip)->json;
    ASSERT_EQ(described["effects"].size(), 3u) << described.dump();
    for (const auto& e : described["effects"]) EXPECT_TRUE(e["inactive"].is_null()) << e.dump();

    const auto copied = engine().binding().frameAt(l.session->handle(), 0, TeTime{5, 1, 25});
    ASSERT_TRUE(copied);
    const auto& picture = *copied;
    ASSERT_GE(picture.pixels.size(), 4u);
    // The middle pixel, four bytes each and rows stride bytes apart: in a 64 × 48 picture, row 24
    // and byte 128 of that row. The limits tell whether the table was applied, since the source's
    // grey of about 128 in each channel would fail all three.
    const auto* px = picture.pixels.data() + picture.stride * (picture.height / 2) + 4 * (picture.width / 2);
    EXPECT_GT(px[0], 200) << "red";
    EXPECT_LT(px[1], 40) << "green";
    EXPECT_LT(px[2], 40) << "blue";

    // The luma key with its invert flag renders too, and so do vectors, moving and still, and texts.
    auto transform = effect("talvo.geometry.transform");
    transform.vectors.set("scale", {Keyframes::constant(1), Keyframes::constant(1)});
    // One component moves and the other is constant, and the engine takes the vector whole.
    // Reconcile has to join them into keyframes that carry both, which is the last form searched
    // for below.
    transform.vectors.set("position", {Keyframes({Keyframe{0, 0.0}, Keyframe{10, 0.0}}), Keyframes::constant(0)});
    auto wheels = effect("talvo.colour.lift_gamma_gain");
    wheels.vectors.set("gamma", {Keyframes::constant(1), Keyframes::constant(1), Keyframes::constant(1)});
    wheels.vectors.set("lift", {Keyframes({Keyframe{0, 0.0}, Keyframe{10, 0.0}}), Keyframes::constant(0),
                                Keyframes::constant(0)});
    auto managed = effect("talvo.colour.ocio");
    managed.assets.set("config", (fixtures() / "one.ocio").string());
    managed.texts.set("from", "lin");
    managed.texts.set("to", "lin");
    // A copy with the same clip and effect ids, so the second reconcile finds the first three
    // effects unchanged and has just the four new ones to add: 3 + 4 = 7.
    auto keyed = clip;
    for (auto* e : {&luma, &transform, &wheels, &managed}) {
        e->id = engine().binding().newId("effect");
        keyed.effects.push_back(*e);
    }
    const Json more = eng::Edits::reconcile({keyed}, {clip}, {25, 1}, ids("effect"), ids("generator"), options);
    l.session->applyOne(eng::Commands::batch(more));
    EXPECT_TRUE(refused.empty());
    const Json all = l.session->mirror().find(clip.clip)->json;
    ASSERT_EQ(all["effects"].size(), 7u) << all.dump();
    for (const auto& e : all["effects"]) EXPECT_TRUE(e["inactive"].is_null()) << e.dump();
    const std::string sent = more.dump();
    // Searched for in the dumped text, which has no spaces and writes whole doubles as 1.0. The
    // four forms come from scale, gamma, the two space names and the moving position.
    for (const char* form : {R"("vec2":[1.0,1.0])", R"("vec3":[1.0,1.0,1.0])", R"("text":"lin")", R"({"vec2":[0.0,0.0]})"})
        EXPECT_NE(sent.find(form), std::string::npos) << form;
    try {
        const auto still = engine().binding().frameAt(l.session->handle(), 0, TeTime{5, 1, 25});
        EXPECT_TRUE(still);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
}

TEST(LiveSession, AssetImportRefusals) {
    Live l;
    auto& b = engine().binding();
    const fs::path f = fixtures();
    {
        std::ofstream big(f / "big.cube", std::ios::binary);
        // Seeking past the end and writing one byte gives a file of 64 MiB + 2 bytes without
        // writing the bytes between; file systems that support holes spend almost no space on it.
        // The enclosing block closes it before it is imported.
        big.seekp((64ll << 20) + 1);
        big.put('\n');
    }
    std::ofstream(f / "noext") << "x";
    std::ofstream(f / "locked.cube") << "x";
    fs::permissions(f / "locked.cube", fs::perms::none);
    // Finding a place does not need the file to exist: missing.cube gets a locator as well, and
    // the refusal comes from the import.
    auto at = [&](const char* file) {
        auto place = *engine().locate((f / file).string());
        return eng::EngineWorker::locator(place.second, place.first);
    };
    struct Case {
        std::string locator;
        eng::EngineStatus status;
        const char* subject;
    };
    // Files that are missing or too large are refused as resource; a name without an extension and
    // a locator without its remaining fields are refused as argument. The subject names which
    // input was at fault.
    const Case cases[] = {
        {at("missing.cube"), eng::EngineStatus::resource, "locator"},
        {at("big.cube"), eng::EngineStatus::resource, "locator"},
        {at("noext"), eng::EngineStatus::argument, "kind"},
        {"{\"kind\":\"rooted\"}", eng::EngineStatus::argument, "locator"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locator);
        try {
            (void)b.assetImport(l.session->handle(), c.locator, "x");
            ADD_FAILURE() << "accepted";
        } catch (const eng::EngineFailure& e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.subject(), c.subject);
            EXPECT_EQ(e.call(), "te_project_import_asset");
        }
    }
    // Root reads a file whatever its permission bits say, so the refusal can only be expected of
    // other users.
    if (getuid() != 0) EXPECT_THROW((void)b.assetImport(l.session->handle(), at("locked.cube"), "x"), eng::EngineFailure);
    // No media host: the state refusal.
    const std::int64_t bare = b.projectNew(64, 48, 25, 1, 48000, 1);
    try {
        (void)b.assetImport(bare, at("red.cube"), "x");
        ADD_FAILURE() << "accepted without a host";
    } catch (const eng::EngineFailure& e) {
        EXPECT_EQ(e.status(), eng::EngineStatus::state);
        EXPECT_EQ(e.subject(), "media");
    }
    b.projectFree(bare);
    fs::remove(f / "big.cube");
}

TEST(LiveSession, PreviewsDeliverPicturesAndSeek) {
    Live l;
    const std::string source = l.import("clip.webm");
    const std::string track = l.addTrack(0);
    l.session->applyOne(eng::Edits::insert(engine().binding().newId("clip"), {25, 1}, "A", source, track, 0, 1, 0));
    auto preview =
        l.settle(eng::LivePreviewSession::open(engine(), *l.worker, {{"max_side", 64}}, *l.session)).result();
    const auto d = preview->description();
    EXPECT_EQ(d.rateNum, 25);
    EXPECT_EQ(d.frames, 25);
    preview->play();
    std::vector<eng::Picture> pictures;
    // Each pass pulls at most one picture. A task that is not done and a null result both mean
    // that none is ready, and neither is an error.
    EXPECT_TRUE(l.poll([&] {
        if (auto p = preview->nextFrame(); p.done() && p.result()) pictures.push_back(p.result());
        // A loaded machine may drop late pictures: play again from the start until three came.
        if (pictures.size() < 3 && preview->frame() >= d.frames - 1) {
            preview->seekToFrame(0);
            preview->play();
        }
        return pictures.size() >= 3;
    }));
    // The pictures come at the size the options ask for, the described aspect kept.
    for (const auto& p : pictures) {
        EXPECT_EQ(p->width, 64);
        // Integer arithmetic on the described size: 1920 × 1080 would give 64 × 1080 / 1920 = 36
        // rows.
        EXPECT_EQ(p->height, 64 * d.height / d.width);
        EXPECT_EQ(p->stride, 4 * p->width);
    }
    // A closed preview stays callable: its position reads 0, a pull completes at once with no
    // picture, and play does nothing.
    preview->close();
    EXPECT_EQ(preview->frame(), 0);
    EXPECT_EQ(preview->nextFrame().result(), nullptr);
    preview->play();  // nothing reaches the engine

    auto ntsc = l.settle(eng::LivePreviewSession::openSource(engine(), *l.worker, (fixtures() / "ntsc.webm").string(),
                                                            Json::object(), *l.session))
                    .result();
    EXPECT_EQ(ntsc->description().rateNum, 30000);
    EXPECT_EQ(ntsc->description().rateDen, 1001);
    // The file holds about 89 frames (3 s at 29.97), so 30 is in range. The position is reported
    // from an engine thread, hence the poll.
    ntsc->seekToFrame(30);
    EXPECT_TRUE(l.poll([&] { return ntsc->frame() == 30; })) << ntsc->frame();
    ntsc->close();

    // A path with no place fails before the worker is involved: the task comes back already done,
    // without the loop running, and result() throws the stored error.
    auto nowhere = eng::LivePreviewSession::openSource(engine(), *l.worker, "file.webm", Json::object(), *l.session);
    ASSERT_TRUE(nowhere.done());
    try {
        nowhere.result();
        ADD_FAILURE();
    } catch (const eng::StateError& e) {
        EXPECT_STREQ(e.what(), "no place for file.webm");
    }
    l.settle(l.worker->barrier());
}

// A holder that pulls slower than the frame rate (a busy main loop) is shown the newest waiting
// picture: taking the oldest kept the monitor the waiting pictures behind the playhead for good,
// and their loans kept the engine from presenting the frames due.
TEST(LiveSession, ASlowPullIsShownTheNewestPicture) {
    Live l;
    const std::string source = l.import("clip.webm");
    const std::string track = l.addTrack(0);
    // Four clips end to end make 100 frames. Playing for 2.5 s at 25 fps covers about 63 of them,
    // so the playhead does not reach the end, where it would stand still and hide any lag.
    for (int i = 0; i < 4; ++i)
        l.session->applyOne(eng::Edits::insert(engine().binding().newId("clip"), {25, 1}, "A", source, track, i, 1, 0));
    auto preview =
        l.settle(eng::LivePreviewSession::open(engine(), *l.worker, {{"max_side", 64}}, *l.session)).result();
    preview->play();
    std::vector<std::int64_t> behind;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until && preview->frame() < 90) {
        // Three frame periods between pulls, as a main loop held up by drawing would leave.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        auto taken = preview->nextFrame();
        // The position is read after the pull, so the difference is how old the picture is when
        // its holder gets it. The event loop is not run here; only pictures already waiting are
        // counted.
        if (taken.done() && taken.result()) behind.push_back(preview->frame() - taken.result()->frame);
    }
    // Eight leaves at least five once the first three are dropped, and keeps begin() + 3 within
    // the vector.
    ASSERT_GE(behind.size(), 8u);
    // Past the start, the picture is a frame or two behind the engine's position, never the six or more
    // the oldest of three waiting pictures was.
    std::vector<std::int64_t> later(behind.begin() + 3, behind.end());
    std::ranges::sort(later);
    // The median and not the largest, so a single pull delayed by a busy machine does not fail the
    // test.
    EXPECT_LE(later[later.size() / 2], 4) << "frames behind at each pull: " << ::testing::PrintToString(behind);
    preview->close();
}

namespace {

// The Cairo word of one RGBA pixel: alpha, then red, green and blue as round(c × a / 255).
std::uint32_t cairoWord(const std::uint8_t* rgba) {
    const std::uint32_t a = rgba[3];
    // Adding half the divisor before dividing rounds to nearest: c = 50 at a = 128 gives (12800 +
    // 255) / 510 = 25, for an exact 25.098. There are no ties, because 2ca is even and 255 times
    // an odd number is odd.
    const auto pm = [a](std::uint32_t c) { return (2 * c * a + 255) / 510; };
    // Composed as a number, as Cairo's ARGB32 is defined: in the machine's own byte order. On a
    // little-endian machine the bytes lie as blue, green, red, alpha.
    return (a << 24) | (pm(rgba[0]) << 16) | (pm(rgba[1]) << 8) | pm(rgba[2]);
}

}  // namespace

TEST(PreviewPictures, DescriptionsSamplesAndCairoPixels) {
    // A description without a rate counts as 25/1, and in the next one a missing picture size and
    // length count as 0.
    EXPECT_EQ(eng::previewDescriptionOf(Json::parse(R"({"picture":{"width":8,"height":4},"frames":9})")),
              (eng::PreviewDescription{8, 4, 9, 25, 1}));
    EXPECT_EQ(eng::previewDescriptionOf(Json::parse(R"({"rate":{"num":30000,"den":1001}})")),
              (eng::PreviewDescription{0, 0, 0, 30000, 1001}));
    EXPECT_THROW(eng::previewDescriptionOf(Json::parse(R"({"clock":3})")), talvo::json::DecodeError);
    const eng::PreviewDescription ntsc{0, 0, 0, 30000, 1001}, none{0, 0, 0, 0, 1};
    // Frame 30 lies at 30 × 1001 / 30000 = 1.001 s, which is 48048 samples at 48 kHz.
    EXPECT_EQ(eng::sampleOfFrame(30, ntsc), 48048);
    EXPECT_EQ(eng::sampleOfFrame(0, ntsc), 0);
    // A rate of zero gives sample 0 instead of a division by zero, and a product beyond 64 bits,
    // as in the next line, is held at the largest value.
    EXPECT_EQ(eng::sampleOfFrame(30, none), 0);
    EXPECT_EQ(eng::sampleOfFrame(INT64_MAX / 1000, {0, 0, 0, 1, 1}), INT64_MAX);

    const std::uint8_t rgba[] = {10, 20, 30, 255, 200, 100, 50, 128, 0, 0, 0, 0, 9, 9, 9, 9};
    const TeFrame f{2, 1, 16, rgba, sizeof rgba, {0, 1, 25}};  // a row longer than its pixels
    eng::PreviewPicture out;
    eng::fillCairo(f, out);
    // Two pixels of four bytes: the output is packed, and the second half of the 16-byte source
    // row is padding that must not be read as pixels.
    ASSERT_EQ(out.stride, 8);
    const auto* px = reinterpret_cast<const std::uint32_t*>(out.pixels.get());
    EXPECT_EQ(px[0], 0xFF0A141Eu);
    EXPECT_EQ(px[1], (128u << 24) | (100u << 16) | (50u << 8) | 25u);

    // Opaque pixels take a shorter road; every pixel must equal round(c × a / 255) with red and blue swapped.
    const std::size_t w = 37, h = 3;
    std::vector<std::uint8_t> many(w * 4 * h);
    std::uint32_t seed = 7;
    // A small generator with fixed seed gives the same bytes on each run. The multiplication
    // wraps, which is defined for unsigned numbers, and the top eight bits are taken because the
    // low ones repeat quickly.
    for (auto& b : many) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    for (std::size_t x = 0; x < w; ++x) many[4 * x + 3] = 255;  // row 0 opaque
    many[4 * w + 4 * 36 + 3] = 254;                             // row 1 opaque but its last pixel
    const TeFrame g{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), std::uint64_t{w * 4},
                    many.data(), many.size(), {0, 1, 25}};
    eng::PreviewPicture pic;
    eng::fillCairo(g, pic);
    const auto* got = reinterpret_cast<const std::uint32_t*>(pic.pixels.get());
    for (std::size_t i = 0; i < w * h; ++i) EXPECT_EQ(got[i], cairoWord(&many[4 * i])) << i;
}

TEST(PreviewPictures, EveryColourAtEveryAlpha) {
    // Pixel i holds colour i % 256 in red, its complement in green and a scramble in blue, at alpha
    // i / 256 % 256: all 65536 pairs in every channel. Rows of 300 with padding: opaque and translucent
    // stretches share rows, and rows end part-way through a stretch.
    const std::size_t w = 300, h = 219, stride = w * 4 + 12;
    // 300 × 219 = 65700 pixels cover the 65536 pairs with 164 to spare, which start over at alpha
    // 0. The fill value stays only in the 12 padding bytes of each row, so a conversion that
    // ignores the stride gives wrong pixels.
    std::vector<std::uint8_t> rgba(stride * h, 0xEE);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t i = y * w + x;
            std::uint8_t* p = &rgba[y * stride + 4 * x];
            const auto c = static_cast<std::uint8_t>(i);
            p[0] = c;
            p[1] = static_cast<std::uint8_t>(255 - c);
            // 167 is odd, so multiplying by it modulo 256 maps the 256 colours one to one, and
            // blue too meets each value at each alpha.
            p[2] = static_cast<std::uint8_t>(c * 167 + 13);
            // Alpha holds for 256 pixels while a row has 300, so its steps drift across the rows.
            // The opaque stretch runs from column 180 of row 217 to column 135 of row 218.
            p[3] = static_cast<std::uint8_t>(i >> 8);
        }
    const TeFrame f{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), std::uint64_t{stride}, rgba.data(),
                    rgba.size(), {0, 1, 25}};
    eng::PreviewPicture pic;
    eng::fillCairo(f, pic);
    // The result has no padding, so below the output is indexed by y × w and the source by y ×
    // stride.
    ASSERT_EQ(pic.stride, static_cast<int>(w * 4));
    const auto* got = reinterpret_cast<const std::uint32_t*>(pic.pixels.get());
    std::size_t wrong = 0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            if (got[y * w + x] != cairoWord(&rgba[y * stride + 4 * x]) && ++wrong <= 10)
                ADD_FAILURE() << "pixel " << y * w + x << ": " << std::hex << got[y * w + x];
    EXPECT_EQ(wrong, 0u);
}

namespace {

// A file that cannot be opened reads as an empty string. Where two reads are compared, check that
// one is not empty, or two missing files would pass as equal.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(LiveRender, OutputsAppearUnderTheirNameOnlyWhenComplete) {
    Live l;
    const std::string source = l.import("av.webm");
    const std::string picture = l.addTrack(0), sound = engine().binding().newId("track");
    l.session->applyOne(eng::Edits::addTrack(sound, "A", false, 0, 1, l.sequenceId()));
    // The same source goes on both tracks: its picture is taken for the "V" track and its sound
    // for the "A" track, two seconds each.
    for (const std::string& track : {picture, sound})
        l.session->applyOne(eng::Edits::insert(engine().binding().newId("clip"), {25, 1}, "A", source, track, 0, 2, 0));
    l.session->applyOne(eng::Commands::setProfileSize(160, 90));  // small pictures keep the encodes quick
    const fs::path out = fs::temp_directory_path() / ("session_render_" + std::to_string(getpid()));
    fs::create_directories(out);
    const Json webm = {{"container", "webm"}, {"video", {{"codec", "vp9"}, {"quality", 40}}}, {"audio", {{"codec", "opus"}}}};
    auto finish = [&](eng::LiveRenderJob& job) {
        EXPECT_TRUE(l.poll([&] { return !job.status().running; }));
        return job.status();
    };
    auto refusedByTheHost = [&](const fs::path& output) {
        try {
            (void)eng::LiveRenderJob::start(engine(), webm, output.string(), *l.session);
            ADD_FAILURE() << "a second output opened";
        } catch (const eng::EngineFailure& f) {
            EXPECT_EQ(f.subject(), "sink");
            EXPECT_EQ(f.call(), "talvo_host_sink_open");
        }
    };

    const fs::path done = out / "done.webm", part = eng::LiveRenderJob::partOf(done);
    auto job = eng::LiveRenderJob::start(engine(), webm, done.string(), *l.session);
    // The part file is there as soon as start returns. Success in the status does not yet give it
    // its final name; release does.
    EXPECT_TRUE(fs::exists(part));
    // One output at a time: a second start while the first runs is refused and leaves it alone.
    refusedByTheHost(out / "other.webm");
    EXPECT_TRUE(fs::exists(part));
    EXPECT_FALSE(fs::exists(done));
    EXPECT_TRUE(finish(*job).success);
    // Finished but not yet released, the file is still open: a second start under another name or
    // under the same one is refused, and the first ".part" keeps every byte.
    const std::string written = slurp(part);
    ASSERT_FALSE(written.empty());
    for (const fs::path& second : {out / "other.webm", done}) {
        SCOPED_TRACE(second.string());
        refusedByTheHost(second);
        EXPECT_EQ(slurp(part), written);
        EXPECT_FALSE(fs::exists(done));
        // For the same name, the part file of the second start is that of the first and must
        // remain, so only the other name is checked for leftovers.
        if (second != done) {
            EXPECT_FALSE(fs::exists(eng::LiveRenderJob::partOf(second)));
        }
    }
    l.settle(job->release());
    l.settle(job->release());  // a second release sends nothing
    EXPECT_TRUE(fs::exists(done));
    EXPECT_FALSE(fs::exists(part));
    // Release changes the name and not the content.
    EXPECT_EQ(slurp(done), written);
    // -count_frames makes ffprobe decode the streams and fill nb_read_frames, which it prints as a
    // string. Two seconds at 25 fps must give "50".
    const Json probed = Json::parse(shell("ffprobe -v error -count_frames -show_streams -of json '" + done.string() + "'"));
    ASSERT_EQ(probed["streams"].size(), 2u) << probed.dump();
    std::map<std::string, Json> byKind;
    for (const auto& s : probed["streams"]) byKind[s.value("codec_type", "")] = s;
    EXPECT_EQ(byKind["video"].value("codec_name", ""), "vp9");
    EXPECT_EQ(byKind["video"].value("nb_read_frames", ""), "50");
    EXPECT_EQ(byKind["audio"].value("codec_name", ""), "opus");
    EXPECT_EQ(byKind["audio"].value("channels", 0), 2);
    // Two seconds of 20 ms packets.
    EXPECT_NEAR(std::stoi(byKind["audio"].value("nb_read_frames", "0")), 100, 1);

    // An export that fails (no H.264 here), and a cancelled one, over a good file: it stays as it
    // was. The cancelled one renders full-size pictures so the cancel reaches it long before its end.
    const std::string before = slurp(done);
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        const Json settings = cancel ? webm : Json{{"container", "mp4"}, {"video", {{"codec", "h264"}, {"quality", 23}}}};
        // 1920 × 1080 is 144 times the pixels of 160 × 90.
        if (cancel) l.session->applyOne(eng::Commands::setProfileSize(1920, 1080));
        std::shared_ptr<eng::LiveRenderJob> second;
        // An unavailable codec may be refused by start or fail while running, and both are
        // accepted. After a refusal second stays null and only the file checks below apply.
        try {
            second = eng::LiveRenderJob::start(engine(), settings, done.string(), *l.session);
        } catch (const eng::EngineFailure& f) {
            EXPECT_FALSE(cancel) << f.what();  // refused at the start: nothing was opened for long
        }
        if (second) {
            if (cancel) second->cancel();
            const auto s = finish(*second);
            // If the export wins the race it has rightly succeeded, and there is no cancelled job
            // left to check.
            if (cancel && s.success) GTEST_SKIP() << "the export finished before the cancel reached it";
            EXPECT_FALSE(s.success);
            const auto events = second->drainEvents();
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back().kind, cancel ? "cancelled" : "failed");
            // A failed or cancelled job is released as well, and this must be settled before the
            // checks below: by then the part file is gone and the good file unchanged.
            l.settle(second->release());
        }
        EXPECT_FALSE(fs::exists(eng::LiveRenderJob::partOf(done)));
        EXPECT_EQ(slurp(done), before);
    }
    fs::remove_all(out);
}

TEST(LiveRender, FinishingTheOutputFile) {
    const fs::path dir = fs::temp_directory_path() / ("finish_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / "o.webm", part = dir / "o.webm.part";
    std::ofstream(out) << "old";
    std::ofstream(part) << "new";
    // The third argument says whether the output is to be kept, the fourth whether closing it
    // worked. A failed close throws, drops the part and keeps the old file; an unwanted output is
    // dropped without an error; only with both true does the part replace the old file.
    EXPECT_THROW(eng::finishOutput(part, out, true, false), eng::EngineFailure);  // the close failed
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(slurp(out), "old");
    std::ofstream(part) << "new";
    eng::finishOutput(part, out, false, true);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(slurp(out), "old");
    std::ofstream(part) << "new";
    eng::finishOutput(part, out, true, true);
    EXPECT_EQ(slurp(out), "new");
    // With no part file to move, the call throws and the file already under the final name
    // survives.
    EXPECT_THROW(eng::finishOutput(dir / "gone.part", out, true, true), eng::EngineFailure);
    EXPECT_EQ(slurp(out), "new");
    fs::remove_all(dir);
}

TEST(LiveTap, StabiliseRequestStateAndCommit) {
    Live l;
    const std::string source = l.import("clip.webm");
    eng::Tap tap(engine(), l.session);
    const auto revision = l.session->revision();
    // A commit before the analysis is ready is refused and leaves the revision as it was.
    EXPECT_THROW(tap.commitStabilise(source), eng::EngineFailure);
    EXPECT_EQ(l.session->revision(), revision);
    EXPECT_EQ(tap.stabiliseState(source), "absent");
    tap.requestStabilise(source);
    std::string state;
    // Stops at whatever state follows "building", so an analysis that fails shows its state in the
    // assertion below instead of using up the time limit.
    EXPECT_TRUE(l.poll([&] { return (state = tap.stabiliseState(source)) != "building"; }));
    ASSERT_EQ(state, "ready");
    const auto undo = l.session->undoDepth();
    tap.commitStabilise(source);
    // The commit is a single undo step, so one undo takes the whole stabilisation back.
    EXPECT_EQ(l.session->undoDepth(), undo + 1);
    EXPECT_GT(l.session->revision(), revision);
}
