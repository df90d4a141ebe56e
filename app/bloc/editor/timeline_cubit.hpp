#pragma once
// The timeline's state holder: every edit of tracks, clips, compositions, guides and range markers
// goes through it. Without an engine session it keeps the edit in its own state with a local undo
// history; with one (the engine link) the engine document is the truth.
//
// One class; its parts live in separate source files: timeline/core (commits, history, gestures,
// lookups, cuts, restore), timeline/view_ops (selection and view settings), timeline/guide_ops
// (guides, range markers, track flags), timeline/engine_link (the session and join geometry) and
// the edit operations: timeline/clip_ops, clipboard_ops, source_ops, zone_ops, speed_ops,
// composition_ops, effect_ops, clip_audio_ops and track_ops.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bloc/editor/effect.hpp"
#include "bloc/editor/eq_curve.hpp"
#include "bloc/editor/analysis_types.hpp"
#include "bloc/editor/silence_detect.hpp"
#include "bloc/editor/timeline/composition_ops.hpp"
#include "bloc/editor/timeline/source_ops.hpp"
#include "bloc/editor/timeline/speed_ops.hpp"
#include "bloc/editor/timeline/zone_ops.hpp"
#include "bloc/editor/transcript_cut.hpp"
#include "bloc/editor/timeline/engine_link.hpp"
#include "bloc/editor/timeline/interface_state.hpp"
#include "bloc/editor/timeline/timeline_state.hpp"
#include "pyrane/core/cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"
#include "service/engine/model.hpp"

namespace talvo::platform {
class AppPreferences;
}

namespace talvo::bloc::editor {

using timeline::IdSet;
using timeline::List;
using timeline::Ptr;
using timeline::Selection;
using timeline::StatePtr;
using timeline::TimelineClip;
using timeline::TimelineComposition;
using timeline::TimelineState;
using timeline::TimelineTrack;

inline constexpr double kMinZoom = 1;
inline constexpr double kMaxZoom = 300;
// A project longer than a view holds at kMinZoom can still be seen whole: the minimum falls to
// what shows it in kFitWidth pixels (or the view, when narrower), never below kLeastZoom.
inline constexpr double kFitWidth = 400;
inline constexpr double kLeastZoom = 1e-3;
// The end of the last clip, in seconds; 0 without clips.
double projectEnd(const timeline::TimelineState& s);
double minZoomFor(double projectSeconds, double viewWidth);
inline constexpr std::size_t kUndoLimit = 100;
inline constexpr pyrane::core::Duration kPreferenceDelay = std::chrono::milliseconds(400);
// A media file is there when it is a regular file this process may read.
bool mediaFileThere(const std::string& path);
// The paths among these that `present` does not find, sorted and each asked about once. On a
// worker thread of `loop` when `offLoop` (a slow mount must not stall the window), else at once;
// the worker keeps `held` until its answer is posted.
pyrane::core::Task<std::vector<std::string>> missingMediaAmong(std::vector<std::string> paths,
                                                               std::function<bool(const std::string&)> present,
                                                               pyrane::core::EventLoop& loop, bool offLoop,
                                                               std::shared_ptr<const void> held = nullptr);
// How often media files that are missing are looked for again.
inline constexpr pyrane::core::Duration kMediaRecheck = std::chrono::seconds(2);

// The first clip of the list with that id.
Ptr<TimelineClip> byId(const std::vector<Ptr<TimelineClip>>& clips, std::optional<std::string_view> id);
// The span overlaps the clip by more than 1e-4 s.
bool overlaps(const TimelineClip& clip, double start, double length);

struct ClipPlayhead {
    std::int64_t frames = 1;      // the clip's frame count
    std::int64_t localFrame = 0;  // the playhead from the clip's first frame, held inside the clip
    bool inside = false;
};
// fps ≤ 0 (or not finite) counts as 25.
ClipPlayhead playheadAt(const TimelineClip& clip, std::int64_t frame, double fps);

struct TimelineSnapshot {
    List<TimelineClip> clips;
    List<TimelineComposition> compositions;
    List<TimelineTrack> tracks;
    List<TranscriptEdit> transcriptEdits;
};

struct CommitArgs {
    std::optional<List<TimelineTrack>> tracks;
    std::optional<List<TimelineComposition>> compositions;
    std::optional<List<TranscriptEdit>> transcriptEdits;
    std::optional<std::string> selectedId;
    std::optional<Selection> selectedIds;
    bool clearSelection = false;
};

struct SplitResult {
    List<TimelineClip> clips;
    IdSet rightIds;  // the right pieces, in list order
};

// One parameter's keyframes and range on the keyframe clipboard.
struct KeyframeClipboard {
    std::string paramId;
    Keyframes keys;
    std::int32_t fromFrame = 0;
    std::int32_t toFrame = 0;
    double min = 0;  // the range of the parameter they came from
    double max = 1;
};

using ClipboardSaver = std::function<void(const std::vector<TimelineClip>&)>;

class TimelineCubit : public pyrane::core::Cubit<StatePtr> {
public:
    explicit TimelineCubit(std::shared_ptr<platform::AppPreferences> preferences = nullptr,
                           pyrane::core::EventLoop& loop = pyrane::core::loop());
    ~TimelineCubit() override;

