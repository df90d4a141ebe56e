/*
 * Maps media paths to a declared root name plus a file name. A path is split at its last slash,
 * its folder is brought to one normal form, and that form is looked up among the known places or
 * declared as a new one.
 */
#include "service/engine/media_places.hpp"

namespace talvo::service::engine {

std::optional<std::string> MediaPlaces::normalFolder(std::string_view folder) {
    if (folder.empty() || folder.front() != '/' || folder.find('\0') != std::string_view::npos) return std::nullopt;
    std::string out;
    std::size_t at = 0;
    while (at <= folder.size()) {
        // Without a further slash the end is clamped to the text's size, which also ends the loop.
        // "/a//b/./" gives "/a/b".
        const std::size_t end = std::min(folder.find('/', at), folder.size());
        const std::string_view segment = folder.substr(at, end - at);
        at = end + 1;
        if (segment.empty() || segment == ".") continue;
        // Resolving ".." lexically could name another folder than the file system does (links).
        if (segment == "..") return std::nullopt;
        out += '/';
        out += segment;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> MediaPlaces::placeFor(std::string_view folder) {
    const auto normal = normalFolder(folder);
    if (!normal) return std::nullopt;
    for (const auto& [name, known] : places_)
        if (known == *normal) return name;
    if (places_.size() >= kMaxPlaces) return std::nullopt;
    // The count serves as the next number. A refused declaration is not recorded, so its name is
    // tried again for the next new folder.
    std::string name = "m" + std::to_string(places_.size());
    if (!declare_(name, *normal)) return std::nullopt;
    places_.emplace_back(name, *normal);
    return name;
}

std::optional<std::pair<std::string, std::string>> MediaPlaces::locate(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    const std::string_view file = path.substr(slash + 1);
    // Checked before `placeFor`, so a bad file name does not use up a place.
    if (file == "." || file == ".." || file.find('\0') != std::string_view::npos) return std::nullopt;
    auto root = placeFor(path.substr(0, slash));
    if (!root) return std::nullopt;
    return std::pair{std::string(file), std::move(*root)};
}

}  // namespace talvo::service::engine
