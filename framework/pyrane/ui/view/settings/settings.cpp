/*
 * Builds the settings page, its theme, language and developer pages, and a switch for the dark
 * theme. Where a page needs a stored value or a service, its constructor lays out the widgets
 * first and then starts a coroutine that fills in the rest. Such a coroutine gets the page as a
 * raw pointer together with its context's liveness, and asks shown() after awaiting, before it
 * touches a widget. Services come from the registry handed to the page or, without one, from the
 * application's. Picking a theme or a language ends in a refresh of the app.
 */
#include "pyrane/ui/view/settings/settings.hpp"

#include "pyrane/client/http.hpp"
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/localization.hpp"
#include "pyrane/routing/typed_routes.hpp"
#include "pyrane/service/settings.hpp"
#include "pyrane/service/storage.hpp"
#include "pyrane/ui/app.hpp"
#include "pyrane/ui/layers/page_layers.hpp"
#include "pyrane/util/log.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

namespace {

// The registry is borrowed, not owned: one that is passed in must outlive the page and the tasks
// started from it.
platform::DependencyRegistry& registryOr(platform::DependencyRegistry* r) { return r ? *r : launch::registry(); }

// False when the flag no longer exists and also when it exists but has been set to false. An
// answer holds only until the next co_await, so a task asks again after each suspension that comes
// before it uses the page.
bool shown(const std::weak_ptr<bool>& alive) {
    auto still = alive.lock();
    return still && *still;
}

Gtk::Label* titleLabel(const std::string& key) {
    auto* l = Gtk::manage(new Gtk::Label());
    l->set_text(text(key));
    l->set_xalign(0);
    l->get_style_context()->add_class("title");
    return l;
}

}  // namespace

// A null icon leaves the image empty. The subtitle is kept out of show_all(), so a tile without
// one shows no blank second line until setSubtitle() gives it text.
SettingsTile::SettingsTile(const std::string& titleKey, const char* icon, std::function<void()> onTap) {
    set_relief(Gtk::RELIEF_NONE);
    get_style_context()->add_class("pyrane-settings-tile");
    if (icon) icon_.set_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
    title_.set_text(text(titleKey));
    title_.set_xalign(0);
    subtitle_.set_xalign(0);
    subtitle_.get_style_context()->add_class("dim-label");
    subtitle_.set_no_show_all(true);
    texts_.pack_start(title_, false, false);
    texts_.pack_start(subtitle_, false, false);
    row_.pack_start(icon_, false, false);
    row_.pack_start(texts_, true, true);
    add(row_);
    // An empty function is not connected, since calling one throws std::bad_function_call. The
    // base-url tile relies on this: it starts without a handler and gets one later.
    if (onTap) signal_clicked().connect(std::move(onTap));
}

// Visibility follows the text, so setting an empty value takes the line away again.
void SettingsTile::setSubtitle(const std::string& value) {
    subtitle_.set_text(value);
    subtitle_.set_visible(!value.empty());
}

// Counts a tap and returns the change it asks for: true to show the developer entry, false to hide
// it, nothing below the threshold. It leaves visible_ alone, because the caller has to store the
// change first. The counter is not set back here either, so if the write fails, the next tap asks
// for the same change again.
std::optional<bool> DeveloperUnlock::tap() {
    ++counter_;
    if (!visible_ && counter_ >= kUnlockTaps) return true;
    if (visible_ && counter_ >= kHideTaps) return false;
    return std::nullopt;
}

// The three known codes give fixed titles that do not follow the current language. Any other code
// is shown capitalised, so "fr" goes through util::capitalize.
std::string languageTitle(const std::string& language) {
    if (language == "pl") return "Polish (Polski)";
    if (language == "de") return "German (Deutsch)";
    if (language == "en") return "English (English)";
    return util::capitalize(language);
}

