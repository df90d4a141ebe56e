#pragma once
// Provider lookup for views: every view has a Context whose parent is the view around it; a value
// provided on a context is found by every view below it.
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace pyrane::core {

class ProviderNotFound : public std::runtime_error {
public:
    explicit ProviderNotFound(const std::string& type)
        : std::runtime_error("no provider of " + type + " above this context") {}
};

class Context {
public:
    explicit Context(const Context* parent = nullptr) : parent_(parent) {}
    ~Context() { *alive_ = false; }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const Context* parent() const { return parent_; }
    void setParent(const Context* parent) { parent_ = parent; }

    template <class T>
    void provide(std::shared_ptr<T> value) {
        values_[std::type_index(typeid(T))] = std::move(value);
    }
    // The nearest value of type T at or above this context, or null.
    template <class T>
    T* find() const {
        for (const Context* c = this; c; c = c->parent_) {
            auto it = c->values_.find(std::type_index(typeid(T)));
            if (it != c->values_.end()) return static_cast<T*>(it->second.get());
        }
        return nullptr;
    }
    template <class T>
    std::shared_ptr<T> findShared() const {
        for (const Context* c = this; c; c = c->parent_) {
            auto it = c->values_.find(std::type_index(typeid(T)));
            if (it != c->values_.end()) return std::static_pointer_cast<T>(it->second);
        }
        return nullptr;
    }
    template <class T>
    T& read() const {
        if (T* v = find<T>()) return *v;
        throw ProviderNotFound(typeid(T).name());
    }

    // Liveness of the view owning this context; async steps check it before touching the view.
    std::weak_ptr<bool> liveness() const { return alive_; }
    bool mounted() const { return *alive_; }
    void unmount() { *alive_ = false; }

private:
    const Context* parent_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pyrane::core
