// Replays scripted timeline edits on a snapshot without an engine and prints the resulting state,
// so reviewers can see what a sequence of operations does.
//
//   timeline_replay [--engine fake] SNAPSHOT.json SCRIPT.jsonl
//
// With "--engine fake" the timeline works on a recording engine project: the snapshot is restored
// onto it, and the output holds each engine application's commands beside the final state.
//
// The snapshot holds "tracks", "clips", "compositions", "guides", "rangeMarkers" and
// "transcriptEdits" in the project file's record forms (all optional). Each script line is
// {"op": name, "args": [...], "named": {...}}; blank lines are skipped. The event loop runs after
// every line. A bad line stops the replay with its number and exit code 2.
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "tests/support/recording_engine.hpp"

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;
using talvo::json::Json;

namespace {

// Input cap in bytes, 67108864 in all. readLimited applies it to the snapshot and the script
// alike; a text of exactly this size still passes.
constexpr std::size_t kMaxInput = std::size_t{64} << 20;
// Deepest bracket nesting that tooDeep lets through: 128 open brackets pass, the 129th refuses the
// text.
constexpr int kMaxDepth = 128;

// Raised for input this tool turns down. Thrown inside the script loop it is reported with its
// line number; thrown while files are read or the snapshot is restored, it travels on to main.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Brackets nested deeper than the limit, outside strings, refuse the text before it is parsed.
bool tooDeep(const std::string& text) {
    // Counts brackets still open at the current character, so siblings do not add up: [[1],[2]]
    // reaches 2, not 3. Whether closers match their openers is left to the parser.
    int depth = 0;
    bool inString = false, escaped = false;
    for (char ch : text) {
        // Inside a string only its end matters. In "a\"[" the backslash marks the next quote as
        // escaped, so the string goes on and the bracket after it is not counted.
        if (inString) {
            // An escape covers exactly one character. Clearing it first makes a doubled backslash
            // count as one finished pair, so a quote right after the pair does end the string.
            if (escaped) escaped = false;
            else if (ch == '\\') escaped = true;
            else if (ch == '"') inString = false;
            continue;
        }
        if (ch == '"') inString = true;
        else if (ch == '[' || ch == '{') {
            if (++depth > kMaxDepth) return true;
        } else if (ch == ']' || ch == '}') {
            --depth;
        }
    }
    return false;
}

// The nesting check has to come first, so that a text over the limit never reaches the parser. The
// caller's label goes in front of the message.
Json parseLimited(const std::string& text, const std::string& what) {
    if (tooDeep(text)) throw Refused(what + ": nested deeper than " + std::to_string(kMaxDepth));
    // With exceptions switched off, a syntax error comes back as a discarded value. It must be
    // tested before use, and is turned into Refused here so callers handle one kind of failure.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) throw Refused(what + ": not JSON");
    return j;
}

std::string readLimited(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Refused(std::string(path) + ": cannot be read");
    std::string text;
    char buf[1 << 16];
    // The last block usually fills only part of the buffer, which makes read report failure
    // although bytes arrived. The gcount test keeps that tail; the round after it gets zero bytes
    // and ends the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        // Checked after each block, so an oversized file is dropped at most one 64 KiB buffer past
        // the limit instead of being loaded whole.
        if (text.size() > kMaxInput) throw Refused(std::string(path) + ": larger than 64 MiB");
    }
    return text;
}

// Turns one snapshot array into a shared list, keeping its order. The caller supplies the reader
// for a single record, which also receives the record's path made of key and index.
template <class T, class Read>
List<T> listOf(const Json& snapshot, const char* key, Read read) {
    std::vector<Ptr<T>> out;
    // A key that is left out means an empty list. A key that is present with null is not an array
    // and is refused below.
    if (!snapshot.contains(key)) return makeList(std::move(out));
    const auto& v = snapshot.at(key);
    if (!v.is_array()) throw Refused(std::string("snapshot: \"") + key + "\" is not an array");
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The root and the key's path are named locals, so both are still alive while the reader
        // works with the item path derived from them.
        const talvo::json::Path root;
        const auto at = root.child(key);
        out.push_back(share(read(v[i], at.item(i))));
    }
    return makeList(std::move(out));
}