SettingsView::SettingsView(const core::Context& parent, platform::DependencyRegistry* registry)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4),
      context_(&parent),
      registry_(registry),
      language_("language", "preferences-desktop-locale-symbolic",
                [this] { routing::LanguageSettingsRoute{}.go(context_); }),
      theme_("theme-mode", "applications-graphics-symbolic", [this] { routing::ThemeSettingsRoute{}.go(context_); }),
      developer_("developer-settings", "applications-engineering-symbolic",
                 [this] { routing::DeveloperSettingsRoute{}.go(context_); }) {
    title_.set_relief(Gtk::RELIEF_NONE);
    title_.add(*titleLabel("settings"));
    title_.signal_clicked().connect([this] { onTitleTap(); });
    pack_start(title_, false, false);
    auto* layer = platform::localization();
    // Without a localization layer the language is taken as "en", which shows "English (English)".
    language_.setSubtitle(languageTitle(layer ? layer->locale().language : "en"));
    pack_start(language_, false, false);
    pack_start(theme_, false, false);
    pack_start(divider_, false, false);
    pack_start(developer_, false, false);
    show_all();
    // Hidden until unlocked, also when the page's parent shows everything below it.
    for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(&divider_), static_cast<Gtk::Widget*>(&developer_)}) {
        // Has to come after show_all() above, which would show both again. The flag then keeps
        // later show_all() calls from doing so.
        w->hide();
        w->set_no_show_all(true);
    }
    auto alive = context_.liveness();
    // The steps run in order and nothing is caught here: if the theme mode cannot be read, the
    // stored flag is not reached and the developer entry stays hidden.
    [](SettingsView* self, std::weak_ptr<bool> alive) -> core::Task<void> {
        auto& reg = registryOr(self->registry_);
        auto getting = reg.get<service::SettingsService>();
        auto settings = co_await getting;
        auto reading = settings->getThemeMode();
        auto mode = co_await reading;
        if (!shown(alive)) co_return;
        self->theme_.setSubtitle(text(themeModeName(mode)));
        auto gettingStorage = reg.get<service::StorageService>();
        auto storage = co_await gettingStorage;
        auto readingFlag = storage->readBool(kDevSettingsVisibleKey);
        auto visible = co_await readingFlag;
        if (!shown(alive)) co_return;
        // A flag that has no stored value counts as hidden. The divider and the tile take their
        // state from unlock_, so the three agree.
        self->unlock_.setVisible(visible.value_or(false));
        self->divider_.set_visible(self->unlock_.visible());
        self->developer_.set_visible(self->unlock_.visible());
    }(this, alive);
}

// The tap is counted before the coroutine starts, so quick taps add up even while storage is still
// being resolved. The page changes after the write has succeeded, which keeps what is shown in
// line with what is stored.
void SettingsView::onTitleTap() {
    auto change = unlock_.tap();
    [](SettingsView* self, std::weak_ptr<bool> alive, std::optional<bool> change) -> core::Task<void> {
        auto getting = registryOr(self->registry_).get<service::StorageService>();
        auto storage = co_await getting;
        if (!change) co_return;
        auto writing = storage->writeBool(kDevSettingsVisibleKey, *change);
        co_await writing;  // a failed write leaves the page as it was
        if (!shown(alive)) co_return;
        // Tells the counter's owner that the change went through; until then tap() judges by the
        // old state.
        self->unlock_.applied(*change);
        self->divider_.set_visible(*change);
        self->developer_.set_visible(*change);
    }(this, context_.liveness(), change);
}

