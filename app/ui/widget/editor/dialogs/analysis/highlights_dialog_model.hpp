#pragma once
// The highlights tool's state: the liveliest windows of one file's loudness, optionally weighted by
// scene changes and faces, shown on the timeline and then marked or kept alone.
#include <string>
#include <vector>

#include "bloc/editor/highlights_detect.hpp"
#include "ui/support/analysis_services.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog_model.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}

namespace talvo::ui::editor {

// The names the signals take in the result line (the visual ones translated).
struct SignalNames {
    std::string motion;
    std::string faces;
};

class HighlightsModel : public AnalysisTool, public SourcePicker {
public:
    HighlightsModel(bloc::editor::TimelineCubit& timeline, support::AnalysisServices services,
                    std::optional<std::string> source, SignalNames names);

    double count = 5;   // 1 .. 10
    double length = 4;  // 1 .. 10 s
    bool visual = false;
    std::vector<std::string> signalsUsed;
    std::vector<bloc::editor::Highlight> highlights;

    bool canRun() const { return source.has_value(); }
    bloc::editor::HighlightOptions detectOptions() const;
    pyrane::core::Task<> detect();
    // A guide per highlight, "<marker> <n>" from 1.
    void mark(const std::string& marker);
    // One edit removing everything outside the highlights, closing the gaps.
    void keepOnly();
    void back();

    // The signal names joined by " + ", or none when only the sound was used.
    std::optional<std::string> signalsLine() const;

    // The envelope weighted by the file's scene changes and faces, and the signals that played a
    // part. No frames are extracted once `alive` has ended; frames once extracted are always
    // disposed of, whatever follows.
    struct Weighted {
        bloc::editor::Envelope envelope;
        std::vector<std::string> signalNames;
    };
    static pyrane::core::Task<Weighted> weightByVisuals(support::AnalysisServices services,
                                                        bloc::editor::Envelope envelope, std::string path,
                                                        SignalNames names, support::LifeToken::Watch alive);

private:
    bloc::editor::TimelineCubit& timeline_;
    support::AnalysisServices services_;
    SignalNames names_;
};

}  // namespace talvo::ui::editor
