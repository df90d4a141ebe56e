#pragma once
// Edit batches with rollback, the edit ring of pending view events, and the JSON
// of edit results.

#include <cstdint>
#include <map>
#include <set>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "te_engine.h"
#include "te_timeline/command.hpp"
#include "te_timeline/history.hpp"
#include "te_timeline/invalidation.hpp"
#include "te_timeline/model.hpp"

struct TeProject;

namespace te_ffi::edit {

using te_timeline::error::ObjectRef;
using te_timeline::invalidation::Invalidation;
using te_timeline::invalidation::ViewInvalidation;

inline constexpr std::size_t ring_capacity = 4096;

struct Ring {
  std::map<ObjectRef, te_timeline::version::Revision> touched;
  std::set<ObjectRef> gone;
  bool rebuild = false;

  void absorb(const ViewInvalidation& view);
  // Empties both collections and asks the next take to re-read everything.
  void collapse();
};

struct Applied {
  std::vector<te_timeline::command::Applied> list;
};
struct Refused {
  te_timeline::error::TimelineError error;
};
struct RollbackFailed {};
using Outcome = std::variant<Applied, Refused, RollbackFailed>;

Outcome apply_batch(te_timeline::model::Project& project, te_timeline::history::History& history,
                    std::vector<te_timeline::command::Command> commands);
Invalidation merged(const std::vector<te_timeline::command::Applied>& list, std::uint64_t revision_before);
nlohmann::json compute_json(const Invalidation& invalidation);
// {"id", "kind"}; the project's id is the empty string.
nlohmann::json object_json(const ObjectRef& ref);
// Compact serialisation into *out; INTERNAL "json" and *out untouched when it fails.
TeStatus hand_over(const nlohmann::json& value, TeBytes* out);

// The body of undo (true) and redo (false).
TeStatus step(TeProject& project, TeBytes* out, bool undo);

}  // namespace te_ffi::edit
