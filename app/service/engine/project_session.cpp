/*
 * Keeps a readable copy of an engine project in step with the engine. The port sends some calls
 * straight to the binding and awaits others on the engine worker. A change goes through apply,
 * then poll reads the pending view events, describes the touched objects again, stores them in the
 * mirror and posts a notice to the listeners. When events cannot be followed one by one, the
 * mirror is rebuilt from the overview and its sequences. The session needs close() to give the
 * engine's handle back, after which operations that call requireOpen throw.
 */
#include "service/engine/project_session.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "pyrane/core/event_loop.hpp"
#include "service/engine/commands.hpp"
#include "service/engine/engine.hpp"
#include "service/engine/engine_worker.hpp"

namespace talvo::service::engine {

using pyrane::core::Task;

namespace {

template <class T>
T expectValue(WorkerValue value, const char* op) {
    // The payload is moved out of the variant, so large JSON or text answers are not copied.
    if (T* v = std::get_if<T>(&value)) return std::move(*v);
    throw StateError(std::string("the engine worker answered \"") + op + "\" with a value of another kind");
}

// The kinds whose change makes the stored overview out of date; pollEvents tests both gone and
// touched entries with it.
bool isOverviewKind(std::string_view kind) {
    return kind == "project" || kind == "sequence" || kind == "source" || kind == "generator";
}

// A lenient read: a missing key, a non-object or a non-number gives the fallback, while NaN gives
// 0. The clamp stays just inside the 64-bit range, because casting a double beyond it is
// undefined.
std::int64_t integerOr(const Json& object, const char* key, std::int64_t fallback) {
    const Json* v = object.is_object() ? json::find(object, key) : nullptr;
    if (!v || !v->is_number()) return fallback;
    const double d = v->get<double>();
    if (std::isnan(d)) return 0;
    return static_cast<std::int64_t>(std::clamp(d, -9.2e18, 9.2e18));
}

}  // namespace

// --- Live port ---

Task<std::int64_t> LiveProjectPort::projectNew(std::uint64_t seed) {
    // The rate comes from the port. The seed keeps its bits in the cast, so one above the signed
    // maximum travels as a negative number.
    WorkerArgs args{std::int64_t{1920}, std::int64_t{1080}, rateNum_, rateDen_, std::int64_t{48000},
                    static_cast<std::int64_t>(seed)};
    co_return expectValue<std::int64_t>(co_await worker_.call("projectNew", std::move(args)), "projectNew");
}

void LiveProjectPort::bindHost(std::int64_t project) { engine_.binding().bindHost(project); }
Json LiveProjectPort::apply(std::int64_t project, const Json& commands) {
    return engine_.binding().apply(project, commands);
}
Json LiveProjectPort::viewEvents(std::int64_t project) { return engine_.binding().viewEvents(project); }
Json LiveProjectPort::describe(std::int64_t project, const Json& request) {
    return engine_.binding().describe(project, request);
}
Json LiveProjectPort::historyDepth(std::int64_t project) { return engine_.binding().historyDepth(project); }
Json LiveProjectPort::undo(std::int64_t project) { return engine_.binding().undo(project); }
Json LiveProjectPort::redo(std::int64_t project) { return engine_.binding().redo(project); }
void LiveProjectPort::projectFree(std::int64_t project) { engine_.binding().projectFree(project); }

Task<std::string> LiveProjectPort::import(std::int64_t project, std::string root, std::string file,
                                          std::string label) {
    WorkerArgs args{project, std::move(root), std::move(file), std::move(label)};
    co_return expectValue<std::string>(co_await worker_.call("projectImport", std::move(args)), "projectImport");
}

Task<Json> LiveProjectPort::probe(std::int64_t project, std::string root, std::string file) {
    WorkerArgs args{project, std::move(root), std::move(file)};
    co_return expectValue<Json>(co_await worker_.call("projectProbe", std::move(args)), "projectProbe");
}

Task<> LiveProjectPort::barrier() { (void)co_await worker_.barrier(); }

std::string LiveProjectPort::newSequenceId() { return engine_.newId(); }

std::optional<std::pair<std::string, std::string>> LiveProjectPort::locate(std::string_view path) {
    return engine_.locate(path);
}

std::string LiveProjectPort::importAsset(std::int64_t project, std::string_view locator, std::string_view label) {
    return engine_.binding().assetImport(project, locator, label);
}

// --- Mirror ---

const MirroredObject* Mirror::find(const std::string& id) const {
    // The index maps an id to its place in order_, so lookup needs no scan while iteration still
    // follows insertion order.
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &it->second->second;
}

void Mirror::store(const std::string& id, MirroredObject object) {
    if (auto it = index_.find(id); it != index_.end()) {
        // Replacing in place keeps the object's position; absorbSequence relies on this when it
        // fills in its placeholders.
        it->second->second = std::move(object);
        return;
    }
    order_.emplace_back(id, std::move(object));
    index_.emplace(id, std::prev(order_.end()));
}

void Mirror::erase(const std::string& id) {
    if (auto it = index_.find(id); it != index_.end()) {
        // The index entry holds the iterator, so the ordered entry has to go first.
        order_.erase(it->second);
        index_.erase(it);
    }
}

void Mirror::clear() {
    order_.clear();
    index_.clear();
}

// --- Session ---

Task<std::shared_ptr<LiveProjectSession>> LiveProjectSession::create(std::shared_ptr<ProjectPort> port,
                                                                      std::uint64_t seed) {
    // From here the handle must be freed on failure until a session owns it. The mirror is built
    // before the first sequence is added, so that applyOne's poll updates a complete state.
    const std::int64_t project = co_await port->projectNew(seed);
    try {
        port->bindHost(project);
    } catch (...) {
        // Nothing else holds the handle.
        port->projectFree(project);
        throw;
    }
    std::shared_ptr<LiveProjectSession> session(new LiveProjectSession(port, project));
    session->rebuildEverything();
    session->applyOne(Commands::addSequence(port->newSequenceId()));
    co_return session;
}

// Nothing is released here: freeing the project has to wait for the worker, and a destructor
// cannot await. That is the work of close().
LiveProjectSession::~LiveProjectSession() = default;

pyrane::core::Subscription LiveProjectSession::onChange(std::function<void()> listener) {
    const std::uint64_t id = listeners_->next++;
    listeners_->byId.emplace(id, std::move(listener));
    // A weak reference lets a Subscription outlive the session: cancelling it then does nothing.
    std::weak_ptr<Listeners> weak = listeners_;
    return pyrane::core::Subscription([weak, id] {
        if (auto l = weak.lock()) l->byId.erase(id);
    });
}

void LiveProjectSession::announce() {
    // Listeners run after the operation has returned, each only if still subscribed by then.
    std::weak_ptr<Listeners> weak = listeners_;
    // The ids are collected now, so a listener added between this call and the posted run is not
    // told of this change.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, _] : listeners_->byId) ids.push_back(id);
    if (ids.empty()) return;
    pyrane::core::loop().post([weak, ids = std::move(ids)] {
        for (auto id : ids) {
            // Locked again for each id, because the previous listener may have destroyed the
            // session.
            auto l = weak.lock();
            if (!l) return;
            auto it = l->byId.find(id);
            if (it == l->byId.end()) continue;
            // A copy is called, since a listener that unsubscribes itself erases the stored
            // function while it runs.
            auto call = it->second;
            call();
        }
    });
}

void LiveProjectSession::requireOpen(const char* what) const {
    if (closed_) throw StateError(std::string("the project session is closed: ") + what);
}

void LiveProjectSession::apply(const Json& commands) {
    requireOpen("apply");
    if (!commands.is_array() || commands.empty()) return;
    (void)port_->apply(project_, commands);
    // The mirror, depths and revision are current when apply returns. If the port throws, the poll
    // is skipped.
    poll();
}

void LiveProjectSession::applyOne(const Json& command) { apply(Json::array({command})); }

// Like apply but without the poll: the mirror and revision stay as they were until a later poll
// reads the events.
void LiveProjectSession::applyUnread(const Json& commands) {
    requireOpen("apply");
    if (!commands.is_array() || commands.empty()) return;
    (void)port_->apply(project_, commands);
}

void LiveProjectSession::poll() {
    if (closed_) return;
    if (stale_) {
        // An earlier poll lost events part-way; what it missed is found only by describing all.
        (void)port_->viewEvents(project_);
        // The pending events were drained first because the full description covers them. Should
        // the rebuild throw, stale_ is still set and the next poll tries again.
        rebuildEverything();
        return;
    }
    try {
        pollEvents();
    } catch (...) {
        // The events have been taken from the engine but perhaps not all stored, so the next poll
        // must rebuild.
        stale_ = true;
        throw;
    }
}

void LiveProjectSession::pollEvents() {
    const Json events = port_->viewEvents(project_);
    if (!events.is_object()) return;
    if (const Json* r = json::find(events, "rebuild"); r && r->is_boolean() && r->get<bool>()) {
        rebuildEverything();
        return;
    }
    static const Json kEmpty = Json::array();
    const Json* touchedP = json::find(events, "touched");
    const Json* goneP = json::find(events, "gone");
    const Json& touched = touchedP ? json::requireArray(*touchedP, json::kRoot.child("touched")) : kEmpty;
    const Json& gone = goneP ? json::requireArray(*goneP, json::kRoot.child("gone")) : kEmpty;
    // With nothing reported, the revision stays put and no listener is called.
    if (touched.empty() && gone.empty()) return;

    bool overviewStale = false;
    const json::Path goneAt = json::kRoot.child("gone"), touchedAt = json::kRoot.child("touched");
    // Gone entries are handled before touched ones, so an id present in both is erased and then
    // described afresh rather than lost.
    for (std::size_t i = 0; i < gone.size(); ++i) {
        const json::Path at = goneAt.item(i);
        const Json& entry = json::requireObject(gone[i], at);
        const std::string id = json::optText(entry, "id", at);
        if (id.empty()) continue;
        mirror_.erase(id);
        if (isOverviewKind(json::optText(entry, "kind", at))) overviewStale = true;
    }
    // The highest revision among the touched entries; it stays empty when none carries one, and
    // NaN counts as 0.
    std::optional<std::int64_t> largest;
    for (std::size_t i = 0; i < touched.size(); ++i) {
        const json::Path at = touchedAt.item(i);
        const Json& entry = json::requireObject(touched[i], at);
        const std::string kind = json::optText(entry, "kind", at);
        const std::string id = json::optText(entry, "id", at);
        if (auto r = json::maybeNumber(entry, "revision", at)) {
            const auto rev = static_cast<std::int64_t>(std::clamp(std::isnan(*r) ? 0.0 : *r, -9.2e18, 9.2e18));
            largest = largest ? std::max(*largest, rev) : rev;
        }
        if (isOverviewKind(kind)) overviewStale = true;
        // The project itself has no mirror entry; it is covered by the overview, already marked
        // stale above.
        if (kind == "project" || id.empty()) continue;
        Json request = Json::object();
        // The kind is the key, as in {"clip": "c1"}.
        request[kind] = id;
        Json answer = port_->describe(project_, request);
        if (answer.is_object()) mirror_.store(id, {kind, std::move(answer)});
        else mirror_.erase(id);
        // An effect is also listed inside its clip or track, so the owner's description has to be
        // renewed too.
        if (kind == "effect") {
            if (auto owner = ownerOfEffect(id)) {
                // The owner's id came from the mirror, so find cannot return null here. The kind
                // is copied because the store below replaces that entry.
                const std::string ownerKind = mirror_.find(*owner)->kind;
                Json ownerRequest = Json::object();
                ownerRequest[ownerKind] = *owner;
                Json described = port_->describe(project_, ownerRequest);
                if (described.is_object()) mirror_.store(*owner, {ownerKind, std::move(described)});
            }
        }
    }
    // Read once after both loops, however many entries asked for it.
    if (overviewStale) readOverview();
    readDepths();
    advanceRevision(largest);
    announce();
}

// Scans the mirrored clips and tracks in order and returns the first whose effects list names the
// id. An owner whose mirrored list does not name the effect yet is not found.
std::optional<std::string> LiveProjectSession::ownerOfEffect(const std::string& effect) const {
    for (const auto& [id, object] : mirror_) {
        if (object.kind != "clip" && object.kind != "track") continue;
        const Json* effects = object.json.is_object() ? json::find(object.json, "effects") : nullptr;
        if (!effects || !effects->is_array()) continue;
        for (const auto& e : *effects)
            if (e.is_object() && e.contains("id") && e["id"] == effect) return id;
    }
    return std::nullopt;
}

void LiveProjectSession::rebuildEverything() {
    // Clearing first drops objects that the engine no longer describes.
    mirror_.clear();
    readOverview();
    const Json* sequences = json::find(overview_, "sequences");
    const std::size_t count = sequences && sequences->is_array() ? sequences->size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
        Json request = Json::object();
        // Sequences are asked for by position here, whereas pollEvents asks by id.
        request["sequence"] = i;
        Json answer = port_->describe(project_, request);
        if (answer.is_object()) absorbSequence(std::move(answer));
    }
    readDepths();
    // Cleared after the last read from the engine, so a throw in any of them leaves the flag as it
    // was.
    stale_ = false;
    advanceRevision(integerOr(overview_, "revision", 0));
    announce();
}

