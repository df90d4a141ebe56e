/*
 * Keeps an edit project as JSON in memory and carries out engine commands on it, so tests can look
 * at both the commands and their result. An application is logged first, then run on copies of the
 * document and generators, which replace the real ones only when every command and the overlap
 * check pass; a refusal therefore changes nothing but the log. Undo and redo swap whole snapshots
 * of these two. Locks are judged by the state before the application, not by the copy being
 * edited. Fields set by the test make chosen applications, commands, polls or imports fail or
 * wait.
 */
#include "tests/support/recording_engine.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace talvo::testing {

namespace {

using service::engine::EngineStatus;
using service::engine::timeOf;

// Throws in the form of a failed te_project_apply with code 1. Being noreturn, it can end a
// function such as clipIn that has no value to give back.
[[noreturn]] void refuse(const std::string& why) {
    throw EngineFailure(EngineStatus::document, 1, 0, why, "te_project_apply");
}

// The single key names the command and its value holds the fields: {"RemoveClip": {"clip":
// "clp_1"}} gives "RemoveClip". The reference points into the command and lives only as long as it
// does.
const std::string& kindOf(const Json& command) {
    if (!command.is_object() || command.size() != 1) refuse("a command is an object of one key");
    return command.begin().key();
}

// Ticks as seconds × 1e6 rounded, so times of any rate compare exactly enough.
std::int64_t micros(const Json& t) { return static_cast<std::int64_t>(timeOf(t).seconds() * 1e6 + (timeOf(t).seconds() >= 0 ? 0.5 : -0.5)); }

// The pointer goes into the tracks array, so adding or removing a track makes it stale. Null when
// no track has the id; the callers turn that into a refusal.
Json* trackIn(Json& doc, const std::string& id) {
    for (auto& t : doc["tracks"])
        if (t["id"] == id) return &t;
    return nullptr;
}

// A clip's place as track and index, which serves both for reading and for erasing. Good only
// until the tracks or that track's clips change.
struct ClipAt {
    Json* track = nullptr;
    std::size_t index = 0;
};

// Refuses an unknown id itself, so callers use the result without a null check.
ClipAt clipIn(Json& doc, const std::string& id) {
    for (auto& t : doc["tracks"])
        for (std::size_t i = 0; i < t["clips"].size(); ++i)
            if (t["clips"][i]["id"] == id) return {&t, i};
    refuse("no clip " + id);
}

// Looks through the tracks' own effects first, then those of the clips. A track may have no
// "effects" key and is then skipped.
Json* effectIn(Json& doc, const std::string& id) {
    for (auto& t : doc["tracks"]) {
        if (t.contains("effects"))
            for (auto& e : t["effects"])
                if (e["id"] == id) return &e;
    }
    for (auto& t : doc["tracks"])
        for (auto& c : t["clips"])
            for (auto& e : c["effects"])
                if (e["id"] == id) return &e;
    return nullptr;
}

// A track that is not in the earlier document counts as unlocked, so one list can add a track and
// fill it.
bool lockedBefore(const Json& before, const std::string& trackId) {
    for (const auto& t : before["tracks"])
        if (t["id"] == trackId) return t.value("locked", false);
    return false;
}

// A clip added by the same list is not found here; the empty id then matches no track and the clip
// counts as unlocked.
std::string trackOfClip(const Json& before, const std::string& clip) {
    for (const auto& t : before["tracks"])
        for (const auto& c : t["clips"])
            if (c["id"] == clip) return t["id"];
    return {};
}

// Replaces the value in place or appends a new entry, so setting a name twice leaves one entry
// with the later value.
void setParamIn(Json& params, const std::string& name, const Json& value) {
    for (auto& p : params)
        if (p["name"] == name) {
            p["value"] = value;
            return;
        }
    params.push_back({{"name", name}, {"value", value}});
}

}  // namespace

RecordingEngine::RecordingEngine() {
    document = {{"id", sequenceId}, {"name", ""}, {"tracks", Json::array()}, {"markers", Json::array()}};
    // The sound effects with their parameters, so the clips' sound settings are sent.
    auto effect = [](std::string id, std::vector<std::string> params) {
        service::engine::EffectDescriptor d;
        d.id = std::move(id);
        for (auto& p : params) {
            service::engine::ParamDescriptor pd;
            pd.id = std::move(p);
            pd.type = "scalar";
            pd.animatable = true;
            d.params.push_back(std::move(pd));
        }
        return d;
    };
    catalogue_.effects = {effect("talvo.audio.pan", {"position"}),
                          effect("talvo.audio.eq", {"low_shelf_gain", "low_shelf_freq", "band2_gain", "band2_freq",
                                                    "band2_q", "high_shelf_gain", "high_shelf_freq"}),
                          effect("talvo.audio.reverb", {"amount"}), effect("talvo.audio.compressor", {"threshold", "ratio"})};
}