    const TimelineState& current() const { return *state(); }

    // Cancels the pending preference writes without running them, ends the own engine project and
    // closes the holder. `close` does the same at once for the engine-less holder.
    pyrane::core::Task<> closeAsync();
    void close() override;

    // --- History and gestures (core) ---
    void undo();
    void redo();
    void beginEdit();
    void beginGesture();
    void endGesture();

    // --- Restore (core) ---
    pyrane::core::Task<> restore(List<TimelineTrack> tracks, List<TimelineClip> clips, List<timeline::Guide> guides,
                                 List<TimelineComposition> compositions, List<timeline::RangeMarker> rangeMarkers,
                                 List<TranscriptEdit> transcriptEdits = timeline::emptyList<TranscriptEdit>());

    // --- Clipboards (core) ---
    bool hasClipboard() const { return !clipboard_.empty(); }
    bool hasEffectsClipboard() const { return !effectsClipboard_.empty(); }
    void setClipboardSaver(ClipboardSaver saver) { clipboardSaver_ = std::move(saver); }

    // --- Selection and view (view_ops) ---
    void select(std::optional<std::string> clipId);
    void selectMany(const IdSet& ids, bool keepCurrent = false);
    void toggleSelect(const std::string& clipId);
    void selectAll();
    void setZoom(double pixelsPerSecond);
    // The width of the tracks area's view, for fitting the project into it.
    void setViewWidth(double pixels);
    // The zoom that shows the whole project across the view, from its start.
    void fitToView();
    // Whether a fit asked for the view to go back to the start since the last call.
    bool takeFitScroll() { return std::exchange(fitScroll_, false); }
    void setTrackHeight(double pixels);
    void setTool(timeline::TimelineTool tool);
    void setEditMode(timeline::EditMode mode);
    void setActiveTrack(const std::string& trackId);
    void setPreviewRanges(std::vector<timeline::PreviewRange> ranges);
    void clearPreviewRanges();

    // --- Guides, range markers, track flags (guide_ops) ---
    void toggleGuide(double time);
    void addGuide(double time, std::string label = "");
    void removeGuide(double position);
    void renameGuide(std::string label, double position);
    void addRangeMarker(timeline::RangeMarker marker);
    void setRangeMarkers(std::vector<timeline::RangeMarker> markers);
    void removeRangeMarker(double start, double end);
    void toggleMute(const std::string& trackId);
    void toggleLock(const std::string& trackId);
    void toggleHidden(const std::string& trackId);
    void setTrackBlendMode(const std::string& trackId, timeline::BlendMode mode);

    // --- Clips (clip_ops) ---
    pyrane::core::Task<> addMediaClip(std::string label, std::string path, bool withAudio, double duration);
    void addTitleClip(timeline::TitleSpec spec, std::optional<double> atSeconds = std::nullopt);
    void updateTitle(const std::string& clipId, timeline::TitleSpec spec);
    void moveClip(const std::string& clipId, const std::string& trackId, double start);
    void finalizeMove(const std::string& clipId);
    void groupSelected();
    void ungroupSelected();
    void addClipMarker(const std::string& clipId, timeline::MarkerCategory category, std::string label, double position);
    void updateClipMarkerAt(const std::string& clipId, std::int64_t index, timeline::MarkerCategory category,
                            std::string label);
    void removeClipMarkerAt(const std::string& clipId, std::int64_t index);
    std::optional<double> prevStop(double time) const;
    std::optional<double> nextStop(double time) const;
    // `selectedIds` when not empty, else `selectedId` alone, else nothing.
    IdSet selection() const;

