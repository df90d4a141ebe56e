#pragma once
// The editor's frame: the top bar above the routed page, the controller that starts the session,
// writes the recovery copy and keeps the title, the window's close handling and the window-level
// key route. The shell builds it around each page.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

#include "ui/support/widget_frame_clock.hpp"
#include "ui/view/editor_scaffold_model.hpp"
#include "ui/view/editor_shortcuts.hpp"
#include "ui/support/life_token.hpp"
#include "ui/view/window_close_model.hpp"
#include "ui/widget/editor/shell/editor_bottom_bar.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::view {

struct ScaffoldOptions {
    // Unset: the engine project of the engine library (none without it).
    std::function<pyrane::core::Task<std::optional<service::engine::EditorEngine>>(std::uint64_t, service::engine::TimeGrid)> openEngine;
    // Unset: the process's environment.
    std::function<std::optional<std::string>(const char*)> environment;
    // Unset: the real watchdog thread and the real exit (tests record them instead).
    std::function<void()> startWatchdog;
    std::function<void()> exitProcess;
};

class EditorScaffold : public Gtk::Box {
public:
    EditorScaffold(support::EditorContext& context, ScaffoldOptions options = {});
    ~EditorScaffold() override;

    void setPage(Gtk::Widget* page);
    // Runs `callback` once the next frame of this frame has been drawn.
    void afterNextFrame(std::function<void()> callback);

    EditorScaffoldModel& model() { return *model_; }
    WindowCloseModel& closer() { return *close_; }
    widget::editor::TopBar& topBar() { return *bar_; }
    widget::editor::EditorBottomBar& bottomBar() { return *nav_; }
    std::weak_ptr<bool> liveness() const { return shown_; }

private:
    // afterNextFrame for steps that may outlive this frame.
    std::function<void(std::function<void()>)> frames();
    void openProjectFile();
    void save(bool asNew);
    // What the top bar runs outside the holders.
    widget::editor::TopBarActions topBarActions();

    support::EditorContext& context_;
    std::shared_ptr<bool> shown_ = std::make_shared<bool>(true);
    support::LifeToken life_;
    std::unique_ptr<widget::editor::TopBar> bar_;
    Gtk::Box page_;
    std::unique_ptr<support::WidgetFrameClock> frames_;
    std::unique_ptr<widget::editor::EditorBottomBar> nav_;
    // Holds the bar without passing on its minimum width, so the window keeps its own minimum.
    Gtk::ScrolledWindow navClip_;
    std::unique_ptr<EditorScaffoldModel> model_;
    std::unique_ptr<WindowCloseModel> close_;
    sigc::connection keys_;
    std::unique_ptr<EditorShortcuts> shortcuts_;
};

}  // namespace talvo::ui::view
