#pragma once
// The silence tool's state: options, the found ranges on the timeline and the steps that find,
// preview and remove them. Detection is local, over the file's peak envelope.
#include <string>
#include <vector>

#include "bloc/editor/analysis_types.hpp"
#include "ui/support/analysis_services.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog_model.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}

namespace talvo::ui::editor {

class SilenceModel : public AnalysisTool, public SourcePicker {
public:
    SilenceModel(bloc::editor::TimelineCubit& timeline, support::AnalysisServices services,
                 std::optional<std::string> source);

    double threshold = 0.04;  // 0.01 .. 0.2
    double minSilence = 0.5;  // 0.2 .. 3 s
    double padding = 0.1;     // 0 .. 0.5 s
    bool lift = false;
    std::vector<bloc::editor::Range> ranges;

    bool canRun() const { return source.has_value(); }
    // Finds the silences and shows them on the timeline; nothing when the dialog closed meanwhile.
    pyrane::core::Task<> detect();
    // One edit taking the ranges out (closing the gaps unless lifted).
    void remove();
    void back();

    static std::string thresholdText(double threshold);
    static std::string minText(double seconds);
    static std::string paddingText(double seconds);
    // The total length of the ranges with one decimal.
    std::string totalText() const;

private:
    bloc::editor::TimelineCubit& timeline_;
    support::AnalysisServices services_;
};

}  // namespace talvo::ui::editor
