/*
 * Turns a whole project into a JSON document and back. Writing walks the shared lists and leaves
 * out some members when they are empty; reading gives an absent list back as empty, so both forms
 * load alike. Reading checks the version first, then fills a local snapshot member by member, and
 * an exception on the way discards it, so the caller gets a complete snapshot or none. The list
 * helpers carry the JSON path of each element down to its reader, which lets an error name the
 * exact place.
 */
#include "service/project/project_snapshot.hpp"

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::project {

namespace {

using json::Json;
using json::Path;
using tl::put;

// For lists of shared pointers; the overload below takes lists that hold the values themselves.
template <class T>
Json listJson(const std::vector<std::shared_ptr<const T>>& list) {
    Json a = Json::array();
    // Reserves in the array underneath, so a long list is not reallocated while it grows.
    a.get_ref<Json::array_t&>().reserve(list.size());
    for (const auto& e : list) a.push_back(e->toJson());
    return a;
}
template <class T>
Json listJson(const std::vector<T>& list) {
    Json a = Json::array();
    a.get_ref<Json::array_t&>().reserve(list.size());
    for (const auto& e : list) a.push_back(e.toJson());
    return a;
}

// An absent or null list is empty; a present one is an array of objects, each read by `read`.
template <class T, class Read>
std::vector<T> readList(const Json& doc, std::string_view key, Read read) {
    std::vector<T> out;
    const Json* v = json::find(doc, key);
    if (!v) return out;
    const Path at = json::kRoot.child(key);
    const auto& a = json::requireArray(*v, at);
    out.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The index goes into the path before the element is checked, so a wrong third clip is
        // reported at index 2 of "clips".
        const Path item = at.item(i);
        out.push_back(read(json::requireObject(a[i], item), item));
    }
    return out;
}
// Each element gets its own shared allocation here, whereas `readPlain` shares one vector of
// values. The member's type in the snapshot decides which of the two fits.
template <class T>
tl::List<T> readShared(const Json& doc, std::string_view key) {
    return tl::makeList<T>(readList<tl::Ptr<T>>(
        doc, key, [](const Json& o, const Path& at) { return std::make_shared<const T>(T::fromJson(o, at)); }));
}
template <class T>
std::shared_ptr<const std::vector<T>> readPlain(const Json& doc, std::string_view key) {
    return std::make_shared<const std::vector<T>>(
        readList<T>(doc, key, [](const Json& o, const Path& at) { return T::fromJson(o, at); }));
}

}  // namespace

ProjectVersionException::ProjectVersionException(std::int64_t version)
    : std::runtime_error("ProjectVersionException(file v" + std::to_string(version) + " > supported v" +
                         std::to_string(kProjectVersion) + ")"),
      version_(version) {}

Json ProjectSnapshot::toJson() const {
    Json o = Json::object();
    put(o, "version", kProjectVersion);
    put(o, "settings", settings.toJson());
    put(o, "tracks", listJson(*tracks));
    put(o, "clips", listJson(*clips));
    // Left out when empty, as are the other guarded members below; `fromJson` then yields the same
    // empty value.
    if (!compositions->empty()) put(o, "compositions", listJson(*compositions));
    put(o, "assets", listJson(*assets));
    put(o, "folders", listJson(*folders));
    put(o, "guides", listJson(*guides));
    if (!rangeMarkers->empty()) put(o, "rangeMarkers", listJson(*rangeMarkers));
    put(o, "subtitles", editor::cuesJson(*subtitles));
    put(o, "subtitleStyle", subtitleStyle.toJson());
    if (!multicam.angles.empty()) put(o, "multicam", multicam.toJson());
    if (!transcripts->empty()) put(o, "transcripts", listJson(*transcripts));
    if (!transcriptEdits->empty()) put(o, "transcriptEdits", listJson(*transcriptEdits));
    if (activePath) tl::putPath(o, "activePath", *activePath);
    return o;
}

ProjectSnapshot ProjectSnapshot::fromJson(const Json& doc) {
    json::requireObject(doc, json::kRoot);
    // A document without a version is read as one this version supports.
    if (const Json* v = json::find(doc, "version")) {
        const double version = json::number(*v, json::kRoot.child("version"));
        // Compared as a double, so a huge version still counts as newer instead of failing to
        // convert. With version 1 supported, 1.5 is still read and 2 throws.
        if (version >= kProjectVersion + 1) {
            // Versions beyond 64 bits are still newer; name the largest that fits.
            throw ProjectVersionException(version < 9.0e18 ? static_cast<std::int64_t>(version) : INT64_MAX);
        }
    }
    ProjectSnapshot s;
    const Json* settings = json::find(doc, "settings");
    // Unlike the lists, the settings have no empty form to fall back on, so their absence fails
    // the whole document.
    if (!settings) json::fail(json::kRoot.child("settings"), "missing");
    s.settings = ProjectSettings::fromJson(*settings, json::kRoot.child("settings"));
    s.tracks = readShared<tl::TimelineTrack>(doc, "tracks");
    s.clips = readShared<tl::TimelineClip>(doc, "clips");
    s.compositions = readShared<tl::TimelineComposition>(doc, "compositions");
    s.assets = readPlain<editor::MediaItem>(doc, "assets");
    s.folders = readPlain<editor::BinFolder>(doc, "folders");
    s.guides = readShared<tl::Guide>(doc, "guides");
    s.rangeMarkers = readShared<tl::RangeMarker>(doc, "rangeMarkers");
    s.subtitles = readPlain<editor::SubtitleCue>(doc, "subtitles");
    // A style that is not an object is passed over and the default stays, and the same goes for
    // `multicam`; a list of the wrong type fails the load instead.
    if (const Json* v = json::find(doc, "subtitleStyle"); v && v->is_object())
        s.subtitleStyle = editor::SubtitleStyle::fromJson(*v, json::kRoot.child("subtitleStyle"));
    if (const Json* v = json::find(doc, "multicam"); v && v->is_object())
        s.multicam = editor::MulticamState::fromJson(*v, json::kRoot.child("multicam"));
    // The clock is read once, so all transcripts of one load are given the same time.
    const auto readAt = editor::nowDateTime();
    s.transcripts = std::make_shared<const std::vector<editor::MediaTranscriptPtr>>(readList<editor::MediaTranscriptPtr>(
        doc, "transcripts", [&](const Json& o, const Path& at) {
            return std::make_shared<const editor::MediaTranscript>(editor::MediaTranscript::fromJson(o, readAt, at.str()));
        }));
    s.transcriptEdits = readShared<editor::TranscriptEdit>(doc, "transcriptEdits");
    s.activePath = tl::maybePath(doc, "activePath", json::kRoot);
    return s;
}

}  // namespace talvo::project
