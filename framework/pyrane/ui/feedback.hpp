#pragma once
// The feedback panel: a layer over the window with a snapshot of the screen to draw on and a text;
// it hands back the text and the drawing as PNG bytes.
#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "pyrane/service/resources.hpp"

namespace pyrane::ui {

// The pointer strokes drawn on the snapshot, in snapshot pixels.
class FeedbackSketch {
public:
    struct Point {
        double x, y;
    };
    void begin(double x, double y) { strokes_.push_back(std::vector<Point>{Point{x, y}}); }
    void extend(double x, double y) {
        if (!strokes_.empty()) strokes_.back().push_back({x, y});
    }
    const std::vector<std::vector<Point>>& strokes() const { return strokes_; }
    void clear() { strokes_.clear(); }
    // Draws the strokes in the panel's pen.
    void paint(const Cairo::RefPtr<Cairo::Context>& cr) const;

private:
    std::vector<std::vector<Point>> strokes_;
};

class FeedbackPanel : public Gtk::EventBox {
public:
    using Submit = std::function<void(service::Feedback)>;
    FeedbackPanel();
    // Takes a snapshot of `target` and opens in drawing mode.
    void open(Gtk::Widget& target, Submit onSubmit);
    void close();
    bool isOpen() const { return get_visible(); }
    // The snapshot with the strokes, as PNG bytes.
    std::string pngBytes() const;
    FeedbackSketch& sketch() { return sketch_; }
    Gtk::DrawingArea& canvas() { return canvas_; }
    Gtk::Entry& text() { return text_; }
    Gtk::Button& submitButton() { return submit_; }

private:
    Cairo::RefPtr<Cairo::ImageSurface> snapshot_;
    FeedbackSketch sketch_;
    Submit onSubmit_;
    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 8};
    Gtk::DrawingArea canvas_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Entry text_;
    Gtk::Button submit_;
    Gtk::Button close_;
};

}  // namespace pyrane::ui
