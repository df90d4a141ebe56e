/*
 * Builds the row of tiles and effect cards for the selected clip and turns clicks on them into
 * timeline operations. Timeline changes reach onTimeline, which hands the selected clip to
 * rebuild; playback changes reach onPlayback, which only switches the feet of existing cards. A
 * click on a card goes through EffectCard::act to the timeline cubit, a dialog or the curve editor
 * hook, and the result comes back as a timeline change. The widgets are managed by their
 * containers, so the raw pointers in cards_ and addTile_ must be dropped whenever the row removes
 * its children.
 */
#include "ui/widget/editor/inspector/effect_stack_panel.hpp"

#include <gtkmm.h>

#include "bloc/editor/engine_effects.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/inspector/chain_presets.hpp"
#include "ui/widget/editor/inspector/chain_presets_model.hpp"
#include "ui/widget/editor/inspector/effect_options_dialog.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_paint.hpp"
#include "ui/widget/editor/inspector/effect_stack_panel_parts.hpp"
#include "ui/widget/editor/feature_search/feature_anchors.hpp"
#include "ui/widget/editor/inspector/notes_panel.hpp"
#include "ui/widget/editor/inspector/stabilize_button.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
namespace theme = support::theme;
using pyrane::platform::tr;

namespace detail {

// Installs the style sheet once for the whole process. The widgets' constructors call it, so
// whichever is built first does the work.
void installFxStyles() {
    static bool installed = false;
    if (installed) return;
    auto screen = Gdk::Screen::get_default();
    // Without a screen the flag stays false, so a later call tries again.
    if (!screen) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".talvo-fx-icon { font-family: \"" + std::string(support::iconFontFamily) + "\"; font-size: 15px; }"
        ".talvo-fx-iconbtn { padding: 2px; margin: 0; min-width: 0; min-height: 0; border: none; background: none;"
        " box-shadow: none; border-radius: 4px; }"
        ".talvo-fx-iconbtn:active { background-color: " + theme::css(0x33FFFFFF) + "; }"
        ".talvo-fx-iconbtn:disabled label { color: " + theme::css(theme::darkGrey) + "; }"
        ".talvo-fx-name { font-size: 11px; font-weight: 600; color: " + theme::css(theme::lightGrey) + "; }"
        ".talvo-fx-name.off { color: " + theme::css(theme::grey) + "; }"
        ".talvo-fx-dim { font-size: 9px; color: " + theme::css(theme::grey) + "; }"
        // On the stabilise button's face, lighter under the pointer, the grey reads at 4.3:1.
        ".talvo-fx-stab .talvo-fx-dim { color: " + theme::css(theme::smallGreyText) + "; }"
        ".talvo-fx-hint { color: " + theme::css(theme::grey) + "; }"
        ".talvo-fx-foot { min-height: 28px; padding: 0 6px; border-radius: 4px; background: none; box-shadow: none;"
        " border: 1px solid " + theme::css(theme::border) + "; font-size: 10px; color: " + theme::css(theme::lightGrey) + "; }"
        ".talvo-fx-foot:disabled { color: " + theme::css(theme::darkGrey) + "; }"
        ".talvo-fx-foot:disabled label { color: " + theme::css(theme::darkGrey) + "; }"
        ".talvo-fx-mono { font-family: monospace; font-size: 11px; color: " + theme::css(theme::lightGrey) + "; }"
        ".talvo-fx-title { font-size: 14px; font-weight: 600; color: " + theme::css(theme::lightGrey) + "; }"
        ".talvo-fx-note { font-size: 11px; color: " + theme::css(theme::grey) + "; }"
        // Rows of the given height: the theme's padding would add to the minimum.
        ".talvo-fx-menu menuitem { min-height: " + std::to_string(kFxAddMenuRowHeight) +
        "px; padding-top: 0; padding-bottom: 0; }"
        ".talvo-fx-menu.tall menuitem { min-height: " + std::to_string(kPresetMenuRowHeight) + "px; }"
        ".talvo-notes-field, .talvo-notes-field text { background-color: " + theme::css(theme::panel) +
        "; color: " + theme::css(theme::lightGrey) + "; font-size: 12px; }");
    Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Sets the colour on this one widget and not through a class, so a later change needs another
// call, as setGlyph makes.
void tintText(Gtk::Widget& widget, std::uint32_t argb) {
    auto c = theme::rgba(argb);
    Gdk::RGBA colour;
    colour.set_rgba(c.red, c.green, c.blue, c.alpha);
    widget.override_color(colour);
}

// Returns a managed label without a parent; the caller must add it to a container. A null
// styleClass leaves the label with the style it inherits, as the text in footButton does.
Gtk::Label* fxLabel(const std::string& text, const char* styleClass, float xalign) {
    auto* l = Gtk::manage(new Gtk::Label());
    l->set_text(text);  // plain text, never markup
    // An underscore in an effect's name is drawn as it is and not taken as a mnemonic mark.
    l->set_use_underline(false);
    l->set_xalign(xalign);
    if (styleClass) l->get_style_context()->add_class(styleClass);
    return l;
}

IconBtn::IconBtn(char32_t glyph, std::uint32_t argb, const std::string& tooltip, std::function<void()> action) {
    installFxStyles();
    get_style_context()->add_class("talvo-fx-iconbtn");
    set_relief(Gtk::RELIEF_NONE);
    set_focus_on_click(false);
    icon_ = fxLabel("", "talvo-fx-icon", 0.5f);
    add(*icon_);
    // Needs icon_ to exist already, since setGlyph writes the text and colour into that label.
    setGlyph(glyph, argb);
    set_tooltip_text(tooltip);
    // An empty action is not connected, because calling it on a click would throw.
    if (action) signal_clicked().connect(std::move(action));
}

void IconBtn::setGlyph(char32_t glyph, std::uint32_t argb) {
    icon_->set_text(support::iconText(glyph));
    tintText(*icon_, argb);
}

StackTile::StackTile(int width, char32_t big, std::uint32_t bigColour, char32_t small, const std::string& tooltip)
    : big_(big), small_(small), bigColour_(bigColour) {
    set_size_request(width, kFxRowHeight);
    // A drawing area gets no button or crossing events unless it asks for them; without this mask
    // the handlers below would not run.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
    set_tooltip_text(tooltip);
}

// Opens the menu with its top left corner at the tile's bottom left one. For a tile allocated 56
// by 84 that is the point (0, 84) in the tile's own window, if the menu fits on the screen there.
void StackTile::popupBelow(Gtk::Menu& menu) {
    // There is no window to place the menu against before the tile is realized.
    if (!get_window()) return;
    const Gdk::Rectangle tile(0, 0, get_allocated_width(), get_allocated_height());
    menu.popup_at_rect(get_window(), tile, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
}

bool StackTile::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintStackTile(cr, get_allocated_width(), get_allocated_height(), big_, bigColour_, small_, hovered_ || pressed_);
    return true;
}

bool StackTile::on_button_press_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_press_event(event);
    // GTK sends a double click as an extra event of another type after the two plain presses; only
    // the plain ones arm the tile.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return true;
    pressed_ = true;
    queue_draw();
    return true;
}

