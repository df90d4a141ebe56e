/*
 * Turns an image error, held as a variant of small structs, into two kinds of text: a readable
 * message assembled from the fixed pieces in messages, and a debug form that names the case and
 * its fields. Both visit the same variant with one lambda per case, so a new alternative needs a
 * matching lambda in each before the code compiles. Formats appear by display name in the message
 * and by case name in the debug form.
 */
#include "te_image/error.hpp"

#include <fmt/format.h>

#include "te_image/messages.hpp"

namespace te_image::error {

namespace {

// Peels decimal digits off the low end and puts each at the front, so 120 builds as "0", "20",
// "120". Zero is answered first because the loop would not run for it and the text would be empty.
std::string u128_text(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return out;
}

std::string size_text(Size s) { return fmt::format("{}{}{}", s.width, messages::times_sign, s.height); }

// Inherits from each lambda passed in and pulls their call operators into one overload set, so
// std::visit can pick the lambda by the type of the alternative held.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// The lambdas all return std::string because std::visit needs one common return type, hence the
// explicit conversions of the fixed messages. The message pieces are passed as arguments, not as
// the format string, so a brace inside them is printed as it stands.
std::string ImageError::display() const {
  namespace m = messages;
  return std::visit(
      Overload{
          [](const ZeroDimension&) { return std::string(m::zero_dimension); },
          [](const DimensionTooLarge& e) {
            return fmt::format("{}{}{}{}", m::dimension_prefix, e.value, m::dimension_ceiling, e.ceiling);
          },
          [](const OddDimension& e) {
            return fmt::format("{}{}{}{}{}", m::odd_prefix, format::display(e.format), m::odd_middle,
                               size_text(e.size), m::odd_suffix);
          },
          [](const FrameTooLarge& e) {
            return fmt::format("{}{}{}", m::frame_too_large_prefix, u128_text(e.bytes), m::frame_too_large_suffix);
          },
          [](const NoSuchPlane& e) { return fmt::format("{}{}{}{}", m::plane_prefix, e.index, m::plane_middle, e.planes); },
          [](const NoSuchRow& e) { return fmt::format("{}{}{}{}", m::row_prefix, e.index, m::row_middle, e.rows); },
          [](const WrongSampleType& e) {
            return fmt::format("{}{}{}{}", m::sample_prefix, format::display(e.format), m::sample_middle, e.wanted);
          },
          [](const NotOnCpu&) { return std::string(m::not_on_cpu); },
          [](const UnsupportedFormat& e) {
            return fmt::format("{}{}{}{}", m::unsupported_prefix, format::display(e.format), m::unsupported_middle,
                               e.wanted);
          },
          [](const InvalidParameter& e) { return fmt::format("{}{}{}", m::parameter_prefix, e.what, m::parameter_suffix); },
          [](const SizeMismatch& e) {
            return fmt::format("{}{}{}{}{}", m::mismatch_prefix, size_text(e.left), m::mismatch_middle,
                               size_text(e.right), m::mismatch_suffix);
          },
          [](const Time& e) { return std::string(te_time::time::message(e.error)); },
      },
      value);
}

std::string ImageError::debug() const {
  return std::visit(
      Overload{
          [](const ZeroDimension&) { return std::string("ZeroDimension"); },
          [](const DimensionTooLarge& e) {
            // Doubled braces are fmt's escape for literal ones: value 9000 with ceiling 8192 gives
            // DimensionTooLarge { value: 9000, ceiling: 8192 }.
            return fmt::format("DimensionTooLarge {{ value: {}, ceiling: {} }}", e.value, e.ceiling);
          },
          [](const OddDimension& e) {
            return fmt::format("OddDimension {{ format: {}, size: {} }}", format::case_name(e.format),
                               size::debug(e.size));
          },
          [](const FrameTooLarge& e) { return fmt::format("FrameTooLarge {{ bytes: {} }}", u128_text(e.bytes)); },
          [](const NoSuchPlane& e) { return fmt::format("NoSuchPlane {{ index: {}, planes: {} }}", e.index, e.planes); },
          [](const NoSuchRow& e) { return fmt::format("NoSuchRow {{ index: {}, rows: {} }}", e.index, e.rows); },
          [](const WrongSampleType& e) {
            return fmt::format("WrongSampleType {{ format: {}, wanted: \"{}\" }}", format::case_name(e.format), e.wanted);
          },
          [](const NotOnCpu&) { return std::string("NotOnCpu"); },
          [](const UnsupportedFormat& e) {
            return fmt::format("UnsupportedFormat {{ format: {}, wanted: \"{}\" }}", format::case_name(e.format),
                               e.wanted);
          },
          [](const InvalidParameter& e) { return fmt::format("InvalidParameter {{ what: \"{}\" }}", e.what); },
          [](const SizeMismatch& e) {
            return fmt::format("SizeMismatch {{ left: {}, right: {} }}", size::debug(e.left), size::debug(e.right));
          },
          [](const Time& e) { return fmt::format("Time {{ error: {} }}", te_time::time::debug_name(e.error)); },
      },
      value);
}

}  // namespace te_image::error
