/*
 * Shows the transcript review as one of three views: setup, running or results. The handlers of
 * its controls only call the review holder; the change comes back through the listeners into
 * follow, which either adjusts the living widgets or queues one rebuild for idle time. A rebuild
 * throws the whole view away and makes a new one from the holder's current state, so every widget
 * pointer kept here is good only until the next rebuild. Handlers hold a reference to the review
 * holder, which must therefore outlive the widgets.
 */
#include "ui/widget/editor/transcript/transcript_review_panel.hpp"

#include <memory>

#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>
#include <sigc++/adaptors/track_obj.h>

#include "bloc/editor/playback_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/shapes_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/support/widget_frame_clock.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"
#include "ui/widget/editor/transcript/transcript_document_model.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
namespace th = support::theme;
namespace icons = support::icons;
using pyrane::platform::tr;

namespace {

constexpr char32_t kTickAll = 0xF12D;   // a double tick
constexpr char32_t kClearAll = 0xF39F;  // clear all
constexpr char32_t kStop = 0xF4DB;      // a stop square

// The provider is added to this widget's own style context, so the rules do not reach its children
// or other widgets with the same selector; each styled widget gets a provider of its own.
void style(Gtk::Widget& widget, const std::string& css) {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The label is managed: the container it is packed into deletes it, so a caller has to pack it
// somewhere.
Gtk::Label* text(const std::string& value, int px, std::uint32_t colour, bool wrap = false) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_text(value);  // plain text: the service's quotes are never read as markup
    label->set_xalign(0);
    widget::editor::detail::setTextLook(*label, px, colour);
    if (wrap) {
        label->set_line_wrap(true);
        label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
        label->set_max_width_chars(1);  // its width comes from the panel, not the text
        label->set_hexpand(true);
    }
    return label;
}

// Zero minimum sizes undo the theme's, leaving the padding in css to decide how large the button
// is. The caller's css comes last in the rule and so wins over the reset.
Gtk::Button* button(Gtk::Widget* content, std::function<void()> tap, const std::string& css) {
    auto* b = Gtk::manage(new Gtk::Button());
    b->set_relief(Gtk::RELIEF_NONE);
    b->add(*content);
    b->signal_clicked().connect(std::move(tap));
    style(*b, "button { min-height: 0; min-width: 0; " + css + " }");
    return b;
}

Gtk::Box* iconRow(char32_t icon, int iconPx, const std::string& label, int px, std::uint32_t colour, int gap = 6) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, gap));
    row->pack_start(*support::makeIcon(icon, iconPx, colour), false, false);
    // With an empty label the row holds the icon alone.
    if (!label.empty()) row->pack_start(*text(label, px, colour), false, false);
    return row;
}

Gtk::Button* filledButton(char32_t icon, const std::string& label, std::function<void()> tap) {
    auto* row = iconRow(icon, 14, label, 11, th::white);
    row->set_halign(Gtk::ALIGN_CENTER);
    auto* b = button(row, std::move(tap),
                     "background: " + th::css(kTranscriptAccent) + "; border: none; border-radius: 6px; padding: 6px 10px;");
    b->set_hexpand(true);
    return b;
}

// A row of three chips, the current action's lit.
Gtk::Box* actionPicker(std::optional<be::ReviewAction> current, std::uint32_t colour, bool compact,
                       std::function<void(be::ReviewAction)> choose) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
    for (const auto& a : reviewActionRows()) {
        // An empty current equals no action, so no chip is lit.
        const bool on = current == a.action;
        const std::uint32_t fg = on ? colour : th::grey;
        // Each chip's handler keeps its own copy of choose, as the picker function has returned
        // long before a click. The lit background is the colour at alpha 0x38, 56 of 255 or about
        // 22 %; an unlit chip gets 0, which is fully transparent.
        auto* chip = button(iconRow(a.icon, compact ? 11 : 12, tr(a.labelKey), compact ? 9 : 10, fg, 4),
                            [choose, action = a.action] { choose(action); },
                            std::string("border-radius: 4px; padding: ") + (compact ? "4px 5px;" : "4px 7px;") +
                                " border: 1px solid " + th::css(on ? colour : th::darkGrey) +
                                "; background: " + th::css(on ? ((0x38u << 24) | (colour & 0xFFFFFF)) : 0) + ";");
        chip->set_name(std::string("review-chip-") + std::string(be::reviewActionName(a.action)));
        row->pack_start(*chip, false, false);
    }
    return row;
}

}  // namespace

