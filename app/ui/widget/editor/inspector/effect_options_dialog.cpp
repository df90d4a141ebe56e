/*
 * Builds the modal that edits the parameters of one effect and keeps it in step with the timeline
 * and the playhead. Listeners on both cubits run refresh(), which derives a new view model,
 * compares it with the shown one, and then updates the existing row widgets or rebuilds them.
 * Edits take the opposite path: a row writes to the timeline cubit and the new value returns
 * through the same refresh. The palette and the file picker complete later, so their handlers hold
 * copied ids and a life watch. When the clip or effect is gone, the view schedules its own
 * closing.
 */
#include "ui/widget/editor/inspector/effect_options_dialog.hpp"

#include <gtkmm.h>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/inspector/effect_options_dialog_model.hpp"
#include "ui/widget/editor/inspector/effect_options_dialog_paint.hpp"
#include "ui/widget/editor/inspector/effect_options_dialog_parts.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_paint.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_parts.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
namespace theme = support::theme;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace detail {

// --- Value bar ---

ValueBar::ValueBar(be::TimelineCubit& timeline) : gesture_(timeline) {
    set_name("fx-value-bar");
    set_size_request(-1, kFxBarRowHeight);
    // A drawing area gets no button or motion events unless its event mask asks for them.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
    // A lost grab ends the drag where it is.
    signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
        gesture_.cancel();
        return false;
    });
}

// Rows call this on updates, also in the middle of a drag whose own writes change the fill. The
// new target is only stored for the next press; a running gesture keeps the copy it took at its
// press. Disabling the bar ends the gesture at once.
void ValueBar::set(double fill, bool enabled, ValueBarGesture::Target target) {
    enabled_ = enabled;
    target_ = std::move(target);
    if (!enabled) gesture_.cancel();
    if (fill != fill_) {
        fill_ = fill;
        queue_draw();
    }
}

bool ValueBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintValueBar(cr, get_allocated_width(), get_allocated_height(), fill_);
    return true;
}

// Only a single primary press starts a gesture. GTK also sends GDK_2BUTTON_PRESS for a double
// click, which the type test drops. Ignored presses still return true, so they do not travel on to
// the parent widgets.
bool ValueBar::on_button_press_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_press_event(event);
    if (!enabled_ || event->button != 1 || event->type != GDK_BUTTON_PRESS) return true;
    auto target = target_;
    // The stored target carries a width of 1, so the real width is measured at each press; the
    // lower bound keeps it usable as a divisor before the bar has a size.
    target.width = std::max(1, get_allocated_width());
    gesture_.press(std::move(target), event->x);
    return true;
}

// Motion counts only while the primary button is reported as held, so plain hovering never moves
// the value.
bool ValueBar::on_motion_notify_event(GdkEventMotion* event) {
    Gtk::DrawingArea::on_motion_notify_event(event);
    if (gesture_.pressed() && (event->state & GDK_BUTTON1_MASK)) gesture_.move(event->x);
    return true;
}

// The release can lie outside the bar, because GTK's implicit grab keeps sending events here while
// the button is down. Such an x is clamped to the range when it is turned into a value.
bool ValueBar::on_button_release_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_release_event(event);
    if (event->button == 1 && gesture_.pressed()) gesture_.release(event->x);
    return true;
}

// No release will arrive once the window is gone, so an open gesture is ended before the base
// class unrealizes the widget.
void ValueBar::on_unrealize() {
    gesture_.cancel();
    Gtk::DrawingArea::on_unrealize();
}

// --- Diamond and swatch ---

Diamond::Diamond() {
    set_name("fx-diamond");
    set_size_request(14, 14);
    set_tooltip_text(tr("fx_keyframe"));
    add_events(Gdk::BUTTON_PRESS_MASK);
}

void Diamond::set(bool keyed, bool enabled) {
    if (keyed == keyed_ && enabled == enabled_) return;
    keyed_ = keyed;
    enabled_ = enabled;
    queue_draw();
}

