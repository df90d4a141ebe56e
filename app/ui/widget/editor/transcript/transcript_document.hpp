#pragma once
// The Transcript page's text editor: the programme's words as chips grouped by speaker. Selecting
// words and pressing Delete cuts their media from the timeline, a click on a struck word puts it
// back, a click on another word seeks there, the word at the playhead is lit and scrolled into
// view, and review findings are underlined. The words, the selection and the cuts belong to the
// transcript holders; this view keeps only its layout and the drag.
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <optional>

#include "pyrane/core/cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/transcript/transcript_document_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
class FrameClock;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

class WordMeasure;

namespace detail {
// The chips' canvas, as tall as its layout at the width it is given.
class TranscriptCanvas : public Gtk::DrawingArea {
public:
    explicit TranscriptCanvas(support::EditorContext& context);
    ~TranscriptCanvas() override;

    const DocLayout& layoutNow();
    const DocMetrics& metrics() const { return metrics_; }
    void stateChanged(const bloc::editor::TranscriptEditStatePtr& before, const bloc::editor::TranscriptEditStatePtr& now);
    bool dragging() const { return dragging_; }
    bool takeKey(unsigned keyval, bool repeat);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    void on_realize() override;

private:
    const DocLayout& layoutFor(double width) const;
    void press(std::size_t word, bool shift);

    support::EditorContext& context_;
    DocMetrics metrics_;
    mutable std::unique_ptr<WordMeasure> measure_;
    // Cached per word list and width: a selection or karaoke step lays nothing out again.
    mutable const void* measuredFor_ = nullptr;
    mutable std::vector<double> widths_;
    mutable std::optional<DocLayout> layout_;
    bool dragging_ = false;
};
}  // namespace detail

class TranscriptDocument : public Gtk::Box {
public:
    explicit TranscriptDocument(support::EditorContext& context);
    ~TranscriptDocument() override;

    detail::TranscriptCanvas& canvas() { return canvas_; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }
    Gtk::Label& emptyLabel() { return empty_; }
    // Where the karaoke scroll is heading (tests).
    std::optional<double> scrollTarget() const { return scrollTarget_; }

protected:
    void on_map() override;

private:
    void show(const bloc::editor::TranscriptEditStatePtr& state);
    void scrollToKaraoke(std::size_t word);

    support::EditorContext& context_;
    Gtk::ScrolledWindow scroller_;
    detail::TranscriptCanvas canvas_;
    Gtk::Label empty_;
    bloc::editor::TranscriptEditStatePtr last_;
    std::optional<double> scrollTarget_;
    std::unique_ptr<support::FrameClock> clock_;
    pyrane::core::TimerHandle tween_;
    pyrane::core::Subscription edit_, review_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
