/*
 * Drives an export from the form to the finished file. From a snapshot of the project, the model
 * checks the output path and the media, puts a job in the render queue and follows it by id
 * through onQueueState until it ends. The phase, the queue's ability to render and an empty
 * timeline decide what body() shows and which buttons go with it. open() comes first, since it
 * subscribes to the queue. Waiting work runs in static coroutines: a life watch tells them the
 * model is gone, and an outdated attempt number tells them a later start or reset replaced them.
 */
#include "ui/widget/editor/dialogs/export/export_model.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "bloc/editor/project_cubit.hpp"
#include "bloc/editor/srt.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/platform/localization.hpp"
#include "service/engine/json_read.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/failure_text_model.hpp"

namespace talvo::ui::editor {

namespace fs = std::filesystem;
using bloc::editor::RenderQueueState;
using project::RenderJobStatus;
using pyrane::core::Task;

namespace {

// In bytes, with the number and the extension included; defaultOutput shortens the base name to
// stay within it.
constexpr std::size_t kMaxFileName = 255;

std::string lastSegment(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string trim(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// The longest prefix of at most `bytes` bytes that does not split a UTF-8 sequence.
std::string cutUtf8(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to where that
    // character starts. "né" is three bytes; cut to 2 it would split the é, so the result is "n".
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Works on the text alone, without asking the disk: "/a/./b/../c.mp4" becomes "/a/c.mp4", while a
// link to the same file still compares as different.
std::string normalised(const std::string& path) { return fs::path(path).lexically_normal().string(); }

}  // namespace

// A root keeps its separator, since without it the path would mean something else: "/a.mp4" gives
// "/" and "C:\a.mp4" gives "C:\". Otherwise the separator is dropped, so "/x/a.mp4" gives "/x",
// and a bare "a.mp4" gives ".".
std::string folderOf(const std::string& path) {
    auto sep = path.find_last_of("/\\");
    if (sep == std::string::npos) return ".";
    if (sep == 0) return path.substr(0, 1);
    if (sep == 2 && path.size() > 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, sep);
}

// With home "/home/u", "~/a.mp4" becomes "/home/u/a.mp4"; another relative path is joined to cwd.
// Empty and absolute paths come back unchanged.
std::string absoluteOutput(const std::string& path, const std::string& home, const std::string& cwd) {
    if (path.empty() || path.front() == '/') return path;
    if (path.rfind("~/", 0) == 0) return (fs::path(home) / path.substr(2)).string();
    return (fs::path(cwd) / path).string();
}

// A run of blanks and slashes becomes one underscore, so "My  film / cut" gives "My_film_cut" and
// the project name cannot add a folder to the path. A blank name falls back to a fixed one.
std::string exportBaseName(const std::string& projectName) {
    std::string base;
    bool inRun = false;
    for (char c : trim(projectName)) {
        bool separator = c == '/' || std::isspace(static_cast<unsigned char>(c));
        if (separator) {
            if (!inRun) base += '_';
            inRun = true;
        } else {
            base += c;
            inRun = false;
        }
    }
    return base.empty() ? "talvo_export" : base;
}

// Tries film.mp4, film_1.mp4, film_2.mp4 and so on, up to and including kMaxOutputCandidates, and
// takes the first name not in use.
std::optional<std::string> defaultOutput(const std::string& folder, const std::string& projectName,
                                         const std::string& container,
                                         const std::function<std::optional<bool>(const std::string&)>& exists) {
    const std::string base = exportBaseName(projectName);
    for (int n = 0; n <= kMaxOutputCandidates; ++n) {
        std::string suffix = (n == 0 ? "" : "_" + std::to_string(n)) + "." + container;
        // The base is cut and not the suffix, so the number and the extension survive: "_12.mp4"
        // takes 7 bytes and leaves 248 for the base.
        std::string name = cutUtf8(base, kMaxFileName > suffix.size() ? kMaxFileName - suffix.size() : 0) + suffix;
        std::string candidate = folder + "/" + name;
        auto found = exists(candidate);
        // An exists() without an answer means the folder could not be checked; the search ends
        // with no proposal instead of offering a name that may be taken.
        if (!found) return std::nullopt;
        if (!*found) return candidate;
    }
    return std::nullopt;
}

ExportSource exportSourceFrom(support::EditorHolders& holders, bool embedded) {
    const auto& timeline = holders.timeline().current();
    ExportSource s;
    s.embedded = embedded;
    s.empty = timeline.clips->empty();
    s.project = holders.project().state();
    // Hidden subtitles leave the cues empty, and renderDone then writes no .srt file.
    if (!timeline.subtitlesHidden()) s.cues = holders.subtitles().cues();
    auto zone = zoneOf(timeline.zoneIn, timeline.zoneOut);
    s.zoneIn = zone.first;
    s.zoneOut = zone.second;
    for (const auto& g : *timeline.guides) s.markers.push_back(g->position);
    for (const auto& c : *timeline.clips) {
        // The duration is the latest clip end, not the sum: clips at 0 for 5 s and at 3 for 4 s
        // reach 7.
        s.duration = std::max(s.duration, c->start + c->duration);
        if (c->path) s.mediaPaths.push_back(*c->path);
    }
    // Clips kept offline are not on the engine: an export without them would have holes.
    for (const auto& c : *timeline.offlineClips)
        if (c->path) s.mediaPaths.push_back(*c->path);
    return s;
}

// Gives both ends or neither. In 2 with out 2, or an in point alone, is no zone.
std::pair<std::optional<double>, std::optional<double>> zoneOf(std::optional<double> in, std::optional<double> out) {
    if (in && out && *out > *in) return {in, out};
    return {std::nullopt, std::nullopt};
}

int sectionCount(const std::vector<double>& markers, double duration) {
    if (markers.empty()) return 0;
    return static_cast<int>(project::exportSections(markers, duration).size());
}

// The callers pass 0 for both inSec and outSec when no range applies. The resolution and the
// quality are dereferenced, so the settings must hold both.
project::RenderQueueEntry exportJob(const ExportSettings& s, const project::ProjectSettings& project, std::string id,
                                    const std::string& output, double inSec, double outSec) {
    project::RenderQueueEntry e;
    e.id = std::move(id);
    e.label = lastSegment(output);
    e.output = output;
    e.video = s.format.video;
    // An empty audio codec is how the job says that audio is left out.
    e.audio = s.includeAudio ? s.format.audio : std::string();
    e.width = s.resolution->width;
    e.height = s.resolution->height;
    e.fpsNum = project.fpsNum;
    e.fpsDen = project.fpsDen;
    e.vbKbps = s.quality->vbKbps;
    e.hardware = s.hardware;
    e.inSec = inSec;
    e.outSec = outSec;
    e.status = RenderJobStatus::pending;
    e.progress = 0;
    return e;
}

// Answers a localization key, or none when the outputs can be used. The outputs are first compared
// with the source media and then their folders are tested, so writing over a source is reported
// ahead of a bad folder, whichever output has it.
std::optional<std::string> outputProblem(const std::vector<std::string>& outputs, const ExportSource& source,
                                         const std::function<bool(const std::string&)>& folderWritable) {
    for (const auto& out : outputs) {
        const std::string mine = normalised(out);
        for (const auto& media : source.mediaPaths) {
            if (normalised(media) == mine) return "export_output_is_source";
        }
    }
    for (const auto& out : outputs) {
        if (!folderWritable(folderOf(out))) return "export_folder_missing";
    }
    return std::nullopt;
}

ExportModel::ExportModel(ExportSource source, bloc::editor::RenderQueueCubit& queue, ExportPorts ports,
                         ExportSettings settings)
    : source_(std::move(source)), queue_(queue), ports_(std::move(ports)), settings_(std::move(settings)) {
    // range() dereferences both ends, so a half or reversed zone is dropped here, whoever built
    // the source.
    auto zone = zoneOf(source_.zoneIn, source_.zoneOut);
    source_.zoneIn = zone.first;
    source_.zoneOut = zone.second;
}

// Ended before the members are destroyed, so a coroutine that resumes from here on sees a dead
// watch and leaves the model alone.
ExportModel::~ExportModel() { life_.end(); }

void ExportModel::changed() {
    if (onChanged) onChanged();
}

void ExportModel::open() {
    subscription_ = queue_.listen([this](const RenderQueueState& s) { onQueueState(s); });
    pending_.push_back(initOutput(this, life_.watch()));
    pending_.push_back(detectEncoders(this, life_.watch()));
    // A render that was already running is taken over: the view opens on its progress and
    // onQueueState follows it like a job started here.
    if (auto running = bloc::editor::activeRenderingJob(queue_.state().jobs)) {
        activeJobId_ = running->id;
        phase_ = ExportPhase::rendering;
        progress_ = running->progress;
    }
    changed();
}

Task<> ExportModel::initOutput(ExportModel* self, support::LifeToken::Watch alive) {
    if (!self->ports_.videosDir || !self->ports_.fileExists) co_return;
    auto asking = self->ports_.videosDir();
    std::string folder = co_await asking;
    // A path typed or chosen during the wait wins over the proposal.
    if (!alive || self->output_) co_return;
    // The closure owns copies of what it needs, since it may run in the background while the model
    // changes or goes away.
    auto look = [folder, name = self->source_.project.name, container = self->settings_.format.container,
                 exists = self->ports_.fileExists] { return defaultOutput(folder, name, container, exists); };
    std::optional<std::string> found;
    if (self->ports_.diskOffLoop) {
        auto looking = pyrane::core::runInBackground(std::move(look));
        found = co_await looking;
        // The disk search was a second wait, so both conditions are tested again.
        if (!alive || self->output_) co_return;
    } else {
        found = look();
    }
    if (found) {
        self->setOutput(*found);
        self->changed();
    }
}

Task<> ExportModel::detectEncoders(ExportModel* self, support::LifeToken::Watch alive) {
    if (!self->queue_.canRender() || !self->ports_.engineAvailable || !self->ports_.engineAvailable() ||
        !self->ports_.capabilities) {
        co_return;
    }
    auto asking = self->ports_.capabilities();
    std::optional<service::engine::EngineCapabilities> caps;
    try {
        caps = co_await asking;
    } catch (...) {
        // A failed query counts as no answer, and the settings stay as they were.
        caps.reset();
    }
    if (!alive || !caps) co_return;
    // A true result from narrowTo may come with another container, so the output name is fitted to
    // the settings again.
    if (self->settings_.narrowTo(*caps)) self->followExtension();
    self->changed();
}

// A missing engine and an empty timeline come before the phase, so they show even while the phase
// says something else.
ExportBody ExportModel::body() const {
    if (!queue_.canRender()) return ExportBody::noEngine;
    if (source_.empty) return ExportBody::empty;
    switch (phase_) {
        case ExportPhase::failed: return ExportBody::failed;
        case ExportPhase::done: return ExportBody::done;
        case ExportPhase::rendering: return ExportBody::rendering;
        case ExportPhase::config: break;
    }
    return ExportBody::config;
}

std::vector<ExportButton> ExportModel::buttons() const {
    // The embedded panel has nothing to close; its closing button leads back to the form instead.
    const ExportButton closing = source_.embedded ? ExportButton::exportNew : ExportButton::close;
    switch (body()) {
        case ExportBody::noEngine:
        case ExportBody::empty:
            if (source_.embedded) return {};
            return {ExportButton::close};
        case ExportBody::config:
            if (source_.embedded) return {ExportButton::addToQueue, ExportButton::start};
            return {ExportButton::cancel, ExportButton::addToQueue, ExportButton::start};
        case ExportBody::rendering: return {ExportButton::cancel};
        case ExportBody::done:
            // onQueueState redraws once in the done phase before renderDone sets the path, and
            // until then there is no file to reveal or play.
            if (finishedPath_) return {ExportButton::reveal, ExportButton::play, closing};
            return {closing};
        case ExportBody::failed: return {closing};
    }
    return {};
}

// The text comes from the field, so onOutputText is not called here; setOutput does call it, for
// paths the field has not seen yet. Blank text means no output, which start and addToQueue refuse.
void ExportModel::typeOutput(const std::string& text) {
    std::string trimmed = trim(text);
    fieldError_.reset();
    if (trimmed.empty()) output_.reset();
    else output_ = trimmed;
    changed();
}

void ExportModel::setOutput(const std::string& path) {
    output_ = path;
    fieldError_.reset();
    if (onOutputText) onOutputText(path);
}

void ExportModel::followExtension() {
    if (output_) setOutput(withExt(*output_, settings_.format.container));
}

// The format is chosen first because followExtension reads the container from the settings.
void ExportModel::changeFormat(const ExportFormat& format) {
    settings_.chooseFormat(format);
    followExtension();
    changed();
}

void ExportModel::presetApplied() {
    followExtension();
    changed();
}

std::string ExportModel::proposedName() const {
    if (output_) return lastSegment(*output_);
    return "talvo_export." + settings_.format.container;
}

// The extension follows the container passed in, not the one in the settings.
void ExportModel::chosen(const std::string& path, const std::string& container) {
    setOutput(withExt(path, container));
    changed();
}

std::optional<std::pair<double, double>> ExportModel::range() const {
    if (settings_.useZone && hasZone()) return std::pair{*source_.zoneIn, *source_.zoneOut};
    return std::nullopt;
}

// True means refused, with the reason in fieldError_; a pass clears an earlier reason. Without a
// folderWritable port the folders count as writable.
bool ExportModel::refuse(const std::vector<std::string>& outputs) {
    auto writable = ports_.folderWritable ? ports_.folderWritable : [](const std::string&) { return true; };
    fieldError_ = outputProblem(outputs, source_, writable);
    if (fieldError_) changed();
    return fieldError_.has_value();
}

void ExportModel::fitOutputExtension() {
    if (!output_) return;
    // The runner picks the container by the extension: a typed name must not lose the chosen format.
    const std::string fitted = withContainerExt(*output_, settings_.format.container);
    if (fitted != *output_) setOutput(fitted);
}

// A missing path names the cause; none means the render itself failed. The log line comes first
// because the path is moved away below.
void ExportModel::failFor(std::optional<std::string> missing, const std::string& output) {
    if (missing) json::logLine("export: the media file " + *missing + " is missing");
    else json::logLine("export: the render of " + output + " failed");
    missingMedia_ = std::move(missing);
    activeJobId_.reset();
    phase_ = ExportPhase::failed;
    changed();
}

// Answers the first missing path in the order of the source's media, not in sorted order. Without
// a mediaPresent port nothing counts as missing.
Task<std::optional<std::string>> ExportModel::firstMissingMedia() const {
    if (!ports_.mediaPresent) return Task<std::optional<std::string>>::fromValue(std::nullopt);
    // The lambda captures nothing and takes its data as parameters, because parameters are kept in
    // the coroutine's frame while captures would die with the temporary lambda at the first wait.
    return [](std::vector<std::string> paths, Task<std::vector<std::string>> asking) -> Task<std::optional<std::string>> {
        const std::vector<std::string> missing = co_await asking;
        // The binary search relies on missingMediaAmong answering a sorted list. With paths b, a
        // and both missing, the answer is b.
        for (const auto& path : paths)
            if (std::binary_search(missing.begin(), missing.end(), path)) co_return path;
        co_return std::nullopt;
    }(source_.mediaPaths, bloc::editor::missingMediaAmong(source_.mediaPaths, ports_.mediaPresent, pyrane::core::loop(),
                                                          ports_.mediaPresentOffLoop));
}

Task<> ExportModel::startWithMedia(ExportModel* self, support::LifeToken::Watch alive, std::uint64_t attempt,
                                   std::string output) {
    auto finding = self->firstMissingMedia();
    // A check that takes time shows as rendering at 0. There is no job id yet, so a cancel
    // meanwhile has no job to remove.
    if (!finding.done()) {
        self->phase_ = ExportPhase::rendering;
        self->progress_ = 0;
        self->changed();
    }
    const std::optional<std::string> missing = co_await finding;
    // In the panel a cancel goes through resetToConfig, which raises attempt_; a late answer then
    // stops here and queues no job.
    if (!alive || attempt != self->attempt_) co_return;
    // The engine cannot render what is not there, and clips kept offline would be left out.
    if (missing) {
        self->failFor(missing, output);
        co_return;
    }
    auto r = self->range().value_or(std::pair{0.0, 0.0});
    auto job = exportJob(self->settings_, self->source_.project, self->queue_.newJobId(), output, r.first, r.second);
    // Copied before the job is moved into the queue. activeJobId_ is set before processAll, so
    // onQueueState can follow the job from the start of its processing.
    std::string id = job.id;
    self->queue_.addJob(std::move(job));
    self->activeJobId_ = id;
    self->phase_ = ExportPhase::rendering;
    self->progress_ = 0;
    self->changed();
    self->pending_.push_back(self->queue_.processAll());
}

// Looks for lost media after a failed render, so that the message can name the file. The phase
// turns to failed after that check and not before.
Task<> ExportModel::failNamingMedia(ExportModel* self, support::LifeToken::Watch alive, std::uint64_t attempt,
                                    std::string output) {
    auto finding = self->firstMissingMedia();
    const std::optional<std::string> missing = co_await finding;
    if (!alive || attempt != self->attempt_) co_return;
    self->failFor(missing, output);
}

// False means nothing was started: no output, an empty timeline, a refused path, or a media check
// that had already failed on return. A failure found later shows through the phase.
bool ExportModel::start() {
    if (!output_ || source_.empty) return false;
    fitOutputExtension();
    std::string out = absoluteOutput(*output_, ports_.home, ports_.cwd);
    if (refuse({out})) return false;
    missingMedia_.reset();
    // The new number makes a check still waiting from an earlier attempt drop its result.
    pending_.push_back(startWithMedia(this, life_.watch(), ++attempt_, std::move(out)));
    return phase_ != ExportPhase::failed;
}

// True means the jobs were handed over, not that they are stored; storeQueued reports that later.
// This path does not look for missing media.
bool ExportModel::addToQueue() {
    if (!output_ || source_.empty) return false;
    fitOutputExtension();
    std::string out = absoluteOutput(*output_, ports_.home, ports_.cwd);
    std::vector<project::RenderQueueEntry> jobs;
    // Splitting goes by the markers and leaves the zone aside. Three sections give three jobs,
    // with output paths numbered 1 to 3.
    if (settings_.splitSections && !source_.markers.empty()) {
        auto sections = project::exportSections(source_.markers, source_.duration);
        std::vector<std::string> outputs;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            outputs.push_back(project::sectionOutputPath(out, static_cast<int>(i + 1)));
        }
        // The whole set is checked before a job is made, so one refused section queues none of
        // them.
        if (refuse(outputs)) return false;
        for (std::size_t i = 0; i < sections.size(); ++i) {
            jobs.push_back(exportJob(settings_, source_.project, queue_.newJobId(), outputs[i], sections[i].start,
                                     sections[i].end));
        }
    } else {
        if (refuse({out})) return false;
        auto r = range().value_or(std::pair{0.0, 0.0});
        jobs.push_back(exportJob(settings_, source_.project, queue_.newJobId(), out, r.first, r.second));
    }
    queueError_.reset();
    pending_.push_back(storeQueued(this, life_.watch(), std::move(jobs)));
    changed();
    return true;
}

pyrane::core::Task<> ExportModel::storeQueued(ExportModel* self, support::LifeToken::Watch alive,
                                              std::vector<project::RenderQueueEntry> jobs) {
    // The dialog closes only once the queue is stored; otherwise it stays, saying why.
    std::string cause;
    try {
        auto queueing = self->queue_.queueJobs(std::move(jobs));
        co_await queueing;
    } catch (...) {
        cause = support::failureCause(std::current_exception());
    }
    if (!alive) co_return;
    if (cause.empty()) {
        // onClose may end the model, so nothing is touched after it. The panel stays open.
        if (!self->source_.embedded && self->onClose) self->onClose();
        co_return;
    }
    self->queueError_ = pyrane::platform::tr("queue_add_failed", {cause});
    self->changed();
}

// Acts on the followed job by its present status; one that has already ended is simply forgotten.
// The panel then returns to the form, while the dialog closes.
void ExportModel::cancel() {
    if (activeJobId_) {
        const auto& jobs = queue_.state().jobs;
        auto it = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.id == *activeJobId_; });
        // A job still waiting leaves the queue; the render of someone else's job goes on.
        if (it != jobs.end() && it->status == RenderJobStatus::pending) queue_.removeJob(*activeJobId_);
        else if (it != jobs.end() && it->status == RenderJobStatus::rendering) queue_.cancelActive();
    }
    activeJobId_.reset();
    if (source_.embedded) resetToConfig();
    else if (onClose) onClose();
}

// Raising attempt_ cuts off media checks still waiting, which could otherwise start a render or
// show a failure over the fresh form. The settings and the output path stay.
void ExportModel::resetToConfig() {
    ++attempt_;
    phase_ = ExportPhase::config;
    missingMedia_.reset();
    finishedPath_.reset();
    savedAt_.reset();
    activeJobId_.reset();
    progress_ = 0;
    changed();
}

void ExportModel::revealFolder() {
    if (finishedPath_ && ports_.openPath) ports_.openPath(folderOf(*finishedPath_));
}

void ExportModel::playFile() {
    if (finishedPath_ && ports_.openPath) ports_.openPath(*finishedPath_);
}

void ExportModel::onQueueState(const RenderQueueState& state) {
    if (!activeJobId_) return;
    auto it = std::find_if(state.jobs.begin(), state.jobs.end(), [&](const auto& j) { return j.id == *activeJobId_; });
    // A job removed from the queue leaves the phase and the progress as they last were.
    if (it == state.jobs.end()) return;
    switch (it->status) {
        case RenderJobStatus::pending:
            phase_ = ExportPhase::rendering;
            progress_ = 0;
            break;
        case RenderJobStatus::rendering:
            phase_ = ExportPhase::rendering;
            progress_ = it->progress;
            break;
        case RenderJobStatus::done: {
            // Cleared before the callbacks, so a further queue notice for this job returns at the
            // top and renderDone does not run twice.
            activeJobId_.reset();
            phase_ = ExportPhase::done;
            progress_ = 1;
            // Copied, since the callbacks below may change the queue that the iterator points
            // into.
            std::string output = it->output;
            changed();
            renderDone(output);
            return;
        }
        // An interrupted job is treated as a failed one. The id is cleared at once, while the
        // phase waits for failNamingMedia.
        case RenderJobStatus::failed:
        case RenderJobStatus::interrupted:
            activeJobId_.reset();
            pending_.push_back(failNamingMedia(this, life_.watch(), ++attempt_, it->output));
            return;
    }
    changed();
}

void ExportModel::renderDone(const std::string& output) {
    // A typed ".srt" output would otherwise be overwritten by its own subtitles.
    const std::string srt = withExt(output, "srt");
    if (!source_.cues.empty() && srt != output && ports_.writeText) {
        // The subtitle text is built here and owned by the closure, so a background run does not
        // read the model.
        auto writing = [write = ports_.writeText, srt, text = bloc::editor::toSrt(source_.cues)] { write(srt, text); };
        if (ports_.diskOffLoop) pending_.push_back(pyrane::core::runInBackground(std::move(writing)));
        else writing();
    }
    if (settings_.addToBin && ports_.addToBin) ports_.addToBin(output);
    if (settings_.revealAfter && ports_.openPath) ports_.openPath(folderOf(output));
    finishedPath_ = output;
    savedAt_ = output;
    changed();
    // The two choices are passed by value, so changing the form during publishing does not alter
    // what happens to this file.
    pending_.push_back(publishThenPlay(this, life_.watch(), output, settings_.publish, settings_.playAfter));
}

Task<> ExportModel::publishThenPlay(ExportModel* self, support::LifeToken::Watch alive, std::string output,
                                    bool publish, bool play) {
    // Publishing answers nothing on this platform; the file opens after it either way.
    if (publish && self->ports_.publish) {
        auto publishing = self->ports_.publish(output);
        try {
            co_await publishing;
        } catch (...) {
        }
        // Without publishing there was no wait, so this is the one place where the model may have
        // gone.
        if (!alive) co_return;
    }
    if (play && self->ports_.openPath) self->ports_.openPath(output);
}

}  // namespace talvo::ui::editor
