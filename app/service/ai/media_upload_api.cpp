/*
 * Uploads a video as a one-file multipart form and remembers the id the backend gave it, so an
 * unchanged file is not sent again. ensureUploaded compares the file's modification time with the
 * cached one and calls upload when they differ or no entry exists. The cache is shared by the
 * whole process, lasts as long as it does and has no lock, so calls belong on one thread.
 * lastError and lastFileName belong to the object and describe its latest call.
 */
#include "service/ai/media_upload_api.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <map>
#include <random>

#include "pyrane/client/http/run_client.hpp"
#include "service/account/backend_config.hpp"
#include "service/ai/ai_job_client.hpp"

namespace talvo::service::ai {

using pyrane::client::http::RunAnswer;
using pyrane::client::http::RunClient;
using pyrane::client::http::RunFailure;
using pyrane::client::http::RunRequest;
using pyrane::core::Task;

namespace {

constexpr const char* kBoundaryStem = "----talvoMediaUpload";

struct CacheEntry {
    long long mtimeMs;
    std::string videoId;
};

// Keyed by the path exactly as given, so two spellings of one file are two entries.
std::map<std::string, CacheEntry>& cache() {
    static std::map<std::string, CacheEntry> entries;
    return entries;
}

std::string lastPiece(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The text after the last dot decides, in any letter case: "clip.final.MOV" gives video/quicktime.
// A missing or unknown extension falls back to MP4.
std::string MediaUploadApi::videoMime(const std::string& fileName) {
    auto dot = fileName.rfind('.');
    if (dot == std::string::npos) return "video/mp4";
    std::string ext = fileName.substr(dot + 1);
    for (auto& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "mkv") return "video/x-matroska";
    if (ext == "mov") return "video/quicktime";
    if (ext == "webm") return "video/webm";
    if (ext == "avi") return "video/x-msvideo";
    return "video/mp4";
}

std::string MediaUploadApi::newBoundary() {
    // A file cannot hold a line that ends its part early when the boundary's tail is unknown to it.
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop continues from where it
    // stopped.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    if (got < sizeof bytes) {
        std::random_device device;
        // The fallback refills all 16 bytes, including those already obtained, and keeps the low
        // eight bits of each draw.
        for (auto& b : bytes) b = (unsigned char)device();
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string boundary = kBoundaryStem;
    for (unsigned char b : bytes) {
        // High half first, so the byte 0x4f becomes "4f". The 16 bytes add 32 digits to the stem.
        boundary += hex[b >> 4];
        boundary += hex[b & 15];
    }
    return boundary;
}

std::string MediaUploadApi::partHead(const std::string& boundary, const std::string& fileName) {
    // The form-data rule: no name may end the quoted value or start a header of its own.
    std::string escaped;
    for (char c : fileName) {
        if (c == '"') escaped += "%22";
        else if (c == '\r') escaped += "%0D";
        else if (c == '\n') escaped += "%0A";
        else escaped += c;
    }
    // The type is worked out from the unescaped name, which is harmless to the header because
    // videoMime returns fixed strings. The empty line at the end closes the part's headers, and
    // the file's bytes follow directly.
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + escaped +
           "\"\r\nContent-Type: " + videoMime(fileName) + "\r\n\r\n";
}

void MediaUploadApi::clearCacheForTests() { cache().clear(); }

Task<std::optional<std::string>> MediaUploadApi::ensureUploaded(std::string path) {
    lastError.reset();
    // Set before the first thing that can fail, so the name is available along with an error.
    lastFileName = lastPiece(path);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        lastError = "failed";
        co_return std::nullopt;
    }
    // Whole milliseconds: 5 s and 250000000 ns give 5250.
    long long mtimeMs = (long long)info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
    if (auto it = cache().find(path); it != cache().end() && it->second.mtimeMs == mtimeMs)
        co_return it->second.videoId;
    auto uploading = upload(path);
    auto id = co_await uploading;
    // Stores the time read before the upload. If the file changes while it is being sent, the next
    // call sees a different time and uploads again.
    if (id) cache()[path] = CacheEntry{mtimeMs, *id};
    co_return id;
}

Task<std::optional<std::string>> MediaUploadApi::upload(std::string path) {
    RunClient client({.connectLimit = 10s});
    const std::string boundary = newBoundary();
    // The body is the prefix, the file streamed from disk and the suffix. The content type, prefix
    // and suffix must carry the same boundary, and the line break that opens the suffix belongs to
    // the delimiter, not to the file.
    RunRequest request{.method = "POST",
                       .url = account::BackendConfig::baseUrl() + "/video/upload",
                       .headers = backendHeaders(),
                       .contentType = "multipart/form-data; boundary=" + boundary,
                       .streamFile = path,
                       .streamPrefix = partHead(boundary, lastPiece(path)),
                       .streamSuffix = "\r\n--" + boundary + "--\r\n",
                       .headLimit = 600s};
    auto sending = client.send(std::move(request));
    RunAnswer answer = co_await sending;
    logRefused(answer, account::BackendConfig::baseUrl() + "/video/upload");
    // These three failures are reported as "offline" and any other transport failure as "failed".
    // The status is looked at after both tests, once an answer is known to exist.
    if (answer.failure == RunFailure::socket || answer.failure == RunFailure::protocol ||
        answer.failure == RunFailure::insecure) {
        lastError = "offline";
        co_return std::nullopt;
    }
    if (answer.failure != RunFailure::none) {
        lastError = "failed";
        co_return std::nullopt;
    }
    if (answer.status == 413) {
        lastError = "too_large";
        co_return std::nullopt;
    }
    if (answer.ok()) {
        try {
            auto decoded = pyrane::util::Json::parse(answer.body);
            // A successful status is not enough: without a string "id", or with text that does not
            // parse, control falls through to "failed" below.
            if (decoded.is_object())
                if (auto it = decoded.find("id"); it != decoded.end() && it->is_string()) co_return it->get<std::string>();
        } catch (const std::exception&) {
        }
    }
    lastError = "failed";
    co_return std::nullopt;
}

}  // namespace talvo::service::ai
