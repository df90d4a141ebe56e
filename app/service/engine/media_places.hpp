#pragma once
// The folders declared to the host library as media roots, m0 to m31 in declaration order. A file
// reaches the engine only as a root name and a file name inside that folder.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo::service::engine {

class MediaPlaces {
public:
    // The host library's limit of roots.
    static constexpr std::size_t kMaxPlaces = 32;
    // Declares one root; false when the host refuses it.
    using Declare = std::function<bool(const std::string& name, const std::string& folder)>;

    explicit MediaPlaces(Declare declare) : declare_(std::move(declare)) {}

    // The folder as compared: absolute, repeated "/" and "." segments removed, no trailing "/".
    // A relative folder, a ".." segment, a NUL or the root folder itself give nothing.
    static std::optional<std::string> normalFolder(std::string_view folder);
    // The root of a folder, declaring it when it is new; nothing when full or refused.
    std::optional<std::string> placeFor(std::string_view folder);
    // (file name, root name) of a path, or nothing.
    std::optional<std::pair<std::string, std::string>> locate(std::string_view path);
    // A copy: later declarations do not appear in it.
    std::vector<std::pair<std::string, std::string>> snapshot() const { return places_; }

private:
    Declare declare_;
    std::vector<std::pair<std::string, std::string>> places_;  // root name, folder
};

}  // namespace talvo::service::engine