// Completes a click that on_button_press_event armed. The pointer is grabbed during a press, so
// the release arrives here even when it happens outside the tile, and then it only disarms.
bool StackTile::on_button_release_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_release_event(event);
    if (event->button != 1 || !pressed_) return true;
    pressed_ = false;
    queue_draw();
    // The far edges are outside: on a tile 56 wide, x = 55.9 counts and x = 56 does not.
    const bool inside = event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() && event->y < get_allocated_height();
    // Comes last, after the state is reset and the redraw queued, so no member of the tile is used
    // once the callback returns.
    if (inside && onClick) onClick();
    return true;
}

bool StackTile::on_enter_notify_event(GdkEventCrossing* event) {
    Gtk::DrawingArea::on_enter_notify_event(event);
    hovered_ = true;
    queue_draw();
    // False lets the crossing event go on to other handlers, unlike the button handlers, which end
    // theirs.
    return false;
}

bool StackTile::on_leave_notify_event(GdkEventCrossing* event) {
    Gtk::DrawingArea::on_leave_notify_event(event);
    hovered_ = false;
    queue_draw();
    return false;
}

namespace {

// Builds a managed button with an icon and a text centred as one group. The action is connected
// without a test, so it must not be empty.
Gtk::Button* footButton(char32_t glyph, const std::string& text, std::function<void()> action) {
    auto* b = Gtk::manage(new Gtk::Button());
    b->get_style_context()->add_class("talvo-fx-foot");
    b->set_relief(Gtk::RELIEF_NONE);
    b->set_focus_on_click(false);
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
    auto* icon = fxLabel(support::iconText(glyph), "talvo-fx-icon", 0.5f);
    box->pack_start(*icon, false, false);
    box->pack_start(*fxLabel(text, nullptr), false, false);
    box->set_halign(Gtk::ALIGN_CENTER);
    b->add(*box);
    b->signal_clicked().connect(std::move(action));
    return b;
}

}  // namespace

