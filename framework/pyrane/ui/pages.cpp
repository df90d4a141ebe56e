/*
 * Builds three simple pages: one for a route that was not found, a help page with rows to press,
 * and one that shows only its title. The constructors lay out all the widgets, and the rest
 * happens in button handlers. These look up the router or the app through the context at the
 * moment of the press, and do nothing when there is none. Mail and feedback run as coroutines that
 * do not hold the view, so leaving the help page does not disturb them.
 */
#include "pyrane/ui/pages.hpp"

#include "pyrane/ui/widget/footer.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/app.hpp"
#include "pyrane/util/log.hpp"

#include "pyrane/platform/localization.hpp"
#include "pyrane/platform/plugins.hpp"
#include "pyrane/ui/widgets.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

UnknownRouteView::UnknownRouteView(const core::Context& parent, std::string error)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), context_(&parent), error_(std::move(error)) {
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
    get_style_context()->add_class("pyrane-page");
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name("dialog-error", Gtk::ICON_SIZE_DIALOG);
    pack_start(*icon, false, false);
    // The error page's texts are not capitalised.
    pack_start(*makeLabel("page-not-found", false), false, false);
    // No label is added for an empty error, since an empty label would still take up a line and
    // the box's spacing. set_text shows the message as plain text, so markup characters in it have
    // no effect.
    if (!error_.empty()) {
        auto* message = Gtk::manage(new Gtk::Label());
        message->set_text(error_);
        pack_start(*message, false, false);
    }
    goBack_.set_label(platform::tr("go-back"));
    goBack_.signal_clicked().connect([this] {
        if (auto* router = context_.find<routing::Router>()) router->go("/");
    });
    pack_start(goBack_, false, false);
}

SupportView::SupportView(const core::Context& parent)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), context_(&parent) {
    get_style_context()->add_class("pyrane-page");
    set_border_width(16);
    pack_start(*makeLabel("help-center"), false, false);
    // The title is a key that makeLabel looks up, but the subtitle is shown as given, so callers
    // translate and capitalise it first.
    auto row = [this](const std::string& title, const std::string& subtitle, std::function<void()> onClick) {
        auto* button = Gtk::manage(new Gtk::Button());
        auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
        box->pack_start(*makeLabel(title), false, false);
        auto* sub = Gtk::manage(new Gtk::Label());
        sub->set_text(subtitle);
        box->pack_start(*sub, false, false);
        button->add(*box);
        button->set_relief(Gtk::RELIEF_NONE);
        button->signal_clicked().connect(std::move(onClick));
        pack_start(*button, false, false);
    };
    row("contact-support", kSupportEmail, [] {
        [] () -> core::Task<void> {
            auto launcher = platform::plugins().urlLauncher;
            // Without a launcher, or when it reports that it cannot open the address, the press
            // ends with nothing shown.
            if (!launcher) co_return;
            std::string url = std::string("mailto:") + kSupportEmail + "?subject=Support%20Request";
            auto asking = launcher->canLaunch(url);
            if (!co_await asking) co_return;
            auto opening = launcher->launch(url);
            co_await opening;
        }();
    });
    row("report-a-problem", util::capitalize(platform::tr("send-us-your-feedback")), [this] {
        auto* app = App::maybeOf(context_);
        if (!app) return;
        app->feedback().open(*app, [app](service::Feedback feedback) {
            // The issue is created whatever the outcome shows: the panel closes either way.
            [](App* app, service::Feedback feedback) -> core::Task<void> {
                try {
                    auto gettingMapper = launch::get<service::IssueMapper>();
                    auto mapper = co_await gettingMapper;
                    auto getting = launch::get<service::IssueService>();
                    auto issues = co_await getting;
                    auto creating = issues->create(mapper->mapFromFeedback(feedback));
                    co_await creating;
                } catch (...) {
                    // A failure to get the mapper or the service also lands here, so the panel is
                    // closed below on these paths too.
                    util::debugLog("Feedback not sent: " + core::describe(std::current_exception()));
                }
                app->feedback().close();
            }(app, std::move(feedback));
        });
    });
    row("contact-us-via-chat", util::capitalize(platform::tr("chat-with-us")), [this] {
        if (auto* router = context_.find<routing::Router>()) router->go("/chat/support/0");
    });
    // pack_end fills from the bottom up: the footer goes in first and sits lowest, and the
    // description comes above it.
    pack_end(*Gtk::manage(new Footer(context_)), false, false);
    auto* description = makeLabel("support-description");
    description->set_justify(Gtk::JUSTIFY_CENTER);
    description->set_line_wrap(true);
    description->set_valign(Gtk::ALIGN_END);
    pack_end(*description, false, false);
}

PendingView::PendingView(const core::Context& parent, std::string titleKey)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), context_(&parent), titleKey_(std::move(titleKey)) {
    get_style_context()->add_class("pyrane-page");
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_CENTER);
    // Reads the member, because the parameter was moved from in the initialiser list.
    pack_start(*makeLabel(titleKey_), false, false);
}

}  // namespace pyrane::ui
