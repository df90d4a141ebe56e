/*
 * Loads one item by id and lets the user edit and send it back. The derived class calls open(),
 * which shows a progress indicator and starts load(); that ends in the form's editors, an error
 * text or a "not found" text. A press in the column runs send(), which checks, transforms and
 * passes the update to follow(), and a successful answer leads to the item's success endpoint.
 * Both coroutines work on their own copies while waiting and return to the page only after the
 * liveness check.
 */
#pragma once
// The update page: loads one item, fills a transitional update form from it once, shows that
// form's editors with the stored values and sends the changes.
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "pyrane/bloc/cubits.hpp"
#include "pyrane/core/errors.hpp"
#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/model/forms.hpp"
#include "pyrane/routing/router.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/layers/page_layers.hpp"
#include "pyrane/ui/view/create/create_model.hpp"
#include "pyrane/ui/view/create/form_column.hpp"
#include "pyrane/ui/widgets.hpp"
#include "pyrane/util/log.hpp"

namespace pyrane::ui {

// Service must offer findById() and update(); TransitionalForm must offer propertyHandlers(),
// tryTransform() and a static successEndpoint(). The derived class supplies the step from Item to
// TransitionalForm.
template <class Item, class Dto, class UpdateForm, class TransitionalForm, class Service, class CreationForm,
          class CreateIntent, class CreateIntentDto>
class UpdateView : public Gtk::ScrolledWindow {
public:
    // loading is left for one of the other three when the load ends. Sending does not change the
    // state, so a refused update stays in editing.
    enum class State { loading, failed, notFound, editing };

    // Does not start the load itself: while this constructor runs, defaultTransitionalForm() is
    // still pure, and the load may need it.
    UpdateView(const core::Context& parent, std::string id, platform::DependencyRegistry& registry)
        : id(std::move(id)), context_(&parent), registry_(&registry) {
        set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
        body_.set_hexpand(true);
        body_.set_vexpand(true);
        add(body_);
    }
    // Unmounts while the members still exist; load() and follow() look at the context's liveness
    // after waiting, before they touch the page.
    ~UpdateView() override { context_.unmount(); }

    // The form filled from the loaded item.
    virtual std::unique_ptr<TransitionalForm> defaultTransitionalForm(const Item& item) const = 0;

    const std::string id;
    State state() const { return state_; }
    const std::optional<std::string>& loadError() const { return error_; }
    // Null until an item has been loaded.
    TransitionalForm* form() { return form_.get(); }
    // Null unless the editors are on show, because clearBody() resets it.
    FormColumn* column() { return column_; }
    core::Context& context() { return context_; }
    // The running load (started when the page opens).
    const core::Task<void>& loading() const { return loading_; }

    // Checks the fields and sends the changes; none when nothing was sent.
    std::optional<core::Task<void>> send() {
        // A column exists only after a successful load, so this test also guards the use of form_
        // below. Failed checks or an unmounted page send nothing.
        if (!column_ || !column_->validate() || !context_.mounted()) return std::nullopt;
        auto update = form_->tryTransform();
        if (!update) return std::nullopt;
        // Taken now, so the layer is lowered even when the page is gone by the answer.
        auto loading = context_.findShared<bloc::LoadingCubit>();
        if (loading) loading->emit(true);
        // The id, the update and the loading cubit are handed over by value, so the request can
        // finish without the page. The registry goes as a plain pointer and must outlive the
        // request.
        return follow(this, context_.liveness(), std::move(loading), id, std::move(*update), registry_);
    }

protected:
    // The derived page starts the load from its constructor, once its own parts exist.
    void open(std::string headingKey) {
        // Set before the load starts, because showEditing() reads it.
        headingKey_ = std::move(headingKey);
        showCentred(makeProgressIndicator());
        loading_ = load(this, context_.liveness(), id, registry_);
    }

private:
    // Static, with what it needs as parameters, so that nothing goes through self by accident
    // while the page may be gone.
    static core::Task<void> load(UpdateView* self, std::weak_ptr<bool> alive, std::string id,
                                 platform::DependencyRegistry* registry) {
        std::optional<Item> item;
        std::optional<std::string> error;
        try {
            auto resolving = registry->get<Service>();
            auto service = co_await resolving;
            // No service leaves both item and error empty, and the page then shows "Item not
            // found", as it does for an unknown id.
            if (service) {
                auto finding = service->findById(id);
                item = co_await finding;
            }
        } catch (...) {
            error = core::describe(std::current_exception());
        }
        auto still = alive.lock();
        if (!still || !*still) co_return;
        if (error) {
            self->state_ = State::failed;
            self->error_ = error;
            self->showCentred(centredText("Error: " + *error));
        } else if (item) {
            self->item_ = std::move(item);
            // The form has to exist before showEditing(), which asks it for its property handlers.
            self->form_ = self->defaultTransitionalForm(*self->item_);
            self->showEditing();
        } else {
            self->state_ = State::notFound;
            self->showCentred(centredText("Item not found"));  // fixed, untranslated
        }
    }

