#pragma once
// A local-mode timeline holder on virtual time with the default tracks (V2, V1, A1, A2), and short
// ways to lay clips and compositions out, for the inspector's and the transitions panel's tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/core/task.hpp"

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

// Restores the holder to the default tracks with these clips and compositions; answers when done.
// Their media files are made up and stand as present: a missing one would be looked for again every
// few seconds, and the loop would never run out of work.
inline pyrane::core::Task<> restoreLayout(bloc::editor::TimelineCubit& timeline, std::vector<bt::TimelineClip> clips,
                                          std::vector<bt::TimelineComposition> compositions = {}) {
    timeline.setMediaPresence([](const std::string&) { return true; });
    std::vector<bt::Ptr<bt::TimelineClip>> cs;
    for (auto& c : clips) cs.push_back(bt::share(std::move(c)));
    std::vector<bt::Ptr<bt::TimelineComposition>> ps;
    for (auto& c : compositions) ps.push_back(bt::share(std::move(c)));
    return timeline.restore(bt::defaultTracks(), bt::makeList(std::move(cs)), bt::emptyList<bt::Guide>(),
                            bt::makeList(std::move(ps)), bt::emptyList<bt::RangeMarker>());
}

// The shell command that drags with the real pointer from one screen point to another: a first
// move past the drag threshold, then the target approached in two steps so the drop sees motion.
inline std::string pointerDragScript(int fromX, int fromY, int toX, int toY) {
    return "xdotool mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) +
           " mousedown 1 sleep 0.2 mousemove_relative 20 10 sleep 0.2 mousemove " + std::to_string(toX - 6) + " " +
           std::to_string(toY) + " sleep 0.4 mousemove " + std::to_string(toX) + " " + std::to_string(toY) +
           " sleep 0.4 mouseup 1";
}

struct InspectorHolder {
    pyrane::core::VirtualEventLoop& loop;
    std::unique_ptr<bloc::editor::TimelineCubit> timeline =
        std::make_unique<bloc::editor::TimelineCubit>(nullptr, loop);

    const bt::TimelineState& s() const { return timeline->current(); }
    void lay(std::vector<bt::TimelineClip> clips, std::vector<bt::TimelineComposition> compositions = {}) {
        auto done = restoreLayout(*timeline, std::move(clips), std::move(compositions));
        loop.runUntil([&] { return done.done(); });
        loop.runUntilIdle();
    }
};

}  // namespace talvo::testing