    // --- Clipboard (clipboard_ops) ---
    void copySelected();
    void cutSelected();
    pyrane::core::Task<> pasteAt(double time);
    void duplicateSelected();
    void removeSelected();
    void rippleDeleteSelected();
    void copyEffects();
    void pasteEffects();
    void primeClipboard(std::vector<TimelineClip> clips);

    // --- Sources, trims and spaces (source_ops) ---
    pyrane::core::Task<> placeSource(bool withAudio, bool insert, std::string label, std::string path, double time,
                                     double duration, double sourceStart);
    pyrane::core::Task<> dropFromBin(bool withAudio, std::string label, std::string path, std::string trackId,
                                     double time, double duration);
    pyrane::core::Task<> placeMulticam(std::optional<timeline::MulticamAudio> audio,
                                       std::vector<timeline::MulticamSegment> segments, double time);
    void trimStart(const std::string& clipId, double start);
    void trimEnd(const std::string& clipId, double end);
    void resizeStartToCursor(double time);
    void resizeEndToCursor(double time);
    void removeSpace(const std::string& trackId, double time);
    void removeSpaceAllTracks(double time);
    void removeAllSpacesAfter(const std::string& trackId, double time);

    // --- Speed, reverse, freeze, ramps and clip flags (speed_ops) ---
    void setClipSpeed(const std::string& clipId, double speed, bool ripple = false);
    void toggleClipReverse(const std::string& clipId);
    void toggleClipFreeze(const std::string& clipId, double time);
    // With `sourceLength` (the file's seconds), a ramp reading past the file's end shortens the clip
    // and its partners to what it can read; false, with nothing changed, when nothing is left.
    bool setClipSpeedRamp(const std::string& clipId, std::vector<std::vector<double>> points,
                          std::optional<bool> preservePitch = std::nullopt, std::optional<double> sourceLength = std::nullopt);
    void clearClipSpeedRamp(const std::string& clipId);
    void applySpeedRamp(const std::string& clipId, bool preservePitch, int pieces, double startSpeed, double endSpeed,
                        double middleSpeed);
    void toggleClipEnabled(const std::string& clipId);
    void setClipPreservePitch(const std::string& clipId, bool on);
    void setClipColorLabel(std::optional<std::uint32_t> argb);

    // --- Zones, ranges, silences, transcript cuts, lead to front (zone_ops) ---
    void setZoneIn(double time);
    void setZoneOut(double time);
    void clearZone();
    void liftZone();
    void extractZone();
    void removeRange(double start, double end);
    void removeRanges(std::vector<Range> ranges, bool ripple = true);
    void applySilenceRanges(std::vector<Range> ranges, SilenceAction action, double speedFactor = 2);
    void applyAdaptiveSilence(std::vector<AdaptiveSilenceRange> ranges);
    void cutTranscriptRange(std::vector<CutPiece> pieces);
    void restoreTranscriptEdit(const std::string& editId, double time);
    std::optional<timeline::LeadSpan> leadClipToFront(const std::string& clipId);

    // --- Compositions, mixes, crossfades and splits (composition_ops) ---
    std::optional<timeline::CompositionWindow> compositionWindow(const std::string& clipId);
    double compositionCeiling(const std::string& compositionId);
    bool addComposition(const std::string& clipId, timeline::ClipTransitionType type = timeline::ClipTransitionType::dissolve);
    bool hasCompositionIn(std::string_view trackId, double start, double end) const;
    void removeComposition(const std::string& compositionId);
    void selectComposition(const std::string& compositionId);
    Ptr<TimelineComposition> selectedComposition();
    Ptr<TimelineComposition> compositionForClip(const std::string& clipId);
    void setCompositionType(const std::string& compositionId, timeline::ClipTransitionType type);
    void setCompositionSoftness(const std::string& compositionId, double value);
    void setCompositionDuration(const std::string& compositionId, double seconds);
    void flipCompositionDirection(const std::string& compositionId);
    bool compositionHasDirection(const std::string& compositionId) const;
    bool canSwapCompositionEnd(const std::string& compositionId);
    void stretchComposition(const std::string& compositionId, double time, double snap);
    void moveComposition(const std::string& compositionId, double time);
    bool applyTransitionFamily(const std::string& clipId, timeline::TransitionFamily family, double fps);
    bool mixClips(const std::string& clipId, timeline::ClipTransitionType type, double fps);
    bool canMixClips(const std::string& clipId);
    std::optional<std::string> videoTrackAbove(std::string_view trackId) const;
    std::optional<timeline::CrossfadeWindow> audioCrossfadeWindow(const std::string& clipId);
    bool applyAudioCrossfade(const std::string& clipId, double fps);
    void splitAt(const std::string& clipId, double time);
    void splitAtPositions(std::vector<double> times);

