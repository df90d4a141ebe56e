#pragma once
// The Audio page: its toolbar with Add audio track, the mixer above a draggable divider and the
// timeline at the layout's timeline height; in the compact layout the mixer over a timeline sized
// by the window, without a divider.
#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>

#include "pyrane/core/cubit.hpp"
#include "ui/breakpoints.hpp"
#include "ui/widget/editor/pages/audio_page_model.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"

namespace talvo::ui::support {
struct EditorContext;
}
namespace talvo::ui::widget::editor {
class EditorToolButton;
class PaneSplitter;
}  // namespace talvo::ui::widget::editor
namespace talvo::ui::editor::timeline {
class Timeline;
}

namespace talvo::ui::editor {

class AudioMixer;

class AudioPage : public Gtk::Box {
public:
    explicit AudioPage(support::EditorContext& context);
    ~AudioPage() override;

    EditorSize layout() const { return size_; }
    AudioMixer& mixer() { return *mixer_; }
    timeline::Timeline& timelineView() { return *timeline_; }
    widget::editor::PaneSplitter& timelineDivider() { return *divider_; }
    widget::editor::EditorToolButton& addTrackButton() { return *addTrack_; }
    int timelineHeight() const { return timelineClip_.height(); }

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    void arrange(EditorSize size);
    void detachOwned();
    void setTimelineHeight(double height);

    support::EditorContext& context_;
    EditorSize size_ = EditorSize::regular;
    widget::editor::EditorToolButton* addTrack_ = nullptr;
    Gtk::ScrolledWindow clip_;
    Gtk::Box workspace_{Gtk::ORIENTATION_VERTICAL};
    detail::FixedHeight timelineClip_;
    std::unique_ptr<AudioMixer> mixer_;
    std::unique_ptr<timeline::Timeline> timeline_;
    std::unique_ptr<widget::editor::PaneSplitter> divider_;
    sigc::connection rearrange_;
    pyrane::core::Subscription layoutSub_;
};

}  // namespace talvo::ui::editor
