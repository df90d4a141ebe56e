#pragma once
// The open project's settings.
#include <string>

#include "pyrane/core/cubit.hpp"
#include "service/project/project_settings.hpp"

namespace talvo::bloc::editor {

using project::ProjectSettings;

class ProjectCubit : public pyrane::core::Cubit<ProjectSettings> {
public:
    explicit ProjectCubit(pyrane::core::EventLoop& loop = pyrane::core::loop());
    void setNotes(std::string text);
    // Restore, open and the settings dialog replace the whole record.
    void publish(ProjectSettings settings) { emit(std::move(settings)); }
};

}  // namespace talvo::bloc::editor
