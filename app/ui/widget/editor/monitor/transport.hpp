#pragma once
// The monitor's transport row and frame-rate badge as widgets. Each part is a drawing area of its
// own, redrawn only by the playback fields it shows, so a new frame while playing repaints the
// timecode and the badge and nothing else of the row.
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturedrag.h>

#include <functional>

#include "bloc/editor/playback_cubit.hpp"
#include "pyrane/core/cubit.hpp"
#include "ui/widget/editor/monitor/transport_model.hpp"

namespace talvo::ui::editor {

// A drawing area with its own painter that counts its draws (the monitor's tests read them).
class MonitorPart : public Gtk::DrawingArea {
public:
    using Painter = std::function<void(const Cairo::RefPtr<Cairo::Context>&, double width, double height)>;
    explicit MonitorPart(const char* name, Painter painter = {});
    void setPainter(Painter painter) { painter_ = std::move(painter); }
    // Asks for a redraw of this part alone, and counts the asking.
    void redraw() {
        ++redraws_;
        queue_draw();
    }
    int redraws() const { return redraws_; }
    int draws() const { return draws_; }
    // A width it can shrink from: the natural one while there is room, down to the minimum.
    void setWidths(int minimum, int natural);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;

private:
    Painter painter_;
    int minWidth_ = -1, naturalWidth_ = -1;
    int redraws_ = 0;
    int draws_ = 0;
};

// The frame-rate badge: it measures while it is on screen, on the editor's clock.
class FpsBadge : public MonitorPart {
public:
    FpsBadge(bloc::editor::PlaybackCubit& playback, pyrane::core::EventLoop& clock);
    const FrameRateMeter& meter() const { return meter_; }
    std::string text() const { return meter_.text(rate_); }
    bool slow() const { return meter_.slow(rate_); }

protected:
    void on_map() override;
    void on_unmap() override;

private:
    void onState(const bloc::editor::PlaybackState& state);

    bloc::editor::PlaybackCubit& playback_;
    pyrane::core::EventLoop& clock_;
    pyrane::core::Subscription subscription_;
    FrameRateMeter meter_;
    double rate_ = 25;
};

// The row: timecode, the button group with the shuttle badge, and the volume control from 400 px.
class Transport : public Gtk::Box {
public:
    explicit Transport(bloc::editor::PlaybackCubit& playback);
    ~Transport() override;

    // Redraws what changed between two states; the monitor calls it for every state.
    void onState(const bloc::editor::PlaybackState& previous, const bloc::editor::PlaybackState& next);

    MonitorPart& timecode() { return timecode_; }
    MonitorPart& buttons() { return buttons_; }
    MonitorPart& volume() { return volume_; }
    bool volumeShown() const { return volume_.get_visible(); }
    // The bar's rectangle in the volume part.
    Rect volumeBar() const;

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    bool onButtonsPress(GdkEventButton* event);
    bool onVolumePress(GdkEventButton* event);
    bool onVolumeMotion(GdkEventMotion* event);
    bool onVolumeRelease(GdkEventButton* event);

    bloc::editor::PlaybackCubit& playback_;
    MonitorPart timecode_{"monitor-timecode"};
    MonitorPart buttons_{"monitor-buttons"};
    MonitorPart volume_{"monitor-volume"};
    bool draggingVolume_ = false;
    sigc::connection relayout_;
};

}  // namespace talvo::ui::editor
