/*
 * Shows a notes field with clickable chips for the timestamps found in its text. A buffer change
 * runs textChanged, which parses the stamps, lays out the chips and reports the text to the
 * NotesEditor if the user typed it. Text from the editor takes the opposite way, into the buffer
 * with showing_ set, so that it is not reported back as an edit. A chip click seeks the playback
 * to the frame of its stamp. Pending text is handed over when the panel leaves its parent or is
 * destroyed.
 */
#include "ui/widget/editor/inspector/notes_panel.hpp"

#include <gtkmm.h>

#include <algorithm>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_parts.hpp"
#include "ui/widget/editor/inspector/notes_panel_paint.hpp"
#include "ui/widget/editor/inspector/notes_panel_parts.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;

namespace {

// Chips beyond this height scroll inside their area.
constexpr int kChipsMaxHeight = 120;
// Pixels scrolled per wheel step; a smooth delta of 0.5 moves 20.
constexpr double kWheelStep = 40;

}  // namespace

namespace detail {

NoteChips::NoteChips() {
    set_name("notes-chips");
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
    // The 1 by 1 surface only provides a context to measure the text with, since the widget has
    // none before it is drawn.
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 1, 1);
    charWidth_ = noteChipCharWidth(Cairo::Context::create(surface));
}

void NoteChips::setStamps(std::vector<bloc::editor::NoteTimestamp> stamps) {
    // Typing that leaves the timestamps as they were costs no new layout.
    if (stamps == layout_.stamps()) return;
    const int width = std::max(1, get_allocated_width());
    layout_.layout(std::move(stamps), width, charWidth_);
    laidWidth_ = width;
    // Fewer chips may leave the old offset past the end: at a height of 200 it may reach 80, at
    // 100 it must return to 0.
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, layout_.height() - kChipsMaxHeight));
    set_size_request(-1, static_cast<int>(std::min<double>(layout_.height(), kChipsMaxHeight)));
    queue_draw();
}

void NoteChips::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::DrawingArea::on_size_allocate(allocation);
    // Height changes stop here, including the allocation caused by the size request below, so the
    // two cannot chase each other.
    if (allocation.get_width() == laidWidth_) return;
    laidWidth_ = allocation.get_width();
    auto stamps = layout_.stamps();
    layout_.layout(std::move(stamps), std::max(1, laidWidth_), charWidth_);
    const int h = static_cast<int>(std::min<double>(layout_.height(), kChipsMaxHeight));
    if (h != get_height()) {
        // Laid out again for the new width: the height follows on the next pass.
        std::weak_ptr<bool> alive = alive_;
        // A size request made during an allocation is not dependable, so it waits for the idle
        // loop. The widget may be gone by then, which the weak pointer detects.
        Glib::signal_idle().connect_once([this, alive, h] {
            if (alive.lock()) set_size_request(-1, h);
        });
    }
}

bool NoteChips::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    auto [from, to] = layout_.visible(scroll_, scroll_ + get_allocated_height());
    paintNoteChips(cr, layout_, from, to, scroll_);
    return true;
}

bool NoteChips::on_button_press_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_press_event(event);
    // GTK reports a double click with an extra event of another type; this test keeps it from
    // firing the chip once more.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return true;
    // Adding the offset turns widget into layout coordinates: a click at 30 with 40 scrolled tests
    // 70.
    if (auto i = layout_.hit(event->x, event->y + scroll_); i && onChip) onChip(*i);
    return true;
}

bool NoteChips::on_scroll_event(GdkEventScroll* event) {
    double dy = 0;
    if (event->direction == GDK_SCROLL_SMOOTH)
        dy = event->delta_y * kWheelStep;
    else if (event->direction == GDK_SCROLL_UP)
        dy = -kWheelStep;
    else if (event->direction == GDK_SCROLL_DOWN)
        dy = kWheelStep;
    const double next = std::clamp(scroll_ + dy, 0.0, std::max(0.0, layout_.height() - get_allocated_height()));
    // At either end the event is left unhandled, so an enclosing scroller can take it. With 200 px
    // of chips in a 120-px area, steps go 0, 40, 80 and then pass on.
    if (next == scroll_) return false;
    scroll_ = next;
    queue_draw();
    return true;
}

}  // namespace detail

