/*
 * Reads and writes subtitle cues and styles as JSON and holds their editing state with undo and
 * redo. One field table per record drives both directions of the conversion. The cue state is a
 * shared, constant list: an edit copies it, changes the copy and publishes that, so the undo
 * stacks can keep earlier lists by pointer. Some edits take an undo snapshot themselves, while
 * setCuePosition, moveCue, trimCue and sortCues do not, so a snapshot for those has to be taken
 * beforehand with pushUndoSnapshot. Cue indices are positions in the current list and may stop
 * matching once it is sorted or changed in length.
 */
#include "bloc/editor/subtitles.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::bloc::editor {

namespace {

using namespace timeline;

constexpr EnumNames<SubtitlePosition, 3> kPositionNames{"bottom", "top", "center"};

// Builds the reader and writer for a position member of either record. A missing key reads as
// bottom, the same value that is left out unless `w` is Write::always, so the two defaults must
// change together.
template <class R>
Field<R> placement(std::string_view key, SubtitlePosition R::*m, Write w) {
    return {key,
            [=](const R& r, Json& o) {
                if (w == Write::always || r.*m != SubtitlePosition::bottom)
                    put(o, key, std::string(subtitlePositionName(r.*m)));
            },
            [=](const Json& o, const Path& at, R& r) {
                const Json* v = json::find(o, key);
                r.*m = v ? subtitlePositionFromName(json::text(*v, at.child(key))) : SubtitlePosition::bottom;
            }};
}

const FieldTable<SubtitleCue>& cueTable() {
    // The defaults are taken from a default-constructed cue, which must be declared before the
    // table that reads it.
    static const SubtitleCue d;
    static const FieldTable<SubtitleCue> t{
        fields::requiredNumber("start", &SubtitleCue::start),
        fields::requiredNumber("end", &SubtitleCue::end),
        fields::text("text", &SubtitleCue::text, "", Write::always),
        fields::colour("color", &SubtitleCue::color, d.color, Write::unlessDefault),
        fields::flag("bold", &SubtitleCue::bold, false, Write::unlessDefault),
        fields::flag("italic", &SubtitleCue::italic, false, Write::unlessDefault),
        placement("pos", &SubtitleCue::position, Write::unlessDefault),
        fields::integer("fs", &SubtitleCue::fontSize, d.fontSize, Write::unlessDefault),
        fields::text("fn", &SubtitleCue::fontName, d.fontName, Write::unlessDefault),
        // A free position is written only whole; each half is read by itself.
        {"px",
         [](const SubtitleCue& c, Json& o) {
             if (c.posX && c.posY) {
                 put(o, "px", json::finite(*c.posX));
                 put(o, "py", json::finite(*c.posY));
             }
         },
         [](const Json& o, const Path& at, SubtitleCue& c) {
             c.posX = json::maybeNumber(o, "px", at);
             c.posY = json::maybeNumber(o, "py", at);
         }},
    };
    return t;
}

// The first six fields are written even at their defaults, unlike most of their counterparts in
// the cue table; only the outline colour and box are left out then.
const FieldTable<SubtitleStyle>& styleTable() {
    static const SubtitleStyle d;
    static const FieldTable<SubtitleStyle> t{
        fields::colour("color", &SubtitleStyle::color, d.color, Write::always),
        fields::flag("bold", &SubtitleStyle::bold, false, Write::always),
        fields::flag("italic", &SubtitleStyle::italic, false, Write::always),
        placement("pos", &SubtitleStyle::position, Write::always),
        fields::integer("fs", &SubtitleStyle::fontSize, d.fontSize, Write::always),
        fields::text("fn", &SubtitleStyle::fontName, d.fontName, Write::always),
        fields::colour("oc", &SubtitleStyle::outlineColor, d.outlineColor, Write::unlessDefault),
        fields::flag("box", &SubtitleStyle::box, false, Write::unlessDefault),
    };
    return t;
}

// Wraps a finished list as constant. Undo entries and the current state may point at the same
// list, so changing it in place would rewrite history.
CueList share(std::vector<SubtitleCue> cues) {
    return std::make_shared<const std::vector<SubtitleCue>>(std::move(cues));
}

// Undo and redo alike: the current state goes onto one stack, the top of the other comes back as stored.
template <class T>
std::optional<T> stepBack(std::vector<T>& from, std::vector<T>& to, const T& current) {
    // With nothing to step back to, the other stack stays untouched, so a surplus undo adds no
    // redo entry.
    if (from.empty()) return std::nullopt;
    to.push_back(current);
    T back = std::move(from.back());
    from.pop_back();
    return back;
}

// The members a cue shares with the style; outline and box stay with the style.
void takeLook(SubtitleCue& c, const SubtitleStyle& style) {
    // Times, text and the free position posX and posY are not touched, so restyling a cue keeps
    // its coordinates.
    c.color = style.color;
    c.bold = style.bold;
    c.italic = style.italic;
    c.position = style.position;
    c.fontSize = style.fontSize;
    c.fontName = style.fontName;
}

}  // namespace

