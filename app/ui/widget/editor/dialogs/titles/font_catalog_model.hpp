#pragma once
// What the font dialogs use of the installed-font index: the family names, the check whether a
// family really renders, and the steering of its background checking. The real one is the
// process's SystemFonts; tests hand in a recording stand-in.
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/task.hpp"

namespace talvo::ui::editor {

class FontCatalog {
public:
    virtual ~FontCatalog() = default;
    // The installed families, sorted; empty when the scan failed.
    virtual pyrane::core::Task<std::vector<std::string>> families() = 0;
    // Checks the family when it is installed; true when it renders.
    virtual pyrane::core::Task<bool> ensureLoaded(std::string name) = 0;
    // Checks the family now (synchronously); true when it renders.
    virtual bool warm(const std::string& name) = 0;
    virtual bool isWarm(const std::string& name) const = 0;
    // The family when it has been checked and renders.
    virtual std::optional<std::string> faceFor(const std::string& name) const = 0;
    // The face to write the family's name in: none where its face lacks the name's letters.
    virtual std::optional<std::string> nameFaceFor(const std::string& name) const { return faceFor(name); }
    virtual void startPrewarm() = 0;
    virtual void pausePrewarm() = 0;
    virtual void prioritize(const std::vector<std::string>& names) = 0;
    // True while the background checking runs and has not finished.
    virtual bool warming() const = 0;
    // Called after every background check (and when the checking is done).
    virtual pyrane::core::Subscription onProgress(std::function<void()> changed) = 0;
};

}  // namespace talvo::ui::editor
