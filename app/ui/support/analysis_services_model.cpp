/*
 * Supplies the default chapter embedding entry, which hands the path, the moved chapters and the
 * total to the media service and returns its task.
 */
#include "ui/support/analysis_services.hpp"

#include "service/media/timecode_service.hpp"

namespace talvo::ui::support {

std::function<pyrane::core::Task<bool>(const std::string&, std::vector<bloc::editor::Chapter>, double)>
AnalysisServices::defaultEmbedChapters() {
    return [](const std::string& path, std::vector<bloc::editor::Chapter> chapters, double total) {
        return media::ChapterEmbedService::embed(path, std::move(chapters), total);
    };
}

}  // namespace talvo::ui::support
