/*
 * Shows a text fetched asynchronously in a scrolling, selectable label. The two factory functions
 * differ only in the service they name: fromRegistry() makes the fetch, fetchText() filters its
 * result, and the builder creates the label once there is text.
 */
#include "pyrane/ui/view/legal.hpp"

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/service/resources.hpp"

namespace pyrane::ui {

namespace {

// Turns an empty text into no value, so the label is not built for it. The callable is taken by
// value and stays in this coroutine's frame while the task it started is still running.
core::Task<std::optional<std::string>> fetchText(LegalView::Fetch fetch) {
    auto getting = fetch();
    auto text = co_await getting;
    if (text.empty()) co_return std::nullopt;
    co_return text;
}

template <class Service>
LegalView::Fetch fromRegistry() {
    // The lambda captures nothing, so its coroutine does not depend on the closure object staying
    // alive.
    return []() -> core::Task<std::string> {
        auto getting = launch::get<Service>();
        auto service = co_await getting;
        auto reading = service->get();
        co_return co_await reading;
    };
}

}  // namespace

LegalView::LegalView(const core::Context& parent, Fetch fetch) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(&parent) {
    get_style_context()->add_class("pyrane-legal");
    auto* builder = Gtk::manage(new FutureDataBuilder<std::string>(
        context_, fetchText(std::move(fetch)), [this](const core::Context&, const std::string& text) -> Gtk::Widget* {
            auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
            scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
            // The scroller owns the label; text_ only points to it for shownText().
            text_ = Gtk::manage(new Gtk::Label());
            text_->set_text(text);  // as the server sent it, never as markup
            text_->set_line_wrap(true);
            text_->set_xalign(0);
            text_->set_selectable(true);
            text_->get_style_context()->add_class("pyrane-legal-card");
            scroller->add(*text_);
            return scroller;
        }));
    pack_start(*builder, true, true);
    show_all();
}

// text_ is null until the builder has run, hence the test.
std::string LegalView::shownText() const { return text_ ? std::string(text_->get_text()) : std::string(); }

Gtk::Widget* makeTermsView(const core::Context& parent) {
    return Gtk::manage(new LegalView(parent, fromRegistry<service::TermsService>()));
}

Gtk::Widget* makePrivacyPolicyView(const core::Context& parent) {
    return Gtk::manage(new LegalView(parent, fromRegistry<service::PrivacyPolicyService>()));
}

}  // namespace pyrane::ui