// Failures are chosen by file name alone: with "b.mp4" in failingImports, both "/x/b.mp4" and
// "b.mp4" give nullopt.
std::optional<std::string> RecordingEngine::importAsset(const std::string& path) {
    const auto slash = path.rfind('/');
    if (failingImports.contains(slash == std::string::npos ? path : path.substr(slash + 1))) return std::nullopt;
    // The hash is made from the path, not from the file's contents, so no file has to exist. The
    // same path gives the same hash again, and emplace then leaves the entry as it is.
    std::string hash = "sha256:" + std::to_string(std::hash<std::string>{}(path));
    assetPaths_.emplace(hash, path);
    return hash;
}

std::optional<std::string> RecordingEngine::assetPathOf(const std::string& hash) const {
    auto it = assetPaths_.find(hash);
    if (it == assetPaths_.end()) return std::nullopt;
    return it->second;
}

// Counts separately for each prefix: two clips and a track become clp_1, clp_2 and trk_1. An
// unknown kind throws an argument failure.
std::string RecordingEngine::newId(std::string_view kind) {
    // std::less<> lets find take the string_view directly, without building a string.
    static const std::map<std::string, std::string, std::less<>> prefixes{
        {"clip", "clp"}, {"track", "trk"}, {"marker", "mrk"}, {"source", "src"},
        {"effect", "fx"}, {"sequence", "seq"}, {"generator", "gen"}};
    auto it = prefixes.find(kind);
    if (it == prefixes.end()) throw EngineFailure(EngineStatus::argument, 0, 0, "kind", "te_id_new");
    return it->second + "_" + std::to_string(++counters_[it->second]);
}

std::optional<std::string> RecordingEngine::placeFor(std::string_view folder) {
    // Known folders are looked up before the checks below, so they still get their name when all
    // 32 places are taken.
    for (const auto& [name, f] : places_)
        if (f == folder) return name;
    // Only absolute folders get a place. Two dots in a row are refused wherever they stand, even
    // inside a name as in "/a..b".
    if (folder.empty() || folder.front() != '/' || folder.find("..") != std::string_view::npos ||
        folder.find('\0') != std::string_view::npos || places_.size() >= 32)
        return std::nullopt;
    // Names follow the order of arrival: m0, m1, up to m31. Places are not removed here, so a name
    // keeps its folder.
    std::string name = "m" + std::to_string(places_.size());
    places_.emplace_back(name, std::string(folder));
    return name;
}

const Json& RecordingEngine::overview() const {
    // Rebuilt on each call in one member, so a reference from an earlier call shows the new
    // contents. The revision counts logged applications: refused ones raise it, undo and redo do
    // not.
    overview_ = {{"revision", static_cast<std::int64_t>(applications.size())},
                 {"profile", {{"frame_rate", "25/1"}}},
                 {"sequences", Json::array({{{"id", sequenceId}}})},
                 {"sources", sources},
                 {"generators", generators}};
    return overview_;
}

std::optional<bloc::editor::timeline::MirrorSequence> RecordingEngine::sequence(std::string_view id) const {
    if (id != sequenceId) return std::nullopt;
    // Points at the live document, not at a snapshot: after a later apply or undo the same pointer
    // shows the new state, while references into its tracks or clips are stale.
    return bloc::editor::timeline::MirrorSequence{&document, nullptr};
}

void RecordingEngine::poll() {
    ++polls;
    // With failingPolls at 2, two polls throw and the third works. A failing poll leaves
    // viewEvents in place for the next one that succeeds.
    if (failingPolls > 0) {
        --failingPolls;
        throw EngineFailure(EngineStatus::internal, 0, 0, "describe failed", "te_project_describe");
    }
    if (viewEvents) {
        if (viewEvents->value("rebuild", false)) ++rebuilds;
        // Events are taken once; a second poll does not count the same rebuild again.
        viewEvents.reset();
    }
}

