/*
 * Makes the editor's cubits on demand and closes them as a group. Each accessor calls lookUp with
 * its slot and a maker; the maker first looks up the holders its cubit is constructed from, so
 * those are recorded earlier in the order list. close walks that list backwards and keeps the
 * shared Made block alive until asynchronous closes finish. After that, a cubit that was never
 * made can no longer be made.
 */
#include "ui/support/editor_holders_model.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "bloc/editor/active_project_cubit.hpp"
#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/multicam_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "bloc/editor/render_queue_cubit.hpp"
#include "bloc/editor/source_cubit.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "bloc/editor/transcript_edit_cubit.hpp"
#include "bloc/editor/transcript_review_cubit.hpp"
#include "service/account/account_cubit.hpp"
#include "ui/widget/editor/bin/bin_drag_model.hpp"

namespace talvo::ui::support {

using namespace bloc::editor;
using service::account::AccountCubit;

// Declared in the holders' order, so the ones made from others go first when this is destroyed.
struct EditorHolders::Made {
    std::shared_ptr<PlaybackCubit> playback;
    std::shared_ptr<AssetsCubit> assets;
    std::shared_ptr<TimelineCubit> timeline;
    std::shared_ptr<ProjectCubit> project;
    std::shared_ptr<SourceCubit> source;
    std::shared_ptr<MulticamCubit> multicam;
    std::shared_ptr<SubtitlesCubit> subtitles;
    std::shared_ptr<SubtitleStyleCubit> subtitleStyle;
    std::shared_ptr<CueSelectionCubit> cueSelection;
    std::shared_ptr<TranscriptCubit> transcript;
    std::shared_ptr<MediaTranscriptsCubit> mediaTranscripts;
    std::shared_ptr<TranscriptEditCubit> transcriptEdit;
    std::shared_ptr<TranscriptReviewCubit> transcriptReview;
    std::shared_ptr<ActiveProjectCubit> activeProject;
    std::shared_ptr<RenderQueueCubit> renderQueue;
    std::shared_ptr<EditorLayoutCubit> layout;
    std::shared_ptr<AccountCubit> account;

