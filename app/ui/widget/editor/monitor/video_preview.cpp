/*
 * Builds the monitor as a column of separately drawn parts and keeps it in step with the playback
 * and layout holders. Playback states arrive in onPlayback, which stores them in last_ before
 * asking for redraws, because the painters read last_, surface_ and spinnerTurn_ when GTK draws
 * them. Layout states arrive in onLayout, which adds or removes the scopes panel. Clicks on the
 * top bar go the other way: they call a holder or open a menu whose choice calls the playback
 * holder. While a picture is loading, a timer that renews itself turns the spinner.
 */
#include "ui/widget/editor/monitor/video_preview.hpp"

#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/tooltip.h>

#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/format_model.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/monitor/subtitle_overlay.hpp"
#include "ui/widget/editor/monitor/video_preview_paint.hpp"

namespace talvo::ui::editor {

using bloc::editor::EditorLayoutState;
using bloc::editor::PlaybackState;
using pyrane::platform::tr;

namespace {

// spin() adds the same step to the turn, written out there as 33.0 / 1000.0, so the two have to
// change together.
constexpr auto kSpinStep = std::chrono::milliseconds(33);

// The scopes callback keeps a reference to the context and runs later, when the scopes are shown,
// so the context has to outlive the preview.
MonitorDeps depsOf(support::EditorContext& context) {
    MonitorDeps deps{context.holders.playback(), context.holders.layout(), context.timers, {}};
    deps.scopesPanel = [&context] { return support::panelOrPlaceholder(context, "scopes"); };
    return deps;
}

// A chooser's menu: one entry per choice, the current one in the accent colour.
std::unique_ptr<Gtk::Menu> chooserMenu(const std::vector<std::pair<std::string, bool>>& entries,
                                       std::function<void(std::size_t)> onChoice) {
    auto menu = std::make_unique<Gtk::Menu>();
    menu->set_name("monitor-chooser-menu");
    auto css = Gtk::CssProvider::create();
    css->load_from_data("menu { background-color: " + support::theme::css(support::theme::panel) +
                        "; border: 1px solid " + support::theme::css(support::theme::border) +
                        "; border-radius: 6px; } menuitem { min-height: 32px; } label { font-family: monospace; "
                        "font-size: 11px; color: " + support::theme::css(support::theme::lightGrey) +
                        "; } label.current { color: " + support::theme::css(support::theme::selectionBlue) + "; }");
    // A provider added to a style context styles that one widget and not its children, which is
    // why the labels below get the same provider again.
    menu->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    Gtk::MenuItem* current = nullptr;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto* item = Gtk::manage(new Gtk::MenuItem(entries[i].first));
        item->set_name("monitor-choice-" + entries[i].first);
        if (auto* label = dynamic_cast<Gtk::Label*>(item->get_child())) {
            label->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            if (entries[i].second) label->get_style_context()->add_class("current");
        }
        // The handler holds its own copy of the callback and the index, since both are used after
        // this function has returned. The index matches the order of the entries passed in.
        item->signal_activate().connect([onChoice, i] { onChoice(i); });
        if (entries[i].second) current = item;
        menu->append(*item);
    }
    menu->show_all();
    if (current) menu->select_item(*current);
    return menu;
}

}  // namespace

// Delegates to the other constructor first, so the picture area is already in place when the
// subtitle layer is laid over it.
VideoPreview::VideoPreview(support::EditorContext& context) : VideoPreview(depsOf(context)) {
    overPicture(*Gtk::manage(new SubtitleOverlay(context)));
}

// Each call connects one more position handler, which answers for its own layer and returns false
// for other children, so that GTK goes on to the next handler or its default placement.
void VideoPreview::overPicture(Gtk::Widget& layer) {
    add_overlay(layer);
    // Exactly over the picture area: positions on it are fractions of that area.
    signal_get_child_position().connect([this, target = &layer](Gtk::Widget* child, Gdk::Rectangle& where) {
        if (child != target) return false;
        int x = 0, y = 0;
        // The conversion fails while the two widgets share no realized window, and the default
        // placement then applies.
        if (!picture_.translate_coordinates(*this, 0, 0, x, y)) return false;
        where = Gdk::Rectangle(x, y, picture_.get_allocated_width(), picture_.get_allocated_height());
        return true;
    }, false);
    layer.show();
}

// The scopes float at the picture's top right, inside the picture area: over a picture lower than
// the panel they are given its height, never the bars below.
bool VideoPreview::placeScopes(Gtk::Widget* child, Gdk::Rectangle& where) {
    if (!scopes_ || child != scopes_) return false;
    int x = 0, y = 0;
    if (!picture_.translate_coordinates(*this, 0, 0, x, y)) return false;
    int minW = 0, natW = 0, minH = 0, natH = 0;
    scopes_->get_preferred_width(minW, natW);
    scopes_->get_preferred_height(minH, natH);
    const int inset = static_cast<int>(kScopesInset);
    // The panel keeps its natural height while that fits between the two insets. A picture area
    // 200 px high leaves 184, so a panel wanting 250 gets 184; the lower bound of 1 keeps the
    // height positive in a tiny area.
    const int room = picture_.get_allocated_height() - 2 * inset;
    where = Gdk::Rectangle(x + picture_.get_allocated_width() - inset - natW, y + inset, natW,
                           std::max(1, std::min(natH, room)));
    return true;
}