bool Diamond::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintKeyDiamond(cr, std::min(get_allocated_width(), get_allocated_height()), keyed_, enabled_);
    return true;
}

bool Diamond::on_button_press_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_press_event(event);
    // Acts on the press, unlike the swatch; the second press event of a double click is still a
    // plain press and toggles again.
    if (enabled_ && event->button == 1 && event->type == GDK_BUTTON_PRESS && onClick) onClick();
    return true;
}

// One widget serves two roles. In the palette it is a square of the given size and flag_ marks the
// current colour; in a row it has the fixed swatch size, the size argument is ignored, and flag_
// means enabled.
Swatch::Swatch(int size, bool palette) : palette_(palette) {
    set_size_request(palette ? size : kFxSwatchWidth, palette ? size : kFxSwatchHeight);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
}

void Swatch::set(std::uint32_t argb, bool enabledOrCurrent) {
    if (argb == argb_ && flag_ == enabledOrCurrent) return;
    argb_ = argb;
    flag_ = enabledOrCurrent;
    queue_draw();
}

bool Swatch::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    if (palette_)
        paintPaletteSwatch(cr, get_allocated_width(), argb_, flag_);
    else
        paintColourSwatch(cr, get_allocated_width(), get_allocated_height(), argb_, flag_);
    return true;
}

bool Swatch::on_button_press_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_press_event(event);
    // On a double click GDK sends a second plain press and then GDK_2BUTTON_PRESS, which clears
    // the flag again, so the second release does nothing and the click acts once.
    pressed_ = event->button == 1 && event->type == GDK_BUTTON_PRESS;
    return true;
}

// A click acts on the release inside the swatch: the palette's answer closes the layer it is in.
bool Swatch::on_button_release_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_release_event(event);
    const bool inside = event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() && event->y < get_allocated_height();
    // The exchange clears the press whatever the outcome, so a release counts once at most. The
    // flag gates row swatches alone: in the palette it is false for colours other than the current
    // one, and those must stay clickable.
    if (std::exchange(pressed_, false) && inside && event->button == 1 && (palette_ || flag_) && onClick) onClick();
    return true;
}

// --- Rows ---

OptionRowView::OptionRowView(EffectOptionsView& dialog, const OptionRow& row)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2), dialog_(dialog), kind_(row.kind), paramId_(row.paramId) {
    // Only the widgets for this row's kind are made here, and update() switches on the same kind_
    // to reach them. The kind can stay fixed because refresh() builds new rows when a kind or
    // parameter id changes.
    set_name("fx-row-" + row.paramId);
    set_margin_bottom(kFxRowGap);
    auto* top = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    label_ = fxLabel(row.label, kind_ == OptionRowKind::number ? "talvo-fx-mono" : "talvo-fx-note");
    label_->set_name("fx-row-label");
    label_->set_ellipsize(Pango::ELLIPSIZE_END);
    top->pack_start(*label_, true, true);
    pack_start(*top, false, false);
    auto& timeline = dialog_.context().holders.timeline();
    switch (kind_) {
        case OptionRowKind::number: {
            diamond_ = Gtk::manage(new Diamond());
            // Reads row_ and the local frame at the time of the click, so the key is toggled for
            // the state shown then and not for the one the row was built with.
            diamond_->onClick = [this] {
                auto& d = dialog_;
                toggleKeyAt(d.context().holders.timeline(), d.clipId(), d.index(), row_, d.view().localFrame);
            };
            top->pack_end(*diamond_, false, false);
            bar_ = Gtk::manage(new ValueBar(timeline));
            pack_start(*bar_, false, false);
            break;
        }
        case OptionRowKind::choice: {
            choice_ = Gtk::manage(new Gtk::ComboBoxText());
            choice_->set_name("fx-choice");
            for (const auto& item : row.items) choice_->append(item);
            choice_->signal_changed().connect([this] {
                const int i = choice_->get_active_row_number();
                // Skips changes made by update() itself, a box with no active entry (row number
                // -1), and rows that are read-only.
                if (setting_ || i < 0 || !row_.enabled) return;
                auto& d = dialog_;
                d.context().holders.timeline().setEffectParam(d.clipId(), d.index(), paramId_, double(i));
            });
            top->pack_end(*choice_, false, false);
            break;
        }
        case OptionRowKind::colour: {
            swatch_ = Gtk::manage(new Swatch(0, false));
            swatch_->set_name("fx-swatch");
            swatch_->onClick = [this] { dialog_.openPalette(row_); };
            top->pack_end(*swatch_, false, false);
            break;
        }
        case OptionRowKind::file: {
            file_ = Gtk::manage(new Gtk::Button());
            file_->set_name("fx-file");
            file_->set_relief(Gtk::RELIEF_NONE);
            file_->get_style_context()->add_class("talvo-fx-foot");
            auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
            box->pack_start(*fxLabel(support::iconText(fx_glyphs::folder), "talvo-fx-icon"), false, false);
            fileName_ = fxLabel("", "talvo-fx-mono");
            fileName_->set_name("fx-file-name");
            fileName_->set_ellipsize(Pango::ELLIPSIZE_END);
            box->pack_start(*fileName_, true, true);
            file_->add(*box);
            file_->signal_clicked().connect([this] { dialog_.pickFile(row_); });
            pack_start(*file_, false, false);
            break;
        }
    }
    // The first fill uses the same path as later refreshes, so it has to come after the switch has
    // made the widgets.
    update(row);
    show_all();
}