    // --- Effect stacks, parameters, keyframes and clip sound (effect_ops) ---
    void addEffect(const std::string& clipId, const EffectDef& def);
    void removeEffect(const std::string& clipId, std::int64_t index);
    void moveEffect(const std::string& clipId, std::int64_t from, std::int64_t to);
    void toggleEffectEnabled(const std::string& clipId, std::int64_t index);
    void applyEffectChain(const std::string& clipId, std::vector<ClipEffectInstance> chain);
    void setEffectParam(const std::string& clipId, std::int64_t index, const std::string& paramId, double value,
                        std::int32_t frame = 0);
    void setEffectParamLive(const std::string& clipId, std::int64_t index, const std::string& paramId,
                            std::int32_t frame, double value);
    void setEffectColor(const std::string& clipId, std::int64_t index, const std::string& paramId, std::uint32_t argb);
    void setEffectFile(const std::string& clipId, std::int64_t index, const std::string& paramId, std::string path);
    void setCurves(const std::string& clipId, std::int64_t index, OrderedMap<std::vector<CurvePoint>> curves);
    void addKeyframe(const std::string& clipId, std::int64_t index, const std::string& paramId, std::int32_t frame,
                     double value);
    void removeKeyframe(const std::string& clipId, std::int64_t index, const std::string& paramId, std::int32_t frame);
    void dragKeyframe(const std::string& clipId, std::int64_t index, const std::string& paramId, std::int32_t from,
                      std::int32_t to, double value);
    void setKeyframeInterp(const std::string& clipId, std::int64_t index, const std::string& paramId,
                           std::int32_t frame, KeyInterp interp);
    void cycleKeyframeInterp(const std::string& clipId, std::int64_t index, const std::string& paramId,
                             std::int32_t frame);
    void setKeyframeHandle(const std::string& clipId, std::int64_t index, const std::string& paramId,
                           std::int32_t frame, std::optional<double> inDf = std::nullopt,
                           std::optional<double> inDv = std::nullopt, std::optional<double> outDf = std::nullopt,
                           std::optional<double> outDv = std::nullopt);
    void copyKeyframes(const std::string& clipId, std::int64_t index, const std::string& paramId);
    void pasteKeyframes(const std::string& clipId, std::int64_t index, const std::string& paramId);
    void setClipGain(const std::string& clipId, double gain, bool live = false);
    void setClipPan(const std::string& clipId, double pan);
    void setClipEq(const std::string& clipId, std::optional<double> low, std::optional<double> mid,
                   std::optional<double> high, bool live = false);
    void setClipEqShape(const std::string& clipId, std::optional<double> lowFreq, std::optional<double> midFreq,
                        std::optional<double> highFreq, std::optional<double> midQ, bool live = false);
    void setClipDynamics(const std::string& clipId, std::optional<double> compThreshold,
                         std::optional<double> compRatio, std::optional<double> reverb, bool live = false);

    // --- Clip envelopes and auto-duck (clip_audio_ops) ---
    void addGainPoint(const std::string& clipId, double frame, double value);
    void addPanPoint(const std::string& clipId, double frame, double value);
    void addEqPoint(const std::string& clipId, EqBand band, double frame, double value);
    void removeGainPoint(const std::string& clipId, std::int64_t index);
    void removePanPoint(const std::string& clipId, std::int64_t index);
    void removeEqPoint(const std::string& clipId, EqBand band, std::int64_t index);
    void dragGainPoint(const std::string& clipId, std::int64_t index, double frame, double value);
    void dragPanPoint(const std::string& clipId, std::int64_t index, double frame, double value);
    void dragEqPoint(const std::string& clipId, EqBand band, std::int64_t index, double frame, double value);
    void sortGainEnv(const std::string& clipId);
    void sortPanEnv(const std::string& clipId);
    void sortEqEnv(const std::string& clipId, EqBand band);
    void setGainEnv(const std::string& clipId, timeline::Points points);
    void applyAutoDuck(std::optional<IdSet> onlyClipIds, const std::string& duckedTrackId,
                       std::optional<std::vector<std::vector<double>>> regions, std::vector<std::string> triggerTrackIds,
                       double duckGain, double fps, double rampSeconds);

