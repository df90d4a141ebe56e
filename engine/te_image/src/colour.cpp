/*
 * Maps the colour enums to text and numeric codes and back, and supplies the chromaticities and
 * luma weights that belong to them. Everything rests on one convention: an enumerator's numeric
 * value is its index into the tables and also its external code. The public functions are thin
 * wrappers that pair an enum with its table or count and leave the work to three small templates.
 * The debug functions build on the case names.
 */
#include "te_image/colour.hpp"

#include <fmt/format.h>

namespace te_image::colour {

namespace {

// Entries follow the enumerator values, and primaries_cases and chroma use the same order, so a
// new entry must go at the same position in all three.
constexpr std::array<std::string_view, 8> primaries_names = {
    "bt709", "bt601-525", "bt601-625", "bt2020", "dci-p3", "display-p3", "aces-ap1", "aces-ap0"};
constexpr std::array<std::string_view, 8> primaries_cases = {
    "Bt709", "Bt601_525", "Bt601_625", "Bt2020", "DciP3", "DisplayP3", "AcesAp1", "AcesAp0"};
constexpr std::array<std::string_view, 6> transfer_names = {"bt1886", "srgb", "linear", "pq", "hlg", "acescct"};
constexpr std::array<std::string_view, 6> transfer_cases = {"Bt1886", "Srgb", "Linear", "Pq", "Hlg", "AcesCct"};
constexpr std::array<std::string_view, 4> matrix_names = {"bt709", "bt601", "bt2020-ncl", "identity"};
constexpr std::array<std::string_view, 4> matrix_cases = {"Bt709", "Bt601", "Bt2020Ncl", "Identity"};
constexpr std::array<std::string_view, 2> range_names = {"limited", "full"};
constexpr std::array<std::string_view, 2> range_cases = {"Limited", "Full"};
constexpr std::array<std::string_view, 2> blend_names = {"working", "linear"};
constexpr std::array<std::string_view, 2> blend_cases = {"Working", "Linear"};

// Each row holds x, y pairs for red, green, blue and white. The dci-p3 and display-p3 rows differ
// only in their white point, and the last row has a negative blue y, so users can't assume
// coordinates within 0..1.
constexpr std::array<Chromaticities, 8> chroma = {{
    {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329},
    {0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329},
    {0.64, 0.33, 0.29, 0.60, 0.15, 0.06, 0.3127, 0.329},
    {0.708, 0.292, 0.17, 0.797, 0.131, 0.046, 0.3127, 0.329},
    {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.314, 0.351},
    {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329},
    {0.713, 0.293, 0.165, 0.83, 0.128, 0.044, 0.32168, 0.33767},
    {0.7347, 0.2653, 0.0, 1.0, 0.0001, -0.077, 0.32168, 0.33767},
}};

// The match is exact and case-sensitive, and the index found becomes the enumerator. Unknown or
// empty text gives nullopt.
template <class E, std::size_t N>
std::optional<E> find_name(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

// N can't be deduced, so callers state it. The range check comes before the cast, so an
// out-of-range code never becomes an enum value.
template <class E, std::size_t N>
std::optional<E> from_code(std::uint32_t code) {
  if (code >= N) return std::nullopt;
  return static_cast<E>(code);
}

// The lookup is bounds-checked: a value beyond the table throws std::out_of_range. The views point
// at string literals and stay valid for the whole run.
template <std::size_t N, class E>
std::string_view at(const std::array<std::string_view, N>& names, E v) {
  return names.at(static_cast<std::size_t>(v));
}

}  // namespace

const Chromaticities& chromaticities(Primaries p) { return chroma.at(static_cast<std::size_t>(p)); }

// Gives the red and blue weights; green is what remains of 1, for Bt709 1 - 0.2126 - 0.0722 =
// 0.7152.
LumaWeights luma_weights(MatrixCoefficients m) {
  switch (m) {
    case MatrixCoefficients::Bt709: return {0.2126, 0.0722};
    case MatrixCoefficients::Bt601: return {0.299, 0.114};
    case MatrixCoefficients::Bt2020Ncl: return {0.2627, 0.0593};
    // Identity mixes no luma, so it leaves the switch and gets the zero pair.
    case MatrixCoefficients::Identity: break;
  }
  return {0.0, 0.0};
}

// These spellings are the ones the *_from_name functions accept, so a name survives the round
// trip.
std::string_view name(Primaries v) { return at(primaries_names, v); }
std::string_view name(TransferFunction v) { return at(transfer_names, v); }
std::string_view name(MatrixCoefficients v) { return at(matrix_names, v); }
std::string_view name(SignalRange v) { return at(range_names, v); }
std::string_view name(BlendSpace v) { return at(blend_names, v); }

// Used for debug text; the *_from_name functions reject these spellings, as "Bt709" differs from
// "bt709".
std::string_view case_name(Primaries v) { return at(primaries_cases, v); }
std::string_view case_name(TransferFunction v) { return at(transfer_cases, v); }
std::string_view case_name(MatrixCoefficients v) { return at(matrix_cases, v); }
std::string_view case_name(SignalRange v) { return at(range_cases, v); }
std::string_view case_name(BlendSpace v) { return at(blend_cases, v); }

std::optional<Primaries> primaries_from_name(std::string_view t) { return find_name<Primaries>(primaries_names, t); }
std::optional<TransferFunction> transfer_from_name(std::string_view t) {
  return find_name<TransferFunction>(transfer_names, t);
}
std::optional<MatrixCoefficients> matrix_from_name(std::string_view t) {
  return find_name<MatrixCoefficients>(matrix_names, t);
}
std::optional<SignalRange> range_from_name(std::string_view t) { return find_name<SignalRange>(range_names, t); }
std::optional<BlendSpace> blend_space_from_name(std::string_view t) { return find_name<BlendSpace>(blend_names, t); }

// Each count must equal the length of the matching name table: code 7 is the last valid one here,
// and 8 gives nullopt.
std::optional<Primaries> primaries_from_code(std::uint32_t c) { return from_code<Primaries, 8>(c); }
std::optional<TransferFunction> transfer_from_code(std::uint32_t c) { return from_code<TransferFunction, 6>(c); }
std::optional<MatrixCoefficients> matrix_from_code(std::uint32_t c) { return from_code<MatrixCoefficients, 4>(c); }
std::optional<SignalRange> range_from_code(std::uint32_t c) { return from_code<SignalRange, 2>(c); }
std::optional<BlendSpace> blend_space_from_code(std::uint32_t c) { return from_code<BlendSpace, 2>(c); }

// Doubled braces print as single ones, giving for example "ColourSpace { primaries: Bt709,
// transfer: Srgb, matrix: Identity, range: Full }".
std::string debug(const ColourSpace& cs) {
  return fmt::format("ColourSpace {{ primaries: {}, transfer: {}, matrix: {}, range: {} }}", case_name(cs.primaries),
                     case_name(cs.transfer), case_name(cs.matrix), case_name(cs.range));
}

std::string debug(const WorkingSpace& ws) {
  return fmt::format("WorkingSpace {{ primaries: {}, transfer: {} }}", case_name(ws.primaries),
                     case_name(ws.transfer));
}

}  // namespace te_image::colour
