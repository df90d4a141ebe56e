#pragma once
// Kept apart from the codec so state holders can name it without the JSON headers.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace pyrane::model {

// A map of texts that keeps the order of first insertion: what a user entered goes out, and
// comes back from the server, in the order it was entered. Equal maps hold the same entries in
// the same order.
class TextMap {
public:
    using value_type = std::pair<std::string, std::string>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;
    TextMap() = default;
    // A key given twice keeps its first value.
    TextMap(std::initializer_list<value_type> l) {
        for (const auto& e : l)
            if (!contains(e.first)) entries_.push_back(e);
    }
    // The value of `key`; a new key is added last with the empty text.
    std::string& operator[](const std::string& key);
    const std::string& at(const std::string& key) const;
    iterator find(const std::string& key);
    const_iterator find(const std::string& key) const;
    bool contains(const std::string& key) const { return find(key) != end(); }
    bool erase(const std::string& key);
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    bool operator==(const TextMap&) const = default;

private:
    std::vector<value_type> entries_;
};

}  // namespace pyrane::model