    // --- Tracks (track_ops) ---
    void addTrack(timeline::TrackKind kind);
    void removeTrack(const std::string& trackId);
    void setTrackVolume(const std::string& trackId, double value);
    void setTrackPan(const std::string& trackId, double value);
    void toggleSolo(const std::string& trackId);
    void setTrackEq(const std::string& trackId, std::optional<double> low, std::optional<double> mid,
                    std::optional<double> high);
    void setTrackEqShape(const std::string& trackId, std::optional<double> lowFreq, std::optional<double> midFreq,
                         std::optional<double> midQ, std::optional<double> highFreq);
    void addTrackVolPoint(const std::string& trackId, double frame, double value);
    void addTrackPanPoint(const std::string& trackId, double frame, double value);
    void addTrackEqPoint(const std::string& trackId, EqBand band, double frame, double value);
    void removeTrackPanPoint(const std::string& trackId, std::int64_t index);
    void dragTrackPanPoint(const std::string& trackId, std::int64_t index, double frame, double value);
    void sortTrackPanEnv(const std::string& trackId);
    void clearTrackVolEnv(const std::string& trackId);
    void clearTrackPanEnv(const std::string& trackId);
    void clearTrackEqEnv(const std::string& trackId, EqBand band);

    // --- Engine link ---
    // Attaches a new engine project as the holder's own, creates the default tracks and takes the
    // history floor; false when there is no project.
    pyrane::core::Task<bool> begin(std::shared_ptr<timeline::EngineProject> project,
                                   std::shared_ptr<timeline::EngineFacade> facade);
    void attach(std::shared_ptr<timeline::EngineProject> project, std::shared_ptr<timeline::EngineFacade> facade);
    void detach();
    bool attached() const { return session_ != nullptr; }
    // The attached engine project, for measurements of its frames; null when not attached.
    std::shared_ptr<timeline::EngineProject> engineProject() const;
    const timeline::TimelineNotices& notices() const { return notices_; }
    timeline::TimelineNotices& notices() { return notices_; }
    void setProjectSize(std::int64_t width, std::int64_t height);
    std::optional<std::string> sourceOf(const std::string& path) const;
    pyrane::core::Task<std::optional<json::Json>> probe(std::string path);
    std::int64_t historyFloor() const;
    // How many items of the last restore the engine did not take as they were saved: clips kept
    // offline after a refusal, tracks and guides made with a repaired label, transitions and locks
    // left out. Zero for a restore the engine took whole.
    std::size_t restoreShortfall() const { return restoreShortfall_; }
    // Whether a media file is there to be read; a readable regular file, asked off the loop, unless
    // a test says otherwise. A test's check runs at once unless `offLoop`, where the real one runs.
    void setMediaPresence(std::function<bool(const std::string&)> present, bool offLoop = false);
    // Looks for the clips' media files now. While one is missing this runs every few seconds by
    // itself; a clip kept offline for a file that is back is placed again.
    void lookForMedia();
    // The engine-facing layouts of clips; `sources` names the engine source of new media clips.
    std::vector<service::engine::TimelineLayout> layoutsOf(const std::vector<Ptr<TimelineClip>>& clips,
                                                           const std::unordered_map<std::string, std::string>& sources = {}) const;
    const service::engine::TimeGrid& grid() const { return grid_; }
    // The frame grid without an engine project (the project's rate); attached, the grid is the
    // engine project's and this does nothing. Clips keep their seconds.
    void setFrameGrid(service::engine::TimeGrid grid);
    timeline::InterfaceState& notes() { return notes_; }

    // Engine link operations the edit operations call; engine-less they do nothing, and the
    // admission of media has nothing to wait for. The admission ends on the project the edit will
    // land on: one swapped in meanwhile (a change of frame rate) is waited for until its timeline
    // is rebuilt and is given the media too, so the edit that follows is not dropped.
    pyrane::core::Task<> admitting(std::vector<std::pair<std::string, std::string>> pathsAndLabels);
    void reproject();
    // A change of the notes alone (groups, colours, pins): one history step of its own.
    void noteEdit(const std::function<void()>& change);
    // Reports a refused edit when a new clip would overlap a clip of its track; true then.
    bool refuseOverlaps(const std::vector<Ptr<TimelineClip>>& existing, const std::vector<Ptr<TimelineClip>>& added,
                        std::string what);
    void writePins(const std::string& clipId, const std::vector<timeline::ClipMarker>& markers);
    std::string mintEngineId(std::string_view kind);
    void reconcileTo(const List<TimelineClip>& clips, bool clearSelection);
    void splitOnEngine(const std::vector<double>& times, std::optional<std::string> clipId);
    void addTrackOnEngine(const std::string& label, timeline::TrackKind kind);
    void removeTrackOnEngine(const std::string& trackId, bool clearSelection);

