#pragma once
// The export view's rules: the default output, the jobs it hands the render queue, following the
// job it started, the after-export steps and cancel. The view only observes the queue's states;
// it never starts an engine render itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/render_queue_cubit.hpp"
#include "bloc/editor/subtitles.hpp"
#include "pyrane/core/task.hpp"
#include "service/engine/capabilities.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/dialogs/export/export_settings_model.hpp"

namespace talvo::ui::support {
class EditorHolders;
}

namespace talvo::ui::editor {

enum class ExportPhase { config, rendering, done, failed };

// The folder part of a path: "." without a separator, the root alone, a drive root kept whole.
std::string folderOf(const std::string& path);

// "~/" is the home folder; any other relative path lies in the working folder, where the engine
// would have written it. An absolute path also keeps a leading "-" from reading as an option.
std::string absoluteOutput(const std::string& path, const std::string& home, const std::string& cwd);

// The project's name with runs of slashes and white space as one "_"; "talvo_export" when blank.
std::string exportBaseName(const std::string& projectName);

// The first "<folder>/<base>[_n].<container>" that does not exist, the file name cut at a UTF-8
// boundary to 255 bytes. None when an existence check fails or 9,999 candidates all exist.
inline constexpr int kMaxOutputCandidates = 9999;
std::optional<std::string> defaultOutput(const std::string& folder, const std::string& projectName,
                                         const std::string& container,
                                         const std::function<std::optional<bool>(const std::string&)>& exists);

// The timeline as the view sees it when it opens.
struct ExportSource {
    bool embedded = false;
    bool empty = true;
    project::ProjectSettings project;
    std::vector<bloc::editor::SubtitleCue> cues;  // empty when the subtitle track is hidden
    std::optional<double> zoneIn, zoneOut;        // both or neither, out after in
    std::vector<double> markers;
    double duration = 0;
    std::vector<std::string> mediaPaths;  // the timeline's source files (offline clips' too), which no output may replace
};

// What the editor's holders show now (read once, not followed).
ExportSource exportSourceFrom(support::EditorHolders& holders, bool embedded);

// Both ends when out is strictly after in (an undefined number never is), else neither.
std::pair<std::optional<double>, std::optional<double>> zoneOf(std::optional<double> in, std::optional<double> out);
// The sections the guides cut; 0 without guides.
int sectionCount(const std::vector<double>& markers, double duration);

// One queue entry from the form; the output must already be absolute.
project::RenderQueueEntry exportJob(const ExportSettings& s, const project::ProjectSettings& project, std::string id,
                                    const std::string& output, double inSec, double outSec);

// The platform calls the view makes; tests replace single entries.
struct ExportPorts {
    std::function<pyrane::core::Task<std::string>()> videosDir;
    std::function<std::optional<bool>(const std::string&)> fileExists;  // none: the check failed
    std::function<bool(const std::string&)> mediaPresent;  // a media file is there to be read; unset: not asked
    bool mediaPresentOffLoop = false;  // asked on a worker thread, as a check of the disk must be
    std::function<bool(const std::string&)> folderWritable;
    std::function<bool()> engineAvailable;
    // The engine's encoders, warmed up when the first answer lists none; none when it cannot start.
    std::function<pyrane::core::Task<std::optional<service::engine::EngineCapabilities>>()> capabilities;
    std::function<pyrane::core::Task<>(std::string)> publish;
    std::function<bool(const std::string& path, const std::string& text)> writeText;
    // The default name's look at the disk and the subtitles' write run on a worker thread, as a slow
    // disk or network folder must not hold the window; fakes answer at once on the loop.
    bool diskOffLoop = false;
    std::function<void(const std::string& path)> openPath;
    std::function<void(const std::string& path)> addToBin;
    std::string home;
    std::string cwd;
};

// Why an absolute output (and its section outputs) cannot be written, as a message key; none when fine.
std::optional<std::string> outputProblem(const std::vector<std::string>& outputs, const ExportSource& source,
                                         const std::function<bool(const std::string&)>& folderWritable);

enum class ExportBody { noEngine, empty, failed, done, rendering, config };
enum class ExportButton { close, exportNew, cancel, addToQueue, start, reveal, play };

class ExportModel {
public:
    ExportModel(ExportSource source, bloc::editor::RenderQueueCubit& queue, ExportPorts ports,
                ExportSettings settings);
    ~ExportModel();
    ExportModel(const ExportModel&) = delete;
    ExportModel& operator=(const ExportModel&) = delete;

