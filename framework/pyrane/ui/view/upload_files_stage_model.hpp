#pragma once
// The upload stage without the toolkit: the chosen files, their checks against the step's limits,
// the texts the entries show and the upload's progress.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pyrane/model/records.hpp"

namespace pyrane::ui {

// A chosen file: its path and the media type it was declared with (none from the file dialog).
struct SelectedFile {
    std::string path;
    std::optional<std::string> mimeType;
    // The text after the last "/".
    std::string name() const;
};

// What the file system says of a path, read with one open and fstat (off the UI thread).
struct FileProbe {
    bool exists = false;
    bool regular = false;
    std::optional<std::int64_t> size;  // regular files only
};
// Never blocks: FIFOs and devices are opened without waiting and only looked at.
FileProbe probeFile(const std::string& path);

enum class FileIcon { picture, video, audio, pdf, document, generic };

// What one entry shows once computed.
struct FileItemData {
    bool valid = true;
    std::string sizeText;
    std::string message;  // shown only when the file is invalid
};

class UploadFilesStageModel {
public:
    UploadFilesStageModel(std::optional<model::FileUploadIntentStep> step, std::string intentId, std::string type);

    const std::optional<model::FileUploadIntentStep>& step() const { return step_; }
    const std::string& intentId() const { return intentId_; }
    const std::string& type() const { return type_; }

    // "1023 B", "1.0 KB", "1024.0 KB", "1.0 MB", "1.0 GB": steps of 1024, one decimal.
    static std::string _formatBytes(std::int64_t bytes);
    // The extension of the table's media types; none for any other type.
    static std::optional<std::string> _mimeToExtension(std::string_view mimeType);
    // The declared type, else the one guessed from the name's extension; empty when neither.
    static std::string mediaTypeOf(const SelectedFile& file);
    static bool _isImageFile(const SelectedFile& file);
    static FileIcon _getFileIcon(const SelectedFile& file);

    // The dialog's extension filter: none without a step or allowed types; else the allowed types'
    // extensions in the set's order (types without one dropped, so possibly an empty list).
    std::optional<std::vector<std::string>> filters() const;

    // The step's rules for a file with what the probe found. Only regular files that exist can be
    // valid, with or without a step.
    bool _validateFile(const SelectedFile& file, const FileProbe& probe) const;
    // The message of an invalid file; `tr` translates keys (texts are capitalised by the caller).
    std::string _getValidationError(const SelectedFile& file, const FileProbe& probe) const;
    // The size text, or the file's name when the size is unknown.
    static std::string _getFileSize(const SelectedFile& file, const FileProbe& probe);
    FileItemData itemData(const SelectedFile& file, const FileProbe& probe) const;

    // The page's state.
    const std::vector<SelectedFile>& files() const { return files_; }
    bool uploading() const { return uploading_; }
    double progress() const { return progress_; }
    bool progressKnown() const { return progressKnown_; }
    const std::optional<std::string>& error() const { return error_; }
    // Images first in the showcase, the rest in the list: positions in files(), in list order.
    std::vector<std::size_t> imagePositions() const;
    std::vector<std::size_t> otherPositions() const;
    // "37%": the progress times 100 to the nearest whole number.
    std::string percentText() const;

    void addFiles(const std::vector<std::string>& paths);  // clears the error when any is added
    void pickFailed(const std::string& why);
    void _removeFile(std::size_t position);  // clears the error
    void clearError() { error_.reset(); }
    // The valid files, in list order, for the probes taken of files() (same order).
    std::vector<SelectedFile> validFiles(const std::vector<FileProbe>& probes) const;
    // Starts an upload of `valid`; false (with "no-valid-files-to-upload") when there is none.
    bool beginUpload(const std::vector<SelectedFile>& valid);
    // sent / total clamped to 0..1; a total of 0 or less is not known yet and shows 0.
    void setProgress(std::int64_t sent, std::int64_t total);
    void uploadSucceeded();                       // empties the whole list
    void uploadFailed(const std::string& why);   // keeps the list

private:
    void endUpload();

    std::optional<model::FileUploadIntentStep> step_;
    std::string intentId_, type_;
    std::vector<SelectedFile> files_;
    bool uploading_ = false;
    double progress_ = 0;
    bool progressKnown_ = false;
    std::optional<std::string> error_;
};

}  // namespace pyrane::ui
