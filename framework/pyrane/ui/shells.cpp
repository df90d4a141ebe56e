/*
 * Builds the shells that hold a routed page and, for the framework pages, a navigation bar and
 * side drawer around it. Each shell has its own context, derived from the parent's, and puts the
 * page into an inner box through one shared helper, so a page change leaves the frame's widgets
 * alone. State travels through that context: the loading layer follows a cubit provided there, and
 * the drawer is offered there as a DrawerControl. Buttons navigate through the router found in the
 * context. Handlers that wait for a service hold a weak liveness flag and test it before touching
 * the shell again.
 */
#include "pyrane/ui/shells.hpp"

#include "pyrane/service/resources.hpp"
#include "pyrane/ui/app.hpp"
#include "pyrane/ui/dialog.hpp"
#include "pyrane/ui/layers/page_layers.hpp"
#include "pyrane/util/log.hpp"

#include <algorithm>

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/service/authentication.hpp"
#include "pyrane/service/settings.hpp"
#include "pyrane/ui/style/theme.hpp"
#include "pyrane/ui/view/settings/settings.hpp"
#include "pyrane/ui/widget/info.hpp"
#include "pyrane/ui/widget/social_media.hpp"
#include "pyrane/ui/widgets.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

namespace {
// Empties the box before adding, so it holds at most one page. A null page just leaves it empty.
// get_children returns its own list, so removing inside the loop doesn't disturb the iteration.
// show_all comes last, because a newly made widget stays invisible until shown.
void replaceChild(Gtk::Container& box, Gtk::Widget* page) {
    for (auto* child : box.get_children()) box.remove(*child);
    if (!page) return;
    page->set_hexpand(true);
    page->set_vexpand(true);
    box.add(*page);
    page->show_all();
}
}  // namespace

// The cubit is provided in this shell's own context, so change() called from a page below finds it
// by lookup and the listener set up here does the showing. No caller needs a pointer to the
// overlay.
LoadingOverlay::LoadingOverlay(const core::Context& parent) : context_(&parent) {
    context_.provide<bloc::LoadingCubit>(cubit_);
    overlay_.add(holder_);
    holder_.set_hexpand(true);
    holder_.set_vexpand(true);
    layer_.get_style_context()->add_class("pyrane-loading-layer");
    auto css = Gtk::CssProvider::create();
    css->load_from_data(".pyrane-loading-layer { background-color: rgba(0, 0, 0, 0.54); }");
    // A provider added to one widget's style context applies to that widget alone, so the spinner
    // and the page don't take the dim background.
    layer_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    spinner_.set_halign(Gtk::ALIGN_CENTER);
    spinner_.set_valign(Gtk::ALIGN_CENTER);
    spinner_.set_size_request(48, 48);
    layer_.add(spinner_);
    overlay_.add_overlay(layer_);
    // A show_all on the shell or a parent would otherwise raise the layer with no load running.
    // The spinner carries the same flag, so the listener has to show it explicitly as well as the
    // layer.
    layer_.set_no_show_all(true);
    spinner_.set_no_show_all(true);
    layer_.hide();
    // The callback uses the layer and the spinner. subscription_ is declared after them, so it is
    // destroyed before them; keep that member order.
    subscription_ = cubit_->listen([this](const bool& shown) {
        if (shown) {
            spinner_.show();
            spinner_.start();
            layer_.show();
        } else {
            spinner_.stop();
            layer_.hide();
        }
    });
}

void LoadingOverlay::setChild(Gtk::Widget* page) { replaceChild(holder_, page); }

// Only emits the new state; the widgets change in the listener that the constructor registered. It
// is a plain flag and not a count, so one false hides the layer however many times true was sent.
void LoadingOverlay::change(const core::Context& context, bool shown) { context.read<bloc::LoadingCubit>().emit(shown); }

void Informant::setChild(Gtk::Widget* page) { replaceChild(box_, page); }

PlainShell::PlainShell(const core::Context& parent, const char* styleClass) : context_(&parent) {
    if (styleClass) box_.get_style_context()->add_class(styleClass);
}

void PlainShell::setChild(Gtk::Widget* page) { replaceChild(box_, page); }

