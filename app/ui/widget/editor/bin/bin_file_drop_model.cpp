/*
 * Sorts dropped URIs into media paths and a count of skipped ones, then hands the paths to the
 * bin. urisOfList splits the text, planFileDrop judges each entry by host and extension without
 * opening the file, and dropOnBin adds the result and returns the notice.
 */
#include "ui/widget/editor/bin/bin_file_drop_model.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "bloc/editor/assets_cubit.hpp"
#include "pyrane/platform/localization.hpp"

namespace talvo::ui::editor {

namespace {

// Entries must be in lower case, as the lookup compares them with a lowered extension. The array
// size is part of the type and has to grow with the list.
constexpr std::array<std::string_view, 23> kExtensions{
    // video
    "mp4", "mov", "mkv", "avi", "webm", "m4v", "mts", "m2ts", "mpg", "mpeg", "wmv", "flv", "3gp", "ts", "mxf",
    // pictures
    "png", "jpg", "jpeg", "bmp", "gif", "webp", "tif", "tiff"};

std::string asciiLower(std::string_view text) {
    std::string out(text);
    // Just A to Z change, whatever the locale; the bytes of other characters stay as they are.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

bool isLocalHost(const char* host) {
    if (!host || !*host) return true;
    return g_ascii_strcasecmp(host, "localhost") == 0 || g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

// The local file name of a URI; none for other schemes, other machines and malformed escapes.
std::optional<std::string> localPathOf(const std::string& uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    // Both strings are GLib allocations; the owners free them on either return, and g_free accepts
    // null.
    std::unique_ptr<gchar, decltype(&g_free)> ownedHost(host, g_free), ownedPath(path, g_free);
    if (!path || !isLocalHost(host)) return std::nullopt;
    return std::string(path);
}

}  // namespace

bool isDroppableMediaPath(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    // "/a/Clip.MP4" gives "mp4" and passes; "/a/b.mp4/notes" gives "mp4/notes" and fails. A
    // trailing dot gives an empty extension, which is not in the list.
    const std::string extension = asciiLower(path.substr(dot + 1));
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

std::vector<std::string> urisOfList(std::string_view uriList) {
    // The GLib call needs a terminated string, which a view does not promise.
    const std::string text(uriList);
    gchar** uris = g_uri_list_extract_uris(text.c_str());
    std::vector<std::string> out;
    for (gchar** u = uris; u && *u; ++u) out.emplace_back(*u);
    g_strfreev(uris);
    return out;
}

FileDropPlan planFileDrop(const std::vector<std::string>& uris) {
    FileDropPlan plan;
    for (const std::string& uri : uris) {
        const std::optional<std::string> path = localPathOf(uri);
        if (path && isDroppableMediaPath(*path))
            plan.paths.push_back(*path);
        else
            ++plan.rejected;
    }
    return plan;
}

std::optional<std::string> dropRejectedMessage(int rejected) {
    if (rejected <= 0) return std::nullopt;
    return pyrane::platform::tr("bin_drop_rejected", {std::to_string(rejected)});
}

std::optional<std::string> dropOnBin(bloc::editor::AssetsCubit& assets, const FileDropPlan& plan) {
    for (const std::string& path : plan.paths) assets.addMedia(path);
    return dropRejectedMessage(plan.rejected);
}

}  // namespace talvo::ui::editor
