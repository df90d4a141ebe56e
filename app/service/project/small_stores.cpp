/*
 * Turns small lists into JSON text and back, and has their files read and written on a background
 * worker. The path lists are bare arrays, while effect chains and export presets share an object
 * with a version and a list key. A save builds its text first; apart from the clipboard's, it then
 * goes to a step that checks the file already there before replacing it. Edits to a stored list
 * read, change and write inside one serialised step of that file, because a separate load and save
 * would let another change slip in between. Most failures end as an empty value, but saving
 * presets and changing effect chains report them to the caller.
 */
#include "service/project/small_stores.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "bloc/editor/timeline/record_json.hpp"
#include "service/project/app_data_dir.hpp"
#include "service/project/store_files.hpp"

namespace talvo::project {

namespace tl = talvo::bloc::editor::timeline;

using pyrane::core::runInBackground;

// The key follows the exact bytes of the path, so two spellings of one file get two keys. A failed
// digest gives an empty string.
std::string thumbKeyFor(const std::string& path) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(path.data(), path.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
    std::string hex;
    hex.reserve(length * 2);
    // Two digits and the terminating zero. The padding in the format keeps a byte of 10 as "0a",
    // so each byte takes two characters and the key length is fixed.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Puts the path first and drops its earlier copy: adding c to [a, b, c] gives [c, a, b].
Paths addRecent(const Paths& paths, const std::string& path) {
    Paths out{path};
    for (const auto& p : paths)
        if (p != path) out.push_back(p);
    // The cut comes after the duplicate is gone, so adding a path already in a full list of 8
    // loses nothing, while a ninth path pushes out the last one.
    if (out.size() > kRecentLimit) out.resize(kRecentLimit);
    return out;
}

// Keeps the order of the input. The test is passed in, so this function does not touch the disk
// itself.
Paths keepExisting(const Paths& paths, const std::function<bool(const std::string&)>& exists) {
    Paths out;
    for (const auto& p : paths)
        if (exists(p)) out.push_back(p);
    return out;
}

// Toggling b in [a, b] gives [a], and toggling it again gives [b, a]: a path pinned anew goes to
// the front, not to its old place. No limit is applied here.
Paths togglePinned(const Paths& paths, const std::string& path) {
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) {
        Paths out;
        for (const auto& p : paths)
            if (p != path) out.push_back(p);
        return out;
    }
    Paths out{path};
    out.insert(out.end(), paths.begin(), paths.end());
    return out;
}

// Pinned paths keep their order and come first, and a recent path that is also pinned is shown
// once: pinned [b] with recent [a, b, c] gives [b, a, c].
Paths orderForDisplay(const Paths& pinned, const Paths& recent) {
    Paths out = pinned;
    for (const auto& p : recent)
        if (std::find(pinned.begin(), pinned.end(), p) == pinned.end()) out.push_back(p);
    return out;
}

namespace {

// With the error code form, a path that cannot be examined counts as absent instead of throwing.
bool fileExists(const std::string& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The texts of a bare array whose files exist now; anything unreadable is an empty list.
Paths readPaths(const fs::path& file) {
    try {
        auto text = store::readText(file);
        if (!text) return {};
        Json doc = store::parse(*text);
        if (!doc.is_array()) return {};
        Paths paths;
        for (const auto& v : doc) {
            if (v.is_string()) paths.push_back(v.get<std::string>());
            // A name that is not UTF-8 is an object holding its exact bytes (see pathsText).
            else if (auto exact = tl::exactPath(v, "path")) paths.push_back(std::move(*exact));
        }
        // changeList starts from this filtered result, so the next change also drops names of
        // absent files from the stored list.
        return keepExisting(paths, fileExists);
    } catch (...) {
        return {};
    }
}

// A bare array of names. One that is not UTF-8 goes in as an object with its readable text and
// exact bytes, which an editor reading only texts passes over rather than misreads.
std::string pathsText(const Paths& paths) {
    Json list = Json::array();
    for (const auto& p : paths) {
        // store::dump replaces bytes that are not UTF-8, so such a name pushed as plain text would
        // come back as a different path.
        if (tl::isUtf8(p)) {
            list.push_back(p);
        } else {
            Json o = Json::object();
            tl::putPath(o, "path", p);
            list.push_back(std::move(o));
        }
    }
    return store::dump(list);
}

Task<Paths> loadList(const char* name) {
    auto file = store::fileNamed(name);
    if (!file) return Task<Paths>::fromValue({});
    // The worker is started from inside the queued function, not before it, so the read waits for
    // earlier writes of the same file to finish.
    auto step = serialised<Paths>(*file, [f = *file] { return runInBackground([f] { return readPaths(f); }); });
    return store::orElse(std::move(step), Paths{});
}

// A list file is readable when it is a JSON array; its odd elements are passed over, not lost.
bool pathsReadable(std::string_view text) {
    try {
        return store::parse(text).is_array();
    } catch (...) {
        return false;
    }
}

// The text is built before queueing, and the file on disk is judged by pathsReadable only when the
// step runs. A failure is swallowed, so completion does not prove that the list was stored.
Task<> saveList(const char* name, Paths paths) {
    auto file = store::fileNamed(name);
    if (!file) return Task<>::completed();
    return store::swallow(store::replaceKeeping(*file, pathsText(paths), pathsReadable));
}

// Read, change and write one list as one step of its file's queue, so two quick changes keep both.
Task<Paths> changeList(const char* name, std::function<Paths(Paths)> change) {
    auto file = store::fileNamed(name);
    if (!file) return Task<Paths>::fromValue({});
    auto step = serialised<Paths>(*file, [f = *file, change] {
        return runInBackground([f, change] {
            Paths next = change(readPaths(f));
            try {
                // The unqueued form is needed because this step already occupies the file's queue;
                // waiting here for a newly queued one would never end.
                store::replaceKeepingNow(f, pathsText(next), pathsReadable);
            } catch (...) {
            }
            // The changed list is returned even when the write failed, so it shows the requested
            // state.
            return next;
        });
    });
    return store::orElse(std::move(step), Paths{});
}

// Holds the task by value in the coroutine until it completes. changeList has already turned
// failures into an empty list.
Task<> ignoreResult(Task<Paths> task) {
    co_await task;
}

}  // namespace

Task<Paths> RecentProjectsStore::load() { return loadList(kRecentFile); }
Task<> RecentProjectsStore::save(Paths paths) { return saveList(kRecentFile, std::move(paths)); }
// The path is copied into the change, which runs later on the worker, after this call has
// returned.
Task<> RecentProjectsStore::add(std::string path) {
    return ignoreResult(changeList(kRecentFile, [path](Paths list) { return addRecent(list, path); }));
}
// Takes out each entry equal to the path; a path that is not listed leaves the list as read, which
// is still written back.
Task<> RecentProjectsStore::remove(std::string path) {
    return ignoreResult(changeList(kRecentFile, [path](Paths list) {
        std::erase(list, path);
        return list;
    }));
}
Task<Paths> RecentProjectsStore::loadPinned() { return loadList(kPinnedFile); }
Task<> RecentProjectsStore::savePinned(Paths paths) { return saveList(kPinnedFile, std::move(paths)); }
Task<Paths> RecentProjectsStore::togglePin(std::string path) {
    return changeList(kPinnedFile, [path](Paths list) { return togglePinned(list, path); });
}

// A data folder that cannot be had becomes a failed task, so callers meet the error at their
// co_await and not at the call. Hashing the path gives one flat file name, whatever separators the
// path has.
Task<fs::path> RecentProjectsStore::thumbFile(std::string path) {
    try {
        return Task<fs::path>::fromValue(AppDataDir::dirNow("thumbs") / (thumbKeyFor(path) + ".png"));
    } catch (...) {
        return Task<fs::path>::fromError(std::current_exception());
    }
}

// Empty bytes leave an earlier thumbnail in place. Failures of the folder or the write end quietly
// here.
Task<> RecentProjectsStore::saveThumb(std::string path, std::string pngBytes) {
    if (pngBytes.empty()) co_return;
    try {
        auto target = thumbFile(path);
        fs::path file = co_await target;
        auto write = AppDataDir::writeAtomicBytes(file, std::move(pngBytes));
        co_await write;
    } catch (...) {
    }
}

// The answer holds only for the moment of the check. A missing thumbnail and a failed lookup both
// give none.
Task<std::optional<fs::path>> RecentProjectsStore::findThumb(std::string path) {
    try {
        auto target = thumbFile(path);
        fs::path file = co_await target;
        if (fileExists(file.string())) co_return file;
    } catch (...) {
    }
    co_return std::nullopt;
}

std::string encodeClipboard(const std::vector<TimelineClip>& clips) {
    Json list = Json::array();
    for (const auto& c : clips) list.push_back(c.toJson());
    return store::dump(list);
}

std::vector<TimelineClip> decodeClipboard(std::string_view text) {
    try {
        Json doc = store::parse(text);
        if (!doc.is_array()) return {};
        std::vector<TimelineClip> clips;
        // The index counts skipped elements too, so the position handed to the reader is the one
        // in the document: in [clip, 5, clip] the second clip is item 2.
        for (std::size_t i = 0; i < doc.size(); ++i)
            if (doc[i].is_object()) clips.push_back(TimelineClip::fromJson(doc[i], json::kRoot.item(i)));
        return clips;
    } catch (...) {
        return {};
    }
}

// Unlike the path lists, the old clipboard file is replaced without first checking whether it can
// be read.
Task<> ClipboardStore::save(std::vector<TimelineClip> clips) {
    auto file = store::fileNamed(kClipboardFile);
    if (!file) return Task<>::completed();
    return store::swallow(AppDataDir::writeAtomic(*file, encodeClipboard(clips)));
}

Task<std::vector<TimelineClip>> ClipboardStore::load() {
    try {
        auto file = store::fileNamed(kClipboardFile);
        if (!file) co_return std::vector<TimelineClip>{};
        auto read = store::readQueued(*file);
        auto text = co_await read;
        if (!text) co_return std::vector<TimelineClip>{};
        co_return decodeClipboard(*text);
    } catch (...) {
    }
    co_return std::vector<TimelineClip>{};
}

namespace detail {

std::string wrapList(std::string_view key, Json elements) {
    Json doc = Json::object();
    // The version checks in unwrapCurrentList and decodeChainPresets refuse anything above 1, so
    // raising this number means raising those as well, or files written here would be refused.
    doc["version"] = 1;
    doc[std::string(key)] = std::move(elements);
    return store::dump(doc);
}

// Does not look at the version. Every element is checked to be an object before anything is
// returned, so callers can go straight to reading them.
std::optional<Json> unwrapList(std::string_view text, std::string_view key) {
    Json doc = store::parse(text);
    if (!doc.is_object()) return std::nullopt;
    const Json* list = json::find(doc, key);
    if (!list) return Json::array();
    const auto at = json::kRoot.child(key);
    json::requireArray(*list, at);
    for (std::size_t i = 0; i < list->size(); ++i) json::requireObject((*list)[i], at.item(i));
    // `list` points into the local document, so the elements are copied out before it is
    // destroyed.
    return *list;
}

std::optional<Json> unwrapCurrentList(std::string_view text, std::string_view key) {
    Json doc = store::parse(text);
    // A missing version counts as current. A version of 2, 1.5 or the text "1" gives none, while a
    // document that is no object falls through to unwrapList, which refuses it.
    if (const Json* v = doc.is_object() ? json::find(doc, "version") : nullptr; v && (!v->is_number() || v->get<double>() > 1))
        return std::nullopt;
    return unwrapList(text, key);
}

}  // namespace detail

namespace {

// A wrapped list store: an empty list deletes the file; one bad element empties the whole list.
template <class R>
struct WrappedStore {
    const char* fileName;
    const char* key;