// A given width is returned as it is, without the cap. Otherwise a 400 wide screen gives 340, and
// a 1000 wide one would give 850 and is cut to 450.
double baseDrawerWidth(double screenWidth, std::optional<double> given) {
    if (given) return *given;
    return std::min(screenWidth * 0.85, 450.0);
}

bool navBarSpread(double windowWidth) { return windowWidth > 800; }

AppOverlay::AppOverlay(const core::Context& parent, std::string location)
    : context_(&parent), location_(std::move(location)) {
    // The deleter does nothing because the shell doesn't own itself through this pointer; a normal
    // one would delete the shell when the context lets go of it. Pages below can then open or
    // close the drawer knowing only DrawerControl.
    context_.provide<DrawerControl>(std::shared_ptr<DrawerControl>(this, [](DrawerControl*) {}));
    buildNavBar();
    // A child asking to grow would otherwise make the bar share the window's height with the page.
    navBar_.set_vexpand(false);
    column_.pack_start(navBar_, false, false);
    column_.pack_start(divider_, false, false);
    body_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    body_.add(bodyBox_);
    column_.pack_start(body_, true, true);
    overlay_.add(column_);
    buildDrawer();
    overlay_.add_overlay(drawer_);
    // The bar's alignment depends on the real width, which is known only once the overlay has been
    // allocated, so it is worked out again at each allocation.
    overlay_.signal_size_allocate().connect([this](Gtk::Allocation& a) { layoutNavBar(a.get_width()); });
}

void AppOverlay::setChild(Gtk::Widget* page) { replaceChild(bodyBox_, page); }

// The same shell stays in place while the route changes, so the back button has to be brought in
// line with the new path here.
void AppOverlay::update(const routing::RouteState& state) {
    location_ = state.path;
    back_.set_visible(location_ != "/");
}

void AppOverlay::buildNavBar() {
    navBar_.set_border_width(6);
    auto* router = context_.find<routing::Router>();
    back_.set_image_from_icon_name("go-previous-symbolic");
    back_.set_relief(Gtk::RELIEF_NONE);
    back_.signal_clicked().connect([this] {
        auto& r = context_.read<routing::Router>();
        // With nothing to pop, for example when the program started on an inner page, back leads
        // to the home page instead of doing nothing.
        if (r.canPop())
            r.pop();
        else
            r.go("/");
    });
    group1_.pack_start(back_, false, false);
    // Keeps a show_all from revealing the button on "/"; from here on only set_visible decides.
    back_.set_no_show_all(true);
    back_.set_visible(location_ != "/");
    auto* title = Gtk::manage(new Gtk::Button());
    title->add(*Gtk::manage(new AppTitle()));
    title->set_relief(Gtk::RELIEF_NONE);
    title->set_name("nav-bar-title");
    title->signal_clicked().connect([this] { routing::HomeRoute{}.go(context_); });
    group1_.pack_start(*title, false, false);
    auto* themeSwitch = Gtk::manage(new ChangeThemeButton(context_));
    group1_.pack_start(*themeSwitch, false, false);

    group2_.pack_start(*makeTextButton("create-offer", [this] { routing::SelectOfferCreationRoute{}.go(context_); }),
                       false, false);
    group2_.pack_start(*makeTextButton("offers", [this] { routing::HomeRoute{}.go(context_); }), false, false);
    // The outer optional is always filled here. The inner one carries the answer: empty means
    // there is no account type, and the builder below then makes the sign-in button instead of the
    // profile button.
    auto lookup = []() -> core::Task<std::optional<std::optional<model::AccountType>>> {
        auto auth = co_await launch::get<service::AuthenticationService>();
        co_return std::optional<std::optional<model::AccountType>>(co_await auth->accountType());
    };
    auto* account = Gtk::manage(new FutureDataBuilder<std::optional<model::AccountType>>(
        context_, lookup(), [](const core::Context& ctx, const std::optional<model::AccountType>& type) -> Gtk::Widget* {
            if (type)
                return makeTextButton("profile", [&ctx, t = *type] { routing::ProfileRoute r;
                    r.accountType = t;
                    r.go(ctx); });
            return makeTextButton("sign-in", [&ctx] { routing::LoginRoute{}.go(ctx); });
        }));
    group2_.pack_start(*account, false, false);
    auto* menu = Gtk::manage(new Gtk::Button());
    menu->set_image_from_icon_name("open-menu-symbolic");
    menu->set_name("nav-bar-menu");
    menu->set_tooltip_text(util::capitalize(platform::tr("menu")));
    menu->set_relief(Gtk::RELIEF_NONE);
    menu->signal_clicked().connect([this] { openDrawer(); });
    group2_.pack_start(*menu, false, false);
    (void)router;
    navBar_.set_selection_mode(Gtk::SELECTION_NONE);
    navBar_.set_homogeneous(false);
    // One to two children per line is what lets the second group drop below the first in a narrow
    // window.
    navBar_.set_min_children_per_line(1);
    navBar_.set_max_children_per_line(2);
    navBar_.set_row_spacing(4);
    navBar_.set_column_spacing(6);
    for (auto* group : {&group1_, &group2_}) {
        navBar_.add(*group);
        // Each group's cell takes its share of the row; the group sits at its end of it or centred.
        auto* cell = dynamic_cast<Gtk::FlowBoxChild*>(group->get_parent());
        cell->set_hexpand(true);
        cell->set_can_focus(false);
    }
    // Sets a first alignment before any allocation exists: zero width is not spread, so the groups
    // start out meeting in the middle.
    layoutNavBar(0);
}