    static core::Task<void> follow(UpdateView* self, std::weak_ptr<bool> alive, std::shared_ptr<bloc::LoadingCubit> loading,
                                   std::string id, UpdateForm update, platform::DependencyRegistry* registry) {
        std::optional<Item> changed;
        std::optional<std::string> failure;
        try {
            auto resolving = registry->get<Service>();
            auto service = co_await resolving;
            // Thrown so that a missing service takes the same way as a failed request and reaches
            // the user as a message.
            if (!service) throw std::runtime_error("no service for this item");
            auto updating = service->update(id, std::move(update));
            changed = co_await updating;
        } catch (...) {
            failure = core::describe(std::current_exception());
        }
        // A layer left up would hold the whole window, so it goes whether or not the page is here.
        if (loading) loading->emit(false);
        auto still = alive.lock();
        if (!still || !*still) co_return;
        if (failure) {
            layers::showMessage(self->context_, *failure, layers::MessageKind::error);  // the values stay
            co_return;
        }
        // Without a usable id in the answer there is no endpoint to open, and the page stays where
        // it is.
        auto changedId = detail::idOf(changed->id);
        if (changedId && !changedId->empty())
            self->context_.template read<routing::Router>().go(TransitionalForm::successEndpoint(changedId));
    }

    static Gtk::Label* centredText(const std::string& shown) {
        auto* label = Gtk::manage(new Gtk::Label());
        label->set_text(shown);
        label->set_line_wrap(true);
        label->set_justify(Gtk::JUSTIFY_CENTER);
        return label;
    }
    // Replaces the whole body. The content must be a new widget without a parent, as clearBody()
    // deletes whatever stood there before.
    void showCentred(Gtk::Widget* content) {
        clearBody();
        content->set_halign(Gtk::ALIGN_CENTER);
        content->set_valign(Gtk::ALIGN_CENTER);
        content->set_hexpand(true);
        content->set_vexpand(true);
        body_.pack_start(*content, true, true);
        body_.show_all();
    }
    void showEditing() {
        clearBody();
        state_ = State::editing;
        column_ = Gtk::manage(new FormColumn(context_, headingKey_, form_->propertyHandlers(), "update", [this] {
            auto sending = send();
            (void)sending;
        }));
        body_.pack_start(*column_, false, false);
        body_.show_all();
    }
    // column_ is cleared first because the widget it points to may be among those deleted.
    // get_children() returns a list of its own, so removing during the loop does not disturb it.
    void clearBody() {
        column_ = nullptr;
        for (auto* child : body_.get_children()) {
            body_.remove(*child);
            delete child;  // a removed child has no container left to free it
        }
    }

    core::Context context_;
    platform::DependencyRegistry* registry_;
    std::string headingKey_;
    State state_ = State::loading;
    std::optional<Item> item_;
    std::unique_ptr<TransitionalForm> form_;
    // Set by a failed load only; a failed update is shown as a message and not kept here.
    std::optional<std::string> error_;
    FormColumn* column_ = nullptr;
    Gtk::Box body_{Gtk::ORIENTATION_VERTICAL};
    // Declared last, so it is destroyed before the fields its coroutine works with.
    core::Task<void> loading_;
};

// Fixes the types for offers. Its constructor calls open(), at which point a virtual call already
// reaches the override below.
class UpdateOfferView
    : public UpdateView<model::Offer, model::OfferDto, model::OfferUpdateForm, model::OfferTransitionalUpdateForm,
                        service::OfferService, model::OfferCreationForm, OfferCreateIntent,
                        model::OfferCreateIntentDto> {
public:
    UpdateOfferView(const core::Context& parent, std::string id,
                    platform::DependencyRegistry& registry = launch::registry());
    std::unique_ptr<model::OfferTransitionalUpdateForm> defaultTransitionalForm(const model::Offer& offer) const override;
};

}  // namespace pyrane::ui
