#pragma once
// The one door through which the live project is edited: apply, undo, redo, journaled.

#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "te_timeline/command.hpp"
#include "te_timeline/error.hpp"
#include "te_timeline/journal.hpp"
#include "te_timeline/model.hpp"

namespace te_timeline::history {

using command::Applied;
using command::Command;
using error::TimelineError;
using journal::SharedCommand;

struct Entry {
    SharedCommand command;
    SharedCommand inverse;
};

// A gesture in progress (a drag); while one is open, edits from outside it are refused.
struct OpenGesture {};

class History {
public:
    explicit History(journal::DeviceId device) : journal(device) {}

    std::optional<OpenGesture> gesture;
    journal::Journal journal;
    std::vector<Entry> undo_entries;  // oldest first
    std::vector<Entry> redo_entries;  // oldest first

    std::expected<Applied, TimelineError> apply(model::Project& project, Command command);
    std::expected<std::optional<Applied>, TimelineError> undo(model::Project& project);
    std::expected<std::optional<Applied>, TimelineError> redo(model::Project& project);
    // Drops the newest redo entry, if any.
    void forget_redo();

    std::size_t undo_depth() const { return undo_entries.size(); }
    std::size_t redo_depth() const { return redo_entries.size(); }
};

}  // namespace te_timeline::history
