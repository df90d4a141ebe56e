/*
 * Computes equaliser filters and their response, and converts between band names, slider positions
 * and frequencies. eqPeak and eqShelf turn a frequency and a gain into biquad coefficients divided
 * by a0, and biquadMagDb evaluates such coefficients at one frequency. Both sides use
 * kEqSampleRate, so a curve is right only for filters designed at that rate.
 */
#include "bloc/editor/eq_curve.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvo::bloc::editor {

std::string_view eqBandKey(EqBand band) {
    switch (band) {
        case EqBand::low: return "low";
        case EqBand::mid: return "mid";
        case EqBand::high: return "high";
    }
    return "low";
}

// Compares with the output of eqBandKey, so the two directions cannot drift apart.
std::optional<EqBand> eqBandFromKey(std::string_view key) {
    for (auto band : {EqBand::low, EqBand::mid, EqBand::high})
        if (eqBandKey(band) == key) return band;
    return std::nullopt;
}

std::string eqBandText(EqBand band) { return "EqBand." + std::string(eqBandKey(band)); }

// Equal steps of position multiply the frequency equally: from 20 to 20000, position 0.5 gives 20
// * sqrt(1000), about 632. Needs a min above zero.
double unitToFreq(double position, double min, double max) {
    return min * std::pow(max / min, std::clamp(position, 0.0, 1.0));
}

// The inverse of unitToFreq: 200 between 20 and 20000 gives log 10 / log 1000, a third. Needs 0 <
// min < max, or the logarithms and the clamp break down.
double freqToUnit(double frequency, double min, double max) {
    return std::log(std::clamp(frequency, min, max) / min) / std::log(max / min);
}

namespace {

struct Terms {
    double a, cosw, sinw;
};

Terms terms(double frequency, double gainDb) {
    const double w0 = 2.0 * std::numbers::pi * frequency / kEqSampleRate;
    // Dividing by 40 instead of 20 gives the square root of the amplitude gain; the filters apply
    // it twice, so +12 dB gives about 1.995 here and 3.98 in the response.
    return {std::pow(10.0, gainDb / 40.0), std::cos(w0), std::sin(w0)};
}

EqBiquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

// Needs a q other than zero, since alpha divides by it; a larger q makes the peak narrower.
EqBiquad eqPeak(double frequency, double q, double gainDb) {
    if (std::abs(gainDb) < 0.01) return kUnityBiquad;
    const auto [a, cosw, sinw] = terms(frequency, gainDb);
    const double alpha = sinw / (2.0 * q);
    return normalised(1.0 + alpha * a, -2.0 * cosw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosw, 1.0 - alpha / a);
}

EqBiquad eqShelf(bool high, double frequency, double gainDb) {
    if (std::abs(gainDb) < 0.01) return kUnityBiquad;
    const auto [a, cosw, sinw] = terms(frequency, gainDb);
    // The factor sqrt(2) is the cookbook shelf formula at slope 1.
    const double alpha = sinw / 2.0 * std::numbers::sqrt2;
    const double k = 2.0 * std::sqrt(a) * alpha;
    if (high)
        return normalised(a * ((a + 1) + (a - 1) * cosw + k), -2.0 * a * ((a - 1) + (a + 1) * cosw),
                          a * ((a + 1) + (a - 1) * cosw - k), (a + 1) - (a - 1) * cosw + k,
                          2.0 * ((a - 1) - (a + 1) * cosw), (a + 1) - (a - 1) * cosw - k);
    return normalised(a * ((a + 1) - (a - 1) * cosw + k), 2.0 * a * ((a - 1) - (a + 1) * cosw),
                      a * ((a + 1) - (a - 1) * cosw - k), (a + 1) + (a - 1) * cosw + k,
                      -2.0 * ((a - 1) + (a + 1) * cosw), (a + 1) + (a - 1) * cosw - k);
}

double biquadMagDb(const EqBiquad& q, double frequency) {
    const double w = 2.0 * std::numbers::pi * frequency / kEqSampleRate;
    const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
    const double nr = q.b0 + q.b1 * c1 + q.b2 * c2, ni = q.b1 * s1 + q.b2 * s2;
    const double dr = 1.0 + q.a1 * c1 + q.a2 * c2, di = q.a1 * s1 + q.a2 * s2;
    const double num = nr * nr + ni * ni, den = dr * dr + di * di;
    // The squared magnitudes make 10 the right factor: a ratio of 4 is about 6 dB. When either is
    // zero the result is 0 dB, which keeps infinities out of the curve.
    return num > 0 && den > 0 ? 10.0 * std::log10(num / den) : 0.0;
}

}  // namespace talvo::bloc::editor
