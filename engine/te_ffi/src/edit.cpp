/*
 * Applies command batches to a project and its history, takes undo and redo steps, and turns the
 * outcome into JSON for the caller. Each applied command yields an invalidation with two halves.
 * The compute half goes back at once through compute_json, while the view half is gathered in the
 * project's Ring until it is collected. The functions that take a model directly do no locking;
 * step takes the write lock itself.
 */
#include "te_ffi/edit.hpp"

#include <nlohmann/json.hpp>

#include "te_ffi/error.hpp"
#include "te_ffi/memory.hpp"
#include "te_ffi/project.hpp"
#include "te_ffi/time.hpp"

namespace te_ffi::edit {

// Gives up the individual entries for one flag that asks for a full re-read. The flag stays set,
// and absorb adds nothing more, until the ring is replaced by a fresh one.
void Ring::collapse() {
  touched.clear();
  gone.clear();
  rebuild = true;
}

void Ring::absorb(const ViewInvalidation& view) {
  if (rebuild) return;
  for (const auto& [ref, revision] : view.touched) {
    // An object sits in only one of the two sets: touching it takes it out of gone, and removing
    // it takes it out of touched.
    gone.erase(ref);
    touched.insert_or_assign(ref, revision);
  }
  for (const auto& ref : view.gone) {
    touched.erase(ref);
    gone.insert(ref);
  }
  // Checked once the whole view is in. Exactly ring_capacity entries are still kept; one more
  // collapses the ring.
  if (touched.size() + gone.size() > ring_capacity) collapse();
}

Outcome apply_batch(te_timeline::model::Project& project, te_timeline::history::History& history,
                    std::vector<te_timeline::command::Command> commands) {
  std::vector<te_timeline::command::Applied> list;
  list.reserve(commands.size());
  // A refused batch leaves the project, its revision and stamps, the history and the journal exactly as
  // they were; one command has nothing to take back.
  std::optional<te_timeline::command::Snapshot> before;
  // The snapshot is taken only for two or more commands, which spares a single edit its cost.
  if (commands.size() > 1) before.emplace(project);
  const std::size_t undo_depth = history.undo_entries.size();
  const std::size_t records = history.journal.records.size();
  const std::uint64_t seq = history.journal.seq;
  std::vector<te_timeline::history::Entry> redo;
  // The redo list is copied whole, while the undo entries and journal records need only their old
  // lengths, because they are cut back to them.
  if (before) redo = history.redo_entries;
  for (auto& command : commands) {
    // Must come before apply: the project still holds the old state, and the command is moved away
    // on the next line.
    if (before) before->keep(command, project);
    auto applied = history.apply(project, std::move(command));
    if (applied) {
      list.push_back(std::move(*applied));
      continue;
    }
    // A non-empty list means an earlier command went through, so the batch had at least two and
    // the snapshot exists. The refused command itself is not undone here, which relies on
    // history.apply changing nothing when it refuses.
    if (!list.empty()) {
      before->restore(project);
      history.undo_entries.erase(history.undo_entries.begin() + static_cast<std::ptrdiff_t>(undo_depth),
                                 history.undo_entries.end());
      history.redo_entries = std::move(redo);
      history.journal.records.erase(history.journal.records.begin() + static_cast<std::ptrdiff_t>(records),
                                    history.journal.records.end());
      history.journal.seq = seq;
    }
    return Refused{std::move(applied.error())};
  }
  return Applied{std::move(list)};
}

Invalidation merged(const std::vector<te_timeline::command::Applied>& list, std::uint64_t revision_before) {
  Invalidation out;
  std::size_t compute = 0, touched = 0, gone = 0;
  for (const auto& a : list) {
    compute += a.invalidation.compute.size();
    touched += a.invalidation.view.touched.size();
    gone += a.invalidation.view.gone.size();
  }
  out.compute.reserve(compute);
  out.view.touched.reserve(touched);
  out.view.gone.reserve(gone);
  for (const auto& a : list) {
    const auto& i = a.invalidation;
    out.compute.insert(out.compute.end(), i.compute.begin(), i.compute.end());
    out.view.touched.insert(out.view.touched.end(), i.view.touched.begin(), i.view.touched.end());
    out.view.gone.insert(out.view.gone.end(), i.view.gone.begin(), i.view.gone.end());
  }
  // The batch reports the revision of its last command. An empty batch changed nothing and reports
  // the revision it started from.
  out.revision = list.empty() ? revision_before : list.back().invalidation.revision;
  return out;
}

nlohmann::json compute_json(const Invalidation& invalidation) {
  nlohmann::json compute = nlohmann::json::array();
  for (const auto& span : invalidation.compute) {
    nlohmann::json item = nlohmann::json::object();
    item["sequence"] = span.sequence.to_string();
    // Track and range are optional; a missing one leaves its key out instead of writing null.
    if (span.track) item["track"] = span.track->to_string();
    if (span.range) {
      item["range"] = {{"start", time::as_json(time::from_time(span.range->start))},
                       {"duration", time::as_json(time::from_time(span.range->duration))}};
    }
    compute.push_back(std::move(item));
  }
  nlohmann::json out = nlohmann::json::object();
  out["compute"] = std::move(compute);
  out["revision"] = invalidation.revision;
  return out;
}

nlohmann::json object_json(const ObjectRef& ref) {
  static constexpr const char* kinds[] = {"project", "sequence", "track",  "clip",
                                          "marker",  "effect",   "source", "generator"};
  nlohmann::json out = nlohmann::json::object();
  // The variant's index picks the name, so the table must follow the order of ObjectRef's
  // alternatives. Index 0, the project, gets an empty id.
  out["kind"] = kinds[ref.index()];
  out["id"] = ref.index() == 0 ? std::string() : ref.display();
  return out;
}

TeStatus hand_over(const nlohmann::json& value, TeBytes* out) {
  std::string text;
  try {
    text.reserve(128);
    text = value.dump();
  } catch (const nlohmann::json::exception&) {
    return error::note_with(TE_STATUS_INTERNAL, 0, 0, "json");
  }
  *out = memory::bytes_from(text);
  return TE_STATUS_OK;
}

TeStatus step(TeProject& handle, TeBytes* out, bool undo) {
  auto state = project::Held::write(handle);
  const std::uint64_t before = state->project.revision;
  auto taken = undo ? state->history.undo(state->project) : state->history.redo(state->project);
  if (!taken) return error::note_timeline(taken.error());
  nlohmann::json result;
  // Nothing left to undo or redo is a success, with "applied" false, no spans and the revision
  // unchanged.
  if (!*taken) {
    result = {{"applied", false}, {"compute", nlohmann::json::array()}, {"revision", before}};
  } else {
    state->ring.absorb((*taken)->invalidation.view);
    result = compute_json((*taken)->invalidation);
    result["applied"] = true;
  }
  project::Held::forget_compiled(handle);
  // The result is a finished value by now, so the lock is let go before the slower work of writing
  // the text.
  state.release();
  return hand_over(result, out);
}

}  // namespace te_ffi::edit
