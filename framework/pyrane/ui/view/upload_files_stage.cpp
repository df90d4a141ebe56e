/*
 * Lets the user pick files, shows them as thumbnails or list entries and uploads the valid ones.
 * The model holds files, errors and progress; after a change refresh() throws the variable part of
 * the page away and rebuilds it from the model. Reading, decoding and probing run on a worker, and
 * their results are applied only if the page lives and generation_ still matches, because an older
 * result refers to deleted widgets. A finished upload shows a message and moves to the next step.
 */
#include "pyrane/ui/view/upload_files_stage.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pyrane/core/errors.hpp"
#include "pyrane/platform/plugins.hpp"
#include "pyrane/ui/layers/page_layers.hpp"
#include "pyrane/ui/picture_cache.hpp"
#include "pyrane/ui/view/intent_step_navigator.hpp"
#include "pyrane/ui/widget/info.hpp"
#include "pyrane/ui/widgets.hpp"
#include "pyrane/util/log.hpp"

namespace pyrane::ui {

namespace {

constexpr int kGap = 12;
constexpr int kColumnWidth = 800;
// Equals the border that StageColumn sets on its column; the width calculation in content() is
// right only while the two agree.
constexpr int kColumnBorder = 16;

const char* iconName(FileIcon icon) {
    switch (icon) {
        case FileIcon::picture: return "image-x-generic-symbolic";
        case FileIcon::video: return "video-x-generic-symbolic";
        case FileIcon::audio: return "audio-x-generic-symbolic";
        case FileIcon::pdf: return "x-office-document-symbolic";
        case FileIcon::document: return "x-office-document-symbolic";
        case FileIcon::generic: return "text-x-generic-symbolic";
    }
    return "text-x-generic-symbolic";
}

// The text ends in an ellipsis when it does not fit. GTK honours the line limit only on a label
// that both wraps and ellipsizes, so wrapping is switched on with it.
Gtk::Label* oneLine(const std::string& text, int lines = 1) {
    auto* l = Gtk::manage(new Gtk::Label());
    l->set_text(text);
    l->set_xalign(0);
    l->set_ellipsize(Pango::ELLIPSIZE_END);
    if (lines > 1) {
        l->set_line_wrap(true);
        l->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
        l->set_lines(lines);
    }
    return l;
}

// Gives one probe per path in the same order, so callers can use a file's position as the index.
std::vector<FileProbe> probeAll(const std::vector<std::string>& paths) {
    std::vector<FileProbe> out;
    for (const auto& p : paths) out.push_back(probeFile(p));
    return out;
}

// A thumbnail's picture, read and decoded at cell size on a worker; only regular files, and no
// more than a picture may weigh.
Pixbuf readThumbnail(const std::string& path, int cell) {
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. Such files do open here and are turned down by
    // the type check below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st {};
    std::string bytes;
    // Type and size are taken from the open descriptor, so they describe the very file that is
    // read, and the limit is tested before memory is reserved.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= kMaxPictureBytes) {
        bytes.resize(std::size_t(st.st_size));
        std::size_t got = 0;
        // One read may return fewer bytes than asked for, so it repeats until the buffer is full,
        // and an interrupted call is tried again.
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        // Cuts the buffer to what arrived: if a file of 1000 bytes shrinks to 600 before it is
        // read, 600 bytes go to the decoder and not 400 zeros after them.
        bytes.resize(got);
    }
    ::close(fd);
    if (bytes.empty()) return nullptr;
    return decodePictureNow(bytes, cell, cell);
}

// The message of a file that cannot be sent: one line, italic.
Gtk::Label* warningLine(const std::string& message) {
    auto* warning = oneLine(message);
    Pango::AttrList attrs;
    auto italic = Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC);
    attrs.insert(italic);
    warning->set_attributes(attrs);
    return warning;
}

// Searches depth first, starting with the root itself, and returns the first match or null.
Gtk::Widget* findNamed(Gtk::Widget& root, const std::string& name) {
    if (root.get_name() == name) return &root;
    if (auto* box = dynamic_cast<Gtk::Container*>(&root))
        for (auto* child : box->get_children())
            if (auto* found = findNamed(*child, name)) return found;
    return nullptr;
}

}  // namespace