// Wrapping is read from the groups' last allocation: the second counts as wrapped when it sits
// more than one pixel lower. At width 801 the groups go to both ends whatever their rows. At 700,
// tops of 6 and 6 align them end and start, while tops of 6 and 46 centre both.
void AppOverlay::layoutNavBar(int width) {
    bool spread = navBarSpread(width);
    const bool wrapped = group2_.get_allocation().get_y() > group1_.get_allocation().get_y() + 1;
    // Side by side and centred, the two groups meet in the middle; wrapped, each line is centred.
    group1_.set_halign(spread ? Gtk::ALIGN_START : wrapped ? Gtk::ALIGN_CENTER : Gtk::ALIGN_END);
    group2_.set_halign(spread ? Gtk::ALIGN_END : wrapped ? Gtk::ALIGN_CENTER : Gtk::ALIGN_START);
}

// Adds to the column that BaseDrawer has already begun with its header, so the order of calls here
// is the order on screen.
void AppOverlay::buildDrawer() {
    Gtk::Box& box = drawer_.box();
    auto divider = [&box] { box.pack_start(*Gtk::manage(new Gtk::Separator()), false, false); };
    auto row = [&box](const std::string& title, const char* icon, std::function<void()> onClick) {
        auto* button = Gtk::manage(new Gtk::Button(title));
        button->set_image_from_icon_name(icon);
        button->set_always_show_image(true);
        button->set_relief(Gtk::RELIEF_NONE);
        button->set_alignment(0, 0.5);
        button->signal_clicked().connect(std::move(onClick));
        box.pack_start(*button, false, false);
    };
    // Returns a handler that owns its copy of the location, since the handler runs long after this
    // function has returned.
    auto goAndClose = [this](std::string location) {
        return [this, location] {
            context_.read<routing::Router>().go(location);
            closeDrawer();
        };
    };
    divider();
    row(text("your-profile"), "avatar-default-symbolic", [this] {
        // The shell and the flag are passed as parameters, not captured: parameters are copied
        // into the coroutine's frame, while captures would die with this temporary lambda at the
        // first suspension. The same form is used for logout and feedback.
        [](AppOverlay* self, std::weak_ptr<bool> alive) -> core::Task<void> {
            std::optional<model::AccountType> type;
            try {
                auto auth = co_await launch::get<service::AuthenticationService>();
                type = co_await auth->accountType();
            } catch (...) {
                co_return;  // nobody can be signed in without the service
            }
            auto still = alive.lock();
            // Without an account type the click has no effect and the drawer stays open. The flag
            // is tested after the last wait, before self is used.
            if (!type || !still || !*still) co_return;
            routing::ProfileRoute route;
            route.accountType = *type;
            route.go(self->context_);
            self->closeDrawer();
        }(this, context_.liveness());
    });
    row(text("settings"), "emblem-system-symbolic", goAndClose("/settings"));
    row(text("logout"), "system-log-out-symbolic", [this] {
        [](AppOverlay* self, std::weak_ptr<bool> alive) -> core::Task<void> {
            try {
                auto auth = co_await launch::get<service::AuthenticationService>();
                co_await auth->logout();
            } catch (...) {
            }
            auto still = alive.lock();
            if (!still || !*still) co_return;
            self->context_.read<routing::Router>().go("/");
            self->closeDrawer();
        }(this, context_.liveness());
    });
    divider();
    row(text("offers"), "view-list-symbolic", goAndClose("/"));
    divider();
    row(text("report-a-problem") + " / " + text("send-us-your-feedback"), "dialog-warning-symbolic", [this] {
        closeDrawer();
        auto* app = App::maybeOf(context_);
        if (!app) return;
        auto alive = context_.liveness();
        app->feedback().open(*app, [this, app, alive](service::Feedback feedback) {
            if (submitting_->state()) return;  // one submission at a time
            // Raised before the request starts, so a second submit during the wait is turned away;
            // it is lowered only after the outcome has been shown.
            submitting_->emit(true);
            [](AppOverlay* self, App* app, std::weak_ptr<bool> alive, service::Feedback feedback) -> core::Task<void> {
                std::optional<model::Issue> issue;
                try {
                    auto getting = launch::get<service::IssueService>();
                    auto issues = co_await getting;
                    auto sending = issues->createViaFeedback(std::move(feedback));
                    // issue stays empty when any step throws, and that emptiness is what selects
                    // the "failed" message below.
                    issue = co_await sending;
                } catch (...) {
                    util::debugLog("Feedback not sent: " + core::describe(std::current_exception()));
                }
                auto still = alive.lock();
                if (!still || !*still) co_return;
                // The typed feedback goes with the panel, so a failed request is reported too.
                layers::showOutcome(self->context_, util::capitalize(platform::tr(issue ? "successful" : "failed")),
                                    issue.has_value());
                app->feedback().close();
                self->submitting_->emit(false);
            }(this, app, alive, std::move(feedback));
        });
    });
    row(text("help-center"), "help-browser-symbolic", goAndClose("/support"));
    divider();
    row(text("licenses"), "text-x-generic-symbolic", goAndClose("/licenses"));
    divider();
    box.pack_start(*Gtk::manage(new SocialMedia()), false, false);
}

