/*
 * Reads the three bands of a clip or track out of the timeline state, converts them between
 * decibels, hertz and canvas pixels, and sends edits back through the timeline holder. A drag
 * picks a handle by hit test, turns each pointer position into a gain and a frequency, and leaves
 * the writing to the writer. The writer hides the difference between clips, whose setters take a
 * live flag, and tracks, whose changes are wrapped in a gesture instead. Its open flag is what
 * keeps a whole drag in one step.
 */
#include "ui/widget/editor/dialogs/canvas/eq_dialog_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "bloc/editor/timeline_cubit.hpp"
#include "ui/widget/editor/dialogs/dialog_texts_model.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
using be::EqBand;

namespace {

constexpr double kMinFreq = 20;
constexpr double kMaxFreq = 20000;
constexpr double kNotch = 1.12;

// Works on both record types because they use the same field names. The initialiser is positional,
// so its order must follow the declaration of EqValues, where midQ sits between midFreq and
// highFreq.
template <class R>
EqValues valuesOf(const R& r) {
    return {r.eqLow, r.eqMid, r.eqHigh, r.eqLowFreq, r.eqMidFreq, r.eqMidQ, r.eqHighFreq};
}

double gainOf(const EqValues& v, EqBand band) {
    switch (band) {
        case EqBand::low: return v.low;
        case EqBand::mid: return v.mid;
        case EqBand::high: return v.high;
    }
    return 0;
}

double freqOf(const EqValues& v, EqBand band) {
    switch (band) {
        case EqBand::low: return v.lowFreq;
        case EqBand::mid: return v.midFreq;
        case EqBand::high: return v.highFreq;
    }
    return 0;
}

}  // namespace

std::optional<EqRecord> eqRecord(const be::timeline::TimelineState& state, bool clip, const std::string& id) {
    if (clip) {
        auto c = be::byId(*state.clips, id);
        if (!c) return std::nullopt;
        return EqRecord{c->label, valuesOf(*c), {}};
    }
    auto t = state.trackById(id);
    if (!t) return std::nullopt;
    EqRecord r{t->label, valuesOf(*t), {}};
    // The band's enum value is the array index here, so it must stay below 3. For a clip the
    // counts keep their zeros.
    for (EqBand band : {EqBand::low, EqBand::mid, EqBand::high})
        r.envelopePoints[static_cast<std::size_t>(band)] = t->eqEnvFor(be::eqBandKey(band)).size();
    return r;
}

// The ranges overlap, so neighbouring bands may cross: low and mid share 100 to 500 Hz, mid and
// high share 1000 to 8000 Hz.
FreqRange eqBandRange(EqBand band) {
    switch (band) {
        case EqBand::low: return {20, 500};
        case EqBand::mid: return {100, 8000};
        case EqBand::high: return {1000, 16000};
    }
    return {kMinFreq, kMaxFreq};
}

double eqFreqToX(double frequency, double width) { return width * be::freqToUnit(frequency, kMinFreq, kMaxFreq); }

// A canvas without width counts as position 0, which avoids a division by zero.
double eqXToFreq(double x, double width) { return be::unitToFreq(width > 0 ? x / width : 0, kMinFreq, kMaxFreq); }

// Gains beyond the range are pinned to the edge. At height 150, 0 dB lands on 75 and +12 dB on 150
// * (1 - 36/48) = 37.5.
double eqDbToY(double db, double height) {
    return height * (1 - (std::clamp(db, -kEqGainRange, kEqGainRange) + kEqGainRange) / (2 * kEqGainRange));
}

// Inverse of eqDbToY: y = 37.5 of 150 gives unit 0.75 and so 24 * 0.5 = 12 dB. A canvas without
// height gives 0 dB, and a pointer dragged off the canvas stays at the limit.
double eqYToDb(double y, double height) {
    const double unit = height > 0 ? 1 - y / height : 0.5;
    return kEqGainRange * std::clamp(2 * unit - 1, -1.0, 1.0);
}

EqPoint eqHandle(const EqValues& values, EqBand band, double width, double height) {
    return {eqFreqToX(freqOf(values, band), width), eqDbToY(gainOf(values, band), height)};
}

std::optional<EqBand> eqHit(const EqValues& values, double x, double y, double width, double height) {
    for (EqBand band : {EqBand::low, EqBand::mid, EqBand::high}) {
        const auto h = eqHandle(values, band, width, height);
        if (std::hypot(h.x - x, h.y - y) <= kEqHandleHit) return band;
    }
    return std::nullopt;
}

// The filters act one after another, so their magnitudes multiply, which in decibels is a sum.
double eqResponseDb(const EqValues& v, double frequency) {
    return be::biquadMagDb(be::eqShelf(false, v.lowFreq, v.low), frequency) +
           be::biquadMagDb(be::eqPeak(v.midFreq, v.midQ, v.mid), frequency) +
           be::biquadMagDb(be::eqShelf(true, v.highFreq, v.high), frequency);
}

