#pragma once
// Uploads a local media file once per file version and answers the backend's id for it.
#include <optional>
#include <string>

#include "pyrane/core/task.hpp"

namespace talvo::service::ai {

class MediaUploadApi {
public:
    // "failed", "offline" or "too_large" after a failed `ensureUploaded`; none otherwise.
    std::optional<std::string> lastError;
    // The last path's final "/" piece, for the callers' messages.
    std::optional<std::string> lastFileName;

    pyrane::core::Task<std::optional<std::string>> ensureUploaded(std::string path);

    // The part's content type by the name's extension.
    static std::string videoMime(const std::string& fileName);
    // A boundary of its own for one upload: the fixed stem and 32 random hexadecimal digits.
    static std::string newBoundary();
    // The multipart head of the file part; quotes, CR and LF in the name are percent-escaped.
    static std::string partHead(const std::string& boundary, const std::string& fileName);
    static void clearCacheForTests();

private:
    pyrane::core::Task<std::optional<std::string>> upload(std::string path);
};

}  // namespace talvo::service::ai
