/*
 * Serves the files of a folder through the TeMediaHost callback table, so that a test can observe
 * and disturb media access. table() passes the object itself as ctx; each callback turns ctx back
 * into the object, takes its lock and works on the shared map of open files. open hands out a key,
 * by which read, seek, size and close find their file. The object must outlive every use of the
 * table, since ctx is a bare pointer to it.
 */
#pragma once
// A media host over one folder of test files: counts opens, reads and closes, and can refuse
// the n-th open.

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "te_engine.h"

namespace te_ffi::testing {

struct FileHost {
  std::filesystem::path folder;
  // The default of -1 refuses nothing, because opens counts up from 0.
  int refuse_open = -1;  // 0-based number of the open to refuse
  int opens = 0;
  int reads = 0;
  int closes = 0;
  std::map<std::uint64_t, std::FILE*> files;
  std::uint64_t next = 1;
  std::mutex lock;

  explicit FileHost(std::filesystem::path f) : folder(std::move(f)) {}
  ~FileHost() {
    for (auto& [key, file] : files) std::fclose(file);
  }
  FileHost(const FileHost&) = delete;
  FileHost& operator=(const FileHost&) = delete;

  int live() {
    std::lock_guard g(lock);
    return static_cast<int>(files.size());
  }

  static FileHost& of(void* ctx) { return *static_cast<FileHost*>(ctx); }

  TeMediaHost table() {
    TeMediaHost t{};
    t.ctx = this;
    t.open = [](void* c, const uint8_t* l, size_t n, TeOpenedStream* out) -> int32_t {
      auto& h = of(c);
      std::lock_guard g(h.lock);
      // The attempt is counted before it is judged, so a refused open counts too: with refuse_open
      // at 1, the first open goes on, the second is refused, and opens is then 2.
      if (h.opens++ == h.refuse_open) return TE_STATUS_RESOURCE;
      auto locator = nlohmann::json::parse(std::string(reinterpret_cast<const char*>(l), n));
      std::FILE* f = std::fopen((h.folder / locator["path"].get<std::string>()).c_str(), "rb");
      if (!f) return TE_STATUS_ARGUMENT;
      out->key = h.next++;
      out->seekable = 1;
      h.files[out->key] = f;
      return TE_STATUS_OK;
    };
    t.read = [](void* c, uint64_t key, uint8_t* buffer, size_t length) -> int64_t {
      auto& h = of(c);
      std::lock_guard g(h.lock);
      ++h.reads;
      auto it = h.files.find(key);
      if (it == h.files.end()) return -1;
      return static_cast<int64_t>(std::fread(buffer, 1, length, it->second));
    };
    t.seek = [](void* c, uint64_t key, int64_t offset, int32_t whence) -> int64_t {
      auto& h = of(c);
      std::lock_guard g(h.lock);
      auto it = h.files.find(key);
      if (it == h.files.end()) return -1;
      int from = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
      if (fseeko(it->second, offset, from) != 0) return -1;
      return ftello(it->second);
    };
    t.size = [](void* c, uint64_t key) -> int64_t {
      auto& h = of(c);
      std::lock_guard g(h.lock);
      auto it = h.files.find(key);
      if (it == h.files.end()) return -1;
      const off_t at = ftello(it->second);
      fseeko(it->second, 0, SEEK_END);
      const off_t end = ftello(it->second);
      // Finding the end moved the file position; putting it back keeps a size query between two
      // reads from shifting the next read.
      fseeko(it->second, at, SEEK_SET);
      return end;
    };
    t.close = [](void* c, uint64_t key) {
      auto& h = of(c);
      std::lock_guard g(h.lock);
      // This counts calls, not files: a close with an unknown or already closed key still adds
      // one.
      ++h.closes;
      auto it = h.files.find(key);
      if (it == h.files.end()) return;
      std::fclose(it->second);
      h.files.erase(it);
    };
    return t;
  }
};

}  // namespace te_ffi::testing
