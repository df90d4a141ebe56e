/*
 * Turns frame files into one JSON request and the answer into per-frame numbers.
 * encodeBodyWithFrames hands the file reading and base64 work to a background worker, analyze
 * awaits that text and posts it, and parseFrameMetrics checks the answer against the number of
 * frames sent. Results are all or nothing: one malformed entry voids the whole list.
 */
#include "service/ai/frame_analysis_service.hpp"

#include <openssl/evp.h>

#include <cmath>
#include <cstdlib>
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
    // Four characters for each started group of three bytes: 4 bytes give 4 * ((4 + 2) / 3) = 8.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    // EVP_EncodeBlock takes an int length: large inputs go in slices of a multiple of three bytes.
    constexpr std::size_t kSlice = std::size_t(3) << 24;
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
        std::size_t n = std::min(kSlice, bytes.size() - at);
        // Just the last slice can have a length that is not a multiple of three, so padding
        // appears at the very end and nowhere between slices. The call also writes a zero byte
        // that its return value leaves out: the next slice overwrites it, and the last one lands
        // on the string's own terminator.
        written += std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                               reinterpret_cast<const unsigned char*>(bytes.data() + at), int(n)));
    }
    out.resize(written);
    return out;
}

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("frame file does not open");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("frame file does not read");
    return bytes;
}

}  // namespace

std::string encodeBodyWithFramesNow(const Json& object, const std::vector<media::Frame>& frames) {
    Json list = Json::array();
    for (const auto& frame : frames) list.push_back(Json{{"time", frame.time}, {"jpeg_b64", base64(readFile(frame.path))}});
    // Anything but an object is replaced by an empty one, and a "frames" key already present is
    // overwritten.
    Json body = object.is_object() ? object : Json::object();
    body["frames"] = std::move(list);
    return body.dump();
}

Task<std::string> encodeBodyWithFrames(Json object, std::vector<media::Frame> frames) {
    // The lambda owns the object and the frame list, so the worker does not depend on the caller's
    // copies staying alive.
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
        // A field that is missing or not a number gives none, which rejects the whole answer
        // below.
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
        // Written as a negated "less than" so that NaN fails too. A count of 2.9 becomes 2, while
        // 2147483647 itself is already refused.
        if (!(std::fabs(whole) < 2147483647.0)) return std::nullopt;
        // The order follows the declaration of FrameMetrics. Three of the four fields are doubles,
        // so swapping those would still compile.
        out.push_back(FrameMetrics{*brightness, int(whole), *sharpness, *time});
    }
    return out;
}

Task<std::optional<std::vector<FrameMetrics>>> FrameAnalysisService::analyze(std::vector<media::Frame> frames) {
    if (frames.empty()) co_return std::vector<FrameMetrics>{};
    // Taken before the frames are moved into the encoder, after which the vector's size can no
    // longer be relied on.
    const std::size_t count = frames.size();
    std::string body;
    try {
        auto encoding = encodeBodyWithFrames(Json::object(), std::move(frames));
        body = co_await encoding;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    RunClient client({.connectLimit = kConnectLimit});
    // Kept apart from the request, which is moved into send before logRefused needs the address.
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
