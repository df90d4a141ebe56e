/*
 * Runs frames through a supplied 3D table at full strength. Creation refuses a wrong version
 * first, then an unknown input key, then an unknown output key, and OcioError turns the refusal
 * into readable text. The from and to names and the two working spaces do not affect the pixels in
 * render; they serve debug and the fingerprint.
 */
#include "te_fx/colour/ocio.hpp"

#include <fmt/format.h>

#include "common.hpp"
#include "te_fx/messages.hpp"

namespace te_fx::colour::ocio {

std::string OcioError::display() const {
  if (const auto* v = std::get_if<Version>(&value))
    return fmt::format("{}talvo.colour.ocio{}{}{}{}", messages::ocio_version_prefix, messages::ocio_version_middle,
                       v->given, messages::ocio_version_suffix, v->supported);
  // std::get throws if value holds another alternative, so a third kind of error needs its own
  // branch above.
  const auto& u = std::get<UnknownSpace>(value);
  // The listed keys come from the same space_keys that lut::space searches, so message and lookup
  // stay in step.
  return fmt::format("{}{}{}{}{}{}", messages::space_prefix, u.parameter, messages::space_equals, u.key,
                     messages::space_known, fmt::join(lut::space_keys, messages::space_separator));
}

std::expected<Ocio, OcioError> Ocio::make(te_types::id::NodeId id, std::uint32_t version, Table table,
                                          te_types::content::ContentHash source, std::string from, std::string to,
                                          std::string input_key, std::string output_key) {
  if (version != effect::version_one) return std::unexpected(OcioError{OcioError::Version{version, effect::version_one}});
  auto input = lut::space(input_key);
  // The parameter name tells the two keys apart in the message. If both are unknown, just the
  // input is reported.
  if (!input) return std::unexpected(OcioError{OcioError::UnknownSpace{"input", std::move(input_key)}});
  auto output = lut::space(output_key);
  if (!output) return std::unexpected(OcioError{OcioError::UnknownSpace{"output", std::move(output_key)}});
  Ocio o;
  o.id_ = id;
  o.table_ = std::move(table);
  o.source_ = source;
  o.from_ = std::move(from);
  o.to_ = std::move(to);
  o.input_ = *input;
  o.output_ = *output;
  o.input_key_ = std::move(input_key);
  o.output_key_ = std::move(output_key);
  return o;
}

std::string Ocio::debug() const {
  return fmt::format(
      "Ocio {{ id: {}, table: {} points, source: {}, from: {}, to: {}, input: {}, output: {}, input_key: {}, "
      "output_key: {} }}",
      id_.to_string(), table_->size, source_.to_string(), from_, to_, te_image::colour::debug(input_),
      te_image::colour::debug(output_), input_key_, output_key_);
}

void Ocio::fingerprint(kernel::Fingerprinter& fp) const {
  fp.tag(kind_name()).u64(effect::version_one).tag(source_.to_string()).tag(from_).tag(to_).tag(input_key_).tag(
      output_key_);
}

std::expected<kernel::Frame, kernel::ImageError> Ocio::render(const kernel::Request& request) const {
  auto in = detail::current(request);
  if (!in) return std::unexpected(in.error());
  // Passing exactly 1.0f picks the branch of apply_row that stores table values without blending.
  return detail::each_row(**in, request, [&](std::uint32_t, std::span<float> row) { lut::apply_row(*table_, row, 1.0f); });
}

}  // namespace te_fx::colour::ocio
