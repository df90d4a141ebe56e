#pragma once
// The frequency response of the three-band equaliser (low shelf, peaking middle band, high
// shelf) as drawn by the EQ dialog, and the names of its bands.
#include <optional>
#include <string>
#include <string_view>

namespace talvo::bloc::editor {

// Declared in this order; the key ("low", "mid", "high") names a band's envelope lane.
enum class EqBand { low, mid, high };

std::string_view eqBandKey(EqBand band);
std::optional<EqBand> eqBandFromKey(std::string_view key);
// "EqBand.low" and so on, for logs.
std::string eqBandText(EqBand band);

// y[n] = b0·x[n] + b1·x[n−1] + b2·x[n−2] − a1·y[n−1] − a2·y[n−2], already divided by a0.
struct EqBiquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    bool operator==(const EqBiquad&) const = default;
};

inline constexpr EqBiquad kUnityBiquad{1, 0, 0, 0, 0};
// Every biquad here is designed and evaluated at this rate.
inline constexpr double kEqSampleRate = 48000.0;

// Position 0..1 on a logarithmic axis from `min` to `max` Hz, and back; both clamp.
double unitToFreq(double position, double min = 20.0, double max = 20000.0);
double freqToUnit(double frequency, double min = 20.0, double max = 20000.0);

// A gain below 0.01 dB in magnitude gives the unity filter.
EqBiquad eqPeak(double frequency, double q, double gainDb);
// A high shelf when `high`, else a low shelf; shelf slope 1.
EqBiquad eqShelf(bool high, double frequency, double gainDb);

// The biquad's gain at `frequency` in dB; 0 where the numerator or denominator vanishes.
double biquadMagDb(const EqBiquad& biquad, double frequency);

}  // namespace talvo::bloc::editor
