#pragma once
// The scopes panel floating over the monitor: header with close, mode tabs and the scope area,
// measuring what the monitor shows while it is on screen.
#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>

#include "ui/widget/editor/monitor/scopes_model.hpp"
#include "ui/widget/editor/monitor/scopes_paint.hpp"

namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

class ScopesPanel : public Gtk::DrawingArea {
public:
    ScopesPanel(ScopesPorts ports, std::function<void()> close, pyrane::core::EventLoop& timers);
    ~ScopesPanel() override;

    const ScopesDriver& driver() const { return *driver_; }
    void setMode(ScopeMode mode);

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;

private:
    ScopesLayout layout() const;
    void resize();
    void spin();

    std::function<void()> close_;
    pyrane::core::EventLoop& timers_;
    std::unique_ptr<ScopesDriver> driver_;
    std::shared_ptr<const ScopeBlocks> imagesOf_;
    ScopeImages images_;
    double spinnerTurn_ = 0;
    pyrane::core::TimerHandle spinTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The ports of the editor: the playback state's picture, the attached engine project's frames.
ScopesPorts scopesPortsOf(support::EditorContext& context);
Gtk::Widget* makeScopesPanel(support::EditorContext& context);
// Fills the monitor's "scopes" panel; other names pass on to the hook installed before.
void installScopesHooks(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
