/*
 * Reads a file's start timecode through ffprobe and writes chapters into a media file through
 * ffmpeg. Both jobs probe with probeJson, whose parsed object goes to timecodeFromProbe or
 * rewriteFromProbe. For chapters, embed resolves the path and reserves an output beside it, then
 * _ffmpegEmbed writes a metadata file, copies the streams into the reserved file and renames that
 * over the input. Until that rename the input is only read, so a failed run leaves its content as
 * it was.
 */
#include "service/media/timecode_service.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "pyrane/platform/child_process.hpp"
#include "service/media/media_bin.hpp"
#include "service/media/tool_args.hpp"

namespace talvo::media {

using pyrane::core::Task;
using pyrane::platform::ChildOptions;
using pyrane::platform::runChild;

namespace {

// One write may take only part of the bytes: if 60 of 100 are accepted, the loop goes on with the
// other 40. A count of zero ends it as a failure, so it cannot spin.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reserves a sibling that is not there yet, so a user's own file is never overwritten.
std::optional<std::string> reserveSibling(const std::string& first) {
    // Needs a dot in the name, which outputPathFor supplies. If "/v/a.mp4.chapters.mp4" is taken,
    // the next candidate is "/v/a.mp4.chapters-1.mp4".
    auto dot = first.rfind('.');
    std::string stem = first.substr(0, dot), ext = first.substr(dot);
    for (int n = 0; n < 1000; ++n) {
        std::string candidate = n == 0 ? first : stem + "-" + std::to_string(n) + ext;
        // O_EXCL makes the check and the creation one step. The empty file left behind holds the
        // name until ffmpeg overwrites it, which is why that command passes -y.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a taken name is worth another number; other errors, such as a folder without write
        // permission, end the search.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// ffprobe's arguments for the entries asked for, as JSON.
std::vector<std::string> jsonProbeArgs(const char* entries, const std::string& path) {
    std::vector<std::string> args{"-v", "error", "-show_entries", entries, "-of", "json"};
    for (auto& a : probeInputArgs(path)) args.push_back(std::move(a));
    return args;
}

// ffprobe's answer for those arguments; none when it fails or is not a JSON object.
Task<std::optional<nlohmann::json>> probeJson(std::vector<std::string> args) {
    ChildOptions options;
    try {
        options.argv = {MediaBin::ffprobe()};
    } catch (...) {
        co_return std::nullopt;
    }
    for (auto& a : args) options.argv.push_back(std::move(a));
    // The limit is 4 MiB. Output cut off at it is refused below instead of being parsed as half an
    // object.
    options.stdoutLimit = std::size_t(4) << 20;
    auto run = runChild(std::move(options));
    auto exit = co_await run;
    if (!exit.succeeded() || exit.outTruncated) co_return std::nullopt;
    co_return TimecodeService::parseProbe(exit.out);
}

}  // namespace

// These entries are the fields timecodeFromProbe looks up, so a new lookup there needs its entry
// here.
std::vector<std::string> TimecodeService::probeArgs(const std::string& path) {
    return jsonProbeArgs("stream=codec_type,r_frame_rate:stream_tags=timecode:format_tags=timecode", path);
}

// The path reference is used only before the first co_await, so nothing after a suspension depends
// on the caller's string.
Task<std::optional<double>> TimecodeService::startSeconds(const std::string& path) {
    auto probing = probeJson(probeArgs(path));
    auto json = co_await probing;
    if (!json) co_return std::nullopt;
    co_return timecodeFromProbe(*json);
}

std::string ChapterEmbedService::outputPathFor(const std::string& path) {
    // The extension is taken from the file name, so a dot in a folder name is not one.
    auto slash = path.rfind('/');
    // "/a.b/clip" has its last dot before the name and gets ".mp4", while "/v/a.mov" becomes
    // "/v/a.mov.chapters.mov". A name that merely starts with a dot, such as ".clip", also counts
    // as having no extension.
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = path.rfind('.');
    std::string ext = dot != std::string::npos && dot > nameStart ? path.substr(dot) : ".mp4";
    return path + ".chapters" + ext;
}

std::vector<std::string> ChapterEmbedService::containerProbeArgs(const std::string& path) {
    return jsonProbeArgs("format=format_name:format_tags=major_brand:stream=index,codec_tag_string", path);
}

// Picks the ffmpeg muxer that writes the same kind of container as the one probed, and lists the
// streams to leave out. None means the container could not be told, and _ffmpegEmbed then leaves
// the input alone.
std::optional<ChapterEmbedService::Rewrite> ChapterEmbedService::rewriteFromProbe(const nlohmann::json& probe) {
    auto format = probe.find("format");
    if (format == probe.end() || !format->is_object()) return std::nullopt;
    auto names = format->find("format_name");
    if (names == format->end() || !names->is_string()) return std::nullopt;
    // ffprobe names the demuxer, a list such as "matroska,webm"; the first is the family.
    std::string family = names->get<std::string>();
    family = family.substr(0, family.find(','));
    if (family.empty()) return std::nullopt;
    // The name becomes the value of ffmpeg's -f option, so only lower-case letters, digits and
    // underscores pass.
    for (char c : family)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
    Rewrite out;
    out.muxer = family;
    if (family == "mov") {
        // One demuxer reads the whole family; the file's brand tells which it is.
        std::string brand;
        auto tags = format->find("tags");
        if (tags != format->end() && tags->is_object()) {
            auto b = tags->find("major_brand");
            if (b != tags->end() && b->is_string()) brand = b->get<std::string>();
        }
        // Brands are four characters padded with spaces, hence the prefix tests and the trailing
        // space in "M4A ". A missing brand or one such as "isom" falls through to mp4.
        if (brand.starts_with("qt")) out.muxer = "mov";
        else if (brand.starts_with("3gp")) out.muxer = "3gp";
        else if (brand.starts_with("3g2")) out.muxer = "3g2";
        else if (brand == "M4A " || brand == "M4B ") out.muxer = "ipod";
        else out.muxer = "mp4";
        auto streams = probe.find("streams");
        if (streams != probe.end() && streams->is_array())
            for (const auto& st : *streams) {
                if (!st.is_object()) continue;
                auto tag = st.find("codec_tag_string");
                auto index = st.find("index");
                // Timecode tracks are noted by ffprobe's stream index; index 2 later becomes the
                // argument pair -map -0:2.
                if (tag != st.end() && tag->is_string() && *tag == "tmcd" && index != st.end() &&
                    index->is_number_integer())
                    out.droppedStreams.push_back(index->get<int>());
            }
    } else if (family == "matroska") {
        out.muxer = "matroska";
    }
    return out;
}

Task<bool> ChapterEmbedService::embed(const std::string& path, std::vector<bloc::editor::Chapter> chapters,
                                      double totalSeconds) {
    if (chapters.empty()) co_return false;
    // A link gets the chapters in the file it names and stays a link.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) co_return false;
    std::string input = resolved;
    std::free(resolved);
    FileStamp stamp;
    // Checked before the reservation, so a folder or device leaves no empty sibling behind.
    if (!stampOf(input, stamp) || !stamp.isRegular) co_return false;
    auto output = reserveSibling(outputPathFor(input));
    if (!output) co_return false;
    auto t = _ffmpegEmbed(input, *output, std::move(chapters), totalSeconds);
    co_return co_await t;
}

// Takes its arguments by value because the coroutine uses them after suspending. It owns the
// reserved output from here on: the file either replaces the input or is removed. True means the
// rename succeeded.
Task<bool> ChapterEmbedService::_ffmpegEmbed(std::string input, std::string output,
                                             std::vector<bloc::editor::Chapter> chapters, double totalSeconds) {
    bool ok = false;
    // mkstemps fills in the X's in place, so this string then holds the real name. Its argument 4
    // is the length of ".txt".
    std::string metadata = tempRoot() + "/talvo_chapters_XXXXXX.txt";
    // O_EXCL and mode 0600: not a name another user can predict and plant.
    int fd = ::mkstemps(metadata.data(), 4);
    bool haveMetadata = fd >= 0;
    try {
        // The container comes from what the file is, never from its name: a Matroska file
        // without an extension stays Matroska.
        std::optional<Rewrite> rewrite;
        if (haveMetadata) {
            auto probing = probeJson(containerProbeArgs(input));
            if (auto json = co_await probing) rewrite = rewriteFromProbe(*json);
        }
        // The order matters: the chapters must be fully written and the file closed before ffmpeg
        // opens it by name. A missing rewrite stops the chain before anything is written.
        if (rewrite && writeAll(fd, bloc::editor::chaptersToFfmetadata(chapters, totalSeconds)) && ::fsync(fd) == 0 &&
            ::close(fd) == 0) {
            // Marks the descriptor as closed, so the cleanup does not close a number that may have
            // been reused.
            fd = -1;
            ChildOptions options;
            options.argv = {MediaBin::ffmpeg(), "-y", "-v", "error"};
            for (auto& a : inputArgs(input)) options.argv.push_back(std::move(a));
            for (auto& a : inputArgs(metadata)) options.argv.push_back(std::move(a));
            // Input 0 is the media and input 1 the chapter file. All streams of input 0 are
            // selected first, since the negative maps that follow can only take away from an
            // earlier selection.
            options.argv.emplace_back("-map");
            options.argv.emplace_back("0");
            for (int index : rewrite->droppedStreams) {
                options.argv.emplace_back("-map");
                options.argv.push_back("-0:" + std::to_string(index));
            }
            // Tags stay those of the media while chapters come from the metadata file, and the
            // streams are copied without re-encoding. The explicit -f overrides the format ffmpeg
            // would guess from the output's extension.
            for (auto a : {"-map_metadata", "0", "-map_chapters", "1", "-codec", "copy", "-f"})
                options.argv.emplace_back(a);
            options.argv.push_back(rewrite->muxer);
            options.argv.push_back(fileUrl(output));
            options.stdoutMode = ChildOptions::Output::discard;
            auto run = runChild(std::move(options));
            auto exit = co_await run;
            FileStamp out;
            // The reserved file starts out empty, so its mere existence proves nothing; a size
            // above zero shows that ffmpeg wrote to it.
            if (exit.succeeded() && stampOf(output, out) && out.isRegular && out.size > 0) {
                struct stat st{};
                // The reservation was created with mode 0600, so without this step a file with
                // mode 0644 would become private to its owner. The mask drops the file type bits
                // and keeps the permissions.
                if (::stat(input.c_str(), &st) == 0) ::chmod(output.c_str(), st.st_mode & 07777);
                // Both names are in one folder, so the rename swaps the new file in as a single
                // step.
                ok = g_rename(output.c_str(), input.c_str()) == 0;
            }
        }
    } catch (...) {
        // An exception ends here rather than leaving the coroutine, so the cleanup below still
        // runs.
        ok = false;
    }
    if (fd >= 0) ::close(fd);
    if (haveMetadata) g_unlink(metadata.c_str());
    // After a successful rename this name is gone and the call removes nothing; otherwise it
    // clears the reservation or a partial output.
    g_unlink(output.c_str());
    co_return ok;
}

}  // namespace talvo::media
