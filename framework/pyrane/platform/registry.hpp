#pragma once
// The dependency registry with asynchronous singletons. An entry is stored before its builder
// starts, so a service whose own initialisation asks the registry for something never races its
// own registration.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "pyrane/core/task.hpp"

namespace pyrane::platform {

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Lifetime { preResolved, eagerAsync, lazyAsync, lazy };

class DependencyRegistry {
public:
    template <class T>
    using AsyncBuilder = std::function<core::Task<std::shared_ptr<T>>()>;
    template <class T>
    using SyncBuilder = std::function<std::shared_ptr<T>()>;

    explicit DependencyRegistry(core::EventLoop& on = core::loop()) : loop_(&on) {}
    DependencyRegistry(const DependencyRegistry&) = delete;
    DependencyRegistry& operator=(const DependencyRegistry&) = delete;

    // Runs the builder now; the returned task finishes when the object is built.
    template <class T>
    core::Task<void> registerPreResolved(AsyncBuilder<T> builder) {
        return add(key<T>(), Lifetime::preResolved, erase(std::move(builder)), {});
    }
    // Starts the builder right after the entry is stored, without waiting for it.
    template <class T>
    void registerEagerAsync(AsyncBuilder<T> builder) {
        add(key<T>(), Lifetime::eagerAsync, erase(std::move(builder)), {});
    }
    // Builds at the first request; later requests share the one instance.
    template <class T>
    void registerLazyAsync(AsyncBuilder<T> builder) {
        add(key<T>(), Lifetime::lazyAsync, erase(std::move(builder)), {});
    }
    template <class T>
    void registerLazy(SyncBuilder<T> builder) {
        add(key<T>(), Lifetime::lazy, {}, [b = std::move(builder)]() -> std::shared_ptr<void> { return b(); });
    }

    // The instance of T, waiting while it is built; fails with RegistryError when T is not
    // registered and with the builder's error when building failed.
    template <class T>
    core::Task<std::shared_ptr<T>> get() {
        auto any = co_await resolve(key<T>());
        co_return std::static_pointer_cast<T>(any);
    }
    template <class T>
    bool isRegistered() const {
        return entries_.contains(key<T>().type);
    }
    // True once the instance exists.
    template <class T>
    bool isReady() const {
        auto it = entries_.find(key<T>().type);
        return it != entries_.end() && it->second.instance != nullptr;
    }

private:
    struct Entry {
        Lifetime lifetime;
        std::function<core::Task<std::shared_ptr<void>>()> asyncBuilder;
        std::function<std::shared_ptr<void>()> syncBuilder;
        core::Task<std::shared_ptr<void>> building;
        std::shared_ptr<void> instance;
        std::string name;
    };
    struct Key {
        std::type_index type;
        const char* name;
    };
    template <class T>
    static Key key() {
        return Key{std::type_index(typeid(T)), typeid(T).name()};
    }
    template <class T>
    static std::function<core::Task<std::shared_ptr<void>>()> erase(AsyncBuilder<T> builder) {
        return [b = std::move(builder)]() -> core::Task<std::shared_ptr<void>> {
            std::shared_ptr<void> built = co_await b();
            co_return built;
        };
    }

    core::Task<void> add(Key k, Lifetime lifetime, std::function<core::Task<std::shared_ptr<void>>()> asyncBuilder,
                         std::function<std::shared_ptr<void>()> syncBuilder);
    core::Task<std::shared_ptr<void>> resolve(Key k);
    core::Task<std::shared_ptr<void>> start(std::type_index type);

    core::EventLoop* loop_;
    std::unordered_map<std::type_index, Entry> entries_;
};

}  // namespace pyrane::platform
