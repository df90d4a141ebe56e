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

#include <set>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/task.hpp"

namespace talvo::platform {

class WarmProgressCubit : public pyrane::core::Cubit<int> {
public:
    WarmProgressCubit() : pyrane::core::Cubit<int>(0) {}
    using pyrane::core::Cubit<int>::emit;
};

// The one scan of the font folders and the measuring of which families really render.
class SystemFonts {
public:
    static SystemFonts& instance();

    pyrane::core::Task<std::vector<std::string>> families();
    pyrane::core::Task<bool> ensureLoaded(std::string name);
    bool warm(const std::string& name);
    bool isWarm(const std::string& name) const;
    std::optional<std::string> faceFor(const std::string& name) const;
    pyrane::core::Task<void> startPrewarm();
    void pausePrewarm();
    void prioritize(const std::vector<std::string>& names);

    WarmProgressCubit warmProgress;
    bool prewarming = false;
    bool prewarmDone = false;

    // Tests: a fresh instance over chosen folders.
    explicit SystemFonts(std::vector<std::string> folders);
    const std::vector<std::string>& queue() const { return queue_; }

private:
    pyrane::core::Task<FontIndex> scan();
    void tick();
    bool heavy(const std::string& name) const;

    std::vector<std::string> folders_;
    std::optional<pyrane::core::Task<FontIndex>> scan_;
    std::set<std::string> measured_;
    std::set<std::string> unusable_;
    std::vector<std::string> queue_;
    pyrane::core::TimerHandle timer_;
    bool queueFilled_ = false;
    std::optional<FontIndex> index_;
};

}  // namespace talvo::platform
