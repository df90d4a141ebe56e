#include "te_timeline/history.hpp"

#include "fail.hpp"
#include "te_timeline/messages.hpp"

namespace te_timeline::history {

std::expected<Applied, TimelineError> History::apply(model::Project& project, Command command) {
    if (gesture) return std::unexpected(detail::gesture(messages::gesture_apply));
    if (auto locked = command::locked_track(command, project)) {
        return std::unexpected(TimelineError(error::TrackLocked{detail::ref(locked->first), locked->second}));
    }
    auto revision = project.revision + 1;
    auto result = command::apply_at(command, project, revision);
    if (!result) return std::unexpected(std::move(result.error()));
    project.revision = revision;
    auto locality = journal::locality_of(project, command);
    auto cmd = std::make_shared<const Command>(std::move(command));
    auto inv = std::make_shared<const Command>(result->inverse);
    journal.append(cmd, inv, locality);
    undo_entries.push_back(Entry{std::move(cmd), std::move(inv)});
    redo_entries.clear();
    return result;
}

std::expected<std::optional<Applied>, TimelineError> History::undo(model::Project& project) {
    if (gesture) return std::unexpected(detail::gesture(messages::gesture_undo));
    if (undo_entries.empty()) return std::optional<Applied>();
    Entry entry = std::move(undo_entries.back());
    undo_entries.pop_back();
    auto revision = project.revision + 1;
    auto result = command::apply_at(*entry.inverse, project, revision, command::Mode::Restore);
    if (!result) {
        undo_entries.push_back(std::move(entry));
        return std::unexpected(std::move(result.error()));
    }
    project.revision = revision;
    auto locality = journal::locality_of(project, *entry.inverse);
    journal.append(entry.inverse, std::make_shared<const Command>(result->inverse), locality);
    redo_entries.push_back(std::move(entry));
    return std::optional<Applied>(std::move(*result));
}

std::expected<std::optional<Applied>, TimelineError> History::redo(model::Project& project) {
    if (gesture) return std::unexpected(detail::gesture(messages::gesture_redo));
    if (redo_entries.empty()) return std::optional<Applied>();
    Entry entry = std::move(redo_entries.back());
    redo_entries.pop_back();
    auto revision = project.revision + 1;
    auto result = command::apply_at(*entry.command, project, revision);
    if (!result) {
        redo_entries.push_back(std::move(entry));
        return std::unexpected(std::move(result.error()));
    }
    project.revision = revision;
    auto locality = journal::locality_of(project, *entry.command);
    auto inv = std::make_shared<const Command>(result->inverse);
    journal.append(entry.command, inv, locality);
    undo_entries.push_back(Entry{std::move(entry.command), std::move(inv)});
    return std::optional<Applied>(std::move(*result));
}

void History::forget_redo() {
    if (!redo_entries.empty()) redo_entries.pop_back();
}

}  // namespace te_timeline::history
