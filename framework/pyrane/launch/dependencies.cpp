/*
 * Fills a dependency registry with the factories of the application's services and defines the
 * process-wide registry used by default. init awaits the preferences store before it registers
 * anything else; most of what follows is an asynchronous factory that asks the registry for its
 * needs and then builds the service. Most of these go through lazyFrom, which resolves a list of
 * types and passes the instances to a maker, while a few are written out as coroutines, some of
 * them because they also await a create step.
 */
#include "pyrane/launch/dependencies.hpp"
#include "pyrane/platform/framework_settings.hpp"

#include <libsoup/soup.h>

#include <tuple>

#include "pyrane/client/http.hpp"
#include "pyrane/service/chat.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/service/security.hpp"
#include "pyrane/platform/preferences.hpp"
#include "pyrane/service/default_authentication.hpp"
#include "pyrane/service/settings.hpp"
#include "pyrane/service/storage.hpp"

namespace pyrane::launch {

platform::DependencyRegistry& registry() {
    static platform::DependencyRegistry global;
    return global;
}

core::Task<std::shared_ptr<platform::PreferencesStore>> PreferencesFactory::prefs(std::optional<std::filesystem::path> file) {
    auto store = file ? platform::PreferencesStore::open(*file) : platform::PreferencesStore::openDefault();
    // In a coroutine a throw does not leave the call: it is stored in the returned task and
    // rethrown where that task is awaited.
    if (!store) throw std::runtime_error("preferences store unavailable: " + store.error());
    co_return *store;
}

core::Task<std::shared_ptr<PackageInfo>> PackageInfoFactory::packageInfo() {
    co_return std::make_shared<PackageInfo>(PackageInfo{"talvo", platform::kApplicationId, "1.0.0", "1", ""});
}

HttpEngine::HttpEngine() : session_(soup_session_new()) {}
HttpEngine::~HttpEngine() { g_object_unref(session_); }

namespace {

// A lazy asynchronous singleton built from instances the registry resolves first.
template <class T, class... Needs, class Make>
void lazyFrom(platform::DependencyRegistry& into, Make make) {
    // The stored factory can run after this function has returned, so it keeps the registry's
    // address, and the registry must outlive it.
    platform::DependencyRegistry* reg = &into;
    into.registerLazyAsync<T>([reg, make]() -> core::Task<std::shared_ptr<T>> {
        std::tuple<std::shared_ptr<Needs>...> needs;
        // The slot's own type picks the instance: a slot that is a shared_ptr to HttpClient makes
        // this ask the registry for HttpClient.
        auto resolve = [reg](auto& slot) -> core::Task<void> {
            using Need = typename std::decay_t<decltype(slot)>::element_type;
            auto getting = reg->get<Need>();
            slot = co_await getting;
        };
        // These lambdas are named locals because a coroutine lambda reads its captures from the
        // closure object, which has to outlive its suspensions. The needs tuple is filled through
        // references, so it must stay in this frame until the await below is over.
        auto all = [&]() -> core::Task<void> {
            // The fold awaits the slots one after another, left to right; a failure leaves the
            // later ones unresolved and fails the whole creation.
            auto each = [&](auto&... slots) -> core::Task<void> {
                (co_await resolve(slots), ...);
            };
            co_await std::apply(each, needs);
        };
        auto resolving = all();
        co_await resolving;
        // The instances arrive in the order of the Needs list, so a maker's parameters must follow
        // it: for OfferService, HttpClient and then OfferMapper.
        co_return std::apply(make, needs);
    });
}

template <class T, class... Needs>
void lazyShared(platform::DependencyRegistry& into) {
    lazyFrom<T, Needs...>(into, [](std::shared_ptr<Needs>... needs) { return std::make_shared<T>(needs...); });
}

}  // namespace

core::Task<void> init(platform::DependencyRegistry& into, std::optional<std::filesystem::path> preferencesFile) {
    using namespace service;
    using client::HttpClient;
    // Temporaries are kept out of co_await expressions (g++ 12 destroys some of them twice).
    auto preResolved = into.registerPreResolved<platform::PreferencesStore>(
        [preferencesFile] { return PreferencesFactory::prefs(preferencesFile); });
    // A failure here ends init before anything else is registered; the storage factory below asks
    // the registry for this store.
    co_await preResolved;
    platform::DependencyRegistry* reg = &into;
    into.registerLazyAsync<PackageInfo>(&PackageInfoFactory::packageInfo);
    into.registerLazy<HttpEngine>(&HttpEngineFactory::engine);
    auto settings = into.registerPreResolved<platform::FrameworkSettings>(
        []() -> core::Task<std::shared_ptr<platform::FrameworkSettings>> {
            co_return std::make_shared<platform::FrameworkSettings>();
        });
    co_await settings;
    lazyShared<model::OrganizationMapper>(into);
    lazyShared<model::EngagementMapper>(into);
    lazyShared<model::CustomerMapper>(into);
    into.registerEagerAsync<StorageService>([reg]() -> core::Task<std::shared_ptr<StorageService>> {
        auto prefs = co_await reg->get<platform::PreferencesStore>();
        auto created = PreferencesStorageService::create(prefs);
        co_return co_await created;
    });
    // The client receives the registry itself, so this line does not show what it depends on.
    into.registerLazyAsync<HttpClient>([reg] { return client::DefaultHttpClient::create({reg, nullptr}); });
    lazyShared<CustomerRegistrationService, HttpClient>(into);
    lazyShared<CustomerPasswordService, HttpClient>(into);
    lazyFrom<AssetsService, HttpClient>(into, [](auto http) { return std::make_shared<AssetsService>(http); });
    lazyShared<model::OfferMapper>(into);
    lazyShared<TechnologySuggestionsService>(into);
    lazyFrom<ChatService, HttpClient>(into, [](auto http) { return std::make_shared<ChatService>(http); });
    lazyShared<model::OperatorMapper>(into);
    into.registerEagerAsync<ManifestService>([reg]() -> core::Task<std::shared_ptr<ManifestService>> {
        // Both results are dropped: the awaits make sure that the client and the storage exist
        // before the service is created, and a failure of either fails it too.
        co_await reg->get<HttpClient>();
        co_await reg->get<StorageService>();
        co_return std::make_shared<ManifestService>();
    });
    lazyFrom<LocationsSuggestionsService, HttpClient>(into, [](auto) { return std::make_shared<LocationsSuggestionsService>(); });
    into.registerLazyAsync<AuthenticationService>([reg]() -> core::Task<std::shared_ptr<AuthenticationService>> {
        auto http = co_await reg->get<HttpClient>();
        auto storage = co_await reg->get<StorageService>();
        auto created = DefaultAuthenticationService::create(http, storage);
        co_return co_await created;
    });
    lazyFrom<IssueMapper, PackageInfo>(into, [](auto info) { return std::make_shared<IssueMapper>(*info); });
    lazyFrom<EngagementService, HttpClient, model::EngagementMapper>(
        into, [](auto http, auto mapper) { return std::make_shared<EngagementService>(http, "/api/v1/engagements/", *mapper); });
    lazyFrom<OrganizationService, HttpClient, model::OrganizationMapper>(into, [](auto http, auto mapper) {
        return std::make_shared<OrganizationService>(http, "/api/v1/organizations/", *mapper);
    });
    into.registerEagerAsync<SettingsService>([reg]() -> core::Task<std::shared_ptr<SettingsService>> {
        // create is given the registry, not the storage; this await makes sure the storage has
        // been created before create runs.
        co_await reg->get<StorageService>();
        auto created = SettingsService::create(reg);
        co_return co_await created;
    });
    // The suggestions service is resolved first but not passed on, so the maker ignores its
    // argument.
    lazyFrom<JobOfferTitleSuggestionsService, TechnologySuggestionsService>(
        into, [](auto) { return std::make_shared<JobOfferTitleSuggestionsService>(); });
    lazyFrom<OfferService, HttpClient, model::OfferMapper>(
        into, [](auto http, auto mapper) { return std::make_shared<OfferService>(http, "/api/v1/offers/", *mapper); });
    lazyFrom<CustomerService, HttpClient, model::CustomerMapper>(
        into, [](auto http, auto mapper) { return std::make_shared<CustomerService>(http, "/api/v1/customers/", *mapper); });
    lazyShared<OperatorPasswordService, HttpClient>(into);
    lazyShared<OperatorRegistrationService, HttpClient>(into);
    lazyFrom<PrivacyPolicyService, HttpClient>(into, [](auto http) { return std::make_shared<PrivacyPolicyService>(http); });
    lazyShared<OrganizationRegistrationService, HttpClient>(into);
    lazyFrom<SkillSuggestionsService, TechnologySuggestionsService>(
        into, [](auto) { return std::make_shared<SkillSuggestionsService>(); });
    lazyFrom<TermsService, HttpClient>(into, [](auto http) { return std::make_shared<TermsService>(http); });
    lazyFrom<OperatorService, HttpClient, model::OperatorMapper>(
        into, [](auto http, auto mapper) { return std::make_shared<OperatorService>(http, "/api/v1/operators/", *mapper); });
    // On a first request this resolves HttpClient, then IssueMapper, whose own factory gets
    // PackageInfo, then AssetsService, which asks for HttpClient again.
    lazyFrom<IssueService, HttpClient, IssueMapper, AssetsService>(into, [](auto http, auto mapper, auto assets) {
        return std::make_shared<IssueService>(http, *mapper, assets);
    });
}

// Passes no file, so the default preferences store is opened; a caller of init can give its own
// registry and file instead.
core::Task<void> configureDependencies() { return init(registry()); }

}  // namespace pyrane::launch
