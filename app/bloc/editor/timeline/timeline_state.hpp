#pragma once
// The one immutable value the timeline state holder emits.
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bloc/editor/timeline/timeline_clip.hpp"
#include "bloc/editor/timeline/timeline_composition.hpp"
#include "bloc/editor/timeline/timeline_markers.hpp"
#include "bloc/editor/timeline/timeline_track.hpp"
#include "bloc/editor/transcript_records.hpp"

namespace talvo::bloc::editor::timeline {

// Lists are shared, never changed in place: identity tells a change, and states and snapshots share
// unchanged lists and records.
template <class T>
using Ptr = std::shared_ptr<const T>;
template <class T>
using List = std::shared_ptr<const std::vector<Ptr<T>>>;

template <class T>
List<T> makeList(std::vector<Ptr<T>> items) {
    return std::make_shared<const std::vector<Ptr<T>>>(std::move(items));
}
template <class T>
const List<T>& emptyList() {
    static const List<T> empty = makeList<T>({});
    return empty;
}
template <class T>
Ptr<T> share(T value) {
    return std::make_shared<const T>(std::move(value));
}

// A set of ids that keeps insertion order.
class IdSet {
public:
    IdSet() = default;
    IdSet(std::initializer_list<std::string> ids);
    bool add(const std::string& id);
    bool remove(const std::string& id);
    bool contains(std::string_view id) const { return index_.contains(id); }
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    const std::string& back() const { return order_.back(); }
    auto begin() const { return order_.begin(); }
    auto end() const { return order_.end(); }
    const std::vector<std::string>& items() const { return order_; }
    // Sets are equal by their members.
    bool operator==(const IdSet& o) const { return index_ == o.index_; }

private:
    // Looked up by views of ids, without building a text for each look-up.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::vector<std::string> order_;
    std::unordered_set<std::string, Hash, std::equal_to<>> index_;
};

using Selection = std::shared_ptr<const IdSet>;
Selection makeSelection(IdSet ids);
const Selection& emptySelection();

struct PreviewRange {
    double start = 0;
    double end = 0;
    bool operator==(const PreviewRange&) const = default;
};

enum class TimelineTool { select, razor };
enum class EditMode { normal, overwrite, insert };

// The four tracks a timeline starts with: V2, V1, A1, A2.
const List<TimelineTrack>& defaultTracks();
// The clips with each kept effect whose definition is registered now read as that effect: a
// document read before the engine's effects were known holds them as unregistered. The same list
// when there is none.
List<TimelineClip> withRegisteredEffects(const List<TimelineClip>& clips);

struct TimelineState;

// File paths, sorted, shared like the lists.
using PathList = std::shared_ptr<const std::vector<std::string>>;
const PathList& noPaths();

// Named replacements for TimelineState::copyWith; clear flags win over values given with them.
struct StateChanges {
    std::optional<List<TimelineClip>> clips;
    std::optional<List<TimelineTrack>> tracks;
    std::optional<List<TimelineComposition>> compositions;
    std::optional<List<TranscriptEdit>> transcriptEdits;
    std::optional<bool> interacting, settling;
    std::optional<TimelineTool> tool;
    std::optional<EditMode> editMode;
    std::optional<List<PreviewRange>> previewRanges;
    std::optional<std::string> activeTrackId;
    std::optional<std::string> selectedId;
    std::optional<Selection> selectedIds;
    std::optional<std::string> selectedTransitionClipId;
    std::optional<double> pixelsPerSecond, trackHeight;
    std::optional<bool> canUndo, canRedo;
    std::optional<List<Guide>> guides;
    std::optional<List<RangeMarker>> rangeMarkers;
    std::optional<List<TimelineClip>> offlineClips;
    std::optional<List<TimelineComposition>> offlineCompositions;
    std::optional<PathList> missingMedia;
    std::optional<double> zoneIn, zoneOut;
    bool clearActiveTrack = false;
    bool clearSelection = false;
    bool clearTransitionSelection = false;
    bool clearZoneIn = false;
    bool clearZoneOut = false;
};

inline constexpr double kDefaultPixelsPerSecond = 10;
inline constexpr double kDefaultTrackHeight = 66;
inline constexpr double kMinTrackHeight = 38;
inline constexpr double kMaxTrackHeight = 160;

struct TimelineState {
    List<TimelineClip> clips = emptyList<TimelineClip>();
    List<TimelineTrack> tracks = defaultTracks();
    List<TimelineComposition> compositions = emptyList<TimelineComposition>();
    List<TranscriptEdit> transcriptEdits = emptyList<TranscriptEdit>();
    bool interacting = false;
    bool settling = false;
    TimelineTool tool = TimelineTool::select;
    EditMode editMode = EditMode::normal;
    List<PreviewRange> previewRanges = emptyList<PreviewRange>();
    std::optional<std::string> activeTrackId;
    std::optional<std::string> selectedId;
    Selection selectedIds = emptySelection();
    std::optional<std::string> selectedTransitionClipId;
    double pixelsPerSecond = kDefaultPixelsPerSecond;
    double trackHeight = kDefaultTrackHeight;
    bool canUndo = false;
    bool canRedo = false;
    List<Guide> guides = emptyList<Guide>();
    List<RangeMarker> rangeMarkers = emptyList<RangeMarker>();
    // Clips of a restored project the engine could not place (media not admitted, no track):
    // kept so the project file does not lose them, and tried again at the next restore.
    List<TimelineClip> offlineClips = emptyList<TimelineClip>();
    // Compositions of a restored project that found no placed clip to go with (their clip is
    // offline): kept for the project file, and placed when their clip comes back.
    List<TimelineComposition> offlineCompositions = emptyList<TimelineComposition>();
    // Media files the clips (placed or offline) name that were not there when last looked for.
    PathList missingMedia = noPaths();
    std::optional<double> zoneIn;
    std::optional<double> zoneOut;

    // Non-finite numbers are ignored.
    TimelineState copyWith(const StateChanges& c) const;
    Ptr<TimelineTrack> trackById(std::string_view id) const;
    bool isLocked(std::string_view trackId) const;
    // Whether the clip lies on a sound track.
    bool isSoundClip(const TimelineClip& clip) const;
    bool isSelected(std::string_view clipId) const { return selectedIds->contains(clipId); }
    bool hasSolo() const;
    Ptr<TimelineTrack> subtitleTrack() const;
    // The clips a project file holds: the placed clips, then the offline ones.
    List<TimelineClip> savedClips() const;
    // The compositions a project file holds: the placed ones, then the offline ones.
    List<TimelineComposition> savedCompositions() const;
    bool isMissing(std::string_view path) const;
    // The clip's media file was not there when last looked for.
    bool isOffline(const TimelineClip& clip) const { return clip.path && isMissing(*clip.path); }
    bool subtitlesHidden() const;
};

using StatePtr = std::shared_ptr<const TimelineState>;

}  // namespace talvo::bloc::editor::timeline
