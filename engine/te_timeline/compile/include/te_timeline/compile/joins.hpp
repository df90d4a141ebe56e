#pragma once
// Transition joins: every transition of a track checked against the clips around it and the
// material they play, giving per clip whether it runs on past its end and how it joins at its start.
#include <optional>
#include <span>
#include <vector>

#include "te_timeline/compile/records.hpp"
#include "te_timeline/model.hpp"

namespace te_timeline::compile {

// What lies under the track being planned.
enum class JoinMode : std::uint8_t {
  Underneath = 0,  // a picture: a picture track above the lowest playing one
  Nothing = 1,     // the lowest playing picture track, or a matte source
  Sound = 2,       // a sound track
};

struct JoinEntry {
  std::optional<RationalTime> outgoing;  // the next clip joins from this one for this long
  std::optional<Join> incoming;
};

// One entry per clip, in clip order.
using JoinPlan = std::vector<JoinEntry>;

// The first problem ends planning.
Made<JoinPlan> plan_joins(const model::Project& project, const model::ClipList& clips, JoinMode mode);

}  // namespace te_timeline::compile
