/*
 * Opens the desktop's file choosers and hands back each answer as a task. NativeFilePicker builds
 * a chooser through make, open and save requests add their filter, and ask shows it and returns at
 * once. The task completes later, from the response signal, so the main loop must keep running for
 * an answer to arrive.
 */
#include "ui/support/file_picker.hpp"

#include <gtkmm.h>

#include "pyrane/platform/localization.hpp"

namespace talvo::ui::support {

namespace {

using pyrane::core::Task;
using Answer = std::optional<std::string>;

// A file passes when it matches any one pattern or mime type. An empty name adds no filter, which
// leaves the chooser unrestricted.
void addFilter(const Glib::RefPtr<Gtk::FileChooserNative>& chooser, const FileFilter& filter) {
    const ChooserFilter shown = chooserFilter(filter);
    if (shown.name.empty()) return;
    auto f = Gtk::FileFilter::create();
    f->set_name(shown.name);
    for (const auto& p : shown.patterns) f->add_pattern(p);
    for (const auto& type : shown.mimeTypes) f->add_mime_type(type);
    chooser->add_filter(f);
}

// Shows the chooser without a nested main loop and answers once it is closed; the chooser stays
// alive until then.
Task<Answer> ask(Glib::RefPtr<Gtk::FileChooserNative> chooser) {
    pyrane::core::Completer<Answer> answer;
    auto done = answer.task();
    // The signal's slot holds this reference and the chooser holds the slot, a cycle that keeps
    // the chooser alive after ask returns. Resetting the inner pointer breaks it.
    auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
    chooser->signal_response().connect([answer, keep](int response) {
        Answer path;
        if (response == Gtk::RESPONSE_ACCEPT) {
            // Empty when the choice has no local path, which then answers none, like a cancel.
            std::string name = (*keep)->get_filename();
            if (!name.empty()) path = std::move(name);
        }
        answer.complete(std::move(path));
        // Released after the signal has returned.
        Glib::signal_idle().connect_once([keep] { keep->reset(); });
    });
    chooser->show();
    return done;
}

class NativeFilePicker final : public FilePicker {
public:
    explicit NativeFilePicker(Gtk::Window* parent) : parent_(parent) {}

    Task<Answer> openFile(OpenFileRequest request) override {
        auto chooser = make(request.title, Gtk::FILE_CHOOSER_ACTION_OPEN);
        addFilter(chooser, request.filter);
        return ask(chooser);
    }
    Task<Answer> saveFile(SaveFileRequest request) override {
        auto chooser = make(request.title, Gtk::FILE_CHOOSER_ACTION_SAVE);
        chooser->set_do_overwrite_confirmation(true);
        addFilter(chooser, request.filter);
        // An existing file sets both folder and name; a proposed name only fills the name field.
        if (request.currentFile) chooser->set_filename(*request.currentFile);
        else chooser->set_current_name(request.proposedName);
        return ask(chooser);
    }
    Task<Answer> pickFolder(std::string title) override {
        return ask(make(title, Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER));
    }

private:
    Glib::RefPtr<Gtk::FileChooserNative> make(const std::string& title, Gtk::FileChooserAction action) {
        auto chooser = Gtk::FileChooserNative::create(title, action);
        if (parent_) chooser->set_transient_for(*parent_);
        chooser->set_modal(true);
        return chooser;
    }
    // Not owned, and used at every request, so a non-null window must still exist whenever a
    // chooser is made.
    Gtk::Window* parent_;
};

}  // namespace

std::unique_ptr<FilePicker> makeNativeFilePicker(Gtk::Window* parent) { return std::make_unique<NativeFilePicker>(parent); }

}  // namespace talvo::ui::support
