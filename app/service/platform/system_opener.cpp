/*
 * Hands web addresses and absolute paths to xdg-open and finds the default folder for exports.
 * openUrl and openPath check their argument first and then go through open, which calls the
 * replaceable spawn lookup. videosDir takes the home folder from the environment, reads the
 * user-directories file through readLinesOf and picks the first videos entry that names an
 * existing folder. The lookups are shared static state, so replacing one changes later calls
 * throughout the process.
 */
#include "service/platform/system_opener.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>

namespace talvo::platform {

namespace fs = std::filesystem;

// These are filled during static initialization, so a static initializer in another file must not
// rely on them.
std::function<TargetPlatform()> PlatformLookups::targetOf = [] { return TargetPlatform::linuxDesktop; };
std::function<bool(const std::string&, const std::vector<std::string>&)> PlatformLookups::spawn = detail::spawnDetached;
std::function<std::optional<std::string>(const std::string&)> PlatformLookups::envOf =
    [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    // A variable that is set but empty gives an empty string; only an unset one gives none.
    return v ? std::optional<std::string>(v) : std::nullopt;
};
std::function<std::optional<std::vector<std::string>>(const std::string&)> PlatformLookups::readLinesOf =
    detail::readLinesBounded;
std::function<bool(const std::string&)> PlatformLookups::dirExistsOf = [](const std::string& path) {
    // The error_code form answers false for a missing or unreadable path instead of throwing.
    std::error_code ec;
    return fs::is_directory(path, ec);
};

namespace detail {

bool spawnDetached(const std::string& program, const std::vector<std::string>& arguments) {
    // The array only borrows the characters of `program` and `arguments`, which outlive the call
    // below. The null pointer marks its end.
    std::vector<const char*> argv{program.c_str()};
    for (const auto& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    // An argument vector, never a shell; output goes nowhere and the child is not waited for.
    GSubprocess* child = g_subprocess_newv(argv.data(),
                                           static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                                         G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                           &error);
    if (!child) {
        g_clear_error(&error);
        return false;
    }
    // Reaped by GLib's child watch once it ends.
    g_subprocess_wait_async(child, nullptr, nullptr, nullptr);
    // Gives up this function's own reference; the pending wait holds another one until the child
    // ends. True therefore means only that the program started, not that it succeeded.
    g_object_unref(child);
    return true;
}

std::optional<std::vector<std::string>> readLinesBounded(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kUserDirsMaxBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer makes the read stop early, and gcount tells how much of the
    // buffer is real text.
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from <= text.size() && lines.size() < kUserDirsMaxLines) {
        auto nl = text.find('\n', from);
        if (nl == std::string::npos) {
            // Keeps a last line without a newline, but adds no empty line after a final newline:
            // "a\nb" gives two lines and "a\n" gives one. A line cut off by the byte limit is
            // returned as it stands.
            if (from < text.size()) lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    return lines;
}

bool isWebAddress(const std::string& url) {
    auto starts = [&](std::string_view scheme) {
        if (url.size() <= scheme.size()) return false;
        for (std::size_t i = 0; i < scheme.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
        return true;
    };
    if (!starts("http://") && !starts("https://")) return false;
    const auto host = url.find("://") + 3;
    // A host is required, and no control characters or blanks anywhere.
    if (host >= url.size() || url[host] == '/') return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace detail

namespace {

// Passes the target on unchecked, so callers must have checked it. An exception from the spawn
// lookup becomes false.
bool open(const std::string& target) {
    try {
        return PlatformLookups::spawn("xdg-open", {target});
    } catch (...) {
        return false;
    }
}

std::string trimmed(const std::string& s) {
    auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    std::size_t a = 0, b = s.size();
    while (a < b && isBlank(s[a])) ++a;
    while (b > a && isBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// The text between the quotes of a whole line XDG_VIDEOS_DIR="...", the closing quote last.
std::optional<std::string> videosEntry(const std::string& line) {
    static constexpr std::string_view kKey = "XDG_VIDEOS_DIR=\"";
    // The key with its opening quote is 16 characters long, so at least 17 are needed. Without the
    // + 1, a bare XDG_VIDEOS_DIR=" would pass with its one quote counted as both.
    if (line.size() < kKey.size() + 1 || line.compare(0, kKey.size(), kKey) != 0 || line.back() != '"') return std::nullopt;
    // For XDG_VIDEOS_DIR="$HOME/Videos" this takes 29 - 16 - 1 = 12 characters, $HOME/Videos.
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    return value;
}

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    // The search resumes behind the inserted text, so a replacement that itself contains `what`
    // cannot loop forever. `what` must not be empty.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

pyrane::core::Task<bool> SystemOpener::openUrl(std::string url) {
    return pyrane::core::Task<bool>::fromValue(detail::isWebAddress(url) && open(url));
}

pyrane::core::Task<bool> SystemOpener::openPath(std::string path) {
    const bool absolute = !path.empty() && path.front() == '/';
    return pyrane::core::Task<bool>::fromValue(absolute && open(path));
}

pyrane::core::Task<> MediaLibrary::publish(std::string) { return pyrane::core::Task<>::completed(); }

pyrane::core::Task<fs::path> ExportLocation::videosDir() {
    // HOME comes first, then USERPROFILE, then the temporary folder, with /tmp when even that
    // lookup fails.
    std::string home;
    if (auto h = PlatformLookups::envOf("HOME")) home = *h;
    else if (auto p = PlatformLookups::envOf("USERPROFILE")) home = *p;
    else {
        std::error_code ec;
        auto tmp = fs::temp_directory_path(ec);
        home = ec ? std::string("/tmp") : tmp.string();
    }
    if (auto lines = PlatformLookups::readLinesOf(home + "/.config/user-dirs.dirs")) {
        for (const auto& raw : *lines) {
            if (raw.size() > 4096) continue;  // no real entry is this long
            // The line is trimmed first because videosEntry wants the key at the very start and
            // the quote at the very end; an indent or a carriage return would hide the entry. A
            // line commented out with # does not match.
            auto value = videosEntry(trimmed(raw));
            if (!value) continue;
            std::string folder = replaceAll(*value, "$HOME", home);
            // An entry whose folder does not exist is passed over, and a later one may still win.
            // With HOME set to /home/u, $HOME/Videos is tested as /home/u/Videos.
            if (PlatformLookups::dirExistsOf(folder)) co_return fs::path(folder);
        }
    }
    // The home folder is returned without a check that it exists.
    co_return fs::path(home);
}

}  // namespace talvo::platform
