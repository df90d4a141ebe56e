/*
 * Offers title texts taken from the transcript, lets the user pick or type one, and puts it on the
 * timeline either directly or after a pass through the title editor. showTitleGenDialog() fills a
 * model from the current transcript and playhead and hands it to the view inside a modal. The view
 * writes each input to the model and draws from it: build() remakes the content and buttons for
 * the model's state, while refresh() only updates the marks and button sensitivity. Work that
 * finishes later checks a life token before it touches the view.
 */
#include "ui/widget/editor/dialogs/titles/title_gen_dialog.hpp"

#include <gtkmm.h>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/life_token.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/titles/title_editor_dialog.hpp"
#include "ui/widget/editor/dialogs/titles/title_gen_dialog_model.hpp"

namespace talvo::ui::editor {

using pyrane::core::Task;
using pyrane::platform::tr;

namespace {

// Makes a left-aligned, wrapping label that its container will own. The string is set as plain
// text, so "<" or "&" in it shows literally. A null class or name is skipped.
Gtk::Label* text(const std::string& s, const char* cssClass, const char* name = nullptr) {
    auto* l = Gtk::manage(new Gtk::Label());
    l->set_text(s);
    l->set_xalign(0);
    l->set_line_wrap(true);
    if (cssClass) l->get_style_context()->add_class(cssClass);
    if (name) l->set_name(name);
    return l;
}

// The dialog's content together with its button row. The row is a separate box that the dialog
// frame places, so build() has to empty and refill both.
class TitleGenView : public Gtk::Box {
public:
    TitleGenView(support::EditorContext& context, TitleGenModel model, support::Modal<bool> modal)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), context_(context), model_(std::move(model)), modal_(modal) {
        set_name("title-gen");
        field_.set_name("titlegen-text");
        // The text is set before the handler is connected, so the starting value does not trigger
        // refresh() before build() has made anything.
        field_.set_text(model_.text);
        field_.signal_changed().connect([this] {
            model_.text = field_.get_text();
            refresh();
        });
        atPlayhead_.set_name("titlegen-at-playhead");
        atPlayhead_.set_active(model_.atPlayhead);
        atPlayhead_.signal_toggled().connect([this] { model_.atPlayhead = atPlayhead_.get_active(); });
        build();
    }
    // Turns off the idle rebuild and the editor callback, both of which hold a bare pointer to
    // this view.
    ~TitleGenView() override { life_.end(); }

    // The actions for the current state; rebuilt with the content.
    Gtk::Box* actions() { return actions_; }

private:
    void build() {
        for (auto* child : get_children()) remove(*child);
        // Only the row's children go. The box itself must stay, as the dialog frame holds the
        // pointer it got from actions().
        for (auto* child : actions_->get_children()) actions_->remove(*child);
        // These pointers refer to widgets just removed. They are cleared so that refresh() cannot
        // reach them when the new state has no suggestions or no add buttons.
        marks_.clear();
        add_ = style_ = nullptr;
        switch (model_.shows()) {
            case TitleGenShows::empty: pack_start(*text(tr("titlegen_empty"), "dim-label", "titlegen-empty"), false, false); break;
            case TitleGenShows::done: pack_start(*text(tr("titlegen_done"), nullptr, "titlegen-done"), false, false); break;
            case TitleGenShows::none: pack_start(*text(tr("titlegen_none"), "dim-label", "titlegen-none"), false, false); break;
            case TitleGenShows::choosing: choosing(); break;
        }
        // The "none" state is not among these, so it keeps Cancel, Style and Add like the choosing
        // state, with canAdd() deciding whether the last two respond.
        const bool closeOnly = model_.shows() == TitleGenShows::empty || model_.shows() == TitleGenShows::done;
        if (closeOnly) {
            // Text buttons: Close in the accent colour, Cancel in the secondary one.
            auto* close = aiClose([this] { modal_.answer(true); });
            close->set_name("titlegen-close");
            actions_->pack_start(*close, false, false);
        } else {
            auto* cancel = aiCancel([this] { modal_.cancel(); });
            cancel->set_name("titlegen-cancel");
            style_ = Gtk::manage(new Gtk::Button(tr("titlegen_style")));
            style_->set_name("titlegen-style");
            style_->set_relief(Gtk::RELIEF_NONE);
            style_->get_style_context()->add_class("destructive-action");
            style_->signal_clicked().connect([this] { styleAndAdd(); });
            add_ = Gtk::manage(new Gtk::Button(tr("titlegen_add")));
            add_->set_name("titlegen-add");
            add_->get_style_context()->add_class("suggested-action");
            add_->signal_clicked().connect([this] {
                // The timeline changes at once; only the redraw waits, because build() removes the
                // very button whose click is being handled.
                model_.add(context_.holders.timeline());
                rebuildSoon();
            });
            actions_->pack_start(*cancel, false, false);
            actions_->pack_start(*style_, false, false);
            actions_->pack_start(*add_, false, false);
        }
        show_all();
        actions_->show_all();
        // Comes last because the new marks have no icon yet and the new buttons start out
        // sensitive whatever the text is.
        refresh();
    }

