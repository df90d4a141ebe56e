// The engine link: the timeline on an engine project. Every commit becomes one or two engine
// applications of a layout diff, the state is rebuilt from the mirrored sequence after each, and
// every refusal puts the state back to the engine's document and leaves a notice. Without a
// session every link operation does nothing. Also the geometry of compositions laid over clip
// joins, shared with local editing.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/timeline/clip_cut.hpp"
#include "bloc/editor/timeline/command_translation.hpp"
#include "bloc/editor/timeline/join_index.hpp"
#include "bloc/editor/timeline/record_json.hpp"
#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::bloc::editor {

using namespace timeline;

// --- Notices ---

namespace timeline {

// Gives the word used in the log line. The return after the switch covers a value outside the
// enum.
std::string_view noticeName(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::refused: return "refused";
        case NoticeKind::offline: return "offline";
        case NoticeKind::skipped: return "skipped";
        case NoticeKind::missing: return "missing";
    }
    return "refused";
}

// Logs the notice, stores it as the latest, counts it and then tells the listeners, in that order,
// so a listener already finds the new count and the new latest notice.
void TimelineNotices::report(TimelineNotice notice) {
    std::string line = "timeline ";
    line += noticeName(notice.kind);
    line += ": " + notice.what;
    // Only notices that came from an engine failure carry a status, and only those get the call,
    // status and message added to the line.
    if (notice.status) line += " (" + notice.call + ": " + service::engine::toString(*notice.status) + ", " + notice.message + ")";
    json::logLine(line);
    latest_ = std::move(notice);
    ++count_;
    auto listeners = listeners_;
    // The callbacks are copied before any is called, so a listener may subscribe or unsubscribe
    // from within its call without disturbing the loop. One removed during the round still
    // receives this notice.
    std::vector<Listener> now;
    for (const auto& [id, l] : listeners->byId) now.push_back(l);
    for (const auto& l : now) l(*latest_);
}

pyrane::core::Subscription TimelineNotices::listen(Listener listener) {
    const int id = listeners_->next++;
    listeners_->byId.emplace(id, std::move(listener));
    // The subscription holds the listener table weakly: it may outlive the notices object, and
    // dropping it then does nothing.
    std::weak_ptr<Listeners> weak = listeners_;
    return pyrane::core::Subscription([weak, id] {
        if (auto l = weak.lock()) l->byId.erase(id);
    });
}

void TimelineNotices::refused(const service::engine::EngineFailure& f, std::string what) {
    report({NoticeKind::refused, std::move(what), f.status(), f.detail(), f.value(), f.subject(), f.call()});
}

}  // namespace timeline

namespace {

using service::engine::Commands;

// The engine takes at most this many commands, and this many bytes, in one application.
constexpr std::size_t kMaxCommands = 4096;
// 4 << 20 is 4,194,304 bytes.
constexpr std::size_t kMaxBytes = std::size_t{4} << 20;

// The list as consecutive applications within the engine's limits; one command goes alone, more
// in one Batch.
std::vector<json::Json> applications(json::Json commands) {
    // Fills one part until a limit is reached, flushes it and goes on, keeping the order of the
    // commands. Each element of the result is an array with a single command in it: the command
    // itself, or a Batch around several. 5,000 short commands become a Batch of 4,096 and one of
    // 904.
    std::vector<json::Json> out;
    json::Json part = json::Json::array();
    std::size_t bytes = 0;
    auto flush = [&] {
        if (part.empty()) return;
        out.push_back(part.size() == 1 ? std::move(part) : json::Json::array({Commands::batch(std::move(part))}));
        part = json::Json::array();
        bytes = 0;
    };
    // Measuring means serialising each command, so lists of up to 64 commands are not measured.
    // Their sizes count as 0, and they are not split.
    const bool large = commands.size() > 64;
    for (auto& c : commands) {
        const std::size_t size = large ? c.dump().size() + 1 : 0;
        // The 64 bytes held back leave room for the text of the surrounding Batch, and the 1 added
        // to each size is for the comma. A part is flushed only when it holds something, so a
        // single command over the limit still goes out, alone.
        if (!part.empty() && (part.size() == kMaxCommands || bytes + size > kMaxBytes - 64)) flush();
        bytes += size;
        part.push_back(std::move(c));
    }
    flush();
    return out;
}

void append(json::Json& to, json::Json more) {
    for (auto& c : more) to.push_back(std::move(c));
}

// The arguments are muted, locked, solo here and locked, muted, solo in the engine's command. All
// three flags are sent together, so a caller that changes one has to pass the present values of
// the others.
json::Json trackFlags(const std::string& id, bool muted, bool locked, bool solo) {
    return Commands::setTrackFlags(id, locked, muted, solo);
}

// A join length in whole frames, floored.
service::engine::RationalTime joinDuration(const service::engine::TimeGrid& g, double seconds) {
    // The small addition keeps a product that lands just under a whole number from losing a frame:
    // 28.9999999999 becomes 29, while 28.9 stays 28. The denominator is held to at least 1 so
    // there is no division by zero.
    const double f = seconds * static_cast<double>(g.num) / static_cast<double>(std::max<std::int64_t>(g.den, 1));
    return g.frames(service::engine::floorSaturated(f + 1e-9));
}

// Softness is sent with each join; the angle only for types that have one, and the inversion only
// for types with a direction.
json::Json joinParams(ClipTransitionType type, bool inverted, double softness) {
    json::Json out = json::Json::array();
    const auto tr = transitionOf(type);
    if (tr.angle) out.push_back({{"name", "angle"}, {"value", {{"static", {{"scalar", *tr.angle}}}}}});
    out.push_back({{"name", "softness"}, {"value", {{"static", {{"scalar", softness}}}}}});
    if (transitionHasDirection(type)) out.push_back({{"name", "invert"}, {"value", {{"static", {{"bool", inverted}}}}}});
    return out;
}

// The command without a transition record takes the clip's transition away.
json::Json clearJoin(const std::string& clip) { return Commands::setClipTransition(clip); }

json::Json setJoin(const service::engine::TimeGrid& g, const std::string& clip, ClipTransitionType type, double length,
                   bool out, bool inverted, double softness) {
    // The join belongs to one clip and blends with what lies underneath it: "in" at the clip's
    // start, "out" at its end. The length is floored to whole frames here, so callers may pass
    // seconds.
    return Commands::setClipTransition(clip, {.kind = std::string(transitionOf(type).kind),
                                              .duration = joinDuration(g, length),
                                              .from = "underneath",
                                              .way = out ? "out" : "in",
                                              .params = joinParams(type, inverted, softness)});
}

// A label the engine refused, without what it may refuse: control characters, and every byte
// beyond ASCII when the text is no UTF-8.
std::string plainLabel(const std::string& label) {
    const bool utf8 = timeline::isUtf8(label);
    std::string out;
    for (const char ch : label) {
        const auto u = static_cast<unsigned char>(ch);
        // The cast to unsigned above matters, because char may be signed and bytes from 0x80 up
        // would then compare as negative. A tab or newline is removed, not replaced, so two words
        // it separated run together. The result may be empty; restoreTracks has a fallback for
        // that.
        if (u < 0x20 || u == 0x7f || (!utf8 && u >= 0x80)) continue;
        out.push_back(ch);
    }
    return out;
}

}  // namespace

// --- Attaching ---

pyrane::core::Task<bool> TimelineCubit::begin(std::shared_ptr<EngineProject> project, std::shared_ptr<EngineFacade> facade) {
    // Attaches to a project that this holder will own, gives an empty project its default tracks
    // and starts the history there. Returns false, with nothing attached, if an argument is
    // missing or the cubit is closed.
    if (!project || !facade || isClosed()) co_return false;
    installEngineEffects(facade->catalogue());
    attach(std::move(project), std::move(facade));
    // Marks the project as one that endOwnProject must close. A session made by attach alone is
    // not marked and its project is left open.
    session_->own = true;
    if (current().tracks->empty()) {
        // The ids the new tracks get are of no interest here: the projection after the send brings
        // the tracks into the state.
        std::unordered_map<std::string, std::string> ids;
        sendWith(trackCommands(*defaultTracks(), ids), std::nullopt, false, "the default tracks");
    }
    // Set after the default tracks went in, so an undo does not take them away again. The session
    // is tested again because sendWith emits a state on the way.
    if (session_) session_->historyFloor = session_->project->undoDepth();
    reprojectWith(std::nullopt, false);
    resetSteps();
    co_return true;
}

// Fills the new session completely before it is put in place, then remembers the media, rebuilds
// the state and starts the history. The frame grid comes from the project's overview and is set
// before the projection that uses it.
void TimelineCubit::attach(std::shared_ptr<EngineProject> project, std::shared_ptr<EngineFacade> facade) {
    auto s = std::make_shared<EngineSession>();
    s->project = std::move(project);
    s->facade = std::move(facade);
    const Json& overview = s->project->overview();
    grid_ = service::engine::gridOfOverview(overview);
    // The link works on the project's first sequence only. The shape is checked at each level, so
    // an overview without sequences leaves the id unset and does not throw.
    if (const Json* seqs = overview.is_object() ? json::find(overview, "sequences") : nullptr;
        seqs && seqs->is_array() && !seqs->empty() && (*seqs)[0].is_object())
        s->sequenceId = (*seqs)[0].value("id", "");
    session_ = std::move(s);
    rememberPool();
    forgetSnapshots();
    reprojectWith(std::nullopt, false);
    resetSteps();
}

// Lets go of the session without closing the project; endOwnProject is the one that closes.
void TimelineCubit::detach() { session_.reset(); }

void TimelineCubit::setFrameGrid(service::engine::TimeGrid grid) {
    // Ignored with a session attached, where the grid is the project's own. A zero or negative
    // fraction is ignored too, since the grid is used as a divisor.
    if (session_ || grid.num <= 0 || grid.den <= 0) return;
    grid_ = grid;
}

std::shared_ptr<timeline::EngineProject> TimelineCubit::engineProject() const {
    return session_ ? session_->project : nullptr;
}

std::int64_t TimelineCubit::historyFloor() const { return session_ ? session_->historyFloor : 0; }

// Fills the pool, which maps a full file path to the id of its engine source. Entries are added or
// overwritten and not removed, so it can run again on a session that already has some.
void TimelineCubit::rememberPool() {
    if (!session_) return;
    const Json& overview = session_->project->overview();
    const Json* sources = overview.is_object() ? json::find(overview, "sources") : nullptr;
    if (!sources || !sources->is_array()) return;
    const auto places = session_->facade->places();
    for (const auto& src : *sources) {
        if (!src.is_object()) continue;
        const Json* parts = json::find(src, "parts");
        if (!parts || !parts->is_array()) continue;
        for (const auto& p : *parts) {
            if (!p.is_object()) continue;
            const Json* path = json::find(p, "path");
            const Json* root = json::find(p, "root");
            if (!path || !path->is_string() || path->get_ref<const std::string&>().empty() || !root || !root->is_string())
                continue;
            // A part names its folder by a root name, and the places say where that root lies.
            // With root "media" at /srv/media and the path a/b.mp4, the entry is
            // /srv/media/a/b.mp4. A root that matches no place adds nothing.
            for (const auto& [name, folder] : places)
                if (name == root->get_ref<const std::string&>()) {
                    const Json* id = json::find(src, "id");
                    session_->pool[folder + "/" + path->get<std::string>()] = id && id->is_string() ? id->get<std::string>() : "";
                }
        }
    }
}

pyrane::core::Task<> TimelineCubit::endOwnProject() {
    // The session is taken out before the wait, so edits that arrive while the project closes find
    // no session and do nothing.
    auto s = std::move(session_);
    detach();
    if (s && s->own) {
        auto closing = s->project->close();
        co_await closing;
    }
}

// No value means the file has no source in the project yet.
std::optional<std::string> TimelineCubit::sourceOf(const std::string& path) const {
    if (!session_) return std::nullopt;
    auto it = session_->pool.find(path);
    if (it == session_->pool.end()) return std::nullopt;
    return it->second;
}

pyrane::core::Task<std::optional<json::Json>> TimelineCubit::probe(std::string path) {
    if (!session_) co_return std::nullopt;
    // The local copy keeps the project alive during the wait, even if the session is dropped
    // meanwhile.
    auto project = session_->project;
    auto probing = project->probe(std::move(path));
    co_return co_await probing;
}

void TimelineCubit::setProjectSize(std::int64_t width, std::int64_t height) {
    if (!session_ || width <= 0 || height <= 0) return;
    sendWith(json::Json::array({Commands::setProfileSize(width, height)}), std::nullopt, false, "the frame size");
}

// --- Sending and projecting ---

