#pragma once
// The cue under the playhead drawn over the monitor's picture, and dragged to a free position.
// Only the cue's box takes the pointer; the rest of the picture gets its presses as before.
#include <gtkmm/drawingarea.h>

#include <optional>

#include "pyrane/core/cubit.hpp"
#include "ui/widget/editor/monitor/subtitle_overlay_paint.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

class SubtitleOverlay : public Gtk::DrawingArea {
public:
    explicit SubtitleOverlay(support::EditorContext& context);
    ~SubtitleOverlay() override;

    // The index of the cue shown, if any.
    std::optional<std::size_t> shownCue() const { return index_; }
    bool dragging() const { return drag_.has_value(); }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    void on_realize() override;
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    void choose();
    void updateInputShape();

    support::EditorContext& context_;
    std::optional<std::size_t> index_;
    bool hidden_ = false;
    std::optional<Point2> drag_;
    double lastX_ = 0, lastY_ = 0;
    std::optional<CueBox> box_;
    bool cursorSet_ = false;
    pyrane::core::Subscription cues_, style_, timeline_, playback_;
};

}  // namespace talvo::ui::editor
