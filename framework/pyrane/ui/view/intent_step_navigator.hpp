#pragma once
// What comes after a step of an offer's creation. The client keeps nothing of a creation: the
// intent is loaded again and its open steps decide the next page. Kept free of the toolkit so
// the decision is testable without a display.
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/model/records.hpp"

namespace pyrane::ui {

// Where a navigation leads.
struct NextStep {
    enum class Kind {
        stop,          // nothing to do (another resource word, no intent)
        publish,       // the publish page
        upload,        // the upload stage, carrying `step`
        creationForm,  // back to the creation form
        error,         // a red bar with `message` ("Error: " is added by the bar)
    };
    Kind kind = Kind::stop;
    std::string location;  // for publish, upload and creationForm
    std::optional<model::FileUploadIntentStep> step;
    std::string message;
    bool operator==(const NextStep&) const = default;
};

class IntentStepNavigator {
public:
    // What a load of the intent gave: the intent (none for an empty answer) or its failure.
    using Loaded = std::variant<std::optional<model::OfferCreateIntentDto>, std::exception_ptr>;

    // True when the resource word names offers ("offers" or "offer", any case): only those load.
    static bool loadsIntent(std::string_view type);
    // The next page for a loaded intent.
    static NextStep decide(std::string_view type, const std::string& intentId, const Loaded& loaded);
    // The text a failure shows after "Error: ": a plain exception reads "Exception: " and its message.
    static std::string failureText(std::exception_ptr error);

    // Loads the intent through the registry's offer service and goes where `decide` says, unless
    // the calling view is gone by then. Completes once the navigation has been issued.
    static core::Task<void> navigateToNextStep(const core::Context& context, std::string intentId, std::string type);
};

}  // namespace pyrane::ui
