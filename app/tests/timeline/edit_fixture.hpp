#pragma once
// A local-mode state holder on a virtual loop, and short ways to lay out and read clips.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/timeline_cubit.hpp"

namespace edit_test {

using namespace talvo::bloc::editor;
using namespace talvo::bloc::editor::timeline;

inline TimelineClip clipOf(std::string id, std::string track, double start, double duration,
                           std::optional<std::string> group = std::nullopt) {
    TimelineClip c;
    c.id = std::move(id);
    c.trackId = std::move(track);
    c.label = c.id;
    c.start = start;
    c.duration = duration;
    c.path = "/m/" + c.id + ".mov";
    c.groupId = std::move(group);
    return c;
}

// The index of a track's header among the headers that carry a switch of that kind (among all
// headers without a kind): the switch's index among the shown widgets of its name.
inline std::size_t headerIndexAmong(const TimelineState& s, const std::string& id, std::optional<TrackKind> kind) {
    std::size_t i = 0;
    for (const auto& t : *s.tracks) {
        if (t->id == id) return i;
        if (!kind || t->kind == *kind) ++i;
    }
    return i;
}

// The id of the track with that label.
inline std::string trackLabelled(const TimelineState& s, std::string_view label) {
    for (const auto& t : *s.tracks)
        if (t->label == label) return t->id;
    ADD_FAILURE() << "no track " << label;
    return {};
}

// What a table compares of a clip.
struct Span {
    std::string id, track;
    double start, duration;
    bool operator==(const Span&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const Span& s) {
    return o << "{" << s.id << " " << s.track << " " << s.start << "+" << s.duration << "}";
}

inline std::vector<Span> spans(const List<TimelineClip>& clips) {
    std::vector<Span> out;
    for (const auto& c : *clips) out.push_back({c->id, c->trackId, c->start, c->duration});
    return out;
}

struct EditFixture : ::testing::Test {
    pyrane::core::VirtualEventLoop loop;
    std::unique_ptr<TimelineCubit> cubit = std::make_unique<TimelineCubit>(nullptr, loop);

    const TimelineState& s() const { return cubit->current(); }
    // Lays the clips out as one committed step and forgets the history, so each test counts its own steps.
    void place(std::vector<TimelineClip> clips) {
        std::vector<Ptr<TimelineClip>> out;
        for (auto& c : clips) out.push_back(share(std::move(c)));
        cubit->commit(makeList(std::move(out)), {.clearSelection = true});
        cubit->forgetSnapshots();
    }
    Ptr<TimelineClip> at(const std::string& id) { return cubit->clip(id); }
    void lock(const std::string& track) { cubit->toggleLock(track); }
    // The state stays the same instance and no step is recorded.
    template <class F>
    void expectNoChange(F f, const std::string& what) {
        auto before = cubit->state();
        const auto depth = cubit->undoDepth();
        f();
        EXPECT_EQ(cubit->state(), before) << what;
        EXPECT_EQ(cubit->undoDepth(), depth) << what;
    }
    // One undo step recorded, and undo gives the clips back.
    template <class F>
    void expectOneStep(F f, const std::string& what) {
        auto clips = s().clips;
        const auto depth = cubit->undoDepth();
        f();
        EXPECT_EQ(cubit->undoDepth(), depth + 1) << what;
        cubit->undo();
        EXPECT_EQ(s().clips, clips) << what;
        cubit->redo();
    }
};

}  // namespace edit_test
