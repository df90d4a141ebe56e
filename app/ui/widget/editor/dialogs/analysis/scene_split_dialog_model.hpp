#pragma once
// The scene split tool's state: the sensitivity, the cuts found in one file as timeline times, and
// the steps that find them and split or mark the timeline at them.
#include <memory>
#include <string>
#include <vector>

#include "ui/support/analysis_services.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog_model.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}

namespace talvo::ui::editor {

class SceneSplitModel : public AnalysisTool, public SourcePicker {
public:
    SceneSplitModel(bloc::editor::TimelineCubit& timeline, support::AnalysisServices services,
                    std::optional<std::string> source);

    double sensitivity = 0.4;  // 0.1 .. 0.9
    std::vector<double> cuts;  // timeline seconds, sorted, without duplicates

    bool canRun() const { return source.has_value(); }
    pyrane::core::Task<> detect();
    // One edit splitting the clips at every cut.
    void split();
    // A guide per cut, "<marker> <n>" from 1.
    void mark(const std::string& marker);
    void back();

    static std::string sensitivityText(double sensitivity);

private:
    bloc::editor::TimelineCubit& timeline_;
    support::AnalysisServices services_;
    std::shared_ptr<media::SceneDetectService> detector_;
};

}  // namespace talvo::ui::editor
