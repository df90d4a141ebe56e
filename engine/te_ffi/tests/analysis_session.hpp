/*
 * Sets up a project whose media calls pass through a gate, with fixtures as the "project" root and
 * a fresh cache folder for each session. The constructor declares the root and cache folder before
 * it makes the project and installs the host tables; the destructor undoes this. The host's root
 * and cache folder are set outside the session object, so two sessions alive at once would disturb
 * each other.
 */
#pragma once
// A project over the host library's media table (behind a gate) and, when asked, its cache in a
// temporary folder: the setting of the source analysis and stabilisation tests.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gate_host.hpp"
#include "talvo_host.h"
#include "te_engine.h"
#include "test_paths.hpp"

namespace te_ffi::testing {

inline const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
// Copies the bytes and then frees them, so `b` must not be taken a second time.
inline std::string take(TeBytes& b) {
  std::string s(reinterpret_cast<const char*>(b.data), b.len);
  te_bytes_free(&b);
  return s;
}
inline std::string message() {
  TeError e{};
  te_last_error(&e);
  return std::string(reinterpret_cast<const char*>(e.message.data), e.message.len);
}
inline std::string mint(std::string_view kind) {
  TeBytes out{};
  EXPECT_EQ(te_id_new(reinterpret_cast<const std::uint8_t*>(kind.data()), kind.size(), &out), TE_STATUS_OK);
  return take(out);
}

struct AnalysisSession {
  std::filesystem::path cache_dir;
  Gate gate;
  TeProject* p = nullptr;

  explicit AnalysisSession(bool with_cache = true) {
    // `mkdtemp` writes the final name over the X's, so this has to be a writable array.
    char name[] = "/tmp/talvo-analysis-XXXXXX";
    cache_dir = ::mkdtemp(name);
    const auto folder = std::filesystem::path(talvo::test_paths::binaryDir()) / "te_ffi_fixtures";
    EXPECT_EQ(talvo_host_declare_root("project", folder.c_str()), 1);
    EXPECT_EQ(talvo_host_set_cache_dir(cache_dir.c_str()), 1);
    EXPECT_EQ(te_project_new(64, 48, 25, 1, 48000, 7, &p), TE_STATUS_OK);
    TeMediaHost media = gate.table();
    EXPECT_EQ(te_project_set_media(p, &media), TE_STATUS_OK);
    if (with_cache) set_cache();
  }
  ~AnalysisSession() {
    // The project is freed while the gate still exists, since members are destroyed after this
    // body. The folder is removed last.
    gate.set(false);
    te_project_free(p);
    talvo_host_set_cache_dir("");
    talvo_host_clear_roots();
    std::filesystem::remove_all(cache_dir);
  }
  // A copy would free the same project and delete the same folder twice.
  AnalysisSession(const AnalysisSession&) = delete;
  AnalysisSession& operator=(const AnalysisSession&) = delete;

  // Installs the host's cache table, which starts the project's analyses over anew.
  void set_cache() {
    TeCacheHost cache{};
    talvo_host_cache_table(&cache);
    EXPECT_EQ(te_project_set_cache(p, &cache), TE_STATUS_OK);
  }
  std::string import(const std::string& path) {
    // The path is relative to the root declared in the constructor.
    const std::string locator = nlohmann::json{{"path", path}, {"root", "project"}}.dump();
    TeBytes out{};
    EXPECT_EQ(te_project_import(p, u8(locator), locator.size(), nullptr, 0, &out), TE_STATUS_OK) << message();
    return take(out);
  }
};

}  // namespace te_ffi::testing