void AppOverlay::openDrawer() { drawer_.open(overlay_.get_allocated_width()); }
void AppOverlay::closeDrawer() { drawer_.close(); }
bool AppOverlay::drawerOpen() const { return drawer_.isOpen(); }

// The slide direction and the alignment must agree: a drawer at the end edge is aligned there and
// slides left into view. It starts unrevealed, and the header is packed first so that the owner's
// rows land under it.
BaseDrawer::BaseDrawer(const std::string& titleKey, Edge edge) {
    set_transition_type(edge == Edge::end ? Gtk::REVEALER_TRANSITION_TYPE_SLIDE_LEFT
                                          : Gtk::REVEALER_TRANSITION_TYPE_SLIDE_RIGHT);
    set_halign(edge == Edge::end ? Gtk::ALIGN_END : Gtk::ALIGN_START);
    set_valign(Gtk::ALIGN_FILL);
    box_.get_style_context()->add_class("pyrane-drawer");
    box_.set_border_width(8);
    auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    header->pack_start(*makeLabel(titleKey), false, false);
    close_.set_image_from_icon_name("window-close-symbolic");
    close_.signal_clicked().connect([this] { close(); });
    header->pack_end(close_, false, false);
    box_.pack_start(*header, false, false);
    add(box_);
    set_reveal_child(false);
}

// The width is worked out at each opening, so a resized window gets a fitting drawer next time: a
// 500 wide host gives 425. The height of -1 leaves that dimension to the layout. The children are
// shown before the reveal, so the drawer slides in with its content.
void BaseDrawer::open(int hostWidth) {
    box_.set_size_request(static_cast<int>(baseDrawerWidth(std::max(hostWidth, 1))), -1);
    show_all();
    set_reveal_child(true);
}

}  // namespace pyrane::ui