    // Redraw after any change of the model.
    std::function<void()> onChanged;
    // The modal dialog closes (Add to queue, Cancel while rendering).
    std::function<void()> onClose;
    // The output text shown in the field changes (default output, extension follows the format).
    std::function<void(const std::string&)> onOutputText;

    // Adopts a running render and starts the default output and the encoder detection.
    void open();

    ExportSettings& settings() { return settings_; }
    const ExportSource& source() const { return source_; }
    ExportPhase phase() const { return phase_; }
    double progress() const { return progress_; }
    const std::optional<std::string>& output() const { return output_; }
    const std::optional<std::string>& activeJobId() const { return activeJobId_; }
    const std::optional<std::string>& finishedPath() const { return finishedPath_; }
    const std::optional<std::string>& savedAt() const { return savedAt_; }
    const std::optional<std::string>& fieldError() const { return fieldError_; }
    // Why the jobs asked for could not be queued (shown as it stands).
    const std::optional<std::string>& queueError() const { return queueError_; }
    // The media file a failed export missed, when one of the timeline's is not there.
    const std::optional<std::string>& missingMedia() const { return missingMedia_; }
    int sections() const { return sectionCount(source_.markers, source_.duration); }
    bool hasZone() const { return source_.zoneIn && source_.zoneOut; }

    ExportBody body() const;
    std::vector<ExportButton> buttons() const;
    bool actionsEnabled() const { return output_.has_value(); }

    // The field's text, trimmed; blank means no output.
    void typeOutput(const std::string& text);
    void setOutput(const std::string& path);
    void changeFormat(const ExportFormat& format);
    void presetApplied();
    // The file name the save picker proposes.
    std::string proposedName() const;
    void chosen(const std::string& path, const std::string& container);

    bool start();
    bool addToQueue();
    void cancel();
    void resetToConfig();
    void revealFolder();
    void playFile();
    void onQueueState(const bloc::editor::RenderQueueState& state);

private:
    void changed();
    void followExtension();
    void fitOutputExtension();
    std::optional<std::pair<double, double>> range() const;
    bool refuse(const std::vector<std::string>& outputs);
    void renderDone(const std::string& output);
    void failFor(std::optional<std::string> missing, const std::string& output);
    // The first of the source's media files that is not there; at once for a check on the loop.
    pyrane::core::Task<std::optional<std::string>> firstMissingMedia() const;
    // The render is queued once the media files are found; a missing one fails the export with its name.
    static pyrane::core::Task<> startWithMedia(ExportModel* self, support::LifeToken::Watch alive, std::uint64_t attempt,
                                               std::string output);
    // A failed render names a media file gone meanwhile, the likely reason and one the user can mend.
    static pyrane::core::Task<> failNamingMedia(ExportModel* self, support::LifeToken::Watch alive, std::uint64_t attempt,
                                                std::string output);
    static pyrane::core::Task<> initOutput(ExportModel* self, support::LifeToken::Watch alive);
    static pyrane::core::Task<> storeQueued(ExportModel* self, support::LifeToken::Watch alive,
                                            std::vector<project::RenderQueueEntry> jobs);
    static pyrane::core::Task<> detectEncoders(ExportModel* self, support::LifeToken::Watch alive);
    static pyrane::core::Task<> publishThenPlay(ExportModel* self, support::LifeToken::Watch alive, std::string output,
                                                bool publish, bool play);

    ExportSource source_;
    bloc::editor::RenderQueueCubit& queue_;
    ExportPorts ports_;
    ExportSettings settings_;
    ExportPhase phase_ = ExportPhase::config;
    double progress_ = 0;
    std::optional<std::string> output_;
    std::optional<std::string> activeJobId_;
    std::optional<std::string> finishedPath_;
    std::optional<std::string> savedAt_;
    std::optional<std::string> fieldError_;
    std::optional<std::string> queueError_;
    std::optional<std::string> missingMedia_;
    std::uint64_t attempt_ = 0;  // a start, a failure or a reset makes an earlier look for media void
    pyrane::core::Subscription subscription_;
    std::vector<pyrane::core::Task<>> pending_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
