#include "bloc/editor/playback_cubit.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace talvo::bloc::editor {

using pyrane::core::Task;
using service::engine::PreviewSession;

PlaybackState PlaybackState::copyWith(const Changes& c) const {
    PlaybackState s = *this;
    if (c.videoPath) s.videoPath = c.videoPath;
    if (c.isPlaying) s.isPlaying = *c.isPlaying;
    if (c.position) s.position = *c.position;
    if (c.loading) s.loading = *c.loading;
    if (c.error) s.error = c.error;
    if (c.volume) s.volume = *c.volume;
    if (c.muted) s.muted = *c.muted;
    if (c.previewZoom) s.previewZoom = c.previewZoom;
    if (c.exportResolution) s.exportResolution = *c.exportResolution;
    if (c.shuttle) s.shuttle = *c.shuttle;
    if (c.picture) s.picture = *c.picture;
    if (c.size) s.size = c.size;
    if (c.frames) s.frames = *c.frames;
    if (c.rate) s.rate = *c.rate;
    if (c.clearVideoPath) s.videoPath.reset();
    if (c.clearError) s.error.reset();
    if (c.fitPreview) s.previewZoom.reset();
    return s;
}

std::optional<std::string> PlaybackState::offlineAt() const {
    if (videoPath || !offline) return std::nullopt;
    const double fps = rate > 0 ? rate : 25;
    // The frame's middle decides, so a frame on a clip's edge belongs to one clip only.
    const double t = (static_cast<double>(position) + 0.5) / fps;
    for (const auto& span : *offline)
        if (t >= span.start && t < span.end) return span.path;
    return std::nullopt;
}

unsigned PlaybackCubit::defaultProcessors() { return std::max(1u, std::thread::hardware_concurrency()); }

namespace {

int maxSideFrom(const std::shared_ptr<platform::AppPreferences>& preferences, unsigned processors) {
    try {
        auto prefs = preferences ? preferences : platform::AppPreferences::instance();
        return platform::resolvePreviewMaxSide(platform::previewQualityFromName(prefs->previewQuality()), processors);
    } catch (...) {
        return 0;  // no limit
    }
}

std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "preview failed";
    }
}

// An open that throws before it starts fails like one that fails later.
template <class Open>
Task<std::shared_ptr<PreviewSession>> started(Open open) {
    try {
        return open();
    } catch (...) {
        return Task<std::shared_ptr<PreviewSession>>::fromError(std::current_exception());
    }
}

}  // namespace

PlaybackCubit::PlaybackCubit(std::shared_ptr<service::engine::EngineAccess> engine,
                             std::shared_ptr<platform::AppPreferences> preferences, pyrane::core::EventLoop& loop,
                             unsigned processors)
    : Cubit(PlaybackState{}, loop), engine_(std::move(engine)), loop_(&loop),
      maxSide_(maxSideFrom(preferences, processors)) {}

PlaybackCubit::~PlaybackCubit() {
    close();
    *alive_ = false;
}

std::int64_t PlaybackCubit::clampFrame(std::int64_t frame) const {
    return std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(state().frames - 1, 0));
}

json::Json PlaybackCubit::previewOptions() const {
    json::Json o = json::Json::object();
    if (maxSide_ >= 1) o["max_side"] = maxSide_;
    return o;
}

void PlaybackCubit::closeSession() {
    if (auto s = std::exchange(session_, nullptr)) s->close();
}

// --- Opening ---

void PlaybackCubit::install(std::shared_ptr<PreviewSession> session, bool programme) {
    session_ = std::move(session);
    const auto& d = session_->description();
    const double rate = d.rateDen == 0 ? 25.0 : static_cast<double>(d.rateNum) / static_cast<double>(d.rateDen);
    // A session starts paused: a play or shuttle asked of the one it replaces has ended with it.
    pollTimer_.cancel();
    PlaybackState::Changes c{.isPlaying = false,
                             .loading = false,
                             .shuttle = 0,
                             .size = PictureSize{d.width, d.height},
                             .frames = d.frames,
                             .rate = rate};
    if (programme) {
        c.clearError = true;
        c.clearVideoPath = true;
    }
    PlaybackState next = state().copyWith(c);
    // A source with sound only has no picture size: the monitor shows its placeholder.
    if (d.width <= 0 || d.height <= 0) next.size.reset();
    emit(std::move(next));
}

