/*
 * Turns folders of font files into a map from family name to file paths by reading the name table
 * in each file's own bytes. scanFontDirs lists the candidate files and passes them to readFace,
 * which opens one and hands a small read function to readFaceFrom; readFaceBytes does the same for
 * bytes already in memory. readFaceFrom finds the name table through the table directory and gives
 * it to parseNameTable, which picks the best family and style records. No state is kept between
 * calls.
 */
#include "service/platform/font_faces.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace talvo::platform {
namespace {

// A name table longer than 1 MiB (1048576 bytes) is refused before memory is set aside for it.
constexpr std::uint64_t kMaxNameTable = 1 << 20;
constexpr std::size_t kMaxFiles = 4000;

// Font files store numbers with the high byte first. Each byte is widened before its shift,
// because a plain int shifted by 24 would overflow for bytes from 0x80 up.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Reads exactly `n` bytes at `offset` of a source bounded by `size`.
template <class Read>
bool readAt(const Read& read, std::uint64_t size, std::uint64_t offset, std::size_t n, std::string& out) {
    // The order matters: once offset <= size is known, size - offset cannot wrap, whereas offset +
    // n could. A failed check leaves `out` as it was.
    if (offset > size || n > size - offset) return false;
    out.resize(n);
    return read(offset, out.data(), n);
}

template <class Read>
std::optional<FontFace> readFaceFrom(const Read& read, std::uint64_t size) {
    std::string head;
    if (!readAt(read, size, 0, 12, head)) return std::nullopt;
    std::uint64_t face = 0;
    if (head.compare(0, 4, "ttcf") == 0) {
        std::string first;
        if (!readAt(read, size, 12, 4, first)) return std::nullopt;
        // In a collection the number at byte 12 is the offset of the first face, so the header is
        // read again from there; for a single font the face starts at 0.
        face = be32(reinterpret_cast<const unsigned char*>(first.data()));
        if (!readAt(read, size, face, 12, head)) return std::nullopt;
    }
    auto* h = reinterpret_cast<const unsigned char*>(head.data());
    std::uint32_t version = be32(h);
    if (version != 0x00010000 && head.compare(0, 4, "OTTO") != 0 && head.compare(0, 4, "true") != 0)
        return std::nullopt;
    std::uint16_t tables = be16(h + 4);
    // Keeps the directory read below to at most 512 * 16 = 8192 bytes.
    if (tables < 1 || tables > 512) return std::nullopt;
    std::string dir;
    if (!readAt(read, size, face + 12, std::size_t(tables) * 16, dir)) return std::nullopt;
    for (std::size_t i = 0; i < tables; ++i) {
        auto* rec = reinterpret_cast<const unsigned char*>(dir.data()) + i * 16;
        if (std::string_view(reinterpret_cast<const char*>(rec), 4) != "name") continue;
        std::uint64_t offset = be32(rec + 8), length = be32(rec + 12);
        if (offset < 1 || length < 6 || length > kMaxNameTable) return std::nullopt;
        std::string table;
        // Table offsets count from the start of the file, also inside a collection, so `face` is
        // not added here as it was for the directory.
        if (!readAt(read, size, offset, static_cast<std::size_t>(length), table)) return std::nullopt;
        return parseNameTable(table);
    }
    return std::nullopt;
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Writes one code point as one to four bytes, six bits in each byte after the first. U+00E9 takes
// the second branch: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Platforms 0 and 3 hold two-byte units, and an odd last byte is dropped by the division. For
// other platforms each byte becomes the code point of the same value.
std::string decodeName(std::string_view bytes, std::uint16_t platform) {
    std::string out;
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (platform == 0 || platform == 3) {
        std::size_t n = bytes.size() / 2;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t u = be16(p + 2 * i);
            if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
                std::uint32_t lo = be16(p + 2 * (i + 1));
                if (lo >= 0xDC00 && lo < 0xE000) {
                    // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600. The extra ++i skips the low half, which would otherwise be written
                    // again.
                    appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                    ++i;
                    continue;
                }
            }
            // Half of a pair standing alone has no valid UTF-8 form, so the replacement character
            // is written instead.
            appendUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
        }
    } else {
        for (unsigned char c : bytes) appendUtf8(out, c);
    }
    return out;
}

std::string trim(std::string s) {
    auto ws = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && ws(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && ws(s[i])) ++i;
    return s.substr(i);
}

}  // namespace

