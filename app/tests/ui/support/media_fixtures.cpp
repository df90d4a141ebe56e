/*
 * Makes media by running ffmpeg on its generated sources and waiting for it to end, and hands out
 * temporary folders of two lifetimes. Run folders sit in a process-wide map under a lock and stay
 * until removeRunFolders; a TempDir goes with its object. Failures to make a file or folder are
 * thrown, while failures to remove one are ignored.
 */
#include "tests/ui/support/media_fixtures.hpp"

#include <glib.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace talvo::ui::testing {

std::filesystem::path makeMediaFixture(const std::filesystem::path& dir, const std::string& name, ClipSpec spec) {
    auto out = dir / name;
    std::string ext = out.extension().string();
    std::string size = std::to_string(spec.width) + "x" + std::to_string(spec.height);
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc2=size=" + size + ":rate=" + std::to_string(spec.fps)};
    // The match is case-sensitive, and a still gets neither the sound input nor the length and
    // codec options.
    bool still = ext == ".png" || ext == ".jpg";
    if (spec.sound && !still) {
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"});
    }
    if (still) {
        args.insert(args.end(), {"-frames:v", "1"});
    } else {
        // The generated sources have no end of their own, so `-t` is what stops the encoding.
        args.insert(args.end(), {"-t", std::to_string(spec.seconds), "-pix_fmt", "yuv420p"});
        if (ext == ".webm") {
            args.insert(args.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"});
            if (spec.sound) args.insert(args.end(), {"-c:a", "libopus"});
        } else {
            args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast"});
            if (spec.sound) args.insert(args.end(), {"-c:a", "aac"});
        }
        if (spec.sound) args.insert(args.end(), {"-shortest"});
    }
    // The "file:" prefix keeps a colon in the path from being read as a protocol name.
    args.push_back("file:" + out.string());
    std::vector<char*> argv;
    // The pointers borrow from `args`, which must not change until the spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar* errors = nullptr;
    gint status = 0;
    GError* error = nullptr;
    gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &errors,
                                &status, &error);
    std::string message = errors ? errors : "";
    g_free(errors);
    if (!ran) {
        message = error ? error->message : "ffmpeg did not start";
        g_clear_error(&error);
        throw std::runtime_error(message);
    }
    // A successful spawn only means that ffmpeg started; its exit status tells whether it wrote
    // the file.
    if (!g_spawn_check_wait_status(status, nullptr)) throw std::runtime_error("ffmpeg failed: " + message);
    return out;
}

namespace {
// Taken before main: shell tests point the temporary folder at their own state folder, which goes
// with the test.
const std::filesystem::path startTemporaryFolder = std::filesystem::temp_directory_path();

struct RunFolders {
    std::mutex lock;
    std::map<std::string, std::filesystem::path> made;
};
RunFolders& runFolders() {
    static auto* folders = new RunFolders;  // never destroyed: callers hold references into it
    return *folders;
}
}  // namespace

// The reference stays valid as more names are added, since map nodes don't move. Removal keeps the
// entries too, so a later call would name a deleted folder.
const std::filesystem::path& runFolder(const std::string& name) {
    auto& folders = runFolders();
    std::lock_guard hold(folders.lock);
    auto found = folders.made.find(name);
    if (found != folders.made.end()) return found->second;
    std::string pattern = (startTemporaryFolder / ("talvo-" + name + "-XXXXXX")).string();
    // g_mkdtemp replaces the X's in place, so `pattern` then holds the real path.
    if (!g_mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    return folders.made.emplace(name, pattern).first->second;
}

void removeRunFolders() {
    auto& folders = runFolders();
    std::lock_guard hold(folders.lock);
    for (const auto& [name, path] : folders.made) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

// Reads the temporary folder at the time of the call, so unlike runFolder it follows a test that
// has redirected it.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo-ui-XXXXXX").string();
    if (!g_mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error-code overload reports a failed removal without throwing, which would end the
    // program from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace talvo::ui::testing
