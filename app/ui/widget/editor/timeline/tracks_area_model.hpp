#pragma once
// The tracks area without the toolkit: the canvas size, the visible window, where rows and clips
// lie, the index that finds clips by time, and the per-clip view state kept while a clip stays in
// its row. Canvas coordinates: x = seconds × pixels per second from time 0, y = row × row height.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bloc/editor/fade_presets.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline/timeline_state.hpp"

namespace talvo::ui::editor::timeline {

using bloc::editor::PlaybackState;
using bloc::editor::timeline::List;
using bloc::editor::timeline::Ptr;
using bloc::editor::timeline::TimelineClip;
using bloc::editor::timeline::TimelineState;
using bloc::editor::timeline::TimelineTrack;
using bloc::editor::timeline::TrackKind;

inline constexpr double kHeaderWidth = 150;
inline constexpr double kRulerHeight = 22;
inline constexpr double kToolbarHeight = 38;
inline constexpr double kSubtitleLaneHeight = 38;
inline constexpr double kMinClipWidth = 8;
// Clips narrower than this on screen are drawn together with the clips they touch, as one box.
inline constexpr double kRunBelow = 2;
inline constexpr double kClipInset = 3;
inline constexpr double kScrollbarSize = 16;
inline constexpr std::size_t kViewStateCap = 4000;

inline constexpr std::uint32_t kAccent = 0xFFE0726E;
inline constexpr std::uint32_t kSelectionBlue = 0xFF5B8CFF;
inline constexpr std::uint32_t kAudioColour = 0xFF5A8DB8;
inline constexpr std::uint32_t kGuideColour = 0xFFE53935;

// The frame rate a view uses: 25 when the playback has none (not above 0 or not finite).
double fpsOf(double rate);
// Zoom as the views use it: clamped to 1..300, the default 10 when not finite.
double safePps(double pps);
// Row height as the views use it: clamped to 38..160, the default 66 when not finite.
double safeRowHeight(double height);
// The frame nearest to seconds × fps, halves away from zero; 0 for NaN, held in 64 bits.
std::int64_t frameAt(double seconds, double fps);
// The playhead in seconds.
double playheadSeconds(const PlaybackState& playback);
// A clip a view can place: finite start and duration.
bool placeable(const TimelineClip& clip);
// Video and audio rows are tinted by their kind.
std::uint32_t trackColour(TrackKind kind);
// A clamp whose bounds may cross: the lower bound wins.
double clampLow(double v, double lo, double hi);

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    double right() const { return x + w; }
    double bottom() const { return y + h; }
    bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    bool operator==(const Rect&) const = default;
};

struct Layout {
    double pps = 10;
    double rowHeight = 66;
    double fps = 25;
    double contentSeconds = 90;  // L + max(0.25 L, 60)
    double viewport = 0;         // V: the canvas viewport's width
    double canvasWidth = 0;      // W
    double totalSeconds = 0;     // T = W / pps
    std::size_t rows = 0;
    bool subtitleLane = true;  // no subtitle track: the standalone lane lies below the rows
    double rowsHeight = 0;
    double canvasHeight = 0;
    bool hScrollbar = false;  // content length × pps > V
};

// The layout of an area `areaWidth` wide (header column included).
Layout layoutOf(const TimelineState& state, const PlaybackState& playback, double areaWidth);

// The built window, one viewport of slack on each side of the scroll offset.
struct Window {
    double from = 0, to = 0;  // seconds
};
Window builtWindow(double scrollOffset, double viewport, double pps);

// A clip's box on the canvas: 3 px inside its row, at least 8 px wide.
Rect clipRect(const TimelineClip& clip, std::size_t row, double pps, double rowHeight);

// Per track, the clips sorted by start with a running maximum of their ends, so the clips of a time
// span are a binary search. Built once for each new clip list.
class ClipIndex {
public:
    // Rebuilds only when the clip or the track list is a new one.
    void update(const List<TimelineClip>& clips, const List<TimelineTrack>& tracks);
    // Calls `f` with each placeable clip of the row that ends at or after `from` and starts at or
    // before `to`, in start order.
    void visit(std::size_t row, double from, double to, const std::function<void(const TimelineClip&)>& f) const;
    // The clip of the row with start <= t < end, where a clip is at least `minSeconds` long; the
    // first in list order among several. minSeconds 0 answers as clipIdAt does.
    const TimelineClip* at(std::size_t row, double t, double minSeconds = 0) const;
    std::optional<std::size_t> rowOf(std::string_view trackId) const;
    std::size_t rows() const { return rows_.size(); }
    const List<TimelineClip>& clips() const { return clips_; }

private:
    struct Entry {
        double start, end;
        std::uint32_t order;  // place in the clip list
    };
    struct Row {
        std::vector<Entry> entries;  // by start
        std::vector<double> maxEnd;  // running maximum of the ends
    };
    // The first entry whose running maximum end reaches `from`.
    static std::size_t firstReaching(const Row& r, double from);
    List<TimelineClip> clips_;
    List<TimelineTrack> tracks_;
    std::vector<Row> rows_;
    std::unordered_map<std::string_view, std::size_t> rowByTrack_;
};

// What a clip view remembers while its clip stays in the built window and in its row.
enum class AutoLane { volume, pan, eqLow, eqMid, eqHigh };
std::string_view autoLaneLabel(AutoLane lane);
AutoLane nextLane(AutoLane lane);

struct FadeSettings {
    bloc::editor::FadeCurve curve = bloc::editor::FadeCurve::smooth;
    double fadeIn = 1.0;
    double fadeOut = 1.0;
};

struct ClipViewState {
    std::string trackId;
    std::optional<std::string> path;  // the media path the peaks belong to
    AutoLane lane = AutoLane::volume;
    FadeSettings fade;
    int keyframeLane = 0;
    std::optional<std::vector<double>> peaks;
    bool peaksAsked = false;
};

// The view states by clip id. `retain` keeps the entries of the clips built now on the same track
// (a new entry beyond 4000 empties the map first); `askPeaks` is called for an audio clip with a
// media path whose peaks are not asked yet.
class ClipViewStates {
public:
    ClipViewState& enter(const TimelineClip& clip);
    // Drops the entries of clips not in `built` or not on their remembered track.
    void retain(const std::unordered_map<std::string_view, std::string_view>& builtTrackById);
    ClipViewState* find(std::string_view id);
    std::size_t size() const { return states_.size(); }

private:
    std::unordered_map<std::string, ClipViewState> states_;
};

}  // namespace talvo::ui::editor::timeline