namespace {

// The clips of a list that are not, as they are, among the clips of the last projection.
std::vector<Ptr<TimelineClip>> changedFrom(const std::vector<Ptr<TimelineClip>>& clips,
                                           const std::vector<Ptr<TimelineClip>>& projected) {
    // Compares by pointer, not by content: an edit shares the clips it leaves alone, so the same
    // object under the same id means unchanged. A clip rebuilt with equal values counts as
    // changed, which costs some work but loses nothing.
    std::unordered_map<std::string_view, const TimelineClip*> shown;
    shown.reserve(projected.size());
    for (const auto& c : projected) shown.emplace(c->id, c.get());
    std::vector<Ptr<TimelineClip>> out;
    for (const auto& c : clips)
        if (auto it = shown.find(c->id); it == shown.end() || it->second != c.get()) out.push_back(c);
    return out;
}

}  // namespace

// Says, for as long as it lives, which clips a send is about, so that reprojectWith can compare
// what the engine gives back with what was asked. It restores the former value at its end, so
// these nest. `intent_` points into this object, which is why it cannot be copied.
struct TimelineCubit::Intent {
    TimelineCubit& cubit;
    const std::vector<Ptr<TimelineClip>>* was;
    std::vector<Ptr<TimelineClip>> changed;
    // Only the clips the edit changed, unless `all`: the notes of the others stand for what the
    // engine holds.
    Intent(TimelineCubit& c, const std::vector<Ptr<TimelineClip>>* clips, bool all = false) : cubit(c), was(c.intent_) {
        // With `clips` null the cubit has no intent at all: the projection then shows what the
        // engine holds and notes no differences.
        if (clips && all) changed = *clips;
        else if (clips && c.session_) changed = changedFrom(*clips, *c.session_->projected);
        c.intent_ = clips ? &changed : nullptr;
    }
    Intent(const Intent&) = delete;
    Intent& operator=(const Intent&) = delete;
    ~Intent() { cubit.intent_ = was; }
};

namespace {

// The notes without the effect notes of these clips, so the projection shows their effects as the
// engine holds them; false, and `out` untouched, when none of them has any.
bool withoutEffectNotes(const std::vector<Ptr<TimelineClip>>& clips, const InterfaceState& notes, InterfaceState& out) {
    // The notes are copied only when the first clip with effect notes turns up, so the usual case
    // costs no copy.
    bool any = false;
    for (const auto& c : clips) {
        ClipInterfaceState n = notes.of(c->id);
        if (n.effects.empty()) continue;
        if (!any) out = notes;
        any = true;
        n.effects = {};
        out.set(c->id, n);
    }
    return any;
}

// Whether each of these clips has the effects the last projection showed it with.
bool sameEffects(const std::vector<Ptr<TimelineClip>>& clips, const std::vector<Ptr<TimelineClip>>& projected) {
    std::unordered_map<std::string_view, const TimelineClip*> shown;
    shown.reserve(projected.size());
    for (const auto& c : projected) shown.emplace(c->id, c.get());
    return std::all_of(clips.begin(), clips.end(), [&](const Ptr<TimelineClip>& c) {
        auto it = shown.find(c->id);
        // A clip the last projection did not show counts as having the same effects.
        return it == shown.end() || it->second->effects == c->effects;
    });
}

// For each clip just sent: what the engine gives back otherwise of its effects goes into the notes,
// keyed by the effect's engine id, and the clip shows it. The engine holds the effects in the order
// they were sent, without those of the other medium; a stack it did not take as sent keeps its notes.
void noteEffects(const std::vector<Ptr<TimelineClip>>& sent, InterfaceState& notes, TimelineState& next) {
    std::unordered_map<std::string_view, const TimelineClip*> made;
    made.reserve(sent.size());
    for (const auto& c : sent) made.emplace(c->id, c.get());
    std::optional<std::vector<Ptr<TimelineClip>>> shown;
    for (std::size_t i = 0; i < next.clips->size(); ++i) {
        const auto& c = (*next.clips)[i];
        auto it = made.find(c->id);
        if (it == made.end()) continue;
        // The filter here has to match the one in layoutsOf, which leaves out effects of the other
        // medium. If a picture clip was sent with a picture effect and a sound effect, one effect
        // is expected back, not two.
        const bool sound = next.isSoundClip(*it->second);
        std::vector<const ClipEffectInstance*> fitting;
        for (const auto& e : it->second->effects)
            if (auto def = e.def(); !def || fitsClip(def->category, sound)) fitting.push_back(&e);
        // Sent and returned effects are paired by position, so the pairing is trusted only if the
        // number, the kinds in their order and the engine ids all agree.
        bool same = fitting.size() == c->effects.size();
        for (std::size_t j = 0; same && j < fitting.size(); ++j)
            same = fitting[j]->defId == c->effects[j].defId && c->effects[j].id;
        ClipInterfaceState n = notes.of(c->id);
        OrderedMap<EffectNote> kept;
        std::vector<ClipEffectInstance> effects = c->effects;
        for (std::size_t j = 0; j < effects.size(); ++j) {
            if (!effects[j].id) continue;
            const EffectNote* before = n.effects.find(*effects[j].id);
            // With a matching stack the note is made anew from the difference between sent and
            // returned effect. Otherwise the old note, found by the effect's id, is carried on.
            EffectNote note = same ? effectNoteOf(*fitting[j], effects[j]) : before ? *before : EffectNote{};
            // An empty note is not kept, so a difference that has gone also leaves the notes.
            // Notes of effects no longer in the stack fall away in the same manner.
            if (note.empty()) continue;
            effects[j] = withNote(std::move(effects[j]), note);
            kept.set(*effects[j].id, std::move(note));
        }
        if (!(kept == n.effects)) {
            n.effects = std::move(kept);
            notes.set(c->id, n);
        }
        if (effects == c->effects) continue;
        // The clip list is copied once, at the first clip that has to change; if none does, the
        // projected list stays as it is.
        if (!shown) shown = *next.clips;
        (*shown)[i] = share(c->copyWith({.effects = std::move(effects)}));
    }
    if (shown) next.clips = makeList(std::move(*shown));
}

}  // namespace

// The short form for track changes: no selection change, and a fixed name in the notice.
void TimelineCubit::send(json::Json commands) { sendWith(std::move(commands), std::nullopt, false, "a track change"); }

// Applies commands, rebuilds the state and records a history step. `what` is the user's word for
// the edit and appears only in a refusal notice. With no session or an empty list nothing happens,
// not even a projection.
void TimelineCubit::sendWith(json::Json commands, std::optional<std::string> select, bool clearSelection, std::string what) {
    if (!session_ || commands.empty()) return;
    // Keeps the session alive to the end, since the notices and states emitted below may lead to
    // its being replaced.
    auto session = session_;
    bool unread = false;
    // A failed read after the change was applied is no refusal: the mirror is read again whole.
    auto readFailed = [&](const char* why) {
        json::logLine(std::string("timeline: the engine's changes could not be read (") + why + "); reading the whole project");
        unread = true;
    };
    for (auto& list : applications(std::move(commands))) {
        try {
            session->project->apply(list);
        } catch (const service::engine::EngineFailure& f) {
            // Only a failure of the apply call itself is a refusal. A failure from another call
            // came after the change was made, so the loop goes on with the next application and
            // the mirror is rebuilt after it.
            if (f.call() != "te_project_apply") {
                readFailed(f.what());
                continue;
            }
            // The engine kept its document: the state goes back to it, and the user hears why.
            notices_.refused(f, what);
            // Clears the intent for the projections below: they must show the engine's document,
            // not the edit it turned down.
            Intent none(*this, nullptr);
            if (session->openSteps > 0) {
                // Inside a guarded step the notes are not put back yet, because other parts of the
                // same edit may have gone through. closeStep looks at this mark and decides.
                session->refusedInStep = true;
                reprojectWith(std::nullopt, false);
            } else if (!session->steps.empty() && !settling_) {
                // Outside a step the notes and transcript cuts go back to those of the history
                // step the document stands on, so nothing of the refused edit stays beside it.
                const BesideStep& here = session->steps[session->at];
                notes_ = here.notes;
                reprojectWith(std::nullopt, false, here.transcriptEdits);
            } else {
                reprojectWith(std::nullopt, false);
            }
            return;
        } catch (const std::exception& e) {
            readFailed(e.what());
        }
    }
    // The whole project is read at most once, after the last application, however many reads
    // failed.
    if (unread) rebuildMirror(*session);
    reprojectWith(std::move(select), clearSelection);
    // Does nothing while a StepGuard is open; there the guard records the step at its end.
    recordStep();
}

// Applies without a notice, projection or history step. False means refused; an empty list or no
// session counts as success. With `deferRead` the mirror is not brought up to date after each
// application, and the caller has to have it read later, as placeRestored does.
bool TimelineCubit::applyQuietly(json::Json commands, bool deferRead) {
    if (!session_ || commands.empty()) return true;
    auto session = session_;
    std::size_t applied = 0;
    bool unread = false;
    for (auto& list : applications(std::move(commands))) {
        try {
            if (deferRead) session->project->applyUnread(list);
            else session->project->apply(list);
        } catch (const service::engine::EngineFailure& f) {
            if (f.call() == "te_project_apply") {
                // A long list goes in several applications: those already made are taken back,
                // so a refusal leaves the document as it was.
                for (; applied > 0; --applied) {
                    // If the third of three applications is refused, two undos take the first two
                    // back. If an undo fails, the rest is left, since going on would take back the
                    // wrong entries.
                    try {
                        session->project->undo();
                    } catch (const std::exception& e) {
                        json::logLine(std::string("timeline: a part of a refused list could not be taken back (") + e.what() + ")");
                        break;
                    }
                }
                if (unread) rebuildMirror(*session);
                return false;
            }
            // The change was made and only its reading failed, so it still counts as applied and
            // is taken back if a later part is refused.
            unread = true;
        } catch (const std::exception& e) {
            json::logLine(std::string("timeline: the engine's changes could not be read (") + e.what() + "); reading the whole project");
            unread = true;
        }
        ++applied;
    }
    if (unread) rebuildMirror(*session);
    return true;
}

// Applies as many items as the engine takes and returns the indexes of those it refuses.
// `commandsOf` may be called several times, for ever smaller ranges, so it must be able to build
// the commands of any range on its own.
std::vector<std::size_t> TimelineCubit::applySplitting(std::size_t count,
                                                       const std::function<json::Json(std::size_t, std::size_t)>& commandsOf,
                                                       bool unread) {
    std::vector<std::size_t> refused;
    // Ranges still to apply, the next on top; one bad item among n costs about 2 log2(n) more.
    std::vector<std::pair<std::size_t, std::size_t>> todo{{0, count}};
    while (!todo.empty()) {
        const auto [from, to] = todo.back();
        todo.pop_back();
        // If the session goes away, the remaining ranges are dropped and not reported as refused.
        // This test also covers a count of zero.
        if (from >= to || !session_) continue;
        if (applyQuietly(commandsOf(from, to), unread)) continue;
        if (to - from == 1) {
            refused.push_back(from);
            continue;
        }
        // With eight items of which 5 is bad, 0-7 fails, 0-3 passes, 4-7 and 4-5 fail, 4 passes, 5
        // is noted and 6-7 passes.
        const std::size_t mid = from + (to - from) / 2;
        // The right half is pushed first so that the left is taken next: items go to the engine in
        // their order, and the refused indexes come out ascending, which restoreOnEngine relies
        // on.
        todo.emplace_back(mid, to);
        todo.emplace_back(from, mid);
    }
    return refused;
}

// Does not throw. A failure is logged and the mirror stays as it is.
void TimelineCubit::rebuildMirror(EngineSession& s) {
    try {
        s.project->rebuild();
    } catch (const std::exception& e) {
        // The projection shows what the mirror holds; the session's next poll reads everything.
        json::logLine(std::string("timeline: the engine's project could not be read again (") + e.what() + ")");
    }
}

// Brings the mirror up to date and returns the sequence from it. It returns what the mirror has
// even if both reads failed, and no value if the sequence is not there.
std::optional<MirrorSequence> TimelineCubit::polledSequence(EngineSession& s) {
    try {
        s.project->poll();
    } catch (const std::exception& e) {
        // A failed read after an applied change is no refusal: read everything again.
        json::logLine(std::string("timeline: the engine's changes could not be read (") + e.what() + "); reading the whole project");
        rebuildMirror(s);
    }
    return s.project->sequence(s.sequenceId);
}