// Lays out the card from the spec: name and buttons on the first line, chevrons and the animation
// mark on the second, and the foot at the bottom. The spec is read once here; a change other than
// the foot's enabled state needs a new card, which EffectStackPanel::rebuild makes.
EffectCard::EffectCard(support::EditorContext& context, std::string clipId, EffectCardSpec spec)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), context_(context), clipId_(std::move(clipId)), spec_(std::move(spec)) {
    installFxStyles();
    set_name("fx-card");
    set_size_request(spec_.width, kFxRowHeight);
    set_margin_end(kFxAfterCard);
    set_app_paintable(true);
    auto* inner = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    inner->set_border_width(5);
    pack_start(*inner, true, true);

    auto* first = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    auto* name = fxLabel(spec_.label, "talvo-fx-name");
    name->set_name("fx-card-name");
    if (!spec_.on) name->get_style_context()->add_class("off");
    name->set_ellipsize(Pango::ELLIPSIZE_END);
    // With ellipsizing on, this keeps the label's natural width to about one character, so a long
    // name is cut to the space left on the line and does not widen the card.
    name->set_max_width_chars(1);
    first->pack_start(*name, true, true);
    // False for an opaque effect, which leaves bypass, remove and both chevrons insensitive.
    const bool acts = spec_.actionable;
    if (spec_.hasOptions) {
        auto* options = Gtk::manage(new IconBtn(fx_glyphs::tune, theme::lightGrey, tr("fx_options"), [this] { act(CardAction::options); }));
        options->set_name("fx-card-options");
        first->pack_start(*options, false, false);
    }
    auto* bypass = Gtk::manage(new IconBtn(spec_.on ? fx_glyphs::eye : fx_glyphs::eyeOff, spec_.on ? kFxBlue : theme::grey,
                                           tr("fx_bypass"), [this] { act(CardAction::bypass); }));
    bypass->set_name("fx-card-bypass");
    bypass->set_sensitive(acts);
    first->pack_start(*bypass, false, false);
    auto* remove = Gtk::manage(new IconBtn(fx_glyphs::close, theme::lightGrey, tr("fx_remove"), [this] { act(CardAction::remove); }));
    remove->set_name("fx-card-remove");
    remove->set_sensitive(acts);
    first->pack_start(*remove, false, false);
    inner->pack_start(*first, false, false);

    auto* second = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    auto* left = Gtk::manage(new IconBtn(fx_glyphs::chevronLeft, spec_.first ? theme::darkGrey : theme::lightGrey,
                                         tr("fx_move_left"), [this] { act(CardAction::moveLeft); }));
    left->set_name("fx-card-left");
    // The first card cannot go further left, and the last one below cannot go further right; the
    // glyph is darkened by the same test.
    left->set_sensitive(acts && !spec_.first);
    second->pack_start(*left, false, false);
    auto* right = Gtk::manage(new IconBtn(fx_glyphs::chevronRight, spec_.last ? theme::darkGrey : theme::lightGrey,
                                          tr("fx_move_right"), [this] { act(CardAction::moveRight); }));
    right->set_name("fx-card-right");
    right->set_sensitive(acts && !spec_.last);
    second->pack_start(*right, false, false);
    if (spec_.animated) {
        auto* mark = fxLabel(support::iconText(fx_glyphs::timeline), "talvo-fx-icon", 0.5f);
        mark->set_name("fx-card-animated");
        tintText(*mark, kFxBlue);
        second->pack_start(*mark, false, false, 4);
    }
    inner->pack_start(*second, false, false);

    // Each case must set foot_, because the line after the switch dereferences it. A new CardFoot
    // value needs its own case here.
    switch (spec_.foot) {
        case CardFoot::curves:
            foot_ = footButton(fx_glyphs::chart, tr("curves_edit"), [this] { act(CardAction::curves); });
            break;
        case CardFoot::options:
            foot_ = footButton(fx_glyphs::tune, tr("fx_options"), [this] { act(CardAction::options); });
            break;
        case CardFoot::stabilise:
            // The enabled state goes in through the constructor, so only the curves foot has to be
            // set after the switch.
            stabilise_ = Gtk::manage(new StabilizeButton(context_, clipId_, spec_.footEnabled));
            foot_ = stabilise_;
            break;
        case CardFoot::noParameters: foot_ = fxLabel(tr("fx_toggle_only"), "talvo-fx-dim"); break;
    }
    foot_->set_name("fx-card-foot");
    if (spec_.foot == CardFoot::curves) foot_->set_sensitive(spec_.footEnabled);
    inner->pack_end(*foot_, false, false);
    show_all();
}

