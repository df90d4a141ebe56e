/*
 * Holds the state of a multicam edit, converts it to and from JSON, and derives the program to
 * place on the timeline. Each cubit method checks its arguments, copies the current state, changes
 * the copy and emits it whole; a rejected call emits nothing. Cuts and the active and sound angles
 * refer to angles by index, so a change to the angle list must also adjust them. multicamProgram
 * reads a state by turning its cuts into runs with multicamSegments and the runs into pieces.
 */
#include "bloc/editor/multicam_cubit.hpp"

#include <algorithm>
#include <cmath>

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::bloc::editor {

namespace {

using namespace timeline;

// One table drives both toJson and fromJson, so a field added here is written and read alike. It
// is built on first use and then shared.
const FieldTable<MulticamAngle>& angleTable() {
    using A = MulticamAngle;
    static const FieldTable<A> t{
        fields::requiredPath("path", &A::path),
        fields::requiredText("label", &A::label),
        fields::number("total", &A::total, 0, Write::always),
        fields::flag("hasAudio", &A::hasAudio, false, Write::always),
        fields::number("offset", &A::offset, 0, Write::unlessDefault),
    };
    return t;
}

const FieldTable<MulticamCut>& cutTable() {
    static const FieldTable<MulticamCut> t{
        fields::number("at", &MulticamCut::at, 0, Write::always),
        fields::integer("angle", &MulticamCut::angle, 0, Write::always),
    };
    return t;
}

// Builds the table entry for a list member whose elements have their own toJson and fromJson; the
// member pointer lets angles and cuts share it.
template <class T>
Field<MulticamState> listField(std::string_view key, std::vector<T> MulticamState::*m) {
    // The lambdas keep key as a view, so its text must outlive the table, as the string literals
    // in stateTable do.
    return {key,
            [=](const MulticamState& s, Json& o) {
                // Starts as an array so that an empty list is still written as one.
                Json a = Json::array();
                for (const auto& e : s.*m) a.push_back(e.toJson());
                put(o, key, std::move(a));
            },
            [=](const Json& o, const Path& at, MulticamState& s) {
                (s.*m).clear();
                // A missing key is accepted and leaves the list empty, since it was cleared just
                // before.
                const Json* v = json::find(o, key);
                if (!v) return;
                const Path here = at.child(key);
                const auto& a = json::requireArray(*v, here);
                for (std::size_t i = 0; i < a.size(); ++i) (s.*m).push_back(T::fromJson(a[i], here.item(i)));
            }};
}

const FieldTable<MulticamState>& stateTable() {
    using S = MulticamState;
    static const FieldTable<S> t{
        listField("angles", &S::angles),
        listField("cuts", &S::cuts),
        fields::integer("activeAngle", &S::activeAngle, 0, Write::always),
        fields::integer("audioAngle", &S::audioAngle, 0, Write::always),
    };
    return t;
}

}  // namespace

Json MulticamAngle::toJson() const { return toObject(angleTable(), *this); }
MulticamAngle MulticamAngle::fromJson(const Json& object, const json::Path& at) {
    return fromObject(angleTable(), object, at);
}
Json MulticamCut::toJson() const { return toObject(cutTable(), *this); }
MulticamCut MulticamCut::fromJson(const Json& object, const json::Path& at) { return fromObject(cutTable(), object, at); }
Json MulticamState::toJson() const { return toObject(stateTable(), *this); }
MulticamState MulticamState::fromJson(const Json& object, const json::Path& at) {
    return fromObject(stateTable(), object, at);
}

// An angle's first offset seconds lie before program time 0, so it can fill total - offset. Angles
// of 60 with offset 5 and 50 with offset 0 give 55; one whose offset passes its end counts as 0.
double MulticamState::programDuration() const {
    double longest = 0;
    for (const auto& a : angles) longest = std::max(longest, std::max(0.0, a.total - a.offset));
    return longest;
}

}  // namespace talvo::bloc::editor