std::string_view subtitlePositionName(SubtitlePosition p) { return enumName(kPositionNames, p); }

SubtitlePosition subtitlePositionFromName(std::string_view name) {
    return enumFromName(kPositionNames, name, SubtitlePosition::bottom);
}

SubtitleCue SubtitleCue::copyWith(const Changes& c) const {
    SubtitleCue r = *this;
    take(r.start, c.start);
    take(r.end, c.end);
    take(r.text, c.text);
    take(r.color, c.color);
    take(r.bold, c.bold);
    take(r.italic, c.italic);
    take(r.position, c.position);
    take(r.fontSize, c.fontSize);
    take(r.fontName, c.fontName);
    // Each coordinate changes by itself, and an absent one keeps the old value.
    if (c.posX) r.posX = c.posX;
    if (c.posY) r.posY = c.posY;
    return r;
}

Json SubtitleCue::toJson() const { return toObject(cueTable(), *this); }
SubtitleCue SubtitleCue::fromJson(const Json& object, const json::Path& at) {
    return fromObject(cueTable(), object, at);
}

SubtitleStyle SubtitleStyle::copyWith(const Changes& c) const {
    SubtitleStyle r = *this;
    take(r.bold, c.bold);
    take(r.box, c.box);
    take(r.color, c.color);
    take(r.fontName, c.fontName);
    take(r.fontSize, c.fontSize);
    take(r.italic, c.italic);
    take(r.outlineColor, c.outlineColor);
    take(r.position, c.position);
    return r;
}

Json SubtitleStyle::toJson() const { return toObject(styleTable(), *this); }
SubtitleStyle SubtitleStyle::fromJson(const Json& object, const json::Path& at) {
    return fromObject(styleTable(), object, at);
}

std::vector<SubtitleCue> sortedByStart(std::vector<SubtitleCue> cues) {
    // Cues already in strictly rising order have only this order; the sort would still move them all.
    auto notBefore = [](const SubtitleCue& a, const SubtitleCue& b) { return !(a.start < b.start); };
    // Equal starts also lead to the sort, and std::sort promises no order among them.
    if (std::adjacent_find(cues.begin(), cues.end(), notBefore) != cues.end())
        std::sort(cues.begin(), cues.end(), [](const SubtitleCue& a, const SubtitleCue& b) { return a.start < b.start; });
    return cues;
}

Json cuesJson(const std::vector<SubtitleCue>& cues) {
    Json a = Json::array();
    // The JSON value has no reserve of its own, so the underlying array is reached for it.
    a.get_ref<Json::array_t&>().reserve(cues.size());
    for (const auto& c : cues) a.push_back(c.toJson());
    return a;
}

std::vector<SubtitleCue> cuesFromJson(const Json& array, const json::Path& at) {
    const auto& a = json::requireArray(array, at);
    std::vector<SubtitleCue> cues;
    cues.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) cues.push_back(SubtitleCue::fromJson(a[i], at.item(i)));
    return cues;
}

