/*
 * Maps workspace policies to text tokens and back through one shared table, and builds the display
 * and debug strings of the frozen-units error.
 */
#include "te_image/profile.hpp"

#include <array>

#include "te_image/messages.hpp"

namespace te_image::profile {

namespace {
// Indexed by the numeric value of WorkspacePolicy, so the order must follow the enum; token throws
// std::out_of_range for a value past 2.
constexpr std::array<std::string_view, 3> policy_tokens = {"ask", "raise", "leave"};
}

std::string_view token(WorkspacePolicy p) { return policy_tokens.at(static_cast<std::size_t>(p)); }

std::optional<WorkspacePolicy> policy_from_token(std::string_view text) {
  for (std::size_t i = 0; i < policy_tokens.size(); ++i)
    if (policy_tokens[i] == text) return static_cast<WorkspacePolicy>(i);
  return std::nullopt;
}

std::string_view unit_name(ProfileUnit unit) {
  return unit == ProfileUnit::FrameRate ? messages::unit_frame_rate : messages::unit_sample_rate;
}

std::string ProfileError::display() const {
  std::string out(unit_name(value.unit));
  out += messages::units_frozen_suffix;
  return out;
}

std::string ProfileError::debug() const {
  return value.unit == ProfileUnit::FrameRate ? "UnitsFrozen { unit: FrameRate }" : "UnitsFrozen { unit: SampleRate }";
}

}  // namespace te_image::profile