    // --- Join geometry (engine link), shared with the composition operations ---
    static std::optional<std::string> pictureTrackIdBelow(std::string_view trackId, const std::vector<Ptr<TimelineTrack>>& tracks);
    static Ptr<TimelineClip> clipBelowAt(const TimelineClip& clip, const std::vector<Ptr<TimelineClip>>& clips,
                                         const std::vector<Ptr<TimelineTrack>>& tracks, double t);
    static double roomForJoin(const TimelineClip& clip, const std::vector<Ptr<TimelineClip>>& clips, bool atEnd,
                              const std::vector<Ptr<TimelineTrack>>& tracks);
    static Ptr<TimelineClip> carrierIn(const TimelineComposition& composition, const std::vector<Ptr<TimelineClip>>& clips);
    static bool sameJoins(const std::vector<Ptr<TimelineComposition>>& a, const std::vector<Ptr<TimelineComposition>>& b);
    // The compositions to show with the clips of a live change.
    List<TimelineComposition> joinsFollowing(const List<TimelineClip>& clips) const;

    // --- Core operations the edit operations build on ---
    void commit(List<TimelineClip> clips, CommitArgs args = {});
    void commitClip(const std::string& id, TimelineClip clip);
    void commitTrack(const std::string& id, TimelineTrack track);
    void mapTrack(const std::string& id, const std::function<TimelineTrack(const TimelineTrack&)>& f);
    // A live mixer change; on an engine project outside a drag it is a history step of its own,
    // so it reaches the engine with the step.
    void mixerChange(const std::string& id, const std::function<TimelineTrack(const TimelineTrack&)>& f);
    void replaceLive(const std::string& id, TimelineClip clip);
    // An effect of the other kind than the clip's, refused with a notice.
    void refuseMisfit(const TimelineClip& clip);
    // The whole clip list replaced live, `selectedId` the clip the gesture holds.
    void replaceLiveAll(const std::string& selectedId, List<TimelineClip> clips);
    void pushUndo();
    TimelineSnapshot snapshot() const;
    void forgetSnapshots();

    Ptr<TimelineClip> clip(std::string_view id);
    IdSet groupExpandIn(const std::vector<Ptr<TimelineClip>>& clips, const IdSet& ids) const;
    IdSet groupExpand(const IdSet& ids) const { return groupExpandIn(*current().clips, ids); }
    std::vector<Ptr<TimelineClip>> obstacles(std::string_view trackId, const IdSet& exclude) const;

    std::optional<std::string> targetVideoTrackId() const;
    std::optional<std::string> baseVideoTrackId() const;
    std::optional<std::string> targetAudioTrackId(std::optional<std::string> forVideo = std::nullopt) const;
    std::optional<std::string> baseAudioTrackId() const;
    std::optional<std::string> mirrorAudioOf(std::string_view videoTrackId) const;

    // With `frame` (the razor's), the cut is at that frame and a clip is cut only where razorCuts
    // says so; without, at `t` exactly wherever it lies strictly inside a clip.
    std::optional<SplitResult> splitClipsAt(const List<TimelineClip>& clips, double t,
                                            std::optional<std::string> clipId = std::nullopt,
                                            std::optional<std::int64_t> frame = std::nullopt);
    List<TimelineClip> openGapAllTracks(const List<TimelineClip>& clips, double at, double length);
    List<TimelineClip> overwriteTrack(const List<TimelineClip>& clips, std::string_view trackId, double from, double to);
    static List<TimelineClip> resolveLegacyOverlaps(const List<TimelineClip>& clips);
    static std::int64_t nextSeq(const std::vector<std::string>& ids);
    // prefix "_" and the next number of the one id counter.
    std::string mintId(std::string_view prefix);
    std::int64_t idSeq() const { return idSeq_; }
    std::int64_t trackSeq() const { return trackSeq_; }
    std::size_t undoDepth() const { return undo_.size(); }
    std::size_t redoDepth() const { return redo_.size(); }

