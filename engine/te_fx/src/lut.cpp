/*
 * Sends a frame's pixels through a 3D lookup table and blends the result with the original by an
 * amount that can change over time. Creation checks the version, then turns a text key into a
 * primaries and transfer pair; debug prints both forms, while the fingerprint takes the key.
 * Rendering fetches the incoming frame, samples the amount at the request time and hands rows to
 * apply_row, which the OCIO effect calls too.
 */
#include "te_fx/colour/lut.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common.hpp"

namespace te_fx::colour::lut {

using te_image::colour::Primaries;
using te_image::colour::TransferFunction;

std::optional<WorkingSpace> space(std::string_view key) {
  // Paired by index with space_keys, so both lists must keep the same order and length; the loop
  // below is bounded by space_keys, not by this array.
  static constexpr WorkingSpace spaces[] = {
      {Primaries::Bt709, TransferFunction::Bt1886},    {Primaries::Bt709, TransferFunction::Srgb},
      {Primaries::Bt709, TransferFunction::Linear},    {Primaries::DisplayP3, TransferFunction::Srgb},
      {Primaries::DciP3, TransferFunction::Bt1886},    {Primaries::Bt2020, TransferFunction::Pq},
      {Primaries::Bt2020, TransferFunction::Hlg},      {Primaries::AcesAp1, TransferFunction::AcesCct},
      {Primaries::AcesAp0, TransferFunction::Linear},
  };
  for (std::size_t i = 0; i < space_keys.size(); ++i)
    if (space_keys[i] == key) return spaces[i];
  return std::nullopt;
}

std::expected<Lut, Refusal> Lut::make(te_types::id::NodeId id, std::uint32_t version, Table table,
                                      te_types::content::ContentHash source, std::string space_key,
                                      Animated<double> amount) {
  if (auto ok = effect::check_version(version, effect::version_one); !ok) return std::unexpected(ok.error());
  auto ws = space(space_key);
  if (!ws) return std::unexpected(UnknownSpace{std::move(space_key)});
  return Lut(id, std::move(table), source, *ws, std::move(space_key), std::move(amount));
}

std::string Lut::debug() const {
  return fmt::format("Lut {{ id: {}, table: {} points, source: {}, space: {}, space_key: {}, amount: {} }}",
                     id_.to_string(), table_->size, source_.to_string(), te_image::colour::debug(space_), space_key_,
                     effect::debug(amount_));
}

void Lut::fingerprint(kernel::Fingerprinter& fp) const {
  // The table enters through its source hash rather than its points.
  fp.tag(kind_name()).u64(effect::version_one).tag(source_.to_string()).tag(space_key_);
  amount_.fingerprint(fp);
}

void apply_row(const te_image::lut::Lut3d& table, std::span<float> row, float a) {
  for (std::size_t p = 0; p < row.size(); p += 4) {
    const auto l = table.apply(row[p], row[p + 1], row[p + 2]);
    // At a == 1 the table value is stored directly, avoiding rounding in the blend. With a = 0.25,
    // input 0.4 and table 0.8 the result is 0.5. The fourth float of the pixel is untouched.
    for (int k = 0; k < 3; ++k) row[p + k] = a == 1.0f ? l[k] : row[p + k] + (l[k] - row[p + k]) * a;
  }
}

std::expected<kernel::Frame, kernel::ImageError> Lut::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  const float a = detail::narrow(std::clamp(amount_.sample(request.time), 0.0, 1.0));
  if (a == 0.0f) return **in;
  return detail::each_row(**in, request, [&](std::uint32_t, std::span<float> row) { apply_row(*table_, row, a); });
}

}  // namespace te_fx::colour::lut