// A spinner holds the list's place until the stored mode has been read. The task then swaps it for
// the three choices or for an error text.
ThemeSettingsView::ThemeSettingsView(const core::Context& parent, platform::DependencyRegistry* registry)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), context_(&parent), registry_(registry) {
    pack_start(*titleLabel("theme-mode"), false, false);
    auto* spinner = Gtk::manage(new Gtk::Spinner());
    spinner->set_size_request(60, 60);
    spinner->start();
    list_.pack_start(*spinner, false, false);
    pack_start(list_, true, true);
    show_all();
    [](ThemeSettingsView* self, std::weak_ptr<bool> alive) -> core::Task<void> {
        // Stays empty if anything in the try block throws, and that is what picks the error branch
        // below.
        std::optional<ThemeMode> mode;
        std::string failure;
        try {
            auto getting = registryOr(self->registry_).get<service::SettingsService>();
            auto settings = co_await getting;
            auto reading = settings->getThemeMode();
            mode = co_await reading;
        } catch (...) {
            failure = core::describe(std::current_exception());
        }
        if (!shown(alive)) co_return;
        // get_children() returns a separate vector, so taking children out of the box does not
        // disturb the loop.
        for (auto* c : self->list_.get_children()) self->list_.remove(*c);
        if (!mode) {
            auto* error = Gtk::manage(new Gtk::Label());
            error->set_text(text("error") + ": " + failure);
            error->get_style_context()->add_class("error");
            self->list_.pack_start(*error, false, false);
        } else {
            for (auto m : {ThemeMode::light, ThemeMode::dark, ThemeMode::system}) {
                // A tap starts the store and does not wait for it; the new mode applies at once.
                // The inner coroutine gets the registry and the mode but not the page, so it can
                // finish after the page has gone.
                auto* row = Gtk::manage(new SettingsTile(themeModeName(m), nullptr, [self, m] {
                    auto& reg = registryOr(self->registry_);
                    [](platform::DependencyRegistry* reg, ThemeMode m) -> core::Task<void> {
                        auto getting = reg->get<service::SettingsService>();
                        auto settings = co_await getting;
                        auto setting = settings->setThemeMode(m);
                        co_await setting;
                    }(&reg, m);
                    // Set before refresh(), so that what is redrawn finds the new mode. Outside an
                    // App there is nothing to refresh and the value is merely set.
                    Theme::themeMode = m;
                    if (auto* app = App::maybeOf(self->context_)) app->refresh();
                }));
                if (m == *mode) row->setSubtitle(text("selected"));
                self->rows_.push_back(row);
                self->list_.pack_start(*row, false, false);
            }
        }
        self->list_.show_all();
    }(this, context_.liveness());
}

// Needs no task to build its rows: the localization layer is at hand, and without one the rows
// still appear, with none marked as selected.
LanguageSettingsView::LanguageSettingsView(const core::Context& parent)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), context_(&parent) {
    pack_start(*titleLabel("language"), false, false);
    struct Choice {
        platform::Locale locale;
        const char* country;
    };
    const Choice choices[] = {{{"en", "US"}, "United States"}, {{"pl", "PL"}, "Polska"}, {{"de", "DE"}, "Deutschland"}};
    auto* layer = platform::localization();
    for (const auto& c : choices) {
        // Copied for the click handler, because c refers to the local array, which is gone once
        // the constructor returns.
        auto locale = c.locale;
        auto* row = Gtk::manage(new SettingsTile("", nullptr, [this, locale] {
            if (auto* layer = platform::localization()) {
                auto setting = layer->setLocale(locale);
                // On an error the page is left as it is. The liveness is taken now, while the page
                // surely exists, and asked once the locale has been set, by which time the page
                // may have closed.
                setting.onComplete([setting, alive = context_.liveness(), this] {
                    if (setting.error()) return;
                    if (!shown(alive)) return;
                    if (auto* app = App::maybeOf(context_)) app->refresh();
                });
            }
        }));
        // The label is set directly because this is finished text and not a key. For Polish it
        // reads "Polish (Polski) (Polska)": the language's title, then the country.
        const_cast<Gtk::Label&>(row->title()).set_text(languageTitle(locale.language) + " (" + c.country + ")");
        if (layer && layer->locale() == locale) row->setSubtitle(text("selected"));
        rows_.push_back(row);
        pack_start(*row, false, false);
    }
    show_all();
}

