/*
 * Shows the assistant as a pane with a fixed header and one page at a time for the session's step:
 * start, goals or run. Controls call the session, which changes its state and calls back; an idle
 * callback then copies that state into the widgets, building a new page only when the step has
 * changed. Run callbacks take the same way back, so widgets are written from the state and not
 * from the handlers. The pane must cut its callbacks before it goes, since they hold plain
 * pointers to it.
 */
#include "ui/widget/editor/assistant/ai_assistant.hpp"

#include <gtkmm.h>

#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/subtitles.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/theme.hpp"
#include "ui/support/tween.hpp"
#include "ui/support/widget_frame_clock.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"

namespace talvo::ui::editor {

using pyrane::core::Task;
using pyrane::platform::tr;
namespace theme = support::theme;
namespace icons = support::icons;

namespace {

constexpr std::uint32_t kAccent = theme::selectionBlue;
constexpr std::uint32_t kError = theme::alert;
// Glyphs of the icon font only this panel uses.
constexpr char32_t kArrowLeft = 0xF04D;
constexpr char32_t kClosedCaption = 0xF15F;

// The provider belongs to the screen and not to one panel, so the static flag keeps a second
// assistant from adding the same rules again. The colours are read from the theme once, on that
// first call.
void installStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".assistant { background-color: " + theme::css(theme::panel) + "; }\n"
        ".assistant-header { border-bottom: 1px solid " + theme::css(theme::border) + "; }\n"
        ".assistant-tile { border: 1px solid " + theme::css(theme::border) + "; border-radius: 8px; padding: 10px; }\n"
        ".assistant-tile.selected { border-color: " + theme::css(kAccent) + "; }\n"
        ".assistant-secondary { color: " + theme::css(theme::grey) + "; font-size: 11px; }\n"
        ".assistant-chip { border-radius: 14px; padding: 2px 10px; min-height: 0; }\n"
        ".assistant-chip.selected { background-image: none; background-color: " + theme::css(kAccent) +
        "; color: " + theme::css(theme::white) + "; }\n"
        ".assistant-card { border: 1px solid " + theme::css(theme::border) + "; border-radius: 8px; padding: 10px; }\n"
        ".assistant-percent { font-family: monospace; }\n"
        ".assistant-bar trough, .assistant-bar progress { min-height: 5px; }\n"
        ".assistant-spinner { color: " + theme::css(kAccent) + "; }\n");
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The switch has no default, so a compiler can warn when a task is added without an icon; a value
// outside the enum ends at the wand.
char32_t goalIcon(AiTask task) {
    switch (task) {
        case AiTask::montage: return icons::filmstrip;
        case AiTask::silence: return icons::volumeOff;
        case AiTask::chapters: return icons::bookmark;
        case AiTask::highlights: return icons::star;
        case AiTask::transcribe: return kClosedCaption;
    }
    return icons::wand;
}

// With wrap the label may also break inside a word that is wider than the pane; without it the
// text stays on one line and ends in an ellipsis. The text is set as plain text, so markup
// characters in a log line show as written.
Gtk::Label* text(const std::string& value, const char* name, bool secondary = false, bool wrap = true) {
    auto* l = Gtk::manage(new Gtk::Label());
    l->set_text(value);
    l->set_name(name);
    l->set_xalign(0);
    if (wrap) {
        l->set_line_wrap(true);
        l->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    } else {
        l->set_ellipsize(Pango::ELLIPSIZE_END);
    }
    if (secondary) l->get_style_context()->add_class("assistant-secondary");
    return l;
}

// A button of an icon and a text.
Gtk::Button* iconButton(const char* name, char32_t glyph, const std::string& label, bool filled) {
    auto* b = Gtk::manage(new Gtk::Button());
    b->set_name(name);
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    row->set_halign(Gtk::ALIGN_CENTER);
    row->pack_start(*support::makeIcon(glyph, 16, theme::white), false, false);
    auto* l = Gtk::manage(new Gtk::Label());
    l->set_text(label);
    l->set_ellipsize(Pango::ELLIPSIZE_END);
    row->pack_start(*l, false, false);
    b->add(*row);
    if (filled) b->get_style_context()->add_class("suggested-action");
    return b;
}

Gtk::Button* headerButton(const char* name, char32_t glyph, const std::string& tooltip) {
    auto* b = Gtk::manage(new Gtk::Button());
    b->set_name(name);
    b->set_relief(Gtk::RELIEF_NONE);
    b->add(*support::makeIcon(glyph, 16, theme::lightGrey));
    b->set_tooltip_text(tooltip);
    return b;
}

// One line of the log: an icon and the line's text.
Gtk::Widget* messageRow(const AssistantMessage& m, char32_t glyph, std::uint32_t colour, const char* name) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    row->set_name(name);
    auto* icon = support::makeIcon(glyph, 16, colour);
    icon->set_valign(Gtk::ALIGN_START);
    row->pack_start(*icon, false, false);
    row->pack_start(*text(m.text, "assistant-line"), true, true);
    return row;
}

