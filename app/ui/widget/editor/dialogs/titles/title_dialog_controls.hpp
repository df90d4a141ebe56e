#pragma once
// Widgets of the small controls the title and subtitle dialogs share: a swatch row and the square
// style toggle. Both hold no value of their own: the dialog hands in what they show.
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/widget/editor/dialogs/dialog_swatches_paint.hpp"

namespace talvo::ui::editor {

// A caption in the dialogs' small secondary text (plain text).
Gtk::Label* dialogCaption(const std::string& text);

class SwatchRow : public Gtk::DrawingArea {
public:
    SwatchRow(std::vector<std::uint32_t> colours, std::function<void(std::uint32_t)> picked);
    void setSelected(std::optional<std::uint32_t> colour);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_release_event(GdkEventButton* event) override;

private:
    std::vector<std::uint32_t> colours_;
    std::function<void(std::uint32_t)> picked_;
    std::optional<std::uint32_t> selected_;
};

class StyleToggle : public Gtk::DrawingArea {
public:
    StyleToggle(StyleToggleLook look, std::function<void()> tapped);
    void setActive(bool active);
    bool active() const { return look_.active; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_release_event(GdkEventButton* event) override;

private:
    StyleToggleLook look_;
    std::function<void()> tapped_;
};

}  // namespace talvo::ui::editor