NotesPanel::NotesPanel(support::EditorContext& context) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), context_(context) {
    detail::installFxStyles();
    set_name("notes-panel");
    set_border_width(kNotesInset);
    auto watch = life_.watch();
    editor_ = std::make_unique<NotesEditor>(context_.holders.project(), context_.timers, [this](const std::string& text) {
        // set_text emits the changed signal before it returns, so the flag covers that run of
        // textChanged: the chips follow, but no edit is reported.
        showing_ = true;
        field_.get_buffer()->set_text(text);
        showing_ = false;
    });
    field_.set_name("notes-field");
    field_.get_style_context()->add_class("talvo-notes-field");
    field_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    field_.set_pixels_below_lines(5);
    field_.set_pixels_inside_wrap(5);
    field_.set_left_margin(6);
    field_.set_right_margin(6);
    field_.set_top_margin(6);
    // Set before the changed handlers are connected, so this first fill triggers none of them; the
    // constructor calls textChanged itself at the end.
    field_.get_buffer()->set_text(editor_->known());
    auto* overlay = Gtk::manage(new Gtk::Overlay());
    scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scroller_.add(field_);
    overlay->add(scroller_);
    auto* hint = detail::fxLabel(tr("notes_hint"), "talvo-fx-hint");
    hint->set_name("notes-hint");
    hint->set_line_wrap(true);
    hint->set_halign(Gtk::ALIGN_FILL);
    hint->set_valign(Gtk::ALIGN_START);
    hint->set_margin_start(8);
    hint->set_margin_top(6);
    hint->set_margin_end(8);
    overlay->add_overlay(*hint);
    // Lets clicks on the hint through to the field beneath it.
    overlay->set_overlay_pass_through(*hint, true);
    pack_start(*overlay, true, true);
    chips_.set_margin_top(kNotesChipsTop);
    pack_start(chips_, false, false);
    chips_.onChip = [this, watch](std::size_t i) {
        // The index is checked against the stamps held now, since the chips are laid out anew as
        // the text changes.
        if (!watch || i >= chips_.layout().stamps().size()) return;
        auto& playback = context_.holders.playback();
        auto seeking = playback.seek(chipFrame(chips_.layout().stamps()[i].seconds, playback.state().rate));
    };
    field_.get_buffer()->signal_changed().connect([this, watch] {
        if (watch) textChanged();
    });
    projectSub_ = context_.holders.project().listen([this, watch](const auto&) {
        if (watch) editor_->projectChanged();
    });
    show_all();
    // Must follow show_all, which would otherwise show an empty chip area and the hint over
    // existing notes again.
    textChanged();
    hint->set_visible(editor_->known().empty());
    field_.get_buffer()->signal_changed().connect([this, hint, watch] {
        if (watch) hint->set_visible(field_.get_buffer()->size() == 0);
    });
}

NotesPanel::~NotesPanel() {
    // The last edit reaches the project before the field goes.
    projectSub_.cancel();
    // The project subscription is already cancelled, so a change made while disposing does not
    // come back into the editor.
    editor_->dispose();
    life_.end();
}

void NotesPanel::textChanged() {
    const std::string text = field_.get_buffer()->get_text();
    auto stamps = bloc::editor::parseNoteTimestamps(text);
    chips_.set_visible(!stamps.empty());
    chips_.setStamps(std::move(stamps));
    // Text equal to known() is still reported while an edit is pending: if "a" becomes "ab" and
    // then "a" again, the editor must hear of the return.
    if (!showing_ && (text != editor_->known() || editor_->pending())) editor_->edited(text);
}

void NotesPanel::on_parent_changed(Gtk::Widget* previous) {
    Gtk::Box::on_parent_changed(previous);
    // Taken out of its place (a tab switch): the panel has gone away even while something still
    // holds it, so the edit is handed over now.
    if (!get_parent() && previous) editor_->flushNow();
}

Gtk::Widget* makeNotesPanel(support::EditorContext& context) { return Gtk::manage(new NotesPanel(context)); }

}  // namespace talvo::ui::editor