// Rebuilds the whole state from the mirrored sequence, with the notes and the previous state
// supplying what the engine does not hold. `transcriptEdits` and `mixer` are given when the
// history moves, and then replace the values of the present state.
void TimelineCubit::reprojectWith(std::optional<std::string> select, bool clearSelection,
                                  std::optional<List<TranscriptEdit>> transcriptEdits, const List<TimelineTrack>* mixer) {
    if (!session_) return;
    auto& s = *session_;
    auto seq = polledSequence(s);
    if (!seq) return;
    // Each track of the present state is filed under its id before the state is replaced, so the
    // projection can also be handed tracks that have since left the timeline.
    for (const auto& t : *current().tracks) s.shelvedTracks[t->id] = t;
    ProjectionInput in;
    in.canRedo = historyCanRedo();
    in.canUndo = historyCanUndo();
    in.shelvedTracks = &s.shelvedTracks;
    in.catalogue = &s.facade->catalogue();
    in.grid = grid_;
    // The projection takes the mixer values from the previous state's tracks.
    TimelineState withMixer;
    if (mixer) withMixer = current().copyWith({.tracks = *mixer});
    in.previous = mixer ? &withMixer : &current();
    InterfaceState plain;
    // During a send, the effect notes of the clips concerned are left out, so their effects appear
    // exactly as the engine holds them and noteEffects can measure the difference. Otherwise the
    // notes are used as they are.
    in.notes = intent_ && withoutEffectNotes(*intent_, notes_, plain) ? &plain : &notes_;
    in.overview = &s.project->overview();
    in.places = s.facade->places();
    in.sequence = std::move(*seq);
    in.assetPath = [project = s.project.get()](const std::string& hash) { return project->assetPathOf(hash); };
    TimelineState next;
    // The new state is built aside, so a sequence that cannot be decoded leaves the shown state
    // and the notes as they were.
    try {
        next = projectTimeline(in);
    } catch (const json::DecodeError& e) {
        json::logLine("timeline: the engine's sequence could not be read at " + e.path() + ": " + e.problem());
        return;
    }
    // Must run before `retain` and before the state is emitted: it writes new notes and changes
    // the effects the clips will show.
    if (intent_) noteEffects(*intent_, notes_, next);
    std::vector<std::string> ids;
    ids.reserve(next.clips->size());
    for (const auto& c : *next.clips) ids.push_back(c->id);
    // Drops the notes of clips that are no longer in the sequence. An undo that brings such a clip
    // back takes its notes from the history step.
    notes_.retain(ids);
    if (transcriptEdits) next.transcriptEdits = *transcriptEdits;
    // Clearing wins when a clip to select is given as well.
    if (clearSelection) next = next.copyWith({.clearSelection = true});
    else if (select) next = next.copyWith({.selectedId = *select, .selectedIds = makeSelection(IdSet{*select})});
    // Stored before the state goes out, so later edits are compared with exactly the clip objects
    // this state shows.
    s.projected = next.clips;
    if (!isClosed()) emitState(std::move(next));
}

void TimelineCubit::reproject() { reprojectWith(std::nullopt, false); }

// --- The history beside the engine's ---

namespace {

// Beyond this many steps the oldest go; the engine's own history still reaches below them.
constexpr std::size_t kBesideSteps = 1000;

// The mixer's values of a track: the editor's own, which the engine's track effects follow.
bool sameMixer(const TimelineTrack& a, const TimelineTrack& b) {
    return a.volume == b.volume && a.pan == b.pan && a.eqLow == b.eqLow && a.eqMid == b.eqMid && a.eqHigh == b.eqHigh &&
           a.eqLowFreq == b.eqLowFreq && a.eqMidFreq == b.eqMidFreq && a.eqMidQ == b.eqMidQ &&
           a.eqHighFreq == b.eqHighFreq && a.eqEnv == b.eqEnv && a.volEnv == b.volEnv && a.panEnv == b.panEnv;
}

// Takes the mixer values of `m` and leaves the id, label, flags and everything else of `t`.
TimelineTrack withMixerOf(TimelineTrack t, const TimelineTrack& m) {
    t.volume = m.volume;
    t.pan = m.pan;
    t.eqLow = m.eqLow;
    t.eqMid = m.eqMid;
    t.eqHigh = m.eqHigh;
    t.eqLowFreq = m.eqLowFreq;
    t.eqMidFreq = m.eqMidFreq;
    t.eqMidQ = m.eqMidQ;
    t.eqHighFreq = m.eqHighFreq;
    t.eqEnv = m.eqEnv;
    t.volEnv = m.volEnv;
    t.panEnv = m.panEnv;
    return t;
}

// The tracks of `now` whose mixer values differ from those a step recorded.
std::vector<Ptr<TimelineTrack>> mixerChanges(const List<TimelineTrack>& recorded, const List<TimelineTrack>& now) {
    std::vector<Ptr<TimelineTrack>> out;
    for (const auto& t : *now)
        for (const auto& r : *recorded)
            if (r->id == t->id && !sameMixer(*r, *t)) out.push_back(t);
    return out;
}

// A mixer change made outside any step (a live change with no gesture around it) belongs to no
// step: every step takes it, so no undo or redo takes it back.
void foldLooseMixer(EngineSession& s, const List<TimelineTrack>& now) {
    if (s.steps.empty()) return;
    // Compared with the step the document stands on. If no track differs from it, the recorded
    // steps are left alone.
    const auto loose = mixerChanges(s.steps[s.at].tracks, now);
    if (loose.empty()) return;
    for (auto& step : s.steps) {
        std::vector<Ptr<TimelineTrack>> tracks = *step.tracks;
        for (auto& t : tracks)
            for (const auto& m : loose)
                if (t->id == m->id) t = share(withMixerOf(*t, *m));
        step.tracks = makeList(std::move(tracks));
    }
}

}  // namespace

// Makes one history step of all that happens in its scope. Guards may nest: the counter lets only
// the outermost one close the step, so a commit made of several sends is undone as one.
struct TimelineCubit::StepGuard {
    TimelineCubit& cubit;
    std::shared_ptr<EngineSession> session;
    explicit StepGuard(TimelineCubit& c) : cubit(c), session(c.session_) {
        if (!session) return;
        // openStep comes before the counter and before any change, as it must settle loose mixer
        // values against the state from before the edit.
        cubit.openStep();
        ++session->openSteps;
    }
    StepGuard(const StepGuard&) = delete;
    StepGuard& operator=(const StepGuard&) = delete;
    ~StepGuard() {
        // If the session was replaced or dropped in the meantime, its step is not recorded on the
        // new one. The catch below is needed because an exception leaving a destructor would end
        // the program.
        if (!session || --session->openSteps > 0 || cubit.session_ != session) return;
        try {
            cubit.closeStep();
        } catch (const std::exception& e) {
            json::logLine(std::string("timeline: the history step could not be recorded (") + e.what() + ")");
        }
    }
};

// For edits that live only in the notes. The projection runs inside the guard, so the state
// already shows the change when the step is recorded.
void TimelineCubit::noteEdit(const std::function<void()>& change) {
    StepGuard step(*this);
    change();
    reproject();
}

bool TimelineCubit::historyCanUndo() const {
    if (!session_) return false;
    // Undo is also possible at the first recorded step, as long as the engine's own history
    // reaches above the floor.
    return session_->at > 0 || session_->project->undoDepth() > session_->historyFloor;
}

bool TimelineCubit::historyCanRedo() const {
    // Without recorded steps the engine's redo depth decides; with them, only whether a step
    // follows the present one.
    if (!session_ || session_->steps.empty()) return session_ && session_->project->redoDepth() > 0;
    return session_->at + 1 < session_->steps.size();
}

void TimelineCubit::resetSteps() {
    if (!session_) return;
    auto& s = *session_;
    // Starts over with a single step that describes the present, so there is no recorded step to
    // go back to. notes_ and the state must be final before this is called.
    s.steps.assign(1, BesideStep{s.project->undoDepth(), notes_, current().transcriptEdits, current().tracks});
    s.at = 0;
    s.stepOpen = false;
    refreshHistoryFlags();
}

void TimelineCubit::openStep() {
    // A step already open stays as it is, so a commit inside a gesture joins the gesture's step.
    if (!session_ || session_->stepOpen) return;
    foldLooseMixer(*session_, current().tracks);
    session_->stepOpen = true;
}

void TimelineCubit::recordStep() {
    if (!session_) return;
    auto& s = *session_;
    // Left to the outermost StepGuard, so parts of an edit are not recorded one by one.
    if (s.openSteps > 0) return;
    // An edit with no step of its own around it changes no mixer value: what differs came before
    // it. A drag still under way keeps its step open.
    if (!s.gestureLayouts && !std::exchange(s.stepOpen, false)) foldLooseMixer(s, current().tracks);
    // While a restore is under way nothing is recorded; resetSteps sets the first step when it is
    // done.
    if (settling_) return;
    // The mixer's values reach the engine as track effects, in the step that changed them.
    if (!applyQuietly(mixerCommands())) json::logLine("timeline: the engine refused the mixer's track effects");
    // Read after the mixer's track effects were applied, so an undo of this step takes those back
    // as well.
    const std::int64_t depth = s.project->undoDepth();
    const auto& edits = current().transcriptEdits;
    if (!s.steps.empty()) {
        const BesideStep& here = s.steps[s.at];
        // A step of mixer values alone keeps the engine's depth, as one of notes does.
        if (here.depth == depth && here.transcriptEdits == edits && here.notes == notes_ &&
            mixerChanges(here.tracks, current().tracks).empty())
            return;
        // A new step: whatever was undone before it cannot be redone any more.
        s.steps.resize(s.at + 1);
    }
    s.steps.push_back({depth, notes_, edits, current().tracks});
    if (s.steps.size() > kBesideSteps) s.steps.erase(s.steps.begin());
    // Taken from the size after the oldest step may have gone, which moves the other indexes down
    // by one.
    s.at = s.steps.size() - 1;
    refreshHistoryFlags();
}

void TimelineCubit::closeStep() {
    auto& s = *session_;
    // The mark is cleared as it is read, so it cannot affect the next step.
    const bool refused = std::exchange(s.refusedInStep, false);
    // An equal engine depth shows that no part of the edit was applied. If a part did go through,
    // the step is recorded like any other, so it can be undone.
    if (refused && !s.steps.empty() && s.project->undoDepth() == s.steps[s.at].depth) {
        // Nothing of the edit reached the engine, so nothing of it stays beside the document.
        s.stepOpen = false;
        const BesideStep& here = s.steps[s.at];
        notes_ = here.notes;
        reprojectWith(std::nullopt, false, here.transcriptEdits);
        return;
    }
    recordStep();
}

void TimelineCubit::refreshHistoryFlags() {
    if (!session_ || isClosed()) return;
    // The history can change without the rest of the state changing. A state is emitted only if
    // one of the two flags differs, which spares the listeners.
    const bool canUndo = historyCanUndo(), canRedo = historyCanRedo();
    if (current().canUndo != canUndo || current().canRedo != canRedo)
        emitState(current().copyWith({.canUndo = canUndo, .canRedo = canRedo}));
}

namespace {

// Null for an unknown kind as well as for a missing catalogue.
const service::engine::EffectDescriptor* descriptorIn(const service::engine::EngineCatalog* cat, std::string_view kind) {
    if (cat)
        for (const auto& e : cat->effects)
            if (e.id == kind) return &e;
    return nullptr;
}

// The returned function keeps a plain pointer to the catalogue and must not outlive it. An unknown
// kind gets version 1.
std::function<std::int64_t(std::string_view)> versionsIn(const service::engine::EngineCatalog* cat) {
    return [cat](std::string_view kind) -> std::int64_t {
        const auto* d = descriptorIn(cat, kind);
        return d ? d->version : 1;
    };
}

}  // namespace

void TimelineCubit::mixerChange(const std::string& id, const std::function<TimelineTrack(const TimelineTrack&)>& f) {
    // With a step already open, as during a gesture, the change belongs to that step. Otherwise it
    // gets one of its own, and the guard's end sends the mixer's effects to the engine.
    if (!session_ || session_->stepOpen) {
        mapTrack(id, f);
        return;
    }
    StepGuard step(*this);
    mapTrack(id, f);
}

