/*
 * Registers one builder per type and hands out the single instance it makes. add() stores the
 * entry and, depending on the lifetime, awaits the build, posts it to the loop or leaves it to the
 * first resolve(). Asynchronous builds go through start(), whose task is kept in the entry so that
 * several requesters share one build.
 */
#include "pyrane/platform/registry.hpp"

namespace pyrane::platform {

core::Task<void> DependencyRegistry::add(Key k, Lifetime lifetime,
                                         std::function<core::Task<std::shared_ptr<void>>()> asyncBuilder,
                                         std::function<std::shared_ptr<void>()> syncBuilder) {
    // Nothing is ever replaced: a second registration of one type is a programming error.
    if (entries_.contains(k.type)) throw RegistryError(std::string("type already registered: ") + k.name);
    auto& entry = entries_[k.type];
    entry = Entry{lifetime, std::move(asyncBuilder), std::move(syncBuilder), {}, nullptr, k.name};
    if (lifetime == Lifetime::preResolved) {
        // The registration completes only when the instance is built, and a failed build fails it
        // too.
        co_await start(k.type);
    } else if (lifetime == Lifetime::eagerAsync) {
        auto type = k.type;
        loop_->post([this, type] {
            auto& e = entries_.at(type);
            // A resolve() may have started the build before the loop reached this callback; the
            // builder must not run twice.
            if (!e.building.valid() && !e.instance) start(type);
        });
    }
}

core::Task<std::shared_ptr<void>> DependencyRegistry::start(std::type_index type) {
    Entry& entry = entries_.at(type);
    entry.building = entry.asyncBuilder();
    auto building = entry.building;
    // Keep the instance once built, so isReady() and later lookups need no task.
    building.onComplete([this, building, type] {
        if (building.failed()) {
            building.error();  // the failure belongs to the requesters; it is not uncaught
            return;
        }
        entries_.at(type).instance = building.result();
    });
    return building;
}

core::Task<std::shared_ptr<void>> DependencyRegistry::resolve(Key k) {
    auto it = entries_.find(k.type);
    if (it == entries_.end())
        co_return co_await core::Task<std::shared_ptr<void>>::fromError(std::make_exception_ptr(
            RegistryError(std::string("type is not registered in the dependency registry: ") + k.name)));
    Entry& entry = it->second;
    if (entry.instance) co_return entry.instance;
    if (entry.lifetime == Lifetime::lazy) {
        // If the builder throws, `instance` stays null and the next request runs it again.
        entry.instance = entry.syncBuilder();
        co_return entry.instance;
    }
    // A failed build stays in `building`, so later requests receive the same failure and do not
    // start another.
    if (!entry.building.valid()) start(k.type);
    auto building = entry.building;
    co_return co_await building;
}

}  // namespace pyrane::platform
