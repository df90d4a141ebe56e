/*
 * Implements the engine's interfaces in memory so that state holders can be tested without real
 * decoding or rendering. FakeEngine is the entry point: its open calls create a FakeSession and
 * startRender creates a FakeJob, and both are kept in lists for the test to inspect or steer.
 * Tests set the public flags before the call they should affect and read the recorded commands,
 * starts and counters afterwards. Answers are either ready at once or held in Completers until the
 * test releases them. FakeProject stands apart and only reports revisions to its listeners.
 */
#pragma once
// A scripted engine: numbered pictures, opens that answer at once, later or with a failure, frame
// totals, and render jobs that run, finish, fail or are cancelled.
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"
#include "service/engine/engine_boundary.hpp"

namespace talvo::testing {

namespace eng = talvo::service::engine;
using pyrane::core::Completer;
using pyrane::core::Task;

// A picture whose first pixel carries its number.
inline eng::Picture numberedPicture(std::uint32_t n, int width = 4, int height = 2) {
    auto p = std::make_shared<eng::PreviewPicture>();
    p->width = width;
    p->height = height;
    // Four bytes a pixel without padding: the default 4 by 2 picture has a stride of 16 and 32
    // bytes in all.
    p->stride = width * 4;
    // The cast comes before the multiplication, so the product is worked out in size_t and not in
    // int.
    p->bytes = static_cast<std::size_t>(p->stride) * height;
    p->pixels = std::make_unique<std::uint8_t[]>(p->bytes);
    // The number takes four bytes, exactly one pixel, so width and height must be at least 1.
    // make_unique has zeroed the remaining bytes.
    std::memcpy(p->pixels.get(), &n, sizeof n);
    return p;
}
// Gives 0 for a null picture. FakeEngine numbers its pictures from 1 by default, so 0 then stands
// for no picture.
inline std::uint32_t numberOf(const eng::Picture& p) {
    std::uint32_t n = 0;
    if (p) std::memcpy(&n, p->pixels.get(), sizeof n);
    return n;
}

// Records playback commands as text in call order. Of these only a seek changes the position;
// play, pause and shuttle leave it alone.
class FakeSession : public eng::PreviewSession {
public:
    explicit FakeSession(eng::PreviewDescription d, std::string name = "programme") : description_(d), name(std::move(name)) {}
    const eng::PreviewDescription& description() const override { return description_; }
    void play() override { commands.push_back("play"); }
    void pause() override { commands.push_back("pause"); }
    void shuttle(int speed) override { commands.push_back("shuttle " + std::to_string(speed)); }
    void seekToFrame(std::int64_t frame) override {
        commands.push_back("seek " + std::to_string(frame));
        position = frame;
    }
    // The checks run in a fixed order: a failure wins over holding, and holding wins over the
    // queue, so a held pull waits even when pictures are ready or the session is closed. Every
    // call counts in pulls, whatever the outcome.
    Task<eng::Picture> nextFrame() override {
        ++pulls;
        if (failPulls) return Task<eng::Picture>::fromError(std::make_exception_ptr(std::runtime_error("pull failed")));
        if (holdPulls) {
            held.emplace_back();
            return held.back().task();
        }
        // A null picture, not an error, reports a closed session or an empty queue.
        if (closed || pictures.empty()) return Task<eng::Picture>::fromValue(nullptr);
        auto p = pictures.front();
        pictures.pop_front();
        return Task<eng::Picture>::fromValue(p);
    }
    std::int64_t frame() const override { return closed ? 0 : position; }
    void close() override { closed = true; }

    // Answers the oldest held pull with a picture (or none).
    void answerHeld(eng::Picture p) {
        auto c = held.front();
        held.pop_front();
        c.complete(std::move(p));
    }
    std::size_t seeks() const {
        std::size_t n = 0;
        // rfind with position 0 can match only at the start, which makes it a prefix test; the
        // comparison adds 1 or 0.
        for (const auto& c : commands) n += c.rfind("seek ", 0) == 0;
        return n;
    }