void RecordingEngine::apply(const Json& commands) {
    const std::size_t number = applications.size();
    // Logged before any check, so a test can also read the lists that were refused.
    applications.push_back(commands);
    // Counts from 0: refuseAt 2 hits the third application. It is cleared before the throw, so a
    // retry of the same commands goes through.
    if (refuseAt && *refuseAt == number) {
        refuseAt.reset();
        throw refusal;
    }
    if (!commands.is_array()) refuse("a list");
    // The commands change these copies while `document` stays as it was and serves as the "before"
    // state for locks. A throw anywhere below drops the copies.
    Json doc = document, gens = generators;
    for (const auto& c : commands) run(c, doc, gens, document, 0);
    // A track's clips stay disjoint; the engine keeps them in time order.
    for (auto& t : doc["tracks"]) {
        // Checked once after the whole list, so clips may overlap between two commands, as when
        // two neighbours change places, as long as the end result is disjoint.
        auto& clips = t["clips"];
        std::vector<Json> sorted(clips.begin(), clips.end());
        std::stable_sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
            return micros(a["timeline"]["start"]) < micros(b["timeline"]["start"]);
        });
        // Clips may touch: one from 0 to 2 s followed by one starting at 2 s passes, because only
        // an end past the next start is refused. Writing i + 1 < size keeps an empty track from
        // wrapping below zero.
        for (std::size_t i = 0; i + 1 < sorted.size(); ++i)
            if (micros(sorted[i]["timeline"]["start"]) + micros(sorted[i]["timeline"]["duration"]) >
                micros(sorted[i + 1]["timeline"]["start"]))
                refuse("clips overlap on " + t["id"].get<std::string>());
        clips = Json(sorted);
    }
    // From here the list is accepted. The old state is saved as one undo step for the whole list,
    // and the redo steps go because they continue from a state that has been left.
    undo_.push_back({document, generators});
    redo_.clear();
    document = std::move(doc);
    generators = std::move(gens);
    // The hook runs once, with the new document in place. It is emptied before the call, so it may
    // apply commands itself without being called again, or set a new hook. After a refusal it
    // waits for the next application that succeeds.
    if (auto read = std::exchange(readAfterApply, nullptr)) read();
}