bool PlaybackCubit::showsTheProjectAsItIs() const {
    return session_ && !sourcePath_ && project_ && revisionAtOpen_ == project_->revision() && !refreshTimer_.active();
}

// The common end of both opens: only the latest open installs its session; a late one is closed.
Task<bool> PlaybackCubit::settleOpen(Task<std::shared_ptr<PreviewSession>> opening, std::uint64_t generation,
                                     bool programme) {
    Alive alive = alive_;
    std::exception_ptr failure;
    std::shared_ptr<PreviewSession> opened;
    try {
        opened = co_await opening;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) {
        if (opened) opened->close();
        co_return false;
    }
    if (failure) {
        if (generation != openGeneration_) co_return false;
        session_.reset();
        if (!isClosed()) publish({.loading = false, .error = messageOf(failure)});
        co_return false;
    }
    if (isClosed() || generation != openGeneration_ || !opened) {
        if (opened) opened->close();
        co_return false;
    }
    install(opened, programme);
    co_return true;
}

Task<> PlaybackCubit::openProgramme() {
    if (!project_) co_return;
    Alive alive = alive_;
    const auto generation = ++openGeneration_;
    revisionAtOpen_ = project_->revision();
    sourcePath_.reset();
    closeSession();
    auto settling = settleOpen(started([&] { return engine_->openPreview(previewOptions(), project_); }), generation, true);
    const bool installed = co_await settling;
    if (!*alive || !installed) co_return;
    // The project changed while the preview opened.
    if (project_ && project_->revision() != revisionAtOpen_) refreshEngine();
    (void)pullUntilPicture(kOpenPullBudget);
}

Task<> PlaybackCubit::openSourceOf(std::string path, std::uint64_t generation) {
    Alive alive = alive_;
    auto settling = settleOpen(started([&] { return engine_->openSource(path, previewOptions(), project_); }), generation, false);
    const bool installed = co_await settling;
    if (!*alive || !installed) co_return;
    (void)pullUntilPicture(kOpenPullBudget);
}

Task<> PlaybackCubit::attachEngine(std::shared_ptr<service::engine::ProjectSession> session) {
    if (!engine_ || !engine_->available() || !session) co_return;
    project_ = std::move(session);
    changes_.cancel();
    changes_ = project_->onChange([this, alive = alive_] {
        if (*alive) refreshEngine();
    });
    auto opening = openProgramme();
    co_await opening;
}

Task<> PlaybackCubit::previewFile(std::string path) {
    if (project_ && engine_ && engine_->available()) {
        refreshTimer_.cancel();
        pollTimer_.cancel();
        const auto generation = ++openGeneration_;
        sourcePath_ = path;
        revisionAtOpen_.reset();
        closeSession();
        // The previous file's picture goes: a file without one must not go on showing it.
        publish({.videoPath = path, .isPlaying = false, .position = 0, .loading = true, .shuttle = 0,
                 .picture = Picture{}, .clearError = true});
        auto opening = openSourceOf(path, generation);
        co_await opening;
        co_return;
    }
    publish({.videoPath = path, .isPlaying = false, .position = 0});
}

Task<> PlaybackCubit::showProgram() {
    if (!sourcePath_) {
        refreshEngine();
        co_return;
    }
    sourcePath_.reset();
    if (project_) {
        auto opening = openProgramme();
        co_await opening;
    }
}

Task<> PlaybackCubit::setPreviewMaxSide(int pixels) {
    maxSide_ = pixels > 0 ? pixels : 0;
    if (!project_) co_return;
    if (sourcePath_) {
        auto opening = previewFile(*sourcePath_);
        co_await opening;
    } else {
        auto opening = openProgramme();
        co_await opening;
    }
}

// --- Refresh after project changes ---

void PlaybackCubit::refreshEngine() {
    if (!project_ || sourcePath_ || isClosed()) return;
    if (session_ && project_->revision() == revisionAtOpen_) return;
    refreshTimer_.cancel();
    refreshTimer_ = loop_->postDelayed(kRefreshDelay, [this, alive = alive_] {
        if (*alive) (void)refreshNow();
    });
}