    // A file this version cannot read whole is kept aside rather than written over. A failure to
    // write reaches the caller; the file there stays as it was.
    Task<> save(std::vector<R> items) const {
        auto file = store::fileNamed(fileName);
        if (!file) return Task<>::completed();
        // Left without a value for an empty list, which tells replaceKeeping to remove the file.
        std::optional<std::string> bytes;
        if (!items.empty()) {
            Json list = Json::array();
            for (const auto& r : items) list.push_back(r.toJson());
            bytes = detail::wrapList(key, std::move(list));
        }
        // The key is copied into the check, which runs later on the worker and so does not depend
        // on this object.
        return store::replaceKeeping(*file, std::move(bytes), [key = key](std::string_view text) {
            return detail::readsWhole<R>(text, key);
        });
    }
    // Goes through the same check as a save, so a file that does not read whole is renamed aside,
    // not deleted.
    Task<> clear() const { return save({}); }
    // Static, with both names as arguments, so the coroutine holds its own pointers and needs no
    // store object while suspended.
    static Task<std::vector<R>> load(const char* fileName, const char* key) {
        try {
            auto file = store::fileNamed(fileName);
            if (!file) co_return std::vector<R>{};
            auto read = store::readQueued(*file);
            auto text = co_await read;
            if (!text) co_return std::vector<R>{};
            // The version is not checked when loading, only when saving: a version 2 file whose
            // elements still read is loaded, yet the next save moves it aside.
            auto list = detail::unwrapList(*text, key);
            if (!list) co_return std::vector<R>{};
            std::vector<R> out;
            const auto at = json::kRoot.child(key);
            for (std::size_t i = 0; i < list->size(); ++i) out.push_back(R::fromJson((*list)[i], at.item(i)));
            co_return out;
        } catch (...) {
        }
        co_return std::vector<R>{};
    }
};

// decodeChainPresets and changeChains spell out the same "presets" key, so a new key must be
// changed there too.
const WrappedStore<bloc::editor::EffectChainPreset> kChains{kEffectChainsFile, "presets"};
const WrappedStore<ExportPreset> kExportPresets{kExportPresetsFile, "presets"};

}  // namespace

// Absent text gives the default state, missing. An object without "presets" counts as read with no
// presets, while a bare array or one refused element makes the file unreadable.
ChainPresetsRead decodeChainPresets(const std::optional<std::string>& text) {
    if (!text) return {};
    try {
        Json doc = store::parse(*text);
        // A newer version may hold what this one cannot write back.
        if (const Json* v = doc.is_object() ? json::find(doc, "version") : nullptr; v && (!v->is_number() || v->get<double>() > 1))
            return {StoreFile::unreadable, {}};
        auto list = detail::unwrapList(*text, "presets");
        if (!list) return {StoreFile::unreadable, {}};
        ChainPresets out;
        const auto at = json::kRoot.child("presets");
        for (std::size_t i = 0; i < list->size(); ++i)
            out.push_back(bloc::editor::EffectChainPreset::fromJson((*list)[i], at.item(i)));
        return {StoreFile::read, std::move(out)};
    } catch (...) {
        return {StoreFile::unreadable, {}};
    }
}

namespace {

// The file's text, none when it does not exist; a failed read is an unreadable file.
struct ChainsText {
    std::optional<std::string> text;
    // Tells a failed read from an absent file, since both leave `text` empty and only the failed
    // one may be moved aside by changeChains.
    bool failed = false;
};

ChainsText readChains(const fs::path& file) {
    try {
        return {store::readText(file), false};
    } catch (...) {
        return {std::nullopt, true};
    }
}

// Must run as a serialised step of the file, since it reads and writes in two separate worker
// jobs. `change` is called between them, in the coroutine itself.
Task<ChainPresets> changeChains(fs::path file, std::function<ChainPresets(ChainPresets)> change) {
    auto reading = runInBackground([file] { return readChains(file); });
    ChainsText text = co_await reading;
    ChainPresetsRead now = text.failed ? ChainPresetsRead{StoreFile::unreadable, {}} : decodeChainPresets(text.text);
    // A missing or unreadable file hands `change` an empty list, so what it returns is then the
    // whole new content.
    ChainPresets next = change(now.file == StoreFile::read ? std::move(now.presets) : ChainPresets{});
    std::string bytes;
    if (!next.empty()) {
        Json list = Json::array();
        for (const auto& r : next) list.push_back(r.toJson());
        bytes = detail::wrapList("presets", std::move(list));
    }
    const bool aside = now.file == StoreFile::unreadable;
    auto writing = runInBackground([file, bytes, aside] {
        std::error_code ec;
        if (aside) {
            // Only the file name is replaced, so the rename stays within the same folder.
            fs::rename(file, fs::path(file).replace_filename(kEffectChainsAside), ec);
            // A file that cannot be kept aside is not written over.
            if (ec) throw std::runtime_error(file.string() + ": cannot be kept aside: " + ec.message());
        }
        // Empty bytes stand for an empty list, as wrapList gives at least the enclosing object.
        // Removing a file that is already absent is no error.
        if (bytes.empty())
            fs::remove(file, ec);
        else
            detail::replaceFile(file, bytes);
    });
    // Awaiting rethrows a failed rename or replacement, so the list is not returned as stored in
    // those cases.
    co_await writing;
    co_return next;
}

}  // namespace

// No data folder reads as missing, while an exception on the way reads as unreadable.
Task<ChainPresetsRead> EffectChainPresetStore::read() {
    try {
        auto file = store::fileNamed(kEffectChainsFile);
        if (!file) co_return ChainPresetsRead{};
        auto reading = serialised<ChainsText>(*file, [f = *file] { return runInBackground([f] { return readChains(f); }); });
        ChainsText text = co_await reading;
        if (text.failed) co_return ChainPresetsRead{StoreFile::unreadable, {}};
        co_return decodeChainPresets(text.text);
    } catch (...) {
    }
    co_return ChainPresetsRead{StoreFile::unreadable, {}};
}

// Failures are passed on, not turned into an empty list, which a caller could take for the stored
// one. Even the lack of a folder arrives as a failed task.
Task<ChainPresets> EffectChainPresetStore::change(std::function<ChainPresets(ChainPresets)> change) {
    auto file = store::fileNamed(kEffectChainsFile);
    if (!file) return Task<ChainPresets>::fromError(std::make_exception_ptr(std::runtime_error("no data folder")));
    return serialised<ChainPresets>(*file, [f = *file, change] { return changeChains(f, change); });
}

Task<> EffectChainPresetStore::save(std::vector<bloc::editor::EffectChainPreset> presets) {
    return kChains.save(std::move(presets));
}
// An absent file and a broken one both come back empty; read() tells them apart.
Task<std::vector<bloc::editor::EffectChainPreset>> EffectChainPresetStore::load() {
    return WrappedStore<bloc::editor::EffectChainPreset>::load(kChains.fileName, kChains.key);
}
Task<> EffectChainPresetStore::clear() { return kChains.clear(); }

Task<> ExportPresetsStore::save(std::vector<ExportPreset> presets) { return kExportPresets.save(std::move(presets)); }
Task<std::vector<ExportPreset>> ExportPresetsStore::load() {
    return WrappedStore<ExportPreset>::load(kExportPresets.fileName, kExportPresets.key);
}
Task<> ExportPresetsStore::clear() { return kExportPresets.clear(); }

}  // namespace talvo::project
