/*
 * Runs commands on a project and keeps what is needed to take them back. apply() executes a
 * command, journals it with its inverse and pushes the pair on the undo stack; undo() runs the
 * inverse and hands the pair to the redo stack; redo() runs the command again and returns it with
 * a fresh inverse. All three refuse to run while a gesture is open. Each successful step, an undo
 * included, raises the project revision and adds a journal record.
 */
#include "te_timeline/history.hpp"

#include "fail.hpp"
#include "te_timeline/messages.hpp"

namespace te_timeline::history {

namespace {

// A record stays on the device when its command or its inverse touches device-only material, whether that
// material is there before the change (a removal), after it, or only inside the payload.
journal::Locality record_locality(journal::Locality before, const model::Project& after, const Command& command,
                                  const Command& inverse) {
    using journal::Locality;
    // The caller worked out before while the old state still existed; the other two checks see the
    // project after the change, where added material can be found.
    if (before == Locality::DeviceOnly || journal::locality_of(after, command) == Locality::DeviceOnly ||
        journal::locality_of(after, inverse) == Locality::DeviceOnly) {
        return Locality::DeviceOnly;
    }
    return Locality::Unrestricted;
}

}  // namespace

std::expected<Applied, TimelineError> History::apply(model::Project& project, Command command) {
    if (gesture) return std::unexpected(detail::gesture(messages::gesture_apply));
    // Checked before anything changes, so a command refused for a locked track leaves the project,
    // the journal and both stacks alone.
    if (auto locked = command::locked_track(command, project)) {
        return std::unexpected(TimelineError(error::TrackLocked{detail::ref(locked->first), locked->second}));
    }
    // Has to be read before the command runs: once a removal is done, the project can no longer
    // say where the removed clip's material was.
    auto before = journal::locality_of(project, command);
    auto revision = project.revision + 1;
    // The new revision is passed in but stored in the project only on success, so a failed command
    // uses up no number. From revision 7, an apply, an undo and a redo give 8, 9 and 10; the
    // number does not go back.
    auto result = command::apply_at(command, project, revision);
    if (!result) return std::unexpected(std::move(result.error()));
    project.revision = revision;
    auto locality = record_locality(before, project, command, result->inverse);
    // The command is moved only now, because the locality check above still reads it. The journal
    // and the undo entry then share one immutable copy.
    auto cmd = std::make_shared<const Command>(std::move(command));
    // Copied rather than moved, since the caller also receives the inverse in the result.
    auto inv = std::make_shared<const Command>(result->inverse);
    journal.append(cmd, inv, locality);
    undo_entries.push_back(Entry{std::move(cmd), std::move(inv)});
    // A new edit makes the undone steps meaningless, as they were recorded against a state that no
    // longer follows.
    redo_entries.clear();
    return result;
}

std::expected<std::optional<Applied>, TimelineError> History::undo(model::Project& project) {
    if (gesture) return std::unexpected(detail::gesture(messages::gesture_undo));
    // Nothing to undo is not an error: the caller gets an empty optional.
    if (undo_entries.empty()) return std::optional<Applied>();
    Entry entry = std::move(undo_entries.back());
    undo_entries.pop_back();
    auto before = journal::locality_of(project, *entry.inverse);
    auto revision = project.revision + 1;
    // Restore mode marks this as putting back an earlier state; apply() and redo() use the default
    // mode.
    auto result = command::apply_at(*entry.inverse, project, revision, command::Mode::Restore);
    if (!result) {
        // The entry goes back on top, so a failed undo leaves the stack as it was and can be tried
        // again.
        undo_entries.push_back(std::move(entry));
        return std::unexpected(std::move(result.error()));
    }
    project.revision = revision;
    auto locality = record_locality(before, project, *entry.inverse, result->inverse);
    // The roles swap in the journal: the inverse is the command that ran, and its own inverse is
    // what would reverse the undo.
    journal.append(entry.inverse, std::make_shared<const Command>(result->inverse), locality);
    redo_entries.push_back(std::move(entry));
    return std::optional<Applied>(std::move(*result));
}

std::expected<std::optional<Applied>, TimelineError> History::redo(model::Project& project) {
    if (gesture) return std::unexpected(detail::gesture(messages::gesture_redo));
    if (redo_entries.empty()) return std::optional<Applied>();
    Entry entry = std::move(redo_entries.back());
    redo_entries.pop_back();
    auto before = journal::locality_of(project, *entry.command);
    auto revision = project.revision + 1;
    auto result = command::apply_at(*entry.command, project, revision);
    if (!result) {
        redo_entries.push_back(std::move(entry));
        return std::unexpected(std::move(result.error()));
    }
    project.revision = revision;
    auto locality = record_locality(before, project, *entry.command, result->inverse);
    auto inv = std::make_shared<const Command>(result->inverse);
    journal.append(entry.command, inv, locality);
    // The old inverse is replaced by the one just computed, because it must match the state this
    // run started from.
    undo_entries.push_back(Entry{std::move(entry.command), std::move(inv)});
    return std::optional<Applied>(std::move(*result));
}

// Drops only the step that redo() would take next; older redo entries stay.
void History::forget_redo() {
    if (!redo_entries.empty()) redo_entries.pop_back();
}

}  // namespace te_timeline::history
