// The header column: one real header widget per track (name, switches, tooltips), the subtitle
// headers and the add-track row. Rebuilt when the tracks, the active track or the open pan lanes
// change; the subtitle headers follow the cue list and the cue selection by themselves.
#include "bloc/editor/subtitles.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/delayed_tooltip.hpp"
#include "ui/widget/editor/timeline/clip_menus.hpp"
#include "ui/widget/editor/timeline/subtitle_lane_model.hpp"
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
        // Leaves 3 px above and below the icon.
        area_.set_size_request(width, static_cast<int>(size_) + 6);
        area_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
            const double w = area_.get_allocated_width(), h = area_.get_allocated_height();
            // The plus is tested first, so a button that has one does not show a badge.
            if (plus_) {
                // A 12-px plus before the icon, the pair centred.
                constexpr double plus = 12, gap = 2;
                // A 13-px icon in a 60-px button puts the plus at 16.5 and the icon at 30.5.
                const double x = (w - plus - gap - size_) / 2;
                paintIcon(cr, "plus", x, (h - plus) / 2, plus, colour_);
                paintIcon(cr, icon_, x + plus + gap, (h - size_) / 2, size_, colour_);
                return true;
            }
            if (badge_.empty()) {
                paintIcon(cr, icon_, (w - size_) / 2, (h - size_) / 2, size_, colour_);
                return true;
            }
            const TextStyle digits{10, false, 400, colour_};
            // With a badge the icon moves to the left edge instead of the centre. The bin button,
            // a 14-px icon in 30 px, leaves 12 px for the digits.
            paintIcon(cr, icon_, 2, (h - size_) / 2, size_, colour_);
            drawText(cr, badge_, size_ + 4, (h - textHeight(cr, digits)) / 2, digits, w - size_ - 4);
            return true;
        });
        add(area_);
        // Over the drawing area's own window, so the pointer's presses come to the box.
        set_visible_window(false);
        set_above_child(true);
        if (!tooltip.empty() && timers)
            delayed_ = std::make_unique<support::DelayedTooltip>(*this, tooltip, support::tooltipDelay::normal, *timers);
        else if (!tooltip.empty())
            set_tooltip_text(tooltip);
        add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
        signal_realize().connect([this] { get_window()->set_cursor(Gdk::Cursor::create(get_display(), "pointer")); });
    }

    // The early return matters because the subtitle header sets its colours on each cue or
    // selection change, mostly to the value they already have.
    void setColour(std::uint32_t colour) {
        if (colour == colour_) return;
        colour_ = colour;
        area_.queue_draw();
    }
    // A plus drawn before the icon, for buttons that add.
    void setLeadingPlus() {
        plus_ = true;
        area_.queue_draw();
    }
    // Text drawn after the icon, in its colour.
    void setBadge(std::string text) {
        if (text == badge_) return;
        badge_ = std::move(text);
        area_.queue_draw();
    }

protected:
    bool on_button_release_event(GdkEventButton* e) override {
        const bool handled = Gtk::EventBox::on_button_release_event(e);
        // Only the left button acts, and an empty callback is allowed. The release is reported as
        // handled either way.
        if (e->button == 1 && tap_) tap_();
        return handled || true;
    }

private:
    Gtk::DrawingArea area_;
    std::string icon_;
    std::uint32_t colour_;
    std::string badge_;
    bool plus_ = false;
    double size_;
    std::function<void()> tap_;
    std::unique_ptr<support::DelayedTooltip> delayed_;
};

// A track label: plain text (labels come from project files), monospace semibold, filling the free
// width and no more, however long.
void styleTrackName(Gtk::Label& name, const std::string& text, std::uint32_t colour) {
    name.set_text(text);
    name.set_ellipsize(Pango::ELLIPSIZE_END);
    name.set_xalign(0);
    name.set_hexpand(true);
    // Caps the natural width at one character, so a long label cannot widen the column. The expand
    // flag then hands the label the free width, and the ellipsis cuts what does not fit.
    name.set_max_width_chars(1);
    auto attrs = Pango::AttrList();
    auto font = Pango::Attribute::create_attr_font_desc(Pango::FontDescription("DejaVu Sans Mono Semi-Bold 10.5"));
    attrs.insert(font);
    // Multiplying by 257 spreads an 8-bit channel over Pango's 16 bits: 0xFF becomes 0xFFFF and
    // 0x9A becomes 0x9A9A.
    auto fg = Pango::Attribute::create_attr_foreground(((colour >> 16) & 0xFF) * 257, ((colour >> 8) & 0xFF) * 257,
                                                       (colour & 0xFF) * 257);
    attrs.insert(fg);
    name.set_attributes(attrs);
}

