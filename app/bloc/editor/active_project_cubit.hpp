#pragma once
// Which project file is open and whether it has unsaved changes.
#include <cstdint>
#include <optional>
#include <string>

#include "pyrane/core/cubit.hpp"

namespace talvo::bloc::editor {

struct ActiveProject {
    std::optional<std::string> activePath;  // none for a project never saved
    bool dirty = false;

    // The file name without its extension; a name whose only "." leads it is kept whole.
    std::optional<std::string> name() const;
    bool operator==(const ActiveProject&) const = default;
};

class ActiveProjectCubit : public pyrane::core::Cubit<ActiveProject> {
public:
    explicit ActiveProjectCubit(pyrane::core::EventLoop& loop = pyrane::core::loop());
    void beginLoad() { loading_ = true; }
    void finishLoad(std::optional<std::string> path);
    void saved(std::string path);
    // Marks the project dirty, except while it is being loaded.
    void touch();
    bool loading() const { return loading_; }
    // A number of its own for each project opened in this process (new, loaded or restored), so
    // a once-per-project notice can tell one opening from the next.
    std::uint64_t opening() const { return opening_; }

private:
    bool loading_ = false;
    std::uint64_t opening_;
};

}  // namespace talvo::bloc::editor