// The arguments are taken by value because they must live in the coroutine's frame: the caller's
// temporaries are gone by the time the run resumes. The frame also holds the runner until the
// awaited run has ended, so whoever keeps the returned task keeps the runner.
Task<> runWithRunner(bloc::editor::AiPlanHolders holders, service::ai::AiCancelToken token,
                     AssistantSession::LogFn log, AssistantSession::ProgressFn progress, AiPlan plan) {
    auto runner = std::make_shared<bloc::editor::AiPlanRunner>(std::move(holders), std::move(token), std::move(log),
                                                               std::move(progress));
    auto running = runner->run(std::move(plan));
    co_await running;
}

}  // namespace

// The holders are fetched here, once, and the returned function captures them and not `context`.
// Each call copies them into a new runner, so one function can start several runs in turn.
AssistantSession::RunFn plannerRun(support::EditorContext& context) {
    auto& h = context.holders;
    bloc::editor::AiPlanHolders holders{h.share(h.timeline()), h.share(h.subtitles()), h.share(h.transcript()),
                                        h.share(h.mediaTranscripts())};
    return [holders](service::ai::AiCancelToken token, AssistantSession::LogFn log, AssistantSession::ProgressFn progress,
                     AiPlan plan) {
        return runWithRunner(holders, std::move(token), std::move(log), std::move(progress), std::move(plan));
    };
}

struct AiAssistant::Impl {
    AiAssistant& self;
    support::EditorContext& context;
    AssistantSession session;
    // Built from `self`, so it must stay declared after it; `scrolling` runs on this clock and,
    // being declared later, is destroyed before it.
    support::WidgetFrameClock clock{self};
    pyrane::core::TimerHandle scrolling;
    pyrane::core::Subscription transcriptWatch;

