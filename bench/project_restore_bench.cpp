// A large project brought back, side by side in one run, for 1,000, 10,000 and 100,000 clips of
// 0.4 s end to end on V1 over one media file that ffmpeg makes at start:
// - restore: the editor frame's start-up over the real engine of bin/lib, the document as the
//   recovery copy (`ProjectStore::load`, `restoreSnapshot`), until the timeline holds every clip,
//   has settled and the load is published; then one write of the recovery copy;
// - open: the same document opened as a project file (`loadFrom` through the Open action) into a
//   frame that started empty;
// - engine: the engine loading its own document of the same project (`te_project_load`);
// - parse: a plain nlohmann::json parse of the document.
// Each runs in a child process of its own, so its peak RSS is its own; the application's runs go
// on the GLib main loop with a 10-ms sentinel timer that records the longest gap between its runs.
//
// Usage: project_restore_bench [--limit=<seconds per run>] [--keep=<folder>] [clip counts...]
// With --keep the media and documents are made in that folder and left there (for a profiler run
// of one child: project_restore_bench --child restore|open <copy_N.json> <data folder> <N>).
#include <glib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bloc/editor/active_project_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "service/engine/edits.hpp"
#include "service/engine/editor_engine.hpp"
#include "service/engine/engine.hpp"
#include "service/engine/engine_worker.hpp"
#include "service/engine/project_session.hpp"
#include "service/platform/app_preferences.hpp"
#include "service/project/app_data_dir.hpp"
#include "service/project/project_snapshot.hpp"
#include "service/project/project_store.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/view/editor_scaffold_model.hpp"
#include "ui/widget/editor/shell/project_actions_model.hpp"

namespace fs = std::filesystem;
namespace eng = talvo::service::engine;
namespace tl = talvo::bloc::editor::timeline;
using Clock = std::chrono::steady_clock;

namespace {

// Both document makers use this length. With source starts cycling through 0, 0.4, 0.8 and 1.2 s,
// the furthest source end is 1.6 s, inside the 2 s of media that main() makes.
constexpr double kClipSeconds = 0.4;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The recovery copy's document: one video track, `n` clips of the media file end to end.
std::string projectDocument(std::size_t n, const std::string& media) {
    talvo::project::ProjectSnapshot s;
    tl::TimelineTrack track;
    track.id = "trk_1";
    track.label = "V1";
    s.tracks = tl::makeList<tl::TimelineTrack>({std::make_shared<const tl::TimelineTrack>(track)});
    std::vector<tl::Ptr<tl::TimelineClip>> clips;
    clips.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        tl::TimelineClip c;
        c.id = "clip_" + std::to_string(i + 1);
        c.trackId = track.id;
        c.label = "take";
        c.path = media;
        // Multiplying the index, instead of adding up durations, keeps rounding errors from
        // building up along the track: the last of 100,000 clips starts at 39,999.6 s.
        c.start = static_cast<double>(i) * kClipSeconds;
        c.duration = kClipSeconds;
        c.sourceStart = static_cast<double>(i % 4) * kClipSeconds;
        clips.push_back(std::make_shared<const tl::TimelineClip>(std::move(c)));
    }
    s.clips = tl::makeList(std::move(clips));
    return s.toJson().dump();
}

// ---- the children ----

struct Outcome {
    bool settled = false;
    double seconds = 0;     // start to settled
    double longestGap = 0;  // of the sentinel, seconds
    double writeSeconds = 0, writeGap = 0;
    // The application children take this from the timeline and the parse child from the document's
    // array; the engine child leaves it at 0.
    std::size_t clips = 0;
};

// The six fields and their order must match the sscanf in spawn(), which reads from the start of
// the child's output. Anything else a child printed to stdout first would spoil the answer.
void report(const Outcome& o) {
    std::printf("%d %.6f %.6f %.6f %.6f %zu\n", o.settled ? 1 : 0, o.seconds, o.longestGap, o.writeSeconds, o.writeGap,
                o.clips);
    // The children leave through std::_Exit, which does not flush stdio, so without this the line
    // would be lost in the buffer of the pipe.
    std::fflush(stdout);
}