namespace detail {

ReviewProgressBar::ReviewProgressBar() : clock_(std::make_unique<support::WidgetFrameClock>(*this)) {
    set_name("review-progress");
    set_size_request(-1, 4);
}

// The tick callback captures this, so it must stop before the bar is gone.
ReviewProgressBar::~ReviewProgressBar() { ticks_.cancel(); }

// Without a fill to draw, the bar animates from frame ticks. An animation already running is left
// alone, so repeated updates do not restart the sweep; the first value that gives a fill stops it.
void ReviewProgressBar::setProgress(double progress) {
    progress_ = progress;
    if (!fill() && !ticks_.active()) {
        ticks_ = clock_->onTick([this](pyrane::core::Duration t) {
            // One sweep takes 1.2 s: at 3 s the quotient is 2.5 and the phase 0.5.
            phase_ = std::fmod(std::chrono::duration<double>(t).count() / 1.2, 1.0);
            queue_draw();
        });
    } else if (fill()) {
        ticks_.cancel();
    }
    queue_draw();
}

bool ReviewProgressBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double w = get_allocated_width(), h = get_allocated_height();
    support::roundedRect(cr, 0, 0, w, h, h / 2);
    support::setSource(cr, th::darkGrey);
    cr->fill();
    double x = 0, len = 0;
    if (auto f = fill()) {
        len = w * *f;
    } else {
        len = w * 0.3;
        // The piece starts just outside the left edge and ends just outside the right one, so the
        // jump from phase 1 back to 0 is not seen. On a bar 200 wide the piece is 60: phase 0 puts
        // it at -60, 0.5 at 70, and near 1 it approaches 200.
        x = (w + len) * phase_ - len;
    }
    if (len <= 0) return true;
    cr->save();
    support::roundedRect(cr, 0, 0, w, h, h / 2);
    // Keeps the fill within the rounded track, above all the sweeping piece as it crosses either
    // end.
    cr->clip();
    support::roundedRect(cr, x, 0, len, h, h / 2);
    support::setSource(cr, kTranscriptAccent);
    cr->fill();
    cr->restore();
    return true;
}

}  // namespace detail

TranscriptReviewPanel::TranscriptReviewPanel(support::EditorContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
    set_name("transcript-review-panel");
    set_app_paintable(true);
    header_.set_name("review-header");
    header_.set_margin_start(10);
    header_.set_margin_end(6);
    header_.set_margin_top(8);
    header_.set_margin_bottom(8);
    header_.pack_start(*support::makeIcon(icons::wand, 16, kTranscriptAccent), false, false);
    header_.pack_start(*text(tr("review_title"), 12, th::lightGrey), true, true);
    pack_start(header_, false, false);
    auto* line = Gtk::manage(new Gtk::Box());
    line->set_size_request(-1, 1);
    style(*line, "box { background: " + th::css(th::border) + "; }");
    pack_start(*line, false, false);
    pack_start(body_, true, true);
    auto& h = context.holders;
    review_ = h.transcriptReview().listen([this](const be::TranscriptReviewState& s) { follow(s); });
    // The transcript matters here for whether it holds any words; follow reads that itself, so the
    // current review state is passed along.
    edit_ = h.transcriptEdit().listen([this](const auto&) { follow(context_.holders.transcriptReview().state()); });
    // Built directly, not through follow: the first view must be there at once, and no button
    // click can be running yet.
    rebuild();
    show_all();
}

// The life token ends first, so a rebuild still waiting for idle finds its watch dead and returns
// without touching the panel. The subscriptions then go, as their callbacks capture this.
TranscriptReviewPanel::~TranscriptReviewPanel() {
    life_.end();
    review_.cancel();
    edit_.cancel();
}

bool TranscriptReviewPanel::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    // The background has to go down before the base class draws the children, or it would cover
    // them.
    support::setSource(cr, th::panel);
    cr->paint();
    return Gtk::Box::on_draw(cr);
}