// The arguments of one script line, read by position or name with their types checked.
class Args {
public:
    // Checks only the shape of the two containers and copies them. The values inside are checked
    // when an operation asks for them, so surplus arguments go unnoticed. With neither key present
    // the defaults apply: no positional and no named arguments.
    explicit Args(const Json& line) {
        if (line.contains("args")) {
            if (!line["args"].is_array()) throw Refused("\"args\" is not an array");
            args_ = line["args"];
        }
        if (line.contains("named")) {
            if (!line["named"].is_object()) throw Refused("\"named\" is not an object");
            named_ = line["named"];
        }
    }
    // Positions count from 0 in the code and from 1 in messages: number(2) on a line with two
    // arguments reports "argument 3 missing, number expected". The type text serves only that
    // message. The returned reference points into this object and must not outlive it.
    const Json& at(std::size_t i, const char* type) const {
        if (i >= args_.size()) throw Refused("argument " + std::to_string(i + 1) + " missing, " + type + " expected");
        return args_[i];
    }
    std::string text(std::size_t i) const {
        const auto& v = at(i, "text");
        if (!v.is_string()) throw Refused("argument " + std::to_string(i + 1) + ": text expected");
        return v.get<std::string>();
    }
    // Whole numbers are accepted too and widened, so 3 and 3.0 give the same value.
    double number(std::size_t i) const {
        const auto& v = at(i, "number");
        if (!v.is_number()) throw Refused("argument " + std::to_string(i + 1) + ": number expected");
        return v.get<double>();
    }
    // Stricter than number: 2 passes, while 2.0 is stored as a floating value and is refused.
    std::int64_t integer(std::size_t i) const {
        const auto& v = at(i, "integer");
        if (!v.is_number_integer()) throw Refused("argument " + std::to_string(i + 1) + ": integer expected");
        return v.get<std::int64_t>();
    }
    bool flag(std::size_t i) const {
        const auto& v = at(i, "boolean");
        if (!v.is_boolean()) throw Refused("argument " + std::to_string(i + 1) + ": boolean expected");
        return v.get<bool>();
    }
    const Json& array(std::size_t i) const {
        const auto& v = at(i, "array");
        if (!v.is_array()) throw Refused("argument " + std::to_string(i + 1) + ": array expected");
        return v;
    }
    // Only an explicit null gives an empty result. A missing argument falls through to text and is
    // refused, so a script has to state that it means none.
    std::optional<std::string> optText(std::size_t i) const {
        if (i < args_.size() && args_[i].is_null()) return std::nullopt;
        return text(i);
    }
    // Absent and null both mean "not given", which lets the caller apply its own default. Any
    // other value that is not a number is refused.
    std::optional<double> named(const char* key) const {
        if (!named_.contains(key) || named_[key].is_null()) return std::nullopt;
        if (!named_[key].is_number()) throw Refused(std::string("\"") + key + "\": number expected");
        return named_[key].get<double>();
    }
    // Unlike named, an explicit null is refused here; only leaving the key out gives an empty
    // result.
    std::optional<bool> namedFlag(const char* key) const {
        if (!named_.contains(key)) return std::nullopt;
        if (!named_[key].is_boolean()) throw Refused(std::string("\"") + key + "\": boolean expected");
        return named_[key].get<bool>();
    }
    // Returns the raw value for callers that do their own type check. An absent key yields a
    // shared null, static so that the reference stays valid, and callers therefore cannot tell
    // absent from null.
    const Json& namedValue(const char* key) const {
        static const Json none;
        return named_.contains(key) ? named_[key] : none;
    }

private:
    Json args_ = Json::array();
    Json named_ = Json::object();
};

// The position in the name table becomes the enumerator's value, so the table must list its names
// in the enumerators' order, counting from 0. Reordering one without the other would silently pick
// the wrong value. The comparison is exact, including case.
template <class E, std::size_t N>
E enumArg(const std::array<std::string_view, N>& names, const std::string& name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<E>(i);
    throw Refused("unknown value \"" + name + "\"");
}

// Turns the lookup's empty result into a refusal, so that an operation never runs with an unknown
// band.
EqBand bandArg(const std::string& key) {
    if (auto b = eqBandFromKey(key)) return *b;
    throw Refused("unknown band \"" + key + "\"");
}

SilenceAction actionArg(const std::string& name) {
    if (auto a = silenceActionFromName(name)) return *a;
    throw Refused("unknown silence action \"" + name + "\"");
}