    // The names are string literals passed to lookUp, so the views stay valid without an owner.
    struct Entry {
        std::string_view name;
        std::function<pyrane::core::Task<>()> close;
    };
    // Creation order, which depends on what is asked for first and can differ from the field order
    // above.
    std::vector<Entry> order;
};

EditorHolders::EditorHolders(HolderDeps deps) : deps_(std::move(deps)), made_(std::make_shared<Made>()) {
    // loop() dereferences this pointer, so it must be set before the first holder is made.
    if (!deps_.loop) deps_.loop = &pyrane::core::loop();
}

EditorHolders::~EditorHolders() { close(); }

// Returns the slot's holder or makes it. The slot and the order list change only after make
// returns, so a maker that throws leaves this holder unrecorded and the next lookup tries again.
// Asking for transcriptReview first records TimelineCubit, MediaTranscriptsCubit,
// TranscriptEditCubit, TranscriptReviewCubit, because the nested lookups finish first.
template <class T, class Make>
T& EditorHolders::lookUp(std::shared_ptr<T>& slot, std::string_view name, Make make) {
    if (slot) return *slot;
    // Holders made earlier are still returned after close; only making a new one throws, as
    // nothing would close it.
    if (closed_) throw std::logic_error("the editor's holders are closed; " + std::string(name) + " was looked up");
    std::shared_ptr<T> made = make();
    T* raw = made.get();
    slot = std::move(made);
    // A plain pointer is enough: Made owns both the holder and this closure.
    made_->order.push_back({name, [raw]() -> pyrane::core::Task<> {
                                // Only the timeline's close may finish later; the others close at
                                // once and report a completed task.
                                if constexpr (std::is_same_v<T, TimelineCubit>) {
                                    return raw->closeAsync();
                                } else {
                                    raw->close();
                                    return pyrane::core::Task<>::completed();
                                }
                            }});
    return *slot;
}

namespace {

// The engine's look at the file, through the timeline's project, gives a bin tile its length.
pyrane::core::Task<std::optional<bloc::editor::ProbedMedia>> probedForTile(TimelineCubit& timeline, std::string path) {
    auto asked = ui::editor::probeMedia(timeline, std::move(path));
    const auto probe = co_await asked;
    // The negated test refuses NaN as well as zero and negative lengths.
    if (!probe || !(probe->duration > 0)) co_return std::nullopt;
    // A still is given no length: one probed at 5 yields an empty duration, while a clip probed at
    // 12.5 yields 12.5.
    co_return bloc::editor::ProbedMedia{probe->still ? std::nullopt : std::optional(probe->duration), probe->hasVideo};
}

}  // namespace

PlaybackCubit& EditorHolders::playback() {
    return lookUp(made_->playback, "PlaybackCubit",
                  [&] { return std::make_shared<PlaybackCubit>(deps_.engine, deps_.preferences, loop()); });
}
AssetsCubit& EditorHolders::assets() {
    return lookUp(made_->assets, "AssetsCubit", [&] {
        // The timeline is looked up when a file is probed, not when the assets holder is made, so
        // assets() alone does not create it.
        auto prober = [this](std::string path) { return probedForTile(timeline(), std::move(path)); };
        return std::make_shared<AssetsCubit>(deps_.thumbnails, loop(), std::move(prober));
    });
}
TimelineCubit& EditorHolders::timeline() {
    return lookUp(made_->timeline, "TimelineCubit",
                  [&] { return std::make_shared<TimelineCubit>(deps_.preferences, loop()); });
}
ProjectCubit& EditorHolders::project() {
    return lookUp(made_->project, "ProjectCubit", [&] { return std::make_shared<ProjectCubit>(loop()); });
}
SourceCubit& EditorHolders::source() {
    return lookUp(made_->source, "SourceCubit", [&] { return std::make_shared<SourceCubit>(loop()); });
}
MulticamCubit& EditorHolders::multicam() {
    return lookUp(made_->multicam, "MulticamCubit", [&] { return std::make_shared<MulticamCubit>(loop()); });
}
SubtitlesCubit& EditorHolders::subtitles() {
    return lookUp(made_->subtitles, "SubtitlesCubit", [&] { return std::make_shared<SubtitlesCubit>(loop()); });
}
SubtitleStyleCubit& EditorHolders::subtitleStyle() {
    return lookUp(made_->subtitleStyle, "SubtitleStyleCubit", [&] { return std::make_shared<SubtitleStyleCubit>(loop()); });
}
CueSelectionCubit& EditorHolders::cueSelection() {
    return lookUp(made_->cueSelection, "CueSelectionCubit", [&] { return std::make_shared<CueSelectionCubit>(loop()); });
}
TranscriptCubit& EditorHolders::transcript() {
    return lookUp(made_->transcript, "TranscriptCubit", [&] { return std::make_shared<TranscriptCubit>(loop()); });
}
MediaTranscriptsCubit& EditorHolders::mediaTranscripts() {
    return lookUp(made_->mediaTranscripts, "MediaTranscriptsCubit",
                  [&] { return std::make_shared<MediaTranscriptsCubit>(loop()); });
}
TranscriptEditCubit& EditorHolders::transcriptEdit() {
    return lookUp(made_->transcriptEdit, "TranscriptEditCubit", [&] {
        // Separate statements fix the order, timeline before transcripts; as call arguments their
        // order would be unspecified.
        auto& tl = timeline();
        auto& transcripts = mediaTranscripts();
        return std::make_shared<TranscriptEditCubit>(tl, transcripts, loop());
    });
}
TranscriptReviewCubit& EditorHolders::transcriptReview() {
    return lookUp(made_->transcriptReview, "TranscriptReviewCubit", [&] {
        auto& edit = transcriptEdit();
        auto& tl = timeline();
        return std::make_shared<TranscriptReviewCubit>(edit, tl);
    });
}
ActiveProjectCubit& EditorHolders::activeProject() {
    return lookUp(made_->activeProject, "ActiveProjectCubit", [&] { return std::make_shared<ActiveProjectCubit>(loop()); });
}
RenderQueueCubit& EditorHolders::renderQueue() {
    return lookUp(made_->renderQueue, "RenderQueueCubit", [&] { return std::make_shared<RenderQueueCubit>(loop()); });
}
EditorLayoutCubit& EditorHolders::layout() {
    return lookUp(made_->layout, "EditorLayoutCubit",
                  [&] { return std::make_shared<EditorLayoutCubit>(deps_.preferences, loop()); });
}
AccountCubit& EditorHolders::account() {
    return lookUp(made_->account, "AccountCubit", [&]() -> std::shared_ptr<AccountCubit> {
        // A supplied maker replaces the backend holder entirely, so no AccountApi or session store
        // is made.
        if (deps_.makeAccount) return deps_.makeAccount();
        return std::make_shared<AccountCubit>(std::make_shared<service::account::AccountApi>(),
                                              service::account::AccountSessionStore(deps_.preferencesStore));
    });
}

// Makes whichever of these do not exist yet. A braced list is evaluated left to right, so on a
// fresh object the creation order starts with project, timeline, assets.
project::SessionHolders EditorHolders::session() {
    return {project(), timeline(), assets(), subtitles(), subtitleStyle(), multicam(), mediaTranscripts(),
            &activeProject(), &transcript(), &source(), rateHook_};
}

std::vector<std::string_view> EditorHolders::creationOrder() const {
    std::vector<std::string_view> out;
    for (const auto& e : made_->order) out.push_back(e.name);
    return out;
}

void EditorHolders::close() {
    if (closed_) return;
    // Set before the first close runs, so a holder that looks up another while closing cannot add
    // to the list being walked.
    closed_ = true;
    // The callbacks below share this copy, so the holders outlast this object when the timeline is
    // still closing.
    auto made = made_;
    std::vector<pyrane::core::Task<>> pending;
    // Last made first, so a holder closes before the ones it was built from: transcriptReview,
    // then transcriptEdit, then the timeline.
    for (auto it = made->order.rbegin(); it != made->order.rend(); ++it) pending.push_back(it->close());
    // The holders stay alive until every close has finished.
    for (auto& task : pending)
        if (!task.done()) task.onComplete([made] {});
}

}  // namespace talvo::ui::support
