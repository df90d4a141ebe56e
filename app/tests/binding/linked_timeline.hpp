/*
 * Drives a timeline cubit against a real engine project and compares its state with the engine's
 * document. Edits go from the cubit through a recording wrapper into a live session, and the
 * fixture reads that same session directly, so both sides are seen independently. Engine calls are
 * tasks, run to completion on a virtual event loop that must exist before any of them starts. Both
 * sides are reduced to whole-frame placements keyed by clip id, so a mismatch shows as a
 * difference between two maps. The engine and the media files are made once per process and shared
 * by every fixture in it.
 */
#pragma once
// The timeline holder on a project of the engine and host of the build's bin/lib, over media ffmpeg
// makes at test time, and what the engine's document holds, for comparing the two.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../timeline/edit_fixture.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "media_folder.hpp"
#include "pyrane/core/event_loop.hpp"
#include "service/engine/engine.hpp"
#include "service/engine/engine_worker.hpp"
#include "service/engine/project_session.hpp"
#include "service/engine/timeline_engine.hpp"
#include "test_paths.hpp"

namespace talvo::testing::linked {

namespace eng = talvo::service::engine;
namespace fs = std::filesystem;
using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using pyrane::core::Task;
using talvo::json::Json;

inline const fs::path kReal = fs::path(talvo::test_paths::binaryDir()) / "bin" / "lib";
// Only a hang ends a wait: a loaded machine may take long over any engine call.
inline constexpr std::chrono::seconds kPatience{120};

using talvo::testing::MediaFolder;

// Four seconds of picture and sound as a camera file, a second file, three seconds of music, a
// still, and a LUT.
inline const fs::path& media() {
    // The lambda runs on the first call only; later calls return the same folder. The process id
    // in its name keeps test programs running at once out of each other's files.
    static const MediaFolder folder{[] {
        const fs::path f = fs::temp_directory_path() / ("timeline_media_" + std::to_string(getpid()));
        fs::create_directories(f);
        // A failed command is reported with its full text but does not stop the rest, so a missing
        // ffmpeg shows up here as well as in the tests that need the files.
        auto run = [](const std::string& cmd) { EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd; };
        const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
        // The two files come from the same command and differ only in name, so a test can tell
        // them apart by path but not by picture or sound.
        for (const char* name : {"take.webm", "other.webm"})
            run(ff + "-f lavfi -i testsrc2=size=64x48:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 "
                     "-ac 2 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p -c:a libopus '" +
                (f / name).string() + "'");
        // The rate is 44100 here against 48000 in the camera files, so the media do not all share
        // one sample rate.
        run(ff + "-f lavfi -i sine=frequency=660:sample_rate=44100:duration=3 -ac 2 '" + (f / "music.wav").string() + "'");
        run(ff + "-f lavfi -i color=c=red:size=64x48 -vf format=rgba -frames:v 1 '" + (f / "logo.png").string() + "'");
        std::ofstream lut(f / "red.cube");
        // A cube of size 2 needs 2 x 2 x 2 = 8 entries, hence the eight rows below; each is pure
        // red, so every input colour maps to red.
        lut << "LUT_3D_SIZE 2\n";
        for (int i = 0; i < 8; ++i) lut << "1 0 0\n";
        std::ofstream(f / "one.ocio") << "ocio_profile_version: 2\ncolorspaces:\n  - !<ColorSpace>\n    name: lin\n";
        return f;
    }()};
    return folder.path;
}

inline std::string take() { return (media() / "take.webm").string(); }
inline std::string other() { return (media() / "other.webm").string(); }
inline std::string music() { return (media() / "music.wav").string(); }
inline std::string logo() { return (media() / "logo.png").string(); }

// One engine serves the whole process. It is held by a pointer that is never deleted, so its
// destructor does not run while statics are torn down at exit.
inline eng::Engine& engine() {
    static eng::BindingSlot slot(kReal);
    static eng::Engine* e = new eng::Engine(slot.instance(), kReal);
    return *e;
}

// The project seam over the live session, keeping every application the engine refused.
class Watched final : public EngineProject {
public:
    // The session is copied into inner_ first and moved into session_ second. That follows the
    // declaration order of the members, not this list: with session_ declared first, inner_ would
    // be built from an emptied pointer.
    explicit Watched(std::shared_ptr<eng::LiveProjectSession> session)
        : inner_(std::make_shared<eng::SessionEngineProject>(session)), session_(std::move(session)) {}
    // Counts before forwarding, so a refused application is counted too. The failure is rethrown
    // after being noted, and the caller sees what it would see without the wrapper.
    void apply(const Json& commands) override {
        ++applied;
        try {
            inner_->apply(commands);
        } catch (const eng::EngineFailure& f) {
            // The dump is cut at 2000 characters to keep a large command list from swamping the
            // test output.
            refusals.push_back(std::string(f.what()) + " for " + commands.dump().substr(0, 2000));
            throw;
        }
    }
    void applyUnread(const Json& commands) override {
        ++applied;
        try {
            inner_->applyUnread(commands);
        } catch (const eng::EngineFailure& f) {
            refusals.push_back(std::string(f.what()) + " for " + commands.dump().substr(0, 2000));
            throw;
        }
    }
    // From here on calls are forwarded without counting or recording, so a failure in undo or an
    // import never appears in refusals.
    void poll() override { inner_->poll(); }
    void rebuild() override { inner_->rebuild(); }
    std::optional<MirrorSequence> sequence(std::string_view id) const override { return inner_->sequence(id); }
    std::int64_t undoDepth() const override { return inner_->undoDepth(); }
    std::int64_t redoDepth() const override { return inner_->redoDepth(); }
    const Json& overview() const override { return inner_->overview(); }
    bool undo() override { return inner_->undo(); }
    bool redo() override { return inner_->redo(); }
    Task<std::string> import(std::string label, std::string file, std::string root) override {
        return inner_->import(std::move(label), std::move(file), std::move(root));
    }
    Task<std::optional<Json>> probe(std::string path) override { return inner_->probe(std::move(path)); }
    Task<> close() override { return inner_->close(); }
    std::optional<std::string> importAsset(const std::string& path) override { return inner_->importAsset(path); }
    std::optional<std::string> assetPathOf(const std::string& hash) const override { return inner_->assetPathOf(hash); }