namespace talvo::bloc::editor {

namespace {

// Turns NaN, infinities and negative values into 0.
double notNegative(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }

}  // namespace

// Takes the cuts by value because it sorts them. Cuts at 2 to angle 0, at 5 to angle 1 and at 8 to
// angle 1 in a program of 10 give angle 0 for 0..5 and angle 1 for 5..10; the time of the first
// cut is not used.
std::vector<MulticamRun> multicamSegments(std::vector<MulticamCut> cuts, double total) {
    std::vector<MulticamRun> runs;
    if (!(total > 0)) return runs;
    if (cuts.empty()) return {MulticamRun{0, 0, total}};
    std::stable_sort(cuts.begin(), cuts.end(), [](const MulticamCut& a, const MulticamCut& b) { return a.at < b.at; });
    std::int32_t angle = cuts.front().angle;
    double start = 0;
    for (std::size_t i = 1; i < cuts.size(); ++i) {
        const double at = std::clamp(cuts[i].at, 0.0, total);
        // A cut at the time the run starts adds no empty run; it only replaces the angle. Cuts
        // past the end are clamped to total, so the first that changes the angle closes the last
        // run there and the test after the loop adds nothing.
        if (at > start && cuts[i].angle != angle) {
            runs.push_back({angle, start, at});
            start = at;
        }
        angle = cuts[i].angle;
    }
    if (start < total) runs.push_back({angle, start, total});
    return runs;
}

MulticamProgram multicamProgram(const MulticamState& state) {
    MulticamProgram program;
    const double d = state.programDuration();
    for (const auto& run : multicamSegments(state.cuts, d)) {
        // A run whose angle is not in the list gives no piece. The other pieces keep their program
        // start, so its time stays empty.
        if (run.angle < 0 || static_cast<std::size_t>(run.angle) >= state.angles.size()) continue;
        const auto& a = state.angles[static_cast<std::size_t>(run.angle)];
        // The angle's own time is its offset plus the program time: with offset 5, a run starting
        // at 10 plays from 15.
        program.pieces.push_back({.duration = run.end - run.start,
                                  .label = a.label,
                                  .path = a.path,
                                  .sourceStart = std::max(0.0, a.offset + run.start),
                                  .start = run.start});
    }
    // The sound comes from one angle over the whole program, whatever the cuts show.
    if (state.audioAngle >= 0 && static_cast<std::size_t>(state.audioAngle) < state.angles.size() && d > 0) {
        const auto& a = state.angles[static_cast<std::size_t>(state.audioAngle)];
        if (a.hasAudio)
            program.audio = timeline::MulticamAudio{
                .duration = d, .label = a.label, .path = a.path, .sourceStart = std::max(0.0, a.offset)};
    }
    return program;
}

MulticamCubit::MulticamCubit(pyrane::core::EventLoop& loop) : Cubit(MulticamState{}, loop) {}

void MulticamCubit::addAngle(NewAngle angle) {
    // The path identifies an angle, so adding the same one again changes nothing.
    for (const auto& a : state().angles)
        if (a.path == angle.path) return;
    auto next = state();
    next.angles.push_back({std::move(angle.path), std::move(angle.label), notNegative(angle.total), angle.hasAudio, 0});
    emit(std::move(next));
}

void MulticamCubit::removeAngle(std::size_t index) {
    if (index >= state().angles.size()) return;
    auto next = state();
    const auto removed = static_cast<std::int32_t>(index);
    next.angles.erase(next.angles.begin() + static_cast<std::ptrdiff_t>(index));
    std::vector<MulticamCut> cuts;
    // Cuts to the removed angle go, and higher indices move down with the list: after removing
    // angle 1, a cut to angle 2 points to 1.
    for (auto c : next.cuts) {
        if (c.angle == removed) continue;
        if (c.angle > removed) --c.angle;
        cuts.push_back(c);
    }
    next.cuts = std::move(cuts);
    const auto count = static_cast<std::int32_t>(next.angles.size());
    if (next.activeAngle >= count) next.activeAngle = count > 0 ? count - 1 : 0;
    // Losing the sound angle falls back to the first remaining one, or to no sound when the list
    // is empty. An existing kNoAudioAngle is below each valid index, so neither branch touches it.
    if (next.audioAngle == removed) next.audioAngle = count > 0 ? 0 : kNoAudioAngle;
    else if (next.audioAngle > removed) --next.audioAngle;
    emit(std::move(next));
}

void MulticamCubit::setOffset(std::size_t index, double seconds) {
    // NaN leaves the state alone, while a negative or infinite offset is stored as 0.
    if (index >= state().angles.size() || std::isnan(seconds)) return;
    auto next = state();
    next.angles[index].offset = notNegative(seconds);
    emit(std::move(next));
}

void MulticamCubit::setOffsets(const std::vector<double>& seconds) {
    // The values are matched to angles by position, so a list of another length is refused whole.
    // Unlike in setOffset, a NaN here becomes 0.
    if (state().angles.empty() || seconds.size() != state().angles.size()) return;
    auto next = state();
    for (std::size_t i = 0; i < seconds.size(); ++i) next.angles[i].offset = notNegative(seconds[i]);
    emit(std::move(next));
}

void MulticamCubit::setAudioAngle(std::int32_t index) {
    // kNoAudioAngle is accepted and turns the sound off. The size is cast to a signed type because
    // -1 compared with an unsigned size would count as a huge number.
    if (index < kNoAudioAngle || index >= static_cast<std::int32_t>(state().angles.size())) return;
    auto next = state();
    next.audioAngle = index;
    emit(std::move(next));
}

void MulticamCubit::switchTo(std::size_t angle, double at) {
    if (angle >= state().angles.size() || std::isnan(at)) return;
    at = std::max(0.0, at);
    auto next = state();
    // Nearby cuts are erased before the new one is added, or it would erase itself. A switch at
    // 5.03 replaces a cut at 5.00.
    std::erase_if(next.cuts, [&](const MulticamCut& c) { return std::abs(c.at - at) <= kCutMergeSeconds; });
    next.cuts.push_back({at, static_cast<std::int32_t>(angle)});
    std::stable_sort(next.cuts.begin(), next.cuts.end(),
                     [](const MulticamCut& a, const MulticamCut& b) { return a.at < b.at; });
    next.activeAngle = static_cast<std::int32_t>(angle);
    emit(std::move(next));
}

void MulticamCubit::clearCuts() {
    auto next = state();
    // Angles, offsets and the sound angle stay. Without cuts, multicamSegments shows angle 0 for
    // the whole program.
    next.cuts.clear();
    emit(std::move(next));
}

void MulticamCubit::reset() { emit(MulticamState{}); }

}  // namespace talvo::bloc::editor