    // The clipboards, for the clipboard and effect operations.
    std::vector<TimelineClip> clipboard_;
    std::vector<ClipEffectInstance> effectsClipboard_;
    std::optional<KeyframeClipboard> keyframeClipboard_;
    ClipboardSaver clipboardSaver_;

private:
    void emitState(TimelineState next);
    void replaceEffect(const std::string& clipId, std::int64_t index, ClipEffectInstance instance, bool live = false);
    Ptr<TimelineComposition> composition(std::string_view id) const;
    void commitComposition(TimelineComposition composition);
    void replaceLiveComposition(TimelineComposition composition);
    std::optional<std::string> baseTrackId(timeline::TrackKind kind, bool last) const;
    void schedulePreference(pyrane::core::TimerHandle& timer, void (platform::AppPreferences::*write)(double), double value);
    std::optional<int> nearestGuideIndex(double time) const;
    void flipTrack(const std::string& trackId, bool timeline::TimelineTrack::*flag, const char* engineFlag);

    // Engine link hooks; their engine-less forms do nothing.
    void commitOnEngine(const List<TimelineClip>& clips, const CommitArgs& args, const std::optional<Selection>& selection);
    bool engineUndo();
    bool engineRedo();
    void beginGestureOnEngine();
    void endGestureOnEngine();
    pyrane::core::Task<> restoreOnEngine();
    pyrane::core::Task<> endOwnProject();
    // The paths among these that are not there, sorted and each once.
    pyrane::core::Task<std::vector<std::string>> missingAmong(std::vector<std::string> paths) const;
    // `atOpen`: the missing files are said once, in one notice. Ends when the look has answered.
    pyrane::core::Task<> lookForMediaNow(bool atOpen);
    // Until the workers asking the disk have posted their answers (bounded).
    void awaitMediaWorkers();
    // Offline clips of media that is back go onto the engine outside the history.
    pyrane::core::Task<> placeReturned(std::vector<std::string> paths);
    void send(json::Json commands);
    void flipTrackFlag(const std::string& trackId, std::optional<bool> locked, std::optional<bool> muted,
                       std::optional<bool> solo);
    void sendWith(json::Json commands, std::optional<std::string> select, bool clearSelection, std::string what);
    // `mixer`: the tracks whose mixer values the projection shows, the current ones when none.
    void reprojectWith(std::optional<std::string> select, bool clearSelection,
                       std::optional<List<TranscriptEdit>> transcriptEdits = std::nullopt,
                       const List<TimelineTrack>* mixer = nullptr);
    // The history beside the engine's: one step per edit, notes and transcript edits included.
    struct StepGuard;
    void recordStep();
    // The edited sequence as the engine holds it after its latest changes.
    std::optional<timeline::MirrorSequence> polledSequence(EngineSession& s);
    // The commands that bring the engine's track effects to the tracks' mixer values.
    json::Json mixerCommands();
    void closeStep();
    void openStep();
    void resetSteps();
    void refreshHistoryFlags();
    bool historyCanUndo() const;
    bool historyCanRedo() const;
    // Switched-off clips keep their own gain in the notes while the engine holds them silent.
    bool holdSound(const std::vector<Ptr<TimelineClip>>& clips);
    // While its applications run, the clips an edit sends: the projection after them notes what the
    // engine does not give back of their effects.
    struct Intent;
    // Reads the whole engine project again after a failed read; a failure of that is only logged.
    void rebuildMirror(EngineSession& s);
    void reconcileWith(const List<TimelineClip>& clips, bool clearSelection, std::optional<std::string> select,
                       const std::unordered_map<std::string, std::string>& sources, std::string what);
    json::Json diff(const std::vector<service::engine::TimelineLayout>& next,
                    const std::vector<service::engine::TimelineLayout>& previous, std::vector<std::string>* refused);
    void carryNotes(const std::vector<Ptr<TimelineClip>>& clips, const std::unordered_map<std::string, std::string>& ids);
    // `unplaced`, when given, takes the compositions no clip's edge lies near enough to.
    json::Json joinCommands(const std::vector<Ptr<TimelineClip>>& clips, const std::vector<Ptr<TimelineComposition>>& comps,
                            std::vector<Ptr<TimelineComposition>>* unplaced = nullptr) const;
    json::Json joinRepairs(const std::vector<Ptr<TimelineClip>>& before, const std::vector<Ptr<TimelineClip>>& after,
                           const std::vector<Ptr<TimelineTrack>>& tracks) const;
    void compositionsOnEngine(const std::vector<Ptr<TimelineClip>>& clips, const std::vector<Ptr<TimelineComposition>>& comps);
    pyrane::core::Task<> admit(std::vector<std::pair<std::string, std::string>> pathsAndLabels);
    // The media not yet in the current project's pool, admitted to it.
    pyrane::core::Task<> admitMissing(std::vector<std::pair<std::string, std::string>> pathsAndLabels);
    // Ends when no restore is settling on the engine (at once when none is), or the holder closes.
    pyrane::core::Task<> settled();
    void rememberPool();
    void saySettling(bool on);
    json::Json trackCommands(const std::vector<Ptr<TimelineTrack>>& tracks, std::unordered_map<std::string, std::string>& ids);
    json::Json trackCommand(std::int64_t index, const TimelineTrack& track, const std::string& label, const std::string& id);
    // Applies the list without a word: false when the engine refused it, and then nothing of it stays.
    // `unread`: the mirror is not read after each application; the caller polls once after all.
    bool applyQuietly(json::Json commands, bool unread = false);
    // Applies items [0, count) in as few applications as the engine takes: all at once, and a
    // refused part halved until each refused item stands alone. Answers those items, in order.
    std::vector<std::size_t> applySplitting(std::size_t count, const std::function<json::Json(std::size_t, std::size_t)>& commandsOf,
                                            bool unread = false);
    void restoreTracks(json::Json clear, const std::vector<Ptr<TimelineTrack>>& tracks,
                       std::unordered_map<std::string, std::string>& ids, std::unordered_map<std::string, std::string>& labels);
    // Inserts the clips of a restore; answers the indexes of those the engine does not hold.
    std::vector<std::size_t> placeRestored(const std::vector<Ptr<TimelineClip>>& clips,
                                           const std::unordered_map<std::string, std::string>& sources);