// Compares the new state with the snapshot taken at the last rebuild. Whatever a view shows must
// either be part of this comparison or be updated in the branch below, or it goes stale on screen.
void TranscriptReviewPanel::follow(const be::TranscriptReviewState& s) {
    const bool words = !context_.holders.transcriptEdit().state()->flat->empty();
    // Strength and progress change in place: a slider dragged or a bar filling keeps its widget.
    const bool same = built_ && built_->phase == s.phase && built_->categories == s.categories &&
                      built_->actions == s.actions && built_->hits == s.hits && built_->focused == s.focused &&
                      built_->failed == s.failed && wordsBuilt_ == words;
    if (same) {
        // These pointers are null in the phases that do not have the widget, hence the tests.
        if (strengthValue_) strengthValue_->set_text(tr(reviewStrengthKey(s.strength)));
        // The slider moves only when its position stands for another strength, so a position the
        // user has just dragged to is not overwritten.
        if (strength_ && reviewStrengthAt(strength_->get_value()) != s.strength)
            strength_->set_value(reviewStrengthPosition(s.strength));
        if (progress_) progress_->setProgress(s.progress);
        return;
    }
    // Not from inside a button's own click: the rebuild would destroy it.
    if (rebuildQueued_) return;
    // Changes that arrive before the idle call share one rebuild. It reads the holder's state when
    // it runs, so the last change is shown even though s is not kept.
    rebuildQueued_ = true;
    Glib::signal_idle().connect_once([this, alive = life_.watch()] {
        if (!alive) return;
        // Cleared before rebuilding, so a change that comes in during the rebuild can queue
        // another.
        rebuildQueued_ = false;
        rebuild();
    });
}

// Takes the snapshot for follow, deletes the old view, forgets every pointer into it and then
// builds the view for the phase. It must not run inside a handler of a widget it deletes, which is
// why follow defers it.
void TranscriptReviewPanel::rebuild() {
    const auto& s = context_.holders.transcriptReview().state();
    built_ = s;
    wordsBuilt_ = !context_.holders.transcriptEdit().state()->flat->empty();
    shown_ = s.phase;
    // get_children returns a list of its own, so removing children while walking it is sound. The
    // views are made with plain new and deleted here; the managed widgets inside go with them.
    for (auto* child : body_.get_children()) {
        body_.remove(*child);
        delete child;
    }
    // These pointed into the view just deleted. Each view sets again the ones it has, and follow
    // and the accessors take null to mean absent.
    run_ = stop_ = acceptAll_ = nullptr;
    failed_ = found_ = strengthValue_ = nullptr;
    strength_ = nullptr;
    progress_ = nullptr;
    cards_.clear();
    // This button sits in the header, outside the body, so the loop above does not reach it.
    if (settings_) {
        header_.remove(*settings_);
        delete settings_;
        settings_ = nullptr;
    }
    Gtk::Widget* view = nullptr;
    switch (s.phase) {
        case be::ReviewPhase::setup: view = setupView(s); break;
        case be::ReviewPhase::running: view = runningView(s); break;
        case be::ReviewPhase::results: {
            view = resultsView(s);
            auto& review = context_.holders.transcriptReview();
            settings_ = new Gtk::Button();
            settings_->set_relief(Gtk::RELIEF_NONE);
            settings_->add(*support::makeIcon(icons::tune, 15, th::grey));
            settings_->set_tooltip_text(tr("review_back"));
            settings_->set_name("review-settings");
            // The button survives its own click: the state change that reset brings goes through
            // follow, which leaves the deletion to idle time.
            settings_->signal_clicked().connect([&review] { review.reset(); });
            style(*settings_, "button { min-height: 0; min-width: 0; padding: 2px; }");
            header_.pack_end(*settings_, false, false);
            settings_->show_all();
            break;
        }
    }
    body_.pack_start(*view, true, true);
    // New GTK widgets start hidden, so the fresh view has to be shown even when the panel already
    // is.
    body_.show_all();
}

