#include "ui/view/editor_scaffold_model.hpp"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/multicam_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "bloc/editor/render_queue_cubit.hpp"
#include "bloc/editor/source_cubit.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline/media_placement.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "pyrane/platform/localization.hpp"
#include "service/engine/views.hpp"
#include "service/platform/app_preferences.hpp"
#include "service/project/project_store.hpp"
#include "service/project/render_queue_store.hpp"
#include "service/project/session_document.hpp"
#include "service/project/small_stores.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/failure_text_model.hpp"
#include "ui/support/format_model.hpp"
#include "ui/support/window_manager.hpp"
#include "ui/widget/editor/shell/project_actions_model.hpp"

namespace talvo::ui::view {

using namespace bloc::editor;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace {

Task<>& teardownWrite() {
    static Task<> last = Task<>::completed();
    return last;
}

// The last copy waits for a write still running: landing after it, that write would put an older
// state back in its place.
Task<> saveAfter(Task<> running, project::ProjectSnapshot snapshot) {
    co_await running;
    auto saving = project::ProjectStore::save(std::move(snapshot));
    co_await saving;
}

// The engine re-issues lists whose items are equal to the ones before; only a changed item is an edit.
template <typename T>
bool sameItems(const timeline::List<T>& a, const timeline::List<T>& b) {
    if (a == b) return true;
    if (!a || !b || a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i)
        if ((*a)[i] != (*b)[i] && !(*(*a)[i] == *(*b)[i])) return false;
    return true;
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

KeyResult KeyRoute::route(const KeyPress& key) const {
    if (blocked_ && blocked_()) return KeyResult::ignored;
    for (const auto& row : rows_)
        if (auto answer = row(key)) return *answer;
    return KeyResult::ignored;
}

std::string windowTitle(const ActiveProject& project) {
    const auto name = project.name();
    std::string title = name ? support::displayName(*name) : tr("project_untitled");
    if (project.dirty) title += " •";
    return title + " — Talvo";
}

std::int64_t seedForSession(platform::AppPreferences& preferences, const std::function<std::int64_t()>& clock) {
    if (auto stored = preferences.projectSeed(); stored && *stored >= 0 && *stored <= kSeedMask) return *stored;
    const std::int64_t now =
        clock ? clock()
              : std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t seed = now & kSeedMask;
    preferences.setProjectSeed(seed);
    return seed;
}

namespace {

// The engine's one-word subject of a refused import, in the user's words; none when it says nothing.
std::optional<std::string> importReason(std::string_view subject) {
    if (subject == "locator") return tr("media_reason_unreadable");
    if (subject == "video" || subject == "frame_rate") return tr("media_reason_picture");
    if (subject == "audio") return tr("media_reason_sound");
    if (subject == "streams" || subject == "duration") return tr("media_reason_no_streams");
    if (subject == "empty") return tr("media_reason_empty");
    if (subject == "format") return tr("media_reason_not_media");
    return std::nullopt;
}

}  // namespace

std::string noticeText(const timeline::TimelineNotice& notice) {
    switch (notice.kind) {
        case timeline::NoticeKind::refused: return tr("notice_edit_refused");
        case timeline::NoticeKind::offline:
            if (notice.count == 1) return tr("notice_clip_not_placed");
            return tr("notice_clips_not_placed", {std::to_string(notice.count)});
        case timeline::NoticeKind::skipped:
            if (notice.path) {
                const std::string name = support::displayName(baseName(*notice.path));
                if (auto reason = importReason(notice.message)) return tr("notice_media_refused", {name, *reason});
                return tr("notice_media_not_added", {name});
            }
            return tr("notice_blend_missing");
        case timeline::NoticeKind::missing: {
            if (notice.paths.size() == 1) return tr("notice_media_missing", {support::displayName(baseName(notice.paths[0]))});
            // A few names; the rest are in the log line of the notice.
            constexpr std::size_t kNamed = 4;
            std::string names;
            for (std::size_t i = 0; i < notice.paths.size() && i < kNamed; ++i)
                names += (i ? ", " : "") + support::displayName(baseName(notice.paths[i]));
            if (notice.paths.size() > kNamed) names += ", …";
            return tr("notice_media_missing_many", {std::to_string(notice.paths.size()), names});
        }
    }
    return tr("notice_edit_refused");
}

std::vector<bloc::editor::OfflineSpan> offlineSpans(const TimelineState& state) {
    std::vector<bloc::editor::OfflineSpan> spans;
    if (state.missingMedia->empty()) return spans;
    for (const auto* list : {&state.clips, &state.offlineClips})
        for (const auto& c : **list) {
            if (!state.isOffline(*c)) continue;
            // The monitor shows pictures: a missing sound file leaves them as they are.
            const auto track = state.trackById(c->trackId);
            if (track && track->kind != timeline::TrackKind::video) continue;
            spans.push_back({c->start, c->end(), *c->path});
        }
    return spans;
}

bool sameDocument(const project::ProjectSnapshot& a, const project::ProjectSnapshot& b) {
    auto plain = [](project::ProjectSnapshot s) {
        s.transcriptEdits = timeline::emptyList<TranscriptEdit>();
        s.activePath.reset();
        return s.toJson();
    };
    return plain(a) == plain(b);
}

EditorScaffoldModel::EditorScaffoldModel(ScaffoldPorts ports) : ports_(std::move(ports)) {}

EditorScaffoldModel::~EditorScaffoldModel() { teardown(); }

Task<> EditorScaffoldModel::lastTeardownWrite() { return teardownWrite(); }

project::ProjectSnapshot EditorScaffoldModel::snapshot() const { return project::takeSnapshot(ports_.holders.session()); }

void EditorScaffoldModel::start() {
    if (started_ || tornDown_) return;
    started_ = true;
    holdingWrites_ = true;
    listen();
    updateTitle(ports_.holders.activeProject().state());
    starting_ = openDocumentAndRestore();
}

void EditorScaffoldModel::listen() {
    auto& h = ports_.holders;
    auto& tl = h.timeline();
    auto& project = h.project();
    auto& assets = h.assets();
    auto& subtitles = h.subtitles();
    auto& style = h.subtitleStyle();
    auto& multicam = h.multicam();
    auto& transcripts = h.mediaTranscripts();
    auto& active = h.activeProject();
    auto& source = h.source();

    auto lastTimeline = std::make_shared<StatePtr>(tl.state());
    subscriptions_.push_back(tl.listen([this, lastTimeline](const StatePtr& next) {
        // The previous state stays owned here while it is compared: the holder may hold it no more.
        const StatePtr previous = std::exchange(*lastTimeline, next);
        const TimelineState& was = *previous;
        const TimelineState& now = *next;
        const bool content = !sameItems(was.clips, now.clips) || !sameItems(was.tracks, now.tracks) ||
                             !sameItems(was.compositions, now.compositions) ||
                             was.transcriptEdits != now.transcriptEdits || was.interacting != now.interacting;
        if (content) {
            if (!now.interacting && !previewingSource()) syncPreview();
            if (!now.settling && !now.interacting) followSource(now);
            // States of a restore still settling on the engine reach listeners after the load
            // has finished: they are the restored document, not an edit.
            scheduleAutosave(!was.settling && !now.settling);
        } else if (was.guides != now.guides || was.rangeMarkers != now.rangeMarkers) {
            scheduleAutosave();
        }
        if (content || was.missingMedia != now.missingMedia || was.offlineClips != now.offlineClips)
            ports_.holders.playback().setOffline(offlineSpans(now));
    }));
    auto lastSettings = std::make_shared<project::ProjectSettings>(project.state());
    subscriptions_.push_back(project.listen([this, lastSettings](const project::ProjectSettings& now) {
        const auto was = std::exchange(*lastSettings, now);
        if (was.width != now.width || was.height != now.height || was.fpsNum != now.fpsNum || was.fpsDen != now.fpsDen) {
            ports_.holders.timeline().setProjectSize(now.width, now.height);
            if (!previewingSource()) syncPreview();
        }
        // A load makes its engine project at its rate before it publishes the settings.
        if ((was.fpsNum != now.fpsNum || was.fpsDen != now.fpsDen) && !ports_.holders.activeProject().loading()) {
            rateSource_.reset();
            auto moving = useRateOf(now, ports_.holders.timeline().current().clips, true);
        }
        scheduleAutosave();
    }));
    // The bin's items and folders are saved; its view (tab, selection, filters) is not.
    auto lastBin = std::make_shared<std::pair<MediaItems, BinFolders>>(assets.state().items, assets.state().folders);
    subscriptions_.push_back(assets.listen([this, lastBin](const AssetsState& now) {
        if (std::exchange(*lastBin, {now.items, now.folders}) != std::pair(now.items, now.folders)) scheduleAutosave();
    }));
    subscriptions_.push_back(multicam.listen([this](const MulticamState&) { scheduleAutosave(); }));
    subscriptions_.push_back(subtitles.listen([this](const CueList&) { scheduleAutosave(); }));
    subscriptions_.push_back(style.listen([this](const SubtitleStyle&) { scheduleAutosave(); }));
    subscriptions_.push_back(transcripts.listen([this](const TranscriptMap&) { scheduleAutosave(); }));
    auto lastActive = std::make_shared<ActiveProject>(active.state());
    subscriptions_.push_back(active.listen([this, lastActive](const ActiveProject& now) {
        const ActiveProject was = std::exchange(*lastActive, now);
        updateTitle(now);
        // A save changes no content, but the copy must name the file the work went to.
        if (now.activePath && !now.dirty && (was.dirty || was.activePath != now.activePath) &&
            !ports_.holders.activeProject().loading()) {
            auto writing = writeAutosave(false);
        }
    }));
    auto lastSource = std::make_shared<std::optional<SourceClip>>(source.state());
    subscriptions_.push_back(source.listen([this, lastSource](const std::optional<SourceClip>& now) {
        const auto was = std::exchange(*lastSource, now);
        const auto pathOf = [](const std::optional<SourceClip>& s) { return s ? std::optional(s->path) : std::nullopt; };
        const auto previewOf = [](const std::optional<SourceClip>& s) { return s && s->preview; };
        if (pathOf(was) == pathOf(now) && previewOf(was) == previewOf(now)) return;
        auto& playback = ports_.holders.playback();
        if (!now || !now->preview) {
            auto showing = playback.showProgram();
        } else {
            auto previewing = playback.previewFile(now->path);
        }
    }));
    // The timeline's notices go to the message bar, one at a time: a new one replaces the shown one.
    std::weak_ptr<bool> alive = alive_;
    // A programme the engine cannot preview leaves the monitor black: that is said, once a failure.
    auto lastError = std::make_shared<std::optional<std::string>>(h.playback().state().error);
    subscriptions_.push_back(h.playback().listen([this, alive, lastError](const PlaybackState& now) {
        if (std::exchange(*lastError, now.error) == now.error || !now.error || now.videoPath) return;
        const std::string text = tr("notice_preview_failed", {*now.error});
        ports_.timers.post([this, alive, text] {
            if (alive.expired() || !ports_.showMessage) return;
            ports_.showMessage(text);
        });
    }));
    subscriptions_.push_back(tl.notices().listen([this, alive](const timeline::TimelineNotice& notice) {
        const std::string text = noticeText(notice);
        ports_.timers.post([this, alive, text] {
            if (alive.expired() || !ports_.showMessage) return;
            ports_.showMessage(text);
        });
    }));
}

void EditorScaffoldModel::updateTitle(const ActiveProject& project) {
    if (ports_.window) ports_.window->setTitle(windowTitle(project));
}

bool EditorScaffoldModel::previewingSource() const {
    const auto& s = ports_.holders.source().state();
    return s && s->preview;
}

void EditorScaffoldModel::syncPreview() { ports_.holders.playback().refreshEngine(); }

void EditorScaffoldModel::scheduleAutosave(bool edit) {
    if (!present()) return;
    autosave_.cancel();
    std::weak_ptr<bool> alive = alive_;
    auto write = [this, alive] {
        if (alive.expired()) return;
        autosave_.cancel();
        autosaveLimit_.cancel();
        auto writing = writeAutosave();
    };
    // Written 2 seconds after the last of a burst, and at the latest 5 seconds after its first.
    autosave_ = ports_.timers.postDelayed(kAutosaveDelay, write);
    if (!autosaveLimit_.active()) autosaveLimit_ = ports_.timers.postDelayed(kAutosaveLimit, write);
    if (edit) ports_.holders.activeProject().touch();
}

Task<> EditorScaffoldModel::writeAutosave(bool withBackup) {
    if (!present()) return Task<>::completed();
    if (holdingWrites_) {
        writeDue_ = true;
        return Task<>::completed();
    }
    if (writeQueued_) return lastWrite_;
    writeQueued_ = true;
    lastWrite_ = writeAfter(lastWrite_, withBackup);
    return lastWrite_;
}

Task<> EditorScaffoldModel::writeAfter(Task<> prior, bool withBackup) {
    std::weak_ptr<bool> alive = alive_;
    co_await prior;
    if (alive.expired()) co_return;
    writeQueued_ = false;
    if (!present()) co_return;
    auto snap = snapshot();
    std::optional<std::filesystem::path> backup;
    if (snap.activePath && withBackup) backup = *snap.activePath;
    auto saving = project::ProjectStore::save(std::move(snap), std::move(backup));
    co_await saving;
    if (alive.expired()) co_return;
    tellIfCopyCannotBeKept();
}

void EditorScaffoldModel::tellIfCopyCannotBeKept() {
    // Said once a session; the editor goes on without a copy.
    if (auto cause = project::ProjectStore::takeCannotKeep(); cause && ports_.showMessage)
        ports_.showMessage(tr("notice_copy_cannot_be_kept", {support::failureCause(*cause)}));
}

Task<> EditorScaffoldModel::releaseWrites(bool setAside) {
    std::weak_ptr<bool> alive = alive_;
    if (setAside) {
        auto keeping = project::ProjectStore::setAsideIncomplete();
        co_await keeping;
        if (alive.expired()) co_return;
    }
    if (!holdingWrites_) co_return;
    holdingWrites_ = false;
    if (std::exchange(writeDue_, false)) {
        auto writing = writeAutosave();
    }
}

void EditorScaffoldModel::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    subscriptions_.clear();
    autosave_.cancel();
    autosaveLimit_.cancel();
    if (started_ && !ports_.holders.closed()) ports_.holders.setRateHook({});
    // A session still waiting for its recovery copy has nothing of its own to write.
    if (started_ && !holdingWrites_ && !ports_.holders.closed()) {
        auto snap = snapshot();
        teardownWrite() = saveAfter(lastWrite_, std::move(snap));
    }
    alive_.reset();
}

std::shared_ptr<service::engine::LiveProjectSession> EditorScaffoldModel::projectSession() const {
    if (tornDown_ || ports_.holders.closed() || !ports_.holders.timeline().attached()) return nullptr;
    return session_;
}

Task<> EditorScaffoldModel::openDocumentAndRestore() {
    std::weak_ptr<bool> alive = alive_;
    auto& h = ports_.holders;
    // A frame torn down just before this one may still be writing the recovery copy.
    auto prior = teardownWrite();
    co_await prior;
    if (alive.expired()) co_return;
    // The session's own copy is taken off the loop: another session's copy is never restored.
    auto claiming = project::ProjectStore::claimRecoveryFile();
    co_await claiming;
    if (alive.expired()) co_return;
    // 3, read first: the engine project is made at the document's rate, as no engine command
    // changes the rate of a project.
    auto loading = project::ProjectStore::load();
    auto loaded = co_await loading;
    std::optional<project::ProjectSnapshot> copy;
    if (loaded) copy = std::move(*loaded);
    if (alive.expired()) co_return;
    const auto startRate =
        project::frameGridOf(copy && !copy->isEmpty() ? project::withUsableRate(copy->settings) : h.project().state());
    // 1: the engine project; without the library, or when it fails to open, the editor goes on
    // without one.
    std::optional<service::engine::EditorEngine> engine;
    bool opened = false;
    try {
        const std::int64_t seed = seedForSession(*ports_.preferences, ports_.clock);
        seed_ = static_cast<std::uint64_t>(seed);
        if (ports_.openEngine) {
            auto opening = ports_.openEngine(static_cast<std::uint64_t>(seed), startRate);
            engine = co_await opening;
        }
        if (alive.expired()) co_return;
        if (engine) {
            auto beginning = h.timeline().begin(engine->project, engine->facade);
            opened = co_await beginning;
        }
    } catch (const std::exception& e) {
        json::logLine(std::string("editor: the engine project could not be opened: ") + e.what());
        opened = false;
    }
    if (alive.expired()) co_return;
    // 2
    if (opened && engine && engine->engine && h.timeline().attached()) {
        auto warming = engine->engine->warmUp();
        auto attaching = h.playback().attachEngine(engine->session);
        session_ = engine->session;
        std::shared_ptr<service::engine::EngineAccess> access(engine->engine, [](service::engine::EngineAccess*) {});
        h.renderQueue().renderFrom(access, engine->session);
        engine_ = std::move(engine);
    } else {
        h.timeline().setFrameGrid(startRate);
    }
    // Every later restore (a project opened, a new one) first moves to the document's rate.
    h.setRateHook([this, alive](const project::ProjectSettings& settings, const timeline::List<TimelineClip>& clips) {
        if (alive.expired()) return Task<>::completed();
        rateSource_.reset();
        return useRateOf(settings, clips, false);
    });
    // Said once: the next start finds no copy of its own to set aside.
    if (auto kept = project::ProjectStore::takeKeptAside(); kept && ports_.showMessage)
        ports_.showMessage(tr("notice_copy_kept_aside", {support::displayName(kept->string())}));
    tellIfCopyCannotBeKept();
    // 4
    auto& active = h.activeProject();
    active.beginLoad();
    const std::optional<std::string> path = copy ? copy->activePath : std::nullopt;
    // 5
    if (!copy || copy->isEmpty()) {
        ui::editor::finishLoadAfterFrame(active, path, Task<bool>::fromValue(false), ports_.afterNextFrame, alive,
                                         [this] { loadSettled_ = true; });
        auto debugging = maybeDebugClip();
        co_await debugging;
        if (alive.expired()) co_return;
    } else {
        auto restoring = project::restoreSnapshot(h.session(), *copy, project::RestoreKind::recoveryCopy);
        // Writes wait until the restore has settled and its file is published, so the copy keeps
        // naming its file and is never replaced by one the engine holds less of.
        ui::editor::finishLoadAfterFrame(active, path, restoring, ports_.afterNextFrame, alive,
                                         [this, path, restored = *copy] {
                                             auto releasing = releaseWrites(ports_.holders.timeline().restoreShortfall() > 0);
                                             auto settling = settleRecovered(path, restored);
                                         });
    }
    if (!copy || copy->isEmpty()) {
        holdingWrites_ = false;
        if (std::exchange(writeDue_, false)) {
            auto writing = writeAutosave();
        }
    }
    // 6
    auto queueLoading = project::RenderQueueStore::load();
    auto queue = co_await queueLoading;
    if (alive.expired()) co_return;
    if (queue && !queue->empty()) {
        // A partial export of a job a killed session was rendering goes, unless a session beside
        // this one may be rendering it.
        if (!project::ProjectStore::othersLive()) {
            auto removing = project::RenderQueueStore::removeInterruptedParts(*queue);
            co_await removing;
            if (alive.expired()) co_return;
        }
        h.renderQueue().restore(std::move(*queue));
    }
    // 7
    h.timeline().setClipboardSaver([](const std::vector<TimelineClip>& clips) {
        auto saving = project::ClipboardStore::save(clips);
    });
    auto clipLoading = project::ClipboardStore::load();
    auto clips = co_await clipLoading;
    if (alive.expired()) co_return;
    if (!clips.empty()) h.timeline().primeClipboard(std::move(clips));
    // A save a kill cut short left "<project>.tmp" beside the file, up to the project's size.
    std::vector<std::filesystem::path> projects;
    if (path) projects.emplace_back(*path);
    auto recentLoading = project::RecentProjectsStore::load();
    for (const auto& p : co_await recentLoading) projects.emplace_back(p);
    if (alive.expired()) co_return;
    auto cleaning = project::ProjectStore::removeLeftoverTemporaries(std::move(projects));
    co_await cleaning;
    if (alive.expired()) co_return;
    // 8
    if (!ports_.crashReports || !ports_.pendingReports) co_return;
    auto reading = pyrane::core::runInBackground(ports_.pendingReports, ports_.timers);
    auto reports = co_await reading;
    if (alive.expired() || reports.empty()) co_return;
    auto asking = ports_.crashReports(std::move(reports));
    co_await asking;
}

Task<> EditorScaffoldModel::useRateOf(project::ProjectSettings settings, timeline::List<TimelineClip> clips, bool rebuild) {
    std::weak_ptr<bool> alive = alive_;
    std::optional<service::engine::TimeGrid> source;
    if (project::followsSource(settings)) {
        auto probing = sourceRateOf(clips);
        source = co_await probing;
        if (alive.expired()) co_return;
    }
    auto previous = rating_;
    rating_ = moveToRate(previous, project::frameGridOf(settings, source), rebuild);
    auto moving = rating_;
    co_await moving;
}

Task<std::optional<service::engine::TimeGrid>> EditorScaffoldModel::sourceRateOf(timeline::List<TimelineClip> clips) {
    std::weak_ptr<bool> alive = alive_;
    auto& tl = ports_.holders.timeline();
    std::vector<timeline::Ptr<TimelineClip>> media;
    for (const auto& c : *clips)
        if (!c->title && c->path) media.push_back(c);
    std::stable_sort(media.begin(), media.end(), [](const auto& a, const auto& b) { return a->start < b->start; });
    for (const auto& c : media) {
        if (!tl.attached()) break;
        std::optional<json::Json> probe;
        try {
            auto probing = tl.probe(*c->path);
            probe = co_await probing;
        } catch (const std::exception&) {
        }
        if (alive.expired()) co_return std::nullopt;
        const json::Json* video = probe && probe->is_object() ? json::find(*probe, "video") : nullptr;
        const json::Json* rate = video && video->is_object() ? json::find(*video, "rate") : nullptr;
        if (!rate || !rate->is_object()) continue;
        const auto num = service::engine::wholeOf(rate->value("num", json::Json(0)));
        const auto den = service::engine::wholeOf(rate->value("den", json::Json(0)));
        if (num > 0 && den > 0) co_return service::engine::TimeGrid{num, den};
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

void EditorScaffoldModel::followSource(const TimelineState& now) {
    const auto& settings = ports_.holders.project().state();
    if (!project::followsSource(settings) || !engine_ || ports_.holders.activeProject().loading()) return;
    // Only a new first picture source can change the rate; looking again at every edit would probe
    // the same file over and over.
    const TimelineClip* first = nullptr;
    for (const auto& c : *now.clips)
        if (!c->title && c->path && (!first || c->start < first->start)) first = c.get();
    if (!first || rateSource_ == first->path) return;
    rateSource_ = first->path;
    auto moving = useRateOf(settings, now.clips, true);
}

Task<> EditorScaffoldModel::moveToRate(Task<> previous, service::engine::TimeGrid rate, bool rebuild) {
    std::weak_ptr<bool> alive = alive_;
    try {
        co_await previous;
    } catch (...) {
    }
    if (alive.expired() || tornDown_ || ports_.holders.closed()) co_return;
    auto& h = ports_.holders;
    auto& tl = h.timeline();
    if (!h.renderQueue().state().running)
        for (auto& done : std::exchange(retired_, {})) {
            auto ending = done->close();
            co_await ending;
            if (alive.expired()) co_return;
        }
    if (!engine_ || !tl.attached()) {
        tl.setFrameGrid(rate);
        co_return;
    }
    if (tl.grid() == rate) co_return;
    const auto& playing = h.playback().state();
    const double oldRate = playing.rate > 0 ? playing.rate : 25.0;
    const double playhead = static_cast<double>(playing.position) / oldRate;
    std::optional<service::engine::EditorEngine> made;
    try {
        auto opening = ports_.openEngine(seed_, rate);
        made = co_await opening;
    } catch (const std::exception& e) {
        json::logLine(std::string("editor: no engine project at the new frame rate: ") + e.what());
    }
    if (alive.expired() || !made) co_return;
    // What the timeline holds when the projects are swapped, edits made while the new one opened
    // included, placed again on the new project as a restore places it.
    const TimelineState held = tl.current();
    auto old = std::move(engine_);
    auto beginning = tl.begin(made->project, made->facade);
    const bool begun = co_await beginning;
    if (alive.expired()) co_return;
    if (!begun) {
        engine_ = std::move(old);
        co_return;
    }
    engine_ = std::move(made);
    session_ = engine_->session;
    tl.setProjectSize(h.project().state().width, h.project().state().height);
    std::shared_ptr<service::engine::EngineAccess> access(engine_->engine, [](service::engine::EngineAccess*) {});
    h.renderQueue().renderFrom(access, engine_->session);
    // Placed again first, so the playhead's seek below finds the programme's length there.
    auto attaching = rebuild ? Task<>::completed() : h.playback().attachEngine(engine_->session);
    if (rebuild) {
        auto restoring = tl.restore(held.tracks, held.savedClips(), held.guides, held.savedCompositions(), held.rangeMarkers,
                                    held.transcriptEdits);
        co_await restoring;
        if (alive.expired()) co_return;
        // The In/Out zone keeps its times, on the nearest frames of the new rate.
        auto onNewGrid = [&](double seconds) {
            const auto frame = static_cast<double>(
                service::engine::roundHalfAway(seconds * static_cast<double>(rate.num) / static_cast<double>(rate.den)));
            return frame * static_cast<double>(rate.den) / static_cast<double>(rate.num);
        };
        if (held.zoneIn) tl.setZoneIn(onNewGrid(*held.zoneIn));
        if (held.zoneOut) tl.setZoneOut(onNewGrid(*held.zoneOut));
        attaching = h.playback().attachEngine(engine_->session);
    }
    co_await attaching;
    if (alive.expired()) co_return;
    auto seeking = h.playback().seek(service::engine::roundHalfAway(playhead * static_cast<double>(rate.num) / static_cast<double>(rate.den)));
    // A render still running finishes on its own project, which is closed after it.
    if (old && old->session) {
        auto closing = old->session;
        if (!h.renderQueue().state().running) {
            auto ending = closing->close();
            co_await ending;
        } else {
            retired_.push_back(std::move(closing));
        }
    }
}

// A restored copy whose edits are in no file shows as unsaved, so nothing drops it unasked.
Task<> EditorScaffoldModel::settleRecovered(std::optional<std::string> path, project::ProjectSnapshot copy) {
    std::weak_ptr<bool> alive = alive_;
    auto& active = ports_.holders.activeProject();
    if (!path) {
        active.touch();
        loadSettled_ = true;
        co_return;
    }
    auto reading = ui::editor::readProjectFile(*path);
    auto file = co_await reading;
    if (alive.expired()) co_return;
    loadSettled_ = true;
    // Another project was opened meanwhile: its state is its own.
    if (active.loading() || active.state().activePath != path) co_return;
    if (!file || !sameDocument(*file, copy)) active.touch();
}

Task<> EditorScaffoldModel::maybeDebugClip() {
    std::weak_ptr<bool> alive = alive_;
    const auto value = ports_.environment ? ports_.environment(kDebugClipVariable) : std::nullopt;
    if (!value || value->empty()) co_return;
    const std::string path = *value;
    auto& tl = ports_.holders.timeline();
    std::optional<json::Json> probe;
    try {
        auto probing = tl.probe(path);
        probe = co_await probing;
    } catch (const std::exception&) {
        // Unprobed, the clip keeps the default length; a name the engine cannot take is said when added.
    }
    if (alive.expired()) co_return;
    double duration = kDebugClipSeconds;
    bool sound = false, picture = true;
    if (probe) {
        const auto media = service::engine::MediaProbe::fromJson(*probe);
        if (media.duration > 0) duration = media.duration;
        sound = media.hasAudio;
        picture = media.hasVideo;
    }
    // Sound alone (music, a voice recording) goes on a sound track, as Add Media places it.
    auto adding = picture ? tl.addMediaClip("debug", path, sound, duration)
                          : bloc::editor::timeline::addSoundClip(tl, "debug", path, duration);
    co_await pyrane::core::delay(kDebugPlayDelay, ports_.timers);
    if (alive.expired()) co_return;
    auto playing = ports_.holders.playback().play();
}

}  // namespace talvo::ui::view
