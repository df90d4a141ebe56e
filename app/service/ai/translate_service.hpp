#pragma once
// Translating subtitle texts from one language into another, on this machine through a small
// adapter script under Python, or by the backend. Every failure ends as no result.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/subtitles.hpp"
#include "pyrane/core/task.hpp"

namespace talvo::service::ai {

enum class TranslateEngine { argos, llm };

inline constexpr std::size_t kAdapterOutputLimit = std::size_t(16) << 20;
inline constexpr auto kTranslateConnectLimit = std::chrono::seconds(6);
inline constexpr auto kTranslateHeadLimit = std::chrono::seconds(300);

// The adapter: a Python 3 program reading {"texts": [...]} on standard input, reporting
// "PROGRESS <percent>" lines on standard error and answering one JSON line on standard output.
extern const char* const kTranslateAdapterScript;

class TranslateService {
public:
    using ProgressFn = std::function<void(double)>;

    static std::vector<TranslateEngine> availableEngines() { return {TranslateEngine::argos, TranslateEngine::llm}; }

    pyrane::core::Task<std::optional<std::vector<bloc::editor::SubtitleCue>>> translateCues(
        std::vector<bloc::editor::SubtitleCue> cues, TranslateEngine engine, std::string from, std::string to,
        ProgressFn onProgress);
    pyrane::core::Task<std::optional<std::vector<std::string>>> translateTexts(std::vector<std::string> texts,
                                                                               TranslateEngine engine, std::string from,
                                                                               std::string to, ProgressFn onProgress);

    // Each cue with the translation of its index, trimmed; a blank translation keeps the old text.
    // Lists of different lengths give the cues back unchanged.
    static std::vector<bloc::editor::SubtitleCue> applyTranslations(std::vector<bloc::editor::SubtitleCue> cues,
                                                                    const std::vector<std::string>& texts);
    // The texts of the last line that starts with "{", or none.
    static std::optional<std::vector<std::string>> parseTranslateJson(const std::string& output, std::size_t expectedCount);
    // The fraction of a "PROGRESS <percent>" line, or none for any other line.
    static std::optional<double> progressOf(std::string_view line);

    // TALVO_TRANSLATE_PYTHON, read once, or the configured interpreter.
    static const std::string& pythonExecutable();
    // TALVO_TRANSLATE_URL, read on every request, or the backend's "/ai/translate".
    static std::string backendUrl();

    // Writes the adapter to "translate.py" in the data folder (atomically, each time) and answers
    // its path; none when that fails.
    static pyrane::core::Task<std::optional<std::filesystem::path>> ensureScript();

private:
    pyrane::core::Task<std::optional<std::vector<std::string>>> translateLocally(std::vector<std::string> texts,
                                                                                 std::string from, std::string to,
                                                                                 ProgressFn onProgress);
    pyrane::core::Task<std::optional<std::vector<std::string>>> translateViaBackend(std::vector<std::string> texts,
                                                                                    std::string from, std::string to);
};

}  // namespace talvo::service::ai