Task<> PlaybackCubit::refreshNow() {
    refreshTimer_ = {};
    if (isClosed() || !project_) co_return;
    Alive alive = alive_;
    const auto position = state().position;
    auto opening = openProgramme();
    co_await opening;
    if (!*alive) co_return;
    // A re-open does not resume playback (the new session starts paused); the seek back returns the
    // playhead to where it was.
    if (position > 0 && !isClosed() && session_) {
        auto seeking = seek(position);
        co_await seeking;
    }
}

// --- Pulling pictures ---

Task<bool> PlaybackCubit::pullOne() {
    if (!session_) co_return false;
    Alive alive = alive_;
    auto session = session_;
    auto next = session->nextFrame();
    Picture picture = co_await next;
    if (!*alive) co_return false;
    if (picture && !isClosed() && session == session_) {
        // The previous picture goes with the state it was in.
        publish({.position = std::max<std::int64_t>(session->frame(), 0), .picture = std::move(picture)});
        co_return true;
    }
    co_return false;  // a late picture is dropped here
}

Task<> PlaybackCubit::pullUntilPicture(pyrane::core::Duration budget) {
    Alive alive = alive_;
    const auto generation = ++pullGeneration_;
    const auto deadline = loop_->now() + budget;
    while (!isClosed() && generation == pullGeneration_ && session_ && !state().isPlaying && !scrubTarget_) {
        auto pulling = pullOne();
        const bool shown = co_await pulling;
        if (!*alive) co_return;
        // A picture of an earlier seek may still come first: it is shown, and pulling goes on
        // until the playhead's own picture arrives.
        if ((shown && showsPlayhead()) || loop_->now() >= deadline) break;
        co_await pyrane::core::delay(kPullRetry, *loop_);
        if (!*alive) co_return;
    }
}

bool PlaybackCubit::showsPlayhead() const {
    const auto& picture = state().picture;
    return !picture || picture->frame < 0 || picture->frame == state().position;
}

void PlaybackCubit::startPoll(pyrane::core::Duration after) {
    pollTimer_.cancel();
    pollTimer_ = loop_->postDelayed(after, [this, alive = alive_] {
        // A failure of the tick reaches the uncaught-error hook once its task is dropped.
        if (*alive) (void)pollTick();
    });
}