UploadFilesStageView::UploadFilesStageView(const core::Context& parent,
                                           std::optional<model::FileUploadIntentStep> step, std::string intentId,
                                           std::string type)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(&parent),
      model_(std::move(step), std::move(intentId), std::move(type)) {
    get_style_context()->add_class("pyrane-page");
    set_name("upload-files-page");
    if (!model_.step()) {
        // Without its step the page cannot check anything: it says so and offers nothing else.
        auto* text = makeLabel("upload-step-configuration-missing");
        text->get_style_context()->add_class("pyrane-error");
        text->set_name("upload-step-missing");
        auto* card = makeStageCard(*text);
        card->set_halign(Gtk::ALIGN_CENTER);
        card->set_valign(Gtk::ALIGN_CENTER);
        pack_start(*card, true, true);
        show_all();
        return;
    }
    // content() runs once the assets service is there. Until then dynamic_ is unset, and refresh()
    // returns at once.
    auto* body = Gtk::manage(new DependencyBuilder<service::AssetsService>(
        context_, [this](const core::Context&, const std::shared_ptr<service::AssetsService>& assets) {
            return content(assets);
        }));
    pack_start(*body, true, true);
    show_all();
}

// Tells the coroutines still waiting that the page is gone, while its members still exist.
UploadFilesStageView::~UploadFilesStageView() { context_.unmount(); }

// Creates the parts that stay for the life of the page: title, error box, select button and the
// empty dynamic_ box. refresh() uses the last three, so it is called after they are built.
Gtk::Widget* UploadFilesStageView::content(const std::shared_ptr<service::AssetsService>& assets) {
    assets_ = assets;
    auto* scroller = Gtk::manage(new StageColumn(24, kColumnWidth));
    column_ = &scroller->column();
    column_->pack_start(*Gtk::manage(new StageTitle(stageText("upload-files"))), false, false);
    error_ = Gtk::manage(new StageErrorBox([this] {
        // The model is cleared as well as the box, since the next refresh() would otherwise show
        // the same error again.
        model_.clearError();
        error_->setMessage(std::nullopt);
    }));
    column_->pack_start(*error_, false, false);
    select_ = Gtk::manage(new Gtk::Button());
    select_->set_name("select-files");
    select_->set_size_request(-1, 48);
    select_->get_style_context()->add_class("suggested-action");
    auto* inner = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    inner->set_halign(Gtk::ALIGN_CENTER);
    selectLabel_ = Gtk::manage(new Gtk::Label());
    inner->pack_start(*selectLabel_, false, false);
    select_->add(*inner);
    select_->signal_clicked().connect([this] { _pickFiles(); });
    column_->pack_start(*select_, false, false);
    dynamic_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 24));
    column_->pack_start(*dynamic_, false, false);
    layout_ = std::make_unique<WidthLayout>(*scroller, WidthLayout::Source::window, [this](int windowWidth) {
        // A window of 1000 gives min(800, 968) = 800 and one of 600 gives 568. From 832 upwards
        // the result stays 800, so further widening rebuilds nothing.
        int width = std::min(kColumnWidth, windowWidth - 2 * kColumnBorder);
        if (width == columnWidth_) return;
        columnWidth_ = width;
        // Only the thumbnails depend on the width. Without pictures the new width is just stored
        // for the next rebuild.
        if (!model_.imagePositions().empty()) refresh();
    });
    refresh();
    return scroller;
}

Gtk::Widget* UploadFilesStageView::header(const std::string& key, std::size_t count) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    auto* title = makeLabel(key);
    Pango::AttrList attrs;
    auto bold = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
    attrs.insert(bold);
    title->set_attributes(attrs);
    row->pack_start(*title, false, false);
    auto* badge = Gtk::manage(new Gtk::Label(std::to_string(count)));
    badge->get_style_context()->add_class("pyrane-stage-badge");
    badge->set_name(key + "-count");
    row->pack_start(*badge, false, false);
    return row;
}

