/*
 * Gives the text tests font catalogues and ready-made text specs that do not depend on which fonts
 * the system would pick. A test either fills a FontDir with chosen files and asks it for a
 * catalogue, or takes the one over the DejaVu folder, then shapes a spec() against it. The
 * temporary folder lives as long as its FontDir.
 */
#pragma once
// Hermetic font folders: copies of installed font files in a temporary folder per test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "te_text/fonts.hpp"
#include "te_text/layout.hpp"

namespace te_text::testing {

namespace fs = std::filesystem;

inline const fs::path dejavu_dir = "/usr/share/fonts/truetype/dejavu";
inline const fs::path liberation_dir = "/usr/share/fonts/truetype/liberation";
inline const fs::path noto_dir = "/usr/share/fonts/truetype/noto";

class FontDir {
 public:
  FontDir() {
    // The process id separates test programs running side by side, and the counter separates
    // folders within one process.
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("te-text-test-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    fs::create_directories(path_);
  }
  ~FontDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  // A copy would share the path, and the first destructor would delete the folder under the other.
  FontDir(const FontDir&) = delete;
  FontDir& operator=(const FontDir&) = delete;

  // Copies one installed file; the test is skipped when the font package is missing.
  fs::path add(const fs::path& file, const std::string& as = {}) {
    fs::path target = path_ / (as.empty() ? file.filename().string() : as);
    std::error_code ec;
    fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec);
    // The failure is not fatal, so the target path is returned even when nothing was copied.
    if (ec) ADD_FAILURE() << "font file missing: " << file;
    return target;
  }
  const fs::path& path() const { return path_; }
  std::shared_ptr<fonts::FontCatalogue> catalogue() const {
    std::vector<fs::path> dirs{path_};
    return fonts::FontCatalogue::from_dirs(dirs);
  }

 private:
  fs::path path_;
};

inline fonts::FontIdentity font(const std::string& family, std::uint16_t weight = 400, bool italic = false) {
  // The result is dereferenced unchecked, so pass only values that make() accepts.
  return *fonts::FontIdentity::make(family, weight, italic);
}

inline std::shared_ptr<fonts::FontCatalogue> dejavu_only() {
  std::vector<fs::path> dirs{dejavu_dir};
  return fonts::FontCatalogue::from_dirs(dirs);
}

inline layout::TextSpec spec(std::string text, const std::string& family = "DejaVu Sans") {
  layout::TextSpec s;
  s.text = std::move(text);
  s.font = font(family);
  s.size = 0.08;
  s.width = 1.0;
  s.colour = {1, 1, 1, 1};
  return s;
}

}  // namespace te_text::testing
