#pragma once
// The frame every editor dialog shares (title, content, actions at the bottom right on the dark
// dialog surface) and its small parts: the width rule, the labelled slider row, the media file
// question and the "mm:ss" time text. Dialogs open through the editor's ModalHost.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"
#include "ui/widget/editor/dialogs/editor_dialog_model.hpp"

namespace Gtk {
class ScrolledWindow;
class Widget;
}
namespace talvo::ui::support {
class FilePicker;
}

namespace talvo::ui::editor {

// The frame's five parts, fixed when it is built. Widgets handed in are owned by the frame once
// built (pass Gtk::manage'd ones). The frame stays 48 px clear of the window's top and bottom
// edges: a body that scrolls gives up the height it would need beyond that.
struct EditorDialog {
    std::optional<std::string> title;   // one line of 15-px light grey, cut with an ellipsis
    Gtk::Widget* titleView = nullptr;   // shown instead of the title text when given
    Gtk::Widget* content = nullptr;     // required
    // In a row at the bottom right, the emphasised one last; wrapped onto more lines where they
    // would be wider than the content, which alone gives the dialog its width.
    std::vector<Gtk::Widget*> actions;
    // The actions stand in one row even where they are wider than the content: the dialog widens
    // to them, as far as the window allows, and the content takes the width.
    bool actionsInOneRow = false;
    bool scrollable = false;            // the whole body scrolls when taller than the window

    std::unique_ptr<Gtk::Widget> build() const;
};

// `content` at the width (and, when asked, the height) the window allows; follows the window as
// it is resized. The result is Gtk::manage'd.
Gtk::Widget* dialogWidth(const DialogWidth& size, Gtk::Widget* content);

// A label row (label left, caller-formatted value right) over a slider on min..max that calls
// `onChange` with every new value while dragged or clicked, snapping to `divisions` equal steps
// when given. The slider shows the value it is given: the caller keeps the value and calls
// `setLabelledSlider`. The result is Gtk::manage'd.
Gtk::Widget* labelledSlider(const std::string& label, const std::string& valueText,
                            std::function<void(double)> onChange, double value, double min, double max,
                            std::optional<int> divisions = std::nullopt);
void setLabelledSlider(Gtk::Widget& slider, double value, const std::string& valueText);
// The wheel over `slider` scrolls the body it sits in and never changes its value.
void wheelScrollsBody(Gtk::Widget& slider);
// A dialog body that scrolls up and down, its bar beside the body and never over its right edge.
void scrollBesideBody(Gtk::ScrolledWindow& scroll);


}  // namespace talvo::ui::editor