void OptionRowView::update(const OptionRow& row) {
    if (row == row_ && updated_) return;
    updated_ = true;
    row_ = row;
    auto& d = dialog_;
    switch (kind_) {
        case OptionRowKind::number:
            label_->set_text(row.valueText);
            diamond_->set(row.keyed, row.enabled);
            bar_->set(row.fill, row.enabled,
                      ValueBarGesture::Target{d.clipId(), d.index(), row.paramId, d.view().localFrame, row.min, row.max, 1});
            break;
        case OptionRowKind::choice:
            label_->set_text(row.label);
            // set_active emits the changed signal before it returns. Without the flag, showing an
            // undone choice, say from 2 back to 0, would be written to the timeline as a new edit.
            setting_ = true;
            if (choice_->get_active_row_number() != static_cast<int>(row.choice)) choice_->set_active(static_cast<int>(row.choice));
            setting_ = false;
            choice_->set_sensitive(row.enabled);
            break;
        case OptionRowKind::colour:
            label_->set_text(row.label);
            swatch_->set(row.colour, row.enabled);
            break;
        case OptionRowKind::file:
            label_->set_text(row.label);
            fileName_->set_text(row.fileText.empty() ? tr("fx_file_pick") : row.fileText);
            file_->set_sensitive(row.enabled);
            break;
    }
}

// --- The dialog ---

EffectOptionsView::EffectOptionsView(support::EditorContext& context, std::string clipId, std::int64_t index,
                                     support::Modal<bool> modal)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), context_(context), clipId_(std::move(clipId)), index_(index), modal_(modal) {
    installFxStyles();
    set_name("fx-options");
    // The title row is not packed into this box. showEffectOptionsDialog() gives it to the frame
    // as the title, which is why it gets its own show_all() below.
    titleRow_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    title_ = fxLabel("", "talvo-fx-title");
    title_->set_name("fx-options-title");
    title_->set_ellipsize(Pango::ELLIPSIZE_END);
    titleRow_->pack_start(*title_, true, true);
    bypass_ = Gtk::manage(new IconBtn(fx_glyphs::eye, kFxBlue, tr("fx_bypass"), [this] {
        context_.holders.timeline().toggleEffectEnabled(clipId_, index_);
    }));
    bypass_->set_name("fx-options-bypass");
    titleRow_->pack_end(*bypass_, false, false);
    titleRow_->show_all();
    note_ = fxLabel(tr("fx_options_offclip"), "talvo-fx-note");
    note_->set_name("fx-options-offclip");
    note_->set_line_wrap(true);
    note_->set_margin_bottom(kFxRowGap);
    // Shown by the playhead alone, whatever shows the dialog.
    note_->set_no_show_all(true);
    // refresh() alone decides whether the rows are visible; a show_all() on a parent must not
    // reveal them after the effect is gone.
    rows_.set_no_show_all(true);
    pack_start(*note_, false, false);
    pack_start(rows_, false, false);
    set_size_request(kFxOptionsBodyWidth, -1);
    // The listeners test this watch before they touch the view, so a call that comes after the
    // destructor has ended the token does nothing.
    auto watch = life_.watch();
    timelineSub_ = context_.holders.timeline().listen([this, watch](const auto&) {
        if (watch) refresh();
    });
    playbackSub_ = context_.holders.playback().listen([this, watch](const auto&) {
        if (watch) refresh();
    });
    show_all();
    // Needs the widgets made above and sets the first title, rows and note visibility.
    refresh();
}

