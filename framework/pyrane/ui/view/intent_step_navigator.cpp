/*
 * Picks the page that follows a step of an offer's creation. navigateToNextStep() loads the
 * intent, turns the result or the failure into a Loaded value, hands it to decide(), which has no
 * side effects, and carries out the answer. The view may vanish during the load, so its liveness
 * is checked before the context is used again.
 */
#include "pyrane/ui/view/intent_step_navigator.hpp"

#include <algorithm>
#include <cctype>

#include "pyrane/client/http.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/layers/page_layers.hpp"

namespace pyrane::ui {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values, so each character passes through unsigned
    // char.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Other step types do not count as done, nor does an upload whose media list is missing or empty.
bool uploadDone(const model::IntentStep& s) {
    return s.step.type == "file-upload" && s.step.uploadedMedia && !s.step.uploadedMedia->empty();
}

}  // namespace

bool IntentStepNavigator::loadsIntent(std::string_view type) {
    auto t = lowered(type);
    return t == "offers" || t == "offer";
}

// An exception_ptr can only be inspected by rethrowing it, so error must not be null. The
// FrameworkError handler stands first to keep its text free of the prefix; a
// std::runtime_error("x") gives "Exception: x".
std::string IntentStepNavigator::failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const client::FrameworkError& e) {
        return e.what();  // the client's failures carry their own description
    } catch (const std::exception& e) {
        return std::string("Exception: ") + e.what();
    } catch (...) {
        return core::describe(std::current_exception());
    }
}

NextStep IntentStepNavigator::decide(std::string_view type, const std::string& intentId, const Loaded& loaded) {
    // A failure is reported before the type or the intent is looked at.
    if (const auto* failure = std::get_if<std::exception_ptr>(&loaded))
        return {NextStep::Kind::error, {}, std::nullopt, failureText(*failure)};
    const auto& intent = std::get<std::optional<model::OfferCreateIntentDto>>(loaded);
    if (!loadsIntent(type) || !intent) return {};
    auto publish = [&] {
        return NextStep{NextStep::Kind::publish,
                        routing::PublishOfferRoute{{}, std::string(type), intentId}.location(), std::nullopt, {}};
    };
    // A missing list and an empty one mean the same: no step is left, so the offer can be
    // published.
    if (!intent->remainingSteps || intent->remainingSteps->empty()) return publish();
    const auto& steps = *intent->remainingSteps;
    // Uploaded files complete their step even while the server still lists it.
    if (std::all_of(steps.begin(), steps.end(), uploadDone)) return publish();
    // From here the first remaining step alone decides, so the order of the list matters.
    const auto& first = steps.front().step;
    if (first.type == "file-upload")
        return {NextStep::Kind::upload,
                routing::UploadFilesStageRoute{std::string(type), intentId, {}}.location(), first, {}};
    if (lowered(type) == "offers")
        return {NextStep::Kind::creationForm, routing::CreateOfferRoute{}.location(), std::nullopt, {}};
    return {};
}

// The two strings are taken by value so that they live in the coroutine's frame across the waits.
core::Task<void> IntentStepNavigator::navigateToNextStep(const core::Context& context, std::string intentId,
                                                         std::string type) {
    if (!context.mounted()) co_return;
    auto alive = context.liveness();
    // Starts as an empty intent, which decide() answers with stop; a type that does not load keeps
    // this value.
    Loaded loaded{std::optional<model::OfferCreateIntentDto>{}};
    if (loadsIntent(type)) {
        try {
            auto resolving = launch::get<service::OfferService>();
            auto offers = co_await resolving;
            auto loading = offers->getIntentById(intentId);
            loaded = std::optional<model::OfferCreateIntentDto>(co_await loading);
        } catch (const std::exception&) {
            // Kept as a value, so a failed load passes through decide() and ends as a message.
            loaded = std::current_exception();
        }
    }
    // True when the liveness flag has been released or has turned false. It reads only the local
    // copy, not the context.
    auto gone = [&] {
        auto still = alive.lock();
        return !still || !*still;
    };
    if (gone()) co_return;
    auto next = decide(type, intentId, loaded);
    switch (next.kind) {
        case NextStep::Kind::stop: break;
        case NextStep::Kind::error: layers::showMessage(context, next.message, layers::MessageKind::error); break;
        case NextStep::Kind::upload:
            // The route is built again here because next.location is only a string and cannot
            // carry the step. decide() fills step for each upload answer, so the dereference
            // holds.
            routing::UploadFilesStageRoute{type, intentId, *next.step}.go(context);
            break;
        case NextStep::Kind::publish:
        case NextStep::Kind::creationForm: context.read<routing::Router>().go(next.location); break;
    }
}

}  // namespace pyrane::ui