std::vector<double> numbers(const Json& a) {
    std::vector<double> out;
    for (const auto& v : a) {
        if (!v.is_number()) throw Refused("number expected in a list");
        out.push_back(v.get<double>());
    }
    return out;
}

// Inner lists may have any length, including zero; callers that need pairs, such as ranges and
// points, check the length themselves.
std::vector<std::vector<double>> numberLists(const Json& a) {
    std::vector<std::vector<double>> out;
    for (const auto& v : a) {
        if (!v.is_array()) throw Refused("list of numbers expected");
        out.push_back(numbers(v));
    }
    return out;
}

// [[1, 2.5], [4, 6]] gives two ranges, 1 to 2.5 and 4 to 6. Order and overlap are not looked at;
// the pairs go on as written.
std::vector<Range> ranges(const Json& a) {
    std::vector<Range> out;
    for (const auto& r : numberLists(a)) {
        if (r.size() != 2) throw Refused("a range is [start, end]");
        out.push_back({r[0], r[1]});
    }
    return out;
}

// Each pair is frame first, value second, and the points keep the order of the script.
Points points(const Json& a) {
    Points out;
    for (const auto& p : numberLists(a)) {
        if (p.size() != 2) throw Refused("a point is [frame, value]");
        out.push_back({p[0], p[1]});
    }
    return out;
}

std::vector<std::string> texts(const Json& a) {
    std::vector<std::string> out;
    for (const auto& v : a) {
        if (!v.is_string()) throw Refused("text expected in a list");
        out.push_back(v.get<std::string>());
    }
    return out;
}

// The presence test must stay in front of the lookup, because indexing a constant JSON object with
// a missing key is undefined. Message and test share the key, so the user sees which field is
// wrong.
std::string textOf(const Json& o, const char* key) {
    if (!o.contains(key) || !o[key].is_string()) throw Refused(std::string("\"") + key + "\": text expected");
    return o[key].get<std::string>();
}
double numberOf(const Json& o, const char* key) {
    if (!o.contains(key) || !o[key].is_number()) throw Refused(std::string("\"") + key + "\": number expected");
    return o[key].get<double>();
}

using Op = std::function<void(TimelineCubit&, const Args&)>;