    eng::PreviewDescription description_;
    std::string name;
    std::vector<std::string> commands;
    std::deque<eng::Picture> pictures;
    std::deque<Completer<eng::Picture>> held;
    std::int64_t position = 0;
    int pulls = 0;
    bool holdPulls = false;
    bool failPulls = false;
    bool closed = false;
};

class FakeProject : public eng::ProjectSession {
public:
    std::int64_t revision() const override { return revision_; }
    pyrane::core::Subscription onChange(std::function<void()> listener) override {
        listeners.push_back(std::move(listener));
        return pyrane::core::Subscription([this] { listeners.clear(); });
    }
    eng::TimeGrid grid() const override { return rate; }
    void change() {
        // Raised before the listeners run, so a listener that asks for the revision sees the new
        // number.
        ++revision_;
        // Walks a copy: a listener that subscribes or unsubscribes during the call alters the
        // member list and would invalidate the iteration.
        for (auto& l : std::vector(listeners)) l();
    }
    std::int64_t revision_ = 1;
    eng::TimeGrid rate;
    std::vector<std::function<void()>> listeners;
};

class FakeJob : public eng::RenderJob {
public:
    // Progress happens only when polled. With the default total of 10 and step of 5, the first
    // poll reports 5 and still running, the second 10, finished and successful. A cancelled job
    // stays at its count and reports neither running nor success, even if it was set to throw.
    eng::JobStatus status() override {
        ++polls;
        if (cancelled) return {false, false, done, total};
        if (throwOnPoll) throw eng::EngineFailure(eng::EngineStatus::internal, 0, 0, "status failed", "te_job_status");
        // The minimum stops an uneven step from overshooting: a step of 4 goes 4, 8, 10.
        if (done < total) done = std::min(total, done + step);
        return {done < total, done >= total && succeed, done, total};
    }
    std::vector<eng::RenderEvent> drainEvents() override {
        ++drains;
        return {{"failed", "x"}};
    }
    void cancel() override { cancelled = true; }
    Task<> release() override {
        ++releases;
        return Task<>::completed();
    }
    std::int64_t total = 10, done = 0, step = 5;
    bool succeed = true, cancelled = false, throwOnPoll = false;
    int polls = 0, drains = 0, releases = 0;
};

// Both kinds of opening go through open(), which names the session "programme" or after the source
// path. The project passed along is ignored.
class FakeEngine : public eng::EngineAccess {
public:
    bool available() override { return isAvailable; }
    Task<std::shared_ptr<eng::PreviewSession>> openPreview(const json::Json& options,
                                                          std::shared_ptr<eng::ProjectSession>) override {
        return open("programme", options);
    }
    Task<std::shared_ptr<eng::PreviewSession>> openSource(const std::string& path, const json::Json& options,
                                                         std::shared_ptr<eng::ProjectSession>) override {
        return open(path, options);
    }
    const eng::EngineCapabilities& capabilities() const override { return caps; }
    Task<> warmUp() override {
        ++warmUps;
        // Until warmUp is called, capabilities() reports caps; a test puts what should appear
        // afterwards into warmCaps.
        caps = warmCaps;
        return Task<>::completed();
    }
    std::shared_ptr<eng::RenderJob> startRender(const json::Json& settings, const std::string& output,
                                                std::shared_ptr<eng::ProjectSession>) override {
        // Thrown before anything is recorded, so a refused start adds to neither starts nor jobs,
        // and failNext or throwNext stay set for the next accepted one.
        if (refuseStart || output == refuseOutput) throw eng::EngineFailure(eng::EngineStatus::resource, 0, 0, "refused", "te_render_start");
        starts.push_back({settings, output});
        jobs.push_back(std::make_shared<FakeJob>());
        if (failNext) jobs.back()->succeed = false;
        if (throwNext) jobs.back()->throwOnPoll = true;
        // These two apply to a single job and reset here, while refuseStart lasts until the test
        // changes it.
        failNext = throwNext = false;
        return jobs.back();
    }

    // Every opened session, in order; the next open answers later when `holdOpens` is set.
    Task<std::shared_ptr<eng::PreviewSession>> open(const std::string& name, const json::Json& options) {
        lastOptions = options;
        auto s = std::make_shared<FakeSession>(description, name);
        // Numbering runs on across sessions. With one picture each, the first session gets 1 and
        // the second 2, so a picture tells which session it came from.
        for (std::uint32_t i = 1; i <= picturesPerSession; ++i) s->pictures.push_back(numberedPicture(nextPicture++));
        // Recorded before the outcome is decided: failed and held opens appear in the list too and
        // have used up their picture numbers.
        sessions.push_back(s);
        if (failOpens) return Task<std::shared_ptr<eng::PreviewSession>>::fromError(
            std::make_exception_ptr(std::runtime_error("cannot open " + name)));
        if (holdOpens) {
            heldOpens.push_back({Completer<std::shared_ptr<eng::PreviewSession>>(), s});
            return heldOpens.back().first.task();
        }
        return Task<std::shared_ptr<eng::PreviewSession>>::fromValue(s);
    }
    // Takes the position among held opens, not among all sessions. Entries are never removed, so
    // indexes stay valid and opens can be answered in any order.
    void answerOpen(std::size_t index) { heldOpens[index].first.complete(heldOpens[index].second); }

    bool isAvailable = true;
    eng::PreviewDescription description{640, 360, 250, 25, 1};
    std::uint32_t picturesPerSession = 1;
    std::uint32_t nextPicture = 1;
    bool holdOpens = false, failOpens = false;
    std::vector<std::pair<Completer<std::shared_ptr<eng::PreviewSession>>, std::shared_ptr<FakeSession>>> heldOpens;
    std::vector<std::shared_ptr<FakeSession>> sessions;
    json::Json lastOptions;
    eng::EngineCapabilities caps, warmCaps;
    int warmUps = 0;
    bool refuseStart = false, failNext = false, throwNext = false;
    std::string refuseOutput;
    std::vector<std::pair<json::Json, std::string>> starts;
    std::vector<std::shared_ptr<FakeJob>> jobs;
};

}  // namespace talvo::testing