// The column is the overlay's main child, and the message floats over its lower edge, so showing
// or hiding it does not move the rows.
DeveloperSettingsView::DeveloperSettingsView(const core::Context& parent, platform::DependencyRegistry* registry)
    : context_(&parent), registry_(registry) {
    column_.pack_start(*titleLabel("developer-settings"), false, false);
    baseUrl_ = Gtk::manage(new SettingsTile("base-url", "insert-link-symbolic", {}));
    baseUrl_->set_sensitive(false);  // until the client is there
    column_.pack_start(*baseUrl_, false, false);
    column_.pack_start(*Gtk::manage(new Gtk::Separator()), false, false);

    auto* samples = Gtk::manage(new Gtk::Expander());
    samples->set_label(text("debug-samples"));
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    const std::vector<std::vector<std::pair<const char*, const char*>>> groups = {
        {{"organizations", "show-organization-samples"},
         {"customers", "show-customer-samples"},
         {"operators", "show-operator-samples"}},
        {{"offers", "show-offer-samples"}, {"engagements", "show-engagement-samples"}},
        {{"issues", "show-issue-samples"}}};
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Group 0 gets no separator, so the three groups are parted by two lines.
        if (g) box->pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
        for (auto [title, subtitle] : groups[g]) {
            auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
            auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
            auto* t = Gtk::manage(new Gtk::Label());
            t->set_text(text(title));
            t->set_xalign(0);
            auto* s = Gtk::manage(new Gtk::Label());
            s->set_text(text(subtitle));
            s->set_xalign(0);
            texts->pack_start(*t, false, false);
            texts->pack_start(*s, false, false);
            auto* sw = Gtk::manage(new Gtk::Switch());
            sw->property_active().signal_changed().connect([this, sw] {
                // The signal fires in both directions; switching off shows no message.
                if (!sw->get_active()) return;
                message_.set_text(text("coming-soon"));
                message_.show();
                auto alive = context_.liveness();
                // The timer may fire after the page has closed, so it carries the liveness and
                // leaves message_ alone in that case.
                core::loop().postDelayed(std::chrono::seconds(2), [this, alive] {
                    if (shown(alive)) message_.hide();
                });
            });
            switches_.push_back(sw);
            row->pack_start(*texts, true, true);
            row->pack_start(*sw, false, false);
            box->pack_start(*row, false, false);
        }
    }
    samples->add(*box);
    column_.pack_start(*samples, false, false);
    add(column_);
    message_.set_halign(Gtk::ALIGN_CENTER);
    message_.set_valign(Gtk::ALIGN_END);
    message_.set_no_show_all(true);
    add_overlay(message_);
    show_all();
    // The window's stack, as a question's; a page shown on its own brings one over itself.
    auto* stack = layers::stackOf(context_);
    if (!stack) {
        ownLayers_ = std::make_unique<layers::LayerStack>(*this);
        stack = ownLayers_.get();
    }
    // Made before the task below starts, since the click handler connected there opens it.
    dialog_ = std::make_unique<ChangeValueDialog>(*stack);

    // Waits for the HTTP client, then shows its host and makes the tile usable. The handler is
    // connected here and not in the tile's constructor because it needs the client.
    [](DeveloperSettingsView* self, std::weak_ptr<bool> alive) -> core::Task<void> {
        auto getting = registryOr(self->registry_).get<client::HttpClient>();
        auto http = co_await getting;
        if (!shown(alive)) co_return;
        self->baseUrl_->setSubtitle(http->host);
        self->baseUrl_->set_sensitive(true);
        self->baseUrl_->signal_clicked().connect([self, http] {
            // The host is read at the time of the click, so after a change the dialog opens with
            // the value entered last.
            self->dialog_->open(http->host, [self, http](const std::string& value) {
                http->host = value;  // for the rest of the run; never stored
                self->baseUrl_->setSubtitle(value);
                self->dialog_->close();
            });
        });
    }(this, context_.liveness());
}

