#pragma once
// The assistant panel: goals and silence settings, then one run of their plan over the open
// timeline with its progress, cancel, failures, outcome and log. The edit page shows it as its
// side pane (and in a sheet in compact layouts) through the "assistant" panel hook.
#include <memory>

#include <gtkmm/box.h>

#include "ui/widget/editor/assistant/ai_assistant_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

class AiAssistant : public Gtk::Box {
public:
    // Runs plans with the plan runner over the session's holders.
    AiAssistant(support::EditorContext& context, double width);
    // Runs plans with `run` instead (tests).
    AiAssistant(support::EditorContext& context, double width, AssistantSession::RunFn run);
    ~AiAssistant() override;

    const AssistantState& state() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A run of the plan runner over the session's holders; the run's own task keeps the runner.
AssistantSession::RunFn plannerRun(support::EditorContext& context);

// Makes the "assistant" panel the assistant, at the layout's AI pane width.
void installAssistantHooks(support::EditorHooks& hooks);

}  // namespace talvo::ui::editor