    void choosing() {
        pack_start(*text(tr("titlegen_pick"), "talvo-slider-label"), false, false);
        const auto& suggestions = model_.suggestions();
        for (std::size_t i = 0; i < suggestions.size(); ++i) {
            auto* row = Gtk::manage(new Gtk::Button());
            row->set_relief(Gtk::RELIEF_NONE);
            row->set_name("titlegen-suggestion-" + std::to_string(i));
            auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
            auto* mark = Gtk::manage(new Gtk::Image());
            // Pushed in suggestion order, so marks_[i] belongs to suggestion i, which refresh()
            // relies on.
            marks_.push_back(mark);
            box->pack_start(*mark, false, false);
            auto* label = Gtk::manage(new Gtk::Label());
            label->set_text(suggestions[i]);
            label->set_xalign(0);
            label->set_line_wrap(true);
            box->pack_start(*label, true, true);
            row->add(*box);
            // The click only changes the entry. The entry's change handler then stores the text in
            // the model and moves the mark, so picking and typing take the same path.
            row->signal_clicked().connect([this, i] { field_.set_text(model_.suggestions()[i]); });
            pack_start(*row, false, false);
        }
        auto* caption = text(tr("titlegen_text"), "talvo-slider-label");
        caption->set_margin_top(6);
        pack_start(*caption, false, false);
        pack_start(field_, false, false);
        auto* tile = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
        atPlayhead_.set_label(tr("titlegen_at_playhead", {formatTimecode(model_.playhead())}));
        tile->pack_start(atPlayhead_, false, false);
        auto* hint = text(tr("titlegen_at_playhead_hint"), "talvo-slider-label");
        hint->set_margin_start(26);
        tile->pack_start(*hint, false, false);
        pack_start(*tile, false, false);
    }

    // The marks are plain images drawn to look like radio buttons, so they have no state of their
    // own and are set again from the model after each text change. The null checks cover the
    // states that show only Close.
    void refresh() {
        for (std::size_t i = 0; i < marks_.size(); ++i)
            marks_[i]->set_from_icon_name(model_.marked(i) ? "radio-checked-symbolic" : "radio-symbolic",
                                          Gtk::ICON_SIZE_BUTTON);
        const bool can = model_.canAdd();
        if (add_) add_->set_sensitive(can);
        if (style_) style_->set_sensitive(can);
    }

    // After the pressed button's handler: the buttons are rebuilt.
    void rebuildSoon() {
        // The dialog may close before the idle call runs, so the watch is tested before build()
        // uses this view.
        Glib::signal_idle().connect_once([this, watch = life_.watch()] {
            if (watch) build();
        });
    }

    void styleAndAdd() {
        auto t = model_.trimmedText();
        // Without this check, text made only of blanks would open the editor on an empty title.
        if (t.empty()) return;
        // The editor opens as a layer above this dialog.
        auto editing = TitleEditorDialog::show(context_, defaultTitle(std::move(t)));
        editing.onComplete([this, editing, watch = life_.watch()] {
            // The order matters: the watch shows that this view still exists, and only then may
            // modal_ be read. An empty result means the editor was cancelled, which leaves this
            // dialog and its text as they were.
            if (!watch || !modal_.open() || editing.failed() || !editing.result()) return;
            model_.addStyled(context_.holders.timeline(), *editing.result());
            build();
        });
    }

    // Held by reference, so the context must outlive the view.
    support::EditorContext& context_;
    TitleGenModel model_;
    support::Modal<bool> modal_;
    Gtk::Entry field_;
    Gtk::CheckButton atPlayhead_;
    std::vector<Gtk::Image*> marks_;
    Gtk::Button *add_ = nullptr, *style_ = nullptr;
    // Created by the initialiser, before the constructor body runs, because build() fills it from
    // there.
    Gtk::Box* actions_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    support::LifeToken life_;
};

}  // namespace

Task<> showTitleGenDialog(support::EditorContext& context) {
    // A null transcript state is treated as an empty list of segments.
    const auto segments = context.holders.transcript().state();
    // The playhead is taken once, at opening.
    TitleGenModel model(segments ? *segments : std::vector<bloc::editor::TranscriptSegment>{},
                        playheadSeconds(context.holders.playback().state()));
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        // The model is moved into the view, so this builder can serve only one run. What it
        // captures by reference lives in the coroutine's frame, which lasts until the wait below
        // ends.
        auto* view = Gtk::manage(new TitleGenView(context, std::move(model), modal));
        EditorDialog frame;
        frame.title = tr("titlegen_title");
        frame.content = dialogWidth(DialogWidth{460}, view);
        frame.actions = {view->actions()};
        return frame.build();
    });
    // The answer is not read, so Close and Cancel end the task alike; titles were already added
    // while the dialog was open.
    co_await showing;
}

}  // namespace talvo::ui::editor