// Each description is held once: a clip's moves into an entry of its own and its track keeps
// {"id"} in its place, as the sequence does for the track; readers resolve list entries by id.
// Copies of a sequence of many clips, held three times over, were most of a rebuild's time.
void LiveProjectSession::absorbSequence(Json sequence) {
    auto idOf = [](const Json& o) -> std::string {
        const Json* id = o.is_object() ? json::find(o, "id") : nullptr;
        return id && id->is_string() ? id->get<std::string>() : std::string();
    };
    auto listOf = [](Json& o, const char* key) -> Json* {
        if (!o.is_object()) return nullptr;
        auto it = o.find(key);
        return it != o.end() && it->is_array() ? &*it : nullptr;
    };
    auto stub = [](const std::string& id) { return Json{{"id", id}}; };
    // The entries keep the order of the description: the container's place is taken first.
    const std::string sequenceId = idOf(sequence);
    // A null placeholder fixes the order: sequence S with track T and clips A and B is iterated as
    // S, T, A, B, although T and S are filled in last.
    if (!sequenceId.empty()) mirror_.store(sequenceId, {"sequence", Json()});
    if (Json* tracks = listOf(sequence, "tracks"))
        for (auto& t : *tracks) {
            const std::string trackId = idOf(t);
            if (!trackId.empty()) mirror_.store(trackId, {"track", Json()});
            if (Json* clips = listOf(t, "clips"))
                for (auto& c : *clips)
                    if (auto id = idOf(c); !id.empty()) {
                        // The id was copied out before the move empties the clip. A clip without
                        // an id is left whole inside its track.
                        mirror_.store(id, {"clip", std::move(c)});
                        c = stub(id);
                    }
            if (!trackId.empty()) {
                // Moved after its clips were replaced by stubs, so the stored track holds ids
                // instead of full clips.
                mirror_.store(trackId, {"track", std::move(t)});
                t = stub(trackId);
            }
        }
    // Markers are copied, not stubbed: the sequence keeps them whole beside their own entries.
    if (Json* markers = listOf(sequence, "markers"))
        for (const auto& m : *markers)
            if (auto id = idOf(m); !id.empty()) mirror_.store(id, {"marker", m});
    if (!sequenceId.empty()) mirror_.store(sequenceId, {"sequence", std::move(sequence)});
}