// Maps each script name to the call it makes. An entry evaluates all its arguments before its
// single cubit call, so a refused argument leaves the timeline untouched by that line. C++ does
// not fix the order in which call arguments are evaluated, so with several bad ones any of them
// may be named in the message.
const std::map<std::string, Op>& operations() {
    using A = const Args&;
    using C = TimelineCubit&;
    // Built once on the first call and kept for the rest of the run, so looking it up for every
    // script line costs no rebuild. Names must be unique, as a map keeps one entry per key.
    static const std::map<std::string, Op> ops{
        {"undo", [](C c, A) { c.undo(); }},
        {"redo", [](C c, A) { c.redo(); }},
        {"beginEdit", [](C c, A) { c.beginEdit(); }},
        {"beginGesture", [](C c, A) { c.beginGesture(); }},
        {"endGesture", [](C c, A) { c.endGesture(); }},
        // Selection and view
        {"select", [](C c, A a) { c.select(a.optText(0)); }},
        {"selectMany", [](C c, A a) {
             IdSet ids;
             for (const auto& id : texts(a.array(0))) ids.add(id);
             // Leaving out keepCurrent passes false.
             c.selectMany(ids, a.namedFlag("keepCurrent").value_or(false));
         }},
        {"selectAll", [](C c, A) { c.selectAll(); }},
        {"setEditMode", [](C c, A a) {
             // Spelled out by hand: a name outside these three is refused before the cubit is
             // called.
             const auto m = a.text(0);
             if (m == "normal") c.setEditMode(EditMode::normal);
             else if (m == "overwrite") c.setEditMode(EditMode::overwrite);
             else if (m == "insert") c.setEditMode(EditMode::insert);
             else throw Refused("unknown edit mode \"" + m + "\"");
         }},
        {"setActiveTrack", [](C c, A a) { c.setActiveTrack(a.text(0)); }},
        {"toggleMute", [](C c, A a) { c.toggleMute(a.text(0)); }},
        {"toggleLock", [](C c, A a) { c.toggleLock(a.text(0)); }},
        {"toggleHidden", [](C c, A a) { c.toggleHidden(a.text(0)); }},
        {"addGuide", [](C c, A a) { c.addGuide(a.number(0)); }},
        // Clips
        {"addMediaClip", [](C c, A a) { auto t = c.addMediaClip(a.text(0), a.text(1), a.flag(2), a.number(3)); }},
        {"addTitleClip", [](C c, A a) { c.addTitleClip(TitleSpec{.text = a.text(0)}, a.named("atSeconds")); }},
        {"updateTitle", [](C c, A a) { c.updateTitle(a.text(0), TitleSpec{.text = a.text(1)}); }},
        {"moveClip", [](C c, A a) { c.moveClip(a.text(0), a.text(1), a.number(2)); }},
        {"finalizeMove", [](C c, A a) { c.finalizeMove(a.text(0)); }},
        {"groupSelected", [](C c, A) { c.groupSelected(); }},
        {"ungroupSelected", [](C c, A) { c.ungroupSelected(); }},
        {"addClipMarker", [](C c, A a) {
             // The category name goes through its own lookup with no refusal here, unlike the
             // names passed through enumArg.
             c.addClipMarker(a.text(0), markerCategoryFromName(a.text(1)), a.text(2), a.number(3));
         }},
        {"updateClipMarkerAt", [](C c, A a) {
             c.updateClipMarkerAt(a.text(0), a.integer(1), markerCategoryFromName(a.text(2)), a.text(3));
         }},
        {"removeClipMarkerAt", [](C c, A a) { c.removeClipMarkerAt(a.text(0), a.integer(1)); }},
        // Clipboard
        {"copySelected", [](C c, A) { c.copySelected(); }},
        {"cutSelected", [](C c, A) { c.cutSelected(); }},
        {"pasteAt", [](C c, A a) { auto t = c.pasteAt(a.number(0)); }},
        {"duplicateSelected", [](C c, A) { c.duplicateSelected(); }},
        {"removeSelected", [](C c, A) { c.removeSelected(); }},
        {"rippleDeleteSelected", [](C c, A) { c.rippleDeleteSelected(); }},
        {"copyEffects", [](C c, A) { c.copyEffects(); }},
        {"pasteEffects", [](C c, A) { c.pasteEffects(); }},
        // Sources, trims, spaces
        {"placeSource", [](C c, A a) {
             // The returned value is held only until the entry ends and is not examined; what the
             // call achieved shows in the printed state.
             auto t = c.placeSource(a.flag(0), a.flag(1), a.text(2), a.text(3), a.number(4), a.number(5), a.number(6));
         }},
        {"dropFromBin", [](C c, A a) {
             auto t = c.dropFromBin(a.flag(0), a.text(1), a.text(2), a.text(3), a.number(4), a.number(5));
         }},
        {"placeMulticam", [](C c, A a) {
             std::optional<MulticamAudio> audio;
             // The first argument has to be present even when there is no audio: null says so
             // explicitly, while a missing one is refused by at.
             const Json& au = a.at(0, "audio segment or null");
             if (!au.is_null()) {
                 if (!au.is_object()) throw Refused("argument 1: object or null expected");
                 // Filled by position, so the values must follow the field order of the struct. A
                 // braced list is evaluated left to right, so the first bad field in this order is
                 // the one reported.
                 audio = MulticamAudio{numberOf(au, "duration"), textOf(au, "label"), textOf(au, "path"),
                                       numberOf(au, "sourceStart")};
             }
             std::vector<MulticamSegment> segments;
             for (const auto& s : a.array(1)) {
                 if (!s.is_object()) throw Refused("argument 2: segment objects expected");
                 // Same positional rule as for the audio, with the segment's own start as the
                 // fifth value.
                 segments.push_back({numberOf(s, "duration"), textOf(s, "label"), textOf(s, "path"),
                                     numberOf(s, "sourceStart"), numberOf(s, "start")});
             }
             auto t = c.placeMulticam(audio, segments, a.number(2));
         }},
        {"trimStart", [](C c, A a) { c.trimStart(a.text(0), a.number(1)); }},
        {"trimEnd", [](C c, A a) { c.trimEnd(a.text(0), a.number(1)); }},
        {"resizeStartToCursor", [](C c, A a) { c.resizeStartToCursor(a.number(0)); }},
        {"resizeEndToCursor", [](C c, A a) { c.resizeEndToCursor(a.number(0)); }},
        {"removeSpace", [](C c, A a) { c.removeSpace(a.text(0), a.number(1)); }},
        {"removeSpaceAllTracks", [](C c, A a) { c.removeSpaceAllTracks(a.number(0)); }},
        {"removeAllSpacesAfter", [](C c, A a) { c.removeAllSpacesAfter(a.text(0), a.number(1)); }},
        // Zones and ranges
        {"setZoneIn", [](C c, A a) { c.setZoneIn(a.number(0)); }},
        {"setZoneOut", [](C c, A a) { c.setZoneOut(a.number(0)); }},
        {"clearZone", [](C c, A) { c.clearZone(); }},
        {"liftZone", [](C c, A) { c.liftZone(); }},
        {"extractZone", [](C c, A) { c.extractZone(); }},
        {"removeRange", [](C c, A a) { c.removeRange(a.number(0), a.number(1)); }},
        {"removeRanges", [](C c, A a) { c.removeRanges(ranges(a.array(0)), a.namedFlag("ripple").value_or(true)); }},
        {"applySilenceRanges", [](C c, A a) {
             // Without speedFactor the factor passed is 2, whatever the action is.
             c.applySilenceRanges(ranges(a.array(0)), actionArg(a.text(1)), a.named("speedFactor").value_or(2));
         }},
        {"cutTranscriptRange", [](C c, A a) {
             std::vector<CutPiece> pieces;
             for (const auto& p : a.array(0)) {
                 if (!p.is_object()) throw Refused("argument 1: cut piece objects expected");
                 // The order is source path, source start and end, text, then timeline start and
                 // end. Four of the six are plain numbers, so swapping two of them would still
                 // compile.
                 pieces.push_back({textOf(p, "sourcePath"), numberOf(p, "srcStart"), numberOf(p, "srcEnd"),
                                   textOf(p, "text"), numberOf(p, "tlStart"), numberOf(p, "tlEnd")});
             }
             c.cutTranscriptRange(std::move(pieces));
         }},
        {"restoreTranscriptEdit", [](C c, A a) { c.restoreTranscriptEdit(a.text(0), a.number(1)); }},
        {"leadClipToFront", [](C c, A a) { c.leadClipToFront(a.text(0)); }},
        // Speed
        {"setClipSpeed", [](C c, A a) { c.setClipSpeed(a.text(0), a.number(1), a.namedFlag("ripple").value_or(false)); }},
        {"toggleClipReverse", [](C c, A a) { c.toggleClipReverse(a.text(0)); }},
        {"toggleClipFreeze", [](C c, A a) { c.toggleClipFreeze(a.text(0), a.number(1)); }},
        {"setClipSpeedRamp", [](C c, A a) {
             // preservePitch is handed on as an optional without a default, so the cubit can tell
             // "not stated" from false.
             c.setClipSpeedRamp(a.text(0), numberLists(a.array(1)), a.namedFlag("preservePitch"));
         }},
        {"clearClipSpeedRamp", [](C c, A a) { c.clearClipSpeedRamp(a.text(0)); }},
        {"applySpeedRamp", [](C c, A a) {
             // Clamped while still 64 bits wide, before narrowing to int: 5000000000 becomes 1000
             // instead of whatever its low bits would give.
             c.applySpeedRamp(a.text(0), a.flag(1), static_cast<int>(std::clamp<std::int64_t>(a.integer(2), -1000, 1000)),
                              a.number(3), a.number(4), a.number(5));
         }},
        {"toggleClipEnabled", [](C c, A a) { c.toggleClipEnabled(a.text(0)); }},
        {"setClipPreservePitch", [](C c, A a) { c.setClipPreservePitch(a.text(0), a.flag(1)); }},
        {"setClipColorLabel", [](C c, A a) {
             const Json& v = a.at(0, "colour or null");
             if (v.is_null()) c.setClipColorLabel(std::nullopt);
             else if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFFFFFFu) c.setClipColorLabel(v.get<std::uint32_t>());
             else throw Refused("argument 1: ARGB colour expected");
         }},
        // Compositions
        {"addComposition", [](C c, A a) {
             // The type is optional: absent or null falls back to dissolve, but a present value
             // must be text and one of the known names.
             const Json& t = a.namedValue("type");
             if (!t.is_null() && !t.is_string()) throw Refused("\"type\": text expected");
             c.addComposition(a.text(0), t.is_string() ? enumArg<ClipTransitionType>(kClipTransitionTypeNames, t.get<std::string>())
                                                       : ClipTransitionType::dissolve);
         }},
        {"removeComposition", [](C c, A a) { c.removeComposition(a.text(0)); }},
        {"selectComposition", [](C c, A a) { c.selectComposition(a.text(0)); }},
        {"setCompositionType", [](C c, A a) { c.setCompositionType(a.text(0), enumArg<ClipTransitionType>(kClipTransitionTypeNames, a.text(1))); }},
        {"setCompositionSoftness", [](C c, A a) { c.setCompositionSoftness(a.text(0), a.number(1)); }},
        {"setCompositionDuration", [](C c, A a) { c.setCompositionDuration(a.text(0), a.number(1)); }},
        {"flipCompositionDirection", [](C c, A a) { c.flipCompositionDirection(a.text(0)); }},
        {"stretchComposition", [](C c, A a) { c.stretchComposition(a.text(0), a.number(1), a.number(2)); }},
        {"moveComposition", [](C c, A a) { c.moveComposition(a.text(0), a.number(1)); }},
        {"mixClips", [](C c, A a) { c.mixClips(a.text(0), enumArg<ClipTransitionType>(kClipTransitionTypeNames, a.text(1)), a.number(2)); }},
        {"applyAudioCrossfade", [](C c, A a) { c.applyAudioCrossfade(a.text(0), a.number(1)); }},
        {"splitAt", [](C c, A a) { c.splitAt(a.text(0), a.number(1)); }},
        {"splitAtPositions", [](C c, A a) { c.splitAtPositions(numbers(a.array(0))); }},
        // Effects and clip sound
        {"removeEffect", [](C c, A a) { c.removeEffect(a.text(0), a.integer(1)); }},
        {"moveEffect", [](C c, A a) { c.moveEffect(a.text(0), a.integer(1), a.integer(2)); }},
        {"toggleEffectEnabled", [](C c, A a) { c.toggleEffectEnabled(a.text(0), a.integer(1)); }},
        {"setClipGain", [](C c, A a) { c.setClipGain(a.text(0), a.number(1), a.namedFlag("live").value_or(false)); }},
        {"setClipPan", [](C c, A a) { c.setClipPan(a.text(0), a.number(1)); }},
        // Envelopes and auto-duck
        {"addGainPoint", [](C c, A a) { c.addGainPoint(a.text(0), a.number(1), a.number(2)); }},
        {"addPanPoint", [](C c, A a) { c.addPanPoint(a.text(0), a.number(1), a.number(2)); }},
        {"addEqPoint", [](C c, A a) { c.addEqPoint(a.text(0), bandArg(a.text(1)), a.number(2), a.number(3)); }},
        {"removeGainPoint", [](C c, A a) { c.removeGainPoint(a.text(0), a.integer(1)); }},
        {"dragGainPoint", [](C c, A a) { c.dragGainPoint(a.text(0), a.integer(1), a.number(2), a.number(3)); }},
        {"sortGainEnv", [](C c, A a) { c.sortGainEnv(a.text(0)); }},
        {"setGainEnv", [](C c, A a) { c.setGainEnv(a.text(0), points(a.array(1))); }},
        {"applyAutoDuck", [](C c, A a) {
             std::optional<IdSet> only;
             if (const Json& v = a.namedValue("clipIds"); !v.is_null()) {
                 if (!v.is_array()) throw Refused("\"clipIds\": array expected");
                 // Creates the set before filling it, so an empty clipIds array passes an empty
                 // set, which is different from passing no set at all.
                 only.emplace();
                 for (const auto& id : texts(v)) only->add(id);
             }
             // Kept optional for the same reason: an empty array gives an engaged, empty list, and
             // a missing key gives none.
             std::optional<std::vector<std::vector<double>>> regions;
             if (const Json& v = a.namedValue("regions"); !v.is_null()) {
                 if (!v.is_array()) throw Refused("\"regions\": array expected");
                 regions = numberLists(v);
             }
             // The named values fill the first and third parameters, so positions in the script do
             // not match positions in this call: argument 1 is the second parameter and argument 2
             // the fourth.
             c.applyAutoDuck(only, a.text(0), regions, texts(a.array(1)), a.number(2), a.number(3), a.number(4));
         }},
        // Tracks
        {"addTrack", [](C c, A a) { c.addTrack(enumArg<TrackKind>(kTrackKindNames, a.text(0))); }},
        {"removeTrack", [](C c, A a) { c.removeTrack(a.text(0)); }},
        {"setTrackVolume", [](C c, A a) { c.setTrackVolume(a.text(0), a.number(1)); }},
        {"setTrackPan", [](C c, A a) { c.setTrackPan(a.text(0), a.number(1)); }},
        {"toggleSolo", [](C c, A a) { c.toggleSolo(a.text(0)); }},
        {"addTrackVolPoint", [](C c, A a) { c.addTrackVolPoint(a.text(0), a.number(1), a.number(2)); }},
        {"addTrackPanPoint", [](C c, A a) { c.addTrackPanPoint(a.text(0), a.number(1), a.number(2)); }},
        {"addTrackEqPoint", [](C c, A a) { c.addTrackEqPoint(a.text(0), bandArg(a.text(1)), a.number(2), a.number(3)); }},
        {"removeTrackPanPoint", [](C c, A a) { c.removeTrackPanPoint(a.text(0), a.integer(1)); }},
        {"clearTrackVolEnv", [](C c, A a) { c.clearTrackVolEnv(a.text(0)); }},
        {"clearTrackPanEnv", [](C c, A a) { c.clearTrackPanEnv(a.text(0)); }},
        {"clearTrackEqEnv", [](C c, A a) { c.clearTrackEqEnv(a.text(0), bandArg(a.text(1))); }},
    };
    return ops;
}