// Returns a column the caller must own and delete; all below it is managed. The tiles and the
// strength slider scroll, while the run button is packed outside the scroller and stays in sight.
Gtk::Widget* TranscriptReviewPanel::setupView(const be::TranscriptReviewState& s) {
    auto& review = context_.holders.transcriptReview();
    auto* column = new Gtk::Box(Gtk::ORIENTATION_VERTICAL);
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
    // With no horizontal scrolling the list takes the panel's width, which is what makes the
    // wrapping labels wrap.
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    list->set_margin_start(10);
    list->set_margin_end(10);
    list->set_margin_top(10);
    auto* intro = text(tr("review_intro"), 10, th::grey, true);
    intro->set_margin_bottom(8);
    list->pack_start(*intro, false, false);
    for (const auto& row : reviewCategoryRows()) list->pack_start(*categoryTile(s, row), false, false);

    auto* strength = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    strength->set_margin_top(4);
    strength->set_margin_start(4);
    strength->set_margin_end(4);
    auto* top = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    top->pack_start(*text(tr("review_strength"), 11, th::lightGrey), true, true);
    // Kept as a member so that follow can change the text while the slider is being dragged.
    strengthValue_ = text(tr(reviewStrengthKey(s.strength)), 11, th::transcriptText);
    top->pack_end(*strengthValue_, false, false);
    strength->pack_start(*top, false, false);
    strength_ = Gtk::manage(new Gtk::Scale(Gtk::ORIENTATION_HORIZONTAL));
    strength_->set_name("review-strength");
    wheelScrollsBody(*strength_);
    // Range, step and zero round digits leave the values 0, 1 and 2, the same stops that are
    // marked below.
    strength_->set_range(0, 2);
    strength_->set_increments(1, 1);
    strength_->set_draw_value(false);
    strength_->set_round_digits(0);
    for (double stop : {0.0, 1.0, 2.0}) strength_->add_mark(stop, Gtk::POS_BOTTOM, "");
    // Set before the handler is connected, so placing the slider does not report a strength to the
    // holder.
    strength_->set_value(reviewStrengthPosition(s.strength));
    style(*strength_, "scale trough { min-height: 2px; background: " + th::css(kTranscriptAccent) +
                          "; } scale slider { min-width: 12px; min-height: 12px; background: " +
                          th::css(kTranscriptAccent) + "; border: none; }");
    strength_->signal_value_changed().connect([this, &review] {
        const auto want = reviewStrengthAt(strength_->get_value());
        // Breaks the loop between slider and holder: when follow moves the slider, the handler
        // runs again, finds the strength already equal and stops.
        if (want != review.state().strength) review.setStrength(want);
    });
    strength->pack_start(*strength_, false, false);
    strength->pack_start(*text(tr("review_strength_hint"), 9, th::grey, true), false, false);
    list->pack_start(*strength, false, false);
    if (s.failed) {
        failed_ = text(tr("review_failed"), 10, th::alert, true);
        failed_->set_name("review-failed");
        failed_->set_margin_top(8);
        list->pack_start(*failed_, false, false);
        // The note sits below the tiles: scrolled into sight once the list is laid out, or a failed
        // run looks as if nothing happened.
        auto once = std::make_shared<sigc::connection>();
        *once = failed_->signal_size_allocate().connect([this, once, scroller, list](Gtk::Allocation&) {
            // One allocation is enough. Left connected, every later resize would scroll the list
            // back to the note.
            once->disconnect();
            // Dropped if a rebuild takes the view (and the note with it) away first.
            auto* note = failed_;
            // Size-allocate fires in the middle of layout, when the scroll range may still be the
            // old one, so the scroll waits for idle. Scroller and list contain the note, so
            // tracking the note covers them as well.
            Glib::signal_idle().connect_once(sigc::track_obj([scroller, list, note] {
                int x = 0, y = 0;
                // Gives the note's top in the list's own coordinates, the ones the scroll value
                // counts in.
                if (!note->translate_coordinates(*list, 0, 0, x, y)) return;
                // Moves no further than needed, and not at all if the note is in view. From 0 with
                // a page of 300, a note from 400 to 430 scrolls to 130.
                scroller->get_vadjustment()->clamp_page(y, y + note->get_allocated_height());
            }, *note));
        });
    }
    scroller->add(*list);
    column->pack_start(*scroller, true, true);
    // The result is dropped because the outcome, failure included, comes back as a state change.
    run_ = filledButton(icons::magnify, tr("review_run"), [&review] { (void)review.run(); });
    run_->set_name("review-run");
    run_->set_margin_start(8);
    run_->set_margin_end(8);
    run_->set_margin_top(8);
    run_->set_margin_bottom(8);
    // Worked out once per build. It follows the transcript going from empty to filled or back
    // because follow compares that and rebuilds.
    run_->set_sensitive(reviewRunEnabled(s, context_.holders.transcriptEdit().state()->flat->size()));
    column->pack_start(*run_, false, false);
    return column;
}

