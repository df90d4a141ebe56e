/*
 * Calls that check or load a name write to shared containers, and the queries read them back:
 * after warm() puts a name in checked, isWarm() and faceFor() answer for it. families() and
 * ensureLoaded() hand out tasks that finish when the test completes the matching completer.
 */
#pragma once
// A recording stand-in for the installed-font index: families answered when the test says so,
// every steering call logged.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pyrane/core/task.hpp"
#include "ui/widget/editor/dialogs/titles/font_catalog_model.hpp"

namespace talvo::testing {

class RecordingFontCatalog final : public ui::editor::FontCatalog {
public:
    pyrane::core::Task<std::vector<std::string>> families() override { return familiesAnswer.task(); }
    pyrane::core::Task<bool> ensureLoaded(std::string name) override {
        loads.push_back(name);
        // The first request for a name creates its completer, and map nodes stay put, so later
        // names do not move one whose task is pending.
        return loadAnswers[name].task();
    }
    bool warm(const std::string& name) override {
        warmed.push_back(name);
        checked.insert(name);
        return !unusable.count(name);
    }
    bool isWarm(const std::string& name) const override { return name.empty() || checked.count(name) > 0; }
    std::optional<std::string> faceFor(const std::string& name) const override {
        // The empty name is the default face: warm without a check, yet with no face of its own.
        if (name.empty() || !checked.count(name) || unusable.count(name)) return std::nullopt;
        return name;
    }
    void startPrewarm() override { ++starts; }
    void pausePrewarm() override { ++pauses; }
    void prioritize(const std::vector<std::string>& names) override { batches.push_back(names); }
    // One start and one pause give 1 > 1, so not warming.
    bool warming() const override { return starts > pauses; }
    pyrane::core::Subscription onProgress(std::function<void()>) override { return {}; }

    pyrane::core::Completer<std::vector<std::string>> familiesAnswer;
    std::map<std::string, pyrane::core::Completer<bool>> loadAnswers;
    std::vector<std::string> loads, warmed;
    std::set<std::string> checked, unusable;
    std::vector<std::vector<std::string>> batches;
    int starts = 0, pauses = 0;
};

}  // namespace talvo::testing
