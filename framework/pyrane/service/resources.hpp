#pragma once
// The framework's REST resources: exhibits (offers, engagements, issues) with their propose pages,
// the account holders, asset upload, the legal texts, and the services screens only resolve.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/launch/dependencies.hpp"
#include "pyrane/service/access.hpp"

namespace pyrane::service {

// Exhibits add a growing list of proposed items fetched page by page and the owner's own items.
template <class Item, class Dto, class CreationForm, class UpdateForm, class CreateIntentDto, class Mapper>
class AbstractExhibitService
    : public AbstractAccessService<Item, Dto, CreationForm, UpdateForm, CreateIntentDto, CreateIntentDto, Mapper> {
    using Base = AbstractAccessService<Item, Dto, CreationForm, UpdateForm, CreateIntentDto, CreateIntentDto, Mapper>;

public:
    using Base::Base;

    // Fetches the next page into `proposed`; one running already is waited for first, so each
    // call gets a page of its own.
    core::Task<void> fetchPropose(std::function<void()> onFetched) {
        while (running_.valid() && !running_.done()) {
            auto previous = running_;
            try {
                co_await previous;
            } catch (...) {
            }
        }
        running_ = fetchPage(std::move(onFetched));
        auto mine = running_;
        co_await mine;
    }
    core::Task<void> refreshPropose(std::function<void()> onFetched) {
        proposed.clear();
        return fetchPropose(std::move(onFetched));
    }
    core::Task<std::vector<Item>> findByOwnerIdBase() {
        auto getting = this->httpClient->get(this->host() + this->path + "by-owner");
        auto response = co_await getting;
        util::debugLog(response.body);
        co_return this->readList(response.body);
    }

    std::vector<Item> proposed;
    int page = 0;

private:
    core::Task<void> fetchPage(std::function<void()> onFetched) {
        auto url = this->host() + this->path + "propose" + (page ? "/" + std::to_string(page) : std::string());
        auto getting = this->httpClient->get(url);
        auto response = co_await getting;
        util::debugLog(response.body);
        auto items = this->readList(response.body);
        ++page;
        proposed.insert(proposed.end(), items.begin(), items.end());
        if (onFetched) onFetched();
    }
    core::Task<void> running_;
};

using DefaultOfferService = AbstractExhibitService<model::Offer, model::OfferDto, model::OfferCreationForm, model::OfferUpdateForm,
                                                   model::OfferCreateIntentDto, model::OfferMapper>;
using DefaultEngagementService =
    AbstractExhibitService<model::Engagement, model::EngagementDto, model::JsonForm, model::JsonForm,
                           model::EngagementCreateIntentDto, model::EngagementMapper>;
using OfferService = DefaultOfferService;
using EngagementService = DefaultEngagementService;

// A user's feedback from the feedback panel.
struct Feedback {
    std::string text;
    std::string screenshotPng;
    std::optional<Json> extra;
};

class DefaultIssueMapper {
public:
    explicit DefaultIssueMapper(launch::PackageInfo info) : info_(std::move(info)) {}
    static core::Task<std::shared_ptr<DefaultIssueMapper>> create(std::shared_ptr<launch::PackageInfo> info);
    model::Issue map(const model::IssueDto& dto) const { return model::Issue{dto}; }
    model::IssueCreationForm mapFromFeedback(const Feedback& feedback) const;

private:
    launch::PackageInfo info_;
};
using IssueMapper = DefaultIssueMapper;

// One file to upload: from a path, or in memory (bytes, no path).
struct AssetFile {
    std::optional<std::string> path;
    std::optional<std::string> bytes;
    std::optional<std::string> mimeType;
};

// The most one upload may send: files are read whole before the request starts.
inline constexpr std::int64_t kMaxUploadBytes = std::int64_t(512) << 20;

class DefaultAssetsService {
public:
    explicit DefaultAssetsService(std::shared_ptr<HttpClient> http) : http_(std::move(http)) {}
    static core::Task<std::shared_ptr<DefaultAssetsService>> create(std::shared_ptr<HttpClient> http);
    // The asset ids the server stored, in its order. Files are read once, off the UI thread, and
    // sent from that buffer. Fails before sending for a file that cannot be read, is not a regular
    // file, or when everything adds up to more than kMaxUploadBytes.
    core::Task<std::vector<std::string>> uploadAssets(std::vector<AssetFile> files, std::string ownerId,
                                                      client::Progress onSendProgress, std::string ownerKind,
                                                      client::Progress onReceiveProgress = {});

private:
    std::shared_ptr<HttpClient> http_;
};
using AssetsService = DefaultAssetsService;

// The MIME type from a file's name and first bytes; empty when nothing is known.
std::string guessMimeType(const std::string& fileName, const std::string& head);

class DefaultIssueService
    : public AbstractExhibitService<model::Issue, model::IssueDto, model::IssueCreationForm, model::JsonForm,
                                    model::IssueCreateIntentDto, DefaultIssueMapper> {
public:
    DefaultIssueService(std::shared_ptr<HttpClient> http, DefaultIssueMapper mapper,
                        std::shared_ptr<DefaultAssetsService> assets)
        : AbstractExhibitService(std::move(http), "/api/v1/issues/", std::move(mapper)), assets_(std::move(assets)) {}
    // The finished issue, or nothing when one is being sent already, the intent has no id or no
    // asset was stored.
    core::Task<std::optional<model::Issue>> createViaFeedback(Feedback feedback);
    bool sending() const { return sending_; }

private:
    core::Task<std::optional<model::Issue>> submit(Feedback feedback);
    std::shared_ptr<DefaultAssetsService> assets_;
    bool sending_ = false;
};
using IssueService = DefaultIssueService;

template <class Item, class Dto, class IntentDto, class Mapper>
using AccountHolderService = AbstractAccessService<Item, Dto, model::JsonForm, model::JsonForm, IntentDto, IntentDto, Mapper>;
using DefaultOrganizationService = AccountHolderService<model::Organization, model::OrganizationDto,
                                                        model::OrganizationCreateIntentDto, model::OrganizationMapper>;
using DefaultCustomerService =
    AccountHolderService<model::Customer, model::CustomerDto, model::CustomerCreateIntentDto, model::CustomerMapper>;
using DefaultOperatorService =
    AccountHolderService<model::Operator, model::OperatorDto, model::OperatorCreateIntentDto, model::OperatorMapper>;
using OrganizationService = DefaultOrganizationService;
using CustomerService = DefaultCustomerService;
using OperatorService = DefaultOperatorService;

// The legal texts: the English text as the server sends it, undecoded.
class AbstractLegalService : public HttpService {
public:
    using HttpService::HttpService;
    core::Task<std::string> get();
};
class DefaultTermsService final : public AbstractLegalService {
public:
    explicit DefaultTermsService(std::shared_ptr<HttpClient> http) : AbstractLegalService(std::move(http), "/api/v1/legal/terms/") {}
};
class DefaultPrivacyPolicyService final : public AbstractLegalService {
public:
    explicit DefaultPrivacyPolicyService(std::shared_ptr<HttpClient> http)
        : AbstractLegalService(std::move(http), "/api/v1/legal/privacy-policy/") {}
};
using TermsService = DefaultTermsService;
using PrivacyPolicyService = DefaultPrivacyPolicyService;

// Services without state or operations, there for screens to resolve.
struct ManifestService {};
struct TechnologySuggestionsService {};
struct SkillSuggestionsService {};
struct LocationsSuggestionsService {};
struct JobOfferTitleSuggestionsService {};

}  // namespace pyrane::service