// A category can be switched in two ways, by its switch or by a press elsewhere on the tile; both
// end in toggleCategory, and the resulting state rebuilds the tile with or without its action
// picker.
Gtk::Widget* TranscriptReviewPanel::categoryTile(const be::TranscriptReviewState& s, const ReviewCategoryRow& row) {
    auto& review = context_.holders.transcriptReview();
    const bool on = reviewCategoryOn(s, row.category);
    const std::uint32_t colour = reviewCategoryColour(row.category);
    auto* tile = Gtk::manage(new Gtk::EventBox());
    tile->set_name(std::string("review-cat-") + std::string(be::reviewCategoryName(row.category)));
    tile->set_margin_bottom(6);
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    style(*column, "box { border-radius: 6px; border: 1px solid " + th::css(on ? colour : th::darkGrey) +
                       "; background: " + th::css(on ? th::dialogSurface : th::panel) + "; }");
    auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    line->set_margin_start(10);
    line->set_margin_end(10);
    line->set_margin_top(8);
    line->set_margin_bottom(8);
    line->pack_start(*support::makeIcon(row.icon, 16, on ? colour : th::grey), false, false);
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    texts->pack_start(*text(tr(row.labelKey), 11, th::lightGrey, true), false, false);
    // The description's key is the label's key with "_desc" added, so a new category row needs
    // both texts.
    texts->pack_start(*text(tr(std::string(row.labelKey) + "_desc"), 9, th::grey, true), false, false);
    line->pack_start(*texts, true, true);
    auto* toggle = Gtk::manage(new Gtk::Switch());
    // Set before the signal is connected, so building the tile does not toggle the category.
    toggle->set_active(on);
    toggle->set_valign(Gtk::ALIGN_CENTER);
    toggle->property_active().signal_changed().connect([&review, category = row.category, toggle] {
        // toggleCategory takes no target value, so it is called only when the switch and the
        // holder disagree.
        if (toggle->get_active() != reviewCategoryOn(review.state(), category)) review.toggleCategory(category);
    });
    line->pack_end(*toggle, false, false);
    column->pack_start(*line, false, false);
    if (on) {
        std::optional<be::ReviewAction> current;
        // A category without a stored action leaves the optional empty, and the picker then lights
        // no chip.
        if (auto it = s.actions.find(row.category); it != s.actions.end()) current = it->second;
        auto* picker = actionPicker(current, colour, false, [&review, category = row.category](be::ReviewAction a) {
            review.setCategoryAction(category, a);
        });
        picker->set_margin_start(10);
        picker->set_margin_end(10);
        picker->set_margin_bottom(10);
        column->pack_start(*picker, false, false);
    }
    tile->add(*column);
    tile->signal_button_press_event().connect([&review, tile, category = row.category](GdkEventButton* e) {
        // A press on the switch is the switch's: it toggles once, through its own signal.
        if (!tile->get_window() || e->window != tile->get_window()->gobj()) return false;
        // GDK sends an extra event of another type for a double click. Testing for the plain press
        // counts two presses as two toggles, not three.
        if (e->button == 1 && e->type == GDK_BUTTON_PRESS) review.toggleCategory(category);
        return true;
    });
    return tile;
}

// Like the other views it returns an unmanaged root for rebuild to delete. The column is centred,
// and scrolls if the panel is too low for it.
Gtk::Widget* TranscriptReviewPanel::runningView(const be::TranscriptReviewState& s) {
    auto& review = context_.holders.transcriptReview();
    auto* scroller = new Gtk::ScrolledWindow();
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10));
    column->set_valign(Gtk::ALIGN_CENTER);
    column->set_margin_start(12);
    column->set_margin_end(12);
    column->set_margin_top(12);
    column->set_margin_bottom(12);
    column->pack_start(*text(tr("review_running"), 11, th::lightGrey), false, false);
    progress_ = Gtk::manage(new detail::ReviewProgressBar());
    // Gives the bar its first value; from then on follow feeds it in place, so the animation runs
    // on between progress updates.
    progress_->setProgress(s.progress);
    column->pack_start(*progress_, false, false);
    stop_ = button(iconRow(kStop, 14, tr("review_cancel"), 11, th::lightGrey), [&review] { review.cancel(); },
                   "padding: 4px 8px;");
    stop_->set_name("review-stop");
    stop_->set_halign(Gtk::ALIGN_CENTER);
    column->pack_start(*stop_, false, false);
    scroller->add(*column);
    return scroller;
}

