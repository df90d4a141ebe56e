#pragma once
// The native file choosers behind one small interface, so the actions that ask for a file can be
// driven by a recording stand-in in tests. The desktop's choosers match filter patterns with case,
// so every extension is offered in both cases.
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/core/task.hpp"

namespace Gtk {
class Window;
}

namespace talvo::ui::support {

// What may be picked: files with one of the extensions (without the dot), or of the media kind.
struct FileFilter {
    std::vector<std::string> extensions;
    bool media = false;  // every kind the bin takes: video, sound and stills
};

struct OpenFileRequest {
    std::string title;
    FileFilter filter;
};

struct SaveFileRequest {
    std::string title;
    std::string proposedName;
    FileFilter filter;
    // The chooser opens on this file (and so asks before it is replaced) instead of the name.
    std::optional<std::string> currentFile;
};

// The mime types of the media kind.
inline const std::vector<std::string>& mediaMimeTypes() {
    static const std::vector<std::string> types{"video/*", "audio/*", "image/*"};
    return types;
}

// The extensions of the media kind, for systems whose mime database does not know a file.
inline const std::vector<std::string>& mediaExtensions() {
    static const std::vector<std::string> extensions{
        "mp4", "m4v", "mov", "mkv", "webm", "avi", "mts", "m2ts", "mxf", "mpg", "mpeg", "ogv",          // video
        "wav", "flac", "mp3", "ogg", "oga", "opus", "m4a", "aac", "aif", "aiff", "wma", "mka",         // sound
        "png", "jpg", "jpeg", "webp", "tif", "tiff"};                                                  // stills
    return extensions;
}

// "*.apv" and "*.APV" for "apv": the lower- and upper-case form of each extension, once each.
inline std::vector<std::string> filterPatterns(const std::vector<std::string>& extensions) {
    std::vector<std::string> out;
    auto add = [&](std::string p) {
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
    };
    for (const auto& e : extensions) {
        std::string lower = e, upper = e;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        add("*." + lower);
        add("*." + upper);
    }
    return out;
}

// What the chooser shows for a filter: its name, patterns and mime types; no name means no filter.
struct ChooserFilter {
    std::string name;
    std::vector<std::string> patterns;
    std::vector<std::string> mimeTypes;
};
ChooserFilter chooserFilter(const FileFilter& filter);

class FilePicker {
public:
    virtual ~FilePicker() = default;
    // The chosen path as the file system spells it, or none when the chooser was cancelled.
    virtual pyrane::core::Task<std::optional<std::string>> openFile(OpenFileRequest request) = 0;
    // The native save chooser asks itself before an existing file is replaced.
    virtual pyrane::core::Task<std::optional<std::string>> saveFile(SaveFileRequest request) = 0;
    virtual pyrane::core::Task<std::optional<std::string>> pickFolder(std::string title) = 0;
};

// The desktop's choosers, modal to `parent` (which may be null); they never run a nested main loop.
std::unique_ptr<FilePicker> makeNativeFilePicker(Gtk::Window* parent);

}  // namespace talvo::ui::support
