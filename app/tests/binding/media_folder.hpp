#pragma once
// A folder of media made at test time, removed when the test program ends.
#include <filesystem>
#include <system_error>

namespace talvo::testing {

struct MediaFolder {
    std::filesystem::path path;
    ~MediaFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace talvo::testing
