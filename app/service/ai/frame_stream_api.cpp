/*
 * Holds one WebSocket conversation: "start" with the frame count, a "session" answer, the frames
 * as binary messages, "done", then a wait for "complete". The frames are read from disk one at a
 * time, and after the first kWindow of them each "ack" releases the next, which limits how much is
 * in flight. Incoming messages go through receive, where a binary or malformed one counts as no
 * message and ends the stream without a session id. The id is handed out at "complete" and not
 * earlier, although it is known from the second step.
 */
#include "service/ai/frame_stream_api.hpp"

#include <gio/gio.h>

#include "pyrane/client/http/socket_client.hpp"
#include "pyrane/util/log.hpp"
#include "service/account/backend_config.hpp"

namespace talvo::service::ai {

using pyrane::client::http::RunFailure;
using pyrane::client::http::SocketClient;
using pyrane::client::http::SocketMessage;
using pyrane::core::Completer;
using pyrane::core::Task;

namespace {

// The whole file, read without blocking the loop; none when it cannot be read.
Task<std::optional<std::string>> readWhole(const std::string& path) {
    // This is a plain function, not a coroutine: the path is used up before it returns, so the
    // reference need not outlive the call.
    Completer<std::optional<std::string>> done;
    auto task = done.task();
    GFile* file = g_file_new_for_path(path.c_str());
    g_file_load_contents_async(
        file, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // The C callback gets a heap copy of the completer through its data pointer and owns
            // it, so it has to delete it on both branches.
            auto* completer = static_cast<Completer<std::optional<std::string>>*>(data);
            char* contents = nullptr;
            gsize length = 0;
            if (g_file_load_contents_finish(G_FILE(source), result, &contents, &length, nullptr, nullptr)) {
                // The length is passed explicitly because JPEG data contains zero bytes.
                completer->complete(std::string(contents, length));
                g_free(contents);
            } else {
                completer->complete(std::nullopt);
            }
            delete completer;
        },
        new Completer<std::optional<std::string>>(done));
    // GIO keeps its own reference to the file while the load is running.
    g_object_unref(file);
    return task;
}

// A text message decoded as a JSON object; anything else is no message.
std::optional<Json> asObject(const std::optional<SocketMessage>& message) {
    if (!message || message->binary) return std::nullopt;
    try {
        auto j = pyrane::util::parseJson(message->data);
        if (j.is_object()) return j;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// A missing or non-string type becomes an empty string, which matches none of the types that
// stream tests for.
std::string typeOf(const Json& j) {
    auto it = j.find("type");
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void report(const std::function<void(double)>& onProgress, double value) {
    if (!onProgress) return;
    try {
        onProgress(value);
    } catch (const std::exception&) {
        // A failing progress view does not end the stream.
    }
}

}  // namespace

std::string FrameStreamApi::streamUrl() {
    std::string base = account::BackendConfig::baseUrl();
    if (base.starts_with("http")) base = "ws" + base.substr(4);
    std::string url = base + "/ai/frames/stream";
    if (auto query = account::AuthToken::queryParam(); !query.empty()) url += "?" + query;
    return url;
}

std::string FrameStreamApi::frameMessage(double time, std::size_t index, const std::string& jpeg) {
    Json header = Json::object();
    header["time"] = time;
    header["index"] = index;
    std::string head = header.dump();
    std::string out;
    out.reserve(4 + head.size() + jpeg.size());
    auto n = std::uint32_t(head.size());
    // Most significant byte first. The header {"time":1.5,"index":3} has 22 characters, so the
    // message starts with the bytes 00 00 00 16 in hex.
    for (int shift = 24; shift >= 0; shift -= 8) out += char((n >> shift) & 0xff);
    out += head;
    out += jpeg;
    return out;
}

Task<std::optional<std::string>> FrameStreamApi::stream(std::vector<media::Frame> frames, AiCancelToken cancel,
                                                        std::function<void(double)> onProgress) {
    if (frames.empty()) co_return std::nullopt;
    SocketClient socket;  // closes on every way out
    std::string url = streamUrl();
    auto opening = socket.open(url, kOpenLimit);
    RunFailure opened = co_await opening;
    if (opened != RunFailure::none) {
        if (opened == RunFailure::insecure)
            // The address without its query: the token rides there.
            pyrane::util::debugLog("backend request refused: plain ws to a host other than loopback: " +
                                   url.substr(0, url.find('?')));
        co_return std::nullopt;
    }
    // Captures the socket and the token by reference, which holds because each call is awaited
    // inside stream while those locals are alive.
    auto receive = [&](pyrane::core::Duration limit) -> Task<std::optional<Json>> {
        if (cancel.isCancelled()) co_return std::nullopt;
        auto waiting = socket.receive(limit, cancel.whenCancelled());
        auto message = co_await waiting;
        co_return asObject(message);
    };
    const std::size_t total = frames.size();
    if (!socket.sendText(Json{{"type", "start"}, {"total", total}}.dump())) co_return std::nullopt;
    auto first = receive(kSessionLimit);
    auto session = co_await first;
    if (!session || typeOf(*session) != "session") co_return std::nullopt;
    auto id = session->find("session_id");
    if (id == session->end() || !id->is_string()) co_return std::nullopt;
    std::string sessionId = id->get<std::string>();

    std::size_t next = 0;
    // Needs next < total, which both callers test first. The file read suspends, so the token is
    // tested again before the frame goes out.
    auto sendNext = [&]() -> Task<bool> {
        auto reading = readWhole(frames[next].path);
        auto jpeg = co_await reading;
        if (!jpeg || cancel.isCancelled()) co_return false;
        bool sent = socket.sendBinary(frameMessage(frames[next].time, next, *jpeg));
        ++next;
        co_return sent;
    };
    // Fills the window without waiting for answers. With 10 frames, 0 to 5 go out here and the
    // first ack releases frame 6.
    while (next < total && next < kWindow) {
        auto sending = sendNext();
        if (!co_await sending) co_return std::nullopt;
    }
    std::size_t acked = 0;
    while (acked < total) {
        auto waiting = receive(kAckLimit);
        auto message = co_await waiting;
        if (!message || cancel.isCancelled()) co_return std::nullopt;
        std::string type = typeOf(*message);
        if (type == "error") co_return std::nullopt;
        // Messages of other types are skipped, and the next wait starts with a full kAckLimit
        // again.
        if (type != "ack") continue;
        ++acked;
        // Sending takes up the first 0.3 of the progress range: 5 acks out of 10 report 0.15.
        report(onProgress, double(acked) / double(total) * 0.3);
        if (next < total) {
            auto sending = sendNext();
            if (!co_await sending) co_return std::nullopt;
        }
    }
    if (!socket.sendText(R"({"type":"done"})")) co_return std::nullopt;
    while (true) {
        auto waiting = receive(kAnalysisLimit);
        auto message = co_await waiting;
        if (!message) co_return std::nullopt;
        std::string type = typeOf(*message);
        if (type == "complete") co_return sessionId;
        if (type == "error") co_return std::nullopt;
        if (type == "progress") {
            // A progress message without a numeric value counts as 1. A value of 0.5 reports 0.3 +
            // 0.7 * 0.5 = 0.65.
            double value = 1;
            if (auto it = message->find("value"); it != message->end() && it->is_number()) value = it->get<double>();
            report(onProgress, 0.3 + 0.7 * value);
        }
    }
}

}  // namespace talvo::service::ai
