// The clip marker and guide dialogs on the editor's dialog frame. Each answers "apply" or "remove"
// or nothing (Cancel, Escape, a press beside it); the outcome is applied after the dialog closed.
#include "ui/widget/editor/timeline/marker_guide_dialogs.hpp"

#include <gtkmm.h>

#include <charconv>

#include "pyrane/platform/localization.hpp"
#include "ui/support/entry_hint.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/timeline/clip_menus_model.hpp"
#include "ui/widget/editor/timeline/clip_menus_paint.hpp"
#include "ui/widget/editor/timeline/marker_guide_dialogs_model.hpp"
#include "ui/widget/editor/timeline/menu_widgets.hpp"

namespace talvo::ui::editor::timeline {

namespace bt = bloc::editor::timeline;
namespace theme = support::theme;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace {

// The Remove buttons' texts in the tints of the accent and the guides' red that read on a button.
const std::string kFieldCss = std::string("entry { font-size: 13pt; }"
                                          "button.talvo-category { font-size: 13pt; color: #D8D8DC; }") +
                              "button.talvo-remove label { color: " + theme::css(theme::alertText) + "; }" +
                              "button.talvo-guide-remove label { color: " + theme::css(theme::guideText) + "; }" +
                              "menu, .menu { background-color: #1B1B1E; }"
                              "menuitem label { color: #D8D8DC; }";

// The stylesheet is parsed on the first call and the same provider serves each later dialog and
// menu. Only widgets already inside `w` are reached, so call this once the children are in place.
void style(Gtk::Widget& w) {
    static const auto css = cssOf(kFieldCss.c_str());
    styleTree(w, css);
}

// The colour is asked for at each draw and not stored, so a swatch follows a category that changes
// later. Whatever the function captures must live as long as the area can draw.
Gtk::DrawingArea* swatch(std::function<std::uint32_t()> colour) {
    auto* area = Gtk::manage(new Gtk::DrawingArea());
    area->set_size_request(static_cast<int>(kSwatchSize), static_cast<int>(kSwatchSize));
    area->set_valign(Gtk::ALIGN_CENTER);
    area->signal_draw().connect([colour](const Cairo::RefPtr<Cairo::Context>& cr) {
        paintCategorySwatch(cr, 0, 0, colour());
        return true;
    });
    return area;
}

// A text field whose text comes from a project: shown as valid text, the whole of it.
Gtk::Entry* labelField(const std::string& name, const std::string& hint, const std::string& text) {
    auto* entry = Gtk::manage(new Gtk::Entry());
    entry->set_name(name);
    support::showHintWhileEmpty(*entry, hint);
    entry->set_text(shownText(text, std::numeric_limits<std::size_t>::max()));
    entry->set_hexpand(true);
    return entry;
}

// The text goes in as a plain label child, so an underscore in a translation stays an underscore
// and long text is cut instead of widening the button.
Gtk::Button* actionButton(const std::string& name, const std::string& text) {
    auto* b = Gtk::manage(new Gtk::Button());
    b->add(*plainLabel(text));
    b->set_name(name);
    return b;
}

// The category drop-down: a full-width button that opens the six categories; a choice shows at
// once, a menu closed without one keeps the category.
class CategoryPicker : public Gtk::Button {
public:
    // The swatch reads `category_` through `this`, so it needs no update of its own. `label_` is a
    // member and not a managed widget; `refresh` gives it its first text.
    explicit CategoryPicker(MarkerCategory initial) : category_(initial) {
        set_name("marker-category");
        get_style_context()->add_class("talvo-category");
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        row->pack_start(*swatch([this] { return bt::displayColour(category_); }), false, false);
        label_.set_use_underline(false);
        label_.set_xalign(0);
        row->pack_start(label_, true, true);
        add(*row);
        set_hexpand(true);
        refresh();
        signal_clicked().connect([this] { open(); });
    }
    MarkerCategory category() const { return category_; }
    Gtk::Menu* menu() { return menu_.get(); }

private:
    // Call this after each change of `category_`: the label holds a copy of the text, while the
    // swatch only needs a redraw to pick up the new colour.
    void refresh() {
        label_.set_text(tr(bt::labelKey(category_)));
        queue_draw();
    }
    void open() {
        // The popup call returns while the menu is still open, so the menu is kept in a member.
        // Opening again builds a fresh one and destroys the one before.
        menu_ = std::make_unique<Gtk::Menu>();
        menu_->set_name("marker-category-menu");
        for (MarkerCategory c : markerCategories()) {
            auto* item = Gtk::manage(new Gtk::MenuItem());
            auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
            row->pack_start(*swatch([c] { return bt::displayColour(c); }), false, false);
            row->pack_start(*plainLabel(tr(bt::labelKey(c))), true, true);
            item->add(*row);
            item->set_name(std::string(bt::enumName(bt::kMarkerCategoryNames, c)));
            // This runs only when an item is chosen, so closing the menu in another way leaves
            // `category_` as it was. The category is captured by value because the loop variable
            // is gone by then.
            item->signal_activate().connect([this, c] {
                category_ = c;
                refresh();
            });
            menu_->append(*item);
        }
        menu_->show_all();
        // Styled after the items are appended, since the stylesheet is put on the widgets found at
        // this moment.
        style(*menu_);
        // At least as wide as the button it drops from; -1 leaves the height to the content.
        menu_->set_size_request(get_allocated_width(), -1);
        menu_->attach_to_widget(*this);
        menu_->popup_at_widget(this, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
    }
    MarkerCategory category_;
    Gtk::Label label_;
    std::unique_ptr<Gtk::Menu> menu_;
};

// The layer gives its first control the focus once shown; the text field takes it after that.
void focusWhenShown(Gtk::Entry& field) {
    // The grab waits for an idle turn after mapping, so that it comes after the layer's own choice
    // of focus. Grabbing directly here could be undone by it.
    field.signal_map().connect([&field] {
        // Tracked: the idle call goes with the field.
        Glib::signal_idle().connect_once(sigc::mem_fun(field, &Gtk::Widget::grab_focus));
    });
}

// What a dialog's fields hold when it answers; read after it closed.
struct Fields {
    MarkerCategory category = MarkerCategory::general;
    std::string text;
};

}  // namespace

// Reads the starting values, builds the dialog, waits for its answer and then applies it. `clipId`
// is taken by value because the coroutine outlives the caller's argument; `context` is a reference
// and must stay alive until the task completes.
Task<> showClipMarkerDialog(support::EditorContext& context, std::string clipId, std::optional<std::int64_t> index,
                            std::optional<double> position) {
    const MarkerDialogArgs args{std::move(clipId), index, position};
    const MarkerDialogStart start = markerDialogStart(context.holders.timeline().current(), args);
    // Shared between this coroutine and the button handlers: the handlers write it while the
    // widgets exist, and the coroutine reads it after they are gone. It starts with the marker's
    // own values.
    auto fields = std::make_shared<Fields>();
    fields->category = start.category;
    fields->text = start.label;
    auto showing = context.modals.show<DialogOutcome>([&](support::Modal<DialogOutcome> modal) {
        auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
        body->set_name("marker-dialog");
        auto* picker = Gtk::manage(new CategoryPicker(start.category));
        auto* field = labelField("marker-label", tr("marker_label"), start.label);
        body->pack_start(*picker, false, false);
        body->pack_start(*field, false, false);
        // The fields are read as the dialog answers, while its widgets still exist.
        auto answer = [modal, fields, picker, field](DialogOutcome outcome) {
            fields->category = picker->category();
            fields->text = field->get_text();
            // Answer last: the code that waits may go on from here, and it reads the fields
            // written above.
            modal.answer(outcome);
        };
        // Enter in the text field does the same as the Apply button.
        field->signal_activate().connect([answer] { answer(DialogOutcome::apply); });
        std::vector<Gtk::Widget*> actions;
        // Only an edit has a marker to remove. The button comes first in the row, before Cancel
        // and Apply.
        if (start.removable) {
            auto* remove = actionButton("marker-remove", tr("marker_remove"));
            remove->get_style_context()->add_class("talvo-remove");
            remove->signal_clicked().connect([answer] { answer(DialogOutcome::remove); });
            actions.push_back(remove);
        }
        auto* cancel = actionButton("marker-cancel", tr("export_cancel"));
        // Cancel bypasses `answer`, so the fields are not read and the outcome stays empty, which
        // the apply step takes as "change nothing".
        cancel->signal_clicked().connect([modal] { modal.cancel(); });
        auto* apply = actionButton("marker-apply", tr("title_apply"));
        apply->get_style_context()->add_class("suggested-action");
        apply->signal_clicked().connect([answer] { answer(DialogOutcome::apply); });
        actions.push_back(cancel);
        actions.push_back(apply);
        // The buttons go to the frame apart from the body, so styling the body would not reach
        // them.
        for (auto* a : actions) style(*a);
        style(*body);
        focusWhenShown(*field);
        EditorDialog frame;
        frame.title = tr(start.titleKey);
        frame.content = dialogWidth(DialogWidth{360}, body);
        frame.actions = actions;
        return frame.build();
    });
    // From here on the widgets must not be touched; only `args`, `fields` and the outcome are
    // used. The timeline is fetched again from the context and not kept across the wait.
    const auto outcome = co_await showing;
    applyMarkerDialog(context.holders.timeline(), args, outcome, fields->category, fields->text);
}

// Works like the marker dialog, with a label as its only field. The position identifies the guide
// from the lookup here to the final rename or removal.
Task<> editGuideDialog(support::EditorContext& context, double position) {
    std::string label;
    // The position is compared exactly, with no tolerance: 2.5 finds a guide at 2.5 but not one at
    // 2.5001. The first match fills the field; without a match it starts empty.
    for (const auto& g : *context.holders.timeline().current().guides)
        if (g->position == position) {
            label = g->label;
            break;
        }
    auto fields = std::make_shared<Fields>();
    auto showing = context.modals.show<DialogOutcome>([&](support::Modal<DialogOutcome> modal) {
        auto* field = labelField("guide-label", tr("guide_label"), label);
        auto answer = [modal, fields, field](DialogOutcome outcome) {
            // The text is copied out before the answer, as the field may be gone once the dialog
            // closes.
            fields->text = field->get_text();
            modal.answer(outcome);
        };
        field->signal_activate().connect([answer] { answer(DialogOutcome::apply); });
        auto* remove = actionButton("guide-remove", tr("guide_remove"));
        remove->get_style_context()->add_class("talvo-guide-remove");
        remove->signal_clicked().connect([answer] { answer(DialogOutcome::remove); });
        auto* cancel = actionButton("guide-cancel", tr("export_cancel"));
        cancel->signal_clicked().connect([modal] { modal.cancel(); });
        auto* apply = actionButton("guide-apply", tr("title_apply"));
        apply->get_style_context()->add_class("suggested-action");
        apply->signal_clicked().connect([answer] { answer(DialogOutcome::apply); });
        // There is no box around these widgets yet, so each is styled by itself. The list names
        // its type because the pointers are of different classes.
        for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{field, remove, cancel, apply}) style(*w);
        focusWhenShown(*field);
        EditorDialog frame;
        frame.title = tr("guide_edit");
        frame.content = dialogWidth(DialogWidth{360}, field);
        frame.actions = {remove, cancel, apply};
        return frame.build();
    });
    const auto outcome = co_await showing;
    applyGuideDialog(context.holders.timeline(), position, outcome, fields->text);
}

// Wraps the hook that is set at the time of the call and keeps a copy of it for other dialog
// names. Install it after the hook it should pass on to; assigning `openDialogFor` later would
// drop this one.
void installGuideDialogHook(support::EditorHooks& hooks) {
    auto previous = hooks.openDialogFor;
    hooks.openDialogFor = [previous](support::EditorContext& context, std::string_view dialog, const std::string& id) {
        if (dialog == "guide") {
            double position = 0;
            const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), position);
            // The whole id must be a number: "2.5" opens the dialog, while "2.5s" or an empty id
            // does nothing. Such an id is not passed to the previous hook either.
            if (error != std::errc() || end != id.data() + id.size()) return;
            auto editing = editGuideDialog(context, position);
            // This hook cannot wait for the task, so the completion callback holds a copy of its
            // handle, reads the error and drops it.
            editing.onComplete([editing] { (void)editing.error(); });
            return;
        }
        if (previous) previous(context, dialog, id);
    };
}

}  // namespace talvo::ui::editor::timeline
