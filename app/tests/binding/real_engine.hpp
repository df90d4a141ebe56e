#pragma once
// What the binding's tests over the build's own engine share.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "test_paths.hpp"

namespace talvo::testing {

// Worker answers are awaited however long a loaded machine takes; only a hang ends the wait.
inline constexpr std::chrono::minutes kWorkerPatience{10};

// The engine and host libraries of the build.
inline const std::filesystem::path kReal = std::filesystem::path(talvo::test_paths::binaryDir()) / "bin" / "lib";

// What a shell command prints.
inline std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

}  // namespace talvo::testing
