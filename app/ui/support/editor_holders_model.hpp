#pragma once
// The editor session's seventeen state holders. Each is made the first time it is looked up, the
// ones it needs first; all are closed together, in the reverse order of their making, and kept
// alive until the timeline has ended its engine project, so no late step of theirs finds one gone.
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "bloc/editor/assets_cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "service/project/session_document.hpp"

namespace pyrane::platform {
class PreferencesStore;
}
namespace talvo::platform {
class AppPreferences;
}
namespace talvo::service::engine {
class EngineAccess;
}
namespace talvo::service::account {
class AccountCubit;
}

namespace talvo::bloc::editor {
class PlaybackCubit;
class SourceCubit;
class CueSelectionCubit;
class TranscriptEditCubit;
class TranscriptReviewCubit;
class RenderQueueCubit;
class EditorLayoutCubit;
}  // namespace talvo::bloc::editor

namespace talvo::ui::support {

struct HolderDeps {
    std::shared_ptr<platform::AppPreferences> preferences;
    // The process's engine facade; null without the engine library.
    std::shared_ptr<service::engine::EngineAccess> engine;
    bloc::editor::Thumbnailer thumbnails;
    // Where the account keeps its signed-in user; null reads as signed out.
    std::shared_ptr<pyrane::platform::PreferencesStore> preferencesStore;
    // Makes the account holder instead of the one over the backend (tests).
    std::function<std::shared_ptr<service::account::AccountCubit>()> makeAccount;
    pyrane::core::EventLoop* loop = nullptr;  // the application's loop when null
};

class EditorHolders {
public:
    explicit EditorHolders(HolderDeps deps);
    ~EditorHolders();
    EditorHolders(const EditorHolders&) = delete;
    EditorHolders& operator=(const EditorHolders&) = delete;

    bloc::editor::PlaybackCubit& playback();
    bloc::editor::AssetsCubit& assets();
    bloc::editor::TimelineCubit& timeline();
    bloc::editor::ProjectCubit& project();
    bloc::editor::SourceCubit& source();
    bloc::editor::MulticamCubit& multicam();
    bloc::editor::SubtitlesCubit& subtitles();
    bloc::editor::SubtitleStyleCubit& subtitleStyle();
    bloc::editor::CueSelectionCubit& cueSelection();
    bloc::editor::TranscriptCubit& transcript();
    bloc::editor::MediaTranscriptsCubit& mediaTranscripts();
    bloc::editor::TranscriptEditCubit& transcriptEdit();
    bloc::editor::TranscriptReviewCubit& transcriptReview();
    bloc::editor::ActiveProjectCubit& activeProject();
    bloc::editor::RenderQueueCubit& renderQueue();
    bloc::editor::EditorLayoutCubit& layout();
    service::account::AccountCubit& account();

    // The holders a project document is made of, with the active project and the transcript.
    project::SessionHolders session();
    // What a restored document's rate asks of the engine project (the editor frame installs it).
    using RateHook = std::function<pyrane::core::Task<>(const project::ProjectSettings&,
                                                        const bloc::editor::timeline::List<bloc::editor::timeline::TimelineClip>&)>;
    void setRateHook(RateHook hook) { rateHook_ = std::move(hook); }

    // One of these holders for work that may outlive the view that started it (an assistant run
    // goes on when its panel is removed): the pointer keeps every holder alive, not only this one.
    template <class T>
    std::shared_ptr<T> share(T& holder) const {
        return std::shared_ptr<T>(made_, &holder);
    }

    const HolderDeps& deps() const { return deps_; }
    pyrane::core::EventLoop& loop() const { return *deps_.loop; }
    // The holders' names in the order they were made.
    std::vector<std::string_view> creationOrder() const;
    // Closes every holder made so far, the last made first; looking one up afterwards is an error.
    void close();
    bool closed() const { return closed_; }

private:
    struct Made;
    template <class T, class Make>
    T& lookUp(std::shared_ptr<T>& slot, std::string_view name, Make make);

    HolderDeps deps_;
    std::shared_ptr<Made> made_;
    RateHook rateHook_;
    bool closed_ = false;
};

}  // namespace talvo::ui::support