// The GLib main loop until `done`, with the sentinel timer measuring the loop's longest block.
struct MainLoop {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Clock::time_point last = Clock::now();
    double longest = 0;
    std::function<bool()> done;
    ~MainLoop() { g_main_loop_unref(loop); }

    // Can be called again on the same object: the gap is reset at each start, so a caller must
    // read `longest` before the next run. Work done before the call, such as building a Frame, is
    // not part of the gap.
    void run(std::function<bool()> until) {
        done = std::move(until);
        last = Clock::now();
        longest = 0;
        const guint id = g_timeout_add(10, &MainLoop::tick, this);
        g_main_loop_run(loop);
        g_source_remove(id);
    }
    static gboolean tick(gpointer self) {
        auto* m = static_cast<MainLoop*>(self);
        const auto now = Clock::now();
        // An idle loop gives gaps of about 0.010 s; a callback that blocks for 200 ms delays the
        // next tick and shows as about 0.2 s.
        m->longest = std::max(m->longest, std::chrono::duration<double>(now - m->last).count());
        m->last = now;
        // The condition is tested on the sentinel's ticks alone, so a settled time can be late by
        // about 10 ms. The source stays installed after the quit, and run() removes it by its id.
        if (m->done()) g_main_loop_quit(m->loop);
        return G_SOURCE_CONTINUE;
    }
};

struct Frame {
    // The model is built over *holders and is declared after it, so it is destroyed first.
    std::shared_ptr<talvo::platform::AppPreferences> preferences = std::make_shared<talvo::platform::AppPreferences>();
    std::unique_ptr<talvo::ui::support::EditorHolders> holders;
    std::unique_ptr<talvo::ui::view::EditorScaffoldModel> model;

    Frame() {
        talvo::ui::support::HolderDeps deps;
        deps.preferences = preferences;
        // The empty deleter makes this a non-owning pointer: the facade is not deleted when the
        // last copy goes.
        deps.engine = std::shared_ptr<eng::EngineAccess>(eng::editorEngineFacade(), [](auto*) {});
        holders = std::make_unique<talvo::ui::support::EditorHolders>(deps);
        talvo::ui::view::ScaffoldPorts ports{*holders, preferences, pyrane::core::loop()};
        // There is no window to draw frames here, so a 16-ms timer, about one frame at 60 per
        // second, takes the place of the next frame.
        ports.afterNextFrame = [](std::function<void()> f) {
            pyrane::core::loop().postDelayed(std::chrono::milliseconds(16), std::move(f));
        };
        // Messages go to stderr because stdout carries the result line to the parent.
        ports.showMessage = [](const std::string& text) { std::fprintf(stderr, "message: %s\n", text.c_str()); };
        ports.openEngine = [](std::uint64_t seed, eng::TimeGrid rate) { return eng::openEditorEngine(seed, rate); };
        // Reports each variable as unset, so what the model asks through this port does not depend
        // on the shell the benchmark was started from.
        ports.environment = [](const char*) { return std::optional<std::string>(); };
        model = std::make_unique<talvo::ui::view::EditorScaffoldModel>(ports);
    }
    // The clip count alone is not enough: the timeline must have stopped settling, the project
    // must not be loading, and the model's start and load must be finished. If the count is not
    // reached, the wait goes on until the alarm set in spawn() ends the child. With n = 0 this
    // describes a frame that started empty.
    bool holds(std::size_t n) {
        const auto& s = holders->timeline().current();
        return !s.settling && s.clips->size() == n && !holders->activeProject().loading() && model->started().done() &&
               model->loadSettled();
    }
    // Settled since t0: records the load, then one write of the recovery copy as an edit would make it,
    // reports both and leaves the child.
    [[noreturn]] void settledAfter(Clock::time_point t0, MainLoop& main, Outcome& o) {
        o.settled = true;
        o.seconds = secondsSince(t0);
        // Read before the second main.run below, which resets the gap.
        o.longestGap = main.longest;
        o.clips = holders->timeline().current().clips->size();
        const auto w0 = Clock::now();
        auto writing = model->writeAutosave();
        // Waits for the write's task and also for the store's lanes to empty, so file work still
        // queued there counts in the write time.
        main.run([&] { return writing.done() && talvo::project::detail::lanes().tails.empty(); });
        o.writeSeconds = secondsSince(w0);
        o.writeGap = main.longest;
        report(o);
        // Leaves without destructors, so tearing down a large timeline costs no time. As the
        // function does not return, its callers need no return statement after it.
        std::_Exit(0);
    }
};

