#include "service/ai/frame_analysis_service.hpp"

#include <openssl/evp.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "pyrane/client/http/run_client.hpp"
#include "service/account/backend_config.hpp"
#include "service/ai/ai_job_client.hpp"

namespace talvo::service::ai {

using pyrane::client::http::RunAnswer;
using pyrane::client::http::RunClient;
using pyrane::client::http::RunRequest;
using pyrane::core::Task;

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    // EVP_EncodeBlock takes an int length: large inputs go in slices of a multiple of three bytes.
    constexpr std::size_t kSlice = std::size_t(3) << 24;
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
        std::size_t n = std::min(kSlice, bytes.size() - at);
        written += std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                               reinterpret_cast<const unsigned char*>(bytes.data() + at), int(n)));
    }
    out.resize(written);
    return out;
}

namespace {

// Appends the file's bytes in base64 to `out`, through one reused read buffer.
void appendFileBase64(const std::string& path, std::string& buffer, std::string& out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("frame file does not open");
    auto size = in.tellg();
    if (size < 0) throw std::runtime_error("frame file has no size");
    buffer.resize(std::size_t(size));
    in.seekg(0);
    if (!in.read(buffer.data(), size)) throw std::runtime_error("frame file does not read");
    std::size_t at = out.size();
    out.resize(at + 4 * ((buffer.size() + 2) / 3));
    std::size_t written = 0;
    constexpr std::size_t kSlice = std::size_t(3) << 24;  // EVP_EncodeBlock takes an int length
    for (std::size_t from = 0; from < buffer.size(); from += kSlice) {
        std::size_t n = std::min(kSlice, buffer.size() - from);
        written += std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at + written),
                                               reinterpret_cast<const unsigned char*>(buffer.data() + from), int(n)));
    }
    out.resize(at + written);
}

}  // namespace

std::string encodeBodyWithFramesNow(const Json& object, const std::vector<media::Frame>& frames) {
    // The frames are written straight into the text: base64 needs no escaping, and the JSON writer
    // would spend most of the time copying and scanning megabytes of it.
    Json body = object.is_object() ? object : Json::object();
    body["frames"] = nullptr;  // its place among the keys
    std::size_t expected = 64;
    for (const auto& frame : frames) {
        std::error_code ignored;
        auto size = std::filesystem::file_size(frame.path, ignored);
        if (!ignored) expected += 4 * (std::size_t(size) + 2) / 3 + 48;
    }
    std::string text = "{", buffer;
    text.reserve(expected);
    for (const auto& [key, value] : body.items()) {
        if (text.size() > 1) text += ',';
        text += Json(key).dump();
        text += ':';
        if (key != "frames") {
            text += value.dump();
            continue;
        }
        text += '[';
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (i > 0) text += ',';
            text += "{\"time\":" + Json(frames[i].time).dump() + ",\"jpeg_b64\":\"";
            appendFileBase64(frames[i].path, buffer, text);
            text += "\"}";
        }
        text += ']';
    }
    text += '}';
    return text;
}

Task<std::string> encodeBodyWithFrames(Json object, std::vector<media::Frame> frames) {
    return pyrane::core::runInBackground(
        [object = std::move(object), frames = std::move(frames)] { return encodeBodyWithFramesNow(object, frames); });
}

std::string FrameAnalysisService::backendUrl() {
    return account::BackendConfig::endpointOr("TALVO_FRAMES_URL", "/ai/frames/analyze");
}

std::optional<std::vector<FrameMetrics>> FrameAnalysisService::parseFrameMetrics(const std::string& text,
                                                                                  std::size_t count) {
    Json answer;
    try {
        answer = pyrane::util::parseJson(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!answer.is_object()) return std::nullopt;
    auto list = answer.find("frames");
    if (list == answer.end() || !list->is_array() || list->size() != count) return std::nullopt;
    std::vector<FrameMetrics> out;
    out.reserve(count);
    for (const auto& item : *list) {
        if (!item.is_object()) return std::nullopt;
        auto number = [&](const char* key) -> std::optional<double> {
            auto it = item.find(key);
            if (it == item.end() || !it->is_number()) return std::nullopt;
            return it->get<double>();
        };
        auto time = number("time"), brightness = number("brightness"), sharpness = number("sharpness"),
             faces = number("faces");
        if (!time || !brightness || !sharpness || !faces) return std::nullopt;
        // Cut to an integer; a count beyond int's range is no count.
        double whole = std::trunc(*faces);
        if (!(std::fabs(whole) < 2147483647.0)) return std::nullopt;
        out.push_back(FrameMetrics{*brightness, int(whole), *sharpness, *time});
    }
    return out;
}

Task<std::optional<std::vector<FrameMetrics>>> FrameAnalysisService::analyze(std::vector<media::Frame> frames) {
    if (frames.empty()) co_return std::vector<FrameMetrics>{};
    const std::size_t count = frames.size();
    std::string body;
    try {
        auto encoding = encodeBodyWithFrames(Json::object(), std::move(frames));
        body = co_await encoding;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    RunClient client({.connectLimit = kConnectLimit});
    std::string url = backendUrl();
    RunRequest request{.method = "POST", .url = url, .headers = backendHeaders(), .body = std::move(body),
                       .headLimit = kHeadLimit};
    auto sending = client.send(std::move(request));
    RunAnswer answer = co_await sending;
    logRefused(answer, url);
    if (!answer.ok()) co_return std::nullopt;
    co_return parseFrameMetrics(answer.body, count);
}

}  // namespace talvo::service::ai