// Unlike std::clamp, this is defined when `lo` exceeds `hi`: with x 5, lo 0 and hi -0.05 the
// result is 0. trimCue depends on that for cues ending before 0.1 s.
double clampLowWins(double x, double lo, double hi) { return std::max(lo, std::min(x, hi)); }

// --- SubtitlesCubit ---

SubtitlesCubit::SubtitlesCubit(pyrane::core::EventLoop& loop) : Cubit(share({}), loop) {}

// Neither sorts nor records undo; callers do both where needed, before calling.
void SubtitlesCubit::publish(std::vector<SubtitleCue> cues) { emit(share(std::move(cues))); }

void SubtitlesCubit::pushUndoSnapshot() {
    // Must run before the new list is published, or the snapshot would hold the edited state. It
    // stores only the pointer. A new edit also drops the redo states, which no longer follow from
    // the current one.
    undo_.push_back(state());
    redo_.clear();
}

// Undoable, in contrast to restore, which replaces the cues and forgets the history.
void SubtitlesCubit::setCues(std::vector<SubtitleCue> cues) {
    pushUndoSnapshot();
    publish(sortedByStart(std::move(cues)));
}

std::size_t SubtitlesCubit::addAt(const SubtitleStyle& style, double time) {
    pushUndoSnapshot();
    SubtitleCue cue;
    // A negative time becomes 0, and so does NaN, because std::max keeps its first argument when
    // the comparison is false.
    cue.start = std::max(0.0, time);
    cue.end = cue.start + 2.0;
    takeLook(cue, style);
    // The new cue goes after the cues that start no later, so its index is the count of those.
    std::vector<SubtitleCue> sorted = sortedByStart(cues());
    // The binary search needs sorted input, and moves or trims may have left the list unsorted.
    // With starts 1, 3, 3, 5 and time 3 the new index is 3.
    auto at = std::upper_bound(sorted.begin(), sorted.end(), cue.start,
                          [](double t, const SubtitleCue& c) { return t < c.start; });
    // Taken before the insertion, which invalidates the iterator.
    auto index = static_cast<std::size_t>(at - sorted.begin());
    sorted.insert(at, std::move(cue));
    publish(std::move(sorted));
    return index;
}

void SubtitlesCubit::updateCue(std::size_t index, SubtitleCue cue) {
    // Checked before the snapshot, so a bad index leaves no undo step behind.
    if (index >= cues().size()) return;
    pushUndoSnapshot();
    auto next = cues();
    next[index] = std::move(cue);
    // A changed start can move the cue, so it may end up at another index.
    publish(sortedByStart(std::move(next)));
}

void SubtitlesCubit::removeAt(std::size_t index) {
    if (index >= cues().size()) return;
    pushUndoSnapshot();
    auto next = cues();
    next.erase(next.begin() + static_cast<std::ptrdiff_t>(index));
    publish(std::move(next));
}

// All indices refer to the list before removal. Building a new list avoids the shifting that
// erasing one by one would cause, and indices past the end match nothing.
void SubtitlesCubit::removeAtMany(const std::set<std::size_t>& indices) {
    if (indices.empty()) return;
    pushUndoSnapshot();
    std::vector<SubtitleCue> next;
    next.reserve(cues().size());
    for (std::size_t i = 0; i < cues().size(); ++i)
        if (!indices.contains(i)) next.push_back(cues()[i]);
    publish(std::move(next));
}

void SubtitlesCubit::applyStyle(const SubtitleStyle& style) {
    pushUndoSnapshot();
    auto next = cues();
    for (auto& c : next) takeLook(c, style);
    publish(std::move(next));
}

