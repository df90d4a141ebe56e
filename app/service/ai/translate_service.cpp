/*
 * Sends subtitle texts out as a JSON list and puts the returned list back onto the cues.
 * `translateCues` strips the cues down to their texts, `translateTexts` picks the route by engine,
 * and both routes end in `parseTranslateJson`, so script and backend must answer in the same
 * shape. Position is the only link between a text and its translation, which is why the count is
 * checked before anything is applied. The local route writes the script before each run and turns
 * its standard error lines into progress. Nothing is kept between calls except the interpreter
 * path.
 */
#include "service/ai/translate_service.hpp"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "bloc/editor/editor_text.hpp"
#include "pyrane/client/http/run_client.hpp"
#include "pyrane/platform/child_process.hpp"
#include "pyrane/util/json.hpp"
#include "service/account/backend_config.hpp"
#include "service/ai/ai_job_client.hpp"
#include "service/project/app_data_dir.hpp"

#ifndef TALVO_TRANSLATE_PYTHON_DEFAULT
// Used only when the build does not define the macro itself.
#define TALVO_TRANSLATE_PYTHON_DEFAULT "/usr/bin/python3"
#endif

namespace talvo::service::ai {

using bloc::editor::SubtitleCue;
using bloc::editor::trimText;
using pyrane::core::Task;
using pyrane::util::Json;

namespace {

// The explicit length makes GLib check the whole string; a zero byte inside it counts as invalid.
bool validUtf8(const std::string& text) { return g_utf8_validate(text.data(), gssize(text.size()), nullptr); }

}  // namespace

const std::string& TranslateService::pythonExecutable() {
    // The lambda runs on the first call only, so changing the variable later has no effect in this
    // process.
    static const std::string path = [] {
        const char* value = std::getenv("TALVO_TRANSLATE_PYTHON");
        return std::string(value ? value : TALVO_TRANSLATE_PYTHON_DEFAULT);
    }();
    return path;
}

std::string TranslateService::backendUrl() {
    if (const char* value = std::getenv("TALVO_TRANSLATE_URL")) return value;
    return account::BackendConfig::endpoint("/ai/translate");
}

std::vector<SubtitleCue> TranslateService::applyTranslations(std::vector<SubtitleCue> cues,
                                                             const std::vector<std::string>& texts) {
    // Texts match cues by index alone; with unequal lengths a translation could land on the wrong
    // cue.
    if (cues.size() != texts.size()) return cues;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        std::string text = trimText(texts[i]);
        if (!text.empty()) cues[i].text = std::move(text);
    }
    return cues;
}

// Going by the last line that starts with a brace lets other output precede the answer. Anything
// short of an object with exactly `expectedCount` texts and no "error" key gives none.
std::optional<std::vector<std::string>> TranslateService::parseTranslateJson(const std::string& output,
                                                                            std::size_t expectedCount) {
    std::string_view rest = output;
    std::optional<std::string_view> last;
    while (!rest.empty()) {
        std::size_t end = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, end);
        if (trimText(line).starts_with('{')) last = line;
        if (end == std::string_view::npos) break;
        // "\r\n" is skipped as one break; a lone "\r" or "\n" moves on by one character.
        std::size_t skip = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n' ? 2 : 1;
        rest.remove_prefix(end + skip);
    }
    if (!last) return std::nullopt;
    Json decoded;
    try {
        decoded = Json::parse(*last);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!decoded.is_object() || decoded.contains("error")) return std::nullopt;
    auto it = decoded.find("texts");
    if (it == decoded.end() || !it->is_array() || it->size() != expectedCount) return std::nullopt;
    std::vector<std::string> texts;
    // Every item yields one string so the indexes stay aligned: null becomes an empty text, for
    // which `applyTranslations` keeps the original, and a number such as 12 becomes "12".
    for (const auto& item : *it) {
        if (item.is_string()) texts.push_back(item.get<std::string>());
        else if (item.is_null()) texts.emplace_back();
        else texts.push_back(item.dump());
    }
    return texts;
}

// Leading blanks are skipped by hand, then the prefix must match exactly, its space included.
// "PROGRESS 42.5" gives 0.425, while "PROGRESS 42%" gives none because the number has to fill the
// rest of the line.
std::optional<double> TranslateService::progressOf(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r' || line[at] == '\v' || line[at] == '\f'))
        ++at;
    line.remove_prefix(at);
    if (!line.starts_with("PROGRESS ")) return std::nullopt;
    std::string number = trimText(line.substr(9));
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    // Values outside the range are pulled in rather than refused: 130 gives 1.0 and -5 gives 0.0.
    return std::clamp(value / 100.0, 0.0, 1.0);
}

