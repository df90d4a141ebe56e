#include "te_timeline/journal.hpp"

namespace te_timeline::journal {

const JournalRecord& Journal::append(SharedCommand command, SharedCommand inverse, Locality locality) {
    CommandKind kind = command->kind();
    auto objects = command::objects(*command);
    seq = seq + 1;
    records.push_back(JournalRecord{device, std::move(objects), seq, locality, kind,
                                    Payload{std::move(command), std::move(inverse)}});
    return records.back();
}

Locality locality_of(const model::Project& project, const Command& command) {
    auto device_only = [&](const te_types::id::SourceId& id) {
        const auto* s = project.media_pool.get(id);
        return s && s->locality == Locality::DeviceOnly;
    };
    for (const auto& r : command::objects(command)) {
        if (const auto* sid = std::get_if<te_types::id::SourceId>(&r.value)) {
            if (device_only(*sid)) return Locality::DeviceOnly;
        } else if (const auto* cid = std::get_if<te_types::id::ClipId>(&r.value)) {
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
