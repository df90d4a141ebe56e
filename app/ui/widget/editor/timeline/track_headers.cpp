// The header column: one real header widget per track (name, switches, tooltips), the standalone
// subtitle header's place and the add-track row. Rebuilt when the tracks, the active track or the
// open pan lanes change.
#include "pyrane/platform/localization.hpp"
#include "ui/support/delayed_tooltip.hpp"
#include "ui/widget/editor/timeline/clip_menus.hpp"
#include "ui/widget/editor/timeline/timeline_parts.hpp"
#include "ui/widget/editor/timeline/track_headers_paint.hpp"

namespace talvo::ui::editor::timeline {

namespace bt = bloc::editor::timeline;

namespace {

// A small icon that acts on a tap, with a plain tooltip.
class IconButton : public Gtk::EventBox {
public:
    // With `timers`, the tooltip is a 400-ms one of the editor's own; else the toolkit's.
    IconButton(std::string icon, std::uint32_t colour, double size, int width, std::string tooltip,
               std::function<void()> tap, pyrane::core::EventLoop* timers = nullptr)
        : icon_(std::move(icon)), colour_(colour), size_(size), tap_(std::move(tap)) {
        area_.set_size_request(width, static_cast<int>(size_) + 6);
        area_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
            const double w = area_.get_allocated_width(), h = area_.get_allocated_height();
            paintIcon(cr, icon_, (w - size_) / 2, (h - size_) / 2, size_, colour_);
            return true;
        });
        add(area_);
        set_visible_window(false);
        if (!tooltip.empty() && timers)
            delayed_ = std::make_unique<support::DelayedTooltip>(*this, tooltip, support::tooltipDelay::normal, *timers);
        else if (!tooltip.empty())
            set_tooltip_text(tooltip);
        add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
        signal_realize().connect([this] { get_window()->set_cursor(Gdk::Cursor::create(get_display(), "pointer")); });
    }

protected:
    bool on_button_release_event(GdkEventButton* e) override {
        const bool handled = Gtk::EventBox::on_button_release_event(e);
        if (e->button == 1 && tap_) tap_();
        return handled || true;
    }

private:
    Gtk::DrawingArea area_;
    std::string icon_;
    std::uint32_t colour_;
    double size_;
    std::function<void()> tap_;
    std::unique_ptr<support::DelayedTooltip> delayed_;
};

}  // namespace

class TrackHeaderView : public Gtk::Box {
public:
    TrackHeaderView(TracksArea& area, const bt::TimelineTrack& track, bool active, double height)
        : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), area_(area), trackId_(track.id), kind_(track.kind) {
        const bool audio = track.kind == TrackKind::audio;
        const bool panOpen = area.panLanes().contains(track.id);
        look_ = headerLook(track, active, panOpen, audio);
        set_size_request(static_cast<int>(kHeaderWidth), static_cast<int>(height));
        set_margin_start(0);
        nameBox_.set_visible_window(false);
        name_.set_text(track.label);  // plain text: labels come from project files
        name_.set_ellipsize(Pango::ELLIPSIZE_END);
        name_.set_xalign(0);
        name_.set_hexpand(true);
        name_.set_max_width_chars(1);  // it fills the free width and no more, however long the label
        auto attrs = Pango::AttrList();
        auto font = Pango::Attribute::create_attr_font_desc(Pango::FontDescription("DejaVu Sans Mono Semi-Bold 10.5"));
        attrs.insert(font);
        const std::uint32_t c = look_.nameGrey ? palette::grey : look_.colour;
        auto fg = Pango::Attribute::create_attr_foreground(((c >> 16) & 0xFF) * 257, ((c >> 8) & 0xFF) * 257, (c & 0xFF) * 257);
        attrs.insert(fg);
        name_.set_attributes(attrs);
        nameBox_.add(name_);
        nameBox_.set_tooltip_text(pyrane::platform::tr("track_activate"));
        nameBox_.set_name("track_name");
        nameBox_.set_hexpand(true);
        nameBox_.add_events(Gdk::BUTTON_RELEASE_MASK);
        nameBox_.signal_button_release_event().connect([this](GdkEventButton* e) {
            if (e->button != 1) return false;
            area_.deps().timeline.setActiveTrack(trackId_);
            return true;
        });
        pack_start(nameBox_, true, true);
        nameBox_.set_margin_start(static_cast<int>(kHeaderMargin + look_.edgeWidth - 3));
        for (const auto& t : look_.toggles) {
            if (t.which == HeaderSwitch::blend) {
                pack_start(*makeBlendMenu(area.deps().timeline, track), false, false);
                continue;
            }
            const std::uint32_t colour = t.lit ? kSelectionBlue : palette::grey;
            auto* b = Gtk::manage(new IconButton(std::string(t.icon), colour, kToggleIcon - 4, static_cast<int>(kToggleIcon) - 2,
                                                 pyrane::platform::tr(t.tooltipKey), [this, which = t.which] { run(which); }));
            b->set_name(std::string(t.tooltipKey));
            pack_start(*b, false, false);
        }
        set_margin_end(0);
        show_all();
    }
    const std::string& trackId() const { return trackId_; }
    const HeaderLook& look() const { return look_; }
    Gtk::EventBox& nameBox() { return nameBox_; }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        paintHeaderBox(cr, get_allocated_width(), get_allocated_height(), look_);
        return Gtk::Box::on_draw(cr);
    }

