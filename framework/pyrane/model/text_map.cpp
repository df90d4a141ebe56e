/*
 * Keeps the texts in a plain list of pairs searched from the front, so a lookup takes time in
 * proportion to the number of entries.
 */
#include "pyrane/model/text_map.hpp"

#include <algorithm>
#include <stdexcept>

namespace pyrane::model {

std::string& TextMap::operator[](const std::string& key) {
    auto it = find(key);
    if (it != end()) return it->second;
    // Adding an entry can move the others in memory, so references and iterators taken earlier may
    // become invalid.
    return entries_.emplace_back(key, std::string()).second;
}

const std::string& TextMap::at(const std::string& key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("no text for \"" + key + "\"");
    return it->second;
}

TextMap::iterator TextMap::find(const std::string& key) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const value_type& e) { return e.first == key; });
}

TextMap::const_iterator TextMap::find(const std::string& key) const {
    return std::find_if(entries_.begin(), entries_.end(), [&](const value_type& e) { return e.first == key; });
}

bool TextMap::erase(const std::string& key) {
    auto it = find(key);
    if (it == end()) return false;
    entries_.erase(it);
    return true;
}

}  // namespace pyrane::model