// Follows the playhead without building the card again. Only the curves and stabilise feet depend
// on it: with the playhead inside the clip but the effect bypassed they stay disabled, while other
// feet count as enabled.
void EffectCard::setInside(bool inside) {
    const bool enabled = (spec_.foot == CardFoot::curves || spec_.foot == CardFoot::stabilise) ? inside && spec_.on : true;
    if (enabled == spec_.footEnabled) return;
    // Kept in the spec by the same rule that effectCards uses, so that rebuild finds the card
    // equal to a freshly computed one and can leave the row alone.
    spec_.footEnabled = enabled;
    if (stabilise_)
        stabilise_->setEnabled(enabled);
    else if (spec_.foot == CardFoot::curves)
        foot_->set_sensitive(enabled);
}

bool EffectCard::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintEffectCardFrame(cr, get_allocated_width(), get_allocated_height(), spec_.on);
    // The children are drawn by the base class after the frame; the other way round the frame
    // would cover them.
    return Gtk::Box::on_draw(cr);
}

// Runs the action of one of the card's controls. Options and curves are handled here because they
// open something; the rest goes to runCardAction, which maps it to a timeline call.
void EffectCard::act(CardAction action) {
    if (!spec_.index || !spec_.actionable) return;
    auto& timeline = context_.holders.timeline();
    if (action == CardAction::options) {
        auto showing = showEffectOptionsDialog(context_, clipId_, *spec_.index);
        return;
    }
    if (action == CardAction::curves) {
        if (!spec_.footEnabled || !context_.hooks.editCurves) return;
        auto clip = be::byId(*timeline.current().clips, clipId_);
        // The index comes from the time the card was built, so it is checked against the clip's
        // present list before it is used to read the curves.
        if (!clip || *spec_.index >= static_cast<std::int64_t>(clip->effects.size())) return;
        auto editing = context_.hooks.editCurves(context_, clip->effects[static_cast<std::size_t>(*spec_.index)].curves);
        auto watch = life_.watch();
        auto* context = &context_;
        const std::string clipId = clipId_;
        const std::int64_t index = *spec_.index;
        // Takes the id and index by value and the context by pointer, and does not capture the
        // card. An error, closed holders or a missing result leave the curves unchanged.
        editing.onComplete([editing, watch, context, clipId, index] {
            // The stack is the holder's: the edit lands even when this card was rebuilt meanwhile.
            if (editing.error() || context->holders.closed()) return;
            if (auto curves = editing.result()) context->holders.timeline().setCurves(clipId, index, std::move(*curves));
        });
        return;
    }
    // The card may be rebuilt by the operation it runs: nothing of it is touched afterwards.
    runCardAction(timeline, clipId_, spec_, action);
}

}  // namespace detail

