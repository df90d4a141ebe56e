// The built library exports exactly its eight functions and needs only the C library.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Runs a shell command and gathers what it prints on standard output. The exit status is dropped,
// and a pipe that fails to open yields an empty string. Neither test can pass on empty output: the
// first compares against a full set, the second demands at least one entry.
std::string run(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST(HostLibrary, ExportsExactlyTheEightFunctions) {
    std::istringstream lines(run(std::string("nm -D --defined-only ") + TALVO_HOST_LIBRARY));
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        // The symbol name is the last column, after the final space. On a line without a space,
        // rfind gives npos, and adding one wraps to zero, which keeps the whole line.
        std::string name = line.substr(line.rfind(' ') + 1);
        if (TALVO_HOST_SANITIZED && name.rfind("talvo_host_", 0) != 0)
            continue; // sanitizer runtimes add their own entry points
        names.insert(name);
    }
    const std::set<std::string> expected = {
        "talvo_host_cache_table", "talvo_host_clear_roots",   "talvo_host_declare_root",
        "talvo_host_media_table", "talvo_host_set_cache_dir", "talvo_host_sink_close",
        "talvo_host_sink_open",   "talvo_host_sink_table",
    };
    EXPECT_EQ(names, expected);
}

TEST(HostLibrary, NeedsOnlyTheCLibrary) {
    if (TALVO_HOST_SANITIZED)
        GTEST_SKIP() << "sanitizer builds link their runtimes";
    std::istringstream lines(run(std::string("readelf -d ") + TALVO_HOST_LIBRARY));
    std::set<std::string> needed;
    for (std::string line; std::getline(lines, line);)
        if (line.find("(NEEDED)") != std::string::npos)
            needed.insert(line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1));
    // Without this check, empty readelf output would let the loop below pass with nothing tested.
    EXPECT_FALSE(needed.empty());
    for (const auto &lib : needed)
        EXPECT_TRUE(lib == "libc.so.6" || lib == "libpthread.so.0") << lib;
}

} // namespace