private:
    void run(HeaderSwitch which) {
        auto& deps = area_.deps();
        if (runHeaderSwitch(which, trackId_, deps.timeline)) return;
        if (which == HeaderSwitch::duck && deps.hooks.autoDuck) deps.hooks.autoDuck(trackId_);
        if (which == HeaderSwitch::panLane) {
            auto& lanes = area_.panLanes();
            if (!lanes.erase(trackId_)) lanes.insert(trackId_);
            // The column is rebuilt after this handler, which runs inside one of its buttons.
            TracksArea* area = &area_;
            std::weak_ptr<bool> alive = area_.token();
            Glib::signal_idle().connect_once([area, alive] {
                if (alive.lock()) area->relayout();
            });
        }
    }
    TracksArea& area_;
    std::string trackId_;
    TrackKind kind_;
    HeaderLook look_;
    Gtk::EventBox nameBox_;
    Gtk::Label name_;
};

void TracksArea::rebuildHeaders() {
    const auto& s = deps_.timeline.current();
    if (s.tracks == headerTracks_ && s.activeTrackId == headerActive_ && panLanes_ == headerPanLanes_ &&
        layout_.rowHeight == headerRowHeight_)
        return;
    headerRowHeight_ = layout_.rowHeight;
    headerTracks_ = s.tracks;
    headerActive_ = s.activeTrackId;
    headerPanLanes_ = panLanes_;
    for (auto* child : headerColumn_.get_children()) headerColumn_.remove(*child);  // managed: destroyed
    headerViews_.clear();
    for (const auto& t : *s.tracks) {
        auto* h = Gtk::manage(new TrackHeaderView(*this, *t, s.activeTrackId == t->id, layout_.rowHeight));
        headerViews_.push_back(h);
        headerColumn_.pack_start(*h, false, false);
    }
    if (!s.subtitleTrack()) {
        // The standalone subtitle lane's header; its content comes with the subtitles.
        auto* sub = Gtk::manage(new Gtk::DrawingArea());
        sub->set_size_request(static_cast<int>(kHeaderWidth), static_cast<int>(kSubtitleLaneHeight));
        sub->signal_draw().connect([sub](const Cairo::RefPtr<Cairo::Context>& cr) {
            paintHeaderBox(cr, sub->get_allocated_width(), sub->get_allocated_height(), {kAccent, 0.05, 3, false, {}});
            return true;
        });
        headerColumn_.pack_start(*sub, false, false);
    }
    auto* add = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    add->set_size_request(static_cast<int>(kHeaderWidth), 24);
    auto& timeline = deps_.timeline;
    auto* video = Gtk::manage(new IconButton("camera-plus", palette::grey, 13, 60, pyrane::platform::tr("track_add_video"),
                                             [&timeline] { timeline.addTrack(TrackKind::video); }, &deps_.timers));
    auto* audio = Gtk::manage(new IconButton("music-list", palette::grey, 13, 60, pyrane::platform::tr("track_add_audio"),
                                             [&timeline] { timeline.addTrack(TrackKind::audio); }, &deps_.timers));
    video->set_name("track_add_video");
    audio->set_name("track_add_audio");
    auto* divider = Gtk::manage(new Gtk::DrawingArea());
    divider->set_size_request(1, 24);
    divider->signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
        fillRect(cr, 0, 4, 1, 16, palette::darkGrey);
        return true;
    });
    add->pack_start(*video, true, true);
    add->pack_start(*divider, false, false);
    add->pack_start(*audio, true, true);
    headerColumn_.pack_start(*add, false, false);
    headerColumn_.show_all();
}

}  // namespace talvo::ui::editor::timeline