// Brings the page in line with the model. It has to follow each change of the file list or of the
// upload state, since rows and buttons carry positions and states from the moment they were built.
void UploadFilesStageView::refresh() {
    if (!dynamic_) return;
    // Raised before the old widgets go: coroutines started for them compare the number on their
    // return and stop, instead of writing into a deleted holder.
    ++generation_;
    computed_ = false;
    thumbnailsSettled_ = 0;
    // These three point into the blocks deleted below. The progress callback and _uploadFiles()
    // test them for null, so they must not keep old addresses.
    upload_ = nullptr;
    progressBar_ = nullptr;
    percent_ = nullptr;
    error_->setMessage(model_.error());
    bool any = !model_.files().empty();
    selectLabel_->set_text(stageText(any ? "add-more-files" : "select-files"));
    select_->set_sensitive(!model_.uploading());
    // Managed blocks that leave their container are this page's to delete.
    for (auto* child : dynamic_->get_children()) {
        dynamic_->remove(*child);
        delete child;
    }
    if (any) {
        auto images = model_.imagePositions();
        if (!images.empty()) {
            auto* showcase = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, kGap));
            showcase->set_name("image-showcase");
            showcase->pack_start(*header("image-showcase", images.size()), false, false);
            auto* grid = Gtk::manage(new Gtk::Grid());
            grid->set_column_spacing(kGap);
            grid->set_row_spacing(kGap);
            // Three cells and two gaps share the column: 800 gives (800 - 24) / 3 = 258, and 568
            // gives 181. The floor of 48 also covers a width that is not known yet.
            int cell = std::max(48, (columnWidth_ - 2 * kGap) / 3);
            // Fills the grid row by row: the fifth picture, i = 4, goes to column 1 of row 1.
            for (std::size_t i = 0; i < images.size(); ++i)
                grid->attach(*thumbnail(images[i], cell), int(i % 3), int(i / 3));
            // The cells follow the window's width; meanwhile they never hold the window wider.
            auto* room = Gtk::manage(new Gtk::ScrolledWindow());
            // EXTERNAL allows the grid to be wider than its room without showing a scrollbar, so
            // the grid's width does not become the window's minimum.
            room->set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
            room->set_propagate_natural_width(true);
            room->add(*grid);
            showcase->pack_start(*room, false, false);
            dynamic_->pack_start(*showcase, false, false);
        }
    }
    auto others = model_.otherPositions();
    auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    list->set_name("selected-files");
    if (any && !others.empty()) {
        list->pack_start(*header("other-files", others.size()), false, false);
        // Built without a probe, so each entry starts as a placeholder with a spinner that
        // probeEntries() later replaces.
        for (auto position : others) list->pack_start(*entry(position, std::nullopt), false, false);
    }
    // During an upload there is no button at all, and upload_ stays null.
    if (any && !model_.uploading()) {
        upload_ = Gtk::manage(new TallButton("upload-files", false));
        upload_->set_name("upload-files");
        upload_->signal_clicked().connect([this] { _uploadFiles(); });
        list->pack_start(*upload_, false, false);
    }
    dynamic_->pack_start(*list, false, false);
    if (model_.uploading()) showProgress();
    dynamic_->show_all();
    // Comes last because it finds the cells and entries just built by their names.
    probeEntries();
}

// Starts text and bar from the model's present values, so a rebuild in the middle of an upload
// goes on from where it was.
void UploadFilesStageView::showProgress() {
    auto* card = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    card->set_name("upload-progress");
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    row->pack_start(*Gtk::manage(new AppProgressIndicator(28)), false, false);
    row->pack_start(*makeLabel("uploading-progress"), false, false);
    percent_ = Gtk::manage(new Gtk::Label());
    percent_->set_name("upload-percent");
    row->pack_end(*percent_, false, false);
    card->pack_start(*row, false, false);
    progressBar_ = Gtk::manage(new Gtk::ProgressBar());
    card->pack_start(*progressBar_, false, false);
    auto* frame = Gtk::manage(new Gtk::Frame());
    frame->set_shadow_type(Gtk::SHADOW_NONE);
    frame->get_style_context()->add_class("pyrane-stage-card");
    frame->add(*card);
    dynamic_->pack_start(*frame, false, false);
    percent_->set_text(model_.percentText());
    progressBar_->set_fraction(model_.progress());
}

