#pragma once
// The bar under the monitor over the source clip: its name and in–out times, a range bar to trim
// and scrub it, and buttons that add it as a multicam angle, insert or overwrite it at the
// playhead, and close it. Without a source it takes no space.
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <optional>

#include "pyrane/core/cubit.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/monitor/source_bar_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

namespace detail {
// The range bar: trims by its handles, and while previewed seeks by presses and drags elsewhere.
class RangeBar : public Gtk::DrawingArea {
public:
    explicit RangeBar(support::EditorContext& context);
    void setClip(const bloc::editor::SourceClip& clip);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;

private:
    void seek(double x);
    support::EditorContext& context_;
    std::optional<bloc::editor::SourceClip> clip_;
    std::optional<RangeHandle> dragging_;
    bool scrubbing_ = false;
    double lastX_ = 0;
    bool overHandle_ = false;
};
}  // namespace detail

class SourceBar : public Gtk::Box {
public:
    explicit SourceBar(support::EditorContext& context);
    ~SourceBar() override;

    // Insert (or overwrite) the in–out range at the playhead.
    void place(bool insert);
    Gtk::Label& label() { return label_; }
    Gtk::Label& times() { return times_; }
    detail::RangeBar& rangeBar() { return range_; }
    bool wide() const { return wide_; }

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    void show(const std::optional<bloc::editor::SourceClip>& clip);
    void setWide(bool wide);

    support::EditorContext& context_;
    Gtk::Label icon_, label_, times_;
    detail::RangeBar range_;
    Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL, int(kSourceButtonGap)};
    bool wide_ = true;
    pyrane::core::Subscription source_, playback_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