// Builds, without sending, the commands that bring the engine's track effects into line with the
// mixer values in the state. The comparison is with the engine's present tracks, so a second call
// after a successful send finds nothing to do.
json::Json TimelineCubit::mixerCommands() {
    json::Json out = json::Json::array();
    if (!session_) return out;
    auto& s = *session_;
    auto seq = polledSequence(s);
    if (!seq) return out;
    ProjectionInput in;
    in.catalogue = &s.facade->catalogue();
    in.grid = grid_;
    in.sequence = std::move(*seq);
    std::vector<MirroredTrack> onEngine;
    try {
        onEngine = mirroredTracks(in);
    } catch (const json::DecodeError& e) {
        json::logLine("timeline: the engine's tracks could not be read at " + e.path() + ": " + e.problem());
        // Nothing has been added yet at this point, so unreadable tracks mean that no mixer change
        // is sent.
        return out;
    }
    const auto versionOf = versionsIn(in.catalogue);
    service::engine::ReconcileOptions options;
    options.catalogue = in.catalogue;
    auto facade = s.facade;
    for (const auto& m : onEngine) {
        const auto t = current().trackById(m.track.id);
        if (!t) continue;
        auto before = trackSoundStackOf(m.track, m.effectIds, versionOf);
        // An effect the engine holds with values that need none (or that could not be read) is
        // still there: it is matched by its id or taken away.
        for (const auto& [kind, id] : m.effectIds)
            if (std::none_of(before.begin(), before.end(), [&](const EffectLayout& l) { return l.id == id; })) {
                EffectLayout l;
                l.id = id;
                l.kind = kind;
                before.push_back(std::move(l));
            }
        const auto after = trackSoundStackOf(*t, m.effectIds, versionOf);
        if (before == after) continue;
        json::Json commands = service::engine::Edits::trackEffects(m.track.id, after, before, grid_,
                                                                   [&] { return facade->newId("effect"); }, options);
        if (commands.empty()) continue;
        // A lock keeps the track's clips in place, not its mixer: the track is unlocked around it.
        const bool locked = m.track.locked;
        // The flags come from the engine's track, not from the state, so a muted or soloed track
        // keeps those while its lock is taken off and put back.
        if (locked) out.push_back(trackFlags(m.track.id, m.track.muted, false, m.track.soloed));
        append(out, std::move(commands));
        if (locked) out.push_back(trackFlags(m.track.id, m.track.muted, true, m.track.soloed));
    }
    return out;
}

// Writes into the notes what the engine cannot hold for these clips, and returns whether anything
// changed. reconcileWith needs that answer, because such a change produces no command that would
// lead to a new projection.
bool TimelineCubit::holdSound(const std::vector<Ptr<TimelineClip>>& clips) {
    bool changed = false;
    for (const auto& c : clips) {
        const ClipInterfaceState was = notes_.of(c->id);
        ClipInterfaceState n = was;
        n.enabled = c->enabled;
        // The engine names one file for a shared source; the clip keeps its own.
        n.path.reset();
        if (c->path && session_ && session_->sharedPaths.contains(*c->path)) n.path = c->path;
        n.unread = c->unread;
        // The engine is sent gain 0 for a clip that is off, so its own gain has to wait here. A
        // clip with gain 0.8 that is switched off is sent as 0 and noted as 0.8. Once the clip is
        // on, the held values are dropped.
        if (c->enabled) {
            n.heldGain.reset();
            n.heldGainEnv.clear();
        } else {
            n.heldGain = c->gain;
            n.heldGainEnv = c->gainEnv;
        }
        if (n == was) continue;
        notes_.set(c->id, n);
        changed = true;
    }
    return changed;
}

namespace {

// A title's gradient and objects wait in the notes: the engine's title generator has no place for
// them, and every projection brings them back from there.
bool holdTitleExtras(InterfaceState& notes, const std::vector<Ptr<TimelineClip>>& clips) {
    bool changed = false;
    for (const auto& c : clips) {
        // Only titles are looked at. The notes are written only when one of the three values
        // differs, so the result says truly whether a projection is needed.
        if (!c->title) continue;
        const ClipInterfaceState was = notes.of(c->id);
        ClipInterfaceState n = was;
        n.titleGradient = c->title->gradient;
        n.titleGradientColor = c->title->gradientColor;
        n.titleItems = c->title->items;
        if (n == was) continue;
        notes.set(c->id, n);
        changed = true;
    }
    return changed;
}

}  // namespace

std::string TimelineCubit::mintEngineId(std::string_view kind) {
    // With a session the ids come from the engine's facade, so commands can name an object before
    // the engine has made it.
    if (!session_) return mintId(kind);
    return session_->facade->newId(kind);
}

// --- Layouts and notes ---


std::vector<service::engine::TimelineLayout> TimelineCubit::layoutsOf(const std::vector<Ptr<TimelineClip>>& clips,
                                                     const std::unordered_map<std::string, std::string>& sources) const {
    const service::engine::EngineCatalog* cat = session_ ? &session_->facade->catalogue() : nullptr;
    auto descriptorOf = [&](std::string_view kind) { return descriptorIn(cat, kind); };
    const auto versionOf = versionsIn(cat);
    // Used when there is no catalogue or it does not list the title generator.
    std::int64_t titleVersion = 1;
    if (cat)
        for (const auto& g : cat->generators)
            if (g.id == "talvo.generator.title") {
                titleVersion = g.version;
                break;
            }
    std::vector<service::engine::TimelineLayout> out;
    out.reserve(clips.size());
    for (const auto& cp : clips) {
        const TimelineClip& c = *cp;
        service::engine::TimelineLayout l;
        l.clip = c.id;
        l.track = c.trackId;
        l.start = c.start;
        l.length = c.duration;
        l.sourceStart = c.sourceStart;
        if (c.title) {
            service::engine::GeneratorSpec g;
            g.generator = c.generatorId;
            g.version = titleVersion;
            g.params = service::engine::Edits::titleParams(*c.title);
            l.generator = std::move(g);
        } else if (auto it = sources.find(c.id); it != sources.end()) {
            l.source = it->second;
        }
        l.label = c.label;
        l.gain = c.gain;
        l.speed = c.speed;
        // An effect of the other kind (from an older file) would stop the render: the rest renders.
        const bool sound = current().isSoundClip(c);
        for (const auto& e : c.effects) {
            auto def = e.def();
            if (def && !fitsClip(def->category, sound)) continue;
            l.effects.push_back(effectLayoutOf(e, descriptorOf(e.defId)));
        }
        // The clip's own sound settings are turned into engine effects and follow the effects of
        // the user's stack.
        for (auto& sound : soundStackOf(c, versionOf)) l.effects.push_back(std::move(sound));
        if (!c.gainEnv.empty()) l.gainEnv = envelopeOf(c.gainEnv);
        if (!c.speedRamp.empty()) l.speedRamp = rampOf(c.speedRamp, grid_.frameAt(c.duration));
        l.freezeAt = c.freezeAt;
        l.preservePitch = c.preservePitch;
        if (!c.enabled) {
            // The engine has no switch for a clip: it renders it transparent and silent.
            l.opacity = 0;
            l.gain = 0;
            // The envelope goes too; left in, it would give the switched-off clip a gain again.
            l.gainEnv.reset();
        }
        out.push_back(std::move(l));
    }
    return out;
}

// Gives clips that are about to get an engine id a full set of notes under that id. It reads the
// clips and not old notes, so it serves pasted clips as well as restored ones. Clips without an
// entry in `ids` are passed over.
void TimelineCubit::carryNotes(const std::vector<Ptr<TimelineClip>>& clips,
                               const std::unordered_map<std::string, std::string>& ids) {
    for (const auto& c : clips) {
        auto it = ids.find(c->id);
        if (it == ids.end()) continue;
        ClipInterfaceState n;
        n.enabled = c->enabled;
        if (c->groupId) {
            // A group id is translated if the map has it, so copies that were linked stay linked
            // to one another under the new id. Otherwise the clip keeps the group it names.
            auto g = ids.find(*c->groupId);
            n.group = g == ids.end() ? *c->groupId : g->second;
        }
        n.colour = colourToken(c->colorLabel);
        n.unread = c->unread;
        for (const auto& m : c->markers) n.pins.push_back({m.position, m.label, "blue", m.category});
        // The same rule as in holdSound: only a clip that is off has a gain to hold.
        if (!c->enabled) {
            n.heldGain = c->gain;
            n.heldGainEnv = c->gainEnv;
        }
        notes_.set(it->second, n);
    }
}

void TimelineCubit::writePins(const std::string& clipId, const std::vector<ClipMarker>& markers) {
    // Pins are kept only beside the engine's document, so this is an edit of notes: no command is
    // sent, yet it can be undone. The clip's whole set of pins is replaced.
    noteEdit([&] {
        notes_.update(clipId, [&](const ClipInterfaceState& n) {
            std::vector<ClipPin> pins;
            for (const auto& m : markers) pins.push_back({m.position, m.label, "blue", m.category});
            return n.copyWith({.pins = std::move(pins)});
        });
    });
}

// --- Commits ---

void TimelineCubit::commitOnEngine(const List<TimelineClip>& clips, const CommitArgs& a, const std::optional<Selection>& selection) {
    // Edits made while the sequence is rebuilt, or after close, are dropped.
    if (settling_ || isClosed() || !session_) return;
    // Stands before the notes are touched. Clip changes, transitions, tracks and transcript cuts
    // below therefore make one step, and a refusal can put the notes back.
    StepGuard step(*this);
    std::unordered_set<std::string_view> known;
    for (const auto& c : *current().clips) known.insert(c->id);
    std::unordered_map<std::string, std::string> named;
    std::vector<Ptr<TimelineClip>> fresh, list;
    list.reserve(clips->size());
    for (const auto& c : *clips) {
        // A clip the state already knows keeps its id. Any other is new and is given an engine id,
        // remembered in `named` for the selection, the notes and the sources.
        if (known.contains(c->id)) {
            list.push_back(c);
            continue;
        }
        const std::string id = mintEngineId("clip");
        named[c->id] = id;
        fresh.push_back(c);
        TimelineClip n = *c;
        n.id = id;
        // A copied title must not claim its original's generator: it gets its own.
        n.generatorId.reset();
        list.push_back(share(std::move(n)));
    }
    // Before the send, because the projection that follows looks for the notes under the new ids
    // and drops the notes of clips it does not show.
    if (!fresh.empty()) carryNotes(fresh, named);
    std::unordered_map<std::string, std::string> sources;
    // A new clip whose file is not in the pool gets no source; admitting has to bring the file in
    // first.
    for (const auto& c : fresh)
        if (c->path)
            if (auto it = session_->pool.find(*c->path); it != session_->pool.end()) sources[named[c->id]] = it->second;
    // Turns an id of the caller's list into the engine's; ids that were not renamed pass through.
    auto mapped = [&](const std::string& id) {
        auto it = named.find(id);
        return it == named.end() ? id : it->second;
    };
    std::optional<std::string> select;
    if (a.selectedId) select = mapped(*a.selectedId);
    const auto namedList = makeList(std::move(list));
    reconcileWith(namedList, a.clearSelection, select, sources, "the edit");
    // After the clips, since transitions are sent to clips that must exist by then.
    if (a.compositions) compositionsOnEngine(*namedList, **a.compositions);
    if (a.compositions && !a.tracks && !a.transcriptEdits) return;
    std::optional<Selection> ids;
    if (a.selectedIds && selection) {
        IdSet m;
        for (const auto& id : **selection) m.add(mapped(id));
        ids = makeSelection(std::move(m));
    }
    // Only clips changed: the projection has already emitted them, and just a selection of several
    // clips is left to put in.
    if (!a.tracks && !a.compositions && !a.transcriptEdits) {
        if (ids && !isClosed()) emitState(current().copyWith({.selectedIds = *ids}));
        return;
    }
    if (isClosed()) return;
    // Tracks and transcript cuts have not been part of the clip send, so they are laid over the
    // state that it produced. This still happens within the step, whose end records them and sends
    // the mixer values.
    emitState(current().copyWith({.tracks = a.tracks,
                                  .transcriptEdits = a.transcriptEdits,
                                  .selectedId = select,
                                  .selectedIds = ids,
                                  .clearSelection = a.clearSelection}));
}

json::Json TimelineCubit::diff(const std::vector<service::engine::TimelineLayout>& next,
                               const std::vector<service::engine::TimelineLayout>& previous, std::vector<std::string>* refused) {
    // Builds the commands that lead from the `previous` layouts to the `next` ones; nothing is
    // applied. An empty `previous` means all clips are placed anew. Clips that cannot be expressed
    // in full are collected in `refused` if the caller passes a list.
    auto f = session_->facade;
    auto p = session_->project;
    service::engine::ReconcileOptions options;
    options.refused = refused;
    options.catalogue = &f->catalogue();
    options.assetHash = [&](const std::string& path) { return p->importAsset(path); };
    return service::engine::Edits::reconcile(
        next, previous, grid_, [&] { return f->newId("effect"); }, [&] { return f->newId("generator"); }, options);
}

void TimelineCubit::reconcileTo(const List<TimelineClip>& clips, bool clearSelection) {
    reconcileWith(clips, clearSelection, std::nullopt, {}, "the edit");
}