std::optional<FontFace> parseNameTable(std::string_view table) {
    if (table.size() < 6) return std::nullopt;
    auto* t = reinterpret_cast<const unsigned char*>(table.data());
    std::size_t count = be16(t + 2), area = be16(t + 4);
    std::string family, style;
    int familyScore = 0, styleScore = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Records of 12 bytes follow the 6-byte header. They lie in order, so the first one past
        // the end means the rest are too and the loop stops; a bad text range below skips just its
        // own record.
        std::size_t rec = 6 + i * 12;
        if (rec + 12 > table.size()) break;
        std::uint16_t platform = be16(t + rec), language = be16(t + rec + 4), id = be16(t + rec + 6);
        std::size_t length = be16(t + rec + 8), offset = be16(t + rec + 10);
        if ((id != 1 && id != 2) || length == 0) continue;
        if (area + offset + length > table.size()) continue;
        std::string text = decodeName(table.substr(area + offset, length), platform);
        if (text.empty()) continue;
        bool english = platform == 3 ? language == 0x0409 : language == 0;
        // English outweighs platform: English on platform 3 scores 6, English elsewhere 5, another
        // language on platform 3 scores 2 and the remainder 1. The comparison is strict, so the
        // first of several equal records stays.
        int score = 1 + (platform == 3 ? 1 : 0) + (english ? 4 : 0);
        if (id == 1 && score > familyScore) {
            family = std::move(text);
            familyScore = score;
        } else if (id == 2 && score > styleScore) {
            style = std::move(text);
            styleScore = score;
        }
    }
    // A family is required, while a missing style name just leaves the style at 0.
    if (familyScore == 0) return std::nullopt;
    std::string s = lower(style);
    bool bold = s.find("bold") != std::string::npos;
    bool italic = s.find("italic") != std::string::npos || s.find("oblique") != std::string::npos;
    // The two flags add up to the style number: "Bold Oblique" gives 1 + 2 = 3.
    return FontFace{trim(family), (bold ? 1 : 0) + (italic ? 2 : 0)};
}

std::optional<FontFace> readFaceBytes(std::string_view bytes) {
    auto read = [&](std::uint64_t at, char* into, std::size_t n) {
        // No bounds check is needed here, because readAt has already compared the range with
        // bytes.size().
        std::copy_n(bytes.data() + at, n, into);
        return true;
    };
    return readFaceFrom(read, bytes.size());
}

std::optional<FontFace> readFace(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st{};
    std::optional<FontFace> face;
    if (::fstat(fd, &st) == 0 && st.st_size >= 0) {
        auto read = [fd](std::uint64_t at, char* into, std::size_t n) {
            std::size_t got = 0;
            // pread may return fewer bytes than asked, so the loop goes on until n are there. Zero
            // means the file ended earlier than fstat reported, and the face is then given up.
            while (got < n) {
                ssize_t r = ::pread(fd, into + got, n - got, static_cast<off_t>(at + got));
                if (r <= 0) return false;
                got += static_cast<std::size_t>(r);
            }
            return true;
        };
        // Kept in a variable rather than returned at once, so that the descriptor is closed on
        // this path too.
        face = readFaceFrom(read, static_cast<std::uint64_t>(st.st_size));
    }
    ::close(fd);
    return face;
}

std::vector<std::string> fontFolders() {
    std::vector<std::string> out{"/usr/share/fonts", "/usr/local/share/fonts"};
    // An empty HOME is skipped as well, since it would give folders directly under the root.
    if (const char* home = std::getenv("HOME"); home && *home) {
        out.push_back(std::string(home) + "/.local/share/fonts");
        out.push_back(std::string(home) + "/.fonts");
    }
    return out;
}

FontIndex scanFontDirs(const std::vector<std::string>& folders) {
    namespace fs = std::filesystem;
    // The inner map is ordered by style number, so the paths copied into the index come out
    // regular first, and SystemFonts::heavy looks at that first path.
    std::map<std::string, std::map<int, std::string>> byStyle;
    std::size_t files = 0;
    for (const auto& folder : folders) {
        if (!fs::exists(folder)) continue;  // an error here fails the whole scan, as it should
        std::vector<std::string> listed;
        try {
            for (auto& e : fs::recursive_directory_iterator(folder)) {
                if (!e.is_regular_file() || e.is_symlink()) continue;
                std::string p = e.path().string();
                auto dot = p.rfind('.');
                if (dot == std::string::npos) continue;
                std::string ext = lower(p.substr(dot));
                if (ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc") listed.push_back(std::move(p));
            }
        } catch (const fs::filesystem_error&) {
            // An error during the walk drops the whole folder, including files already listed, and
            // the scan goes on with the next one.
            continue;
        }
        for (auto& p : listed) {
            // The count runs across all folders and includes files that yield no face. Reaching
            // the limit leaves both loops, and the index is built from what was found so far.
            if (++files > kMaxFiles) goto done;
            if (auto face = readFace(p)) byStyle[face->family][face->style] = p;
        }
    }
done:
    FontIndex index;
    for (auto& [family, styles] : byStyle)
        for (auto& [style, path] : styles) index[family].push_back(path);
    return index;
}

}  // namespace talvo::platform