// Without hits the view is a single centred message, and no count, cards or buttons are made.
// Otherwise the cards scroll between the count above and the buttons for all pending hits below.
Gtk::Widget* TranscriptReviewPanel::resultsView(const be::TranscriptReviewState& s) {
    auto& review = context_.holders.transcriptReview();
    auto* column = new Gtk::Box(Gtk::ORIENTATION_VERTICAL);
    if (s.hits.empty()) {
        auto* none = text(tr("review_none"), 11, th::grey, true);
        none->set_name("review-none");
        none->set_justify(Gtk::JUSTIFY_CENTER);
        none->set_xalign(0.5);
        none->set_margin_start(20);
        none->set_margin_end(20);
        none->set_margin_top(20);
        none->set_margin_bottom(20);
        column->pack_start(*none, false, false);
        return column;
    }
    // The count text is not refreshed in place; a change in the hits rebuilds the view and with it
    // this label.
    found_ = text(reviewFoundText(s), 10, th::grey);
    found_->set_name("review-found");
    found_->set_margin_start(10);
    found_->set_margin_end(10);
    found_->set_margin_top(8);
    found_->set_margin_bottom(4);
    column->pack_start(*found_, false, false);
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
    list->set_margin_start(8);
    list->set_margin_end(8);
    list->set_margin_top(4);
    list->set_margin_bottom(8);
    // Cards follow the order of the hits, and each call also enters its card in cards_.
    for (const auto& hit : s.hits) list->pack_start(*hitCard(s, hit), false, false);
    scroller->add(*list);
    column->pack_start(*scroller, true, true);
    // Once every hit is accepted or rejected there is nothing for these two buttons to act on, so
    // the row is left out.
    if (!s.pending().empty()) {
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
        row->set_margin_start(8);
        row->set_margin_end(8);
        row->set_margin_top(8);
        row->set_margin_bottom(8);
        acceptAll_ = filledButton(kTickAll, reviewAcceptAllText(s), [&review] { review.acceptAllPending(); });
        acceptAll_->set_name("review-accept-all");
        row->pack_start(*acceptAll_, true, true);
        auto* rejectAll = button(support::makeIcon(kClearAll, 16, th::grey), [&review] { review.rejectAll(); }, "padding: 2px;");
        rejectAll->set_name("review-reject-all");
        rejectAll->set_tooltip_text(tr("review_reject_all"));
        row->pack_start(*rejectAll, false, false);
        column->pack_start(*row, false, false);
    }
    return column;
}