// Builds the hint and the scrolled row side by side, subscribes to both cubits, and calls
// onTimeline once itself, so the panel shows the present selection without waiting for a change.
EffectStackPanel::EffectStackPanel(support::EditorContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), context_(context) {
    detail::installFxStyles();
    set_name("effect-stack");
    hint_.set_text(tr("effects_hint"));
    hint_.set_name("effects-hint");
    hint_.get_style_context()->add_class("talvo-fx-hint");
    hint_.set_halign(Gtk::ALIGN_CENTER);
    hint_.set_valign(Gtk::ALIGN_CENTER);
    pack_start(hint_, true, true);
    scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
    // Room for a card and its two margins: 84 + 2 * 6 = 96.
    scroller_.set_min_content_height(kFxRowHeight + 2 * kFxInsetY);
    row_.set_name("effect-stack-row");
    row_.set_margin_start(kFxInsetX);
    row_.set_margin_end(kFxInsetX);
    row_.set_margin_top(kFxInsetY);
    row_.set_margin_bottom(kFxInsetY);
    row_.set_halign(Gtk::ALIGN_START);
    scroller_.add(row_);
    pack_start(scroller_, false, false);
    // Which of the two shows is the selection's alone, whatever shows the panel.
    hint_.set_no_show_all(true);
    scroller_.set_no_show_all(true);
    // Both listeners hold this watch and test it before they touch the panel; the destructor ends
    // the token behind it.
    auto watch = life_.watch();
    timelineSub_ = context_.holders.timeline().listen([this, watch](const auto&) {
        if (watch) onTimeline();
    });
    playbackSub_ = context_.holders.playback().listen([this, watch](const auto&) {
        if (watch) onPlayback();
    });
    // Skips the hint and the scroller because of their no_show_all flag; the call after it shows
    // one of them.
    show_all();
    onTimeline();
}

EffectStackPanel::~EffectStackPanel() { life_.end(); }

// Compares the clip list by its address and not by its contents, which keeps notifications that
// change neither list nor selection cheap. It relies on an edit putting a new list in the state;
// one changed in place would go unseen.
void EffectStackPanel::onTimeline() {
    const auto& state = context_.holders.timeline().current();
    // built_ lets the first call through even when the state has no clips and no selection, which
    // would equal the initial values.
    if (built_ && shownClips_ == state.clips.get() && shownId_ == state.selectedId) return;
    shownClips_ = state.clips.get();
    shownId_ = state.selectedId;
    auto clip = StackWatch::selected(state);
    const bool inside = clip && clipPlayhead(*clip, context_.holders.playback().state()).inside;
    rebuild(clip.get(), inside);
}

// Acts only when the playhead enters or leaves the clip: while it moves within the clip, inside
// equals inside_ and no card is touched.
void EffectStackPanel::onPlayback() {
    if (cards_.empty()) return;
    auto clip = be::byId(*context_.holders.timeline().current().clips, rowClipId_);
    if (!clip) return;
    const bool inside = clipPlayhead(*clip, context_.holders.playback().state()).inside;
    if (inside == inside_) return;
    inside_ = inside;
    for (auto* card : cards_) card->setInside(inside);
}

// Brings the row in line with the clip in one of three ways: a null clip empties it and shows the
// hint, equal cards leave it as it is, and otherwise the cards are replaced. With three effects of
// which one was toggled, one spec differs, so all three cards are built again while the two tiles
// stay. builds_ counts the calls that changed the row.
void EffectStackPanel::rebuild(const be::TimelineClip* clip, bool inside) {
    const bool wasBuilt = built_;
    built_ = true;
    inside_ = inside;
    if (!clip) {
        // The row is already empty, so there is nothing to undo. The first call must still go on,
        // because neither the hint nor the scroller is visible yet.
        if (wasBuilt && rowClipId_.empty() && cards_.empty() && !addTile_) return;
        for (auto* child : row_.get_children()) row_.remove(*child);  // managed: removing destroys
        cards_.clear();
        addTile_ = nullptr;
        addAnchor_.reset();
        presetAnchor_.reset();
        rowClipId_.clear();
        scroller_.hide();
        hint_.show();
        ++builds_;
        return;
    }
    // These specs include the foot's enabled state, so an equal list means that no card would look
    // or act differently.
    auto specs = effectCards(*clip, inside);
    // The same cards for the same clip: the row stays as it is.
    if (addTile_ && rowClipId_ == clip->id && specs.size() == cards_.size()) {
        bool same = true;
        for (std::size_t i = 0; i < specs.size() && same; ++i) same = specs[i] == cards_[i]->spec();
        if (same) return;
    }
    const bool sameClip = addTile_ && rowClipId_ == clip->id;
    ++builds_;
    hint_.hide();
    scroller_.show();
    row_.show();
    // Only the cards are built again while the clip stays: the tiles keep their state (the
    // presets tile its list).
    for (auto* card : cards_) row_.remove(*card);
    // The removed cards are destroyed, so their pointers must go before new ones are added.
    cards_.clear();
    // The presets tile is made for one clip id, so another clip needs new tiles. They are packed
    // before the cards; when they stay, the new cards still land behind them.
    if (!sameClip) {
        for (auto* child : row_.get_children()) row_.remove(*child);  // managed: removing destroys
        addAnchor_.reset();
        presetAnchor_.reset();
        rowClipId_ = clip->id;
        addTile_ = Gtk::manage(new detail::StackTile(kFxAddTileWidth, fx_glyphs::plus, kFxAccent, fx_glyphs::wand, tr("fx_add")));
        addTile_->set_name("fx-add");
        addTile_->set_margin_end(kFxAfterAddTile);
        auto watch = life_.watch();
        addTile_->onClick = [this, watch] {
            if (watch) openAddMenu();
        };
        row_.pack_start(*addTile_, false, false);
        addAnchor_ = std::make_unique<widget::editor::feature_search::AnchorBinding>(*addTile_, "fx.add");
        auto* presets = makeChainPresetTile(context_, clip->id);
        presets->set_margin_end(kFxAfterPresetTile);
        row_.pack_start(*presets, false, false);
        presetAnchor_ = std::make_unique<widget::editor::feature_search::AnchorBinding>(*presets, "fx.chainPresets");
    }
    for (auto& spec : specs) {
        // Moves the spec into the card, so specs must not be read after this loop.
        auto* card = Gtk::manage(new detail::EffectCard(context_, clip->id, std::move(spec)));
        row_.pack_start(*card, false, false);
        cards_.push_back(card);
    }
    // Needed because show_all on the panel stops at the scroller and does not reach the new
    // widgets.
    row_.show_all();
}

