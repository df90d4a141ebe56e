#pragma once
// The colour vocabulary: colour spaces with their text names, the working and blend spaces.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace te_image::colour {

enum class Primaries : std::uint8_t {
  Bt709 = 0,
  Bt601_525 = 1,
  Bt601_625 = 2,
  Bt2020 = 3,
  DciP3 = 4,
  DisplayP3 = 5,
  AcesAp1 = 6,
  AcesAp0 = 7,
};
enum class TransferFunction : std::uint8_t { Bt1886 = 0, Srgb = 1, Linear = 2, Pq = 3, Hlg = 4, AcesCct = 5 };
enum class MatrixCoefficients : std::uint8_t { Bt709 = 0, Bt601 = 1, Bt2020Ncl = 2, Identity = 3 };
enum class SignalRange : std::uint8_t { Limited = 0, Full = 1 };

struct ColourSpace {
  Primaries primaries = Primaries::Bt709;
  TransferFunction transfer = TransferFunction::Bt1886;
  MatrixCoefficients matrix = MatrixCoefficients::Bt709;
  SignalRange range = SignalRange::Limited;
  bool operator==(const ColourSpace&) const = default;
};

struct WorkingSpace {
  Primaries primaries = Primaries::Bt709;
  TransferFunction transfer = TransferFunction::Srgb;
  bool operator==(const WorkingSpace&) const = default;
  // The space the graph converts through: identity matrix, full range.
  ColourSpace as_colour_space() const {
    return {primaries, transfer, MatrixCoefficients::Identity, SignalRange::Full};
  }
};

enum class BlendSpace : std::uint8_t { Working = 0, Linear = 1 };

// Chromaticities x, y of red, green, blue and white.
struct Chromaticities {
  double rx, ry, gx, gy, bx, by, wx, wy;
};
const Chromaticities& chromaticities(Primaries p);

// Luma weights of a matrix (Identity has none: both zero).
struct LumaWeights {
  double kr, kb;
};
LumaWeights luma_weights(MatrixCoefficients m);

// Lower-case text names ("bt601-525", "dci-p3", "bt2020-ncl", "acescct").
std::string_view name(Primaries v);
std::string_view name(TransferFunction v);
std::string_view name(MatrixCoefficients v);
std::string_view name(SignalRange v);
std::string_view name(BlendSpace v);  // "working", "linear"

std::optional<Primaries> primaries_from_name(std::string_view text);
std::optional<TransferFunction> transfer_from_name(std::string_view text);
std::optional<MatrixCoefficients> matrix_from_name(std::string_view text);
std::optional<SignalRange> range_from_name(std::string_view text);
std::optional<BlendSpace> blend_space_from_name(std::string_view text);

std::optional<Primaries> primaries_from_code(std::uint32_t code);
std::optional<TransferFunction> transfer_from_code(std::uint32_t code);
std::optional<MatrixCoefficients> matrix_from_code(std::uint32_t code);
std::optional<SignalRange> range_from_code(std::uint32_t code);
std::optional<BlendSpace> blend_space_from_code(std::uint32_t code);

// Variant names for debug forms ("Bt601_525", "AcesCct").
std::string_view case_name(Primaries v);
std::string_view case_name(TransferFunction v);
std::string_view case_name(MatrixCoefficients v);
std::string_view case_name(SignalRange v);
std::string_view case_name(BlendSpace v);

// "ColourSpace { primaries: Bt709, transfer: Bt1886, matrix: Bt709, range: Limited }"
std::string debug(const ColourSpace& cs);
std::string debug(const WorkingSpace& ws);

}  // namespace te_image::colour