// Builds one hit's card and records its widgets under the hit's id for the accessors below. A
// pending hit gets the action picker and the accept and reject buttons; a settled one is dimmed
// and carries a mark in its head instead.
Gtk::Widget* TranscriptReviewPanel::hitCard(const be::TranscriptReviewState& s, const be::ReviewHit& hit) {
    auto& review = context_.holders.transcriptReview();
    const auto& category = reviewCategoryRow(hit.category);
    const std::uint32_t colour = reviewCategoryColour(hit.category);
    const bool pending = hit.status == be::ReviewStatus::pending;
    Card card;
    auto* box = Gtk::manage(new Gtk::EventBox());
    box->set_name("review-card-" + hit.id);
    if (!pending) box->set_opacity(0.45);
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    // The accent border marks the focused hit. Focus is part of follow's comparison, so moving it
    // rebuilds the cards.
    style(*column, "box { padding: 8px 10px; border-radius: 6px; border: 1px solid " +
                       th::css(s.focused == hit.id ? kTranscriptAccent : th::darkGrey) + "; background: " +
                       th::css(th::dialogSurface) + "; }");
    auto* head = iconRow(category.icon, 12, tr(category.labelKey), 10, colour);
    // An accepted hit shows the icon of the action taken, a rejected one a cross, and a pending
    // one no mark.
    if (hit.status == be::ReviewStatus::accepted)
        head->pack_end(*support::makeIcon(reviewActionRow(hit.action).icon, 12, colour), false, false);
    else if (hit.status == be::ReviewStatus::rejected)
        head->pack_end(*support::makeIcon(icons::close, 12, th::grey), false, false);
    column->pack_start(*head, false, false);
    // An empty quote or reason gets no label, so it leaves no blank line in the card.
    if (!hit.quote.empty()) {
        card.quote = text(reviewQuoteText(hit.quote), 11, th::lightGrey, true);
        card.quote->set_margin_top(5);
        column->pack_start(*card.quote, false, false);
    }
    if (!hit.reason.empty()) {
        // The reason is cut at the default of 2000 code points, so a very long one cannot stretch
        // the card without bound.
        card.reason = text(cutReviewText(hit.reason), 10, th::grey, true);
        card.reason->set_margin_top(4);
        column->pack_start(*card.reason, false, false);
    }
    if (pending) {
        // The handlers on this card copy the id, because hit is a reference into the state's list
        // and may be gone by the time of a click.
        auto* picker = actionPicker(hit.action, colour, true,
                                    [&review, id = hit.id](be::ReviewAction a) { review.setHitAction(id, a); });
        picker->set_margin_top(8);
        column->pack_start(*picker, false, false);
        auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
        buttons->set_margin_top(6);
        card.accept = button(text(tr("review_accept"), 10, th::lightGrey), [&review, id = hit.id] { review.accept(id); },
                             "padding: 3px 8px; border-radius: 4px; border: 1px solid " + th::css(colour) + ";");
        card.accept->set_name("review-accept");
        buttons->pack_start(*card.accept, false, false);
        auto* reject = button(text(tr("review_reject"), 10, th::grey), [&review, id = hit.id] { review.reject(id); },
                              "padding: 3px 8px;");
        reject->set_name("review-reject");
        buttons->pack_start(*reject, false, false);
        column->pack_start(*buttons, false, false);
    }
    box->add(*column);
    box->signal_button_press_event().connect([this, id = hit.id](GdkEventButton* e) {
        // A double click's extra event is ignored here, so it does not seek once more.
        if (e->button == 1 && e->type == GDK_BUTTON_PRESS) tapCard(id);
        return true;
    });
    card.widget = box;
    // The id is the key, so if two hits shared one, both cards would show but the accessors would
    // find the later.
    cards_[hit.id] = card;
    return box;
}

// Focuses the hit and moves the playhead to it. The id refers to the string kept in the card's own
// handler; it stays valid through focus because the rebuild that follows is put off to idle time.
void TranscriptReviewPanel::tapCard(const std::string& id) {
    auto& h = context_.holders;
    auto& review = h.transcriptReview();
    const auto& hits = review.state().hits;
    auto it = std::find_if(hits.begin(), hits.end(), [&](const be::ReviewHit& hit) { return hit.id == id; });
    // The card may be older than the state: a hit that has since left the list is ignored.
    if (it == hits.end()) return;
    // A copy, because focus changes the holder's state and can leave the iterator and the list
    // reference dangling.
    const be::ReviewHit hit = *it;
    review.focus(id);
    // Without a frame for the hit the playhead stays where it is, though the card is focused all
    // the same.
    if (auto frame = reviewCardSeekFrame(hit, h.transcriptEdit(), h.playback().state().rate)) (void)h.playback().seek(*frame);
}

// Null for an id that has no card, as in the setup and running views. The pointer must not be kept
// past the next rebuild.
Gtk::Widget* TranscriptReviewPanel::card(const std::string& id) {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second.widget;
}

// The button exists for pending hits alone, so a caller has to allow for a card without one.
Gtk::Button* TranscriptReviewPanel::acceptButton(const std::string& id) {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second.accept;
}

// Filled in only when the hit came with a quote.
Gtk::Label* TranscriptReviewPanel::quoteLabel(const std::string& id) {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second.quote;
}

// Filled in only when the hit came with a reason; the label holds the cut text, not the full one.
Gtk::Label* TranscriptReviewPanel::reasonLabel(const std::string& id) {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second.reason;
}

}  // namespace talvo::ui::editor