// Edits `doc` and `gens`, so each command sees the work of those before it, while `before` answers
// for locks. A list that unlocks a track and then removes one of its clips is still refused; the
// unlocking has to be an application of its own.
void RecordingEngine::run(const Json& command, Json& doc, Json& gens, const Json& before, int depth) {
    const std::string& kind = kindOf(command);
    const Json& f = command.begin().value();
    auto lockedClip = [&](const std::string& clip) {
        if (lockedBefore(before, trackOfClip(before, clip))) refuse("locked");
    };
    // The test's own check sees each command inside a Batch, not the Batch around them.
    if (refuses && kind != "Batch" && refuses(command)) refuse("a value the test refuses");
    if (kind == "Batch") {
        // Commands of the list run at depth 0 and those in a Batch at depth 1, so a Batch found
        // there is nested.
        if (depth > 0) refuse("no Batch inside a Batch");
        if (f.at("commands").size() > 4096) refuse("more than 4096 commands");
        for (const auto& c : f.at("commands")) run(c, doc, gens, before, depth + 1);
    } else if (kind == "AddTrack") {
        auto& tracks = doc["tracks"];
        const auto index = f.at("index").get<std::size_t>();
        // An index equal to the number of tracks is allowed and appends.
        if (index > tracks.size()) refuse("index");
        tracks.insert(tracks.begin() + static_cast<std::ptrdiff_t>(index), f.at("track"));
    } else if (kind == "RemoveTrack") {
        auto& tracks = doc["tracks"];
        auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Json& t) { return t["id"] == f.at("track"); });
        if (it == tracks.end()) refuse("no track");
        if (lockedBefore(before, f.at("track"))) refuse("locked");
        tracks.erase(it);
    } else if (kind == "SetTrackFlags") {
        Json* t = trackIn(doc, f.at("track"));
        if (!t) refuse("no track");
        // All three flags must be in the command: at() throws when one is missing, so a partial
        // change is not possible.
        for (const char* k : {"muted", "locked", "solo"}) (*t)[k] = f.at("flags").at(k);
    } else if (kind == "SetTrackBlend" || kind == "SetTrackOpacity") {
        Json* t = trackIn(doc, f.at("track"));
        if (!t) refuse("no track");
        if (kind == "SetTrackBlend") (*t)["blend"] = f.at("blend");
        else (*t)["opacity"] = f.at("opacity");
    } else if (kind == "AddMarker") {
        doc["markers"].push_back(f.at("marker"));
    } else if (kind == "RemoveMarker") {
        auto& m = doc["markers"];
        auto it = std::find_if(m.begin(), m.end(), [&](const Json& x) { return x["id"] == f.at("marker"); });
        if (it == m.end()) refuse("no marker");
        m.erase(it);
    } else if (kind == "InsertClip") {
        Json* t = trackIn(doc, f.at("track"));
        if (!t) refuse("no track");
        if (lockedBefore(before, f.at("track"))) refuse("locked");
        // Generators are looked up in the working copy, so one added earlier in the same list can
        // be used at once. Sources come from the engine's own list, which the imports fill.
        const Json& src = f.at("clip").at("source");
        if (src.contains("generator")) {
            if (std::none_of(gens.begin(), gens.end(), [&](const Json& g) { return g["id"] == src["generator"]; }))
                refuse("no generator");
        } else if (std::none_of(sources.begin(), sources.end(), [&](const Json& s) { return s["id"] == src["source"]; })) {
            refuse("no source");
        }
        (*t)["clips"].push_back(f.at("clip"));
    } else if (kind == "RemoveClip") {
        lockedClip(f.at("clip"));
        auto at = clipIn(doc, f.at("clip"));
        (*at.track)["clips"].erase(at.index);
    } else if (kind == "MoveClip") {
        lockedClip(f.at("clip"));
        // The track the clip leaves and the one it goes to must both be unlocked.
        if (lockedBefore(before, f.at("to_track"))) refuse("locked");
        auto at = clipIn(doc, f.at("clip"));
        // Copied out before the erase. Only the start is changed further down; length, source
        // range and effects travel with the clip.
        Json clip = (*at.track)["clips"][at.index];
        (*at.track)["clips"].erase(at.index);
        // Looked up only now, after the clip has left its old track; refusing here does no harm,
        // since only the working copy has been touched.
        Json* to = trackIn(doc, f.at("to_track"));
        if (!to) refuse("no track");
        clip["timeline"]["start"] = f.at("to_start");
        (*to)["clips"].push_back(std::move(clip));
    } else if (kind == "SetClipRanges") {
        lockedClip(f.at("clip"));
        auto at = clipIn(doc, f.at("clip"));
        auto& c = (*at.track)["clips"][at.index];
        // Both ranges are replaced together and taken as given; a collision with a neighbour shows
        // up in the overlap check at the end of apply.
        c["timeline"] = f.at("timeline");
        c["source_range"] = f.at("source");
    } else if (kind == "SplitClip") {
        lockedClip(f.at("clip"));
        auto at = clipIn(doc, f.at("clip"));
        Json& c = (*at.track)["clips"][at.index];
        const auto& g = f.at("at");
        const double t = timeOf(g).seconds();
        const double start = timeOf(c["timeline"]["start"]).seconds();
        const double length = timeOf(c["timeline"]["duration"]).seconds();
        // Both limits are exclusive, since a cut at either edge would leave a clip of no length.
        if (!(t > start && t < start + length)) refuse("split outside the clip");
        const auto rate = g.at("rate");
        const std::int64_t ticks = g.at("ticks");
        // From here on the sums use raw ticks, so the cut, the clip's timeline and its source
        // range must all count in the same rate.
        const std::int64_t s0 = timeOf(c["timeline"]["start"]).ticks;
        const std::int64_t d0 = timeOf(c["timeline"]["duration"]).ticks;
        // The copy is taken while the left part still has its full length, and it carries over
        // fields such as gain and label.
        Json right = c;
        right["id"] = f.at("right");
        // A clip from tick 100 lasting 50, with its source from 10, cut at 120: the right part
        // starts at 120, lasts 30 and reads its source from 30; the left part keeps its starts and
        // lasts 20. The source moves tick for tick with the timeline.
        right["timeline"] = {{"start", g}, {"duration", {{"ticks", s0 + d0 - ticks}, {"rate", rate}}}};
        const std::int64_t src0 = timeOf(c["source_range"]["start"]).ticks;
        right["source_range"] = {{"start", {{"ticks", src0 + ticks - s0}, {"rate", rate}}},
                                 {"duration", {{"ticks", s0 + d0 - ticks}, {"rate", rate}}}};
        // The right part starts without effects, so no effect id appears twice in the document.
        right["effects"] = Json::array();
        // The left part has to be shortened before the push below, which may move the array's
        // storage and leave `c` dangling.
        c["timeline"]["duration"] = {{"ticks", ticks - s0}, {"rate", rate}};
        c["source_range"]["duration"] = {{"ticks", ticks - s0}, {"rate", rate}};
        (*at.track)["clips"].push_back(std::move(right));
    } else if (kind == "SetClipTransition" || kind == "SetClipGain" || kind == "SetClipOpacity" ||
               kind == "SetClipTimeMap" || kind == "SetClipPitchPreserve" || kind == "SetClipLabel") {
        lockedClip(f.at("clip"));
        auto at = clipIn(doc, f.at("clip"));
        auto& c = (*at.track)["clips"][at.index];
        if (kind == "SetClipTransition") c["transition"] = f.at("transition");
        else if (kind == "SetClipGain") c["gain"] = f.at("gain");
        else if (kind == "SetClipOpacity") c["opacity"] = f.at("opacity");
        else if (kind == "SetClipTimeMap") c["time_map"] = f.at("time_map");
        else if (kind == "SetClipLabel") c["label"] = f.at("label");
        else c["pitch_preserve"] = f.at("preserve");
    } else if (kind == "AddEffect" && f.at("owner").contains("track")) {
        Json* t = trackIn(doc, f.at("owner").at("track"));
        if (!t) refuse("no track");
        auto& effects = (*t)["effects"];
        // A track without effects yields null here, which cannot be inserted into, so it becomes
        // an empty list first.
        if (!effects.is_array()) effects = Json::array();
        // An index past the end is cut to the end, where AddTrack would refuse: 9 on a list of two
        // inserts at 2.
        const auto index = std::min(f.at("index").get<std::size_t>(), effects.size());
        effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(index), f.at("effect"));
    } else if (kind == "AddEffect") {
        const std::string clip = f.at("owner").at("clip");
        lockedClip(clip);
        auto at = clipIn(doc, clip);
        auto& effects = (*at.track)["clips"][at.index]["effects"];
        // Same cut to the end as for the effects of a track.
        const auto index = std::min(f.at("index").get<std::size_t>(), effects.size());
        effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(index), f.at("effect"));
    } else if (kind == "RemoveEffect") {
        // Effect ids are searched on the tracks first, then on the clips. The first match is
        // erased and the function returns at once, because the erase ends the validity of the
        // iterators; the refusal is reached only when neither search finds the id.
        for (auto& t : doc["tracks"])
            if (t.contains("effects")) {
                auto& e = t["effects"];
                auto it = std::find_if(e.begin(), e.end(), [&](const Json& x) { return x["id"] == f.at("effect"); });
                if (it != e.end()) {
                    e.erase(it);
                    return;
                }
            }
        for (auto& t : doc["tracks"])
            for (auto& c : t["clips"]) {
                auto& e = c["effects"];
                auto it = std::find_if(e.begin(), e.end(), [&](const Json& x) { return x["id"] == f.at("effect"); });
                if (it != e.end()) {
                    e.erase(it);
                    return;
                }
            }
        refuse("no effect");
    } else if (kind == "SetEffectEnabled") {
        Json* e = effectIn(doc, f.at("effect"));
        if (!e) refuse("no effect");
        (*e)["enabled"] = f.at("enabled");
    } else if (kind == "SetParam" || kind == "ClearParam") {
        const Json& owner = f.at("owner");
        // Stays null when the owner is neither an effect nor a known generator, and the check
        // after the search refuses both cases.
        Json* params = nullptr;
        if (owner.contains("effect")) {
            Json* e = effectIn(doc, owner["effect"]);
            if (!e) refuse("no effect");
            params = &(*e)["params"];
        } else if (owner.contains("generator")) {
            for (auto& g : gens)
                if (g["id"] == owner["generator"]) params = &g["params"];
        }
        if (!params) refuse("no owner");
        if (kind == "SetParam") setParamIn(*params, f.at("param"), f.at("value"));
        else {
            // Clearing a parameter that is not set is accepted and changes nothing.
            auto it = std::find_if(params->begin(), params->end(), [&](const Json& p) { return p["name"] == f.at("param"); });
            if (it != params->end()) params->erase(it);
        }
    } else if (kind == "AddGenerator") {
        const Json& g = f.at("generator");
        // A repeated id fails with code 2 instead of the usual 1, so a caller can tell "already
        // there" from other refusals.
        if (std::any_of(gens.begin(), gens.end(), [&](const Json& x) { return x["id"] == g["id"]; }))
            throw EngineFailure(EngineStatus::document, 2, 0, "AlreadyExists", "te_project_apply");
        gens.push_back(g);
    } else if (kind == "RemoveGenerator") {
        auto it = std::find_if(gens.begin(), gens.end(), [&](const Json& x) { return x["id"] == f.at("generator"); });
        if (it == gens.end()) refuse("no generator");
        gens.erase(it);
    } else if (kind == "SetProfileSize") {
    } else {
        // SetProfileSize is accepted above without touching the document; a kind that no branch
        // knows ends here, so a misspelt command fails the test.
        refuse("unknown command " + kind);
    }
}