// Builds a switch that is blue when lit and grey otherwise. It does not change its own look after
// a tap. No timers are passed, so it has the toolkit's tooltip, and the tooltip key serves as the
// widget name. The button is managed, so the caller has to pack it into a container.
IconButton* toggleButton(std::string_view icon, bool lit, std::string_view tooltipKey, std::function<void()> tap) {
    auto* b = Gtk::manage(new IconButton(std::string(icon), lit ? kSelectionBlue : palette::grey, kToggleIcon - 4,
                                         static_cast<int>(kToggleIcon) - 2, pyrane::platform::tr(tooltipKey), std::move(tap)));
    b->set_name(std::string(tooltipKey));
    return b;
}

// Undo and redo of the cue list: active only while their stack holds a step.
std::uint32_t stepColour(bool can) { return can ? palette::grey : palette::darkGrey; }

}  // namespace

// The header of one non-subtitle track. Label, colours and switches are worked out once in the
// constructor and nothing here listens for changes; a new state shows when rebuildHeaders()
// replaces the whole widget. The track's id is copied because the handlers need it after the
// constructor's track reference is gone.
class TrackHeaderView : public Gtk::Box {
public:
    TrackHeaderView(TracksArea& area, const bt::TimelineTrack& track, bool active, double height)
        : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), area_(area), trackId_(track.id), kind_(track.kind) {
        const bool audio = track.kind == TrackKind::audio;
        const bool panOpen = area.panLanes().contains(track.id);
        look_ = headerLook(track, active, panOpen, audio);
        set_size_request(static_cast<int>(kHeaderWidth), static_cast<int>(height));
        set_margin_start(0);
        // Without a window of its own the box lets the background from paintHeaderBox() show
        // behind the name.
        nameBox_.set_visible_window(false);
        styleTrackName(name_, track.label, look_.nameGrey ? palette::grey : look_.colour);
        nameBox_.add(name_);
        nameBox_.set_tooltip_text(pyrane::platform::tr("track_activate"));
        nameBox_.set_name("track_name");
        nameBox_.set_hexpand(true);
        nameBox_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
        // Other buttons return false, so their release goes on to the parents.
        nameBox_.signal_button_release_event().connect([this](GdkEventButton* e) {
            if (e->button != 1) return false;
            area_.deps().timeline.setActiveTrack(trackId_);
            return true;
        });
        pack_start(nameBox_, true, true);
        // The margin already counts a 3-px edge: an edge of 3 leaves it at kHeaderMargin, and a
        // wider one pushes the name along by the difference.
        nameBox_.set_margin_start(static_cast<int>(kHeaderMargin + look_.edgeWidth - 3));
        // Blend opens a menu and so gets its own widget; the other switches go through run(). The
        // lambda copies the switch, since t ends with the loop.
        for (const auto& t : look_.toggles) {
            if (t.which == HeaderSwitch::blend) {
                pack_start(*makeBlendMenu(area.deps().timeline, track), false, false);
                continue;
            }
            pack_start(*toggleButton(t.icon, t.lit, t.tooltipKey, [this, which = t.which] { run(which); }), false, false);
        }
        set_margin_end(0);
        show_all();
    }
    const std::string& trackId() const { return trackId_; }
    const HeaderLook& look() const { return look_; }
    Gtk::EventBox& nameBox() { return nameBox_; }

protected:
    // The background goes first, then the base class draws the children over it.
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        paintHeaderBox(cr, get_allocated_width(), get_allocated_height(), look_);
        return Gtk::Box::on_draw(cr);
    }

