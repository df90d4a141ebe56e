#pragma once
// Small shared views: progress indicator, error and no-data views, and views over pending results.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/launch/dependencies.hpp"

namespace pyrane::ui {

Gtk::Widget* makeProgressIndicator();  // a centred AppProgressIndicator
// The error mark; the failure's text shows only when a caller hands it over as the message.
Gtk::Widget* makeErrorInfo(const std::optional<std::string>& message = std::nullopt);
Gtk::Widget* makeNoData();
// A label with the translated, capitalised key.
Gtk::Label* makeLabel(const std::string& key, bool capitalised = true);
Gtk::Button* makeTextButton(const std::string& key, std::function<void()> onClick);

// Shows a pending result: loading view, then the error, no-data or data view.
template <class T>
class FutureDataBuilder : public Gtk::Box {
public:
    using DataBuilder = std::function<Gtk::Widget*(const core::Context&, const T&)>;
    using ErrorBuilder = std::function<Gtk::Widget*(std::exception_ptr)>;

    FutureDataBuilder(const core::Context& parent, core::Task<std::optional<T>> pending, DataBuilder data,
                      std::function<Gtk::Widget*()> loading = makeProgressIndicator,
                      std::function<Gtk::Widget*()> noData = makeNoData, ErrorBuilder error = nullptr)
        : context_(&parent), pending_(std::move(pending)) {
        show(loading());
        auto alive = context_.liveness();
        pending_.onComplete([this, alive, data, noData, error] {
            auto still = alive.lock();
            if (!still || !*still) return;
            if (auto e = pending_.error()) {
                Gtk::Widget* v = error ? error(e) : nullptr;
                show(v ? v : makeErrorInfo());
            } else if (const auto& value = pending_.result(); value) {
                show(data(context_, *value));
            } else {
                show(noData());
            }
        });
    }
    const core::Context& context() const { return context_; }

private:
    void show(Gtk::Widget* w) {
        for (auto* child : get_children()) remove(*child);
        if (!w) return;
        w->set_hexpand(true);
        w->set_vexpand(true);
        pack_start(*w, true, true);
        w->show_all();
    }
    core::Context context_;
    core::Task<std::optional<T>> pending_;
};

// Resolves a service from the registry and shows it through a FutureDataBuilder.
template <class S>
class DependencyBuilder : public FutureDataBuilder<std::shared_ptr<S>> {
public:
    using Builder = std::function<Gtk::Widget*(const core::Context&, const std::shared_ptr<S>&)>;
    DependencyBuilder(const core::Context& parent, Builder builder,
                      platform::DependencyRegistry& registry = launch::registry())
        : FutureDataBuilder<std::shared_ptr<S>>(parent, resolve(registry), std::move(builder)) {}

private:
    static core::Task<std::optional<std::shared_ptr<S>>> resolve(platform::DependencyRegistry& registry) {
        auto service = co_await registry.get<S>();
        if (!service) co_return std::nullopt;
        co_return std::optional<std::shared_ptr<S>>(service);
    }
};

// Resolves two services together and builds its content only when both are there: the progress
// indicator while waiting, the error mark when either fails, the no-data mark when either is
// missing. Every build asks the registry for both again.
template <class A, class B>
class DependencyBuilder2 : public Gtk::Box {
public:
    using Services = std::pair<std::shared_ptr<A>, std::shared_ptr<B>>;
    using Builder = std::function<Gtk::Widget*(const core::Context&, const std::shared_ptr<A>&, const std::shared_ptr<B>&)>;
    DependencyBuilder2(const core::Context& parent, Builder builder,
                       platform::DependencyRegistry& registry = launch::registry())
        : parent_(&parent), builder_(std::move(builder)), registry_(&registry) {
        rebuild();
    }
    void rebuild() {
        if (view_) remove(*view_);
        // Held here rather than looked up among the children: when the toolkit destroys this box
        // first, it has no children left to ask for by the time the destructor runs.
        view_ = std::make_unique<FutureDataBuilder<Services>>(*parent_, resolve(*registry_),
                                                              [b = builder_](const core::Context& c, const Services& s) {
                                                                  return b(c, s.first, s.second);
                                                              });
        pack_start(*view_, true, true);
        view_->show_all();
    }

private:
    static core::Task<std::optional<Services>> resolve(platform::DependencyRegistry& registry) {
        auto a = registry.get<A>();
        auto b = registry.get<B>();
        std::exception_ptr failure;
        std::shared_ptr<A> sa;
        std::shared_ptr<B> sb;
        // Both are awaited, so a failure of one never goes unobserved behind the other's.
        try {
            sa = co_await a;
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            sb = co_await b;
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        if (failure) std::rethrow_exception(failure);
        if (!sa || !sb) co_return std::nullopt;
        co_return std::optional<Services>(Services{sa, sb});
    }
    const core::Context* parent_;
    Builder builder_;
    platform::DependencyRegistry* registry_;
    std::unique_ptr<Gtk::Widget> view_;
};

}  // namespace pyrane::ui
