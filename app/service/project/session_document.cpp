#include "service/project/session_document.hpp"

#include "bloc/editor/active_project_cubit.hpp"
#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/multicam_cubit.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "bloc/editor/source_cubit.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"

namespace talvo::project {

ProjectSnapshot takeSnapshot(const SessionHolders& h) {
    const auto& tl = h.timeline.current();
    const auto& bin = h.assets.state();
    ProjectSnapshot s;
    s.settings = h.project.state();
    s.tracks = tl.tracks;
    // Clips a restore could not place go after the placed ones, so the next restore tries them again.
    s.clips = tl.savedClips();
    s.compositions = tl.savedCompositions();
    s.assets = bin.items;
    s.folders = bin.folders;
    s.guides = tl.guides;
    s.rangeMarkers = tl.rangeMarkers;
    s.subtitles = h.subtitles.state();
    s.subtitleStyle = h.subtitleStyle.state();
    s.multicam = h.multicam.state();
    s.transcripts = std::make_shared<const std::vector<editor::MediaTranscriptPtr>>(h.transcripts.list());
    s.transcriptEdits = tl.transcriptEdits;
    if (h.activeProject) s.activePath = h.activeProject->state().activePath;
    return s;
}

pyrane::core::Task<bool> restoreSnapshot(SessionHolders h, ProjectSnapshot s, RestoreKind kind) {
    const bool recovery = kind == RestoreKind::recoveryCopy;
    if (recovery && s.isEmpty()) co_return false;
    // A rate the engine cannot take opens at the default one; the rest of the document is kept.
    s.settings = withUsableRate(std::move(s.settings));
    if (h.useRateOf) {
        auto moving = h.useRateOf(s.settings, s.clips);
        co_await moving;
    }
    // A document read before the engine's effects were known (the recovery copy at start is read
    // first, for its rate) holds them as unregistered ones the engine would never be sent.
    s.clips = tl::withRegisteredEffects(s.clips);
    // Every holder is handed its part before the timeline's rebuild is waited for, so no listener
    // ever sees a document half restored. The transcript edits come with the timeline in both
    // cases: without them the cuts stored in a file could not be put back.
    auto timeline = h.timeline.restore(s.tracks, s.clips, s.guides, s.compositions, s.rangeMarkers, s.transcriptEdits);
    h.assets.restore(*s.assets, *s.folders);
    h.project.publish(s.settings);
    h.subtitles.restore(*s.subtitles);
    h.subtitleStyle.restore(s.subtitleStyle);
    if (!recovery || !s.multicam.angles.empty()) h.multicam.publish(s.multicam);
    if (!recovery && h.timelineTranscript) h.timelineTranscript->clear();
    if (!recovery && h.source) h.source->clear();
    if (!recovery || !s.transcripts->empty()) h.transcripts.restore(*s.transcripts);
    co_await timeline;
    co_return true;
}

}  // namespace talvo::project