    const eng::LiveProjectSession& session() const { return *session_; }
    std::size_t applied = 0;
    std::vector<std::string> refusals;

private:
    std::shared_ptr<eng::SessionEngineProject> inner_;
    std::shared_ptr<eng::LiveProjectSession> session_;
};

// Where the engine's document has each clip, in frames: track, start, length, source start.
struct Placed {
    std::string track;
    std::int64_t start = 0, length = 0, source = 0;
    bool operator==(const Placed&) const = default;
};
using Placements = std::map<std::string, Placed>;

// Lets a failed comparison print readable values: start 50, length 25 and source 10 on track t
// read as "t 50+25 from 10".
inline std::ostream& operator<<(std::ostream& os, const Placed& p) {
    return os << p.track << " " << p.start << "+" << p.length << " from " << p.source;
}

// The order of the members matters, since their initialisers run top to bottom: settle needs loop,
// live needs rate and worker, and project needs live. Destruction runs the other way, so the cubit
// goes before the loop it was given.
struct Linked {
    // The project's frame rate; the engine makes a project at one rate for its whole life.
    eng::TimeGrid rate{25, 1};
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    eng::EngineWorker* worker = settle(eng::EngineWorker::instance(kReal));
    // The session is shared with the wrapper below, so reading live shows what the cubit applied
    // through project.
    std::shared_ptr<eng::LiveProjectSession> live = settle(eng::LiveProjectSession::create(
        std::make_shared<eng::LiveProjectPort>(engine(), *worker, rate.num, rate.den), 11));
    std::shared_ptr<Watched> project = std::make_shared<Watched>(live);
    std::shared_ptr<eng::FacadeForTimeline> facade = std::make_shared<eng::FacadeForTimeline>(engine());
    std::unique_ptr<TimelineCubit> cubit = std::make_unique<TimelineCubit>(nullptr, loop);
    // While this is false the destructor closes the cubit; a test that has closed it itself sets
    // this to avoid a second close.
    bool closed = false;

    Linked() : Linked(eng::TimeGrid{25, 1}) {}
    explicit Linked(eng::TimeGrid at) : rate(at) {
        media();
        EXPECT_TRUE(settle(cubit->begin(project, facade)));
    }
    // Closing happens in the body because the loop and session are still alive there; members are
    // destroyed only afterwards.
    ~Linked() {
        if (!closed) settle(cubit->closeAsync());
    }

    template <class T>
    T settle(Task<T> task) {
        // Runs the loop on this thread until the task is done, which turns an asynchronous call
        // into a plain one for the tests.
        EXPECT_TRUE(loop.runUntil([&] { return task.done(); }, kPatience)) << "an engine call hung";
        if constexpr (std::is_void_v<T>) task.result();
        else return task.result();
    }

    const TimelineState& s() const { return cubit->current(); }
    std::string track(std::string_view label) const { return edit_test::trackLabelled(s(), label); }
    Ptr<TimelineClip> at(const std::string& id) const { return byId(*s().clips, id); }
    // The clip of a track starting at that time.
    std::string clipAt(std::string_view trackLabel, double start) const {
        // Times are floating point, so the start is matched within 1e-6 rather than exactly. The
        // first match wins; with none, the test is marked failed and an empty id comes back.
        const std::string t = track(trackLabel);
        for (const auto& c : *s().clips)
            if (c->trackId == t && std::abs(c->start - start) < 1e-6) return c->id;
        ADD_FAILURE() << "no clip at " << start << " on " << trackLabel;
        return {};
    }
    std::size_t clipsOn(std::string_view trackLabel) const {
        const std::string t = track(trackLabel);
        return static_cast<std::size_t>(std::count_if(s().clips->begin(), s().clips->end(), [&](const auto& c) { return c->trackId == t; }));
    }
    // A drag: the live steps between the gesture's ends.
    void gesture(const std::function<void()>& steps) {
        cubit->beginEdit();
        cubit->beginGesture();
        steps();
        cubit->endGesture();
    }

