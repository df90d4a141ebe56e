#pragma once
// The real timeline and playback holders on a virtual loop, with a playback that has frames, and
// the canvas's model in a given layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/timeline/edit_fixture.hpp"
#include "ui/widget/editor/timeline/tracks_gestures_model.hpp"

namespace canvas_test {

using namespace edit_test;
using namespace talvo::ui::editor::timeline;

struct CanvasFixture : EditFixture {
    using EditFixture::at;
    std::unique_ptr<PlaybackCubit> playback = std::make_unique<PlaybackCubit>(nullptr, nullptr, loop);
    ClipIndex index;
    ClipViewStates states;
    Layout layout;
    double hOffset = 0, vOffset = 0;
    int redraws = 0;
    int clickTimers = 0;
    std::vector<std::string> titleEdits;
    std::vector<std::string> clipMenus;
    std::vector<EmptyMenu> emptyMenus;
    std::unique_ptr<CanvasGestures> canvas;

    void SetUp() override {
        playback->emit(playback->state().copyWith({.frames = 25 * 600, .rate = 25}));
        CanvasRequests r;
        r.redraw = [this] { ++redraws; };
        r.startClickTimer = [this] { ++clickTimers; };
        r.editTitle = [this](const std::string& id) { titleEdits.push_back(id); };
        r.clipMenu = [this](const std::string& id, double, double) { clipMenus.push_back(id); };
        r.emptyMenu = [this](const EmptyMenu& m, double, double) { emptyMenus.push_back(m); };
        canvas = std::make_unique<CanvasGestures>(*cubit, *playback, std::move(r));
        zoom(100);
    }
    // Places the clips and lays the area out for them.
    void place(std::vector<TimelineClip> clips) {
        EditFixture::place(std::move(clips));
        relayout();
    }
    // Sets the zoom and lays the area out again, as the widget does on every new state.
    void zoom(double pps) {
        cubit->setZoom(pps);
        relayout();
    }
    void relayout(double areaWidth = 1150) {
        layout = layoutOf(s(), playback->state(), areaWidth);
        index.update(s().clips, s().tracks);
        canvas->setView(layout, hOffset, vOffset, index, states);
    }
    // The viewport-local point of a time on a row (the middle of the row, below the label bar).
    Pointer at(double seconds, double row, int button = 1) const {
        Pointer p;
        p.x = seconds * layout.pps - hOffset;
        p.y = row * layout.rowHeight + layout.rowHeight * 0.6 - vOffset;
        p.button = button;
        return p;
    }
    // A whole drag: press, moves in steps (relaying out after each new state), release.
    void drag(Pointer from, double dx, double dy, int steps = 4, bool ctrl = false) {
        canvas->press(from);
        for (int i = 1; i <= steps; ++i) {
            Pointer p = from;
            p.x += dx * i / steps;
            p.y += dy * i / steps;
            canvas->motion(p);
            relayout();
        }
        Pointer end = from;
        end.x += dx;
        end.y += dy;
        end.ctrl = ctrl;
        canvas->release(end);
        relayout();
    }
    void click(Pointer p) {
        canvas->press(p);
        canvas->release(p);
    }
    std::int64_t position() const { return playback->state().position; }
};

}  // namespace canvas_test