void LiveProjectSession::readOverview() {
    Json answer = port_->describe(project_, Json{{"project", true}});
    // An answer that is not an object leaves the previous overview in place.
    if (answer.is_object()) overview_ = std::move(answer);
}

TimeGrid LiveProjectSession::grid() const { return gridOfOverview(overview_); }

void LiveProjectSession::readDepths() {
    const Json depths = port_->historyDepth(project_);
    undoDepth_ = integerOr(depths, "undo", 0);
    redoDepth_ = integerOr(depths, "redo", 0);
}

void LiveProjectSession::advanceRevision(std::optional<std::int64_t> seen) {
    // The number rises on each call, even when the engine reports none or an older one: from 5,
    // seeing 9 gives 9, while seeing 3 or nothing gives 6.
    revision_ += 1;
    if (seen && *seen > revision_) revision_ = *seen;
}

bool LiveProjectSession::undo() {
    requireOpen("undo");
    const Json r = port_->undo(project_);
    const Json* applied = r.is_object() ? json::find(r, "applied") : nullptr;
    const bool done = applied && applied->is_boolean() && applied->get<bool>();
    // With nothing to undo, the mirror is left alone and listeners hear nothing.
    if (done) poll();
    return done;
}

bool LiveProjectSession::redo() {
    requireOpen("redo");
    const Json r = port_->redo(project_);
    const Json* applied = r.is_object() ? json::find(r, "applied") : nullptr;
    const bool done = applied && applied->is_boolean() && applied->get<bool>();
    if (done) poll();
    return done;
}

