#pragma once
// The project document: everything of an editing session that survives a restart, as one
// immutable value whose lists are the holders' own lists, shared.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/multicam_cubit.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline/timeline_state.hpp"
#include "bloc/editor/transcript_records.hpp"
#include "service/project/project_settings.hpp"

namespace talvo::project {

namespace editor = talvo::bloc::editor;
namespace tl = talvo::bloc::editor::timeline;

inline constexpr std::int32_t kProjectVersion = 1;

// A document written by a newer version of the editor.
class ProjectVersionException : public std::runtime_error {
public:
    explicit ProjectVersionException(std::int64_t version);
    std::int64_t version() const { return version_; }

private:
    std::int64_t version_;
};

using TranscriptList = std::shared_ptr<const std::vector<editor::MediaTranscriptPtr>>;

struct ProjectSnapshot {
    ProjectSettings settings;
    tl::List<tl::TimelineTrack> tracks = tl::emptyList<tl::TimelineTrack>();
    tl::List<tl::TimelineClip> clips = tl::emptyList<tl::TimelineClip>();
    tl::List<tl::TimelineComposition> compositions = tl::emptyList<tl::TimelineComposition>();
    editor::MediaItems assets = std::make_shared<const std::vector<editor::MediaItem>>();
    editor::BinFolders folders = std::make_shared<const std::vector<editor::BinFolder>>();
    tl::List<tl::Guide> guides = tl::emptyList<tl::Guide>();
    tl::List<tl::RangeMarker> rangeMarkers = tl::emptyList<tl::RangeMarker>();
    editor::CueList subtitles = std::make_shared<const std::vector<editor::SubtitleCue>>();
    editor::SubtitleStyle subtitleStyle;
    editor::MulticamState multicam;
    TranscriptList transcripts = std::make_shared<const std::vector<editor::MediaTranscriptPtr>>();
    tl::List<editor::TranscriptEdit> transcriptEdits = tl::emptyList<editor::TranscriptEdit>();
    std::optional<std::string> activePath;

    // No clips, media, bin folders, multicam angles or subtitle style of the user's: nothing a user
    // made that a recovery copy would bring back.
    bool isEmpty() const {
        return clips->empty() && assets->empty() && folders->empty() && multicam.angles.empty() &&
               subtitleStyle == editor::SubtitleStyle{};
    }

    json::Json toJson() const;
    // The version is checked before anything else is read; a newer one throws
    // ProjectVersionException, a malformed document json::DecodeError. Never a partial snapshot.
    static ProjectSnapshot fromJson(const json::Json& document);
};

}  // namespace talvo::project
