#pragma once
// The project document of the live session: taken from the state holders, and handed back to them.
#include <functional>
#include <optional>

#include "pyrane/core/task.hpp"
#include "service/project/project_snapshot.hpp"

namespace talvo::bloc::editor {
class ActiveProjectCubit;
class AssetsCubit;
class MediaTranscriptsCubit;
class MulticamCubit;
class ProjectCubit;
class SourceCubit;
class SubtitleStyleCubit;
class SubtitlesCubit;
class TimelineCubit;
class TranscriptCubit;
}  // namespace talvo::bloc::editor

namespace talvo::project {

// The holders a project document is made of. The timeline transcript is not in the document; it
// is only emptied when a project file is opened.
struct SessionHolders {
    editor::ProjectCubit& project;
    editor::TimelineCubit& timeline;
    editor::AssetsCubit& assets;
    editor::SubtitlesCubit& subtitles;
    editor::SubtitleStyleCubit& subtitleStyle;
    editor::MulticamCubit& multicam;
    editor::MediaTranscriptsCubit& transcripts;
    editor::ActiveProjectCubit* activeProject = nullptr;  // the active path, when there is one
    editor::TranscriptCubit* timelineTranscript = nullptr;
    editor::SourceCubit* source = nullptr;  // the source monitor's clip: another project's is gone
    // Makes the engine project run at the rate of the settings before anything is placed (the
    // editor frame sets it; without it the timeline keeps its project).
    std::function<pyrane::core::Task<>(const ProjectSettings&, const tl::List<tl::TimelineClip>&)> useRateOf;
};

enum class RestoreKind {
    // The recovery copy at start: an empty copy restores nothing, and a copy without multicam
    // angles or without transcripts leaves those holders as they are.
    recoveryCopy,
    // A project file opened (or a new project): every holder takes the document's part.
    projectFile,
};

// The holders' current states, sharing their lists.
ProjectSnapshot takeSnapshot(const SessionHolders& holders);

// Hands each part of a complete document to its holder, the timeline first. Answers whether
// anything was restored; the task finishes once the timeline is rebuilt.
// Takes the holders by value: the task may outlive the caller's frame.
pyrane::core::Task<bool> restoreSnapshot(SessionHolders holders, ProjectSnapshot snapshot, RestoreKind kind);

}  // namespace talvo::project
