#include "pyrane/service/resources.hpp"

#include <gio/gio.h>

#include <filesystem>

namespace pyrane::service {

std::string pathSegment(const std::string& value) {
    gchar* escaped = g_uri_escape_string(value.c_str(), "@", FALSE);
    std::string out = escaped;
    g_free(escaped);
    return out;
}

Json decodeObject(const std::string& body) {
    auto json = util::parseJson(body);
    if (!json.is_object()) throw model::DecodeError("the answer is not a JSON object");
    return json;
}

Json decodeArrayOfObjects(const std::string& body) {
    auto json = util::parseJson(body);
    if (!json.is_array()) throw model::DecodeError("the answer is not a JSON array");
    for (const auto& e : json)
        if (!e.is_object()) throw model::DecodeError("an element of the answer is not a JSON object");
    return json;
}

core::Task<std::shared_ptr<DefaultIssueMapper>> DefaultIssueMapper::create(std::shared_ptr<launch::PackageInfo> info) {
    co_return std::make_shared<DefaultIssueMapper>(*info);
}

model::IssueCreationForm DefaultIssueMapper::mapFromFeedback(const Feedback& feedback) const {
    model::IssueCreationForm form;
    form.description = feedback.text;
    form.priority = model::Priority::low;
    if (feedback.extra && feedback.extra->is_object() && feedback.extra->contains("priority"))
        form.priority = model::codec::Value<model::Priority>::read((*feedback.extra)["priority"], "priority");
    form.appVersion = info_.appName + "[" + info_.version + "] " + info_.packageName + " " + info_.buildNumber;
    if (!info_.installerStore.empty()) form.appVersion += " " + info_.installerStore;
    form.type = "issue";
    return form;
}

std::string guessMimeType(const std::string& fileName, const std::string& head) {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(fileName.empty() ? nullptr : fileName.c_str(),
                                       reinterpret_cast<const guchar*>(head.data()), head.size(), &uncertain);
    std::string out;
    if (type && !(uncertain && g_content_type_is_unknown(type))) {
        if (gchar* mime = g_content_type_get_mime_type(type)) {
            out = mime;
            g_free(mime);
        }
    }
    g_free(type);
    return out == "application/octet-stream" ? std::string() : out;
}

core::Task<std::shared_ptr<DefaultAssetsService>> DefaultAssetsService::create(std::shared_ptr<HttpClient> http) {
    co_return std::make_shared<DefaultAssetsService>(std::move(http));
}

core::Task<std::vector<std::string>> DefaultAssetsService::uploadAssets(std::vector<AssetFile> files, std::string ownerId,
                                                                        client::Progress onSendProgress,
                                                                        std::string ownerKind,
                                                                        client::Progress onReceiveProgress) {
    client::MultipartOptions form;
    for (auto& f : files) {
        client::MultipartFile part;
        if (f.bytes) {
            part.bytes = *f.bytes;
        } else if (f.path) {
            gchar* data = nullptr;
            gsize size = 0;
            GError* error = nullptr;
            if (!g_file_get_contents(f.path->c_str(), &data, &size, &error)) {
                std::string why = error->message;
                g_error_free(error);
                throw std::runtime_error("cannot read " + *f.path + ": " + why);
            }
            part.bytes.assign(data, size);
            g_free(data);
        }
        part.fileName = f.path ? std::filesystem::path(*f.path).filename().string() : std::string();
        part.contentType = guessMimeType(part.fileName, part.bytes.substr(0, 4096));
        if (part.contentType.empty() && f.mimeType) part.contentType = *f.mimeType;
        form.files.push_back(std::move(part));
    }
    form.onSendProgress = std::move(onSendProgress);
    form.onReceiveProgress = std::move(onReceiveProgress);
    auto sending = http_->multipartRequest(
        http_->host + "/api/v1/assets/" + pathSegment(ownerKind) + "/" + pathSegment(ownerId), std::move(form));
    auto response = co_await sending;
    auto json = util::parseJson(response.body);
    if (!json.is_array()) throw model::DecodeError("the upload answer is not a JSON array");
    std::vector<std::string> ids;
    for (const auto& e : json) ids.push_back(model::codec::Value<std::string>::read(e, "asset id"));
    co_return ids;
}

core::Task<std::optional<model::Issue>> DefaultIssueService::createViaFeedback(Feedback feedback) {
    if (sending_) co_return std::nullopt;
    sending_ = true;
    std::exception_ptr failure;
    std::optional<model::Issue> issue;
    try {
        auto submitting = submit(std::move(feedback));
        issue = co_await submitting;
    } catch (...) {
        failure = std::current_exception();
    }
    sending_ = false;
    if (failure) std::rethrow_exception(failure);
    co_return issue;
}

core::Task<std::optional<model::Issue>> DefaultIssueService::submit(Feedback feedback) {
    auto creating = create(mapper.mapFromFeedback(feedback));
    auto intent = co_await creating;
    util::debugLog(intent.toJson().dump());
    util::debugLog("id: " + intent.id.value_or("null"));
    if (!intent.id) co_return std::nullopt;
    auto uploading = assets_->uploadAssets(
        {AssetFile{std::nullopt, feedback.screenshotPng, "image/png"}}, *intent.id,
        [](std::int64_t n, std::int64_t total) {
            util::debugLog("assets upload progress: " + std::to_string(n) + "/" + std::to_string(total));
        },
        "issue",
        [](std::int64_t n, std::int64_t total) {
            util::debugLog("assets u receive progress: " + std::to_string(n) + "/" + std::to_string(total));
        });
    auto assets = co_await uploading;
    std::string list;
    for (const auto& a : assets) list += (list.empty() ? "" : ", ") + a;
    util::debugLog("assets: [" + list + "]");
    if (assets.empty()) co_return std::nullopt;
    auto finalizing = tryFinalize(*intent.id);
    auto issue = co_await finalizing;
    util::debugLog(issue.toJson().dump());
    co_return issue;
}

core::Task<std::string> AbstractLegalService::get() {
    auto getting = httpClient->get(host() + path + "en");
    auto response = co_await getting;
    co_return response.body;
}

}  // namespace pyrane::service
