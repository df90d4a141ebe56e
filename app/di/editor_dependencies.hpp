#pragma once
// The editor's registrations, run by the framework launcher once its registry is filled.
#include <string>

#include "pyrane/core/task.hpp"

namespace pyrane::platform {
class DependencyRegistry;
}

namespace talvo::di {

// The native libraries' licence notices; the editor shell fills this in.
void registerNativeLicenses();

// In order: the error log, the crash reports, the licence notices, the editor preferences, then
// the window's initialise, prevent-close and hidden title bar requests (a failure skips the rest).
struct EditorDependencyOptions {
    pyrane::platform::DependencyRegistry* registry = nullptr;  // the framework's when null
    std::string errorLogPath;                                  // the temporary folder's log when empty
};
pyrane::core::Task<void> registerEditorDependencies(EditorDependencyOptions options = {});

}  // namespace talvo::di