// Both application children call this first, before asking for the recovery file or building a
// Frame, so that the run uses its own folder. The folder is captured by value because the function
// outlives the argument.
void useDataFolder(const fs::path& folder) {
    talvo::project::AppDataDir::supportRoot = [folder] { return folder; };
}

int childRestore(const fs::path& document, const fs::path& folder, std::size_t n) {
    useDataFolder(folder);
    const auto copy = talvo::project::ProjectStore::recoveryFile();
    // Exit code 2 with nothing printed reaches the table as "no answer (exit 2)".
    if (!copy) return 2;
    // The copy is put in place before the clock starts, so only reading it back is timed.
    fs::copy_file(document, *copy, fs::copy_options::overwrite_existing);
    MainLoop main;
    Outcome o;
    // The clock starts before the Frame is built, so constructing the holders and the model counts
    // as part of the restore.
    const auto t0 = Clock::now();
    Frame frame;
    frame.model->start();
    main.run([&] { return frame.holds(n); });
    frame.settledAfter(t0, main, o);
}

int childOpen(const fs::path& document, const fs::path& folder, std::size_t n) {
    useDataFolder(folder);
    MainLoop main;
    Frame frame;
    frame.model->start();
    // Lets the empty start settle first, which keeps start-up out of the time measured for the
    // open.
    main.run([&] { return frame.holds(0); });
    Outcome o;
    auto shown = std::make_shared<bool>(true);
    talvo::ui::editor::ProjectActionPorts ports;
    ports.holders = frame.holders.get();
    ports.showMessage = [](const std::string&) {};
    // Answers yes at once, since nobody is there to answer a question about discarding the current
    // project.
    ports.confirmDiscard = [] { return pyrane::core::Task<bool>::fromValue(true); };
    ports.afterNextFrame = [](std::function<void()> f) {
        pyrane::core::loop().postDelayed(std::chrono::milliseconds(16), std::move(f));
    };
    ports.shown = shown;
    const auto t0 = Clock::now();
    auto opening = talvo::ui::editor::openPath(ports, document.string());
    // The open's task and the settled frame are both required: the task's end alone does not show
    // that the timeline holds the clips.
    main.run([&] { return opening.done() && frame.holds(n); });
    frame.settledAfter(t0, main, o);
}