Task<> PlaybackCubit::pollTick() {
    if (isClosed()) co_return;
    if (nothingToShow() || !state().isPlaying) co_return;
    if (!session_) {  // a re-open is under way
        startPoll();
        co_return;
    }
    Alive alive = alive_;
    const auto began = loop_->now();
    std::exception_ptr failure;
    try {
        auto pulling = pullOne();
        co_await pulling;
        if (!*alive || isClosed()) co_return;
        if (session_) {
            const auto frame = session_->frame();
            if (atEnd(frame) || (state().shuttle < 0 && frame < 1)) {
                // The engine's transport runs on past either end: it is paused with the playhead, or a
                // later seek would set it playing, sound and all, under a stopped playhead. A tick can
                // find it past the end already (a loaded machine): the playhead stops on the end frame,
                // and the engine with it.
                session_->pause();
                const auto stop = clampFrame(frame);
                if (frame != stop) session_->seekToFrame(stop);
                publish({.isPlaying = false, .position = stop, .shuttle = 0});
                // As after a pause, the monitor comes to the stopped frame's picture.
                (void)pullUntilPicture(kPullBudget);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    // The next tick is due a poll interval after this one began: waiting the whole interval after the
    // pull would stretch every period by the pull's time and drop a picture every few at 30 frames a
    // second. Ticks still never overlap, as the next is armed only now.
    if (!isClosed() && state().isPlaying)
        startPoll(std::max(pyrane::core::Duration::zero(), kPollInterval - (loop_->now() - began)));
    if (failure) std::rethrow_exception(failure);
}

// --- Transport ---

Task<> PlaybackCubit::play() {
    if (!session_ || nothingToShow()) return Task<>::completed();
    if (atEnd(state().position)) {
        session_->seekToFrame(0);
        publish({.position = 0});
    }
    session_->play();
    publish({.isPlaying = true, .shuttle = 0});
    startPoll();
    return Task<>::completed();
}

Task<> PlaybackCubit::pause() {
    pollTimer_.cancel();
    if (!session_) {
        if (state().isPlaying || state().shuttle != 0) publish({.isPlaying = false, .shuttle = 0});
        co_return;
    }
    session_->pause();
    publish({.isPlaying = false, .shuttle = 0});
    auto pulling = pullUntilPicture(kPullBudget);
    co_await pulling;
}

Task<> PlaybackCubit::togglePlay() { return state().isPlaying ? pause() : play(); }

Task<> PlaybackCubit::seek(std::int64_t frame) {
    const auto f = clampFrame(frame);
    pollTimer_.cancel();
    publish({.isPlaying = false, .position = f, .shuttle = 0});
    if (!session_) co_return;
    session_->seekToFrame(f);
    auto pulling = pullUntilPicture(kPullBudget);
    co_await pulling;
}

Task<> PlaybackCubit::seekRelative(std::int64_t delta) { return seek(state().position + delta); }

void PlaybackCubit::scrubTo(std::int64_t frame) {
    const auto f = clampFrame(frame);
    pollTimer_.cancel();
    if (state().position != f || state().isPlaying || state().shuttle != 0)
        publish({.isPlaying = false, .position = f, .shuttle = 0});
    scrubTarget_ = f;
    (void)scrubPump();
}

void PlaybackCubit::scrubFraction(double fraction) {
    if (state().frames <= 0 || std::isnan(fraction)) return;
    const double f = std::clamp(fraction, 0.0, 1.0);
    scrubTo(static_cast<std::int64_t>(std::llround(f * static_cast<double>(state().frames - 1))));
}

Task<> PlaybackCubit::scrubPump() {
    if (scrubPumping_) co_return;  // the running pump takes the new target
    scrubPumping_ = true;
    Alive alive = alive_;
    std::exception_ptr failure;
    try {
        while (scrubTarget_) {
            const auto target = *std::exchange(scrubTarget_, std::nullopt);
            if (session_) {
                session_->seekToFrame(target);
                auto pulling = pullUntilPicture(kPullBudget);
                co_await pulling;
            }
            if (!*alive) co_return;
            if (isClosed()) break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    scrubPumping_ = false;
    if (failure) std::rethrow_exception(failure);
}

Task<> PlaybackCubit::shuttleBy(int direction) {
    if (nothingToShow()) return Task<>::completed();
    const int current = state().shuttle;
    const int sign = (current > 0) - (current < 0);
    int speed = 1;
    if (direction == sign) {
        const int magnitude = std::abs(current);
        speed = magnitude == 1 ? 2 : (magnitude == 2 || magnitude == 4) ? 4 : 1;
    }
    if (!session_) return Task<>::completed();
    // The engine's shuttle changes only the rate of a playing transport: from a pause the transport
    // is started first, and the shuttle then sets its signed rate.
    if (!state().isPlaying) session_->play();
    session_->shuttle(direction * speed);
    publish({.isPlaying = true, .shuttle = direction * speed});
    startPoll();
    return Task<>::completed();
}

Task<> PlaybackCubit::shuttleForward() { return shuttleBy(1); }
Task<> PlaybackCubit::shuttleBackward() { return shuttleBy(-1); }

// --- State-only setters ---

void PlaybackCubit::setVolume(double v) {
    if (std::isnan(v)) return;
    publish({.volume = std::clamp(v, 0.0, 1.0), .muted = false});
}
void PlaybackCubit::toggleMute() { publish({.muted = !state().muted}); }
void PlaybackCubit::setPreviewZoom(std::optional<double> zoom) {
    if (zoom) publish({.previewZoom = zoom});
    else publish({.fitPreview = true});
}
void PlaybackCubit::setExportResolution(std::string label) { publish({.exportResolution = std::move(label)}); }

void PlaybackCubit::setOffline(std::vector<OfflineSpan> spans) {
    if (isClosed()) return;
    const bool none = !state().offline || state().offline->empty();
    if (spans.empty() ? none : state().offline && *state().offline == spans) return;
    PlaybackState next = state();
    next.offline = spans.empty() ? nullptr : std::make_shared<const std::vector<OfflineSpan>>(std::move(spans));
    emit(std::move(next));
}

void PlaybackCubit::close() {
    if (isClosed()) return;
    pollTimer_.cancel();
    refreshTimer_.cancel();
    changes_.cancel();
    closeSession();
    // The picture goes now; the closed holder never delivers this state.
    emit(state().copyWith({.picture = Picture{}}));
    Cubit::close();
}

}  // namespace talvo::bloc::editor
