#pragma once
// The installed font families and which of them really render, measured with Pango.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/task.hpp"
#include "service/platform/font_faces.hpp"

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
    // The face to write the family's own name in: its face, unless that lacks the name's letters
    // (a symbol face), then none: the interface face.
    std::optional<std::string> nameFaceFor(const std::string& name) const;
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
    std::set<std::string> unspelled_;  // usable faces that lack the letters of their own name
    std::vector<std::string> queue_;
    pyrane::core::TimerHandle timer_;
    bool queueFilled_ = false;
    std::optional<FontIndex> index_;
};

}  // namespace talvo::platform