// Makes one list entry in either of two forms: a placeholder without a probe, or the checked row
// with icon, size and reason. Both carry the same name, built from the file's position in
// model_.files() and not from its place in the list, so that probeEntries() can find the file
// again.
Gtk::Widget* UploadFilesStageView::entry(std::size_t position, const std::optional<FileProbe>& probe) {
    const auto& file = model_.files()[position];
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    row->set_name("file-entry-" + std::to_string(position));
    if (!probe) {
        auto* spinner = Gtk::manage(new Gtk::Spinner());
        spinner->start();
        row->pack_start(*spinner, false, false);
        row->pack_start(*oneLine(file.name()), true, true);
        row->get_style_context()->add_class("pyrane-stage-file-valid");
        return row;
    }
    // The first file takes 200 ms and the one at position 3 takes 350 ms. Only the checked row is
    // animated, not the placeholder.
    enterWidget(*row, 0, 200 + 50 * int(position), 20);  // later entries take longer
    auto data = model_.itemData(file, *probe);
    row->get_style_context()->add_class(data.valid ? "pyrane-stage-file-valid" : "pyrane-stage-file-invalid");
    auto* icon = Gtk::manage(new Gtk::Image());
    icon->set_from_icon_name(iconName(UploadFilesStageModel::_getFileIcon(file)), Gtk::ICON_SIZE_DND);
    icon->get_style_context()->add_class(data.valid ? "pyrane-stage-ok" : "pyrane-error");
    row->pack_start(*icon, false, false);
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    texts->pack_start(*oneLine(file.name(), 2), false, false);
    auto* size = oneLine(data.sizeText);
    size->get_style_context()->add_class("pyrane-hint");
    texts->pack_start(*size, false, false);
    if (!data.valid && !data.message.empty()) {
        auto* warning = warningLine(data.message);
        warning->set_name("file-message");
        warning->get_style_context()->add_class("pyrane-error");
        texts->pack_start(*warning, false, false);
    }
    row->pack_start(*texts, true, true);
    if (!model_.uploading()) {
        auto* remove = Gtk::manage(new Gtk::Button());
        remove->set_name("remove-file");
        remove->set_relief(Gtk::RELIEF_NONE);
        remove->set_tooltip_text(stageText("remove-file"));
        remove->add(*Gtk::manage(new Gtk::Image("window-close-symbolic", Gtk::ICON_SIZE_BUTTON)));
        // The captured position holds because a removal rebuilds the rows with new positions.
        remove->signal_clicked().connect([this, position] { _removeFile(position); });
        row->pack_end(*remove, false, false);
    }
    return row;
}

// Returns the cell at once with a spinner in holder; the picture replaces it when the worker is
// done. The remove button and the name lie over the holder and are not affected by that swap.
Gtk::Widget* UploadFilesStageView::thumbnail(std::size_t position, int cell) {
    const auto& file = model_.files()[position];
    auto* overlay = Gtk::manage(new Gtk::Overlay());
    overlay->set_name("thumbnail-" + std::to_string(position));
    overlay->set_size_request(cell, cell);
    enterWidget(*overlay, 0, 200 + 50 * int(position));
    overlay->set_halign(Gtk::ALIGN_START);
    overlay->set_valign(Gtk::ALIGN_START);
    auto* holder = Gtk::manage(new Gtk::Box());
    auto* spinner = Gtk::manage(new Gtk::Spinner());
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->set_valign(Gtk::ALIGN_CENTER);
    spinner->start();
    holder->pack_start(*spinner, true, true);
    overlay->add(*holder);
    auto* remove = Gtk::manage(new Gtk::Button());
    remove->set_name("remove-file");
    remove->set_tooltip_text(stageText("remove-file"));
    remove->add(*Gtk::manage(new Gtk::Image("window-close-symbolic", Gtk::ICON_SIZE_BUTTON)));
    remove->set_halign(Gtk::ALIGN_END);
    remove->set_valign(Gtk::ALIGN_START);
    remove->set_margin_top(6);
    remove->set_margin_end(6);
    remove->set_sensitive(!model_.uploading());
    remove->signal_clicked().connect([this, position] { _removeFile(position); });
    overlay->add_overlay(*remove);
    auto* band = oneLine(file.name());  // the name as it is, not capitalised
    band->get_style_context()->add_class("pyrane-stage-band");
    band->set_valign(Gtk::ALIGN_END);
    band->set_halign(Gtk::ALIGN_FILL);
    overlay->add_overlay(*band);
    // A lambda without captures: its parameters live in the coroutine, whereas captures would
    // vanish with the closure at the end of the statement. holder is a plain pointer and is
    // touched only after the generation check.
    [](UploadFilesStageView* self, std::weak_ptr<bool> alive, unsigned generation, Gtk::Box* holder,
       std::string path, int cell) -> core::Task<void> {
        Pixbuf picture;
        try {
            auto reading = core::runInBackground([path, cell] { return readThumbnail(path, cell); });
            picture = co_await reading;
        } catch (const std::exception&) {
            // A failed read and a failed decode both end as a null picture, which shows the broken
            // image instead of leaving the spinner.
            picture = nullptr;
        }
        if (!picture) util::debugLog("Failed to read image bytes for " + SelectedFile{path, {}}.name());
        auto still = alive.lock();
        if (!still || !*still || generation != self->generation_) co_return;
        for (auto* child : holder->get_children()) holder->remove(*child);
        // The wrapper takes a reference of its own, because picture gives up its reference when
        // the coroutine ends.
        Gtk::Image* image = picture ? Gtk::manage(new Gtk::Image(Glib::wrap(picture.get(), true)))
                                    : Gtk::manage(new Gtk::Image("image-missing", Gtk::ICON_SIZE_DIALOG));
        image->set_name(picture ? "thumbnail-picture" : "thumbnail-broken");
        holder->pack_start(*image, true, true);
        image->show();
        // Counts broken pictures too, so the number reaches that of the thumbnails once each has
        // been dealt with.
        ++self->thumbnailsSettled_;
    }(this, context_.liveness(), generation_, holder, file.path, cell);
    return overlay;
}