// The badge and the transport are built from deps_, not from the moved-from parameter, so deps_
// has to stay declared before them in the class.
VideoPreview::VideoPreview(MonitorDeps deps)
    : deps_(std::move(deps)), badge_(deps_.playback, deps_.timers), transport_(deps_.playback),
      last_(deps_.playback.state()) {
    set_name("video-preview");
    topBar_.set_size_request(-1, static_cast<int>(kMonitorTopBar));
    topLabel_.setPainter([](const auto& cr, double w, double h) {
        // Each part of the bar paints its own stretch of the background, and side by side they
        // look like one bar.
        paintTopBarBackground(cr, w, h);
        paintTopBarLabel(cr, 8, w - 16, h, tr("program_main_sequence"));
    });
    topFill_.setPainter([](const auto& cr, double w, double h) { paintTopBarBackground(cr, w, h); });
    topControls_.set_size_request(static_cast<int>(TopBarControls::kWidth), -1);
    topControls_.setPainter([this](const auto& cr, double w, double h) {
        paintTopBarControls(cr, w, h, scopesVisible_, zoomLabel(last_.previewZoom), last_.exportResolution);
    });
    topControls_.add_events(Gdk::BUTTON_PRESS_MASK);
    // Only the scopes toggle has a tooltip; the choosers have none.
    topControls_.set_has_tooltip(true);
    topControls_.signal_query_tooltip().connect(
        [this](int x, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tip) {
            if (topBarControlAt(topBarControls(topControls_.get_allocated_width()), x) != TopBarControl::scopes)
                return false;
            tip->set_text(tr("scopes_title"));
            return true;
        },
        false);
    topControls_.signal_button_press_event().connect(sigc::mem_fun(*this, &VideoPreview::onControlsPress), false);
    // The label as wide as its text, so the badge follows it.
    {
        // Measures with the font paintTopBarLabel draws with, 11 px monospace; a change there has
        // to be repeated here or the label is cut or leaves a gap. The 16 px added are the 8 px
        // the painter leaves on either side.
        auto layout = topLabel_.create_pango_layout(tr("program_main_sequence"));
        Pango::FontDescription font("monospace");
        font.set_absolute_size(11 * PANGO_SCALE);
        layout->set_font_description(font);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        topLabel_.setWidths(0, w + 16);
    }
    topBar_.pack_start(topLabel_, false, true);
    topBar_.pack_start(badge_, false, false);
    topBar_.pack_start(topFill_, true, true);
    topBar_.pack_start(topControls_, false, false);
    picture_.setPainter([this](const auto& cr, double w, double h) {
        PictureAreaPaint p;
        p.canvas = canvasOf(last_);
        p.surface = surface_;
        p.aspect = pictureAspect(last_.size);
        p.zoom = last_.previewZoom;
        p.spinnerTurn = spinnerTurn_;
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is used as
        // the name.
        if (auto missing = last_.offlineAt()) p.offlineName = support::displayName(missing->substr(missing->rfind('/') + 1));
        paintPictureArea(cr, w, h, p);
    });
    column_.pack_start(topBar_, false, false);
    column_.pack_start(picture_, true, true);
    column_.pack_start(transport_, false, false);
    add(column_);
    signal_get_child_position().connect(sigc::mem_fun(*this, &VideoPreview::placeScopes), false);
    // The states held now are applied by hand before listening starts, so the monitor is right
    // without waiting for a change; a picture already loading starts the spinner here.
    syncPicture(last_);
    scopesVisible_ = deps_.layout.state().scopesVisible;
    onLayout(deps_.layout.state());
    playbackSub_ = deps_.playback.listen([this](const PlaybackState& s) { onPlayback(s); });
    layoutSub_ = deps_.layout.listen([this](const EditorLayoutState& s) { onLayout(s); });
    show_all();
}

// The timer and both subscriptions call back into this object, so they are cancelled before its
// members go. The open menu is detached from the controls it was attached to.
VideoPreview::~VideoPreview() {
    if (menu_) menu_->detach();
    *alive_ = false;
    spinTimer_.cancel();
    playbackSub_.cancel();
    layoutSub_.cancel();
}

// Wraps the picture once when it changes instead of on each draw, and drops the old surface when
// the canvas shows something else. The spinning_ flag keeps a second timer chain from starting
// while one is running.
void VideoPreview::syncPicture(const PlaybackState& s) {
    surface_ = canvasOf(s) == MonitorCanvas::picture ? ui::editor::pictureSurface(s.picture)
                                                      : Cairo::RefPtr<Cairo::ImageSurface>();
    if (s.loading && !spinning_) {
        spinning_ = true;
        spin();
    }
}