void TimelineCubit::reconcileWith(const List<TimelineClip>& clips, bool clearSelection, std::optional<std::string> select,
                                  const std::unordered_map<std::string, std::string>& sources, std::string what) {
    if (!session_) return;
    // The single bar is deliberate: with || the title extras would not be noted whenever the sound
    // notes had changed.
    const bool held = holdSound(*clips) | holdTitleExtras(notes_, *clips);
    // Against what the engine holds, so live changes made outside a gesture reach it too.
    const auto before = layoutsOf(*session_->projected);
    const auto after = layoutsOf(*clips, sources);
    std::vector<std::string> refused;
    json::Json commands = diff(after, before, &refused);
    // Joins come last in the list, after the clips have their new places.
    append(commands, joinRepairs(*current().clips, *clips, *current().tracks));
    if (!refused.empty())
        notices_.report({.kind = NoticeKind::offline,
                         .what = std::to_string(refused.size()) +
                                 " clip(s) not sent in full: media the project does not hold, a file that "
                                 "could not be imported or a number out of range",
                         .count = refused.size()});
    // Set before either way out below, so the projection knows which clips the edit touched.
    Intent intent(*this, clips.get());
    if (commands.empty()) {
        // A change the engine does not see (the gain of a switched-off clip, a value it has no place
        // for) shows from the notes.
        if (held || !sameEffects(intent.changed, *session_->projected)) reprojectWith(std::move(select), clearSelection);
        return;
    }
    sendWith(std::move(commands), std::move(select), clearSelection, std::move(what));
}

void TimelineCubit::compositionsOnEngine(const std::vector<Ptr<TimelineClip>>& clips,
                                         const std::vector<Ptr<TimelineComposition>>& comps) {
    // Uses the clip list it is handed, under engine ids, to find the clip that carries each
    // transition.
    sendWith(joinCommands(clips, comps), std::nullopt, false, "the transitions");
}

// --- History and gestures ---

bool TimelineCubit::engineUndo() {
    // Moves back by one recorded step, or by one entry of the engine's history below them. Returns
    // false when there is nothing to undo or a restore is still running.
    if (settling_ || !session_) return false;
    auto session = session_;
    auto& s = *session;
    auto& p = *s.project;
    if (!s.stepOpen) foldLooseMixer(s, current().tracks);
    if (s.steps.empty() || s.at == 0) {
        // Below the steps this link recorded: the engine's own history, down to the floor. The
        // step reached becomes the new first one, so a redo comes back up.
        if (p.undoDepth() <= s.historyFloor || !p.undo()) return false;
        // Put in front while `at` stays 0, so the document stands on the new first step and the
        // former first step is what a redo leads to.
        s.steps.insert(s.steps.begin(), BesideStep{p.undoDepth(), notes_, current().transcriptEdits, current().tracks});
        reprojectWith(std::nullopt, true);
        return true;
    }
    // A copy, as its notes and tracks are still needed after calls that work on the session.
    const BesideStep target = s.steps[s.at - 1];
    // One step may cover several engine entries or none. Going from depth 7 to a step at depth 4
    // takes three undos; a step of notes alone has the same depth and takes none.
    while (p.undoDepth() > target.depth && p.undoDepth() > s.historyFloor)
        if (!p.undo()) break;
    s.at -= 1;
    notes_ = target.notes;
    // The mixer values come from the step's tracks, because the projection would otherwise carry
    // over those of the present state.
    reprojectWith(std::nullopt, true, target.transcriptEdits, &target.tracks);
    return true;
}

bool TimelineCubit::engineRedo() {
    if (settling_ || !session_) return false;
    auto session = session_;
    auto& s = *session;
    auto& p = *s.project;
    // Without recorded steps only the engine's own redo is left.
    if (s.steps.empty()) {
        if (!p.redo()) return false;
        reprojectWith(std::nullopt, true);
        return true;
    }
    if (!s.stepOpen) foldLooseMixer(s, current().tracks);
    if (s.at + 1 >= s.steps.size()) return false;
    const BesideStep target = s.steps[s.at + 1];
    while (p.undoDepth() < target.depth)
        if (!p.redo()) break;
    // Happens when a redo fails or passes the target. The steps that follow no longer match the
    // engine, so they are dropped and the present step takes the depth really reached.
    if (p.undoDepth() != target.depth) {
        // The engine no longer has the steps: what it holds is where the history stands.
        s.steps.resize(s.at + 1);
        s.steps[s.at].depth = p.undoDepth();
        reprojectWith(std::nullopt, true);
        return false;
    }
    s.at += 1;
    // The notes go in before the projection, which reads them, just as in engineUndo.
    notes_ = target.notes;
    reprojectWith(std::nullopt, true, target.transcriptEdits, &target.tracks);
    return true;
}

void TimelineCubit::beginGestureOnEngine() {
    if (!session_) return;
    openStep();
    // The state before the drag, as the engine has it. endGestureOnEngine compares with this, so
    // all live changes of the drag go out as one diff.
    session_->gestureLayouts = layoutsOf(*session_->projected);
}

void TimelineCubit::endGestureOnEngine() {
    // Taken out and cleared first, so the gesture is over on each way out below. The local copies
    // are still needed for the joins.
    auto startClips = std::move(gestureClips_);
    auto startComps = std::move(gestureCompositions_);
    gestureClips_.reset();
    gestureCompositions_.reset();
    if (!session_) return;
    auto layouts = std::move(session_->gestureLayouts);
    session_->gestureLayouts.reset();
    // No gesture was begun on this session, or a restore has taken over. An open step is closed
    // unless a guard still counts on it.
    if (!layouts || settling_) {
        if (session_->openSteps == 0) session_->stepOpen = false;
        return;
    }
    StepGuard step(*this);
    holdSound(*current().clips);
    const auto& s = current();
    // A hold on the list of this moment, as the state is replaced while the send is running.
    const auto sent = s.clips;
    Intent intent(*this, sent.get());
    json::Json commands = diff(layoutsOf(*s.clips), *layouts, nullptr);
    const bool diffEmpty = commands.empty();
    append(commands, joinRepairs(startClips ? **startClips : *s.clips, *s.clips, *s.tracks));
    // Transitions are sent in full only if no clip changed, that is, if the drag was on a
    // transition itself. When clips moved, the repairs above adjust the joins.
    if (startComps && diffEmpty && !sameJoins(*s.compositions, **startComps)) append(commands, joinCommands(*s.clips, *s.compositions));
    if (commands.empty()) {
        // The drag ended where it began: the state is rebuilt from the engine, and no command is
        // sent.
        reproject();
        return;
    }
    sendWith(std::move(commands), s.selectedId, false, "the drag");
}

// --- Razor, tracks ---

void TimelineCubit::splitOnEngine(const std::vector<double>& times, std::optional<std::string> clipId) {
    if (times.empty() || !session_) return;
    // Cuts are worked from left to right on a working list, so a later time finds the pieces that
    // earlier ones made. All commands are sent together and make one step.
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::vector<Ptr<TimelineClip>> working = *current().clips;
    json::Json commands = json::Json::array();
    std::optional<std::string> last;
    for (double time : sorted) {
        if (!std::isfinite(time)) continue;
        const auto& s = current();
        // Decided in frames as the local razor decides: the engine cuts on the floored frame.
        const std::int64_t frame = razorFrame(grid_, time);
        // The time of the frame, not the time asked for: at 25 frames a second, 1.03 s lies in
        // frame 25 and the cut is at 1.0 s. The working pieces then match the engine's.
        const double t = grid_.frames(frame).seconds();
        auto cuttable = [&](const TimelineClip& c) { return !s.isLocked(c.trackId) && razorCuts(c, frame, grid_); };
        // The clip named by the caller comes first; if it cannot be cut at this frame, the first
        // clip that can is taken. Locked tracks are out of the question in both cases.
        Ptr<TimelineClip> anchor;
        if (clipId)
            for (const auto& c : working)
                if (c->id == *clipId && cuttable(*c)) {
                    anchor = c;
                    break;
                }
        if (!anchor)
            for (const auto& c : working)
                if (cuttable(*c)) {
                    anchor = c;
                    break;
                }
        // No clip to cut at this time; the other times are still tried.
        if (!anchor) continue;
        std::unordered_set<std::string> cut;
        const auto group = notes_.group(anchor->id);
        // The right pieces of a linked cut stay linked to one another, as the left ones do, so a
        // later time of the same call and a drag take picture and sound together.
        std::optional<std::string> rightGroup;
        if (!group.empty()) {
            const std::unordered_set<std::string> members(group.begin(), group.end());
            // Members of the group that do not reach over this frame, or lie on a locked track,
            // are left whole.
            for (const auto& c : working)
                if (members.contains(c->id) && cuttable(*c)) cut.insert(c->id);
            rightGroup = mintEngineId("clip");
        } else {
            cut.insert(anchor->id);
        }
        std::vector<Ptr<TimelineClip>> next;
        next.reserve(working.size() + cut.size());
        for (const auto& c : working) {
            if (!cut.contains(c->id)) {
                next.push_back(c);
                continue;
            }
            const std::string right = mintEngineId("clip");
            TimelineClip l = *c;
            // A clip from 10 s that lasts 6 s, cut at 12 s, gives a left piece of 2 s under the
            // old id and a right piece from 12 s that lasts 4 s under a new one.
            l.duration = t - c->start;
            TimelineClip r = *c;
            r.id = right;
            r.start = t;
            r.duration = c->start + c->duration - t;
            r.sourceStart = c->sourceStart + (t - c->start);
            // The engine's cut leaves both pieces of a title on one generator, and a change of one
            // title would change the other: the right piece is placed with a generator of its own.
            if (c->title) r.generatorId = mintEngineId("generator");
            // The right piece takes the notes of its clip (colour, and the switch and held gain:
            // the engine's cut copies a switched-off clip's opacity and gain); the pins after the
            // cut go with it.
            {
                const ClipInterfaceState was = notes_.of(c->id);
                const double offset = t - c->start;
                ClipInterfaceState leftNotes = was, rightNotes = was;
                leftNotes.pins.clear();
                rightNotes.pins.clear();
                for (const auto& pin : was.pins) {
                    // Pins are counted from the clip's start. With a cut 2 s in, a pin at 2 stays
                    // on the left and one at 3.5 goes to the right piece at 1.5.
                    if (pin.at <= offset) {
                        leftNotes.pins.push_back(pin);
                    } else {
                        ClipPin moved = pin;
                        moved.at = pin.at - offset;
                        rightNotes.pins.push_back(std::move(moved));
                    }
                }
                rightNotes.group = rightGroup;
                // Only changed notes are written. They are set before the send, and if the engine
                // refuses the cut, closeStep puts back those of the last step.
                if (!(leftNotes == was)) notes_.set(c->id, leftNotes);
                if (!rightNotes.isDefault()) notes_.set(right, rightNotes);
            }
            auto left = share(std::move(l)), rightPiece = share(std::move(r));
            if (c->title) {
                auto pieces = makeList<TimelineClip>({left, rightPiece});
                // A title is not cut by the engine's split: the diff shortens the old clip and
                // places the right piece as a new one.
                append(commands, diff(layoutsOf(*pieces), layoutsOf({c}), nullptr));
            } else {
                commands.push_back(Commands::splitClip(grid_.frames(frame), c->id, right));
            }
            next.push_back(std::move(left));
            next.push_back(std::move(rightPiece));
            // After the cut the right piece made last is selected.
            last = right;
        }
        working = std::move(next);
    }
    if (commands.empty()) return;
    StepGuard step(*this);
    // The working list is compared with the last projection, so just the pieces count as changed.
    Intent intent(*this, &working);
    sendWith(std::move(commands), last, false, "the cut");
}

void TimelineCubit::addTrackOnEngine(const std::string& label, TrackKind kind) {
    if (!session_) return;
    const std::string id = mintEngineId("track");
    const bool video = kind != TrackKind::audio;
    // Engine index 0 is the bottom track, while the state lists its tracks from the top. A picture
    // track is therefore added at the top and an audio track at the bottom.
    const std::int64_t index = video ? static_cast<std::int64_t>(current().tracks->size()) : 0;
    sendWith(json::Json::array({Commands::addTrack(index, video ? "video" : "audio", label, session_->sequenceId, id)}),
             std::nullopt, false, "the new track");
}

