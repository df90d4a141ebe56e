#pragma once
// The Edit page: its toolbar over the media bin, the monitor column and the assistant, with the
// timeline below and draggable dividers between them; in the compact layout the monitor column
// over the timeline, the bin and the assistant in sheets. Sizes and flags live in the layout
// holder, the bin's tab in the bin's holder.
#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>

#include "ui/support/life_token.hpp"
#include "pyrane/core/cubit.hpp"
#include "pyrane/core/provider.hpp"
#include "ui/breakpoints.hpp"
#include "ui/widget/editor/pages/edit_page_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
}
namespace talvo::ui::widget::editor {
class EditorToolButton;
class EditorToolbarBar;
class PaneSplitter;
}  // namespace talvo::ui::widget::editor
namespace talvo::ui::editor::timeline {
class Timeline;
}

namespace talvo::ui::editor {

class VideoPreview;

namespace detail {
// A scrolled clip that asks for exactly its height, whatever its content would like.
class FixedHeight : public Gtk::ScrolledWindow {
public:
    void setHeight(int height);
    int height() const { return height_; }

protected:
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;

private:
    int height_ = 0;
};

// A scrolled clip exactly its width, whatever its content would like: a wider content scrolls
// inside it.
class FixedWidthClip : public Gtk::ScrolledWindow {
public:
    void setWidth(int width);

protected:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;

private:
    int width_ = 0;
};
}  // namespace detail

class EditPage : public Gtk::Box {
public:
    explicit EditPage(support::EditorContext& context);
    ~EditPage() override;

    EditorSize layout() const { return size_; }
    VideoPreview& monitor() { return *monitor_; }
    timeline::Timeline& timelineView() { return *timeline_; }
    Gtk::Widget* bin() const { return bin_; }
    Gtk::Widget* assistant() const { return assistant_; }
    widget::editor::PaneSplitter& binDivider() { return *binDivider_; }
    widget::editor::PaneSplitter* assistantDivider() { return assistant_ ? assistantDivider_.get() : nullptr; }
    widget::editor::PaneSplitter& timelineDivider() { return *timelineDivider_; }
    widget::editor::EditorToolButton& toolButton(EditTool tool) { return *buttons_[static_cast<std::size_t>(tool)]; }

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    void arrange(EditorSize size);
    void clearArrangement();
    void detachOwned();
    void setTimelineHeight(double height);
    void tap(EditTool tool);
    void refreshToolbar();
    void applyLayout(const bloc::editor::EditorLayoutState& layout);
    Gtk::Widget* makeBin();
    Gtk::Widget* makeAssistant();

    support::EditorContext& context_;
    EditorSize size_ = EditorSize::regular;
    bool arranged_ = false;
    std::array<widget::editor::EditorToolButton*, kEditTools> buttons_{};
    widget::editor::EditorToolbarBar* toolbar_ = nullptr;
    // Holds the panes without passing on their minimum size, so a small window can become compact.
    Gtk::ScrolledWindow clip_;
    Gtk::Box workspace_{Gtk::ORIENTATION_VERTICAL};
    // The timeline at exactly the layout's height, whatever its rows would like.
    detail::FixedHeight timelineClip_;
    detail::FixedWidthClip binClip_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box monitorColumn_{Gtk::ORIENTATION_VERTICAL};
    std::unique_ptr<VideoPreview> monitor_;
    std::unique_ptr<timeline::Timeline> timeline_;
    std::unique_ptr<widget::editor::PaneSplitter> binDivider_, assistantDivider_, timelineDivider_;
    Gtk::Widget* bin_ = nullptr;
    Gtk::Widget* assistant_ = nullptr;
    double compactHeight_ = -1;
    sigc::connection rearrange_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    support::LifeToken life_;  // the bin's add commands stop when the page has gone
    pyrane::core::Subscription layoutSub_, assetsSub_;
};

}  // namespace talvo::ui::editor
