#pragma once
// The editor's monitor: at most one engine preview session, of the programme or of one file, driven
// by play, pause, seek, scrub and the J/K/L shuttle. The engine plays the sound; pictures are pulled
// every 33 ms while playing and in a short retry loop after a pause, a seek or an open.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"
#include "service/engine/engine_boundary.hpp"
#include "service/platform/app_preferences.hpp"

namespace talvo::bloc::editor {

using service::engine::Picture;

inline constexpr pyrane::core::Duration kPollInterval = std::chrono::milliseconds(33);
inline constexpr pyrane::core::Duration kPullRetry = std::chrono::milliseconds(16);
inline constexpr pyrane::core::Duration kPullBudget = std::chrono::seconds(2);
inline constexpr pyrane::core::Duration kOpenPullBudget = std::chrono::seconds(5);
inline constexpr pyrane::core::Duration kRefreshDelay = std::chrono::milliseconds(180);

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// A stretch of the programme, in seconds, over a clip whose media file is missing.
struct OfflineSpan {
    double start = 0;
    double end = 0;
    std::string path;
    bool operator==(const OfflineSpan&) const = default;
};
using OfflineSpans = std::shared_ptr<const std::vector<OfflineSpan>>;

// No operator==: the picture is compared by nothing, and every publish reaches the views.
struct PlaybackState {
    std::optional<std::string> videoPath;  // the file shown instead of the programme
    bool isPlaying = false;
    std::int64_t position = 0;
    bool loading = false;
    std::optional<std::string> error;
    double volume = 0.75;
    bool muted = false;
    std::optional<double> previewZoom;  // none: fit to the view
    std::string exportResolution = "1080p";
    int shuttle = 0;  // 0, ±1, ±2, ±4
    Picture picture;
    std::optional<PictureSize> size;
    std::int64_t frames = 0;
    double rate = 0.0;  // readers use 25 when not above 0
    OfflineSpans offline;  // none: nothing of the programme is offline

    std::int64_t length() const { return frames; }
    // The missing file under the playhead while the programme is shown; none when its media is there.
    std::optional<std::string> offlineAt() const;

    struct Changes {
        std::optional<std::string> videoPath;
        std::optional<bool> isPlaying;
        std::optional<std::int64_t> position;
        std::optional<bool> loading;
        std::optional<std::string> error;
        std::optional<double> volume;
        std::optional<bool> muted;
        std::optional<double> previewZoom;
        std::optional<std::string> exportResolution;
        std::optional<int> shuttle;
        std::optional<Picture> picture;
        std::optional<PictureSize> size;
        std::optional<std::int64_t> frames;
        std::optional<double> rate;
        bool clearVideoPath = false;
        bool clearError = false;
        bool fitPreview = false;
    };
    // A flag wins over a value given for the same field.
    PlaybackState copyWith(const Changes& c) const;
};

class PlaybackCubit : public pyrane::core::Cubit<PlaybackState> {
public:
    // `processors` decides the automatic preview size.
    PlaybackCubit(std::shared_ptr<service::engine::EngineAccess> engine,
                  std::shared_ptr<platform::AppPreferences> preferences,
                  pyrane::core::EventLoop& loop = pyrane::core::loop(), unsigned processors = defaultProcessors());
    ~PlaybackCubit() override;

    pyrane::core::Task<> attachEngine(std::shared_ptr<service::engine::ProjectSession> session);
    pyrane::core::Task<> play();
    pyrane::core::Task<> pause();
    pyrane::core::Task<> togglePlay();
    pyrane::core::Task<> seek(std::int64_t frame);
    pyrane::core::Task<> seekRelative(std::int64_t delta);
    void scrubTo(std::int64_t frame);
    void scrubFraction(double fraction);
    pyrane::core::Task<> shuttleBackward();
    pyrane::core::Task<> shuttleForward();
    // Re-opens the programme preview 180 ms after the last project change.
    void refreshEngine();
    // The programme's preview is open on the project's latest revision, with no re-open due.
    bool showsTheProjectAsItIs() const;
    pyrane::core::Task<> previewFile(std::string path);
    pyrane::core::Task<> showProgram();
    void setVolume(double v);
    void toggleMute();
    void setPreviewZoom(std::optional<double> zoom);
    void setExportResolution(std::string label);
    // The stretches of the programme whose media is missing, for the monitor to say so.
    void setOffline(std::vector<OfflineSpan> spans);
    pyrane::core::Task<> setPreviewMaxSide(int pixels);
    void close() override;

    int previewMaxSide() const { return maxSide_; }
    static unsigned defaultProcessors();

private:
    using Alive = std::shared_ptr<bool>;
    void publish(const PlaybackState::Changes& c) { emit(state().copyWith(c)); }
    bool nothingToShow() const { return !state().picture && state().frames <= 0; }
    bool atEnd(std::int64_t frame) const { return state().frames >= 1 && frame >= state().frames - 1; }
    std::int64_t clampFrame(std::int64_t frame) const;
    json::Json previewOptions() const;
    void closeSession();
    void startPoll(pyrane::core::Duration after = kPollInterval);
    pyrane::core::Task<> pollTick();
    pyrane::core::Task<bool> pullOne();
    bool showsPlayhead() const;
    pyrane::core::Task<> pullUntilPicture(pyrane::core::Duration budget);
    pyrane::core::Task<bool> settleOpen(pyrane::core::Task<std::shared_ptr<service::engine::PreviewSession>> opening,
                                        std::uint64_t generation, bool programme);
    pyrane::core::Task<> openProgramme();
    pyrane::core::Task<> openSourceOf(std::string path, std::uint64_t generation);
    void install(std::shared_ptr<service::engine::PreviewSession> session, bool programme);
    pyrane::core::Task<> refreshNow();
    pyrane::core::Task<> scrubPump();
    pyrane::core::Task<> shuttleBy(int direction);

    std::shared_ptr<service::engine::EngineAccess> engine_;
    pyrane::core::EventLoop* loop_;
    Alive alive_ = std::make_shared<bool>(true);
    std::shared_ptr<service::engine::ProjectSession> project_;
    pyrane::core::Subscription changes_;
    std::shared_ptr<service::engine::PreviewSession> session_;
    std::optional<std::string> sourcePath_;
    std::optional<std::int64_t> revisionAtOpen_;
    std::uint64_t openGeneration_ = 0;
    std::uint64_t pullGeneration_ = 0;
    pyrane::core::TimerHandle pollTimer_;
    pyrane::core::TimerHandle refreshTimer_;
    std::optional<std::int64_t> scrubTarget_;
    bool scrubPumping_ = false;
    int maxSide_ = 0;
};

}  // namespace talvo::bloc::editor