// Takes back one whole application, however many commands it held. Returns false, without polling,
// when there is nothing to take back.
bool RecordingEngine::undo() {
    if (undo_.empty()) return false;
    // The current state is saved for redo before it is overwritten. With applications A and B, one
    // undo leaves the state after A and keeps the state after B for redo.
    redo_.push_back({document, generators});
    document = std::move(undo_.back().document);
    generators = std::move(undo_.back().generators);
    undo_.pop_back();
    // The state has already been swapped here, so a poll that is set to fail throws with the undo
    // done.
    poll();
    return true;
}

// The mirror of undo. It leaves the remaining redo steps alone, so several can be redone in a row;
// only a new application clears them.
bool RecordingEngine::redo() {
    if (redo_.empty()) return false;
    undo_.push_back({document, generators});
    document = std::move(redo_.back().document);
    generators = std::move(redo_.back().generators);
    redo_.pop_back();
    poll();
    return true;
}

// The strings are taken by value because a coroutine keeps its parameters across a suspension,
// where references to the caller's strings could dangle.
pyrane::core::Task<std::string> RecordingEngine::import(std::string label, std::string file, std::string root) {
    // Noted before the failure check, so failed attempts are listed too.
    imports.push_back(root + "/" + file);
    if (failingImports.contains(file))
        throw EngineFailure(EngineStatus::resource, 0, 0, "cannot open " + file, "te_project_import");
    if (holdImportsOn) {
        // The completer is kept with the file name, and the import stays suspended until
        // releaseImport completes it with "held_" and the name, such as "held_a.mp4".
        pyrane::core::Completer<std::string> answer(*holdImportsOn);
        heldImports.emplace_back(file, answer);
        // The source is made when the test answers.
        sources.push_back({{"id", "held_" + file}, {"label", label}, {"parts", Json::array({{{"path", file}, {"root", root}}})}});
        auto waiting = answer.task();
        co_return co_await waiting;
    }
    const std::string id = newId("source");
    sources.push_back({{"id", id}, {"label", label}, {"parts", Json::array({{{"path", file}, {"root", root}}})}});
    co_return id;
}

