/*
 * Shows an editor panel in a modal sheet at the bottom of the window and finishes once that modal
 * closes. The overload taking an editor context only looks up the modal host and window height,
 * then hands over to the coroutine overload. That one fixes the sheet's height, gives the host a
 * callback that builds the title row and the caller's panel, and waits. The close button answers
 * the modal, which ends the wait.
 */
#include "ui/widget/editor/shell/editor_panel_sheet.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/theme.hpp"

namespace talvo::ui::widget::editor {

namespace theme = support::theme;

namespace {

// The sheet's title row: the title, cut with an ellipsis, and the close button at its right.
class SheetHandle : public Gtk::Box {
public:
    // The width of -1 leaves the row's width to its parent and fixes only the minimum height. The
    // title takes all spare space, so a long one is cut before it can push the close button out.
    SheetHandle(const std::string& title, std::function<void()> onClose)
        : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), onClose_(std::move(onClose)) {
        set_name("sheet-handle");
        set_size_request(-1, static_cast<int>(kSheetHandleHeight));
        title_.set_text(title);
        title_.set_ellipsize(Pango::ELLIPSIZE_END);
        title_.set_xalign(0);
        title_.set_margin_start(16);
        title_.set_name("sheet-title");
        close_.set_name("sheet-close");
        close_.set_relief(Gtk::RELIEF_NONE);
        close_.set_focus_on_click(false);
        close_.set_tooltip_text(pyrane::platform::tr("dialog_close"));
        close_.set_valign(Gtk::ALIGN_CENTER);
        close_.set_margin_end(8);
        icon_.set_size_request(18, 18);
        icon_.signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
            support::paintIcon(cr, support::icons::close, 18, theme::grey, 0, 0);
            return true;
        });
        close_.add(icon_);
        close_.signal_clicked().connect([this] {
            // Calling an empty std::function throws, so a handle made without an action just
            // ignores the click.
            if (onClose_) onClose_();
        });
        pack_start(title_, true, true);
        pack_end(close_, false, false);
    }

private:
    std::function<void()> onClose_;
    Gtk::Label title_;
    Gtk::Button close_;
    Gtk::DrawingArea icon_;
};

}  // namespace

pyrane::core::Task<> showEditorPanelSheet(support::EditorContext& context, std::string title,
                                          std::function<Gtk::Widget*(double availableHeight)> builder,
                                          double heightFraction) {
    // Without a window the height is 0, which panelSheetHeight turns into its 160 px minimum.
    double windowHeight = context.window ? context.window->get_allocated_height() : 0;
    return showEditorPanelSheet(context.modals, windowHeight, std::move(title), std::move(builder), heightFraction);
}

// In a 1000 px window at fraction 0.72 the sheet is 720 px high and the builder is offered 720 -
// 44 = 676 px.
pyrane::core::Task<> showEditorPanelSheet(support::ModalHost& modals, double windowHeight, std::string title,
                                          std::function<Gtk::Widget*(double availableHeight)> builder,
                                          double heightFraction) {
    // The desktop window has no system bars inside it: its top inset is 0.
    double height = panelSheetHeight(heightFraction, windowHeight, 0);
    // The references captured here point at this coroutine's own parameters and locals. They live
    // in its frame, so they stay valid while it is suspended below.
    auto build = [&](support::Modal<bool> modal) -> std::unique_ptr<Gtk::Widget> {
        auto sheet = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
        sheet->set_name("panel-sheet");
        sheet->set_size_request(-1, static_cast<int>(height));
        sheet->set_valign(Gtk::ALIGN_END);
        auto css = Gtk::CssProvider::create();
        // A provider added to one style context styles that widget alone, so the panel inside
        // keeps its own look. Only the top corners are rounded.
        css->load_from_data("box#panel-sheet { background-color: " + theme::css(theme::dialogSurface) +
                            "; border-radius: " + std::to_string(static_cast<int>(kSheetCorner)) + "px " +
                            std::to_string(static_cast<int>(kSheetCorner)) + "px 0 0; }");
        sheet->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The handle outlives this call, so it keeps its own copy of `modal`.
        sheet->pack_start(*Gtk::manage(new SheetHandle(title, [modal] { modal.answer(true); })), false, false);
        if (builder) {
            // A builder that returns null leaves a sheet with only its title row.
            if (auto* panel = builder(std::max(0.0, height - kSheetHandleHeight))) sheet->pack_start(*panel, true, true);
        }
        sheet->show_all();
        return sheet;
    };
    support::ModalOptions options;
    options.kind = support::ModalKind::sheet;
    options.dismissible = true;
    auto closed = modals.show<bool>(build, options);
    // The answer is dropped, so callers learn that the sheet closed but not how.
    co_await closed;
}

}  // namespace talvo::ui::widget::editor