EffectOptionsView::~EffectOptionsView() { life_.end(); }

void EffectOptionsView::refresh() {
    auto next = optionsView(context_.holders.timeline().current(), context_.holders.playback().state(), clipId_, index_);
    // Many timeline and playback changes leave this effect's view as it was and stop here. built_
    // lets the first pass through: for a missing clip the new view is a default one, which could
    // equal the untouched view_, and the dialog would then never close.
    if (built_ && next == view_) return;
    // Rows are reused while kinds and parameter ids match in order. This matters during a drag,
    // whose writes come back through here: a rebuild would destroy the value bar under the pointer
    // and cancel its gesture.
    const bool sameRows = built_ && next.rows.size() == view_.rows.size() &&
                          std::equal(next.rows.begin(), next.rows.end(), view_.rows.begin(),
                                     [](const OptionRow& a, const OptionRow& b) { return a.kind == b.kind && a.paramId == b.paramId; });
    built_ = true;
    // Has to be stored before the rows are built or updated, since they read the local frame back
    // through view().
    view_ = std::move(next);
    if (!view_.present) {
        rows_.hide();
        note_->hide();
        closeAfterFrame();
        return;
    }
    rows_.show();
    title_->set_text(view_.title);
    bypass_->setGlyph(view_.on ? fx_glyphs::eye : fx_glyphs::eyeOff, view_.on ? kFxBlue : theme::grey);
    note_->set_visible(view_.offClip);
    if (!sameRows) {
        for (auto* child : rows_.get_children()) rows_.remove(*child);  // managed: removing destroys
        rowViews_.clear();
        for (const auto& row : view_.rows) {
            auto* view = Gtk::manage(new OptionRowView(*this, row));
            rows_.pack_start(*view, false, false);
            rowViews_.push_back(view);
        }
        rows_.show_all();
    } else {
        for (std::size_t i = 0; i < rowViews_.size(); ++i) rowViews_[i]->update(view_.rows[i]);
    }
}

// Defers the cancel, because refresh() can run inside the constructor, before the frame around
// this view is built, or inside a cubit's notification. closing_ keeps further refreshes from
// scheduling a second close.
void EffectOptionsView::closeAfterFrame() {
    if (closing_) return;
    closing_ = true;
    auto watch = life_.watch();
    auto modal = modal_;
    // Holds copies instead of the view: by the time it runs, the view may be destroyed or the
    // modal closed by its button.
    auto close = [watch, modal] {
        if (watch && modal.open()) modal.cancel();
    };
    // A tick callback needs the frame clock of a realized widget. The constructor's refresh comes
    // earlier than that and uses the main loop's idle step. Returning false removes the tick
    // callback after one run.
    if (get_realized()) {
        add_tick_callback([close](const Glib::RefPtr<Gdk::FrameClock>&) {
            close();
            return false;
        });
    } else {
        Glib::signal_idle().connect_once(close);
    }
}

