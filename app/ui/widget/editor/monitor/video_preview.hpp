#pragma once
// The preview monitor: the top bar (sequence label, frame-rate badge, scopes toggle, zoom and
// resolution choosers) over the picture area over the transport row, with the scopes floating on
// top while shown. It owns no data: it draws the playback holder's picture and calls its
// operations. Each part is a drawing area of its own, redrawn only by the fields it shows.
#include <gtkmm/box.h>
#include <gtkmm/menu.h>
#include <gtkmm/overlay.h>

#include <memory>

#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "pyrane/core/cubit.hpp"
#include "ui/widget/editor/monitor/transport.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

struct MonitorDeps {
    bloc::editor::PlaybackCubit& playback;
    bloc::editor::EditorLayoutCubit& layout;
    pyrane::core::EventLoop& timers;
    // The scopes panel while it is shown (managed); unset, none floats over the picture.
    std::function<Gtk::Widget*()> scopesPanel;
};

class VideoPreview : public Gtk::Overlay {
public:
    explicit VideoPreview(MonitorDeps deps);
    // The editor's own: the session's holders and timers, the scopes from the editor's panels.
    explicit VideoPreview(support::EditorContext& context);
    ~VideoPreview() override;

    MonitorPart& pictureArea() { return picture_; }
    MonitorPart& topLabel() { return topLabel_; }
    MonitorPart& topControls() { return topControls_; }
    FpsBadge& badge() { return badge_; }
    Transport& transport() { return transport_; }
    // The wrapped picture the area draws now (null when it draws none).
    const Cairo::RefPtr<Cairo::ImageSurface>& pictureSurface() const { return surface_; }
    Gtk::Widget* scopes() const { return scopes_; }
    Gtk::Menu* openMenu() const { return menu_.get(); }
    // Lays `layer` (managed) exactly over the picture area, under the scopes.
    void overPicture(Gtk::Widget& layer);

private:
    void onPlayback(const bloc::editor::PlaybackState& state);
    void onLayout(const bloc::editor::EditorLayoutState& state);
    bool placeScopes(Gtk::Widget* child, Gdk::Rectangle& where);
    void syncPicture(const bloc::editor::PlaybackState& state);
    void spin();
    bool onControlsPress(GdkEventButton* event);
    void openZoomMenu();
    void openResolutionMenu();

    MonitorDeps deps_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box topBar_{Gtk::ORIENTATION_HORIZONTAL};
    MonitorPart topLabel_{"monitor-top-label"};
    FpsBadge badge_;
    MonitorPart topFill_{"monitor-top-fill"};
    MonitorPart topControls_{"monitor-top-controls"};
    MonitorPart picture_{"monitor-picture"};
    Transport transport_;
    Gtk::Widget* scopes_ = nullptr;
    std::unique_ptr<Gtk::Menu> menu_;
    Cairo::RefPtr<Cairo::ImageSurface> surface_;
    bloc::editor::PlaybackState last_;
    bool scopesVisible_ = false;
    double spinnerTurn_ = 0;
    bool spinning_ = false;
    pyrane::core::TimerHandle spinTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    pyrane::core::Subscription playbackSub_, layoutSub_;
};

}  // namespace talvo::ui::editor