void VideoPreview::spin() {
    std::weak_ptr<bool> alive = alive_;
    spinTimer_ = deps_.timers.postDelayed(kSpinStep, [this, alive] {
        if (alive.expired()) return;
        if (!last_.loading) {
            spinning_ = false;
            return;
        }
        spinnerTurn_ += 33.0 / 1000.0;
        if (spinnerTurn_ >= 1) spinnerTurn_ -= 1;
        picture_.redraw();
        spin();
    });
}

// Compares the old and new state by key, so a change of position alone leaves the picture area and
// the top controls undrawn. The transport gets both states and makes its own comparison.
void VideoPreview::onPlayback(const PlaybackState& s) {
    const PlaybackState previous = last_;
    last_ = s;
    if (pictureKeyOf(previous) != pictureKeyOf(s)) {
        syncPicture(s);
        picture_.redraw();
    }
    const MonitorFrameKey before = frameKeyOf(previous), after = frameKeyOf(s);
    if (before != after && (before.previewZoom != after.previewZoom || before.exportResolution != after.exportResolution))
        topControls_.redraw();
    transport_.onState(previous, s);
}

void VideoPreview::onLayout(const EditorLayoutState& s) {
    // The second test matters at construction: scopesVisible_ already equals the state, yet a
    // panel that should be visible has not been made.
    if (s.scopesVisible == scopesVisible_ && (scopes_ != nullptr) == s.scopesVisible) return;
    scopesVisible_ = s.scopesVisible;
    topControls_.redraw();
    if (scopesVisible_ && !scopes_ && deps_.scopesPanel) {
        scopes_ = deps_.scopesPanel();
        if (scopes_) {
            add_overlay(*scopes_);
            scopes_->show();
        }
    } else if (!scopesVisible_ && scopes_) {
        // Removal can destroy the managed panel, so the pointer is cleared at once; the next show
        // asks scopesPanel for a panel again.
        Gtk::Container::remove(*scopes_);
        scopes_ = nullptr;
    }
}

bool VideoPreview::onControlsPress(GdkEventButton* e) {
    // GTK reports a double click as an extra event of another type, which is ignored here so that
    // it does not act once more.
    if (e->type != GDK_BUTTON_PRESS || e->button != 1) return false;
    const auto hit = topBarControlAt(topBarControls(topControls_.get_allocated_width()), e->x);
    // A press in the gaps between the controls is consumed without effect.
    if (!hit) return true;
    switch (*hit) {
        case TopBarControl::scopes: deps_.layout.toggleScopes(); break;
        case TopBarControl::zoom: openZoomMenu(); break;
        case TopBarControl::resolution: openResolutionMenu(); break;
    }
    return true;
}

// The entries follow the order of kZoomChoices, so the chosen index leads straight back to the
// zoom. An empty zoom equals the empty first choice and marks "Fit"; a zoom outside the list marks
// no entry.
void VideoPreview::openZoomMenu() {
    std::vector<std::pair<std::string, bool>> entries;
    for (const auto& c : kZoomChoices) entries.emplace_back(std::string(c.label), c.zoom == last_.previewZoom);
    // The previous menu is detached here because assigning the new one destroys it.
    if (menu_) menu_->detach();
    menu_ = chooserMenu(entries, [this](std::size_t i) { deps_.playback.setPreviewZoom(kZoomChoices[i].zoom); });
    menu_->attach_to_widget(topControls_);
    const TopBarControls c = topBarControls(topControls_.get_allocated_width());
    Gdk::Rectangle at(static_cast<int>(c.zoomX), 0, static_cast<int>(TopBarControls::kZoom),
                      topControls_.get_allocated_height());
    // Joins the menu's top left corner to the chooser's bottom left corner, so it drops down below
    // it.
    menu_->popup_at_rect(topControls_.get_window(), at, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
}

// Works like the zoom menu, but hands the chosen label itself to the playback holder; a resolution
// outside the list leaves no entry marked.
void VideoPreview::openResolutionMenu() {
    std::vector<std::pair<std::string, bool>> entries;
    for (auto r : kResolutionChoices) entries.emplace_back(std::string(r), r == last_.exportResolution);
    if (menu_) menu_->detach();
    menu_ = chooserMenu(entries,
                        [this](std::size_t i) { deps_.playback.setExportResolution(std::string(kResolutionChoices[i])); });
    menu_->attach_to_widget(topControls_);
    const TopBarControls c = topBarControls(topControls_.get_allocated_width());
    Gdk::Rectangle at(static_cast<int>(c.resolutionX), 0, static_cast<int>(TopBarControls::kResolution),
                      topControls_.get_allocated_height());
    menu_->popup_at_rect(topControls_.get_window(), at, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
}

}  // namespace talvo::ui::editor
