#pragma once
// The installed font families, found by reading each font file's naming table (no font library).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::platform {

struct FontFace {
    std::string family;
    int style = 0;  // 0 regular, 1 bold, 2 italic, 3 bold italic
    bool operator==(const FontFace&) const = default;
};

using FontIndex = std::map<std::string, std::vector<std::string>>;  // family -> paths by style

// The face of a font file (a collection's first face); none for anything malformed. Offsets and
// lengths from the file are untrusted: every read is checked against the file's size.
std::optional<FontFace> readFace(const std::string& path);
std::optional<FontFace> readFaceBytes(std::string_view bytes);
std::optional<FontFace> parseNameTable(std::string_view table);

// "/usr/share/fonts", "/usr/local/share/fonts", then $HOME's two font folders when HOME is set.
std::vector<std::string> fontFolders();
// At most 4000 font files; a later file of the same family and style wins.
FontIndex scanFontDirs(const std::vector<std::string>& folders);

}  // namespace talvo::platform
