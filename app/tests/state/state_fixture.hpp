#pragma once
// Each test runs on virtual time with its own home, data and temporary folders.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "pyrane/core/event_loop.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/platform/preferences.hpp"
#include "service/project/app_data_dir.hpp"
#include "service/project/project_store.hpp"

namespace talvo::testing {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Workers already unanswered when the running test began: an earlier test left them (its bounded
// wait ran out), and this test's teardown does not wait for them again.
inline int workersAtTestStart = 0;

class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        workersAtTestStart = pyrane::core::backgroundWorkersRunning();
        char pattern[] = "/tmp/talvo_state_XXXXXX";
        root = ::mkdtemp(pattern);
        home = root / "home";
        dataHome = root / "data";
        tmp = root / "tmp";
        for (const auto& d : {home, dataHome, tmp}) fs::create_directories(d);
        for (const char* name : kRedirected)
            if (const char* value = std::getenv(name)) saved[name] = value;
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        // GLib keeps the first data folder it sees; this lookup follows the test's own.
        project::AppDataDir::supportRoot = [] {
            return fs::path(std::getenv("XDG_DATA_HOME")) / pyrane::platform::kApplicationId;
        };
    }
    void TearDown() override {
        // Saves nobody waited for (the render queue's) and workers' answers finish before the folders
        // and the loop go.
        loop.runUntil([] {
            return project::detail::lanes().tails.empty() &&
                   pyrane::core::backgroundWorkersRunning() <= workersAtTestStart;
        });
        loop.runUntilIdle();
        project::AppDataDir::supportRoot = [] { return pyrane::platform::supportRoot(); };
        // The next test is a session of its own.
        project::ProjectStore::releaseRecoveryFile();
        std::error_code ec;
        fs::remove_all(root, ec);
        // Later tests of the same binary must not see folders that are gone.
        for (const char* name : kRedirected) {
            if (auto it = saved.find(name); it != saved.end())
                ::setenv(name, it->second.c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    // Drives the loop (background work included) until the task has finished, and answers it.
    template <class T>
    T await(pyrane::core::Task<T> task) {
        EXPECT_TRUE(loop.runUntil([&] { return task.done(); }));
        if constexpr (std::is_void_v<T>) task.result();
        else return task.result();
    }
    fs::path dataDir() const { return dataHome / pyrane::platform::kApplicationId / "talvo"; }
    // A file that exists, for the lists that drop vanished paths.
    std::string existing(const std::string& name) {
        auto p = home / name;
        writeFile(p, "x");
        return p.string();
    }

    pyrane::core::VirtualEventLoop loop;
    pyrane::core::ScopedLoop scoped{loop};
    fs::path root, home, dataHome, tmp;
    static constexpr const char* kRedirected[] = {"HOME", "XDG_DATA_HOME", "TMPDIR"};
    std::map<std::string, std::string> saved;  // their values before the test
};

}  // namespace talvo::testing
