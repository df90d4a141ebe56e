#pragma once
// Pictures from the web and from the REST service's assets: where a source points, the disk cache
// of downloaded pictures, the download and the decoding on a worker thread. No toolkit widgets here.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pyrane/core/task.hpp"

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _SoupSession SoupSession;

namespace pyrane::client {
class HttpClient;
}

namespace pyrane::ui {

// The largest picture body read, and the most pixels decoded.
inline constexpr std::size_t kMaxPictureBytes = std::size_t(32) << 20;
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t(64) << 20;

// Where a source points: an absolute http or https address as it is; any other text starting with
// "http" is refused (none); anything else is an asset id, one encoded path segment under the
// service's assets.
std::optional<std::string> pictureAddress(const std::string& source, const std::string& host);

// True when `url` has the scheme, host and port of `base`.
bool sameOrigin(const std::string& url, const std::string& base);

// The downloaded fraction in 0..1, or none (an indeterminate indicator) when the total is unknown
// or smaller than what has arrived.
std::optional<double> downloadFraction(std::int64_t received, std::int64_t total);

// Downloaded pictures on disk, one file per address, named by the SHA-256 of the address. Safe to
// use from worker threads; failures to read or write only cost a download.
class PictureDiskCache {
public:
    PictureDiskCache(std::filesystem::path folder, std::uint64_t maxBytes);
    // $XDG_CACHE_HOME/<application id>/pictures
    static std::filesystem::path defaultFolder();
    static std::string keyOf(const std::string& url);

    std::optional<std::string> read(const std::string& url) const;
    // Written atomically; then the oldest files go until the folder fits the bound.
    void store(const std::string& url, const std::string& bytes) const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    void trim() const;
    std::filesystem::path folder_;
    std::uint64_t maxBytes_;
};

// One reference to a decoded picture.
using Pixbuf = std::shared_ptr<GdkPixbuf>;
// A picture's bytes, shared rather than copied: a copy of a large body on the UI thread costs
// more than the whole download's bookkeeping.
using PictureBytes = std::shared_ptr<const std::string>;

// Decodes `bytes` scaled to cover width x height, then cut to that box (centred across, from the
// top down). Throws for bytes that are no picture and for pictures above kMaxPicturePixels.
Pixbuf decodePictureNow(const std::string& bytes, int width, int height);
// The same on a worker thread; the result comes back on the loop.
core::Task<Pixbuf> decodePicture(PictureBytes bytes, int width, int height);

// Fetches picture bytes: from the disk cache when it holds them, else over HTTP. The REST client's
// headers go only to the REST host; every other host gets a plain GET. Redirects are followed
// (a few) only to http or https, each hop judged again.
class PictureFetcher {
public:
    using Progress = std::function<void(std::int64_t received, std::int64_t total)>;
    PictureFetcher();
    ~PictureFetcher();
    PictureFetcher(const PictureFetcher&) = delete;
    PictureFetcher& operator=(const PictureFetcher&) = delete;

    // The process's fetcher, over the default cache folder and the settings' bound.
    static PictureFetcher& shared();

    // `rest` may be null (no headers for anyone). `progress` runs on the loop while bytes arrive.
    core::Task<PictureBytes> fetch(std::string url, std::shared_ptr<client::HttpClient> rest, Progress progress = {});

private:
    core::Task<PictureBytes> download(std::string url, std::shared_ptr<client::HttpClient> rest, Progress progress);
    SoupSession* session_;
};

}  // namespace pyrane::ui
