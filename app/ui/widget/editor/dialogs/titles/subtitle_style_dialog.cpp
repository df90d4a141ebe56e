/*
 * Builds two subtitle forms, one for the project style and one for a single cue, and shows each as
 * a modal dialog. Both embed the same set of controls, which reach the form's working copy through
 * a table of callbacks: a press runs a setter, then changed, then the form's refresh, which
 * redraws the widgets from the copy. The holders are written when an action button such as save or
 * apply is pressed, while undo and redo in the style form step the holder at once and reload the
 * copy. The rows must be built before the first refresh, which follows pointers they fill.
 */
#include "ui/widget/editor/dialogs/titles/subtitle_style_dialog.hpp"

#include <gtkmm.h>

#include <cmath>

#include "bloc/editor/subtitles.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/titles/cue_editor_dialog_model.hpp"
#include "ui/widget/editor/dialogs/titles/title_dialog_controls.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/titles/subtitle_style_dialog_model.hpp"

namespace talvo::ui::editor {

using bloc::editor::SubtitlePosition;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace {

Gtk::Label* caption(const std::string& text) { return dialogCaption(text); }

// The bottom case leaves the switch for the return below it, which also gives a symbol to a value
// outside the three cases.
ToggleSymbol positionSymbol(SubtitlePosition p) {
    switch (p) {
        case SubtitlePosition::top: return ToggleSymbol::alignTop;
        case SubtitlePosition::center: return ToggleSymbol::alignCenter;
        case SubtitlePosition::bottom: break;
    }
    return ToggleSymbol::alignBottom;
}

// Rounds halves away from zero, so 47.5 reads "48"; the fraction is lost in the text alone, not in
// the stored size.
std::string sizeText(double size) { return std::to_string(std::lround(size)); }

// The controls both subtitle dialogs share: B and I toggles with the text colours, the position
// toggles and the font row with its size slider. Each reads and writes through the dialog.
class SubtitleControls {
public:
    // The link between the shared widgets and whichever form owns them. Getters are called again
    // on each refresh, so they must return the form's present values; setters just store, and the
    // redraw is left to changed. The entries must all be filled, because they are called without a
    // test and an empty std::function throws.
    struct Access {
        std::function<bool()> bold, italic;
        std::function<void()> flipBold, flipItalic;
        std::function<std::uint32_t()> color;
        std::function<void(std::uint32_t)> setColor;
        // Empty when no position toggle should look chosen.
        std::function<std::optional<SubtitlePosition>()> position;
        std::function<void(SubtitlePosition)> setPosition;
        std::function<std::string()> font;
        std::function<void(std::string)> setFont;
        std::function<double()> size;
        std::function<void(double)> setSize;
        // Called after a setter has stored its value; both forms point it at their own refresh.
        std::function<void()> changed;
    };

    // Builds no widgets: styleRow, positionRow and fontRow must each have run once before refresh
    // is called.
    explicit SubtitleControls(Access a) : a_(std::move(a)) {}

    // The B and I toggles (plus any extra given) and the six text colours.
    Gtk::Box* styleRow(std::vector<Gtk::Widget*> extra = {}) {
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
        // The toggle does not change its own look on a press. The callback flips the form's value
        // first, then changed leads back to refresh, which calls setActive with the new value; in
        // the other order the toggle would show the old one.
        bold_ = Gtk::manage(new StyleToggle({.label = "B", .bold = true}, [this] { a_.flipBold(), a_.changed(); }));
        bold_->set_name("subs-bold");
        italic_ = Gtk::manage(new StyleToggle({.label = "I", .italic = true}, [this] { a_.flipItalic(), a_.changed(); }));
        italic_->set_name("subs-italic");
        row->pack_start(*bold_, false, false);
        row->pack_start(*italic_, false, false);
        for (auto* w : extra) row->pack_start(*w, false, false);
        colours_ = Gtk::manage(new SwatchRow({kSubtitleTextColours.begin(), kSubtitleTextColours.end()},
                                             [this](std::uint32_t c) { a_.setColor(c), a_.changed(); }));
        colours_->set_name("subs-colours");
        colours_->set_margin_start(8);
        row->pack_start(*colours_, false, false);
        return row;
    }
    // The row is returned so that a form can add to it; the cue editor packs its note at the far
    // end.
    Gtk::Box* positionRow() {
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
        row->pack_start(*caption(tr("cue_position")), false, false);
        for (auto p : kSubtitlePositions) {
            // p is captured by value, so each toggle reports its own position after the loop has
            // moved on.
            auto* t = Gtk::manage(new StyleToggle({.symbol = positionSymbol(p)}, [this, p] {
                a_.setPosition(p);
                a_.changed();
            }));
            t->set_name("subs-position-" + std::string(bloc::editor::subtitlePositionName(p)));
            // Remembered with its position so that refresh can light the matching toggle.
            positions_.emplace_back(p, t);
            row->pack_start(*t, false, false);
        }
        return row;
    }
    Gtk::Box* fontRow() {
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
        fonts_.set_name("subs-font");
        // Appended in array order, which lets the handler below use the row number as an index:
        // row 2 is "DejaVu Serif".
        for (const char* f : kSubtitleFonts) fonts_.append(f);
        fonts_.signal_changed().connect([this] {
            // Only a choice of the user's: a programmatic set keeps a font outside the four.
            if (setting_ || fonts_.get_active_row_number() < 0) return;
            a_.setFont(kSubtitleFonts[static_cast<std::size_t>(fonts_.get_active_row_number())]);
            a_.changed();
        });
        row->pack_start(fonts_, false, false);
        // The text shows the real size while the handle is held to the range: a size of 120 reads
        // "120" with the handle at 100.
        size_ = labelledSlider(tr("cue_size"), sizeText(a_.size()), [this](double v) {
            // Whole sizes matter to the style form, which casts to int32_t: without the rounding
            // 47.6 would be cut to 47 instead of becoming 48.
            a_.setSize(std::round(v));
            a_.changed();
        }, subtitleSizeHandle(a_.size()), kSubtitleSizeMin, kSubtitleSizeMax, kSubtitleSizeMax - kSubtitleSizeMin);
        size_->set_name("subs-size");
        row->pack_start(*size_, false, false);
        return row;
    }
    // Brings the widgets in line with the form's values and writes none of them back.
    void refresh() {
        bold_->setActive(a_.bold());
        italic_->setActive(a_.italic());
        colours_->setSelected(a_.color());
        const auto at = a_.position();
        // An empty position compares unequal to each p, so no toggle is lit then.
        for (auto [p, t] : positions_) t->setActive(at == p);
        // set_active emits changed before it returns. Without the flag, a stored font such as
        // "Verdana" would be shown as "Arial" and then overwritten with it, and the handler would
        // start another refresh from inside this one.
        setting_ = true;
        const auto shown = shownSubtitleFont(a_.font());
        // A match is sure to be found, as shownSubtitleFont returns one of the same four names.
        for (std::size_t i = 0; i < kSubtitleFonts.size(); ++i)
            if (shown == kSubtitleFonts[i]) fonts_.set_active(static_cast<int>(i));
        setting_ = false;
        setLabelledSlider(*size_, subtitleSizeHandle(a_.size()), sizeText(a_.size()));
    }

private:
    // The callbacks capture the form's this pointer; the form holds this object as a member, so
    // they do not outlive it.
    Access a_;
    StyleToggle *bold_ = nullptr, *italic_ = nullptr;
    SwatchRow* colours_ = nullptr;
    std::vector<std::pair<SubtitlePosition, StyleToggle*>> positions_;
    // A direct member, unlike the managed widgets around it, so it exists before fontRow runs.
    Gtk::ComboBoxText fonts_;
    Gtk::Widget* size_ = nullptr;
    // True while refresh sets the font row from code.
    bool setting_ = false;
};

namespace detail {

// The form for the project's style. Edits go to the copy in form_, and the holder sees them on
// save or applyToAll, so cancel drops them without further work. Undo and redo are different: they
// step the holder straight away, and cancelling afterwards does not take that step back.
class SubtitleStyleDialog : public Gtk::Box {
public:
    SubtitleStyleDialog(bloc::editor::SubtitleStyleCubit& styles, bloc::editor::SubtitlesCubit& cues,
                        support::Modal<bool> modal)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), styles_(styles), cues_(cues), form_(styles), modal_(modal),
          controls_({.bold = [this] { return form_.s.bold; },
                     .italic = [this] { return form_.s.italic; },
                     .flipBold = [this] { form_.s.bold ^= true; },
                     .flipItalic = [this] { form_.s.italic ^= true; },
                     .color = [this] { return form_.s.color; },
                     .setColor = [this](std::uint32_t c) { form_.s.color = c; },
                     .position = [this] { return std::optional(form_.s.position); },
                     .setPosition = [this](SubtitlePosition p) { form_.s.position = p; },
                     .font = [this] { return form_.s.fontName; },
                     .setFont = [this](std::string f) { form_.s.fontName = std::move(f); },
                     .size = [this] { return double(form_.s.fontSize); },
                     .setSize = [this](double v) { form_.s.fontSize = static_cast<std::int32_t>(v); },
                     .changed = [this] { refresh(); }}) {
        set_name("subtitle-style");
        auto* presetRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        presetRow->pack_start(*caption(tr("subs_preset")), false, false);
        presets_.set_name("subs-preset");
        presets_.set_label(tr("subs_preset_pick"));  // never shows a selection
        presets_.set_use_popover(true);
        auto* popover = Gtk::manage(new Gtk::Popover());
        auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
        // The index is captured, not the preset; choosePreset looks it up again in the same static
        // list.
        for (std::size_t i = 0; i < subtitlePresets().size(); ++i) {
            auto* item = Gtk::manage(new Gtk::Button(subtitlePresets()[i].name));
            item->set_relief(Gtk::RELIEF_NONE);
            item->set_name("subs-preset-" + std::to_string(i));
            item->signal_clicked().connect([this, i, popover] {
                // At once, without the closing animation: the next press belongs to the dialog.
                popover->hide();
                presets_.set_active(false);
                form_.choosePreset(i);
                refresh();
            });
            list->pack_start(*item, false, false);
        }
        // A popover's content is not reached by a show_all on the dialog, so it is shown here.
        list->show_all();
        popover->add(*list);
        presets_.set_popover(*popover);
        presetRow->pack_start(presets_, true, true);
        pack_start(*presetRow, false, false);

        // The cue editor calls styleRow without extras, so this form makes the box toggle itself,
        // passes it in and updates it in its own refresh.
        box_ = Gtk::manage(new StyleToggle({.symbol = ToggleSymbol::box}, [this] {
            form_.s.box ^= true;
            refresh();
        }));
        box_->set_name("subs-box");
        pack_start(*controls_.styleRow({box_}), false, false);

        auto* outlineRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        // Starts empty, because refresh picks the text from the box flag. The 90 px minimum keeps
        // the swatches from shifting when the text changes, as long as both texts fit.
        outlineLabel_ = caption("");
        outlineLabel_->set_name("subs-outline-label");
        outlineLabel_->set_size_request(90, -1);
        outlineRow->pack_start(*outlineLabel_, false, false);
        outline_ = Gtk::manage(new SwatchRow({kSubtitleOutlineColours.begin(), kSubtitleOutlineColours.end()},
                                             [this](std::uint32_t c) {
                                                 form_.s.outlineColor = c;
                                                 refresh();
                                             }));
        outline_->set_name("subs-outline");
        outlineRow->pack_start(*outline_, false, false);
        pack_start(*outlineRow, false, false);
        pack_start(*controls_.positionRow(), false, false);
        pack_start(*controls_.fontRow(), false, false);
        // Runs before titleLine has placed undo_ and redo_, which works because they are members
        // and already exist.
        refresh();
    }

    // The title line: the title, then undo and redo of the style holder.
    Gtk::Widget* titleLine() {
        // To be called once per form: it packs the member buttons and connects their handlers, and
        // a second call would connect them twice.
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
        auto* title = Gtk::manage(new Gtk::Label());
        title->set_text(tr("subs_style"));
        title->get_style_context()->add_class("talvo-dialog-title");
        title->set_xalign(0);
        title->set_hexpand(true);
        row->pack_start(*title, true, true);
        undo_.set_name("subs-undo");
        undo_.set_image_from_icon_name("edit-undo-symbolic");
        undo_.set_tooltip_text(tr("menu_undo"));
        undo_.signal_clicked().connect([this] {
            // form_ steps the holder and copies its state; the refresh after it shows that style
            // and updates both buttons, as an undo can make a redo possible.
            form_.undo(styles_);
            refresh();
        });
        redo_.set_name("subs-redo");
        redo_.set_image_from_icon_name("edit-redo-symbolic");
        redo_.set_tooltip_text(tr("menu_redo"));
        redo_.signal_clicked().connect([this] {
            form_.redo(styles_);
            refresh();
        });
        row->pack_start(undo_, false, false);
        row->pack_start(redo_, false, false);
        refresh();
        return row;
    }

    // Answering the modal ends the wait in showSubtitleStyleDialog, so the style is stored first.
    void save() {
        form_.save(styles_);
        modal_.answer(true);
    }
    // Stores the style in its holder as well as handing it to the cues, so no separate save is
    // needed.
    void applyToAll() {
        form_.applyToAll(styles_, cues_);
        modal_.answer(true);
    }

private:
    void refresh() {
        controls_.refresh();
        box_->setActive(form_.s.box);
        outlineLabel_->set_text(tr(form_.s.box ? "subs_box_color" : "subs_outline"));
        outline_->setSelected(form_.s.outlineColor);
        // A button that turns off under the focus would leave the keyboard (and Escape) nowhere.
        const bool lost = (undo_.has_focus() && !styles_.canUndo()) || (redo_.has_focus() && !styles_.canRedo());
        // The focus test has to come before these two calls, since a button made insensitive can
        // give up the focus and the test would then miss it.
        undo_.set_sensitive(styles_.canUndo());
        redo_.set_sensitive(styles_.canRedo());
        // The preset button can take the focus because this form does not disable it.
        if (lost) presets_.grab_focus();
    }

    bloc::editor::SubtitleStyleCubit& styles_;
    bloc::editor::SubtitlesCubit& cues_;
    // The working copy, taken from the holder when the form is built.
    SubtitleStyleForm form_;
    support::Modal<bool> modal_;
    SubtitleControls controls_;
    Gtk::MenuButton presets_;
    StyleToggle* box_ = nullptr;
    Gtk::Label* outlineLabel_ = nullptr;
    SwatchRow* outline_ = nullptr;
    Gtk::Button undo_, redo_;
};

// The form for one cue. The index must lie within the list, since the constructor reads the cue
// without a bounds check; showCueEditorDialog tests it first. Toggles, colours, font and size
// write to model_ as they are used, but the text and the times stay in their widgets until apply
// collects them.
class CueEditorDialog : public Gtk::Box {
public:
    CueEditorDialog(bloc::editor::SubtitlesCubit& cues, std::size_t index, support::Modal<bool> modal)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), cues_(cues), index_(index), model_(cues.cues()[index]),
          modal_(modal),
          controls_({.bold = [this] { return model_.bold; },
                     .italic = [this] { return model_.italic; },
                     .flipBold = [this] { model_.bold ^= true; },
                     .flipItalic = [this] { model_.italic ^= true; },
                     .color = [this] { return model_.color; },
                     .setColor = [this](std::uint32_t c) { model_.color = c; },
                     .position = [this] { return model_.activePosition(); },
                     .setPosition = [this](SubtitlePosition p) { model_.pickPosition(p); },
                     .font = [this] { return model_.font; },
                     .setFont = [this](std::string f) { model_.font = std::move(f); },
                     .size = [this] { return model_.size; },
                     .setSize = [this](double v) { model_.size = v; },
                     .changed = [this] { refresh(); }}) {
        set_name("cue-editor");
        pack_start(*caption(tr("cue_text")), false, false);
        text_.set_name("cue-text");
        text_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
        text_.get_buffer()->set_text(model_.text);
        auto* scroll = Gtk::manage(new Gtk::ScrolledWindow());
        scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        scroll->set_shadow_type(Gtk::SHADOW_IN);
        scroll->set_min_content_height(26);
        scroll->set_max_content_height(66);
        // The box grows with its text from 26 px up to 66 px and scrolls after that.
        scroll->set_propagate_natural_height(true);
        scroll->add(text_);
        pack_start(*scroll, false, false);

        auto* times = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
        times->set_homogeneous(true);
        times->pack_start(*timeField("cue_start", "cue-start", start_, model_.start), true, true);
        times->pack_start(*timeField("cue_end", "cue-end", end_, model_.end), true, true);
        pack_start(*times, false, false);
        pack_start(*controls_.styleRow(), false, false);
        // Held in a variable so that the note can be added at the right end of the same row.
        auto* position = controls_.positionRow();
        note_.set_text(tr("cue_pos_free"));
        note_.set_name("cue-pos-free");
        note_.set_hexpand(true);
        note_.set_xalign(1);
        note_.get_style_context()->add_class("warning");
        // Keeps a show_all on the dialog from revealing the note; refresh decides that through
        // showsFreeNote.
        note_.set_no_show_all(true);
        position->pack_end(note_, false, false);
        pack_start(*position, false, false);
        pack_start(*controls_.fontRow(), false, false);
        refresh();
        // Waits for the map because the view is not in a window yet while the constructor runs.
        signal_map().connect([this] { text_.grab_focus(); });
    }

    // Collects the text and both times as typed. The model receives the times as strings, and
    // writing them to the cue is left to its own apply.
    void apply() {
        model_.text = text_.get_buffer()->get_text();
        model_.start = start_.get_text();
        model_.end = end_.get_text();
        model_.apply(cues_, index_);
        modal_.answer(true);
    }
    void remove() {
        // The list can have changed since the dialog opened, so the index is tested again; if it
        // is past the end, the dialog just closes.
        if (index_ < cues_.cues().size()) cues_.removeAt(index_);
        modal_.answer(true);
    }

private:
    // The entry is a member passed in by reference, so that apply can read it later. key selects
    // the translated caption, while name is the widget's own name and is not shown.
    Gtk::Widget* timeField(const char* key, const char* name, Gtk::Entry& entry, const std::string& text) {
        auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
        box->pack_start(*caption(tr(key)), false, false);
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
        entry.set_name(name);
        entry.set_text(text);
        // A hint for on-screen keyboards; it does not stop other characters from being typed.
        entry.set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
        entry.set_width_chars(6);
        row->pack_start(entry, true, true);
        row->pack_start(*Gtk::manage(new Gtk::Label("s")), false, false);
        box->pack_start(*row, false, false);
        return box;
    }
    void refresh() {
        controls_.refresh();
        note_.set_visible(model_.showsFreeNote());
    }

    bloc::editor::SubtitlesCubit& cues_;
    // The cue's place in the list when the dialog was opened.
    std::size_t index_;
    CueEditorModel model_;
    support::Modal<bool> modal_;
    SubtitleControls controls_;
    Gtk::TextView text_;
    Gtk::Entry start_, end_;
    Gtk::Label note_;
};

}  // namespace detail

