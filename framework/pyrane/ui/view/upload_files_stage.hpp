#pragma once
// The page of a "file-upload" step: the user picks local files, sees each one checked against the
// step's limits, uploads the valid ones as assets of the intent and is led to the next step.
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyrane/core/provider.hpp"
#include "pyrane/service/resources.hpp"
#include "pyrane/ui/view/stage_parts.hpp"
#include "pyrane/ui/view/upload_files_stage_model.hpp"

namespace pyrane::ui {

class UploadFilesStageView : public Gtk::Box {
public:
    UploadFilesStageView(const core::Context& parent, std::optional<model::FileUploadIntentStep> step,
                         std::string intentId, std::string type);
    ~UploadFilesStageView() override;

    const core::Context& context() const { return context_; }
    const UploadFilesStageModel& model() const { return model_; }
    // Null until the assets service is resolved (and without a step).
    Gtk::Button* selectButton() { return select_; }
    Gtk::Button* uploadButton() { return upload_; }
    StageErrorBox* errorBox() { return error_; }
    // True once every entry's checks have been computed for the current list.
    bool entriesComputed() const { return computed_; }
    // The number of thumbnails whose picture (or broken mark) is in place.
    int thumbnailsSettled() const { return thumbnailsSettled_; }

    void _pickFiles();
    void _uploadFiles();
    void _removeFile(std::size_t position);

private:
    Gtk::Widget* content(const std::shared_ptr<service::AssetsService>& assets);
    void refresh();
    void probeEntries();
    Gtk::Widget* thumbnail(std::size_t position, int cell);
    Gtk::Widget* entry(std::size_t position, const std::optional<FileProbe>& probe);
    Gtk::Widget* header(const std::string& key, std::size_t count);
    void showProgress();

    core::Context context_;
    UploadFilesStageModel model_;
    std::shared_ptr<service::AssetsService> assets_;
    std::unique_ptr<WidthLayout> layout_;
    int columnWidth_ = 800;  // the content's width, from the window's
    Gtk::Box* column_ = nullptr;
    Gtk::Box* dynamic_ = nullptr;
    Gtk::Button* select_ = nullptr;
    Gtk::Label* selectLabel_ = nullptr;
    Gtk::Button* upload_ = nullptr;
    StageErrorBox* error_ = nullptr;
    Gtk::ProgressBar* progressBar_ = nullptr;
    Gtk::Label* percent_ = nullptr;
    std::vector<FileProbe> probes_;  // of the list as last computed
    unsigned generation_ = 0;        // bumped by every change of the list
    bool computed_ = false;
    int thumbnailsSettled_ = 0;
};

}  // namespace pyrane::ui