private:
    // Offers the switch to runHeaderSwitch() first, which works on the timeline alone. What it
    // declines is handled here, because ducking needs a dialog hook and the pan lane is view state
    // kept by the area.
    void run(HeaderSwitch which) {
        auto& deps = area_.deps();
        if (runHeaderSwitch(which, trackId_, deps.timeline)) return;
        if (which == HeaderSwitch::duck && deps.hooks.autoDuck) deps.hooks.autoDuck(trackId_);
        if (which == HeaderSwitch::panLane) {
            auto& lanes = area_.panLanes();
            // Toggles membership: erase() returns 0 when the lane was not open, and only then is
            // the id inserted.
            if (!lanes.erase(trackId_)) lanes.insert(trackId_);
            // The column is rebuilt after this handler, which runs inside one of its buttons.
            TracksArea* area = &area_;
            // The idle callback captures the area and its token but not this header, which may
            // have been replaced by the time it runs. The token covers the case where the area
            // itself is gone.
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

namespace {

// Redraws a subtitle header whenever the cue list or the cue selection changes.
class SubtitleFollow {
public:
    // Both subscriptions run the same callback. It usually captures the header that owns this
    // object, so the weak token keeps it from running once the object is gone.
    SubtitleFollow(const SubtitleHolders& h, std::function<void()> update) {
        auto alive = std::weak_ptr<bool>(alive_);
        cues_ = h.cues.listen([alive, update](const auto&) {
            if (alive.lock()) update();
        });
        selection_ = h.selection.listen([alive, update](const auto&) {
            if (alive.lock()) update();
        });
    }
    ~SubtitleFollow() { *alive_ = false; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    pyrane::core::Subscription cues_, selection_;
};

// A plain picture for the headers' left end, with no tap or tooltip. The handler may capture the
// raw pointer because it is connected to that same widget's signal.
Gtk::DrawingArea* iconArea(std::string icon, double size, std::uint32_t colour) {
    auto* a = Gtk::manage(new Gtk::DrawingArea());
    a->set_size_request(static_cast<int>(size), static_cast<int>(size));
    a->set_valign(Gtk::ALIGN_CENTER);
    a->signal_draw().connect([a, icon, size, colour](const Cairo::RefPtr<Cairo::Context>& cr) {
        paintIcon(cr, icon, 0, (a->get_allocated_height() - size) / 2, size, colour);
        return true;
    });
    return a;
}

}  // namespace

// The standalone lane's header: its title, undo and redo of the cues, delete of the selected cues,
// the style dialog and the add button.
class SubtitleHeaderView : public Gtk::Box {
public:
    SubtitleHeaderView(TracksArea& area, const SubtitleHolders& holders)
        : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), area_(area), holders_(holders) {
        set_name("subtitle_header");
        set_size_request(static_cast<int>(kHeaderWidth), static_cast<int>(kSubtitleLaneHeight));
        // The inner margins lie on the end children: the box's own would widen the column.
        auto* icon = iconArea("subtitles", 13, palette::grey);
        icon->set_margin_start(static_cast<int>(kHeaderMargin));
        pack_start(*icon, false, false);
        title_.set_text(pyrane::platform::tr("subs_track"));
        title_.set_ellipsize(Pango::ELLIPSIZE_END);
        title_.set_xalign(0);
        // As with track names, the title takes the free width without asking for more.
        title_.set_max_width_chars(1);
        auto attrs = Pango::AttrList();
        auto font = Pango::Attribute::create_attr_font_desc(Pango::FontDescription("Sans 7.5"));
        attrs.insert(font);
        auto fg = Pango::Attribute::create_attr_foreground(0x9A * 257, 0x9A * 257, 0xA0 * 257);
        attrs.insert(fg);
        title_.set_attributes(attrs);
        pack_start(title_, true, true);
        auto& cues = holders_.cues;
        // A dimmed button still takes clicks, as only its colour changes, so the handler checks
        // the stack again. Redo does the same.
        undo_ = button("undo", palette::grey, 13, 15, "menu_undo", [&cues] {
            if (cues.canUndo()) cues.undo();
        });
        redo_ = button("redo", palette::grey, 13, 15, "menu_redo", [&cues] {
            if (cues.canRedo()) cues.redo();
        });
        remove_ = button("bin", kAccent, 14, 30, "subs_delete_selected", [h = holders_] { deleteSelectedCues(h.cues, h.selection); });
        // Shown only with a selection, also when the column is shown again.
        remove_->get_child()->show();
        // From here on show_all() skips this button together with its child, which is why the
        // child had to be shown by hand just before.
        remove_->set_no_show_all(true);
        button("blend", palette::grey, 13, 15, "subs_style", [&area] {
            if (area.deps().hooks.subtitleStyle) area.deps().hooks.subtitleStyle();
        });
        // An empty tip gives neither tooltip nor name, so the name is set separately.
        auto* plus = button("plus", kSelectionBlue, 14, 16, "", [this] { add(); });
        plus->set_name("subs_add");
        plus->set_margin_end(4);
        // Comes after the undo, redo and bin buttons are assigned, since update() uses all three
        // pointers without a null check.
        follow_ = std::make_unique<SubtitleFollow>(holders_, [this] { update(); });
        show_all();
        // Sets the first colours, count and visibility without waiting for a change in the cues or
        // the selection.
        update();
    }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        fillRect(cr, 0, 0, get_allocated_width(), get_allocated_height(), palette::dark);
        fillRect(cr, 0, 0, get_allocated_width(), 1, palette::darkGrey);
        return Gtk::Box::on_draw(cr);
    }

private:
    // Packs each button as it is made, so the order of the calls is the order on screen. The tip
    // is a translation key and also becomes the widget name.
    IconButton* button(std::string icon, std::uint32_t colour, double size, int width, std::string_view tip,
                       std::function<void()> tap) {
        auto* b = Gtk::manage(new IconButton(std::move(icon), colour, size, width,
                                             tip.empty() ? std::string() : pyrane::platform::tr(tip), std::move(tap)));
        if (!tip.empty()) b->set_name(std::string(tip));
        pack_start(*b, false, false);
        return b;
    }
    // Style, position and rate are read at the moment of the tap, so the cue goes where the
    // playhead is then.
    void add() {
        auto& d = area_.deps();
        const auto& pb = d.playback.state();
        (void)addCueAtPlayhead(holders_.cues, holders_.selection, holders_.style.state(), pb.position, pb.rate,
                               d.hooks.cueEditor);
    }
    // Brings the three buttons in line with the holders. With three cues selected the bin shows a
    // 3; with none it is hidden, and the title gets its space.
    void update() {
        undo_->setColour(stepColour(holders_.cues.canUndo()));
        redo_->setColour(stepColour(holders_.cues.canRedo()));
        const auto n = holders_.selection.state().size();
        remove_->setBadge(std::to_string(n));
        remove_->set_visible(n > 0);
    }

    TracksArea& area_;
    SubtitleHolders holders_;
    Gtk::Label title_;
    // Plain pointers to managed children, valid while this box holds them.
    IconButton *undo_ = nullptr, *redo_ = nullptr, *remove_ = nullptr;
    // Declared last and so destroyed first: its listeners end while the title and the holders
    // still exist.
    std::unique_ptr<SubtitleFollow> follow_;
};

// A subtitle track's header: its label, undo and redo of the cues, and the track's switches.
class SubtitleTrackHeaderView : public Gtk::Box {
public:
    // The look is written out here instead of coming from headerLook(). Its toggle list is empty
    // because the switches are packed directly below; paintHeaderBox() needs the rest.
    SubtitleTrackHeaderView(TracksArea& area, const bt::TimelineTrack& track, double height)
        : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), look_{kAccent, 0.06, 3, track.hidden, {}} {
        set_name("subtitle_track_header");
        set_size_request(static_cast<int>(kHeaderWidth), static_cast<int>(height));
        auto* icon = iconArea("subtitles", 12, kAccent);
        icon->set_margin_start(static_cast<int>(kHeaderMargin));
        pack_start(*icon, false, false);
        styleTrackName(name_, track.label, track.hidden ? palette::grey : kAccent);
        name_.set_margin_start(4);
        pack_start(name_, true, true);
        // Null when the timeline has no subtitle holders. Undo and redo are still shown then, but
        // a tap does nothing. They also keep their grey colour when a stack is empty, unlike those
        // of the standalone lane.
        const auto* holders = area.deps().subtitles ? &*area.deps().subtitles : nullptr;
        pack_start(*toggleButton("undo", false, "menu_undo", [holders] {
            if (holders && holders->cues.canUndo()) holders->cues.undo();
        }), false, false);
        pack_start(*toggleButton("redo", false, "menu_redo", [holders] {
            if (holders && holders->cues.canRedo()) holders->cues.redo();
        }), false, false);
        auto& timeline = area.deps().timeline;
        // The lambdas outlive the track reference, so they carry a copy of the id.
        const std::string id = track.id;
        // Lit means visible for the eye but locked for the lock, so a fresh track that is neither
        // hidden nor locked shows a blue eye and a grey lock.
        const HeaderToggle switches[] = {
            {HeaderSwitch::visibility, track.hidden ? "eye-off" : "eye", "track_visibility", !track.hidden},
            {HeaderSwitch::lock, track.locked ? "lock" : "unlock", "track_lock", track.locked},
            {HeaderSwitch::remove, "cross", "track_remove", false},
        };
        for (const auto& t : switches)
            pack_start(*toggleButton(t.icon, t.lit, t.tooltipKey, [&timeline, id, which = t.which] { runHeaderSwitch(which, id, timeline); }),
                       false, false);
        show_all();
    }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        paintHeaderBox(cr, get_allocated_width(), get_allocated_height(), look_);
        return Gtk::Box::on_draw(cr);
    }