Task<std::string> LiveProjectSession::import(std::string label, std::string file, std::string root) {
    requireOpen("import");
    std::string id = co_await port_->import(project_, std::move(root), std::move(file), std::move(label));
    // Just the overview is refreshed here; the revision does not move and no listener is called by
    // this step.
    readOverview();
    co_return id;
}

Task<std::optional<Json>> LiveProjectSession::probe(std::string path) {
    requireOpen("probe");
    auto place = port_->locate(path);
    if (!place) co_return std::nullopt;
    try {
        // The place holds the file first and the root second, while the port takes the root first.
        co_return co_await port_->probe(project_, place->second, place->first);
    } catch (const EngineFailure&) {
        // An engine refusal reads the same as a path without a place; other exceptions still reach
        // the caller.
        co_return std::nullopt;
    }
}

std::string LiveProjectSession::importAsset(const std::string& path) {
    requireOpen("importAsset");
    // A path imported before is answered from the map without asking the engine again.
    if (auto known = hashOfPath_.find(path); known != hashOfPath_.end()) return known->second;
    auto place = port_->locate(path);
    if (!place) throw StateError("no place for " + path);
    const std::string label = std::filesystem::path(path).filename().string();
    std::string hash = port_->importAsset(project_, EngineWorker::locator(place->second, place->first), label);
    hashOfPath_[path] = hash;
    // If a.png and b.png give the same hash, both paths lead to it, but assetPathOf returns a.png
    // when that came first.
    pathOfHash_.emplace(hash, path);  // the file imported first stays the hash's path
    return hash;
}

std::optional<std::string> LiveProjectSession::assetHashOf(const std::string& path) const {
    auto it = hashOfPath_.find(path);
    return it == hashOfPath_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::string> LiveProjectSession::assetPathOf(const std::string& hash) const {
    auto it = pathOfHash_.find(hash);
    return it == pathOfHash_.end() ? std::nullopt : std::optional(it->second);
}

Task<> LiveProjectSession::close() {
    if (closed_) co_return;
    // Set before the wait, so a second close returns at once and new operations are refused
    // meanwhile. Clearing the listeners also silences notices already posted.
    closed_ = true;
    listeners_->byId.clear();
    // Every worker operation sent before this point has finished when the barrier answers.
    co_await port_->barrier();
    // The session counts as closed whatever the engine answers, so a failure to free is not passed
    // on.
    try {
        port_->projectFree(project_);
    } catch (...) {
    }
}

// The pointer refers into the mirror: a poll that erases the sequence or rebuilds leaves it
// dangling, so it should not be kept across operations. An id of another kind gives null.
const Json* LiveProjectSession::sequence(const std::string& id) const {
    const MirroredObject* o = mirror_.find(id);
    return o && o->kind == "sequence" ? &o->json : nullptr;
}

}  // namespace talvo::service::engine
