#pragma once
// The EQ dialog without the toolkit: the three bands of one clip or track as read from the
// timeline state, the curve editor's axes, hit test and drag and wheel rules, the texts of its
// rows, and the writes through the timeline holder.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bloc/editor/eq_curve.hpp"
#include "bloc/editor/timeline/timeline_state.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}

namespace talvo::ui::editor {

// The seven values the dialog shows, as stored on the record (not clamped).
struct EqValues {
    double low = 0, mid = 0, high = 0;
    double lowFreq = 120, midFreq = 1000, midQ = 1, highFreq = 4000;
    bool operator==(const EqValues&) const = default;
};

struct EqRecord {
    std::string label;
    EqValues values;
    // Track only: the points of each band's envelope, in band order.
    std::array<std::size_t, 3> envelopePoints{};
};

// The clip (or track) with that id; none when the id names none, so the dialog closes rather
// than showing another record's values.
std::optional<EqRecord> eqRecord(const bloc::editor::timeline::TimelineState& state, bool clip, const std::string& id);

inline constexpr double kEqGainRange = 24;
inline constexpr double kEqMinQ = 0.3;
inline constexpr double kEqMaxQ = 10;
inline constexpr double kEqHandleHit = 14;
inline constexpr double kEqCurveHeight = 150;
inline constexpr double kEqDialogWidth = 360;

struct FreqRange {
    double min, max;
};
// The frequency each band's handle and slider cover.
FreqRange eqBandRange(bloc::editor::EqBand band);

// The curve editor's axes over a w × h canvas: 20 Hz .. 20 kHz on a log scale, ±24 dB.
double eqFreqToX(double frequency, double width);
double eqXToFreq(double x, double width);
double eqDbToY(double db, double height);
double eqYToDb(double y, double height);

struct EqPoint {
    double x, y;
};
EqPoint eqHandle(const EqValues& values, bloc::editor::EqBand band, double width, double height);
// The first handle in the order low, mid, high within 14 px of the pointer; not the nearest one.
std::optional<bloc::editor::EqBand> eqHit(const EqValues& values, double x, double y, double width, double height);

// The combined response at a frequency: low shelf, peaking band and high shelf, in dB.
double eqResponseDb(const EqValues& values, double frequency);

// What a handle drag writes: the band's gain and frequency.
struct EqHandleMove {
    bloc::editor::EqBand band;
    double gain;
    double frequency;
};

namespace detail {

// The curve editor's one value: the handle being dragged.
class EqCurveEditorState {
public:
    // A drag that starts off every handle holds nothing; true when a handle was taken.
    bool begin(const EqValues& values, double x, double y, double width, double height);
    std::optional<EqHandleMove> moveTo(double x, double y, double width, double height) const;
    // True when a handle had been dragged.
    bool end();
    std::optional<bloc::editor::EqBand> dragged() const { return dragged_; }

private:
    std::optional<bloc::editor::EqBand> dragged_;
};

}  // namespace detail

// Wheel notches over the curve: a discrete step is one notch; smooth deltas add up and each whole
// unit is a notch (positive = down). A scroll with no vertical movement gives none.
class EqWheel {
public:
    int discrete(bool down) { return down ? 1 : -1; }
    int smooth(double deltaY);

private:
    double pending_ = 0;
};
// Q after that many notches (down divides by 1.12, up multiplies), held to 0.3..10 at each step.
double eqQAfterNotches(double q, int notches);

// The rows' texts: "30 dB", "1000 Hz", "1.0".
std::string eqGainText(double db);
std::string eqFreqText(double hz);
std::string eqQText(double q);

// The writes of one dialog: to the clip (with live edits inside a gesture) or to the track.
class EqWriter {
public:
    EqWriter(bloc::editor::TimelineCubit& timeline, bool clip, std::string id)
        : timeline_(timeline), clip_(clip), id_(std::move(id)) {}

    void set(std::optional<double> low, std::optional<double> mid, std::optional<double> high, bool live = false);
    void setShape(std::optional<double> lowFreq, std::optional<double> midFreq, std::optional<double> midQ,
                  std::optional<double> highFreq, bool live = false);
    // One band's gain or frequency alone.
    void setGain(bloc::editor::EqBand band, double db, bool live = false);
    void setFreq(bloc::editor::EqBand band, double hz, bool live = false);
    // A slider or handle drag: one undo step. A change that is not live, outside a drag, is one
    // step too.
    void beginGesture();
    void endGesture();
    // Gains and shape together, one step.
    void reset();
    // Track only: a point of the band's gain at the playhead frame (negative counts as 0).
    void addPoint(bloc::editor::EqBand band, std::int64_t frame, double db);
    void clearPoints(bloc::editor::EqBand band);

    bool clip() const { return clip_; }
    bloc::editor::TimelineCubit& timeline() const { return timeline_; }
    const std::string& id() const { return id_; }

private:
    void asStep(bool live, const std::function<void()>& change);

    bloc::editor::TimelineCubit& timeline_;
    bool clip_;
    std::string id_;
    bool open_ = false;
};

}  // namespace talvo::ui::editor
