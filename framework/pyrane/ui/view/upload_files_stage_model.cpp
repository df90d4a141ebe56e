/*
 * Decides which chosen files may be sent and holds the state of one upload at a time, without
 * touching any widget. probeFile reads the file system and returns a plain record; the checks,
 * size texts and messages are then worked out from that record and the step's limits, with no
 * further disk access. Probes are matched to files by position, so they must be taken from the
 * list as it currently stands. An upload runs through beginUpload, setProgress and then
 * uploadSucceeded or uploadFailed, both of which reset the progress through endUpload.
 */
#include "pyrane/ui/view/upload_files_stage_model.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pyrane/platform/localization.hpp"
#include "pyrane/util/log.hpp"
#include "pyrane/util/text.hpp"

namespace pyrane::ui {

namespace {

std::string shown(std::string_view key) { return util::capitalize(platform::tr(key)); }

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A limit of 0 or less means no limit, and a file exactly at the limit passes. A probe without a
// size is never too large.
bool tooLarge(const model::FileUploadIntentStep& step, const FileProbe& probe) {
    return step.maxFileSize > 0 && probe.size && *probe.size > step.maxFileSize;
}

// An empty set of allowed types admits everything. A file whose type cannot be determined also
// passes, so the refusal message always has a type to name.
bool typeRefused(const model::FileUploadIntentStep& step, const SelectedFile& file) {
    if (step.allowedMediaTypes.empty()) return false;
    // A file chosen in the dialog declares nothing: its extension stands for its type.
    auto type = UploadFilesStageModel::mediaTypeOf(file);
    return !type.empty() && !step.allowedMediaTypes.contains(type);
}

// A file that exists but is no regular file (a FIFO, a device, a folder) is never sent.
bool notRegular(const FileProbe& probe) { return probe.exists && !probe.regular; }

}  // namespace

std::string SelectedFile::name() const {
    // "/tmp/a.txt" gives "a.txt"; a path ending in "/" gives an empty name, which mediaTypeOf
    // checks for.
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileProbe probeFile(const std::string& path) {
    FileProbe probe;
    if (path.empty()) return probe;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd < 0) {
        // Any other failure, such as a lack of read permission, falls through to stat, which needs
        // no read access to the file itself. A missing path returns the default probe, with exists
        // false.
        if (errno == ENOENT) return probe;
        // Unreadable but present: what it is still decides whether it can be valid.
        if (::stat(path.c_str(), &st) != 0) return probe;
    } else if (::fstat(fd, &st) != 0) {
        ::close(fd);
        util::debugLog("Failed to get file size for " + SelectedFile{path, {}}.name());
        return probe;
    }
    // The descriptor is negative when stat filled the record instead, so there is nothing to
    // close.
    if (fd >= 0) ::close(fd);
    probe.exists = true;
    probe.regular = S_ISREG(st.st_mode);
    // The size stays empty for folders, FIFOs and devices, which makes _getFileSize fall back to
    // the name.
    if (probe.regular) probe.size = std::int64_t(st.st_size);
    return probe;
}

UploadFilesStageModel::UploadFilesStageModel(std::optional<model::FileUploadIntentStep> step, std::string intentId,
                                             std::string type)
    : step_(std::move(step)), intentId_(std::move(intentId)), type_(std::move(type)) {}

std::string UploadFilesStageModel::_formatBytes(std::int64_t bytes) {
    constexpr double kib = 1024.0, mib = kib * 1024, gib = mib * 1024;
    auto oneDecimal = [](double v, const char* unit) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f %s", v, unit);
        return std::string(buf);
    };
    // The unit is chosen from the exact byte count before rounding: 1536 becomes "1.5 KB", while
    // 1048575 is still below the MB step and rounds up to "1024.0 KB".
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1048576) return oneDecimal(double(bytes) / kib, "KB");
    if (bytes < 1073741824) return oneDecimal(double(bytes) / mib, "MB");
    return oneDecimal(double(bytes) / gib, "GB");
}

std::optional<std::string> UploadFilesStageModel::_mimeToExtension(std::string_view mimeType) {
    static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
        {"image/jpeg", "jpg"},
        {"image/png", "png"},
        {"image/gif", "gif"},
        {"application/pdf", "pdf"},
        {"text/plain", "txt"},
        {"application/msword", "doc"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
    };
    for (const auto& [type, ext] : kTable)
        if (type == mimeType) return std::string(ext);
    return std::nullopt;
}

std::string UploadFilesStageModel::mediaTypeOf(const SelectedFile& file) {
    if (file.mimeType) return *file.mimeType;
    // From the name alone: an empty buffer would read as a file of zero size.
    auto name = file.name();
    if (name.empty()) return {};
    gboolean uncertain = FALSE;
    // With no data passed, GLib judges by the name alone. The result is a platform content type,
    // not necessarily a media type, hence the conversion below; both strings are owned here and
    // must be freed with g_free.
    gchar* guessed = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    std::string out;
    if (guessed && !g_content_type_is_unknown(guessed))
        if (gchar* mime = g_content_type_get_mime_type(guessed)) {
            out = mime;
            g_free(mime);
        }
    g_free(guessed);
    return out;
}

bool UploadFilesStageModel::_isImageFile(const SelectedFile& file) { return startsWith(mediaTypeOf(file), "image/"); }

