#pragma once
// A small map from text to value that keeps insertion order, which is also its order in JSON.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo::bloc::editor {

template <class V>
class OrderedMap {
public:
    using Item = std::pair<std::string, V>;

    const V* find(std::string_view key) const {
        for (const auto& [k, v] : items_)
            if (k == key) return &v;
        return nullptr;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Replaces the value in place, or appends a new entry.
    void set(std::string key, V value) {
        for (auto& [k, v] : items_)
            if (k == key) {
                v = std::move(value);
                return;
            }
        items_.emplace_back(std::move(key), std::move(value));
    }
    bool erase(std::string_view key) {
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->first == key) {
                items_.erase(it);
                return true;
            }
        return false;
    }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<Item> items_;
};

}  // namespace talvo::bloc::editor
