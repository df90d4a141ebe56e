#pragma once
// Small shared views: progress indicator, error and no-data views, and views over pending results.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>

#include "pyrane/core/provider.hpp"
#include "pyrane/core/task.hpp"
#include "pyrane/launch/dependencies.hpp"

namespace pyrane::ui {

Gtk::Widget* makeProgressIndicator();  // centred spinner
Gtk::Widget* makeErrorInfo();          // the word "error", never the failure's message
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

}  // namespace pyrane::ui
