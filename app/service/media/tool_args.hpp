#pragma once
// How every media tool hands paths and numbers to ffmpeg and ffprobe. Paths come from project
// files that users exchange, so each is made absolute and given as "file:" with only the file
// protocol allowed: a name such as "concat:a|b", "http://..." or "-h" stays a file name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::media {

std::string absolutePath(std::string_view path);
// "file:" + the absolute path: an input or output that no protocol or option prefix can steer.
std::string fileUrl(std::string_view path);
// "-protocol_whitelist", "file", "-i", "file:" + absolute path.
std::vector<std::string> inputArgs(std::string_view path);
// ffprobe's form: the option, then the path as a positional argument.
std::vector<std::string> probeInputArgs(std::string_view path);
// The shortest decimal that reads back as `seconds`, fixed notation, always with a fraction.
std::string secondsArg(double seconds);
// A value placed inside a filter graph: escaped for the option level, then for the graph level.
std::string escapeFilterValue(std::string_view value);

// Lower-case hexadecimal SHA-1 over the key's UTF-16 code units, each taken modulo 256; the key
// is decoded from UTF-8 leniently (a broken sequence counts as U+FFFD).
std::string cacheDigest(std::string_view key);

// "path|mtime-ms|size" of an existing file; false when it cannot be read.
struct FileStamp {
    long long mtimeMs = 0;
    long long size = 0;
    bool isRegular = false;
};
bool stampOf(const std::string& path, FileStamp& out);

// The system's temporary folder (absolute).
std::string tempRoot();
// Tests only: another folder in its place (none: the system's again).
void setTempRootForTests(std::optional<std::string> root);

}  // namespace talvo::media