void TimelineCubit::removeTrackOnEngine(const std::string& trackId, bool clearSelection) {
    if (!session_) return;
    const auto& s = current();
    std::vector<Ptr<TimelineClip>> rest;
    for (const auto& c : *s.clips)
        if (c->trackId != trackId) rest.push_back(c);
    std::vector<Ptr<TimelineTrack>> tracks;
    for (const auto& t : *s.tracks)
        if (t->id != trackId) tracks.push_back(t);
    json::Json commands = json::Json::array({Commands::removeTrack(trackId)});
    // Clips on tracks above may have been blending with the one that goes. Their joins are worked
    // out against the clips and tracks that will be left, and go in the same list as the removal.
    append(commands, joinRepairs(*s.clips, rest, tracks));
    sendWith(std::move(commands), std::nullopt, clearSelection, "the track removal");
}

json::Json TimelineCubit::trackCommands(const std::vector<Ptr<TimelineTrack>>& tracks,
                                        std::unordered_map<std::string, std::string>& ids) {
    json::Json out = json::Json::array();
    std::int64_t index = 0;
    // Walks from the last track to the first because the state lists them from the top and the
    // engine counts from the bottom. The id minted for each is left in `ids` under the saved one.
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it, ++index) {
        const std::string id = mintEngineId("track");
        ids[(*it)->id] = id;
        append(out, trackCommand(index, **it, (*it)->label, id));
    }
    return out;
}

json::Json TimelineCubit::trackCommand(std::int64_t index, const TimelineTrack& t, const std::string& label, const std::string& id) {
    const std::string_view kind = t.kind == TrackKind::audio ? "audio" : t.kind == TrackKind::subtitle ? "subtitle" : "video";
    // Created unlocked, so the clips can be placed; the locks come last. A hidden track is
    // muted: the engine has no hidden flag.
    json::Json out = json::Json::array({Commands::addTrack(index, kind, label, session_->sequenceId, id),
                                        trackFlags(id, t.muted || t.hidden, false, t.soloed)});
    // A new engine track blends normally: any other mode of the record is sent with it.
    if (const auto blend = engineBlendName(t.compositeMode); blend != "normal") out.push_back(Commands::setTrackBlend(id, blend));
    return out;
}

// --- Media ---

pyrane::core::Task<> TimelineCubit::admitting(std::vector<std::pair<std::string, std::string>> pathsAndLabels) {
    // Works until the media are in a session that is still the current one and not being rebuilt.
    // A restore that starts during the import, or a new session, sends it round again.
    for (;;) {
        if (settling_) {
            auto waiting = settled();
            co_await waiting;
        }
        auto session = session_;
        if (isClosed() || !session) co_return;
        auto admitted = admitMissing(pathsAndLabels);
        co_await admitted;
        if (isClosed() || (session_ == session && !settling_)) co_return;
    }
}

pyrane::core::Task<> TimelineCubit::settled() {
    // Returns at once when no restore is running. Otherwise it waits on a completer that
    // saySettling completes when the restore ends.
    if (!settling_ || isClosed()) co_return;
    pyrane::core::Completer<> done(*loop_);
    settledWaiters_.push_back(done);
    auto waiting = done.task();
    co_await waiting;
}

pyrane::core::Task<> TimelineCubit::admitMissing(std::vector<std::pair<std::string, std::string>> pathsAndLabels) {
    if (!session_) co_return;
    std::vector<std::pair<std::string, std::string>> wanted;
    // Finds the place of a path already listed, so a file used by several clips is imported once
    // and keeps its first position in the order.
    std::unordered_map<std::string, std::size_t> at;
    for (auto& [path, label] : pathsAndLabels) {
        if (session_->pool.contains(path)) continue;
        // A later label of the same path wins.
        if (auto it = at.find(path); it != at.end()) {
            wanted[it->second].second = label;
            continue;
        }
        at[path] = wanted.size();
        wanted.emplace_back(path, label);
    }
    if (wanted.empty()) co_return;
    auto admitted = admit(std::move(wanted));
    co_await admitted;
}

// Imports files one after the other and adds them to the pool. A file that fails leaves a notice,
// and the rest goes on.
pyrane::core::Task<> TimelineCubit::admit(std::vector<std::pair<std::string, std::string>> pathsAndLabels) {
    auto session = session_;
    if (!session) co_return;
    for (auto& [path, label] : pathsAndLabels) {
        // Checked for each file, as the session may have changed or closed while the last import
        // was awaited.
        if (isClosed() || session_ != session) co_return;
        if (session->pool.contains(path)) continue;
        const auto slash = path.rfind('/');
        std::optional<std::string> root;
        try {
            // Only a path with a folder in it can have a place: neither a bare name nor a file
            // directly under the root directory is offered.
            if (slash != std::string::npos && slash != 0) root = session->facade->placeFor(std::string_view(path).substr(0, slash));
        } catch (const std::exception& e) {
            json::logLine(std::string("timeline: no media folder for ") + path + ": " + e.what());
        }
        if (!root) {
            notices_.report({.kind = NoticeKind::skipped, .what = "media outside the folders the project can name: " + path,
                             .path = path});
            continue;
        }
        try {
            // From /srv/media/a.mp4 the name sent is a.mp4, with the place found for /srv/media.
            // The slash exists here, because without one there would be no root.
            auto importing = session->project->import(label, path.substr(slash + 1), *root);
            const std::string id = co_await importing;
            // Must come before the path is entered below, or the path would find itself. An id
            // that is already in the pool means that two files share one source, and the clip has
            // to remember its own path.
            if (std::any_of(session->pool.begin(), session->pool.end(), [&](const auto& p) { return p.second == id; }))
                session->sharedPaths.insert(path);
            session->pool[path] = id;
        } catch (const service::engine::EngineFailure& f) {
            notices_.report({NoticeKind::skipped, "media the engine could not import: " + path, f.status(), f.detail(),
                             f.value(), f.subject(), f.call(), 0, path});
        } catch (const std::exception& e) {
            // A name the engine's call cannot carry (one that is not UTF-8) fails before the call.
            notices_.report({.kind = NoticeKind::skipped, .what = std::string("media that could not be imported: ") + e.what(),
                             .path = path});
        }
    }
}

// --- Restore ---

void TimelineCubit::saySettling(bool on) {
    if (on == settling_ || isClosed()) return;
    settling_ = on;
    emitState(current().copyWith({.settling = on}));
    if (!on)
        for (const auto& waiter : std::exchange(settledWaiters_, {})) waiter.complete();
}

void TimelineCubit::restoreTracks(json::Json clear, const std::vector<Ptr<TimelineTrack>>& tracks,
                                  std::unordered_map<std::string, std::string>& ids,
                                  std::unordered_map<std::string, std::string>& labels) {
    json::Json whole = clear;
    append(whole, trackCommands(tracks, ids));
    // The usual case: removal of the old tracks and creation of the new ones succeed as one list.
    // A refusal leaves the document as it was, and the work is done piecemeal.
    if (!applyQuietly(std::move(whole))) {
        // Track by track, bottom first: a label the engine refuses is made without what it
        // refuses, so the track and its clips still come.
        ids.clear();
        if (!applyQuietly(std::move(clear))) json::logLine("timeline: the engine kept the tracks a restore would replace");
        std::int64_t index = 0;
        std::unordered_map<int, int> ofKind;
        for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
            const auto& t = **it;
            bool made = false;
            // The label as saved, then without what the engine may refuse, then the kind's own.
            const int number = ++ofKind[static_cast<int>(t.kind)];
            const std::string plain = plainLabel(t.label);
            const std::string own = (t.kind == TrackKind::audio ? "A" : t.kind == TrackKind::subtitle ? "S" : "V") + std::to_string(number);
            for (const std::string& label : {t.label, plain.empty() ? own : plain, own}) {
                // Each attempt gets a new id; `ids` receives only the one that was accepted.
                const std::string id = mintEngineId("track");
                if (!applyQuietly(trackCommand(index, t, label, id))) continue;
                ids[t.id] = id;
                if (label != t.label) labels[t.id] = label;
                made = true;
                break;
            }
            if (made) {
                // Advanced only for tracks that were made, so the engine's indexes have no gaps. A
                // track that came with another label counts as a shortfall too.
                ++index;
                if (labels.contains(t.id)) ++restoreShortfall_;
            } else {
                json::logLine("timeline: the restored track " + t.id + " was refused by the engine");
                ++restoreShortfall_;
            }
        }
    }
    // Brings the new tracks into the state, which the caller then completes with the saved mixer
    // values.
    reprojectWith(std::nullopt, false);
}

// Places clips that already carry engine ids and returns the indexes, ascending, of those the
// engine does not have afterwards.
std::vector<std::size_t> TimelineCubit::placeRestored(const std::vector<Ptr<TimelineClip>>& clips,
                                                      const std::unordered_map<std::string, std::string>& sources) {
    // The notes come first, because the projection at the end reads them for the clips it shows.
    holdSound(clips);
    holdTitleExtras(notes_, clips);
    const auto layouts = layoutsOf(clips, sources);
    json::Json whole = diff(layouts, {}, nullptr);
    // The join repairs of each clip go with it.
    std::unordered_map<std::string, json::Json> joins;
    for (auto& c : joinRepairs(*current().clips, clips, *current().tracks)) {
        // A command is an object with one key, its name, and the arguments as the value; the
        // clip's id is read from there.
        const json::Json& body = c.begin().value();
        const std::string id = body.is_object() ? body.value("clip", "") : "";
        joins[id].push_back(std::move(c));
    }
    auto withJoins = [&](json::Json commands, std::size_t from, std::size_t to) {
        // The joins are copied, not moved, since a refused range is built again in halves.
        for (std::size_t i = from; i < to && !joins.empty(); ++i)
            if (auto it = joins.find(clips[i]->id); it != joins.end()) append(commands, it->second);
        return commands;
    };
    applySplitting(clips.size(), [&](std::size_t from, std::size_t to) {
        // The list for all clips is already there and can be given away, because the full range is
        // asked for only once, at the start. Smaller ranges are compared afresh.
        if (from == 0 && to == clips.size()) return withJoins(std::move(whole), from, to);
        const std::vector<service::engine::TimelineLayout> part(layouts.begin() + static_cast<std::ptrdiff_t>(from),
                                                               layouts.begin() + static_cast<std::ptrdiff_t>(to));
        return withJoins(diff(part, {}, nullptr), from, to);
    }, true);
    // One read of the mirror after all the applications: read after each, the growing sequence
    // would be described again every 4,096 clips. What the engine holds now decides: a refused
    // clip, and one the layout diff could not express (a number out of range), are not there.
    {
        // All clips are named here, not just changed ones, since for a restored clip each
        // difference in its effects has yet to be noted.
        Intent intent(*this, &clips, true);
        reprojectWith(std::nullopt, true);
    }
    std::unordered_set<std::string_view> held;
    held.reserve(session_ ? session_->projected->size() : 0);
    if (session_)
        for (const auto& c : *session_->projected) held.insert(c->id);
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (!held.contains(clips[i]->id)) missing.push_back(i);
    return missing;
}

