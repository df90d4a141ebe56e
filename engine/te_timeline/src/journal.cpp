/*
 * Keeps the list of executed commands and decides whether a record may leave the device. append()
 * numbers a command and stores it with its inverse, the objects it touches and its locality.
 * locality_of() finds that locality by looking at the material inside the command and at the
 * objects it names in the project.
 */
#include "te_timeline/journal.hpp"

namespace te_timeline::journal {

const JournalRecord& Journal::append(SharedCommand command, SharedCommand inverse, Locality locality) {
    // Kind and objects are read first, because the command pointer is moved into the record below.
    CommandKind kind = command->kind();
    auto objects = command::objects(*command);
    // Raised before use, so a record carries the number that seq holds afterwards.
    seq = seq + 1;
    records.push_back(JournalRecord{device, std::move(objects), seq, locality, kind,
                                    Payload{std::move(command), std::move(inverse)}});
    return records.back();
}

Locality locality_of(const model::Project& project, const Command& command) {
    auto device_only = [&](const te_types::id::SourceId& id) {
        const auto* s = project.media_pool.get(id);
        // A source that is not in the media pool does not count as device-only.
        return s && s->locality == Locality::DeviceOnly;
    };
    // Material the command carries (clips it adds or puts back) counts as much as what it names.
    auto carries = [&](const model::Clip& clip) {
        const auto* src = std::get_if<te_types::id::SourceId>(&clip.source);
        return src && device_only(*src);
    };
    // A lambda cannot call itself by name, so it receives itself as self; batches inside batches
    // are searched to any depth.
    auto carried = [&](const auto& self, const Command& c) -> bool {
        if (const auto* b = c.get<command::Batch>()) {
            for (const auto& inner : b->commands) {
                if (self(self, inner)) return true;
            }
        } else if (const auto* i = c.get<command::InsertClip>()) {
            return carries(i->clip);
        } else if (const auto* t = c.get<command::AddTrack>()) {
            for (const auto& cl : t->track.clips) {
                if (carries(cl)) return true;
            }
        } else if (const auto* s = c.get<command::AddSequence>()) {
            // An added sequence brings whole tracks along, so each of its clips is checked; one
            // device-only source is enough.
            for (const auto& tr : s->sequence.tracks) {
                for (const auto& cl : tr.clips) {
                    if (carries(cl)) return true;
                }
            }
        }
        return false;
    };
    if (carried(carried, command)) return Locality::DeviceOnly;
    for (const auto& r : command::objects(command)) {
        if (const auto* sid = std::get_if<te_types::id::SourceId>(&r.value)) {
            if (device_only(*sid)) return Locality::DeviceOnly;
        } else if (const auto* cid = std::get_if<te_types::id::ClipId>(&r.value)) {
            // A clip is found only if it is in the project at this moment, which is why the
            // history asks both before and after a change.
            const auto* clip = project.clip(*cid);
            if (clip) {
                if (const auto* src = std::get_if<te_types::id::SourceId>(&clip->source); src && device_only(*src)) {
                    return Locality::DeviceOnly;
                }
            }
        }
    }
    return Locality::Unrestricted;
}

}  // namespace te_timeline::journal