FileIcon UploadFilesStageModel::_getFileIcon(const SelectedFile& file) {
    auto type = mediaTypeOf(file);
    if (startsWith(type, "image/")) return FileIcon::picture;
    if (startsWith(type, "video/")) return FileIcon::video;
    if (startsWith(type, "audio/")) return FileIcon::audio;
    if (type.find("pdf") != std::string::npos) return FileIcon::pdf;
    // These are substring tests, so "application/msword" matches through "word" and OpenDocument
    // types through "document". They come after the prefix tests, which take precedence.
    if (type.find("word") != std::string::npos || type.find("document") != std::string::npos)
        return FileIcon::document;
    return FileIcon::generic;
}

std::optional<std::vector<std::string>> UploadFilesStageModel::filters() const {
    // No value means no filter at all, which differs from an empty list, where types are
    // restricted but none has a known extension.
    if (!step_ || step_->allowedMediaTypes.empty()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& type : step_->allowedMediaTypes.items)
        if (auto ext = _mimeToExtension(type)) out.push_back(*ext);
    return out;
}

bool UploadFilesStageModel::_validateFile(const SelectedFile& file, const FileProbe& probe) const {
    // A file removed or renamed since it was picked cannot be sent; the others still can.
    if (!probe.exists || notRegular(probe)) return false;
    if (!step_) return true;
    return !tooLarge(*step_, probe) && !typeRefused(*step_, file);
}

// Tests in the same order as _validateFile, so the message names the first rule that failed.
// Reading the size relies on tooLarge being true only when there is one. The last text is a
// fallback that itemData does not reach, since it asks only about invalid files.
std::string UploadFilesStageModel::_getValidationError(const SelectedFile& file, const FileProbe& probe) const {
    if (!probe.exists) return shown("file-not-found");
    if (notRegular(probe)) return shown("not-a-regular-file");
    if (!step_) return {};
    if (tooLarge(*step_, probe))
        return shown("file-size-too-large") + " (" + _formatBytes(*probe.size) + " / " + _formatBytes(step_->maxFileSize) +
               ")";
    if (typeRefused(*step_, file)) return platform::tr("file-type-not-allowed") + ": " + mediaTypeOf(file);
    return shown("file-validation-failed");
}

std::string UploadFilesStageModel::_getFileSize(const SelectedFile& file, const FileProbe& probe) {
    return probe.size ? _formatBytes(*probe.size) : file.name();
}

FileItemData UploadFilesStageModel::itemData(const SelectedFile& file, const FileProbe& probe) const {
    FileItemData data;
    data.valid = _validateFile(file, probe);
    data.sizeText = _getFileSize(file, probe);
    if (!data.valid) data.message = _getValidationError(file, probe);
    return data;
}

// Together with otherPositions this splits the list in two, each file landing in exactly one of
// them. The positions go stale once a file is removed.
std::vector<std::size_t> UploadFilesStageModel::imagePositions() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (_isImageFile(files_[i])) out.push_back(i);
    return out;
}

std::vector<std::size_t> UploadFilesStageModel::otherPositions() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (!_isImageFile(files_[i])) out.push_back(i);
    return out;
}

std::string UploadFilesStageModel::percentText() const {
    // Halves round away from zero, so 0.375 shows as "38%".
    return std::to_string(int(std::lround(progress_ * 100))) + "%";
}

void UploadFilesStageModel::addFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // Paths are appended without looking for duplicates, and with no declared type, so mediaTypeOf
    // guesses from the name.
    for (const auto& p : paths) files_.push_back({p, std::nullopt});
    error_.reset();
}

void UploadFilesStageModel::pickFailed(const std::string& why) { error_ = shown("failed-to-select-files") + ": " + why; }

void UploadFilesStageModel::_removeFile(std::size_t position) {
    // Later files move down by one, so probes taken before the removal no longer line up. A
    // position past the end removes nothing, but the error is still cleared.
    if (position < files_.size()) files_.erase(files_.begin() + std::ptrdiff_t(position));
    error_.reset();
}

std::vector<SelectedFile> UploadFilesStageModel::validFiles(const std::vector<FileProbe>& probes) const {
    std::vector<SelectedFile> out;
    // Stops at the shorter of the two lists, so a file without a probe is left out rather than
    // sent unchecked.
    for (std::size_t i = 0; i < files_.size() && i < probes.size(); ++i)
        if (_validateFile(files_[i], probes[i])) out.push_back(files_[i]);
    return out;
}

bool UploadFilesStageModel::beginUpload(const std::vector<SelectedFile>& valid) {
    // Refusing here leaves the list and the upload state as they were; only the error changes.
    if (valid.empty()) {
        error_ = shown("no-valid-files-to-upload");
        return false;
    }
    uploading_ = true;
    progress_ = 0;
    progressKnown_ = false;
    error_.reset();
    return true;
}

void UploadFilesStageModel::setProgress(std::int64_t sent, std::int64_t total) {
    progressKnown_ = total > 0;
    // 50 of 200 gives 0.25, and a sent count above the total is held at 1. The total is tested
    // first, so there is no division by zero.
    progress_ = progressKnown_ ? std::clamp(double(sent) / double(total), 0.0, 1.0) : 0.0;
    if (std::isnan(progress_)) progress_ = 0;
}

// Leaves the error and the list alone, so each caller decides what becomes of them.
void UploadFilesStageModel::endUpload() {
    uploading_ = false;
    progress_ = 0;
    progressKnown_ = false;
}

void UploadFilesStageModel::uploadSucceeded() {
    endUpload();
    // Files that failed the checks and were not part of the upload are dropped as well.
    files_.clear();
}

void UploadFilesStageModel::uploadFailed(const std::string& why) {
    endUpload();
    // The list is kept, so the same files can be tried again; the next beginUpload with valid
    // files clears this message.
    error_ = shown("upload-failed") + ": " + why;
}

}  // namespace pyrane::ui
