/*
 * Finds or makes a cached JPEG for a media file and answers with its path. thumbnailFor tries the
 * memo first, then a task already in flight for the same path, and only then starts _generate.
 * That coroutine derives the cache name from the path and the file's stamp, reuses a picture
 * already on disk, and otherwise runs ffmpeg. Both maps live in one static Maps object, which
 * _generate also fills when it succeeds.
 */
#include "service/media/thumbnail_service.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <map>

#include "pyrane/platform/child_process.hpp"
#include "service/media/media_bin.hpp"
#include "service/media/tool_args.hpp"

namespace talvo::media {

using pyrane::core::Task;
using pyrane::platform::ChildOptions;
using pyrane::platform::runChild;
using Answer = std::optional<std::string>;

namespace {

std::string defaultCacheRoot() { return g_get_user_cache_dir(); }

struct Maps {
    std::map<std::string, std::string> memo;
    std::map<std::string, Task<Answer>> inflight;
};
Maps& maps() {
    static Maps m;
    return m;
}

// A zero-length file counts as missing.
bool nonEmptyFile(const std::string& path) {
    FileStamp s;
    return stampOf(path, s) && s.isRegular && s.size > 0;
}

}  // namespace

// Read on each _thumbsDir call, so a replacement applies from the next call on.
std::function<std::string()> ThumbnailService::cacheRoot = defaultCacheRoot;

std::optional<std::string> ThumbnailService::_thumbsDir() {
    std::string dir = cacheRoot() + "/talvo/thumbnails";
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return std::nullopt;
    return dir;
}

Task<Answer> ThumbnailService::_generate(std::string path) {
    FileStamp stamp;
    if (!stampOf(path, stamp)) co_return std::nullopt;
    auto dir = _thumbsDir();
    if (!dir) co_return std::nullopt;
    // A changed time or size changes the digest and so the cached name: "/a.mp4" with time 1000
    // and size 500 gives "/a.mp4|1000|500|192|v1".
    std::string key = path + "|" + std::to_string(stamp.mtimeMs) + "|" + std::to_string(stamp.size) + "|" +
                      std::to_string(kWidth) + "|v1";
    std::string digest = cacheDigest(key);
    std::string thumb = *dir + "/" + digest + ".jpg";
    if (nonEmptyFile(thumb)) {
        maps().memo[path] = thumb;
        co_return thumb;
    }
    // ffmpeg writes beside the cached name; only a finished, non-empty picture takes that name.
    std::string tmp = *dir + "/" + digest + ".tmp.jpg";
    // A still has no time to seek to: a seek of 0 on a single JPEG succeeds and writes nothing,
    // so the last try reads the input from its start.
    for (const char* position : {"1", "0", static_cast<const char*>(nullptr)}) {
        ChildOptions options;
        try {
            options.argv = {MediaBin::ffmpeg(), "-v", "error"};
        } catch (...) {
            co_return std::nullopt;
        }
        if (position) options.argv.insert(options.argv.end(), {"-ss", position});
        for (auto& a : inputArgs(path)) options.argv.push_back(std::move(a));
        // The -2 keeps the aspect ratio with an even height, so 1920x1080 becomes 192x108. The 192
        // is written out here while the key uses kWidth, so both must change together.
        for (auto a : {"-frames:v", "1", "-vf", "scale=192:-2", "-q:v", "4", "-y"}) options.argv.emplace_back(a);
        options.argv.push_back(fileUrl(tmp));
        options.stdoutMode = ChildOptions::Output::discard;
        auto run = runChild(std::move(options));
        auto exit = co_await run;
        // Exit status alone is not enough, because a run can succeed without writing a frame; then
        // the next position is tried.
        if (exit.succeeded() && nonEmptyFile(tmp) && g_rename(tmp.c_str(), thumb.c_str()) == 0) {
            maps().memo[path] = thumb;
            co_return thumb;
        }
    }
    g_unlink(tmp.c_str());
    co_return std::nullopt;
}

Task<Answer> ThumbnailService::thumbnailFor(const std::string& path) {
    auto& m = maps();
    // The file is checked again because the cache folder can be emptied while the memo still names
    // it.
    if (auto it = m.memo.find(path); it != m.memo.end() && nonEmptyFile(it->second))
        return Task<Answer>::fromValue(it->second);
    if (auto it = m.inflight.find(path); it != m.inflight.end()) return it->second;
    auto task = _generate(path);
    // Stored before the completion callback is attached, so the erase cannot come before the entry
    // it removes.
    m.inflight[path] = task;
    task.onComplete([path] { maps().inflight.erase(path); });
    return task;
}

void ThumbnailService::resetForTests() {
    maps() = Maps{};
    cacheRoot = defaultCacheRoot;
}

}  // namespace talvo::media