// Probes the files on a worker and then updates the widgets in place: invalid pictures get a
// message on their cell, and list entries are exchanged for checked ones. A full refresh() here
// would raise the generation and start the probing again without end.
void UploadFilesStageView::probeEntries() {
    std::vector<std::string> paths;
    for (const auto& f : model_.files()) paths.push_back(f.path);
    [](UploadFilesStageView* self, std::weak_ptr<bool> alive, unsigned generation,
       std::vector<std::string> paths) -> core::Task<void> {
        auto probing = core::runInBackground([paths] { return probeAll(paths); });
        auto probes = co_await probing;
        auto still = alive.lock();
        // The equal generation also means the page was not rebuilt meanwhile, so the positions in
        // the probes still fit the model's files.
        if (!still || !*still || generation != self->generation_) co_return;
        self->probes_ = std::move(probes);
        // A picture that cannot be sent says why on its cell, as a list entry does.
        for (auto position : self->model_.imagePositions()) {
            auto data = self->model_.itemData(self->model_.files()[position], self->probes_.at(position));
            auto* cell = dynamic_cast<Gtk::Overlay*>(findNamed(*self->dynamic_, "thumbnail-" + std::to_string(position)));
            if (data.valid || !cell) continue;
            cell->get_style_context()->add_class("pyrane-stage-file-invalid");
            auto* warning = warningLine(data.message);
            warning->set_name("thumbnail-message");
            warning->get_style_context()->add_class("pyrane-stage-band");
            warning->set_valign(Gtk::ALIGN_CENTER);
            warning->set_halign(Gtk::ALIGN_FILL);
            cell->add_overlay(*warning);
            // Needed because the page's show_all() ran before this label existed.
            warning->show();
        }
        // The entries get their checks in place of their spinners.
        for (auto* child : self->dynamic_->get_children()) {
            if (child->get_name() != "selected-files") continue;
            auto* list = static_cast<Gtk::Box*>(child);
            for (auto* row : list->get_children()) {
                auto name = std::string(row->get_name());
                // The list also holds the header and the upload button, which are left alone.
                if (name.rfind("file-entry-", 0) != 0) continue;
                // The prefix has 11 characters, so "file-entry-7" yields 7.
                auto position = std::size_t(std::stoul(name.substr(11)));
                auto* computed = self->entry(position, self->probes_.at(position));
                // The row's place is counted before it is removed, since pack_start() appends at
                // the end. With a header at 0, the second entry has index 2 and is moved back
                // there, ahead of the upload button.
                int index = 0;
                for (auto* c : list->get_children()) {
                    if (c == row) break;
                    ++index;
                }
                list->remove(*row);
                list->pack_start(*computed, false, false);
                list->reorder_child(*computed, index);
                computed->show_all();
            }
        }
        // Set after the last entry has been exchanged; refresh() clears it again.
        self->computed_ = true;
    }(this, context_.liveness(), generation_, std::move(paths));
}