// Builds the menu afresh on each click, from the effects installed at that moment and the kind of
// the row's clip.
void EffectStackPanel::openAddMenu() {
    if (rowClipId_.empty()) return;
    // The panel owns the menu, and assigning a new one destroys the one from the click before.
    menu_ = std::make_unique<Gtk::Menu>();
    menu_->set_name("fx-add-menu");
    menu_->get_style_context()->add_class("talvo-fx-menu");
    // A copy for the menu items: an effect goes to the clip the menu was opened for, even if the
    // selection has changed since.
    const std::string clipId = rowClipId_;
    auto watch = life_.watch();
    // Only the effects of the clip's kind: sound effects for a sound clip, picture effects otherwise.
    const auto& state = context_.holders.timeline().current();
    const auto clip = be::byId(*state.clips, clipId);
    if (!clip) return;
    std::vector<std::shared_ptr<const be::EffectDef>> fitting;
    for (const auto& d : be::installedEffects())
        if (d && be::fitsClip(d->category, state.isSoundClip(*clip))) fitting.push_back(d);
    for (const auto& entry : addMenuEntries(fitting)) {
        // A divider has no definition, so it must be dealt with before entry.def is used below.
        if (entry.divider()) {
            menu_->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
            continue;
        }
        auto* item = Gtk::manage(new Gtk::MenuItem());
        item->set_label(entry.label);  // plain text
        item->set_use_underline(false);
        item->set_name("fx-add-" + entry.def->id);
        // The handler's own shared pointer keeps the definition alive after the list of entries is
        // gone.
        auto def = entry.def;
        item->signal_activate().connect([this, watch, clipId, def] {
            if (watch) context_.holders.timeline().addEffect(clipId, *def);
        });
        menu_->append(*item);
    }
    menu_->show_all();
    // Attached to the panel and not to the tile, which a rebuild for another clip destroys.
    menu_->attach_to_widget(*this);
    if (addTile_) addTile_->popupBelow(*menu_);
}

// The caller must put the panel into a container, which then owns it.
Gtk::Widget* makeEffectStackPanel(support::EditorContext& context) {
    return Gtk::manage(new EffectStackPanel(context));
}

// Puts this lookup in front of the hook installed before it. A name that neither knows gives null.
void installEffectStackHooks(support::EditorHooks& hooks) {
    // Copied before the assignment, since a lambda reading hooks.panelView would call itself.
    auto previous = hooks.panelView;
    hooks.panelView = [previous](support::EditorContext& c, std::string_view name) -> Gtk::Widget* {
        if (name == "effect_stack") return makeEffectStackPanel(c);
        if (name == "bin.notes") return makeNotesPanel(c);
        return previous ? previous(c, name) : nullptr;
    };
}

}  // namespace talvo::ui::editor
