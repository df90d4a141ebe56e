#pragma once
// The log of applied changes that the engine interface hands out as records.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "te_timeline/command.hpp"
#include "te_timeline/error.hpp"
#include "te_timeline/model.hpp"
#include "te_types/id.hpp"

namespace te_timeline::journal {

using command::Command;
using command::CommandKind;
using error::ObjectRef;
using source::Locality;

// The editing device: "dev_" + ULID; DeviceId::generate() makes a fresh one.
using DeviceId = te_types::id::DeviceId;

// Commands are immutable once recorded; the history and the journal share them.
using SharedCommand = std::shared_ptr<const Command>;

struct Payload {
    SharedCommand command;
    SharedCommand inverse;
};

struct JournalRecord {
    DeviceId device;
    std::vector<ObjectRef> objects;
    std::uint64_t seq = 0;
    Locality locality = Locality::Unrestricted;
    CommandKind kind{};
    std::optional<Payload> payload;
};

struct Journal {
    DeviceId device;
    std::vector<JournalRecord> records;
    std::uint64_t seq = 0;

    explicit Journal(DeviceId d) : device(d) {}

    const JournalRecord& append(SharedCommand command, SharedCommand inverse, Locality locality);
};

// device-only when the command names a device-only source, directly or through a clip that plays one.
Locality locality_of(const model::Project& project, const Command& command);

}  // namespace te_timeline::journal