// Opens the file picker and adds what was chosen. Unlike the probing, it checks liveness but not
// the generation: the paths go to the model and not to widgets that a rebuild may have replaced.
void UploadFilesStageView::_pickFiles() {
    if (model_.uploading()) return;
    [](UploadFilesStageView* self, std::weak_ptr<bool> alive, std::optional<std::vector<std::string>> filters)
        -> core::Task<void> {
        std::vector<std::string> paths;
        std::optional<std::string> failure;
        try {
            auto picking = platform::filePicker().pickFiles(stageText("select-files"), filters);
            paths = co_await picking;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        auto still = alive.lock();
        if (!still || !*still) co_return;
        // A picker failure goes into the model and is shown by the refresh below. A cancelled
        // choice leaves before it, so the thumbnails are not read again for nothing.
        if (failure) self->model_.pickFailed(*failure);
        else if (paths.empty()) co_return;  // cancelled: nothing changes
        else self->model_.addFiles(paths);
        self->refresh();
    }(this, context_.liveness(), model_.filters());
}

// Removal shifts the positions of later files, so the rebuild must follow at once.
void UploadFilesStageView::_removeFile(std::size_t position) {
    if (model_.uploading()) return;
    model_._removeFile(position);
    refresh();
}

// Probes the files again, uploads those that pass and reports the outcome. The page is used after
// a wait only once gone() has been asked; files and service are held by the coroutine itself.
void UploadFilesStageView::_uploadFiles() {
    if (model_.uploading() || !assets_) return;
    // Blocks a second press while the files are probed, because the model does not count as
    // uploading until beginUpload().
    if (upload_) upload_->set_sensitive(false);
    [](UploadFilesStageView* self, std::weak_ptr<bool> alive, std::vector<SelectedFile> files,
       std::shared_ptr<service::AssetsService> assets) -> core::Task<void> {
        auto gone = [&] {
            auto still = alive.lock();
            return !still || !*still;
        };
        std::vector<std::string> paths;
        for (const auto& f : files) paths.push_back(f.path);
        // Probes anew instead of using probes_, so each file is judged by its state at the press
        // and not when its row was built.
        auto probing = core::runInBackground([paths] { return probeAll(paths); });
        auto probes = co_await probing;
        if (gone()) co_return;
        std::vector<SelectedFile> valid;
        for (std::size_t i = 0; i < files.size(); ++i)
            if (self->model_._validateFile(files[i], probes[i])) valid.push_back(files[i]);
        // When the model refuses the start, the rebuild shows the error it holds and brings back
        // an upload button that can be pressed.
        if (!self->model_.beginUpload(valid)) {
            self->refresh();
            co_return;
        }
        // Created after the refusal above, so a refused start raises no layer. Its destructor
        // lowers the layer on the ways out that do not reach release().
        LoadingHold loading(self->context_);
        // Builds the page for the running upload: the progress card appears, and the select and
        // remove buttons are blocked or left out. It also sets percent_ and progressBar_ for the
        // callback below.
        self->refresh();
        std::vector<service::AssetFile> upload;
        for (const auto& f : valid) upload.push_back({f.path, std::nullopt, f.mimeType});
        // May still be called after the page has gone, so it tests liveness each time. The label
        // and bar are read from self on each call, as a rebuild can replace them or set them to
        // null.
        auto progress = [self, alive](std::int64_t sent, std::int64_t total) {
            auto still = alive.lock();
            if (!still || !*still) return;
            self->model_.setProgress(sent, total);
            if (self->percent_) self->percent_->set_text(self->model_.percentText());
            if (!self->progressBar_) return;
            // When the progress is not known there is no fraction to show, so the bar only pulses.
            if (self->model_.progressKnown()) self->progressBar_->set_fraction(self->model_.progress());
            else self->progressBar_->pulse();
        };
        std::vector<std::string> ids;
        std::optional<std::string> failure;
        try {
            auto uploading = assets->uploadAssets(std::move(upload), self->model_.intentId(), progress,
                                                  self->model_.type());
            ids = co_await uploading;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // Comes before the gone() check, which may leave the coroutine, and before the message and
        // the navigation, so neither happens under the loading layer.
        loading.release();  // whether or not the page is still there
        if (gone()) co_return;
        if (failure) {
            self->model_.uploadFailed(*failure);
            self->refresh();
            co_return;
        }
        // The model is settled first, so the rebuild no longer shows a running upload.
        self->model_.uploadSucceeded();
        self->refresh();
        // The number is that of the ids the service returned, not of the files sent: three ids
        // give " (3)" after the text.
        layers::showMessage(self->context_,
                            stageText("files-uploaded-successfully") + " (" + std::to_string(ids.size()) + ")",
                            layers::MessageKind::success);
        // Last step, since it leads away from this page; the message is already handed over by
        // then.
        auto next = IntentStepNavigator::navigateToNextStep(self->context_, self->model_.intentId(), self->model_.type());
        co_await next;
    }(this, context_.liveness(), model_.files(), assets_);
}

}  // namespace pyrane::ui