private:
    HeaderLook look_;
    Gtk::Label name_;
};

// Compares what the column was last built from with the present values and returns if nothing
// differs, so calling it for each state is cheap. Row height counts as well, as the headers get it
// as a fixed size. A new input to the headers has to join this test and the saved copies below, or
// its changes would leave old headers standing.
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
    // These pointers refer to the headers just destroyed, so the list is emptied before it is
    // filled again.
    headerViews_.clear();
    // Headers follow the order of the track list, the same order clipIdAt() uses to turn a row
    // into a track. Subtitle headers are packed in their place but not entered in headerViews_.
    for (const auto& t : *s.tracks) {
        if (t->kind == TrackKind::subtitle) {
            headerColumn_.pack_start(*Gtk::manage(new SubtitleTrackHeaderView(*this, *t, layout_.rowHeight)), false, false);
            continue;
        }
        auto* h = Gtk::manage(new TrackHeaderView(*this, *t, s.activeTrackId == t->id, layout_.rowHeight));
        headerViews_.push_back(h);
        headerColumn_.pack_start(*h, false, false);
    }
    // The standalone lane appears only when no subtitle track exists; otherwise the loop above has
    // already made its header.
    if (!s.subtitleTrack() && deps_.subtitles) {
        headerColumn_.pack_start(*Gtk::manage(new SubtitleHeaderView(*this, *deps_.subtitles)), false, false);
    } else if (!s.subtitleTrack()) {
        // Without subtitle holders the lane's place stays, empty.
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
    // Passing the timers gives these two buttons the delayed tooltip. 60 px is only their minimum
    // width.
    auto* video = Gtk::manage(new IconButton("camera", palette::grey, 13, 60, pyrane::platform::tr("track_add_video"),
                                             [&timeline] { timeline.addTrack(TrackKind::video); }, &deps_.timers));
    auto* audio = Gtk::manage(new IconButton("speaker", palette::grey, 13, 60, pyrane::platform::tr("track_add_audio"),
                                             [&timeline] { timeline.addTrack(TrackKind::audio); }, &deps_.timers));
    video->setLeadingPlus();
    audio->setLeadingPlus();
    video->set_name("track_add_video");
    audio->set_name("track_add_audio");
    auto* divider = Gtk::manage(new Gtk::DrawingArea());
    divider->set_size_request(1, 24);
    // The line is 16 px of the row's 24, with 4 px clear above and below.
    divider->signal_draw().connect([](const Cairo::RefPtr<Cairo::Context>& cr) {
        fillRect(cr, 0, 4, 1, 16, palette::darkGrey);
        return true;
    });
    // Both buttons expand, so they share what the 1-px divider leaves and the divider stays in the
    // middle.
    add->pack_start(*video, true, true);
    add->pack_start(*divider, false, false);
    add->pack_start(*audio, true, true);
    headerColumn_.pack_start(*add, false, false);
    // GTK 3 widgets start hidden, so a rebuilt column has to be shown again. The bin button of the
    // subtitle lane is exempt and keeps the visibility update() gave it.
    headerColumn_.show_all();
}

}  // namespace talvo::ui::editor::timeline
