/*
 * Chains groups of dialogs onto the hooks: addDialogs wraps the functions already there, so the
 * newest group is asked first and a name it does not own falls through to the earlier ones.
 */
#include <algorithm>
#include <memory>

#include "ui/support/editor_hooks.hpp"

namespace talvo::ui::support {

void addDialogs(EditorHooks& hooks, std::vector<std::string> names,
                std::function<void(EditorContext&, std::string_view dialog)> open) {
    // The new hooks, and their copies inside std::function, share this one list.
    auto ours = std::make_shared<const std::vector<std::string>>(std::move(names));
    const auto owns = [ours](std::string_view dialog) {
        return std::find(ours->begin(), ours->end(), dialog) != ours->end();
    };
    // Copied before the hook is replaced; reading hooks.openDialog later would make the new
    // function call itself.
    auto previousOpen = hooks.openDialog;
    // What the hooks opened before, by the same rule as `dialogAvailable`.
    auto previousHas = [previousOpen, has = hooks.hasDialog](std::string_view dialog) {
        // With openDialog set and hasDialog unset before, a name outside `names` still counts as
        // available.
        return previousOpen && (!has || has(dialog));
    };
    hooks.openDialog = [owns, open = std::move(open), previousOpen](EditorContext& context, std::string_view dialog) {
        if (owns(dialog)) {
            open(context, dialog);
            return;
        }
        if (previousOpen) previousOpen(context, dialog);
    };
    hooks.hasDialog = [owns, previousHas](std::string_view dialog) {
        return owns(dialog) || previousHas(dialog);
    };
}

bool dialogAvailable(const EditorHooks& hooks, std::string_view dialog) {
    return hooks.openDialog && (!hooks.hasDialog || hooks.hasDialog(dialog));
}

}  // namespace talvo::ui::support
