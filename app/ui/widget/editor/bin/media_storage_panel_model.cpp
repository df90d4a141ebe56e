/*
 * Sorts file names into media and other, lists the media of one folder, and keeps favourites,
 * selection and latest listing in a single state. Each selection starts a background listing and
 * is announced at once with an empty file list, then again if its answer is still current. A
 * generation counter and a shared alive flag decide whether an answer may touch the model. Changes
 * to the favourites are handed to the preferences before the selection moves on.
 */
#include "ui/widget/editor/bin/media_storage_panel_model.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "pyrane/core/task.hpp"
#include "service/platform/app_preferences.hpp"

namespace talvo::ui::editor {

namespace {

// Folds only A to Z and leaves other bytes alone, so UTF-8 names stay intact and the locale has no
// say.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

constexpr std::array<std::string_view, 26> kExtensions = {
    "mp4", "mov", "mkv", "avi", "webm", "m4v", "mpg", "mpeg", "wmv", "flv", "ts", "mp3", "wav",
    "aac", "flac", "ogg", "m4a", "opus", "aiff", "png", "jpg", "jpeg", "gif", "bmp", "webp", "tiff"};

}  // namespace

bool isStorageMedia(std::string_view name) {
    const auto dot = name.rfind('.');
    // The last dot decides: "a.b.MP4" gives "mp4" and passes, while "clip" and "clip." stop here.
    if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
    const std::string ext = lowerAscii(name.substr(dot + 1));
    return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

std::string storageDisplayName(std::string_view path) {
    // "/media/clips/" loses its slash and yields "clips"; the size check keeps "/" from becoming
    // empty.
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == path.size()) return std::string(path);  // "/" stays "/"
    return std::string(path.substr(slash + 1));
}

std::vector<std::string> listMedia(const std::string& folder, std::size_t cap) {
    // O_DIRECTORY refuses a file or a FIFO before anything is opened; O_NONBLOCK keeps any other
    // special file from holding the worker.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    DIR* dir = ::fdopendir(fd);
    // On success the stream owns fd and closedir closes it, so only this path closes it by hand.
    if (!dir) {
        ::close(fd);
        return {};
    }
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    std::vector<std::pair<std::string, std::string>> kept;  // lower-case name, path
    // The cap applies before sorting: a larger folder yields the first files in readdir order, not
    // the first by name.
    while (kept.size() < cap) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !isStorageMedia(name)) continue;
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        kept.emplace_back(lowerAscii(name), prefix + std::string(name));
    }
    ::closedir(dir);
    // Names equal after folding, such as "A.mp4" and "a.mp4", keep their readdir order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> paths;
    paths.reserve(kept.size());
    for (auto& [name, path] : kept) paths.push_back(std::move(path));
    return paths;
}

MediaStorageModel::MediaStorageModel(std::shared_ptr<platform::AppPreferences> preferences,
                                     pyrane::core::EventLoop& loop, Lister lister)
    : preferences_(std::move(preferences)), loop_(loop), lister_(std::move(lister)) {
    if (!lister_) lister_ = [](const std::string& folder) { return listMedia(folder); };
    if (preferences_) state_.favourites = preferences_->mediaFavorites();
}

MediaStorageModel::~MediaStorageModel() { *alive_ = false; }

// The flag is set even without favourites, so a later call does nothing; a selection made earlier
// is kept.
void MediaStorageModel::start() {
    if (started_) return;
    started_ = true;
    if (!state_.favourites.empty() && !state_.selected) select(state_.favourites.front());
}

void MediaStorageModel::select(const std::string& path) {
    state_.selected = path;
    state_.listing = true;
    state_.files.clear();
    // Selecting A takes generation 1 and then B takes 2, so A's late answer finds 1 != 2 and is
    // dropped.
    const std::uint64_t generation = ++generation_;
    auto job = pyrane::core::runInBackground([lister = lister_, path] { return lister(path); }, loop_);
    job.onComplete([this, job, generation, alive = std::weak_ptr<bool>(alive_)] {
        std::vector<std::string> files;
        if (!job.failed())
            files = job.result();
        else
            (void)job.error();  // a failed listing shows as an empty folder
        auto strong = alive.lock();
        // The alive test must come first, because generation_ is a member and cannot be read once
        // the model is gone.
        if (!strong || !*strong || generation != generation_) return;
        state_.listing = false;
        state_.files = std::move(files);
        changed();
    });
    changed();
}

void MediaStorageModel::addFolder(const std::string& path) {
    if (std::find(state_.favourites.begin(), state_.favourites.end(), path) == state_.favourites.end()) {
        state_.favourites.push_back(path);
        persist();
    }
    select(path);
}

void MediaStorageModel::removeFolder(const std::string& path) {
    auto it = std::find(state_.favourites.begin(), state_.favourites.end(), path);
    if (it == state_.favourites.end()) return;
    state_.favourites.erase(it);
    persist();
    if (state_.selected != path) {
        changed();
        return;
    }
    if (!state_.favourites.empty()) {
        select(state_.favourites.front());
        return;
    }
    // No select() follows here to advance the generation, so it is done by hand; otherwise a
    // listing still running could refill the cleared state.
    ++generation_;
    state_.selected.reset();
    state_.listing = false;
    state_.files.clear();
    changed();
}

void MediaStorageModel::persist() {
    if (preferences_ && preferences_->hasStore()) preferences_->setMediaFavorites(state_.favourites);
}

void MediaStorageModel::changed() {
    if (changed_) changed_();
}

}  // namespace talvo::ui::editor
