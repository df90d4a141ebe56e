#pragma once
// The Transcript page: the toolbar with Cut, Restore all and the review toggle, the transcript
// document beside the monitor and (when asked for) the review panel, and the timeline below a
// draggable divider; in the compact layout the monitor over the document over a short timeline,
// the review in a sheet.
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>

#include "pyrane/core/cubit.hpp"
#include "ui/breakpoints.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"
#include "ui/widget/editor/pages/transcript_page_model.hpp"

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

class TranscriptDocument;
class TranscriptReviewPanel;
class VideoPreview;

namespace detail {
// A column exactly its width, whatever its children would like.
class FixedWidth : public Gtk::Box {
public:
    explicit FixedWidth(int width) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), width_(width) {
        set_hexpand(false);  // children that would grow do not widen it
    }

protected:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override { minimum = natural = width_; }
    void get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const override {
        minimum = natural = width_;
    }

private:
    int width_;
};
}  // namespace detail

class TranscriptPage : public Gtk::Box {
public:
    explicit TranscriptPage(support::EditorContext& context);
    ~TranscriptPage() override;

    EditorSize layout() const { return size_; }
    bool reviewShown() const { return review_ != nullptr; }
    TranscriptDocument& document() { return *document_; }
    TranscriptReviewPanel* reviewPanel() { return review_; }
    VideoPreview& monitor() { return *monitor_; }
    bool monitorShown() const { return monitorShown_; }
    int monitorHeight() const;
    timeline::Timeline& timelineView() { return *timeline_; }
    widget::editor::PaneSplitter& timelineDivider() { return *divider_; }
    widget::editor::EditorToolButton& cutButton() { return *cut_; }
    widget::editor::EditorToolButton& restoreButton() { return *restore_; }
    widget::editor::EditorToolButton& reviewButton() { return *reviewButton_; }
    int timelineHeight() const { return timelineClip_.height(); }
    // The review button's action: a sheet in the compact layout, the side panel otherwise.
    void reviewAction();

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    void arrange(EditorSize size, double middleHeight);
    void detachOwned();
    void setTimelineHeight(double height);
    void refreshToolbar();

    support::EditorContext& context_;
    EditorSize size_ = EditorSize::regular;
    bool reviewFlag_ = false;
    bool monitorShown_ = true;
    double middleHeight_ = -1;
    widget::editor::EditorToolButton* cut_ = nullptr;
    widget::editor::EditorToolButton* restore_ = nullptr;
    widget::editor::EditorToolButton* reviewButton_ = nullptr;
    Gtk::ScrolledWindow clip_;
    Gtk::Box workspace_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box monitorBox_{Gtk::ORIENTATION_VERTICAL};
    detail::FixedWidth monitorColumn_{int(kTranscriptMonitorWidth)};
    detail::FixedWidth reviewColumn_{int(kTranscriptReviewWidth)};
    detail::FixedHeight timelineClip_;
    std::unique_ptr<TranscriptDocument> document_;
    std::unique_ptr<VideoPreview> monitor_;
    std::unique_ptr<timeline::Timeline> timeline_;
    std::unique_ptr<widget::editor::PaneSplitter> divider_;
    TranscriptReviewPanel* review_ = nullptr;
    sigc::connection rearrange_;
    support::LifeToken life_;
    pyrane::core::Subscription layoutSub_, editSub_, timelineSub_, playbackSub_;
};

}  // namespace talvo::ui::editor