// A failure to find the folder or write the file is turned into none here, so `translateLocally`
// needs no handler of its own.
Task<std::optional<std::filesystem::path>> TranslateService::ensureScript() {
    std::optional<std::filesystem::path> path;
    try {
        auto locating = project::AppDataDir::dir();
        std::filesystem::path dir = co_await locating;
        auto target = dir / "translate.py";
        // A new file renamed over the old one: an adapter already running keeps the file it opened.
        auto writing = project::AppDataDir::writeAtomic(target, kTranslateAdapterScript);
        co_await writing;
        path = target;
    } catch (const std::exception&) {
        path.reset();
    }
    co_return path;
}

// The texts are copied, not moved, out of the cues: `applyTranslations` still needs the originals
// for blank translations. No cues is a success with an empty list, distinct from none.
Task<std::optional<std::vector<SubtitleCue>>> TranslateService::translateCues(std::vector<SubtitleCue> cues,
                                                                             TranslateEngine engine, std::string from,
                                                                             std::string to, ProgressFn onProgress) {
    if (cues.empty()) co_return std::vector<SubtitleCue>{};
    std::vector<std::string> texts;
    texts.reserve(cues.size());
    for (const auto& c : cues) texts.push_back(c.text);
    auto translating = translateTexts(std::move(texts), engine, std::move(from), std::move(to), std::move(onProgress));
    auto translated = co_await translating;
    if (!translated) co_return std::nullopt;
    co_return applyTranslations(std::move(cues), *translated);
}

Task<std::optional<std::vector<std::string>>> TranslateService::translateTexts(std::vector<std::string> texts,
                                                                              TranslateEngine engine, std::string from,
                                                                              std::string to, ProgressFn onProgress) {
    if (texts.empty()) co_return std::vector<std::string>{};
    // The backend route takes no progress callback, so `onProgress` is not called for this engine.
    if (engine == TranslateEngine::llm) {
        auto asking = translateViaBackend(std::move(texts), std::move(from), std::move(to));
        co_return co_await asking;
    }
    auto running = translateLocally(std::move(texts), std::move(from), std::move(to), std::move(onProgress));
    co_return co_await running;
}

Task<std::optional<std::vector<std::string>>> TranslateService::translateLocally(std::vector<std::string> texts,
                                                                                std::string from, std::string to,
                                                                                ProgressFn onProgress) {
    auto writing = ensureScript();
    auto script = co_await writing;
    if (!script) co_return std::nullopt;
    pyrane::platform::ChildOptions options;
    // The languages travel as separate arguments, the texts through standard input.
    options.argv = {pythonExecutable(), script->string(), "--engine", "argos", "--from", from, "--to", to};
    try {
        options.stdinBytes = Json{{"texts", texts}}.dump();
    } catch (const std::exception&) {
        co_return std::nullopt;  // a text that is not UTF-8
    }
    options.stdoutLimit = kAdapterOutputLimit;
    // The callback is copied into the handler, which moves into the child's options. Lines that
    // are not progress reports are ignored, and an empty callback is allowed.
    options.onStderrLine = [onProgress](std::string_view line) {
        if (auto fraction = progressOf(line); fraction && onProgress) onProgress(*fraction);
    };
    auto running = pyrane::platform::runChild(std::move(options));
    pyrane::platform::ChildExit exit = co_await running;
    // A cut-off answer is refused even after a clean exit. The script's exit code 1 ends here too,
    // so its error message is not read.
    if (!exit.succeeded() || exit.outTruncated || !validUtf8(exit.out)) co_return std::nullopt;
    co_return parseTranslateJson(exit.out, texts.size());
}

Task<std::optional<std::vector<std::string>>> TranslateService::translateViaBackend(std::vector<std::string> texts,
                                                                                   std::string from, std::string to) {
    using namespace pyrane::client::http;
    std::string body;
    try {
        body = Json{{"from", from}, {"to", to}, {"texts", texts}}.dump();
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    RunClient client({.connectLimit = kTranslateConnectLimit});
    // No authorization header: the translation endpoint does not take the account's token.
    RunRequest request{.method = "POST", .url = backendUrl(), .body = std::move(body), .headLimit = kTranslateHeadLimit};
    // Copied because `request` is moved into `send`, and `logRefused` needs the address
    // afterwards.
    std::string url = request.url;
    auto sending = client.send(std::move(request));
    RunAnswer answer = co_await sending;
    client.abort();
    logRefused(answer, url);
    if (!answer.ok() || !validUtf8(answer.body)) co_return std::nullopt;
    // The answer goes through the parser the script's output uses, so the backend must also put
    // its object on one line.
    co_return parseTranslateJson(answer.body, texts.size());
}

}  // namespace talvo::service::ai