pyrane::core::Task<> TimelineCubit::restoreOnEngine() {
    auto session = session_;
    if (!session) co_return;
    // Each restore takes the next number; one that finds a higher number after a wait knows that a
    // later restore has begun and stops.
    const std::uint64_t generation = ++session->restoreGeneration;
    // A later restore supersedes this one; a closed holder or another session ends it.
    auto superseded = [&] { return isClosed() || session_ != session || session->restoreGeneration != generation; };
    // A copy of the saved document. The state is replaced many times below, and what is still to
    // be restored is read from here.
    const TimelineState restored = current();
    restoreShortfall_ = 0;
    // From here on commits, undo and redo are turned away until the settling is switched off
    // again.
    saySettling(true);
    try {
        std::vector<std::pair<std::string, std::string>> paths;
        // The media of transcript cuts too, so a cut can be restored even when no clip shows it;
        // the clips' labels, later, win.
        for (const auto& e : *restored.transcriptEdits)
            for (const auto& c : e->removed)
                if (c.path) paths.emplace_back(*c.path, c.label);
        for (const auto& c : *restored.clips)
            if (c->path) paths.emplace_back(*c->path, c->label);
        // Media that is not there is not offered to the engine: its clips stay offline, said once
        // when the restore has settled, and come back when the file does.
        std::vector<std::string> named;
        named.reserve(paths.size());
        for (const auto& [path, label] : paths) named.push_back(path);
        // The cubit may be gone when the wait ends. This is asked first, since even `superseded`
        // reads members.
        const std::weak_ptr<char> life = life_;
        auto asking = missingAmong(std::move(named));
        const std::vector<std::string> absent = co_await asking;
        if (life.expired() || superseded()) co_return;
        // A binary search, so missingAmong has to return its paths sorted.
        auto isAbsent = [&](const std::string& path) { return std::binary_search(absent.begin(), absent.end(), path); };
        std::erase_if(paths, [&](const auto& p) { return isAbsent(p.first); });
        auto admitted = admitMissing(std::move(paths));
        co_await admitted;
        if (superseded()) co_return;
        auto& project = *session->project;

        // Locked engine tracks are unlocked first, in an application of their own, so nothing of
        // the clearing batch is refused for a lock.
        project.poll();
        json::Json unlock = json::Json::array(), clear = json::Json::array();
        if (auto seq = project.sequence(session->sequenceId); seq && seq->sequence) {
            // An entry of a sequence may be a reference with an id; the full object is then taken
            // from the mirror. If there is none, the entry itself is used.
            auto resolved = [&](const Json& e) -> const Json& {
                if (const Json* id = e.is_object() ? json::find(e, "id") : nullptr; id && id->is_string() && seq->object)
                    if (const Json* o = seq->object(id->get_ref<const std::string&>())) return *o;
                return e;
            };
            if (const Json* tracks = json::find(*seq->sequence, "tracks"); tracks && tracks->is_array())
                for (const auto& e : *tracks) {
                    const Json& t = resolved(e);
                    const std::string id = t.is_object() ? t.value("id", "") : "";
                    if (t.is_object() && t.value("locked", false))
                        unlock.push_back(trackFlags(id, t.value("muted", false), false, t.value("solo", false)));
                    // Locked or not, each track is removed. The clips need no commands of their
                    // own, and the markers are listed separately below.
                    clear.push_back(Commands::removeTrack(id));
                }
            if (const Json* markers = json::find(*seq->sequence, "markers"); markers && markers->is_array())
                for (const auto& m : *markers)
                    clear.push_back(Commands::removeMarker(m.is_object() ? m.value("id", "") : ""));
        }
        sendWith(std::move(unlock), std::nullopt, false, "unlocking the tracks before the restore");
        std::unordered_map<std::string, std::string> trackIds, repairedLabels;
        restoreTracks(std::move(clear), *restored.tracks, trackIds, repairedLabels);
        if (superseded()) co_return;
        {
            // The mixer values stay with the restored tracks under their engine ids.
            std::unordered_map<std::string, const TimelineTrack*> byEngineId;
            // Leads from the engine's id back to the saved track, for those tracks that were made.
            for (const auto& t : *restored.tracks)
                if (auto it = trackIds.find(t->id); it != trackIds.end()) byEngineId[it->second] = t.get();
            std::vector<Ptr<TimelineTrack>> tracks;
            for (const auto& t : *current().tracks) {
                auto it = byEngineId.find(t->id);
                if (it == byEngineId.end()) {
                    tracks.push_back(t);
                    continue;
                }
                // Starts from the saved track, so its mixer values are kept, and then takes over
                // what the engine decides: id, mute, solo and blend mode. The lock stays off until
                // all clips are placed.
                TimelineTrack n = *it->second;
                n.id = t->id;
                if (auto label = repairedLabels.find(it->second->id); label != repairedLabels.end()) n.label = label->second;
                n.muted = t->muted;
                n.hidden = it->second->hidden;
                n.locked = false;
                n.soloed = t->soloed;
                n.compositeMode = t->compositeMode;
                tracks.push_back(share(std::move(n)));
            }
            // Transcript cuts hold the clips they took away: those go back onto the new tracks.
            std::vector<Ptr<TranscriptEdit>> edits;
            edits.reserve(restored.transcriptEdits->size());
            for (const auto& e : *restored.transcriptEdits) {
                TranscriptEdit n = *e;
                bool moved = false;
                for (auto& c : n.removed)
                    if (auto it = trackIds.find(c.trackId); it != trackIds.end()) {
                        c.trackId = it->second;
                        moved = true;
                    }
                // An edit with nothing to change is shared as it is.
                edits.push_back(moved ? share(std::move(n)) : e);
            }
            emitState(current().copyWith({.tracks = makeList(std::move(tracks)), .transcriptEdits = makeList(std::move(edits))}));
        }

        std::vector<Ptr<TimelineClip>> byStart = *restored.clips;
        // A stable sort keeps the saved order of clips that start at the same time.
        std::stable_sort(byStart.begin(), byStart.end(), [](const auto& a, const auto& b) { return a->start < b->start; });
        std::unordered_map<std::string, std::string> clipIds, sources;
        std::vector<Ptr<TimelineClip>> placed, offline, asSaved;
        // Compositions that found no placed clip: their clip is offline, or its track is not there.
        std::vector<Ptr<TimelineComposition>> waiting;
        auto onTrack = [](const Ptr<TimelineComposition>& comp, const std::string& track) {
            TimelineComposition n = *comp;
            n.trackId = track;
            return share(std::move(n));
        };
        for (const auto& c : byStart) {
            auto track = trackIds.find(c->trackId);
            // A file counts only if it is in the pool and present on disk. A title needs no file,
            // but it does need its track.
            const bool media = c->path && session->pool.contains(*c->path) && !isAbsent(*c->path);
            if (track == trackIds.end() || !(media || c->title)) {
                // Saved on its track as the restore names it, so the next restore finds it.
                if (track != trackIds.end()) {
                    TimelineClip n = *c;
                    n.trackId = track->second;
                    offline.push_back(share(std::move(n)));
                } else {
                    offline.push_back(c);
                }
                continue;
            }
            const std::string id = mintEngineId("clip");
            clipIds[c->id] = id;
            TimelineClip n = *c;
            n.id = id;
            n.trackId = track->second;
            n.generatorId.reset();
            if (media && !c->title) sources[id] = session->pool.at(*c->path);
            // The clip under its saved id but on the new track. This is the version that goes to
            // the offline list if the engine refuses the placed one.
            TimelineClip saved = *c;
            saved.trackId = track->second;
            asSaved.push_back(share(std::move(saved)));
            placed.push_back(share(std::move(n)));
        }
        // Group ids are mapped like clip ids.
        for (const auto& c : byStart)
            if (c->groupId && !clipIds.contains(*c->groupId)) clipIds[*c->groupId] = mintEngineId("clip");
        carryNotes(*restored.clips, clipIds);
        const bool placedAny = !placed.empty();
        if (placedAny) {
            // Unregistered effects travel with the engine ids from here on.
            emitState(current().copyWith({.clips = makeList(placed)}));
            // What the engine does not take stays as it was saved, an offline record written back
            // by every save, and the rest of the document is placed around it.
            const auto refused = placeRestored(placed, sources);
            if (!refused.empty()) {
                restoreShortfall_ += refused.size();
                std::vector<Ptr<TimelineClip>> kept;
                kept.reserve(placed.size() - refused.size());
                std::size_t next = 0;
                for (std::size_t i = 0; i < placed.size(); ++i) {
                    // Both lists ascend, so one pass is enough: with 1 and 3 refused out of five,
                    // clips 0, 2 and 4 are kept.
                    if (next < refused.size() && refused[next] == i) {
                        ++next;
                        offline.push_back(asSaved[i]);
                        continue;
                    }
                    kept.push_back(placed[i]);
                }
                placed = std::move(kept);
            }
            if (!restored.compositions->empty()) {
                std::vector<Ptr<TimelineComposition>> comps;
                for (const auto& comp : *restored.compositions)
                    if (auto it = trackIds.find(comp->trackId); it != trackIds.end()) comps.push_back(onTrack(comp, it->second));
                    else waiting.push_back(comp);
                // Worked out after the refused clips were taken from `placed`, so a transition is
                // not sent to a clip that is not there; it waits in the offline list.
                const json::Json joins = joinCommands(placed, comps, &waiting);
                const auto left = applySplitting(joins.size(), [&](std::size_t from, std::size_t to) {
                    return json::Json(joins.begin() + static_cast<std::ptrdiff_t>(from), joins.begin() + static_cast<std::ptrdiff_t>(to));
                });
                if (!left.empty())
                    json::logLine("timeline: " + std::to_string(left.size()) + " restored transition(s) refused by the engine, left out");
                restoreShortfall_ += left.size();
            }
        }
        if (!offline.empty()) {
            // Clips of missing media have a notice of their own.
            const auto unplaced = static_cast<std::size_t>(std::count_if(
                offline.begin(), offline.end(), [&](const auto& c) { return !c->path || !isAbsent(*c->path); }));
            if (unplaced > 0)
                notices_.report({.kind = NoticeKind::offline,
                                 .what = std::to_string(unplaced) + " restored clip(s) could not be placed",
                                 .count = unplaced});
            emitState(current().copyWith({.offlineClips = makeList(std::move(offline))}));
        } else if (!current().offlineClips->empty()) {
            // Nothing is offline now, so records left from before are cleared.
            emitState(current().copyWith({.offlineClips = emptyList<TimelineClip>()}));
        }
        // With no clip placed, the block above did not look at the transitions. All of them are
        // kept offline, on the new track where there is one.
        if (!placedAny)
            for (const auto& comp : *restored.compositions) {
                auto it = trackIds.find(comp->trackId);
                waiting.push_back(it == trackIds.end() ? comp : onTrack(comp, it->second));
            }
        if (!waiting.empty() || !current().offlineCompositions->empty())
            emitState(current().copyWith({.offlineCompositions = makeList(std::move(waiting))}));
        if (!restored.guides->empty()) {
            const auto& guides = *restored.guides;
            // Guides are held in seconds; the marker goes to the nearest frame. A new id is minted
            // on each call, so a repeated attempt does not use an old one.
            auto markerOf = [&](const Guide& g, const std::string& label) {
                return Commands::addMarker(grid_.time(g.position, service::engine::Rounding::nearest), mintEngineId("marker"),
                                           session->sequenceId, label);
            };
            const auto refused = applySplitting(guides.size(), [&](std::size_t from, std::size_t to) {
                json::Json markers = json::Json::array();
                for (std::size_t i = from; i < to; ++i) markers.push_back(markerOf(*guides[i], guides[i]->label));
                return markers;
            });
            // The guide stays in the document as it was; the engine's marker gets what it takes.
            for (const std::size_t i : refused)
                if (!applyQuietly(json::Json::array({markerOf(*guides[i], plainLabel(guides[i]->label))})))
                    json::logLine("timeline: a restored guide at " + std::to_string(guides[i]->position) + " s refused by the engine");
            restoreShortfall_ += refused.size();
        }
        // After the clips, with the mixer values that were put on the tracks above. The tracks are
        // still unlocked.
        if (!applyQuietly(mixerCommands())) {
            json::logLine("timeline: the engine refused the restored mixer's track effects");
            ++restoreShortfall_;
        }
        json::Json locks = json::Json::array();
        for (const auto& t : *restored.tracks)
            if (t->locked)
                if (auto it = trackIds.find(t->id); it != trackIds.end())
                    locks.push_back(trackFlags(it->second, t->muted || t->hidden, true, t->soloed));
        const auto unlocked = applySplitting(locks.size(), [&](std::size_t from, std::size_t to) {
            return json::Json(locks.begin() + static_cast<std::ptrdiff_t>(from), locks.begin() + static_cast<std::ptrdiff_t>(to));
        });
        if (!unlocked.empty()) json::logLine("timeline: " + std::to_string(unlocked.size()) + " track lock(s) refused by the engine");
        restoreShortfall_ += unlocked.size();
        // Undo stops here, so the steps of the restore itself cannot be taken back one at a time.
        session->historyFloor = project.undoDepth();
    } catch (...) {
        // If another restore has taken over, the settling is its own and must not be ended here.
        if (!superseded()) saySettling(false);
        throw;
    }
    if (superseded()) co_return;
    saySettling(false);
    reprojectWith(std::nullopt, true);
    // After the projection, so that the first history step describes the finished state with its
    // final notes.
    resetSteps();
    auto looking = lookForMediaNow(true);
    co_await looking;
}

void TimelineCubit::flipTrackFlag(const std::string& trackId, std::optional<bool> locked, std::optional<bool> muted,
                                  std::optional<bool> solo) {
    auto t = current().trackById(trackId);
    if (!t) return;
    // A flag that was not given is sent with its present value, since the engine's command sets
    // all three.
    send(json::Json::array({trackFlags(trackId, muted.value_or(t->muted), locked.value_or(t->locked), solo.value_or(t->soloed))}));
}

// --- Joins on the engine ---