Gtk::Button* actionButton(const char* key, const char* name, const char* styleClass) {
    auto* b = Gtk::manage(new Gtk::Button(tr(key)));
    b->set_name(name);
    // A null class leaves the button with the plain look, which cancel uses.
    if (styleClass) b->get_style_context()->add_class(styleClass);
    return b;
}

}  // namespace

// The form keeps references to both holders taken from context, so they must outlive the dialog.
// The locals that the builder captures by reference live in the coroutine's frame, which stays
// until the wait is over.
Task<> showSubtitleStyleDialog(support::EditorContext& context) {
    auto& styles = context.holders.subtitleStyle();
    auto& cues = context.holders.subtitles();
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        // The view is managed, so the widget tree owns it. The button handlers keep a bare pointer
        // to it, and those buttons belong to the same dialog.
        auto* view = Gtk::manage(new detail::SubtitleStyleDialog(styles, cues, modal));
        auto* all = actionButton("subs_apply_all", "subs-apply-all", "destructive-action");
        all->signal_clicked().connect([view] { view->applyToAll(); });
        auto* cancel = actionButton("export_cancel", "subs-cancel", nullptr);
        cancel->signal_clicked().connect([modal] { modal.cancel(); });
        auto* save = actionButton("dialog_save", "subs-save", "suggested-action");
        save->signal_clicked().connect([view] { view->save(); });
        EditorDialog frame;
        frame.titleView = view->titleLine();
        frame.content = dialogWidth(DialogWidth{380}, view);
        frame.actions = {all, cancel, save};
        frame.scrollable = true;
        return frame.build();
    });
    // The answer is not used: save and applyToAll have stored their result before they answer the
    // modal.
    co_await showing;
}

Task<> showCueEditorDialog(support::EditorContext& context, long index) {
    auto& cues = context.holders.subtitles();
    // Must come before the cast below: an index of -1 would turn into a huge size_t and the form
    // would read past the list.
    if (!cueEditorOpens(cues, index)) co_return;
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        auto* view = Gtk::manage(new detail::CueEditorDialog(cues, static_cast<std::size_t>(index), modal));
        // This button and cancel both end the dialog without reading the typed text; apply is the
        // one that collects it.
        auto* remove = actionButton("cue_delete", "cue-delete", "destructive-action");
        remove->signal_clicked().connect([view] { view->remove(); });
        auto* cancel = actionButton("export_cancel", "cue-cancel", nullptr);
        cancel->signal_clicked().connect([modal] { modal.cancel(); });
        auto* apply = actionButton("cue_apply", "cue-apply", "suggested-action");
        apply->signal_clicked().connect([view] { view->apply(); });
        EditorDialog frame;
        frame.title = tr("cue_edit");
        frame.content = dialogWidth(DialogWidth{380}, view);
        frame.actions = {remove, cancel, apply};
        return frame.build();
    });
    co_await showing;
}

}  // namespace talvo::ui::editor