    std::string sequenceId() const {
        // Takes the first sequence of the project; at() throws if there is none.
        const Json& sequences = live->overview().at("sequences");
        return sequences.at(0).at("id").get<std::string>();
    }
    // The document as the mirror holds it.
    Placements document() const {
        Placements out;
        const Json* seq = live->sequence(sequenceId());
        if (!seq) return out;
        // An entry whose id the mirror knows is replaced by the mirror's own object, and anything
        // else is used as it stands. The explicit reference return type avoids copying whole
        // tracks and clips.
        auto resolved = [&](const Json& e) -> const Json& {
            if (e.is_object() && e.contains("id") && e["id"].is_string())
                if (const auto* o = live->mirror().find(e["id"].get<std::string>())) return o->json;
            return e;
        };
        for (const auto& te : seq->value("tracks", Json::array())) {
            const Json& t = resolved(te);
            for (const auto& ce : t.value("clips", Json::array())) {
                const Json& c = resolved(ce);
                // A reversed clip's source range starts at the far end of what it plays.
                const Json& map = c["time_map"];
                // The constant speed is text, so a leading minus sign is what marks a reversed
                // clip.
                const bool reversed = map.contains("constant") && map["constant"].get<std::string>().starts_with("-");
                const auto& source = c["source_range"];
                // For a reversed clip the duration is taken off the source start: start 100 with
                // duration 40 gives 60, the lowest frame it plays. A forward clip keeps 100.
                out[c.at("id").get<std::string>()] = {
                    t.at("id").get<std::string>(), c["timeline"]["start"]["ticks"].get<std::int64_t>(),
                    c["timeline"]["duration"]["ticks"].get<std::int64_t>(),
                    source["start"]["ticks"].get<std::int64_t>() - (reversed ? source["duration"]["ticks"].get<std::int64_t>() : 0)};
            }
        }
        return out;
    }
    std::vector<std::string> documentTracks() const {
        std::vector<std::string> out;
        const Json* seq = live->sequence(sequenceId());
        if (!seq) return out;
        // Only the id is needed, so entries are not looked up in the mirror as document() does.
        for (const auto& t : seq->value("tracks", Json::array())) out.push_back(t.at("id").get<std::string>());
        return out;
    }
    Placements state() const {
        Placements out;
        const auto& g = cubit->grid();
        for (const auto& c : *s().clips) {
            const auto start = g.frameAt(c->start, eng::Rounding::nearest);
            // The length is the rounded end minus the rounded start, not a rounded duration, so
            // clips that touch still touch in frames. A clip from frame 1.4 to 2.6 gives 1 and 3,
            // length 2, though its duration of 1.2 would round to 1.
            out[c->id] = {c->trackId, start, g.frameAt(c->end(), eng::Rounding::nearest) - start,
                          g.frameAt(c->sourceStart, eng::Rounding::nearest)};
        }
        return out;
    }
    // No application was refused, the clips and tracks are the document's, and a fresh projection
    // of the document changes nothing.
    void expectAcceptedAndEqual(const std::string& what) {
        // Nothing here empties the list, so one refusal also fails every later check on the same
        // fixture.
        EXPECT_TRUE(project->refusals.empty()) << what << ": " << (project->refusals.empty() ? "" : project->refusals[0]);
        if (const auto& n = cubit->notices().latest()) {
            EXPECT_NE(n->kind, NoticeKind::refused) << what << ": " << n->what << " / " << n->message;
        }
        EXPECT_EQ(state(), document()) << what;
        std::vector<std::string> tracks;
        // Subtitle tracks are left out of the comparison, so the document is not expected to list
        // them.
        for (const auto& t : *s().tracks)
            if (t->kind != TrackKind::subtitle) tracks.push_back(t->id);
        auto onEngine = documentTracks();
        // Both lists are sorted, so this checks which tracks exist, not their order.
        std::sort(tracks.begin(), tracks.end());
        std::sort(onEngine.begin(), onEngine.end());
        EXPECT_EQ(tracks, onEngine) << what;
        // This holds the old list, not copies of its clips, so the check relies on reproject
        // putting a new list into the state.
        const auto before = s().clips;
        cubit->reproject();
        // A size mismatch must end the check here, since the loop below indexes both lists by the
        // old size.
        ASSERT_EQ(s().clips->size(), before->size()) << what;
        for (std::size_t i = 0; i < before->size(); ++i) EXPECT_EQ(*(*s().clips)[i], *(*before)[i]) << what << ": clip " << i;
    }
};

}  // namespace talvo::testing::linked