json::Json TimelineCubit::joinCommands(const std::vector<Ptr<TimelineClip>>& clips,
                                       const std::vector<Ptr<TimelineComposition>>& comps,
                                       std::vector<Ptr<TimelineComposition>>* unplaced) const {
    // Each composition goes to the clip whose edge lies nearest, within its own length.
    std::unordered_map<std::string_view, const TimelineComposition*> at;
    // First pass: finds a clip for each transition. The second pass goes through the clips and
    // writes one command for each that gains or loses a join.
    for (const auto& comp : comps) {
        const TimelineClip* edge = nullptr;
        double best = std::numeric_limits<double>::infinity();
        for (const auto& c : clips) {
            if (c->trackId != comp->trackId) continue;
            // A reversed transition lies at the end of its clip, so ends are compared; otherwise
            // starts are. Of two clips equally near, the earlier in the list is taken.
            const double d = comp->reverse ? std::abs(c->end() - comp->end()) : std::abs(c->start - comp->start);
            if (d < best) {
                best = d;
                edge = c.get();
            }
        }
        // A transition of 0.5 s from 9.8 s takes a clip starting at 10 s, 0.2 s away; one starting
        // at 10.6 s is too far. If two transitions find the same clip, the later one in the list
        // counts.
        if (edge && best <= comp->duration) at[edge->id] = comp.get();
        else if (unplaced) unplaced->push_back(comp);
    }
    json::Json out = json::Json::array();
    for (const auto& c : clips) {
        auto it = at.find(c->id);
        if (it != at.end()) {
            const auto& comp = *it->second;
            if (transitionOf(comp.type).kind.empty()) continue;
            // No longer than the clip itself, whatever the composition says.
            out.push_back(setJoin(grid_, c->id, comp.type, std::min(comp.duration, c->duration), comp.reverse, comp.inverted,
                                  comp.softness));
        } else if (c->transitionUnderneath) {
            // The clip still carries a transition that is in no composition any more.
            out.push_back(clearJoin(c->id));
        }
    }
    return out;
}

// Compares each clip that carries a transition with the room it has after an edit, and returns
// commands only for those that must change. The clips may move, shrink, change track or lose what
// lay below.
json::Json TimelineCubit::joinRepairs(const std::vector<Ptr<TimelineClip>>& before, const std::vector<Ptr<TimelineClip>>& after,
                                      const std::vector<Ptr<TimelineTrack>>& tracks) const {
    json::Json out = json::Json::array();
    // The length of one frame in seconds; 0.04, a 25th, if the grid has no usable rate.
    const double frame = grid_.num < 1 ? 0.04 : static_cast<double>(grid_.den) / static_cast<double>(grid_.num);
    std::unordered_map<std::string_view, const Ptr<TimelineClip>*> old;
    bool any = false;
    // Most of the work is saved for timelines without transitions: the map of old clips is not
    // even built.
    for (const auto& c : after) any = any || c->transitionUnderneath;
    if (!any) return out;
    for (const auto& c : before) old.try_emplace(c->id, &c);
    const auto& s = current();
    for (const auto& c : after) {
        if (!c->transitionUnderneath) continue;
        // A carrier on a locked track cannot be changed: its join stays as it is.
        if (s.isLocked(c->trackId)) continue;
        // With no picture track below there is nothing to blend with, so the join is taken away.
        if (!pictureTrackIdBelow(c->trackId, tracks)) {
            out.push_back(clearJoin(c->id));
            continue;
        }
        const double b = c->transitionLength;
        bool side = c->transitionOut;
        double room = roomForJoin(*c, after, side, tracks);
        // Less than 0.1 s counts as no room. The other end of the clip is then tried, and the join
        // changes sides if there is enough there. If neither end has room, the length is kept.
        if (room < 0.1) {
            const double other = roomForJoin(*c, after, !side, tracks);
            if (other >= 0.1) {
                room = other;
                side = !side;
            }
        }
        double length = b;
        if (room >= 0.1) {
            auto o = old.find(c->id);
            bool filled = false;
            if (o != old.end()) {
                const auto& oc = **o->second;
                const double oldRoom = roomForJoin(oc, before, oc.transitionOut, tracks);
                // A join that had filled its room, give or take one and a half frames, grows with
                // it. At 0.04 s a frame and an old room of 1.0 s, 0.95 s passes the limit of 0.94
                // s; if the room is now 1.5 s, the join becomes 1.5 s. A shorter join is only ever
                // cut down.
                filled = oldRoom >= 0.1 && oc.transitionLength >= oldRoom - 1.5 * frame;
            }
            length = filled ? room : std::min(b, room);
        }
        // At least 0.1 s but not beyond the clip: the clip's length is applied last, so a clip of
        // 0.08 s gets a join of 0.08 s.
        length = std::min(std::max(length, 0.1), c->duration);
        // Differences up to half a frame are not sent, so an edit elsewhere does not rewrite joins
        // that are already right.
        if (b <= c->duration + 1e-9 && side == c->transitionOut && std::abs(length - b) <= frame / 2) continue;
        if (transitionOf(c->transition).kind.empty()) continue;
        out.push_back(setJoin(grid_, c->id, c->transition, length, side, c->transitionInvert, c->transitionSoftness));
    }
    return out;
}

// --- Join geometry ---

std::optional<std::string> TimelineCubit::pictureTrackIdBelow(std::string_view trackId,
                                                              const std::vector<Ptr<TimelineTrack>>& tracks) {
    // The list runs from the top down, so "below" means further on. Audio and subtitle tracks in
    // between are passed over.
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t->id == trackId; });
    if (it == tracks.end()) return std::nullopt;
    for (++it; it != tracks.end(); ++it)
        if ((*it)->kind == TrackKind::video) return (*it)->id;
    return std::nullopt;
}

// Both ends of a clip count as inside it, so at a cut the first of the two clips in the list is
// returned. Clips that are switched off are not seen.
Ptr<TimelineClip> TimelineCubit::clipBelowAt(const TimelineClip& clip, const std::vector<Ptr<TimelineClip>>& clips,
                                             const std::vector<Ptr<TimelineTrack>>& tracks, double t) {
    auto below = pictureTrackIdBelow(clip.trackId, tracks);
    if (!below) return nullptr;
    for (const auto& c : clips)
        if (c->trackId == *below && c->enabled && c->start <= t && c->end() >= t) return c;
    return nullptr;
}

double TimelineCubit::roomForJoin(const TimelineClip& clip, const std::vector<Ptr<TimelineClip>>& clips, bool atEnd,
                                  const std::vector<Ptr<TimelineTrack>>& tracks) {
    // Looks a tenth of a millisecond inside the clip. Exactly on the edge, a clip below that only
    // touches it would be found, although the two do not overlap there.
    const double probe = atEnd ? clip.end() - 1e-4 : clip.start + 1e-4;
    auto below = clipBelowAt(clip, clips, tracks, probe);
    if (!below) return 0;
    // For a clip from 10 to 14 s, a clip below from 6 to 11.5 s leaves 1.5 s at the start, and one
    // from 12 to 20 s leaves 2 s at the end.
    const double room = atEnd ? clip.end() - std::max(clip.start, below->start)
                              : std::min(clip.end(), below->end()) - clip.start;
    return std::max(room, 0.0);
}

// The clip on the transition's track that overlaps it longest. Clips that merely touch it do not
// count, and the first of equals wins.
Ptr<TimelineClip> TimelineCubit::carrierIn(const TimelineComposition& comp, const std::vector<Ptr<TimelineClip>>& clips) {
    Ptr<TimelineClip> best;
    double bestOverlap = 0;
    for (const auto& c : clips) {
        if (c->trackId != comp.trackId) continue;
        const double overlap = std::min(c->end(), comp.end()) - std::max(c->start, comp.start);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = c;
        }
    }
    return best;
}

bool TimelineCubit::sameJoins(const std::vector<Ptr<TimelineComposition>>& a, const std::vector<Ptr<TimelineComposition>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& x = *a[i];
        const auto& y = *b[i];
        if (x.id != y.id || x.trackId != y.trackId || x.type != y.type || x.reverse != y.reverse) return false;
        // Written as a negated "within the tolerance" so that NaN in any of the three counts as a
        // difference.
        if (!(std::abs(x.start - y.start) <= 1e-9 && std::abs(x.duration - y.duration) <= 1e-9 &&
              std::abs(x.softness - y.softness) <= 1e-9))
            return false;
    }
    return true;
}

namespace {

// The first clip of each of the wanted ids, in one pass over the list.
std::unordered_map<std::string_view, Ptr<TimelineClip>> firstOf(const std::vector<Ptr<TimelineClip>>& clips,
                                                                std::unordered_map<std::string_view, Ptr<TimelineClip>> wanted) {
    // `wanted` comes in with empty values and goes out filled. The count of ids still open ends
    // the loop early; ids that are not found keep a null clip.
    std::size_t left = wanted.size();
    for (const auto& c : clips) {
        if (left == 0) break;
        auto it = wanted.find(c->id);
        if (it != wanted.end() && !it->second) {
            it->second = c;
            --left;
        }
    }
    return wanted;
}

// The room of a join as `roomForJoin` measures it, with the clip below found through the index.
double roomIn(const JoinIndex& index, const TimelineClip& clip, bool atEnd, const std::vector<Ptr<TimelineTrack>>& tracks) {
    auto belowTrack = TimelineCubit::pictureTrackIdBelow(clip.trackId, tracks);
    if (!belowTrack) return 0;
    auto below = index.holding(*belowTrack, atEnd ? clip.end() - 1e-4 : clip.start + 1e-4);
    if (!below) return 0;
    // Must stay the same measure as in roomForJoin, or joins would jump between what a drag shows
    // and what is sent at its end.
    const double room = atEnd ? clip.end() - std::max(clip.start, below->start) : std::min(clip.end(), below->end()) - clip.start;
    return std::max(room, 0.0);
}

}  // namespace

List<TimelineComposition> TimelineCubit::joinsFollowing(const List<TimelineClip>& clips) const {
    const auto& s = current();
    // During a gesture the start of it is the base, not the last live state. Each call is worked
    // out afresh, so a join squeezed in the middle of a drag gets its length back when the room
    // returns.
    const List<TimelineClip>& baseClips = gestureClips_ ? *gestureClips_ : s.clips;
    const List<TimelineComposition>& baseComps = gestureCompositions_ ? *gestureCompositions_ : s.compositions;
    if (baseComps->empty()) return s.compositions;
    const double frame = grid_.num < 1 ? 0.04 : static_cast<double>(grid_.den) / static_cast<double>(grid_.num);
    const auto& tracks = *s.tracks;
    // The gesture's starting clips stay the same through the gesture: their index is kept.
    if (joinIndexFor_ != baseClips) {
        joinIndex_ = std::make_shared<JoinIndex>(*baseClips);
        joinIndexFor_ = baseClips;
    }
    const JoinIndex& before = *std::static_pointer_cast<JoinIndex>(joinIndex_);
    // The clips under way differ with each call, so this index is built anew.
    const JoinIndex after(*clips);
    std::vector<Ptr<TimelineClip>> carriers;
    carriers.reserve(baseComps->size());
    std::unordered_map<std::string_view, Ptr<TimelineClip>> wanted;
    for (const auto& comp : *baseComps) {
        // Kept in step with the list of transitions, a null standing for one without a carrier, so
        // that the loop below can go by position.
        carriers.push_back(before.carrier(*comp));
        if (carriers.back()) wanted.try_emplace(carriers.back()->id, nullptr);
    }
    const auto found = firstOf(*clips, std::move(wanted));
    std::vector<Ptr<TimelineComposition>> out;
    out.reserve(baseComps->size());
    for (std::size_t i = 0; i < baseComps->size(); ++i) {
        const auto& comp = (*baseComps)[i];
        const auto& carrier = carriers[i];
        Ptr<TimelineClip> moved;
        if (carrier)
            if (auto it = found.find(carrier->id); it != found.end()) moved = it->second;
        // Without a carrier, or with one that the edit removed, the transition is left as it was.
        if (!moved) {
            out.push_back(comp);
            continue;
        }
        bool side = comp->reverse;
        // The same rules as in joinRepairs, applied to the state's own transitions: change sides
        // below 0.1 s, keep filling a filled room, otherwise only shorten.
        double room = roomIn(after, *moved, side, tracks);
        if (room < 0.1) {
            const double other = roomIn(after, *moved, !side, tracks);
            if (other >= 0.1) {
                room = other;
                side = !side;
            }
        }
        double length = comp->duration;
        if (room >= 0.1) {
            const double oldRoom = roomIn(before, *carrier, comp->reverse, tracks);
            // A join that filled its room keeps filling it.
            if (oldRoom >= 0.1 && comp->duration >= oldRoom - 1.5 * frame) length = room;
            else length = std::min(comp->duration, room);
        }
        length = std::min(std::max(length, 0.1), moved->duration);
        TimelineComposition next = *comp;
        next.duration = length;
        next.reverse = side;
        // For a clip from 12 to 16 s and a length of 1 s, a reversed transition starts at 15 s and
        // one that is not reversed at 12 s.
        next.start = side ? moved->end() - length : moved->start;
        out.push_back(share(std::move(next)));
    }
    return makeList(std::move(out));
}

}  // namespace talvo::bloc::editor
