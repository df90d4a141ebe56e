/*
 * Turns paths, numbers and filter text into arguments for ffmpeg and ffprobe, and derives file
 * stamps and cache digests for the media services. Both input builders go through fileUrl and so
 * through absolutePath, while a digest key is first reduced to the low bytes of its UTF-16 form
 * and then hashed by GLib. The functions keep no state apart from the optional temp folder
 * override, which tempRoot consults at each call.
 */
#include "service/media/tool_args.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdint>

namespace talvo::media {

// A relative path is joined to the current folder as it stands, without resolving "..", links or
// double slashes; an empty one gives the folder plus "/".
std::string absolutePath(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    gchar* cwd = g_get_current_dir();
    std::string out = std::string(cwd) + "/" + std::string(path);
    g_free(cwd);
    return out;
}

std::string fileUrl(std::string_view path) { return "file:" + absolutePath(path); }

std::vector<std::string> inputArgs(std::string_view path) {
    return {"-protocol_whitelist", "file", "-i", fileUrl(path)};
}

std::vector<std::string> probeInputArgs(std::string_view path) {
    return {"-protocol_whitelist", "file", fileUrl(path)};
}

std::string secondsArg(double seconds) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
    std::string out(buf, ec == std::errc() ? end : buf);
    // A whole number has no point in the shortest fixed form: 5.0 comes out as "5" and leaves as
    // "5.0", while 0.25 is unchanged.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

namespace {
std::string escapeChars(std::string_view value, std::string_view special) {
    std::string out;
    out.reserve(value.size() + 8);
    for (char c : value) {
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Appends the UTF-16 code units of the lenient UTF-8 decoding, each modulo 256.
std::string utf16LowBytes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto push = [&](std::uint32_t cp) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char>((0xD800 + (cp >> 10)) & 0xFF);
            out += static_cast<char>((0xDC00 + (cp & 0x3FF)) & 0xFF);
        } else {
            out += static_cast<char>(cp & 0xFF);
        }
    };
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, surrogates and values past U+10FFFF; C0 80 would decode to 0,
        // below the minimum of 0x80 for two bytes.
        if (ok && (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            push(0xFFFD);
            // Only one byte is skipped, so the bytes after it are judged afresh: a lone E2 82
            // gives two U+FFFD, hence the output bytes FD FD.
            ++i;
            continue;
        }
        push(cp);
        i += len;
    }
    return out;
}
}  // namespace

std::string escapeFilterValue(std::string_view value) {
    // The option level goes innermost, because the graph parser strips its own level first. a:b
    // becomes a\:b and then a\\:b.
    return escapeChars(escapeChars(value, "\\':"), "\\'[],;");
}

std::string cacheDigest(std::string_view key) {
    std::string bytes = utf16LowBytes(key);
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA1, reinterpret_cast<const guchar*>(bytes.data()),
                                             bytes.size());
    std::string out(hex);
    g_free(hex);
    return out;
}

// stat follows links; on failure out stays untouched.
bool stampOf(const std::string& path, FileStamp& out) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    out.mtimeMs = static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    out.size = static_cast<long long>(st.st_size);
    out.isRegular = S_ISREG(st.st_mode);
    return true;
}

namespace {
// GLib reads TMPDIR once per process, so tests point the folder elsewhere through this instead.
std::optional<std::string>& tempRootOverride() {
    static std::optional<std::string> root;
    return root;
}
}  // namespace

std::string tempRoot() { return absolutePath(tempRootOverride() ? *tempRootOverride() : g_get_tmp_dir()); }

void setTempRootForTests(std::optional<std::string> root) { tempRootOverride() = std::move(root); }

}  // namespace talvo::media