    pyrane::core::EventLoop* loop_;
    std::shared_ptr<platform::AppPreferences> preferences_;
    std::deque<TimelineSnapshot> undo_;
    std::vector<TimelineSnapshot> redo_;
    std::int64_t idSeq_ = 0;
    std::int64_t trackSeq_ = 0;
    pyrane::core::TimerHandle zoomDebounce_;
    double viewWidth_ = 0;
    bool fitScroll_ = false;
    pyrane::core::TimerHandle trackHeightDebounce_;
    List<TimelineClip> clipIndexSource_;
    // Ids viewed in the clips of `clipIndexSource_`, which keeps them alive, to their places in it.
    std::unordered_map<std::string_view, std::size_t> clipIndex_;
    std::optional<List<TimelineClip>> gestureClips_;
    std::optional<List<TimelineComposition>> gestureCompositions_;
    // The join lookup index of the clips a gesture started from, and that list.
    mutable std::shared_ptr<void> joinIndex_;
    mutable List<TimelineClip> joinIndexFor_;
    // The same index of the current clips, for the composition windows of the clips in view.
    std::shared_ptr<void> belowIndex_;
    List<TimelineClip> belowIndexFor_;

    // Engine link fields.
    std::shared_ptr<EngineSession> session_;
    timeline::InterfaceState notes_;
    const std::vector<Ptr<TimelineClip>>* intent_ = nullptr;
    timeline::TimelineNotices notices_;
    service::engine::TimeGrid grid_;
    bool settling_ = false;
    std::vector<pyrane::core::Completer<>> settledWaiters_;
    std::size_t restoreShortfall_ = 0;
    std::function<bool(const std::string&)> mediaPresent_;
    bool mediaPresentOffLoop_ = false;
    pyrane::core::TimerHandle mediaRecheck_;
    // The latest look for media (its number); a look at open makes any earlier one void.
    std::uint64_t mediaLook_ = 0;
    bool mediaLooking_ = false;
    bool placingReturned_ = false;
    // Expires with the holder, for work that answers after it may be gone.
    std::shared_ptr<char> life_ = std::make_shared<char>();
    // Held by each worker asking the disk until its answer is posted.
    std::shared_ptr<const char> mediaWorkers_ = std::make_shared<const char>();
};

}  // namespace talvo::bloc::editor
