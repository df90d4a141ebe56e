// Media files the clips name that are not there: looked for when a restore has settled and, while
// one is missing, every few seconds, on a worker thread (a network mount may take seconds per file). A placed clip of a missing file stays on the engine, which reads
// the file again once it is back; a clip kept offline for it is placed again then.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/task.hpp"
#include "service/engine/json_read.hpp"

namespace talvo::bloc::editor {

using namespace timeline;

bool mediaFileThere(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0;
}

pyrane::core::Task<std::vector<std::string>> missingMediaAmong(std::vector<std::string> paths,
                                                               std::function<bool(const std::string&)> present,
                                                               pyrane::core::EventLoop& loop, bool offLoop,
                                                               std::shared_ptr<const void> held) {
    auto missing = [present = std::move(present)](std::vector<std::string> paths) {
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        std::erase_if(paths, [&](const std::string& p) { return present(p); });
        return paths;
    };
    if (!offLoop) return pyrane::core::Task<std::vector<std::string>>::fromValue(missing(std::move(paths)));
    return pyrane::core::runInBackground(
        [missing, paths = std::move(paths), held = std::move(held)]() mutable { return missing(std::move(paths)); }, loop);
}

namespace {

bool among(const std::vector<std::string>& sorted, const std::string& path) {
    return std::binary_search(sorted.begin(), sorted.end(), path);
}

}  // namespace

void TimelineCubit::setMediaPresence(std::function<bool(const std::string&)> present, bool offLoop) {
    mediaPresent_ = std::move(present);
    mediaPresentOffLoop_ = offLoop;
}

pyrane::core::Task<std::vector<std::string>> TimelineCubit::missingAmong(std::vector<std::string> paths) const {
    const bool offLoop = !mediaPresent_ || mediaPresentOffLoop_;
    return missingMediaAmong(std::move(paths), mediaPresent_ ? mediaPresent_ : mediaFileThere, *loop_, offLoop, mediaWorkers_);
}

void TimelineCubit::awaitMediaWorkers() {
    // A worker lets go of its token once its answer is posted; the loop outlives the
    // holder, so an answer posted before this returns lands on a loop that is still there.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (mediaWorkers_.use_count() > 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TimelineCubit::lookForMedia() { auto looking = lookForMediaNow(false); }

pyrane::core::Task<> TimelineCubit::lookForMediaNow(bool atOpen) {
    mediaRecheck_.cancel();
    if (isClosed()) co_return;
    // A recheck while a look is under way leaves it to that one, which plans the next.
    if (!atOpen && mediaLooking_) co_return;
    const std::uint64_t look = ++mediaLook_;
    mediaLooking_ = true;
    const std::weak_ptr<char> life = life_;
    std::vector<std::string> paths, offlineAsked;
    {
        const StatePtr now = state();
        for (const List<TimelineClip>* list : {&now->clips, &now->offlineClips})
            for (const auto& c : **list)
                if (c->path && !c->title) paths.push_back(*c->path);
        for (const auto& c : *now->offlineClips)
            if (c->path) offlineAsked.push_back(*c->path);
    }
    std::sort(offlineAsked.begin(), offlineAsked.end());
    std::vector<std::string> missing;
    try {
        auto asking = missingAmong(std::move(paths));
        missing = co_await asking;
    } catch (...) {
        if (!life.expired() && look == mediaLook_) mediaLooking_ = false;
        throw;
    }
    // The holder is gone, or a restore or a look at open came after this one and stands for it.
    if (life.expired() || look != mediaLook_) co_return;
    mediaLooking_ = false;
    if (isClosed()) co_return;
    const StatePtr now = state();
    const TimelineState& s = *now;
    // Offline clips whose file was missing and is back; placed only when no restore, gesture or
    // earlier placing is under way, else they are looked at again at the next round. A clip gone
    // offline while the look was under way waits for the next look.
    std::vector<std::string> returned;
    for (const auto& c : *s.offlineClips)
        if (c->path && s.isMissing(*c->path) && among(offlineAsked, *c->path) && !among(missing, *c->path))
            returned.push_back(*c->path);
    std::sort(returned.begin(), returned.end());
    returned.erase(std::unique(returned.begin(), returned.end()), returned.end());
    if (!returned.empty() && (!session_ || settling_ || placingReturned_ || s.interacting)) {
        missing.insert(missing.end(), returned.begin(), returned.end());
        std::sort(missing.begin(), missing.end());
        returned.clear();
    }
    if (*s.missingMedia != missing)
        emitState(s.copyWith({.missingMedia = std::make_shared<const std::vector<std::string>>(missing)}));
    if (atOpen && !missing.empty()) {
        std::string what = "media files not there:";
        for (const auto& p : missing) what += " " + p;
        notices_.report({.kind = NoticeKind::missing, .what = std::move(what), .count = missing.size(), .paths = missing});
    }
    if (!returned.empty()) {
        auto placing = placeReturned(std::move(returned));
    }
    if (!missing.empty())
        mediaRecheck_ = loop_->postDelayed(kMediaRecheck, [this] { auto looking = lookForMediaNow(false); });
}

pyrane::core::Task<> TimelineCubit::placeReturned(std::vector<std::string> paths) {
    auto session = session_;
    if (!session) co_return;
    placingReturned_ = true;
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const auto& c : *current().offlineClips)
        if (c->path && among(paths, *c->path)) wanted.emplace_back(*c->path, c->label);
    try {
        auto admitted = admitMissing(std::move(wanted));
        co_await admitted;
    } catch (...) {
        placingReturned_ = false;
        throw;
    }
    placingReturned_ = false;
    if (isClosed() || session_ != session || settling_) co_return;

    const StatePtr now = state();
    std::vector<Ptr<TimelineClip>> placed, asSaved, kept;
    std::unordered_map<std::string, std::string> ids, sources;
    for (const auto& c : *now->offlineClips) {
        const bool back = c->path && among(paths, *c->path) && session->pool.contains(*c->path) && now->trackById(c->trackId);
        if (!back) {
            kept.push_back(c);
            continue;
        }
        const std::string id = mintEngineId("clip");
        ids[c->id] = id;
        TimelineClip n = *c;
        n.id = id;
        n.generatorId.reset();
        sources[id] = session->pool.at(*c->path);
        placed.push_back(share(std::move(n)));
        asSaved.push_back(c);
    }
    if (placed.empty()) co_return;
    json::logLine("timeline: " + std::to_string(placed.size()) + " offline clip(s) placed again, their media is back");
    carryNotes(asSaved, ids);
    std::vector<Ptr<TimelineClip>> all = *now->clips;
    all.insert(all.end(), placed.begin(), placed.end());
    emitState(now->copyWith({.clips = makeList(std::move(all))}));
    const auto refused = placeRestored(placed, sources);
    for (const std::size_t i : refused) kept.push_back(asSaved[i]);
    emitState(current().copyWith({.offlineClips = makeList(std::move(kept))}));
    // The compositions that waited for these clips go with them now.
    if (!current().offlineCompositions->empty()) {
        std::vector<Ptr<TimelineClip>> back;
        std::unordered_set<std::string_view> refusedIds;
        for (const std::size_t i : refused) refusedIds.insert(placed[i]->id);
        for (const auto& c : placed)
            if (!refusedIds.contains(c->id)) back.push_back(c);
        std::vector<Ptr<TimelineComposition>> waiting;
        // A returned clip with no composition of its own keeps what the engine gave it.
        json::Json joins = json::Json::array();
        for (auto& c : joinCommands(back, *current().offlineCompositions, &waiting)) {
            const json::Json& body = c.begin().value();
            if (body.is_object() && body.contains("transition") && !body["transition"].is_null()) joins.push_back(std::move(c));
        }
        if (!joins.empty() && !applyQuietly(std::move(joins))) {
            json::logLine("timeline: a composition of the returned clips was refused by the engine, kept for the next restore");
            waiting = *current().offlineCompositions;
        }
        reprojectWith(std::nullopt, false);
        emitState(current().copyWith({.offlineCompositions = makeList(std::move(waiting))}));
    }
    // The clips came back with their files, not by an edit: undo must not take them away again,
    // which would leave them neither placed nor offline.
    session->historyFloor = session->project->undoDepth();
    resetSteps();
}

}  // namespace talvo::bloc::editor