void SubtitlesCubit::setCuePosition(std::size_t index, double x, double y) {
    // Non-finite values are refused first because std::clamp would let NaN through. No undo
    // snapshot is taken here.
    if (index >= cues().size() || !std::isfinite(x) || !std::isfinite(y)) return;
    auto next = cues();
    next[index].posX = std::clamp(x, 0.0, 1.0);
    next[index].posY = std::clamp(y, 0.0, 1.0);
    publish(std::move(next));
}

void SubtitlesCubit::moveCue(std::size_t index, double delta) {
    if (index >= cues().size() || !std::isfinite(delta)) return;
    auto next = cues();
    auto& c = next[index];
    // Kept from before the shift so that a cue stopped at 0 retains its length: 1 to 3 moved by -2
    // becomes 0 to 2, not 0 to 1.
    double length = c.end - c.start;
    c.start += delta;
    c.end += delta;
    if (c.start < 0) {
        c.start = 0;
        c.end = length;
    }
    // The list is not sorted here, so the index stays on the same cue through repeated moves;
    // sortCues restores the order.
    publish(std::move(next));
}

void SubtitlesCubit::trimCue(std::size_t index, Trim trim) {
    if (index >= cues().size()) return;
    auto next = cues();
    auto& c = next[index];
    // When both sides are given, only the start is used.
    if (trim.start) {
        if (!std::isfinite(*trim.start)) return;
        // Leaves at least 0.1 s before the end: for a cue from 2 to 5, a start of 4.95 becomes
        // 4.9. If the end lies below 0.1, the start becomes 0.
        c.start = clampLowWins(*trim.start, 0.0, c.end - 0.1);
    } else if (trim.end) {
        if (!std::isfinite(*trim.end)) return;
        // The end has no upper limit, only the minimum length: with start 2, an end of 1 becomes
        // 2.1.
        c.end = std::max(*trim.end, c.start + 0.1);
    } else {
        return;
    }
    publish(std::move(next));
}

void SubtitlesCubit::sortCues() { publish(sortedByStart(cues())); }

void SubtitlesCubit::undo() {
    // The stored list is emitted as it was, without copying or sorting.
    if (auto back = stepBack(undo_, redo_, state())) emit(std::move(*back));
}

void SubtitlesCubit::redo() {
    if (auto back = stepBack(redo_, undo_, state())) emit(std::move(*back));
}

void SubtitlesCubit::restore(std::vector<SubtitleCue> cues) {
    // Clearing both stacks keeps undo from returning to cues held before the restore.
    undo_.clear();
    redo_.clear();
    publish(sortedByStart(std::move(cues)));
}

// --- SubtitleStyleCubit ---

SubtitleStyleCubit::SubtitleStyleCubit(pyrane::core::EventLoop& loop) : Cubit(SubtitleStyle{}, loop) {}

// Setting an equal style changes nothing, so it neither adds an undo step nor drops the redo
// states.
void SubtitleStyleCubit::set(SubtitleStyle style) {
    // Equal JSON texts are equal styles: every member is written.
    if (style.toJson().dump() == state().toJson().dump()) return;
    undo_.push_back(state());
    redo_.clear();
    emit(std::move(style));
}

void SubtitleStyleCubit::undo() {
    if (auto back = stepBack(undo_, redo_, state())) emit(std::move(*back));
}

void SubtitleStyleCubit::redo() {
    if (auto back = stepBack(redo_, undo_, state())) emit(std::move(*back));
}

void SubtitleStyleCubit::restore(SubtitleStyle style) {
    undo_.clear();
    redo_.clear();
    emit(std::move(style));
}

// --- CueSelectionCubit ---

CueSelectionCubit::CueSelectionCubit(pyrane::core::EventLoop& loop) : Cubit({}, loop) {}

void CueSelectionCubit::toggle(std::size_t index) {
    auto next = state();
    // erase returns the number removed, so 0 means the index was not selected and is added
    // instead.
    if (!next.erase(index)) next.insert(index);
    emit(std::move(next));
}

void CueSelectionCubit::clear() {
    // An already empty selection is not emitted again.
    if (!state().empty()) emit({});
}

}  // namespace talvo::bloc::editor
