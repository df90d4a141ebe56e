/*
 * Keeps an ordered list of render entries and works through it one at a time. processAll takes the
 * first pending entry, hands it to the installed runner and records the outcome; the engine runner
 * turns the entry into options, starts a job and polls it until it stops. The list lives in the
 * published state, so edits made while a render is awaited are seen on the next pass. Edits copy
 * that state, change the copy, emit it and in most cases save it.
 */
#include "bloc/editor/render_queue_cubit.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "service/project/store_files.hpp"

namespace talvo::bloc::editor {

using json::Json;
using service::engine::EngineCapabilities;

// Each pass of the polling loop waits first, so even a very short render is reported no sooner
// than this after its start.
constexpr pyrane::core::Duration kStatusPoll = std::chrono::milliseconds(250);

std::size_t RenderQueueState::pendingCount() const {
    return static_cast<std::size_t>(
        std::count_if(jobs.begin(), jobs.end(), [](const auto& j) { return j.status == RenderJobStatus::pending; }));
}

// Answers a copy, which stays valid when the queue changes afterwards.
std::optional<RenderQueueEntry> activeRenderingJob(const std::vector<RenderQueueEntry>& jobs) {
    for (const auto& j : jobs)
        if (j.status == RenderJobStatus::rendering) return j;
    return std::nullopt;
}

namespace detail {

// "Clip.MOV" gives "mov", "clip.avi" gives "mp4". A dot in a folder name does no harm: "a.b/clip"
// yields "b/clip", which matches no known container.
std::string containerOf(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) return "mp4";
    std::string ext = path.substr(dot + 1);
    // Taken as unsigned char because tolower is undefined for negative values, which bytes of
    // non-ASCII paths can be.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* known : {"mp4", "mkv", "mov", "webm"})
        if (ext == known) return ext;
    return "mp4";
}

// The order of the fallbacks is the order of preference. An empty encoder list means nothing is
// known yet, so the wish passes unchanged; runOnEngine warms the engine up first to avoid that
// case.
std::string fit(const std::string& wanted, const std::string& container, const EngineCapabilities& capabilities,
                const std::vector<std::string>& fallbacks) {
    if (capabilities.encoders.empty()) return wanted;
    auto fits = [&](const std::string& codec) {
        const auto* e = capabilities.encoderFor(codec);
        return e && e->available() &&
               std::find(e->containers.begin(), e->containers.end(), container) != e->containers.end();
    };
    if (fits(wanted)) return wanted;
    for (const auto& f : fallbacks)
        if (fits(f)) return f;
    return wanted;
}

std::int64_t frameOf(const RenderQueueEntry& entry, double seconds) {
    return frameOf(entry.fpsNum, entry.fpsDen, seconds);
}

// Example: 1.5 s at 30000/1001 is 44.955, which rounds to frame 45. NaN fails the first range test
// and gives INT64_MIN. The limit 9.2e18 lies just inside the 64-bit range, so the final cast is
// always defined.
std::int64_t frameOf(std::int64_t rateNum, std::int64_t rateDen, double seconds) {
    const double num = rateNum <= 0 ? 25.0 : static_cast<double>(rateNum);
    const double den = rateDen <= 0 ? 1.0 : static_cast<double>(rateDen);
    const double frames = std::round(seconds * num / den);
    // Held inside the range a frame number can have.
    if (!(frames > -9.2e18)) return frames > 0 ? INT64_MAX : INT64_MIN;
    if (frames > 9.2e18) return INT64_MAX;
    return static_cast<std::int64_t>(frames);
}

}  // namespace detail

