#pragma once
// The narrow level meter of a track's strip: an estimate from the media under the playhead, run
// on every playback state while it is on screen, repainting only itself.
#include <gtkmm/drawingarea.h>

#include <string>

#include "pyrane/core/cubit.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/audio/channel_vu_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

class ChannelVu : public Gtk::DrawingArea {
public:
    ChannelVu(support::EditorContext& context, std::string trackId);
    ~ChannelVu() override;
    // The strip's volume and silenced flag; they count from the next playback state.
    void setParams(double gain, bool silenced);
    double level() const { return meter_.level(); }
    int draws() const { return draws_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_map() override;
    void on_unmap() override;

private:
    void load(const std::string& path);
    support::EditorContext& context_;
    VuMeter meter_;
    pyrane::core::Subscription playbackSub_;
    std::unique_ptr<support::LifeToken> life_;
    int draws_ = 0;
};

}  // namespace talvo::ui::editor
