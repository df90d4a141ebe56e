#pragma once
// The application's name as a word mark in the brand face.
#include <gtkmm/drawingarea.h>

#include <string>

namespace talvo::ui::widget::branding {

class AppWordmark : public Gtk::DrawingArea {
public:
    explicit AppWordmark(double size);
    // Fitted: asks for no width of its own and scales down (never up) to the space it is given.
    void setFitted(bool fitted);
    // The catalogue's name in capitals.
    const std::string& text() const { return text_; }
    double size() const { return size_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

private:
    void measure();

    double size_;
    std::string text_;
    bool fitted_ = false;
};

}  // namespace talvo::ui::widget::branding
