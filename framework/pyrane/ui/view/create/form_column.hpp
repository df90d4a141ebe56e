#pragma once
// The column of a form page (creation and update): the gradient heading, one editor per property
// handler in the form's order, then the page's button. At most 800 wide, narrower with the window.
#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "pyrane/core/provider.hpp"
#include "pyrane/model/handlers.hpp"
#include "pyrane/ui/widget/decorations.hpp"

namespace pyrane::ui {

class FormColumn : public WidthBox {
public:
    static constexpr int kWidth = 800;
    // The handlers are kept: their editors write through them for the column's life.
    FormColumn(const core::Context& context, const std::string& headingKey, std::vector<model::PropertyHandler> handlers,
               const std::string& buttonKey, std::function<void()> onPress);
    // Runs every editor's check (each shows its own message); true when all pass.
    bool validate();
    Gtk::Button& button() { return button_; }
    // The editors in the form's order.
    const std::vector<Gtk::Widget*>& rows() const { return rows_; }

private:
    std::vector<model::PropertyHandler> handlers_;
    std::vector<Gtk::Widget*> rows_;
    std::vector<std::function<bool()>> checks_;
    Gtk::Button button_;
};

// The heading of a form page: large, bold, shaded left to right from indigo to light blue.
Gtk::Widget* gradientHeading(const std::string& key);

}  // namespace pyrane::ui