    Gtk::Box header{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Button* backButton = nullptr;
    Gtk::Box body{Gtk::ORIENTATION_VERTICAL, 0};
    // The step whose page now stands in `body`. Empty until the first sync, which therefore always
    // builds a page.
    std::optional<AssistantStep> shownStep;
    // True while syncGoals writes state into the controls. Their change signals fire on those
    // writes too, and the handlers use this flag to tell them from the user's own input.
    bool syncing = false;

    // The goals page's parts that follow the state.
    struct Tile {
        AiTask task;
        Gtk::EventBox* box = nullptr;
        Gtk::Label* icon = nullptr;
        Gtk::Switch* toggle = nullptr;
        Gtk::Box* settings = nullptr;
    };
    // Plain pointers into the goals page, which owns the widgets; sync clears the list when it
    // removes that page.
    std::vector<Tile> tiles;
    Gtk::Button* runButton = nullptr;
    // What the silence settings were last built for. Empty means the next syncSilence must build
    // them, as after a new goals page.
    std::optional<std::pair<SilenceBlock, SilenceAction>> silenceShape;
    Gtk::Widget* speedSlider = nullptr;
    Gtk::Widget* sensitivitySlider = nullptr;

    // The run page's parts.
    Gtk::ScrolledWindow* runList = nullptr;
    // This pointer and those below are valid only while runList is set. sync resets runList alone
    // when the page goes, so code that uses the others must test runList first, as syncRun does.
    Gtk::Stack* leading = nullptr;
    Gtk::Spinner* spinner = nullptr;
    Gtk::Label* stage = nullptr;
    Gtk::Label* percent = nullptr;
    Gtk::Button* cancel = nullptr;
    Gtk::Label* cancelText = nullptr;
    Gtk::ProgressBar* bar = nullptr;
    Gtk::Box* lines = nullptr;
    Gtk::Button* review = nullptr;
    // Starts at the largest size_t, a count no log reaches, so the first syncRun on a new page
    // rebuilds the lines even when the log is empty.
    std::size_t shownLines = static_cast<std::size_t>(-1);
    bool shownRunning = false;

    // The session gets translation as a function, which keeps its model free of the localization
    // library.
    Impl(AiAssistant& s, support::EditorContext& c, AssistantSession::RunFn run)
        : self(s), context(c), session(std::move(run), [](const std::string& key, const std::vector<std::string>& args) {
              return tr(key, args);
          }) {}

    // A null transcript counts as empty, so the review button stays hidden in both cases.
    bool transcriptEmpty() {
        const auto& list = context.holders.transcript().state();
        return !list || list->empty();
    }

    // Runs once, after the constructor has stored the Impl. The first page is made by a direct
    // sync and not by the idle one, so the pane already has its content when show_all runs.
    void build() {
        installStyle();
        self.set_name("assistant");
        // The pane keeps the width it is given: the sliders inside expand, which would otherwise
        // make the whole pane take the monitor's room.
        self.set_hexpand(false);
        self.get_style_context()->add_class("assistant");
        header.set_name("assistant-header");
        header.get_style_context()->add_class("assistant-header");
        header.set_size_request(-1, 32);
        header.set_margin_start(10);
        header.set_margin_end(4);
        header.pack_start(*support::makeIcon(icons::wand, 16, kAccent), false, false);
        auto* title = text(tr("ai_assistant"), "assistant-title", false, false);
        header.pack_start(*title, true, true);
        auto* minimise = headerButton("assistant-minimise", icons::windowMinimize, tr("minimize"));
        minimise->signal_clicked().connect([this] { context.holders.layout().hideAi(); });
        backButton = headerButton("assistant-back", kArrowLeft, tr("ai_back_to_plan"));
        backButton->signal_clicked().connect([this] { session.back(); });
        // pack_end fills from the right edge inwards: minimise, packed first, is outermost and the
        // back arrow sits to its left.
        header.pack_end(*minimise, false, false);
        header.pack_end(*backButton, false, false);
        // Keeps the show_all at the end of build from revealing the arrow, whose visibility sync
        // decides. show_all skips the whole button then, so its icon has to be shown by hand.
        backButton->set_no_show_all(true);
        backButton->get_child()->show();
        self.pack_start(header, false, false);
        self.pack_start(body, true, true);
        // The session calls this from inside control handlers, for example a chip's click, and the
        // sync may destroy that very chip. That is why it is queued and not run at once.
        session.onChange = [this] { scheduleSync(); };
        session.onLogged = [this] { scrollToEnd(); };
        // The transcript decides whether the review button shows and can change without any
        // session change. On the start and goals pages runList is null and the call does nothing.
        transcriptWatch = context.holders.transcript().listen([this](const auto&) { syncRun(); });
        sync();
        self.show_all();
    }

    // Parts are rebuilt from an idle callback, never inside the handler of a control they hold.
    sigc::connection pending;
    // Several changes before the next idle moment give one sync: while one is queued, later calls
    // return. Nothing is lost, since sync reads the state when it runs and not when it was asked
    // for.
    void scheduleSync() {
        if (pending.connected()) return;
        pending = Glib::signal_idle().connect([this] {
            sync();
            // False removes the idle source, so each request runs once.
            return false;
        });
    }

    void sync() {
        // A direct call makes a queued sync pointless, so that one is dropped; in the idle
        // callback this clears the connection, and the next change can queue again.
        pending.disconnect();
        const auto& s = session.state();
        backButton->set_visible(backArrowShown(s));
        // The page is rebuilt on a change of step alone. Within a step the widgets stay, so a
        // slider being dragged, the focus and the scroll position survive each state change.
        if (shownStep != s.step) {
            shownStep = s.step;
            for (auto* child : body.get_children()) body.remove(*child);  // managed: removing destroys
            // The removed page owned the widgets these pointed to. They must be reset before the
            // new page is built: goalTile appends to `tiles`, and runPage sets runList again.
            tiles.clear();
            silenceShape.reset();
            runList = nullptr;
            shownLines = static_cast<std::size_t>(-1);
            Gtk::Widget* page = s.step == AssistantStep::start    ? startPage()
                                : s.step == AssistantStep::config ? goalsPage()
                                                                  : runPage();
            body.pack_start(*page, true, true);
            // Must come before the sync calls below. It shows the page's parts except those marked
            // no_show_all, and a Gtk::Stack switches only to a child that is visible, which
            // syncRun relies on.
            page->show_all();
        }
        if (s.step == AssistantStep::config) syncGoals();
        if (s.step == AssistantStep::run) syncRun();
    }

    // Nothing on this page follows the state, so it has no sync step of its own.
    Gtk::Widget* startPage() {
        // Every page scrolls inside the pane's width (its content never widens the pane).
        auto* scroll = Gtk::manage(new Gtk::ScrolledWindow());
        scroll->set_name("assistant-start");
        // EXTERNAL hides the horizontal scrollbar yet, unlike NEVER, does not make the window ask
        // for its content's full width.
        scroll->set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_AUTOMATIC);
        auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14));
        column->set_valign(Gtk::ALIGN_CENTER);
        column->set_border_width(20);
        column->pack_start(*support::makeIcon(icons::wand, 48, kAccent), false, false);
        auto* greeting = text(tr("ai_greeting"), "assistant-greeting");
        greeting->set_justify(Gtk::JUSTIFY_CENTER);
        greeting->set_xalign(0.5);
        column->pack_start(*greeting, false, false);
        auto* go = iconButton("assistant-start-button", icons::play, tr("ai_start"), true);
        go->set_halign(Gtk::ALIGN_CENTER);
        go->signal_clicked().connect([this] { session.start(); });
        column->pack_start(*go, false, false);
        auto* hint = text(tr("ai_start_hint"), "assistant-start-hint", true);
        hint->set_justify(Gtk::JUSTIFY_CENTER);
        hint->set_xalign(0.5);
        column->pack_start(*hint, false, false);
        scroll->add(*column);
        return scroll;
    }

    // Builds the tiles with neutral icons and switches off; syncGoals, called right after by sync,
    // puts the state into them. The run button is packed below the scrolled part, so it stays in
    // view however long the tiles get.
    Gtk::Widget* goalsPage() {
        auto* page = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
        page->set_name("assistant-goals");
        auto* scroll = Gtk::manage(new Gtk::ScrolledWindow());
        scroll->set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_AUTOMATIC);
        auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
        column->set_border_width(12);
        column->pack_start(*text(tr("ai_plan_intro"), "assistant-intro", true), false, false);
        for (const auto& goal : assistantGoals()) column->pack_start(*goalTile(goal), false, false);
        scroll->add(*column);
        page->pack_start(*scroll, true, true);
        runButton = iconButton("assistant-run", icons::play, tr("ai_run"), true);
        runButton->set_border_width(12);
        runButton->signal_clicked().connect([this] { session.runPlan(); });
        page->pack_start(*runButton, false, false);
        return page;
    }

    Gtk::Widget* goalTile(const AssistantGoal& goal) {
        Tile tile{goal.task};
        tile.box = Gtk::manage(new Gtk::EventBox());
        // Drops the key's first eight characters, the length of "ai_goal_": "ai_goal_silence"
        // would give "assistant-goal-silence". A key shorter than eight characters would make
        // substr throw.
        tile.box->set_name(std::string("assistant-goal-") + std::string(bloc::editor::goalKey(goal.task)).substr(8));
        tile.box->get_style_context()->add_class("assistant-tile");
        auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
        column->set_border_width(8);  // an event box draws its border but keeps no padding
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
        auto* icon = support::makeIcon(goalIcon(goal.task), 20, theme::lightGrey);
        icon->set_name("assistant-goal-icon");
        tile.icon = icon;
        icon->set_valign(Gtk::ALIGN_START);
        row->pack_start(*icon, false, false);
        auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
        texts->pack_start(*text(tr(goal.title), "assistant-goal-title"), false, false);
        texts->pack_start(*text(tr(goal.description), "assistant-goal-desc", true), false, false);
        row->pack_start(*texts, true, true);
        tile.toggle = Gtk::manage(new Gtk::Switch());
        tile.toggle->set_name("assistant-goal-switch");
        tile.toggle->set_valign(Gtk::ALIGN_START);
        const AiTask task = goal.task;
        // Listens to the property, so it hears clicks, keys and set_active alike; `syncing`
        // filters out the writes from syncGoals.
        tile.toggle->property_active().signal_changed().connect([this, task, t = tile.toggle] {
            if (!syncing) session.setGoal(task, t->get_active());
        });
        row->pack_start(*tile.toggle, false, false);
        column->pack_start(*row, false, false);
        if (goal.hasSettings) {
            tile.settings = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
            tile.settings->set_name("assistant-silence-settings");
            // The block's visibility follows the state: rebuildSilence sets it, and the show_all
            // calls on the page and the pane must not undo that.
            tile.settings->set_no_show_all(true);
            column->pack_start(*tile.settings, false, false);
        }
        tile.box->add(*column);
        // A press on the tile itself toggles; presses on the switch and the settings are theirs.
        tile.box->signal_button_release_event().connect([this, task, toggle = tile.toggle,
                                                         settings = tile.settings](GdkEventButton* e) {
            // Other buttons pass on unhandled.
            if (e->button != 1) return false;
            // The event may come from a widget deep inside the tile, so the one it started on is
            // looked up and its ancestors are checked. Without this test, a click on a chip would
            // also switch the whole goal off.
            Gtk::Widget* target = Glib::wrap(gtk_get_event_widget(reinterpret_cast<GdkEvent*>(e)));
            if (target && (target == toggle || target->is_ancestor(*toggle) ||
                           (settings && (target == settings || target->is_ancestor(*settings)))))
                return false;
            // Changes the state alone; the switch, border and icon follow in the next sync.
            session.toggleGoal(task);
            return true;
        });
        // The handlers above captured the widget pointers and not the Tile, because this is a copy
        // and its address moves when the vector grows.
        tiles.push_back(tile);
        return tile.box;
    }

    // Copies the state into the existing tiles. set_active emits its signal before it returns, so
    // `syncing` has to span the whole loop; otherwise each write would come back to the session as
    // a user's choice.
    void syncGoals() {
        const auto& s = session.state();
        syncing = true;
        for (auto& tile : tiles) {
            const bool on = hasGoal(s, tile.task);
            if (tile.toggle->get_active() != on) tile.toggle->set_active(on);
            auto style = tile.box->get_style_context();
            if (on) style->add_class("selected");
            else style->remove_class("selected");
            support::setIcon(*tile.icon, goalIcon(tile.task), 20, on ? kAccent : theme::lightGrey);
            if (tile.settings) syncSilence(*tile.settings);
        }
        runButton->set_sensitive(runEnabled(s));
        syncing = false;
    }

    // Rebuilds the settings when their shape or the chosen action has changed, and otherwise just
    // updates the sliders. Dragging the speed from 2.0 to 2.5 leaves the shape alone, so the
    // slider under the pointer is not destroyed.
    void syncSilence(Gtk::Box& block) {
        const auto& s = session.state();
        // The action is compared beside the block's flags because mute and cut give the same
        // flags; without it, going from one to the other would leave the old chip marked.
        const auto shape = std::make_pair(silenceBlock(s), s.action);
        const auto same = [](const SilenceBlock& a, const SilenceBlock& b) {
            return a.shown == b.shown && a.hint == b.hint && a.chips == b.chips && a.speedSlider == b.speedSlider &&
                   a.sensitivitySlider == b.sensitivitySlider;
        };
        if (!silenceShape || !same(silenceShape->first, shape.first) || silenceShape->second != shape.second) {
            silenceShape = shape;
            rebuildSilence(block, shape.first);
        }
        // Null when the block has no such slider. The value written is the snapped one from the
        // state, so the slider settles on a division.
        if (speedSlider) setLabelledSlider(*speedSlider, s.speedFactor, speedText(s.speedFactor));
        if (sensitivitySlider) setLabelledSlider(*sensitivitySlider, s.sensitivity, sensitivityText(s.sensitivity));
    }

    // Call it from a sync, not from a handler of the block's own controls, as it destroys them
    // all. It builds from the current state, so new controls start with the right values.
    void rebuildSilence(Gtk::Box& block, const SilenceBlock& shape) {
        for (auto* child : block.get_children()) block.remove(*child);
        // The old sliders were just removed. Clearing the pointers before the early return keeps
        // syncSilence from writing to them when the goal is off and the block stays empty.
        speedSlider = sensitivitySlider = nullptr;
        block.set_visible(shape.shown);
        if (!shape.shown) return;
        const auto& s = session.state();
        auto* autoRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        autoRow->pack_start(*text(tr("ai_silence_auto"), "assistant-silence-auto-label"), true, true);
        auto* adaptive = Gtk::manage(new Gtk::Switch());
        adaptive->set_name("assistant-silence-auto");
        // Set before the handler is connected, so the starting value does not reach the session as
        // a change.
        adaptive->set_active(s.adaptive);
        adaptive->property_active().signal_changed().connect([this, adaptive] {
            if (!syncing) session.setAdaptive(adaptive->get_active());
        });
        autoRow->pack_start(*adaptive, false, false);
        block.pack_start(*autoRow, false, false);
        if (shape.hint) block.pack_start(*text(tr("ai_silence_auto_hint"), "assistant-silence-hint", true), false, false);
        if (shape.chips) {
            block.pack_start(*text(tr("ai_set_silence_action"), "assistant-silence-action-label", true), false, false);
            auto* chips = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
            const std::pair<SilenceAction, const char*> actions[] = {
                {SilenceAction::speed, "ai_silence_speed"}, {SilenceAction::mute, "ai_silence_mute"},
                {SilenceAction::cut, "ai_silence_cut"}};
            for (const auto& [action, key] : actions) {
                auto* chip = Gtk::manage(new Gtk::Button());
                chip->set_name(std::string("assistant-chip-") + std::string(bloc::editor::silenceActionName(action)));
                chip->set_label(tr(key));
                chip->get_style_context()->add_class("assistant-chip");
                // Marked at build time only, which is enough because a new action always leads to
                // a rebuild.
                if (action == s.action) chip->get_style_context()->add_class("selected");
                // The action is copied into the lambda under a new name: C++17 does not let a
                // lambda capture a structured binding directly, and a reference would outlive the
                // local array.
                chip->signal_clicked().connect([this, a = action] { session.setAction(a); });
                chips->pack_start(*chip, false, false);
            }
            block.pack_start(*chips, false, false);
        }
        if (shape.speedSlider) {
            // The callback passes the slider's raw value; setSpeed snaps it and stays silent while
            // the drag remains within the same division.
            speedSlider = labelledSlider(
                tr("ai_set_silence_speed"), speedText(s.speedFactor), [this](double v) { session.setSpeed(v); },
                s.speedFactor, kSpeedMin, kSpeedMax, kSpeedDivisions);
            speedSlider->set_name("assistant-speed");
            block.pack_start(*speedSlider, false, false);
        }
        if (shape.sensitivitySlider) {
            sensitivitySlider = labelledSlider(
                tr("silence_sensitivity"), sensitivityText(s.sensitivity),
                [this](double v) { session.setSensitivity(v); }, s.sensitivity, kSensitivityMin, kSensitivityMax,
                kSensitivityDivisions);
            sensitivitySlider->set_name("assistant-sensitivity");
            block.pack_start(*sensitivitySlider, false, false);
        }
        // The block itself is shown by hand (show_all skips it), so its rows are shown one by one.
        for (auto* child : block.get_children()) child->show_all();
    }

    // Lays out the progress card, the log lines and the review button without any values; syncRun
    // fills them in. Every member pointer of the run page is set here, so none is left from an
    // earlier page.
    Gtk::Widget* runPage() {
        auto* page = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
        page->set_name("assistant-run-page");
        runList = Gtk::manage(new Gtk::ScrolledWindow());
        runList->set_name("assistant-run-list");
        runList->set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_AUTOMATIC);
        auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10));
        column->set_border_width(12);

        auto* card = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
        card->set_name("assistant-progress-card");
        card->get_style_context()->add_class("assistant-card");
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        // Spinner and check mark share one slot, and by default a stack is as large as its largest
        // child, so the stage text does not shift when the run ends. The two child names must
        // match those in syncRun.
        leading = Gtk::manage(new Gtk::Stack());
        spinner = Gtk::manage(new Gtk::Spinner());
        spinner->set_name("assistant-spinner");
        spinner->set_size_request(13, 13);
        spinner->get_style_context()->add_class("assistant-spinner");
        leading->add(*spinner, "spinner");
        auto* done = support::makeIcon(icons::check, 16, kAccent);
        done->set_name("assistant-done");
        leading->add(*done, "done");
        row->pack_start(*leading, false, false);
        stage = text("", "assistant-stage", false, false);
        row->pack_start(*stage, true, true);
        percent = text("", "assistant-percent", false, false);
        percent->get_style_context()->add_class("assistant-percent");
        row->pack_start(*percent, false, false);
        cancel = Gtk::manage(new Gtk::Button());
        cancel->set_name("assistant-cancel");
        cancel->set_relief(Gtk::RELIEF_NONE);
        cancel->set_tooltip_text(tr("ai_cancel"));
        auto* cancelRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
        cancelRow->pack_start(*support::makeIcon(icons::close, 12, theme::lightGrey), false, false);
        cancelText = Gtk::manage(new Gtk::Label());
        cancelText->set_name("assistant-cancel-text");
        cancelRow->pack_start(*cancelText, false, false);
        cancel->add(*cancelRow);
        cancel->signal_clicked().connect([this] { session.requestCancel(); });
        // syncRun decides when the button shows. As show_all passes it by, its content is shown
        // separately on the next line.
        cancel->set_no_show_all(true);
        cancelRow->show_all();
        row->pack_start(*cancel, false, false);
        card->pack_start(*row, false, false);
        bar = Gtk::manage(new Gtk::ProgressBar());
        bar->set_name("assistant-bar");
        bar->get_style_context()->add_class("assistant-bar");
        card->pack_start(*bar, false, false);
        column->pack_start(*card, false, false);

        lines = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
        column->pack_start(*lines, false, false);
        runList->add(*column);
        page->pack_start(*runList, true, true);

        review = iconButton("assistant-review", icons::contentCut, tr("kc_open_review"), true);
        review->set_border_width(12);
        // Hidden until syncRun finds that it is wanted, with its content shown by hand as for the
        // cancel button.
        review->set_no_show_all(true);
        review->get_child()->show_all();
        review->signal_clicked().connect([this] {
            // The hook is optional; without it a click does nothing.
            if (context.hooks.openDialog) context.hooks.openDialog(context, "transcript");
        });
        page->pack_start(*review, false, false);
        return page;
    }

    // Writes the run's state into the page. It is called by sync and directly by the transcript's
    // listener, so it may run at any step and must check for the page itself.
    void syncRun() {
        if (!runList) return;
        const auto& s = session.state();
        const auto view = runView(s);
        leading->set_visible_child(view.spinner ? "spinner" : "done");
        if (view.spinner) spinner->start();
        else spinner->stop();
        // An empty key means there is no stage, so it is not passed to the translation.
        stage->set_text(view.stageKey.empty() ? "" : tr(view.stageKey));
        percent->set_text(view.percent);
        cancel->set_visible(view.cancelShown);
        // Once a cancel has been asked for, the button stays visible but dead until the run ends,
        // with its text telling that it is under way.
        cancel->set_sensitive(!view.cancelling);
        cancelText->set_text(tr(view.cancelling ? "ai_cancelling" : "ai_cancel"));
        // Without a known progress the bar pulses. Each call moves it one step, so it advances
        // with the updates and not by a timer.
        if (view.bar) bar->set_fraction(std::clamp(*view.bar, 0.0, 1.0));
        else bar->pulse();
        // Progress reports arrive without new lines, and rebuilding for each would fold the
        // details again while the user reads them. The running flag counts as well, because the
        // outcome line appears when the run stops even if the log has not grown.
        if (shownLines != s.log.size() || shownRunning != s.running) {
            shownLines = s.log.size();
            shownRunning = s.running;
            rebuildLines(view);
        }
        review->set_visible(reviewShown(s, transcriptEmpty()));
    }

    // Failures come first, then the outcome, then the whole log in a folded part. With a finished
    // log of ok, failed, ok, this gives one failed row, the third line as outcome and all three
    // under the details.
    void rebuildLines(const AssistantRunView& view) {
        for (auto* child : lines->get_children()) lines->remove(*child);
        for (const auto& m : view.failed) lines->pack_start(*messageRow(m, icons::alertCircle, kError, "assistant-failed"), false, false);
        if (view.outcome) lines->pack_start(*messageRow(*view.outcome, icons::check, kAccent, "assistant-outcome"), false, false);
        if (view.details) {
            auto* details = Gtk::manage(new Gtk::Expander());
            details->set_name("assistant-details");
            details->set_label(tr("ai_details"));
            // A rebuild makes a new expander, so it starts folded each time.
            details->set_expanded(false);
            auto* all = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
            all->set_margin_top(6);
            for (const auto& m : session.state().log)
                all->pack_start(*messageRow(m, m.ok ? icons::check : icons::alertCircle, m.ok ? theme::grey : kError,
                                            "assistant-detail"),
                                false, false);
            details->add(*all);
            lines->pack_start(*details, false, false);
        }
        lines->show_all();
    }

    // After the next frame, glides the run page's list to its end.
    void scrollToEnd() {
        // The new line is added by the queued sync and its height is known only after layout, so
        // the end is measured a frame later; measured now, it could still be the old end.
        clock.afterNextFrame([this] {
            if (!runList) return;
            auto adjustment = runList->get_vadjustment();
            // With content 900 high and 400 in view the target is 500. When everything fits, both
            // are equal and the target is 0.
            const double to = adjustment->get_upper() - adjustment->get_page_size();
            // A glide still under way is stopped first, or two would write different positions in
            // the same frames.
            scrolling.cancel();
            scrolling = support::animate(clock, support::Tween{adjustment->get_value(), to, std::chrono::milliseconds(150),
                                                               support::Curve::easeOut},
                                         [this](double v) {
                                             // The page may be replaced during the 150 ms of the
                                             // glide, so it is tested at every step.
                                             if (runList) runList->get_vadjustment()->set_value(v);
                                         });
        });
    }
};

