#pragma once
// The generic REST resource service: read one item (with a short-lived cache), search, create
// (which yields an intent), update, delete, list and read intents, and finalise an intent.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pyrane/client/http.hpp"
#include "pyrane/core/event_loop.hpp"
#include "pyrane/model/forms.hpp"
#include "pyrane/model/records.hpp"
#include "pyrane/util/log.hpp"

namespace pyrane::service {

using client::HttpClient;
using client::HttpResponse;
using model::Json;

// A value percent-encoded as a URI component, "@" kept ("a/b" -> "a%2Fb").
std::string uriComponent(const std::string& value);
// True for a value that can stand as one path segment: the HTTP stack resolves "." and ".." as
// steps even when percent-encoded, and an empty one names the collection instead of an item.
bool isPathSegment(const std::string& value);
// A URL path segment: the value as a URI component. Throws std::invalid_argument, before any
// request, for a value that is not a path segment.
std::string pathSegment(const std::string& value);
// The body as a JSON object or array; DecodeError (or JsonDecodeError) for any other shape.
Json decodeObject(const std::string& body);
Json decodeArrayOfObjects(const std::string& body);

struct SearchRequest {
    std::optional<std::string> q;
    Json toJson() const { return Json{{"q", q ? Json(*q) : Json(nullptr)}}; }
};

// What every REST service holds: the shared client and its resource path.
class HttpService {
public:
    HttpService(std::shared_ptr<HttpClient> http, std::string path) : httpClient(std::move(http)), path(std::move(path)) {}
    virtual ~HttpService() = default;
    const std::string& host() const { return httpClient->host; }
    std::shared_ptr<HttpClient> httpClient;
    std::string path;
};

template <class Item, class Dto, class CreationForm, class UpdateForm, class CreateIntent, class CreateIntentDto,
          class Mapper>
class AbstractAccessService : public HttpService {
public:
    static constexpr core::Duration kCacheLife = std::chrono::milliseconds(500);

    AbstractAccessService(std::shared_ptr<HttpClient> http, std::string path, Mapper mapper = {},
                          core::EventLoop& loop = core::loop())
        : HttpService(std::move(http), std::move(path)), mapper(std::move(mapper)), loop_(&loop) {}

    core::Task<Item> findById(std::string id) {
        if (auto it = cache_.find(id); it != cache_.end()) {
            if (loop_->now() - it->second.storedAt < kCacheLife) co_return it->second.value;
            cache_.erase(it);
        }
        auto getting = httpClient->get(host() + path + pathSegment(id));
        auto response = co_await getting;
        auto item = readItem(response.body);
        store(item);
        co_return item;
    }
    std::function<core::Task<Item>(std::string)> findByIdFunction() {
        return [this](std::string id) { return findById(std::move(id)); };
    }
    core::Task<std::vector<Item>> search(SearchRequest request) {
        client::PostOptions options;
        options.body = util::JsonUtils::convertBlankStringsToNull(request.toJson());
        auto posting = httpClient->post(host() + path + "search/", std::move(options));
        auto response = co_await posting;
        co_return readList(response.body);
    }
    core::Task<CreateIntentDto> create(CreationForm form) {
        client::PostOptions options;
        options.body = util::JsonUtils::convertBlankStringsToNull(form.toJson());
        auto posting = httpClient->post(host() + path, std::move(options));
        auto response = co_await posting;
        co_return CreateIntentDto::fromJson(decodeObject(response.body));
    }
    core::Task<Item> update(std::string id, UpdateForm form) {
        auto patching = httpClient->patch(host() + path + pathSegment(id),
                                          util::JsonUtils::convertBlankStringsToNull(form.toJson()));
        auto response = co_await patching;
        auto item = readItem(response.body);
        store(item);
        co_return item;
    }
    core::Task<HttpResponse> del(std::string id) {
        // A coroutine, so that a refused id fails through the task like every other failure.
        auto deleting = httpClient->del(host() + path + pathSegment(id));
        co_return co_await deleting;
    }
    core::Task<std::vector<CreateIntentDto>> getCreateIntents() {
        auto getting = httpClient->get(host() + path + "intents");
        auto response = co_await getting;
        std::vector<CreateIntentDto> out;
        for (const auto& e : decodeArrayOfObjects(response.body)) {
            auto intent = CreateIntentDto::fromJson(e);
            if (intent.remainingSteps && !intent.remainingSteps->empty()) out.push_back(std::move(intent));
        }
        co_return out;
    }
    core::Task<CreateIntentDto> getIntentById(std::string id) {
        auto getting = httpClient->get(host() + path + "intents/" + pathSegment(id));
        auto response = co_await getting;
        co_return CreateIntentDto::fromJson(decodeObject(response.body));
    }
    core::Task<Item> tryFinalize(std::string id) {
        auto posting = httpClient->post(host() + path + pathSegment(id));
        auto response = co_await posting;
        auto item = readItem(response.body);
        store(item);
        co_return item;
    }

    Mapper mapper;

protected:
    Item readItem(const std::string& body) const { return mapper.map(Dto::fromJson(decodeObject(body))); }
    std::vector<Item> readList(const std::string& body) const {
        std::vector<Item> out;
        for (const auto& e : decodeArrayOfObjects(body)) out.push_back(mapper.map(Dto::fromJson(e)));
        return out;
    }

private:
    struct CacheCell {
        Item value;
        core::Duration storedAt;
    };
    static std::optional<std::string> idOf(const Item& item) { return item.id; }
    void store(const Item& item) {
        auto id = idOf(item);
        if (!id || cache_.contains(*id)) return;  // a cell already there stays
        cache_.emplace(*id, CacheCell{item, loop_->now()});
    }
    core::EventLoop* loop_;
    std::unordered_map<std::string, CacheCell> cache_;
};

}  // namespace pyrane::service
