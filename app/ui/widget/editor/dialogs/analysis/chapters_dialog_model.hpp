#pragma once
// The chapters tool's state: chapters of the programme from the timeline transcript, scene cuts or
// fixed intervals, retitled by the user, then marked as guides, embedded in a file or saved as a
// list.
#include <memory>
#include <string>
#include <vector>

#include "bloc/editor/auto_chapters.hpp"
#include "bloc/editor/transcript_records.hpp"
#include "ui/support/analysis_services.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog_model.hpp"

namespace talvo::bloc::editor {
class TimelineCubit;
}
namespace talvo::ui::support {
class FilePicker;
class MessageBar;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

namespace detail {
enum class ChSource { transcript, scenes, intervals };
}

// A title as it may stand on one line of the list and in a guide: control characters (line
// breaks among them) become spaces, surrounding white space goes.
std::string cleanChapterTitle(std::string_view title);
// The chosen list path with ".txt" unless it ends so already, in any case.
std::string withTxtExtension(std::string path);

struct ChaptersPorts {
    support::FilePicker& files;
    support::MessageBar& messages;
};

class ChaptersModel : public AnalysisTool {
public:
    ChaptersModel(bloc::editor::TimelineCubit& timeline, std::vector<bloc::editor::TranscriptSegment> transcript,
                  support::AnalysisServices services, ChaptersPorts ports);

    detail::ChSource source;
    double minLength = 45;  // 15 .. 300 s
    double gap = 1.5;       // 0.5 .. 5 s
    double interval = 3;    // 0.5 .. 10 min
    bool busy = false;
    std::vector<bloc::editor::Chapter> chapters;
    std::vector<std::string> titles;  // the title fields' texts, one per chapter

    bool hasTranscript() const { return !transcript_.empty(); }
    // Choosing the transcript without one does nothing.
    void choose(detail::ChSource source);
    pyrane::core::Task<> generate();
    // The chapters with the titles as edited.
    std::vector<bloc::editor::Chapter> edited() const;
    void mark();
    pyrane::core::Task<> embed();
    pyrane::core::Task<> exportList();
    void back();

    static std::string intervalText(double minutes);
    static std::string minLengthText(double seconds);
    static std::string gapText(double seconds);

private:
    void show(std::vector<bloc::editor::Chapter> made);

    bloc::editor::TimelineCubit& timeline_;
    std::vector<bloc::editor::TranscriptSegment> transcript_;
    support::AnalysisServices services_;
    ChaptersPorts ports_;
    std::shared_ptr<media::SceneDetectService> detector_;
};

}  // namespace talvo::ui::editor
