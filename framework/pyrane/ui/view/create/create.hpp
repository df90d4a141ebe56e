#pragma once
// The creation pages: the generic creation page over one item kind, its offer form, and the
// choice between a new offer and an unfinished one.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/bloc/cubits.hpp"
#include "pyrane/core/errors.hpp"
#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/model/forms.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/view/create/create_model.hpp"
#include "pyrane/ui/view/create/form_column.hpp"
#include "pyrane/util/log.hpp"

namespace pyrane::ui {

// Sends one transitional creation form and follows the intent the server opens. The page keeps
// one form for its whole life: what was typed survives every relayout.
template <class Item, class Dto, class CreationForm, class UpdateForm, class TransitionalForm, class CreateIntent,
          class CreateIntentDto, class Service>
class CreateView : public Gtk::ScrolledWindow {
public:
    CreateView(const core::Context& parent, platform::DependencyRegistry& registry)
        : context_(&parent), registry_(&registry) {
        set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    }
    ~CreateView() override { context_.unmount(); }

    // The empty form the page edits; asked once, when the page is built.
    virtual std::unique_ptr<TransitionalForm> defaultTransitionalForm() const = 0;

    TransitionalForm& form() { return *form_; }
    FormColumn& column() { return *column_; }
    core::Context& context() { return context_; }

    // Checks the fields and sends the form. The task ends once the page has followed the answer
    // (or dropped it, the page being gone); none when nothing was sent.
    std::optional<core::Task<void>> send() {
        if (!column_->validate()) return std::nullopt;
        // Taken now, so the layer is lowered even when the page is gone by the answer.
        auto loading = context_.findShared<bloc::LoadingCubit>();
        if (loading) loading->emit(true);
        auto creation = form_->tryTransform();
        if (!creation) {
            if (loading) loading->emit(false);
            return std::nullopt;
        }
        return follow(this, context_.liveness(), std::move(loading), std::move(*creation), registry_, uploadType());
    }

protected:
    // The route word the upload stage is opened with.
    virtual std::string uploadType() const = 0;

    // Builds the column once; the derived page calls it from its constructor.
    void build(const std::string& headingKey) {
        form_ = defaultTransitionalForm();
        column_ = Gtk::manage(new FormColumn(context_, headingKey, form_->propertyHandlers(), "send", [this] {
            auto sending = send();
            (void)sending;  // the task reports its own end; the page waits for nothing
        }));
        add(*column_);
        show_all();
    }

private:
    static core::Task<void> follow(CreateView* self, std::weak_ptr<bool> alive, std::shared_ptr<bloc::LoadingCubit> loading,
                                   CreationForm creation, platform::DependencyRegistry* registry, std::string type) {
        std::optional<CreateIntentDto> intent;
        try {
            auto resolving = registry->get<Service>();
            auto service = co_await resolving;
            if (service) {
                auto creating = service->create(std::move(creation));
                intent = co_await creating;
            }
        } catch (...) {
            // The page shows nothing of a failed creation; the user may send again.
            util::debugLog("The creation failed: " + core::describe(std::current_exception()));
        }
        if (loading) loading->emit(false);
        auto still = alive.lock();
        if (!still || !*still || !intent) co_return;
        auto next = afterCreation(*intent);
        switch (next.kind) {
            case AfterCreation::Kind::itemPage:
                self->context_.template read<routing::Router>().go(TransitionalForm::successEndpoint(next.itemId));
                break;
            case AfterCreation::Kind::uploadStage:
                routing::UploadFilesStageRoute{type, *intent->id, *next.step}.go(self->context_);
                break;
            case AfterCreation::Kind::stay: break;
        }
    }

    core::Context context_;
    platform::DependencyRegistry* registry_;
    std::unique_ptr<TransitionalForm> form_;
    FormColumn* column_ = nullptr;
};

template <class Item, class Dto, class CreationForm, class UpdateForm, class TransitionalForm, class CreateIntent,
          class CreateIntentDto, class Service>
class CreateExhibitView
    : public CreateView<Item, Dto, CreationForm, UpdateForm, TransitionalForm, CreateIntent, CreateIntentDto, Service> {
    using CreateView<Item, Dto, CreationForm, UpdateForm, TransitionalForm, CreateIntent, CreateIntentDto, Service>::CreateView;
};
template <class Item, class Dto, class CreationForm, class UpdateForm, class TransitionalForm, class CreateIntent,
          class CreateIntentDto, class Service>
class CreateArtifactView
    : public CreateExhibitView<Item, Dto, CreationForm, UpdateForm, TransitionalForm, CreateIntent, CreateIntentDto, Service> {
    using CreateExhibitView<Item, Dto, CreationForm, UpdateForm, TransitionalForm, CreateIntent, CreateIntentDto,
                            Service>::CreateExhibitView;
};

class CreateOfferView
    : public CreateArtifactView<model::Offer, model::OfferDto, model::OfferCreationForm, model::OfferUpdateForm,
                                model::OfferTransitionalCreationForm, OfferCreateIntent, model::OfferCreateIntentDto,
                                service::OfferService> {
public:
    explicit CreateOfferView(const core::Context& parent, platform::DependencyRegistry& registry = launch::registry());
    std::unique_ptr<model::OfferTransitionalCreationForm> defaultTransitionalForm() const override;

protected:
    std::string uploadType() const override { return "offer"; }
};

// Goes on with an unfinished creation: the caller's context, the intent's id and the route word.
using ContinueCreation = std::function<void(const core::Context&, const std::string& intentId, const std::string& type)>;

// A new offer, or the user's unfinished ones after "finish-creating-offer".
class SelectOfferCreationView : public Gtk::Box {
public:
    enum class State { empty, loading, loaded, failed };
    // Cards go on through the step navigator unless `next` is given.
    explicit SelectOfferCreationView(const core::Context& parent, ContinueCreation next = {},
                                     platform::DependencyRegistry& registry = launch::registry());
    ~SelectOfferCreationView() override;
    State state() const { return state_; }
    // Loads the unfinished intents; the task ends once the body shows the answer.
    core::Task<void> load();
    Gtk::Button* createButton() { return create_; }
    Gtk::Button* finishButton() { return finish_; }
    // The cards in the service's order.
    const std::vector<Gtk::Button*>& cards() const { return cards_; }
    Gtk::Widget& body() { return body_; }

private:
    void showEmpty();
    void showLoaded(const std::vector<model::OfferCreateIntentDto>& intents);
    void replaceBody(Gtk::Widget* content);
    void addCreateRow(Gtk::Box& into);
    Gtk::Button* intentCard(const model::OfferCreateIntentDto& intent);

    core::Context context_;
    ContinueCreation next_;
    platform::DependencyRegistry* registry_;
    State state_ = State::empty;
    Gtk::Box body_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button* create_ = nullptr;
    Gtk::Button* finish_ = nullptr;
    std::vector<Gtk::Button*> cards_;
};

}  // namespace pyrane::ui