AiAssistant::AiAssistant(support::EditorContext& context, double width) : AiAssistant(context, width, plannerRun(context)) {}

AiAssistant::AiAssistant(support::EditorContext& context, double width, AssistantSession::RunFn run)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), impl_(std::make_unique<Impl>(*this, context, std::move(run))) {
    // A width of zero or less sets no request, and the pane takes its natural width; a fraction is
    // cut off.
    if (width > 0) set_size_request(static_cast<int>(width), -1);
    // Kept out of Impl's constructor so that impl_ is already set when the first widgets and
    // callbacks are made.
    impl_->build();
}

// Cuts every way back into the Impl while it is still whole. The idle connection needs it most: a
// sigc::connection does not disconnect when destroyed, so a queued sync would run on freed memory.
// No cancel is requested here for a run in progress.
AiAssistant::~AiAssistant() {
    impl_->pending.disconnect();
    impl_->scrolling.cancel();
    impl_->transcriptWatch.cancel();
    impl_->session.onChange = nullptr;
    impl_->session.onLogged = nullptr;
}

const AssistantState& AiAssistant::state() const { return impl_->session.state(); }

// Wraps the hook that was set before: "assistant" is answered here, any other name goes to the
// earlier hook, and null comes back if there was none. The earlier hook is captured by copy, as
// hooks.panelView is overwritten. The returned widget is managed, so the container it is put in
// owns it.
void installAssistantHooks(support::EditorHooks& hooks) {
    auto previous = hooks.panelView;
    hooks.panelView = [previous](support::EditorContext& c, std::string_view name) -> Gtk::Widget* {
        // The width is read when the panel is made, so each new panel takes the layout's current
        // one.
        if (name == "assistant") return Gtk::manage(new AiAssistant(c, c.holders.layout().state().aiWidth));
        return previous ? previous(c, name) : nullptr;
    };
}

}  // namespace talvo::ui::editor