void EffectOptionsView::openPalette(const OptionRow& row) {
    if (!row.enabled) return;
    auto watch = life_.watch();
    auto& context = context_;
    // The row reference points into a row widget that a refresh can destroy while the palette is
    // open, so the completion works on copies.
    const std::string clipId = clipId_, paramId = row.paramId;
    const std::int64_t index = index_;
    const std::uint32_t current = row.colour;
    auto picking = context_.modals.show<std::uint32_t>([&](support::Modal<std::uint32_t> answer) {
        auto* flow = Gtk::manage(new Gtk::FlowBox());
        flow->set_name("fx-palette");
        flow->set_selection_mode(Gtk::SELECTION_NONE);
        flow->set_column_spacing(kFxPaletteGap);
        flow->set_row_spacing(kFxPaletteGap);
        // Equal limits fix the grid at seven columns, which puts the 14 colours in two lines.
        flow->set_max_children_per_line(7);
        flow->set_min_children_per_line(7);
        for (std::uint32_t argb : kFxPalette) {
            auto* swatch = Gtk::manage(new Swatch(kFxPaletteSwatch, true));
            swatch->set_name("fx-palette-swatch");
            // A current colour that is not in the palette leaves every swatch unmarked.
            swatch->set(argb, argb == current);
            swatch->onClick = [answer, argb] { answer.answer(argb); };
            flow->add(*swatch);
        }
        flow->show_all();
        EditorDialog frame;
        frame.title = row.label;
        frame.content = flow;
        return frame.build();
    });
    picking.onComplete([picking, watch, &context, clipId, index, paramId] {
        // Nothing is written if the picking failed, the options view has gone, or the holders are
        // closed. A result without a colour leaves the parameter as it was.
        if (picking.error() || !watch || context.holders.closed()) return;
        if (auto argb = picking.result()) context.holders.timeline().setEffectColor(clipId, index, paramId, *argb);
    });
}

// Works like openPalette(): the ids are copied before the picker opens, and the completion checks
// for an error, the view and the holders before it writes the path.
void EffectOptionsView::pickFile(const OptionRow& row) {
    if (!row.enabled) return;
    support::OpenFileRequest request;
    request.title = row.label;
    request.filter.extensions = row.accepts;
    auto watch = life_.watch();
    auto& context = context_;
    const std::string clipId = clipId_, paramId = row.paramId;
    const std::int64_t index = index_;
    auto picking = context_.files.openFile(std::move(request));
    picking.onComplete([picking, watch, &context, clipId, index, paramId] {
        if (picking.error() || !watch || context.holders.closed()) return;
        if (auto path = picking.result()) context.holders.timeline().setEffectFile(clipId, index, paramId, *path);
    });
}

}  // namespace detail

// Stays suspended until the modal ends. The clip id is taken by value and so lives in the
// coroutine, while the context is a reference and must outlive the dialog. The bool result is not
// used: the close button and the view's own closing both cancel.
Task<> showEffectOptionsDialog(support::EditorContext& context, std::string clipId, std::int64_t index) {
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        auto* view = Gtk::manage(new detail::EffectOptionsView(context, clipId, index, modal));
        auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
        scrollBesideBody(*scroller);
        // The dialog grows with its rows up to the maximum content height and scrolls beyond it.
        scroller->set_propagate_natural_height(true);
        scroller->set_max_content_height(520);
        scroller->add(*view);
        scroller->show_all();
        auto* close = Gtk::manage(new Gtk::Button());
        close->set_label(tr("dialog_close"));
        // Shows an underscore in a translated label as it is, not as a mnemonic mark.
        close->set_use_underline(false);
        close->set_name("fx-options-close");
        close->signal_clicked().connect([modal] { modal.cancel(); });
        EditorDialog frame;
        frame.titleView = view->titleRow();
        frame.content = scroller;
        frame.actions = {close};
        return frame.build();
    });
    co_await showing;
}

}  // namespace talvo::ui::editor