template <class T>
Json arrayOf(const List<T>& items) {
    // Starts as an explicit array, so an empty list prints as [] and not as null.
    Json out = Json::array();
    for (const auto& x : *items) out.push_back(x->toJson());
    return out;
}

// Writes the records under the same six keys that replay reads from a snapshot, then adds
// selection, zone and undo flags, which replay does not look for in a snapshot.
Json stateJson(const TimelineCubit& cubit) {
    const auto& s = cubit.current();
    Json out = Json::object();
    out["tracks"] = arrayOf(s.tracks);
    out["clips"] = arrayOf(s.clips);
    out["compositions"] = arrayOf(s.compositions);
    out["guides"] = arrayOf(s.guides);
    out["rangeMarkers"] = arrayOf(s.rangeMarkers);
    out["transcriptEdits"] = arrayOf(s.transcriptEdits);
    Json ids = Json::array();
    for (const auto& id : *s.selectedIds) ids.push_back(id);
    // Both branches of each conditional are Json so that they share one type; an unset value
    // prints as null, and its key is still there.
    out["selection"] = {{"selectedId", s.selectedId ? Json(*s.selectedId) : Json()}, {"selectedIds", std::move(ids)}};
    out["zone"] = {{"in", s.zoneIn ? Json(*s.zoneIn) : Json()}, {"out", s.zoneOut ? Json(*s.zoneOut) : Json()}};
    out["canUndo"] = s.canUndo;
    out["canRedo"] = s.canRedo;
    return out;
}