namespace detail {

bool EqCurveEditorState::begin(const EqValues& values, double x, double y, double width, double height) {
    dragged_ = eqHit(values, x, y, width, height);
    return dragged_.has_value();
}

// The handle's centre goes to the pointer itself, without keeping the offset at which it was
// grabbed. The frequency is held to the band's own range: the mid band dragged to 50 Hz gives 100
// Hz.
std::optional<EqHandleMove> EqCurveEditorState::moveTo(double x, double y, double width, double height) const {
    if (!dragged_) return std::nullopt;
    const auto range = eqBandRange(*dragged_);
    return EqHandleMove{*dragged_, eqYToDb(y, height), std::clamp(eqXToFreq(x, width), range.min, range.max)};
}

bool EqCurveEditorState::end() {
    const bool was = dragged_.has_value();
    dragged_.reset();
    return was;
}

}  // namespace detail

int EqWheel::smooth(double deltaY) {
    // One infinite or NaN delta would stay in the running sum and spoil every later scroll.
    if (!std::isfinite(deltaY)) return 0;
    pending_ += deltaY;
    // Truncation goes toward zero, so both directions behave alike. Three deltas of 0.4 return 0,
    // 0 and 1 and leave about 0.2 pending.
    const double whole = std::trunc(pending_);
    pending_ -= whole;
    // A fling beyond the whole Q range is as good as the range.
    return static_cast<int>(std::clamp(whole, -100.0, 100.0));
}

double eqQAfterNotches(double q, int notches) {
    // Two notches down from 1.0 give about 0.80, and 31 notches are enough to cross the whole
    // range. With zero notches q comes back as it is, even outside the limits.
    for (int i = 0; i < std::abs(notches); ++i) q = std::clamp(notches > 0 ? q / kNotch : q * kNotch, kEqMinQ, kEqMaxQ);
    return q;
}

std::string eqGainText(double db) { return wholeDbText(db); }
std::string eqFreqText(double hz) { return fmt::format("{} Hz", static_cast<long long>(std::llround(hz))); }
std::string eqQText(double q) { return fmt::format("{:.1f}", q); }

void EqWriter::set(std::optional<double> low, std::optional<double> mid, std::optional<double> high, bool live) {
    if (clip_) {
        timeline_.setClipEq(id_, low, mid, high, live);
    } else {
        asStep(live, [&] { timeline_.setTrackEq(id_, low, mid, high); });
    }
}

void EqWriter::setShape(std::optional<double> lowFreq, std::optional<double> midFreq, std::optional<double> midQ,
                        std::optional<double> highFreq, bool live) {
    if (clip_) {
        // The clip setter takes midQ last, while the track setter below takes it before highFreq.
        // All of them are optional doubles, so a swapped pair would still compile.
        timeline_.setClipEqShape(id_, lowFreq, midFreq, highFreq, midQ, live);
    } else {
        asStep(live, [&] { timeline_.setTrackEqShape(id_, lowFreq, midFreq, midQ, highFreq); });
    }
}

// The test of the open flag matters inside a drag: a nested begin and end would close the drag's
// gesture after its first change.
void EqWriter::asStep(bool live, const std::function<void()>& change) {
    // A track's values only change live: a change outside a drag brackets itself as one.
    if (live || open_) {
        change();
        return;
    }
    beginGesture();
    change();
    endGesture();
}

void EqWriter::setGain(EqBand band, double db, bool live) {
    set(band == EqBand::low ? std::optional(db) : std::nullopt, band == EqBand::mid ? std::optional(db) : std::nullopt,
        band == EqBand::high ? std::optional(db) : std::nullopt, live);
}

void EqWriter::setFreq(EqBand band, double hz, bool live) {
    setShape(band == EqBand::low ? std::optional(hz) : std::nullopt,
             band == EqBand::mid ? std::optional(hz) : std::nullopt, std::nullopt,
             band == EqBand::high ? std::optional(hz) : std::nullopt, live);
}

void EqWriter::beginGesture() {
    // A repeated begin is ignored, so the holder sees one begin for each end.
    if (open_) return;
    open_ = true;
    // On the engine the holder keeps the track's step itself.
    if (clip_ || !timeline_.attached()) timeline_.beginEdit();
    timeline_.beginGesture();
}

void EqWriter::endGesture() {
    // Tests and clears the flag at once, so an end without a begin, or a second end, does nothing.
    if (!std::exchange(open_, false)) return;
    timeline_.endGesture();
}

void EqWriter::reset() {
    // Inside a gesture that is already open the reset joins it and leaves the closing to whoever
    // opened it.
    const bool outer = !open_;
    if (outer) beginGesture();
    set(0.0, 0.0, 0.0, true);
    // The same numbers as the defaults of EqValues, in the order low, mid, Q, high; change both
    // together.
    setShape(120.0, 1000.0, 1.0, 4000.0, true);
    if (outer) endGesture();
}

void EqWriter::addPoint(EqBand band, std::int64_t frame, double db) {
    // Automation points belong to tracks, so for a clip the call is dropped.
    if (!clip_) timeline_.addTrackEqPoint(id_, band, static_cast<double>(std::max<std::int64_t>(frame, 0)), db);
}

void EqWriter::clearPoints(EqBand band) {
    if (!clip_) timeline_.clearTrackEqEnv(id_, band);
}

}  // namespace talvo::ui::editor