Json optionsFor(const RenderQueueEntry& entry, const EngineCapabilities& capabilities,
                std::optional<service::engine::TimeGrid> sequence) {
    Json o = Json::object();
    const std::string container = detail::containerOf(entry.output);
    o["container"] = container;
    Json video = Json::object();
    // Example: "h264" wanted for a .webm output moves on to "hevc", "av1" and "vp9" until an
    // available encoder lists webm among its containers.
    const std::string codec = detail::fit(entry.video, container, capabilities, {"h264", "hevc", "av1", "vp9"});
    video["codec"] = codec;
    // Without a bit rate of at least 1 kbps a quality value is sent instead, chosen by the fitted
    // codec and not the wanted one. 8000 kbps becomes 8000000, widened to 64 bits before
    // multiplying so that large rates do not overflow.
    if (entry.vbKbps < 1) video["quality"] = (codec == "h264" || codec == "hevc") ? 23 : 30;
    else video["bits_per_second"] = static_cast<std::int64_t>(entry.vbKbps) * 1000;
    video["implementation"] = entry.hardware ? "hardware" : "software";
    o["video"] = std::move(video);
    // An entry without audio sends an explicit null, while an unset size or range leaves its key
    // out altogether.
    if (entry.audio.empty()) o["audio"] = nullptr;
    else o["audio"] = Json{{"codec", detail::fit(entry.audio, container, capabilities, {"aac", "opus", "mp3", "flac", "pcm"})}};
    if (entry.width > 0 && entry.height > 0) o["size"] = Json{{"width", entry.width}, {"height", entry.height}};
    // Equal or reversed points send no range. From 2 s to 5 s at 25/1 gives frames 50 and 125.
    if (entry.outSec > entry.inSec) {
        // Both parts of the rate come from the same source; mixing the sequence's numerator with
        // the entry's denominator would give a rate that belongs to neither.
        const std::int64_t num = sequence ? sequence->num : entry.fpsNum, den = sequence ? sequence->den : entry.fpsDen;
        o["from"] = detail::frameOf(num, den, entry.inSec);
        o["to"] = detail::frameOf(num, den, entry.outSec);
    }
    return o;
}

// Until a runner is installed the default one answers false, so processAll would mark each pending
// entry failed; canRender tells callers whether one has been set.
RenderQueueCubit::RenderQueueCubit(pyrane::core::EventLoop& loop)
    : Cubit(RenderQueueState{}, loop), loop_(&loop),
      runner_([](RenderQueueEntry, Progress) { return pyrane::core::Task<bool>::fromValue(false); }) {}

RenderQueueCubit::Runner RenderQueueCubit::renderFrom(std::shared_ptr<service::engine::EngineAccess> engine,
                                                      std::shared_ptr<service::engine::ProjectSession> session) {
    // The runner shares ownership of the engine and the session but holds this cubit by plain
    // pointer, so a copy of it must not be called after the cubit is gone.
    Runner runner = [this, engine, session](RenderQueueEntry entry, Progress progress) {
        return runOnEngine(engine, session, std::move(entry), std::move(progress));
    };
    setRunner(runner);
    return runner;
}

void RenderQueueCubit::setRunner(Runner runner) {
    runner_ = std::move(runner);
    canRender_ = true;
}

// Answers true only when the job stopped with success. Errors are held until the job has been
// released, then thrown to processAll, which counts them as a failed render.
pyrane::core::Task<bool> RenderQueueCubit::runOnEngine(std::shared_ptr<service::engine::EngineAccess> engine,
                                                       std::shared_ptr<service::engine::ProjectSession> session,
                                                       RenderQueueEntry entry, Progress progress) {
    // The encoder list has to be there before optionsFor runs, or the codecs could not be fitted
    // to the container.
    if (engine->capabilities().encoders.empty()) {
        auto warming = engine->warmUp();
        co_await warming;
    }
    // The stored rate may be another sequence's (a queue restored under another project rate).
    auto job = engine->startRender(optionsFor(entry, engine->capabilities(), session->grid()), entry.output, session);
    // Published here so that cancelActive can reach the job while the loop below is suspended.
    activeJob_ = job;
    std::exception_ptr error;
    bool success = false;
    try {
        for (;;) {
            co_await pyrane::core::delay(kStatusPoll, *loop_);
            const auto status = job->status();
            // An unknown total would divide by zero, so no progress is reported until there is
            // one.
            if (status.framesTotal > 0)
                progress(std::clamp(static_cast<double>(status.framesDone) / static_cast<double>(status.framesTotal), 0.0, 1.0));
            if (!status.running) {
                success = status.success;
                break;
            }
        }
        if (!success) job->drainEvents();
    } catch (...) {
        // A catch block cannot contain co_await, so the error is stored and the release is awaited
        // outside it, on success and failure alike.
        error = std::current_exception();
    }
    // Cleared only while it still names this job, so a job stored later is not dropped.
    if (activeJob_ == job) activeJob_.reset();
    try {
        auto releasing = job->release();
        co_await releasing;
    } catch (...) {
        // The first error wins: a failing release must not hide why the render failed.
        if (!error) error = std::current_exception();
    }
    if (error) std::rethrow_exception(error);
    co_return success;
}

