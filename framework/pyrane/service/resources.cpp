/*
 * Builds request paths, checks JSON answers, and carries out asset uploads and the sending of user
 * feedback. An upload fixes its URL, reads the on-disk files on a worker thread, then sends
 * everything as one multipart request and returns the ids from the answer. Feedback needs its
 * steps in order: the issue is created, the screenshot is uploaded under the id this gave, and
 * only then is the issue finalised. Bad segments, answers of the wrong shape and unreadable files
 * end in exceptions.
 */
#include "pyrane/service/resources.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <stdexcept>

namespace pyrane::service {

// Percent-encodes everything but unreserved characters and "@"; FALSE makes bytes outside ASCII
// encoded too. "a/b@c d" becomes "a%2Fb@c%20d", so a slash in the value cannot split it.
std::string uriComponent(const std::string& value) {
    gchar* escaped = g_uri_escape_string(value.c_str(), "@", FALSE);
    std::string out = escaped;
    g_free(escaped);
    return out;
}

bool isPathSegment(const std::string& value) { return !value.empty() && value != "." && value != ".."; }

// Escaping alone is not enough: dots are unreserved and come out unchanged, so ".." could still be
// resolved as a step up. "a/../b" passes the check because it leaves here as the single segment
// "a%2F..%2Fb".
std::string pathSegment(const std::string& value) {
    // The value comes from records and users: it names the item, never a step to another path.
    if (!isPathSegment(value)) throw std::invalid_argument("an empty, \".\" or \"..\" path segment");
    return uriComponent(value);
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
    // With name "Demo", version "1.2", package "org.demo" and build "7" this gives "Demo[1.2]
    // org.demo 7"; a known store is added after one more space.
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
    // An uncertain guess is dropped only when the type is also the unknown one; an uncertain but
    // specific type is kept.
    if (type && !(uncertain && g_content_type_is_unknown(type))) {
        if (gchar* mime = g_content_type_get_mime_type(type)) {
            out = mime;
            g_free(mime);
        }
    }
    g_free(type);
    // The generic binary type says nothing, so it becomes empty and lets uploadAssets fall back to
    // the type the caller declared.
    return out == "application/octet-stream" ? std::string() : out;
}

core::Task<std::shared_ptr<DefaultAssetsService>> DefaultAssetsService::create(std::shared_ptr<HttpClient> http) {
    co_return std::make_shared<DefaultAssetsService>(std::move(http));
}

namespace {

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Open descriptors of one upload, closed however the reading ends.
struct OpenFiles {
    std::vector<int> fds;
    ~OpenFiles() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

// Rounds up: one byte over 512 MiB reads as "513 MiB", so the error never claims that 512 MiB is
// more than 512 MiB.
std::string sizeInMiB(std::int64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

// Reads the files of one upload, each once into a buffer of the size fstat gave. Only regular
// files are read (a FIFO or a device would block or never end), and nothing is read when the
// upload would go over the limit. Runs on a worker thread.
std::vector<std::shared_ptr<const std::string>> readUploadFiles(const std::vector<std::string>& paths,
                                                                std::int64_t inMemory) {
    OpenFiles open;
    std::vector<std::int64_t> sizes;
    std::int64_t total = inMemory;
    for (const auto& path : paths) {
        // O_NONBLOCK matters before the type is known: opening a FIFO without a writer would
        // otherwise hang here, ahead of the fstat check.
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) throw std::runtime_error("cannot read " + baseName(path) + ": " + std::strerror(errno));
        // Handed over at once, so the throws below still close it.
        open.fds.push_back(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0) throw std::runtime_error("cannot read " + baseName(path) + ": " + std::strerror(errno));
        if (!S_ISREG(st.st_mode)) throw std::runtime_error(baseName(path) + " is not a regular file");
        sizes.push_back(std::int64_t(st.st_size));
        total += std::int64_t(st.st_size);
    }
    // The sum includes the in-memory bytes and is tested before any read buffer is allocated;
    // exactly kMaxUploadBytes still passes.
    if (total > kMaxUploadBytes)
        throw std::runtime_error("the files add up to " + sizeInMiB(total) + ", more than " + sizeInMiB(kMaxUploadBytes));
    std::vector<std::shared_ptr<const std::string>> out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto buffer = std::make_shared<std::string>();
        buffer->resize(std::size_t(sizes[i]));
        std::size_t got = 0;
        while (got < buffer->size()) {
            ssize_t n = ::read(open.fds[i], buffer->data() + got, buffer->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::runtime_error("cannot read " + baseName(paths[i]) + ": " + std::strerror(errno));
            if (n == 0) break;  // it shrank meanwhile: send what is there
            got += std::size_t(n);
        }
        buffer->resize(got);  // a file that grew meanwhile is sent as it was measured
        out.push_back(std::move(buffer));
    }
    return out;
}

}  // namespace

core::Task<std::vector<std::string>> DefaultAssetsService::uploadAssets(std::vector<AssetFile> files, std::string ownerId,
                                                                        client::Progress onSendProgress,
                                                                        std::string ownerKind,
                                                                        client::Progress onReceiveProgress) {
    // Before any file is opened: a bad segment must not cost a read of every file.
    auto url = http_->host + "/api/v1/assets/" + pathSegment(ownerKind) + "/" + pathSegment(ownerId);
    std::vector<std::string> paths;
    std::int64_t inMemory = 0;
    for (const auto& f : files) {
        // Bytes win over a path, and the second loop must test in the same order, or contents
        // would no longer line up with its files.
        if (f.bytes) inMemory += std::int64_t(f.bytes->size());
        else if (f.path) paths.push_back(*f.path);
    }
    auto reading = core::runInBackground([paths, inMemory] { return readUploadFiles(paths, inMemory); });
    auto contents = co_await reading;
    client::MultipartOptions form;
    // Index into contents, which holds only the files read from disk: for a path, bytes and a
    // path, the first takes contents[0] and the third contents[1].
    std::size_t next = 0;
    for (auto& f : files) {
        client::MultipartFile part;
        if (f.bytes) part.shared = std::make_shared<const std::string>(std::move(*f.bytes));
        else if (f.path) part.shared = contents[next++];
        else part.shared = std::make_shared<const std::string>();
        part.fileName = f.path ? baseName(*f.path) : std::string();
        part.contentType = guessMimeType(part.fileName, part.shared->substr(0, 4096));
        if (part.contentType.empty() && f.mimeType) part.contentType = *f.mimeType;
        form.files.push_back(std::move(part));
    }
    form.onSendProgress = std::move(onSendProgress);
    form.onReceiveProgress = std::move(onReceiveProgress);
    auto sending = http_->multipartRequest(url, std::move(form));
    auto response = co_await sending;
    auto json = util::parseJson(response.body);
    if (!json.is_array()) throw model::DecodeError("the upload answer is not a JSON array");
    std::vector<std::string> ids;
    for (const auto& e : json) ids.push_back(model::codec::Value<std::string>::read(e, "asset id"));
    co_return ids;
}

// Runs one feedback at a time: a call made while another is awaiting gets nothing back. The flag
// is tested and set with no suspension between, so calls on the same thread cannot both pass.
core::Task<std::optional<model::Issue>> DefaultIssueService::createViaFeedback(Feedback feedback) {
    if (sending_) co_return std::nullopt;
    sending_ = true;
    std::exception_ptr failure;
    std::optional<model::Issue> issue;
    try {
        auto submitting = submit(std::move(feedback));
        issue = co_await submitting;
    } catch (...) {
        // Kept instead of left to escape, so that sending_ is cleared first; a flag left true
        // would turn away all later feedback.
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
    // The screenshot has no path, so it goes out without a file name and its type is guessed from
    // the bytes, with "image/png" as the fallback.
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
    // No stored asset ends the run before finalising, so the create request has been made but the
    // caller gets nothing.
    if (assets.empty()) co_return std::nullopt;
    auto finalizing = tryFinalize(*intent.id);
    auto issue = co_await finalizing;
    util::debugLog(issue.toJson().dump());
    co_return issue;
}

// The path ends in a slash, so the terms come from "/api/v1/legal/terms/en" under the host.
core::Task<std::string> AbstractLegalService::get() {
    auto getting = httpClient->get(host() + path + "en");
    auto response = co_await getting;
    co_return response.body;
}

}  // namespace pyrane::service