namespace {

// Off: a sun on a white thumb over a light grey track; on: a moon on a black thumb over a very
// dark grey track. The track's outline (1 px) is black when off and white when on.
constexpr const char* kThemeSwitchCss = R"css(
switch.pyrane-theme-switch { background-color: #d6d6d6; border: 1px solid #000000; background-image: none; }
switch.pyrane-theme-switch:checked { background-color: #1c1c1c; border-color: #ffffff; }
switch.pyrane-theme-switch slider {
  background-color: #ffffff; border: none; box-shadow: none;
  background-image: -gtk-icontheme("weather-clear-symbolic"); background-repeat: no-repeat;
  background-position: center; background-size: 16px 16px; color: #f5a623;
}
switch.pyrane-theme-switch:checked slider {
  background-color: #000000; background-image: -gtk-icontheme("weather-clear-night-symbolic"); color: #ffffff;
}
)css";

}  // namespace

// Either function may be left empty and is then replaced by one that goes through the settings
// service. Both are settled before the signal is connected and the first read starts, so flipped()
// and the task can call them without a check.
ChangeThemeButton::ChangeThemeButton(const core::Context& parent, ReadMode readMode, Toggle toggle)
    : context_(&parent), readMode_(std::move(readMode)), toggle_(std::move(toggle)) {
    if (!readMode_)
        readMode_ = []() -> core::Task<ThemeMode> {
            auto getting = launch::get<service::SettingsService>();
            auto settings = co_await getting;
            auto reading = settings->getThemeMode();
            co_return co_await reading;
        };
    if (!toggle_)
        toggle_ = [](const core::Context& ctx, bool dark) -> core::Task<void> {
            // Taken before the first await, while ctx is still there. ctx is a reference to the
            // button's own context, so it must not be passed on once the button has gone; the task
            // ends with an exception instead.
            auto alive = ctx.liveness();
            auto getting = launch::get<service::SettingsService>();
            auto settings = co_await getting;
            if (!shown(alive)) throw std::runtime_error("Context is not mounted");
            auto toggling = settings->toggleThemeMode(ctx, dark);
            co_await toggling;
        };
    // Parsed once, at the first button, and shared by later ones. It is added to this widget's own
    // style context, one step above application priority, so its rules win over an
    // application-wide sheet of that priority.
    static Glib::RefPtr<Gtk::CssProvider> look = [] {
        auto css = Gtk::CssProvider::create();
        css->load_from_data(kThemeSwitchCss);
        return css;
    }();
    get_style_context()->add_class("pyrane-theme-switch");
    get_style_context()->add_provider(look, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    set_valign(Gtk::ALIGN_CENTER);
    property_active().signal_changed().connect([this] { flipped(); });

    initialRequested_ = true;
    [](ChangeThemeButton* self, std::weak_ptr<bool> alive) -> core::Task<void> {
        ThemeMode mode = ThemeMode::light;
        try {
            auto reading = self->readMode_();
            mode = co_await reading;
        } catch (...) {
            co_return;  // no stored mode to read: the switch stays off
        }
        if (!shown(alive)) co_return;
        // set_active() emits the change signal before it returns. The flag makes flipped() ignore
        // that one, so the mode just read is not stored again as if the user had chosen it.
        self->settingUp_ = true;
        self->set_active(mode == ThemeMode::dark);
        self->settingUp_ = false;
    }(this, context_.liveness());
}

// Runs when the switch changes, whether by the user or by code; the flag tells the first read's
// change apart.
void ChangeThemeButton::flipped() {
    if (settingUp_) return;
    // The switch has moved already; the stored mode follows. A failure (the view gone before the
    // service answered) reaches the uncaught-error hook, as every unawaited task's error does.
    toggle_(context_, get_active());
}

}  // namespace pyrane::ui