std::string RenderQueueCubit::newJobId() {
    std::string id = "job_" + std::to_string(nextNumber_);
    // The counter stops at INT64_MAX instead of overflowing; ids repeat from then on.
    if (nextNumber_ < INT64_MAX) ++nextNumber_;
    return id;
}

// Progress and order are written as they come; the next change writes them again.
void RenderQueueCubit::save() { (void)project::store::swallow(project::RenderQueueStore::save(state().jobs)); }

// Unlike queueJobs, this keeps the entry in the queue whether or not it could be stored.
void RenderQueueCubit::addJob(RenderQueueEntry entry) {
    auto s = state();
    s.jobs.push_back(std::move(entry));
    emit(std::move(s));
    save();
}

pyrane::core::Task<> RenderQueueCubit::queueJobs(std::vector<RenderQueueEntry> entries) {
    auto s = state();
    std::vector<std::string> ids;
    for (auto& e : entries) {
        // The id is noted before the entry is moved away; the rollback needs it.
        ids.push_back(e.id);
        s.jobs.push_back(std::move(e));
    }
    emit(std::move(s));
    std::exception_ptr failure;
    try {
        auto saving = project::RenderQueueStore::save(state().jobs);
        co_await saving;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Not stored, not queued: nothing is shown that the next start would not find.
    auto after = state();
    // The state is read afresh because the queue may have changed during the await. An entry that
    // processAll has already started is no longer pending and stays.
    std::erase_if(after.jobs, [&](const RenderQueueEntry& j) {
        return j.status == RenderJobStatus::pending && std::find(ids.begin(), ids.end(), j.id) != ids.end();
    });
    emit(std::move(after));
    std::rethrow_exception(failure);
}

// The target is the place in the finished list. Moving 0 to 2 in A B C D first leaves B C D, then
// gives B C A D. A target outside the list is clamped to its ends, while a bad source is ignored.
void RenderQueueCubit::placeJob(std::int64_t from, std::int64_t to) {
    auto s = state();
    const auto n = static_cast<std::int64_t>(s.jobs.size());
    if (from < 0 || from >= n || s.jobs[from].status == RenderJobStatus::rendering) return;
    to = std::clamp<std::int64_t>(to, 0, n - 1);
    if (from == to) return;
    auto entry = std::move(s.jobs[from]);
    s.jobs.erase(s.jobs.begin() + from);
    s.jobs.insert(s.jobs.begin() + to, std::move(entry));
    emit(std::move(s));
    save();
}

void RenderQueueCubit::removeJob(const std::string& id) {
    const auto& jobs = state().jobs;
    auto it = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.id == id; });
    // An entry being rendered has to be stopped through cancelActive; its runner still reports to
    // it by id.
    if (it == jobs.end() || it->status == RenderJobStatus::rendering) return;
    auto s = state();
    std::erase_if(s.jobs, [&](const auto& j) { return j.id == id; });
    emit(std::move(s));
    save();
}

// Pending and rendering entries stay, in their order.
void RenderQueueCubit::clearFinished() {
    auto s = state();
    std::erase_if(s.jobs, [](const auto& j) {
        return j.status == RenderJobStatus::done || j.status == RenderJobStatus::failed ||
               j.status == RenderJobStatus::interrupted;
    });
    emit(std::move(s));
    save();
}