void RecordingEngine::releaseImport(const std::string& file) {
    // Releases the first waiting import of this file; if the same file is held twice, each call
    // lets one go, oldest first. A name that is not waiting is ignored.
    for (auto it = heldImports.begin(); it != heldImports.end(); ++it)
        if (it->first == file) {
            it->second.complete("held_" + file);
            heldImports.erase(it);
            return;
        }
}

// Gives no result for any file, so callers take their path for media that could not be probed.
pyrane::core::Task<std::optional<Json>> RecordingEngine::probe(std::string) { co_return std::nullopt; }

pyrane::core::Task<> RecordingEngine::close() {
    closed = true;
    co_return;
}

// Opens up a Batch one level deep and keeps the order: a list of A and a Batch of B and C gives A,
// B, C. Refused applications can be read as well; a number past the log throws out_of_range.
std::vector<Json> RecordingEngine::commandsOf(std::size_t application) const {
    std::vector<Json> out;
    const Json& list = applications.at(application);
    for (const auto& c : list) {
        if (c.contains("Batch"))
            for (const auto& x : c["Batch"]["commands"]) out.push_back(x);
        else
            out.push_back(c);
    }
    return out;
}

// The bare command names in the same flattened order, for tests that care about the sequence of
// commands and not their fields.
std::vector<std::string> RecordingEngine::kindsOf(std::size_t application) const {
    std::vector<std::string> out;
    for (const auto& c : commandsOf(application)) out.push_back(c.begin().key());
    return out;
}

}  // namespace talvo::testing