int childEngine(const fs::path& document) {
    auto* engine = eng::editorEngineFacade();
    if (!engine) return 2;
    const std::string text = slurp(document);
    // The clock starts after the file is read, so this is the load alone; childParse also times
    // the reading.
    const auto t0 = Clock::now();
    const auto handle = engine->binding().projectLoad(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    Outcome o;
    // A zero handle is reported as not settled.
    o.settled = handle != 0;
    o.seconds = secondsSince(t0);
    report(o);
    std::_Exit(0);
}

int childParse(const fs::path& document) {
    const auto t0 = Clock::now();
    const std::string text = slurp(document);
    const auto tree = nlohmann::json::parse(text);
    Outcome o;
    // Malformed text makes parse() throw before this point. Nothing catches it, so the child
    // aborts and the parent reports the signal.
    o.settled = tree.is_object();
    o.seconds = secondsSince(t0);
    o.clips = tree.contains("clips") ? tree["clips"].size() : 0;
    report(o);
    std::_Exit(0);
}

// The engine's own document of the same project: one track and the same clips, saved by it.
int childMakeEngine(const std::string& media, std::size_t n, const fs::path& out) {
    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped(loop);
    auto* engine = eng::editorEngineFacade();
    if (!engine) return 2;
    // Drives the virtual loop until the task is done, since its continuations run on this thread,
    // then hands back the result.
    auto wait = [&](auto task) {
        loop.runUntil([&] { return task.done(); }, std::chrono::seconds(600));
        return task.result();
    };
    auto* worker = wait(eng::EngineWorker::instance(engine->workerFolder()));
    auto session = wait(eng::LiveProjectSession::create(std::make_shared<eng::LiveProjectPort>(*engine, *worker, 30, 1), 1));
    const auto place = engine->locate(media);
    const std::string source = wait(session->import("take", place->first, place->second));
    // The new track needs the id of the sequence it goes into, which is looked up in the session's
    // mirror by kind. If there were several, the last one visited would be taken.
    std::string sequence;
    for (const auto& [id, o] : session->mirror())
        if (o.kind == "sequence") sequence = id;
    const std::string track = engine->binding().newId("track");
    session->applyOne(eng::Edits::addTrack(track, "V1", true, 0, 0, sequence));
    // The starts, lengths and source offsets are the formulas of projectDocument(), so both
    // documents describe the same cuts.
    eng::Json inserts = eng::Json::array();
    for (std::size_t i = 0; i < n; ++i)
        inserts.push_back(eng::Edits::insert(engine->binding().newId("clip"), {30, 1}, "take", source, track,
                                             static_cast<double>(i) * kClipSeconds, kClipSeconds,
                                             static_cast<double>(i % 4) * kClipSeconds));
    // In applications the engine takes (at most 4 MiB each).
    for (std::size_t from = 0; from < inserts.size(); from += 2000) {
        // 10,000 clips go in five batches of 2,000, while 1,000 clips make one short batch. The
        // loop condition rules out an empty one.
        const auto to = std::min(inserts.size(), from + 2000);
        session->apply(eng::Json(inserts.begin() + static_cast<std::ptrdiff_t>(from),
                                 inserts.begin() + static_cast<std::ptrdiff_t>(to)));
        // Runs the work queued by this batch before the next one is applied.
        loop.runUntilIdle();
    }
    const auto bytes = engine->binding().save(session->handle());
    // A load knows no media folders of the program's: the media part is named by an opaque
    // locator instead, which the load reads without looking at the file.
    auto doc = nlohmann::json::parse(bytes.begin(), bytes.end());
    for (auto& source : doc["media_pool"])
        for (auto& part : source["parts"]) {
            std::string hex;
            // Reading the characters as unsigned keeps a byte above 7f at two digits; a signed one
            // would be extended and print as ffffff… instead. The path "/a" becomes "2f61".
            for (const unsigned char ch : part.value("path", std::string())) {
                char b[3];
                std::snprintf(b, sizeof b, "%02x", ch);
                hex += b;
            }
            // Replaces the whole part, so its path is gone from the saved document.
            part = {{"platform", "android"}, {"version", 0}, {"payload", hex}};
        }
    // The temporary stream closes at the end of this statement, which writes the data out before
    // std::_Exit skips the remaining clean-up.
    std::ofstream(out, std::ios::binary) << doc.dump();
    std::_Exit(0);
}

// ---- the driver ----

struct Run {
    // Empty when the run gave no readable result; `failure` then holds the text for the table.
    std::optional<Outcome> outcome;
    long peakKiB = 0;
    std::string failure;
};

// Starts this program again with `args`, collects its stdout through a pipe and waits for it to
// end. Runs therefore follow one another and do not compete for the machine.
Run spawn(const std::vector<std::string>& args, int limit) {
    int out[2];
    if (pipe(out) != 0) return {.failure = "no pipe"};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // A pending alarm survives execv, so it limits the new program too; SIGALRM ends it unless
        // handled.
        alarm(static_cast<unsigned>(limit));
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Runs the same binary however it was started; args[0] serves only as the name the child
        // sees.
        execv("/proc/self/exe", argv.data());
        // Reached only if execv fails. std::_Exit keeps the forked copy of the parent's unflushed
        // output from being printed a second time.
        std::_Exit(127);
    }
    // The parent must close its own write end, or the read loop below would never see the end of
    // the output.
    close(out[1]);
    std::string text;
    char buf[4096];
    // Reads to the end before waiting for the child, which could otherwise block on a full pipe
    // while the parent waits for it.
    for (ssize_t got; (got = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    rusage usage{};
    // wait4 returns the resource usage of this one child, where getrusage would combine the
    // children waited for so far. On Linux ru_maxrss is in KiB.
    wait4(pid, &status, 0, &usage);
    Run r;
    r.peakKiB = usage.ru_maxrss;
    if (WIFSIGNALED(status)) {
        r.failure = WTERMSIG(status) == SIGALRM ? "not settled in " + std::to_string(limit) + " s"
                                                : "ended by signal " + std::to_string(WTERMSIG(status));
        return r;
    }
    Outcome o;
    int settled = 0;
    // Fewer than six fields means the child ended without a full report, and its exit code is
    // shown instead.
    if (std::sscanf(text.c_str(), "%d %lf %lf %lf %lf %zu", &settled, &o.seconds, &o.longestGap, &o.writeSeconds,
                    &o.writeGap, &o.clips) == 6) {
        o.settled = settled != 0;
        r.outcome = o;
    } else {
        r.failure = "no answer (exit " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    return r;
}

// For example, 524,288 KiB prints as "512 MiB".
std::string mib(long kib) {
    char b[32];
    std::snprintf(b, sizeof b, "%.0f MiB", static_cast<double>(kib) / 1024.0);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    // Child mode is decided before the options are parsed, because its arguments are paths and
    // names that the loop below would try to read as clip counts. A missing argument makes at()
    // throw.
    if (args.size() >= 2 && args[1] == "--child") {
        const std::string& mode = args.at(2);
        if (mode == "restore") return childRestore(args.at(3), args.at(4), std::stoul(args.at(5)));
        if (mode == "open") return childOpen(args.at(3), args.at(4), std::stoul(args.at(5)));
        if (mode == "engine") return childEngine(args.at(3));
        if (mode == "parse") return childParse(args.at(3));
        if (mode == "make-engine") return childMakeEngine(args.at(3), std::stoul(args.at(4)), args.at(5));
        return 2;
    }
    int limit = 300;
    std::optional<fs::path> keep;
    std::vector<std::size_t> counts;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // The offsets 8 and 7 are the lengths of "--limit=" and "--keep=". Whatever matches
        // neither must be a number, or stoul throws.
        if (args[i].starts_with("--limit=")) limit = std::stoi(args[i].substr(8));
        else if (args[i].starts_with("--keep=")) keep = fs::path(args[i].substr(7));
        else counts.push_back(std::stoul(args[i]));
    }
    if (counts.empty()) counts = {1000, 10000, 100000};

    // The path is made absolute because it is written into the documents as the clips' media path.
    // The process id keeps simultaneous runs in separate temporary folders.
    const fs::path work = keep ? fs::absolute(*keep) : fs::temp_directory_path() / ("project_restore_bench_" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path media = work / "take.webm";
    const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                               "testsrc2=size=64x48:rate=30:duration=2 -c:v libvpx-vp9 -deadline realtime -cpu-used 8 "
                               "-pix_fmt yuv420p '" + media.string() + "'";
    if (std::system(ffmpeg.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    const std::string self = args[0];
    // The column widths are repeated in the row's printf further down; change the two together.
    std::printf("%-8s %-8s %10s %12s %10s %10s %12s %9s %9s\n", "clips", "run", "settled s", "longest gap", "peak RSS",
                "write s", "write gap", "x engine", "x parse");
    for (const std::size_t n : counts) {
        const fs::path doc = work / ("copy_" + std::to_string(n) + ".json");
        const fs::path engineDoc = work / ("engine_" + std::to_string(n) + ".tep");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a child reads it.
        std::ofstream(doc, std::ios::binary) << projectDocument(n, media.string());
        // Making the engine's document is preparation, so it has its own limit of 1,200 s instead
        // of the one for measured runs.
        spawn({self, "--child", "make-engine", media.string(), std::to_string(n), engineDoc.string()}, 1200);
        // With --keep the program stops at the media and the documents; nothing is measured.
        if (keep) continue;
        std::map<std::string, Run> runs;
        for (const char* mode : {"parse", "engine", "restore", "open"}) {
            // A data folder for each mode and count: the open run has to start empty and must not
            // find the recovery copy that the restore run left.
            const fs::path folder = work / ("data_" + std::string(mode) + "_" + std::to_string(n));
            fs::create_directories(folder);
            const fs::path input = std::string(mode) == "engine" ? engineDoc : doc;
            // The five arguments are the same for the four modes; the engine and parse children
            // ignore the folder and the count.
            runs[mode] = spawn({self, "--child", mode, input.string(), folder.string(), std::to_string(n)}, limit);
        }
        // Taken once the four runs are finished, since the rows for restore and open divide by
        // these two. References into a std::map stay valid when it is indexed again.
        const auto& engineRun = runs["engine"];
        const auto& parseRun = runs["parse"];
        std::printf("%zu clips: copy %.1f MB, engine document %.1f MB\n", n, static_cast<double>(fs::file_size(doc)) / 1e6,
                    fs::exists(engineDoc) ? static_cast<double>(fs::file_size(engineDoc)) / 1e6 : 0.0);
        for (const char* mode : {"restore", "open", "engine", "parse"}) {
            const auto& r = runs[mode];
            if (!r.outcome) {
                std::printf("%-8zu %-8s %s, peak RSS %s\n", n, mode, r.failure.c_str(), mib(r.peakKiB).c_str());
                continue;
            }
            const auto& o = *r.outcome;
            auto ratio = [&](const Run& base) {
                char b[32];
                // Prints "-" when the base run failed or took no measurable time, which also
                // avoids a division by zero. A run of 3.0 s over a base of 0.5 s prints 6.0.
                if (!base.outcome || base.outcome->seconds <= 0) return std::string("-");
                std::snprintf(b, sizeof b, "%.1f", o.seconds / base.outcome->seconds);
                return std::string(b);
            };
            // The engine and parse children run no main loop and write no recovery copy, so those
            // columns stay "-" for them.
            const bool app = std::string(mode) == "restore" || std::string(mode) == "open";
            char gap[32] = "-", write[32] = "-", wgap[32] = "-";
            if (app) {
                std::snprintf(gap, sizeof gap, "%.0f ms", o.longestGap * 1e3);
                std::snprintf(write, sizeof write, "%.3f", o.writeSeconds);
                std::snprintf(wgap, sizeof wgap, "%.0f ms", o.writeGap * 1e3);
            }
            std::printf("%-8zu %-8s %10.3f %12s %10s %10s %12s %9s %9s\n", n, mode, o.seconds, gap, mib(r.peakKiB).c_str(),
                        write, wgap, ratio(engineRun).c_str(), ratio(parseRun).c_str());
            // The engine child reports no clip count, so the comparison is limited to the
            // application's runs.
            if (app && o.clips != n) std::printf("         %s holds %zu clips of %zu\n", mode, o.clips, n);
        }
        // The open run's peak is present even if that run failed, because spawn() stores it before
        // looking at how the child ended.
        if (engineRun.outcome && runs["restore"].outcome)
            std::printf("         peak RSS restore / engine %.2f, open / engine %.2f\n",
                        static_cast<double>(runs["restore"].peakKiB) / static_cast<double>(engineRun.peakKiB),
                        static_cast<double>(runs["open"].peakKiB) / static_cast<double>(engineRun.peakKiB));
        // Shows the rows of this count before the next one starts, even when the output goes to a
        // file or a pipe.
        std::fflush(stdout);
    }
    std::error_code ec;
    // The error_code overload does not throw, so a folder that cannot be removed does not spoil a
    // finished benchmark.
    if (!keep) fs::remove_all(work, ec);
    return 0;
}