// Only passes the request on. The entry keeps its status until the runner ends and processAll
// records the result; false means no engine job is active.
bool RenderQueueCubit::cancelActive() {
    if (!activeJob_) return false;
    activeJob_->cancel();
    return true;
}

void RenderQueueCubit::restore(std::vector<RenderQueueEntry> jobs) {
    std::optional<std::int64_t> largest;
    for (const auto& j : jobs) {
        std::string rest;
        for (std::size_t i = 0; i < j.id.size();) {
            // Each "job_" is dropped wherever it stands, so "job_12" gives 12 and "job_job_7"
            // gives 7, while "job_4b" leaves "4b" and is not counted. Such entries are still
            // restored.
            if (j.id.compare(i, 4, "job_") == 0) i += 4;
            else rest += j.id[i++];
        }
        std::int64_t n = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
        // Ids whose number is not a whole integer that fits are skipped.
        if (rest.empty() || ec != std::errc{} || end != rest.data() + rest.size()) continue;
        if (!largest || n > *largest) largest = n;
    }
    // With 3 and 12 found the next id is job_13; with no usable number counting starts at 0.
    nextNumber_ = !largest ? 0 : (*largest < INT64_MAX ? *largest + 1 : INT64_MAX);
    auto s = state();
    s.jobs = std::move(jobs);
    emit(std::move(s));
}

// Without a status only the progress changes, which is how the runner's reports arrive. An id no
// longer in the queue publishes nothing. Nothing is saved here; processAll saves once the entry is
// finished.
void RenderQueueCubit::set(const std::string& id, double progress, std::optional<RenderJobStatus> status) {
    auto s = state();
    // With repeated ids the entry being rendered is the one meant.
    auto it = std::find_if(s.jobs.begin(), s.jobs.end(),
                           [&](const auto& j) { return j.id == id && j.status == RenderJobStatus::rendering; });
    if (it == s.jobs.end()) it = std::find_if(s.jobs.begin(), s.jobs.end(), [&](const auto& j) { return j.id == id; });
    if (it == s.jobs.end()) return;
    it->progress = progress;
    if (status) it->status = *status;
    emit(std::move(s));
}

// The running flag is set before the first await, so a second call returns at once and two renders
// never overlap. The queue is searched again on each pass, so entries added or reordered meanwhile
// are taken in their current order.
pyrane::core::Task<> RenderQueueCubit::processAll() {
    if (state().running) co_return;
    {
        auto s = state();
        s.running = true;
        emit(std::move(s));
    }
    for (;;) {
        // Tested on each pass because the cubit may have been closed while a render was awaited.
        if (isClosed()) co_return;
        auto& jobs = state().jobs;
        auto it = std::find_if(jobs.begin(), jobs.end(), [](const auto& j) { return j.status == RenderJobStatus::pending; });
        if (it == jobs.end()) break;
        // An index, since the iterator belongs to the published list and the change is made in a
        // copy.
        const auto index = static_cast<std::size_t>(it - jobs.begin());
        RenderQueueEntry entry = *it;
        {
            // Taken by its place, so a repeated id never leaves this entry pending for ever.
            auto s = state();
            s.jobs[index].status = RenderJobStatus::rendering;
            s.jobs[index].progress = 0;
            emit(std::move(s));
        }
        entry.status = RenderJobStatus::rendering;
        bool rendered = false;
        try {
            auto running = runner_(entry, [this, id = entry.id](double share) { set(id, share, std::nullopt); });
            rendered = co_await running;
        } catch (...) {
            // A runner that throws counts as one that answers false: the entry fails and the queue
            // goes on.
            rendered = false;
        }
        set(entry.id, rendered ? 1.0 : 0.0, rendered ? RenderJobStatus::done : RenderJobStatus::failed);
        save();
    }
    auto s = state();
    s.running = false;
    emit(std::move(s));
}

}  // namespace talvo::bloc::editor
