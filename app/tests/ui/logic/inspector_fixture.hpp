#pragma once
// A local-mode timeline holder on virtual time with the default tracks (V2, V1, A1, A2), and short
// ways to lay clips and compositions out, for the inspector's and the transitions panel's tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bloc/editor/timeline_cubit.hpp"

namespace talvo::testing {

namespace bt = bloc::editor::timeline;

inline bt::TimelineClip inspectorClip(std::string id, std::string track, double start, double duration) {
    bt::TimelineClip c;
    c.id = std::move(id);
    c.trackId = std::move(track);
    c.label = c.id;
    c.start = start;
    c.duration = duration;
    c.path = "/m/" + c.id + ".mov";
    return c;
}

inline bt::TitleSpec titleWith(std::string text) {
    bt::TitleSpec t;
    t.text = std::move(text);
    return t;
}

inline bt::TimelineComposition compositionOf(std::string id, std::string track, double start, double duration,
                                             bt::ClipTransitionType type = bt::ClipTransitionType::dissolve) {
    bt::TimelineComposition c;
    c.id = std::move(id);
    c.trackId = std::move(track);
    c.start = start;
    c.duration = duration;
    c.type = type;
    return c;
}

struct InspectorHolder {
    pyrane::core::VirtualEventLoop& loop;
    std::unique_ptr<bloc::editor::TimelineCubit> timeline =
        std::make_unique<bloc::editor::TimelineCubit>(nullptr, loop);

    const bt::TimelineState& s() const { return timeline->current(); }
    void lay(std::vector<bt::TimelineClip> clips, std::vector<bt::TimelineComposition> compositions = {}) {
        std::vector<bt::Ptr<bt::TimelineClip>> cs;
        for (auto& c : clips) cs.push_back(bt::share(std::move(c)));
        std::vector<bt::Ptr<bt::TimelineComposition>> ps;
        for (auto& c : compositions) ps.push_back(bt::share(std::move(c)));
        auto done = timeline->restore(bt::defaultTracks(), bt::makeList(std::move(cs)), bt::emptyList<bt::Guide>(),
                                      bt::makeList(std::move(ps)), bt::emptyList<bt::RangeMarker>());
        loop.runUntil([&] { return done.done(); });
        loop.runUntilIdle();
    }
};

}  // namespace talvo::testing
