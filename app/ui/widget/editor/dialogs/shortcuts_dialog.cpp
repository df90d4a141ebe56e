/*
 * Lists the keyboard shortcuts in a modal dialog with a single Close button. It turns each entry
 * of shortcutRows() into a row of two labels, keys on the left and description on the right, and
 * hands the column to the shared dialog frame. Nothing can be edited, so closing simply ends the
 * awaited modal.
 */
#include "ui/widget/editor/dialogs/shortcuts_dialog.hpp"

#include <gtkmm.h>

#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/dialogs/dialog_text.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/shortcuts_dialog_model.hpp"

namespace talvo::ui::editor {

namespace theme = support::theme;
using pyrane::platform::tr;

namespace {

constexpr int kWidth = 560;
// Full width of the key column, with the gap included.
constexpr int kKeyColumn = 190;
constexpr int kColumnGap = 8;
constexpr int kRowPadding = 3;
constexpr double kTextPx = 11;

}  // namespace

pyrane::core::Task<> showShortcutsDialog(support::EditorContext& context) {
    // The builder captures nothing: the rows come from a fixed table, and the modal arrives as its
    // argument.
    auto showing = context.modals.show<bool>([](support::Modal<bool> modal) {
        auto* rows = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
        rows->set_name("shortcut-rows");
        for (const auto& shortcut : shortcutRows()) {
            auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
            row->set_name("shortcut-row");
            row->set_margin_top(kRowPadding);
            row->set_margin_bottom(kRowPadding);
            auto* keys = dialogs::plainLabel(std::string(shortcut.keys),
                                             {.px = kTextPx, .argb = theme::selectionBlueText, .monospace = true});
            keys->set_name("shortcut-keys");
            // The column keeps a gap before the description, so long keys never touch it.
            keys->set_size_request(kKeyColumn - kColumnGap, -1);
            // Request and margin add up to the column width, 182 + 8 = 190, so the descriptions
            // start at the same place in each row.
            keys->set_margin_end(kColumnGap);
            keys->set_line_wrap(true);
            // Keeps the label's natural width tiny, so the size request decides the column's
            // width. Long entries such as the one for copying and pasting effects then wrap
            // instead of pushing their description to the right.
            keys->set_max_width_chars(1);
            auto* description = dialogs::plainLabel(std::string(shortcut.description), {.px = kTextPx, .argb = theme::grey});
            description->set_name("shortcut-description");
            description->set_line_wrap(true);
            description->set_hexpand(true);
            row->pack_start(*keys, false, false);
            // Takes all the width the key column leaves over, and wraps within it.
            row->pack_start(*description, true, true);
            rows->pack_start(*row, false, false);
        }
        auto* close = Gtk::manage(new Gtk::Button(tr("dialog_close")));
        close->set_name("shortcuts-close");
        close->get_style_context()->add_class("flat");
        // The modal is captured by value, because the handler runs long after the builder has
        // returned.
        close->signal_clicked().connect([modal] { modal.cancel(); });
        EditorDialog dialog;
        dialog.title = tr("menu_shortcuts");
        dialog.content = dialogWidth(DialogWidth{kWidth}, rows);
        dialog.actions = {close};
        return dialog.build();
    });
    // The result is dropped; the await only makes the caller's task last until the dialog is gone.
    co_await showing;
}

}  // namespace talvo::ui::editor
