#pragma once
// Media files made at test time with the ffmpeg program: a moving test pattern and a sine tone.
#include <filesystem>
#include <string>

namespace talvo::ui::testing {

struct ClipSpec {
    double seconds = 3;
    bool sound = true;
    int width = 320;
    int height = 240;
    int fps = 25;
};

// Writes `dir/name` (its extension picks the container: ".mp4", ".mkv", ".webm", ".png" for one
// still); throws with ffmpeg's message when it fails.
std::filesystem::path makeMediaFixture(const std::filesystem::path& dir, const std::string& name, ClipSpec spec = {});

// A folder under the system's temporary folder shared by the tests of one run (media made once,
// say): made on the first call for `name`, removed by removeRunFolders() when the tests end, since
// the test main ends without running destructors.
const std::filesystem::path& runFolder(const std::string& name);
void removeRunFolders();

// A fresh empty folder under the system's temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace talvo::ui::testing