// Nothing goes to standard output before the whole script has run, so a stopped replay leaves no
// partial state there. Returns 0 or 2 and lets failures outside the script lines escape to main.
int replay(const char* snapshotPath, const char* scriptPath, bool onEngine) {
    const Json snap = parseLimited(readLimited(snapshotPath), snapshotPath);
    if (!snap.is_object()) throw Refused(std::string(snapshotPath) + ": not a JSON object");
    // Declared before the cubit, which is given a reference to it; locals are destroyed in
    // reverse, so the loop outlives its user.
    pyrane::core::VirtualEventLoop loop;
    TimelineCubit cubit(nullptr, loop);
    // The snapshots' media are made up; what the replay prints does not hang on this machine's files.
    cubit.setMediaPresence(talvo::testing::fakeMediaThere);
    std::shared_ptr<talvo::testing::RecordingEngine> engine;
    if (onEngine) {
        engine = std::make_shared<talvo::testing::RecordingEngine>();
        // Attached before the restore, so that the restored snapshot reaches the engine as well.
        // The same object is passed for both parameters.
        auto begun = cubit.begin(engine, engine);
        loop.runUntilIdle();
        // Only meaningful after the loop has run. The done test comes first, so the result is not
        // asked of an unfinished start.
        if (!begun.done() || !begun.result()) throw Refused("the recording engine could not be attached");
    }
    auto restored = cubit.restore(
        listOf<TimelineTrack>(snap, "tracks", [](const Json& v, const auto& at) { return TimelineTrack::fromJson(v, at); }),
        listOf<TimelineClip>(snap, "clips", [](const Json& v, const auto& at) { return TimelineClip::fromJson(v, at); }),
        listOf<Guide>(snap, "guides", [](const Json& v, const auto& at) { return Guide::fromJson(v, at); }),
        listOf<TimelineComposition>(snap, "compositions",
                                    [](const Json& v, const auto& at) { return TimelineComposition::fromJson(v, at); }),
        listOf<RangeMarker>(snap, "rangeMarkers", [](const Json& v, const auto& at) { return RangeMarker::fromJson(v, at); }),
        listOf<TranscriptEdit>(snap, "transcriptEdits",
                               [](const Json& v, const auto& at) { return TranscriptEdit::fromJson(v, at); }));
    // Lets the restore settle before the first script line, so that edits do not mix with its
    // pending work.
    loop.runUntilIdle();

    // The script is opened only now, so an unreadable script is reported after the snapshot has
    // been accepted.
    std::istringstream script(readLimited(scriptPath));
    std::string text;
    // The counter advances on skipped lines too, so the reported number matches the line in a text
    // editor.
    for (int number = 1; std::getline(script, text); ++number) {
        // The carriage return is in the set because getline leaves it on lines with Windows
        // endings; without it such a blank line would be parsed and refused.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        try {
            const Json line = parseLimited(text, "not JSON");
            // The order of the tests matters: the key is looked up only once the line is known to
            // be an object that has it.
            if (!line.is_object() || !line.contains("op") || !line["op"].is_string())
                throw Refused("an object with a text \"op\" expected");
            const auto& ops = operations();
            auto it = ops.find(line["op"].get<std::string>());
            if (it == ops.end()) throw Refused("unknown operation \"" + line["op"].get<std::string>() + "\"");
            // The arguments are built inside the try block, so a wrongly shaped "args" or "named"
            // is reported with the line number too. The temporary lives until the operation
            // returns, which keeps references into it valid.
            it->second(cubit, Args(line));
        } catch (const Refused& e) {
            // Prints path, line and reason, for example: edits.jsonl:7: unknown operation "foo".
            std::cerr << scriptPath << ":" << number << ": " << e.what() << "\n";
            return 2;
        } catch (const std::exception& e) {
            std::cerr << scriptPath << ":" << number << ": " << e.what() << "\n";
            return 2;
        }
        // Work queued by this operation finishes before the next one starts, so each line sees the
        // settled result of the one above. It stands outside the try block: an exception from here
        // reaches main and is printed without a line number.
        loop.runUntilIdle();
    }
    // Without an engine the state is the whole output; with one it moves under "state", beside the
    // applications and notices.
    if (!engine) {
        std::cout << stateJson(cubit).dump(2) << "\n";
        return 0;
    }
    Json out = Json::object();
    out["applications"] = Json::array();
    for (const auto& a : engine->applications) out["applications"].push_back(a);
    // Stays null when no notice was raised. Only the latest is printed in full, and the count
    // beside it tells whether there were others.
    Json notice = nullptr;
    if (const auto& n = cubit.notices().latest())
        notice = {{"kind", noticeName(n->kind)}, {"what", n->what}, {"message", n->message}, {"call", n->call}};
    out["notices"] = {{"count", cubit.notices().count()}, {"latest", std::move(notice)}};
    out["state"] = stateJson(cubit);
    std::cout << out.dump(2) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The argument count is tested first, so argv[1] and argv[2] are known to exist when read. The
    // option is recognised only in front of the two paths, and "fake" is its only value.
    const bool onEngine = argc == 5 && std::string_view(argv[1]) == "--engine" && std::string_view(argv[2]) == "fake";
    if (argc != 3 && !onEngine) {
        std::cerr << "usage: timeline_replay [--engine fake] SNAPSHOT.json SCRIPT.jsonl\n";
        return 2;
    }
    try {
        // Counting from the end finds the paths in both forms: positions 1 and 2 without the
        // option, 3 and 4 with it.
        return replay(argv[argc - 2], argv[argc - 1], onEngine);
    } catch (const std::exception& e) {
        // Receives what replay does not handle itself, such as an unreadable file or a refused
        // snapshot, and gives the same exit code as a bad script line.
        std::cerr << e.what() << "\n";
        return 2;
    }
}
