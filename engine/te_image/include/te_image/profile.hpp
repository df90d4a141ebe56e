/*
 * Holds the settings a project renders with and the error for changing a unit after it is frozen.
 * The units_frozen flag is plain data and blocks no write by itself, so code that edits a profile
 * has to test it and report a ProfileError. Policies and units also have text forms, through token
 * and unit_name.
 */
#pragma once
// The project's render profile and the error of changing a frozen unit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "te_image/colour.hpp"
#include "te_image/size.hpp"
#include "te_time/rational.hpp"
#include "te_types/channels.hpp"

namespace te_image::profile {

enum class WorkspacePolicy : std::uint8_t { Ask = 0, Raise = 1, Leave = 2 };

std::string_view token(WorkspacePolicy p);  // "ask", "raise", "leave"
std::optional<WorkspacePolicy> policy_from_token(std::string_view text);

struct Profile {
  size::Size size{};
  te_time::rational::Rational frame_rate = te_time::rational::Rational::constant(25, 1);
  std::uint32_t sample_rate = 48000;
  WorkspacePolicy workspace_policy = WorkspacePolicy::Ask;
  colour::ColourSpace delivery{};
  // Two mask bits are set, which selects two channels.
  te_types::channels::ChannelLayout bus = te_types::channels::ChannelLayout::from_mask(0b11);
  colour::WorkingSpace working_space{};
  colour::BlendSpace blend_space = colour::BlendSpace::Working;
  bool units_frozen = false;

  // Compares units_frozen too, so profiles with equal settings differ once one of them is frozen.
  bool operator==(const Profile&) const = default;
};

enum class ProfileUnit : std::uint8_t { FrameRate = 0, SampleRate = 1 };

std::string_view unit_name(ProfileUnit unit);  // the unit's Polish name

struct UnitsFrozen {
  ProfileUnit unit = ProfileUnit::FrameRate;
  bool operator==(const UnitsFrozen&) const = default;
};

struct ProfileError {
  UnitsFrozen value{};

  ProfileError() = default;
  ProfileError(UnitsFrozen e) : value(e) {}  // NOLINT: the one case converts implicitly

  bool operator==(const ProfileError&) const = default;
  std::string display() const;
  // "UnitsFrozen { unit: FrameRate }"
  std::string debug() const;
};

}  // namespace te_image::profile
