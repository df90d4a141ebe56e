/*
 * Lets the user draw on a picture of a widget and submit it with a text. Opening the panel renders
 * the target into a snapshot, pointer events add strokes to the sketch, and submitting passes the
 * text and the combined PNG to the callback given to open. Strokes are stored in snapshot pixels,
 * so one paint routine serves both the scaled canvas and the full-size image.
 */
#include "pyrane/ui/feedback.hpp"

#include "pyrane/ui/dialog.hpp"

namespace pyrane::ui {

void FeedbackSketch::paint(const Cairo::RefPtr<Cairo::Context>& cr) const {
    cr->save();
    cr->set_source_rgb(0.9, 0.1, 0.1);
    cr->set_line_width(4);
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    for (const auto& stroke : strokes_) {
        if (stroke.empty()) continue;
        cr->move_to(stroke[0].x, stroke[0].y);
        for (const auto& p : stroke) cr->line_to(p.x, p.y);
        // A press without motion leaves one point; the extra 0.1 gives it a short length, and the
        // round caps make it a dot.
        if (stroke.size() == 1) cr->line_to(stroke[0].x + 0.1, stroke[0].y);
        cr->stroke();
    }
    cr->restore();
}

FeedbackPanel::FeedbackPanel() {
    get_style_context()->add_class("pyrane-feedback");
    canvas_.set_hexpand(true);
    canvas_.set_vexpand(true);
    // A drawing area does not get button events unless asked. Motion is requested only while the
    // first button is down, so plain hovering adds no points.
    canvas_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
    canvas_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        if (snapshot_) {
            // The snapshot fills the canvas; strokes are kept in snapshot pixels.
            double sx = double(canvas_.get_allocated_width()) / std::max(1, snapshot_->get_width());
            double sy = double(canvas_.get_allocated_height()) / std::max(1, snapshot_->get_height());
            // Applied before both paints, so picture and strokes shrink or grow together.
            cr->scale(sx, sy);
            cr->set_source(snapshot_, 0, 0);
            cr->paint();
        }
        sketch_.paint(cr);
        return true;
    });
    // Reverses the scaling of the draw handler. With a snapshot 800 wide on a canvas 400 wide, a
    // press at x 100 is stored as 100 * 800 / 400 = 200, and drawing at scale 0.5 puts it back at
    // 100. Without a snapshot the point is unchanged.
    auto toSnapshot = [this](double x, double y) {
        double w = std::max(1, canvas_.get_allocated_width()), h = std::max(1, canvas_.get_allocated_height());
        double sw = snapshot_ ? snapshot_->get_width() : w, sh = snapshot_ ? snapshot_->get_height() : h;
        return FeedbackSketch::Point{x * sw / w, y * sh / h};
    };
    canvas_.signal_button_press_event().connect([this, toSnapshot](GdkEventButton* e) {
        auto p = toSnapshot(e->x, e->y);
        sketch_.begin(p.x, p.y);
        canvas_.queue_draw();
        return true;
    });
    canvas_.signal_motion_notify_event().connect([this, toSnapshot](GdkEventMotion* e) {
        auto p = toSnapshot(e->x, e->y);
        sketch_.extend(p.x, p.y);
        canvas_.queue_draw();
        return true;
    });
    text_.set_placeholder_text(ui::text("send-us-your-feedback"));
    text_.set_hexpand(true);
    submit_.set_label(ui::text("submit"));
    close_.set_label(ui::text("close"));
    submit_.signal_clicked().connect([this] {
        if (onSubmit_) onSubmit_(service::Feedback{std::string(text_.get_text()), pngBytes(), std::nullopt});
    });
    close_.signal_clicked().connect([this] { close(); });
    row_.pack_start(text_, true, true);
    row_.pack_start(submit_, false, false);
    row_.pack_start(close_, false, false);
    column_.set_border_width(12);
    column_.pack_start(canvas_, true, true);
    column_.pack_start(row_, false, false);
    add(column_);
    // Keeps the panel hidden when a parent calls show_all. The children are shown here once,
    // because the show() in open does not reach them.
    set_no_show_all(true);
    column_.show_all();
}

void FeedbackPanel::open(Gtk::Widget& target, Submit onSubmit) {
    int w = std::max(1, target.get_allocated_width()), h = std::max(1, target.get_allocated_height());
    snapshot_ = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
    auto cr = Cairo::Context::create(snapshot_);
    // Rendered before show(), so a closed panel inside the target does not appear in its own
    // picture.
    gtk_widget_draw(target.gobj(), cr->cobj());
    snapshot_->flush();
    sketch_.clear();
    text_.set_text("");
    onSubmit_ = std::move(onSubmit);
    show();
    canvas_.queue_draw();
}

void FeedbackPanel::close() {
    hide();
    // Releases whatever the callback holds. The snapshot and strokes stay until the next open, so
    // pngBytes still answers after closing.
    onSubmit_ = nullptr;
}

// Draws onto a separate surface, which leaves the snapshot without strokes and lets repeated calls
// give the same picture. Before the first open the result is empty.
std::string FeedbackPanel::pngBytes() const {
    if (!snapshot_) return {};
    auto out = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, snapshot_->get_width(), snapshot_->get_height());
    auto cr = Cairo::Context::create(out);
    cr->set_source(snapshot_, 0, 0);
    cr->paint();
    sketch_.paint(cr);
    out->flush();
    std::string bytes;
    // Cairo delivers the PNG in several chunks, so each is appended.
    out->write_to_png_stream([&bytes](const unsigned char* data, unsigned int length) {
        bytes.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    });
    return bytes;
}

}  // namespace pyrane::ui
