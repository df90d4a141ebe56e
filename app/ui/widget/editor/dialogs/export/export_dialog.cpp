/*
 * Shows the export form, the running render and its result in one view that follows an
 * ExportModel, either in a modal or as a panel inside the editor. exportPorts() hands the model
 * its access to disk, engine and desktop, so the model itself needs no widgets. Control handlers
 * write to the model's settings or call the model; refresh() then brings the widgets in line with
 * it, rebuilding the body or updating it in place. Such updates fire the same handlers, so guard_
 * is raised while they run. The callbacks must be set before the model is opened and the presets
 * are loaded.
 */
#include "ui/widget/editor/dialogs/export/export_dialog.hpp"

#include <gtkmm.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "bloc/editor/render_queue_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "service/engine/engine.hpp"
#include "service/engine/engine_binding.hpp"
#include "service/platform/app_preferences.hpp"
#include "service/platform/system_opener.hpp"
#include "ui/support/entry_hint.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/file_picker.hpp"
#include "ui/support/format_model.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/icon.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/system_opener.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/export/export_form_model.hpp"
#include "ui/widget/editor/dialogs/export/render_queue_dialog.hpp"

namespace talvo::ui::editor {

namespace fs = std::filesystem;
namespace theme = support::theme;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace {

// Glyphs of the icon font for the preset buttons.
constexpr char32_t kBookmarkPlus = 0xF0C5;
constexpr char32_t kBookmarkRemove = 0xF0C6;

Task<std::string> videosFolder() {
    auto asking = platform::ExportLocation::videosDir();
    fs::path folder = co_await asking;
    co_return folder.string();
}

// Gives none when there is no engine. An empty encoder list leads to one warm-up, and the
// capabilities are read again after it; a list that is still empty then is returned as it is.
Task<std::optional<service::engine::EngineCapabilities>> engineEncoders() {
    auto instance = service::engine::Engine::instance();
    service::engine::Engine* engine = co_await instance;
    if (!engine) co_return std::nullopt;
    if (engine->capabilities().encoders.empty()) {
        auto warming = engine->warmUp();
        co_await warming;
    }
    co_return engine->capabilities();
}

// Adds the dialog's CSS classes to the default screen once per process. Without a screen it
// returns before `installed` is set, so a later dialog tries again.
void installStyle() {
    static bool installed = false;
    auto screen = Gdk::Screen::get_default();
    if (installed || !screen) return;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(".talvo-export-caption { font-size: 11px; color: " + theme::css(theme::grey) + "; }\n" +
                        ".talvo-export-note { font-size: 11px; color: " + theme::css(theme::grey) + "; }\n" +
                        ".talvo-export-error { color: " + theme::css(theme::alert) + "; }\n" +
                        ".talvo-export-panel { border: 1px solid " + theme::css(theme::border) +
                        "; border-radius: 8px; background-color: " + theme::css(theme::panel) + "; }\n" +
                        ".talvo-export-danger { color: " + theme::css(theme::alertText) + "; }\n");
    Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

// The name for a new preset: the text as typed (the row trims it), or none when cancelled.
Task<std::optional<std::string>> promptPresetName(support::ModalHost& modals) {
    // The builder returns before the user answers, so the handlers keep their own copy of `modal`.
    // Enter in the field and the save button give the same answer, the text as it stands, even
    // when it is empty.
    auto asking = modals.show<std::string>([](support::Modal<std::string> modal) {
        auto* entry = Gtk::manage(new Gtk::Entry());
        entry->set_name("preset-name");
        support::showHintWhileEmpty(*entry, tr("export_preset_name"));
        entry->signal_activate().connect([modal, entry] { modal.answer(entry->get_text()); });
        // The field takes the keyboard as soon as the prompt is on screen.
        entry->signal_map().connect([entry] { entry->grab_focus(); });
        auto* cancel = Gtk::manage(new Gtk::Button(tr("export_cancel")));
        cancel->set_name("preset-cancel");
        cancel->signal_clicked().connect([modal] { modal.cancel(); });
        auto* save = Gtk::manage(new Gtk::Button(tr("dialog_save")));
        save->set_name("preset-save");
        save->get_style_context()->add_class("suggested-action");
        save->signal_clicked().connect([modal, entry] { modal.answer(entry->get_text()); });
        EditorDialog frame;
        frame.title = tr("export_preset_save");
        frame.content = dialogWidth(DialogWidth{320}, entry);
        frame.actions = {cancel, save};
        return frame.build();
    });
    co_return co_await asking;
}

// A managed label, left-aligned and wrapping, so a long message grows downwards and does not widen
// the dialog. `style` is one of the classes from installStyle(), or null for the plain look.
Gtk::Label* label(const std::string& text, const char* style = nullptr) {
    auto* l = Gtk::manage(new Gtk::Label(text));
    l->set_xalign(0);
    l->set_line_wrap(true);
    if (style) l->get_style_context()->add_class(style);
    return l;
}

}  // namespace

// Binds the model's outside needs to the real services. The functions stored here are called long
// after this returns, so they capture pointers to the opener and the holders, and both must
// outlive the model that receives the ports.
ExportPorts exportPorts(support::EditorContext& context) {
    ExportPorts p;
    p.videosDir = videosFolder;
    // Has three answers: true, false, and none when the question itself failed, for instance on a
    // folder that may not be searched. A path that simply does not exist sets no error and gives
    // false.
    p.fileExists = [](const std::string& path) -> std::optional<bool> {
        std::error_code ec;
        bool found = fs::exists(path, ec);
        if (ec) return std::nullopt;
        return found;
    };
    p.mediaPresent = bloc::editor::mediaFileThere;
    p.mediaPresentOffLoop = true;
    p.diskOffLoop = true;
    // A missing folder, a plain file and a failed lookup all give false, since is_directory() with
    // an error code does not throw. access() then asks the system, which also covers read-only
    // mounts that the permission bits would not show.
    p.folderWritable = [](const std::string& folder) {
        std::error_code ec;
        return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK) == 0;
    };
    p.engineAvailable = [] { return service::engine::EngineBinding::available(); };
    p.capabilities = engineEncoders;
    p.publish = [](std::string path) { return platform::MediaLibrary::publish(std::move(path)); };
    // Replaces what the file held before. A path that cannot be opened leaves the stream in a
    // failed state, which turns into false here.
    p.writeText = [](const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        return static_cast<bool>(out);
    };
    support::SystemOpener* opener = &context.opener;
    p.openPath = [opener](const std::string& path) { (void)opener->openPath(path); };
    support::EditorHolders* holders = &context.holders;
    p.addToBin = [holders](const std::string& path) { holders->assets().addMedia(path); };
    // getenv() gives null when HOME is unset, and a std::string must not be built from null;
    // `home` then keeps its default.
    if (const char* home = std::getenv("HOME")) p.home = home;
    // With an error code current_path() does not throw: if the working directory has been deleted,
    // `cwd` becomes an empty string.
    std::error_code ec;
    p.cwd = fs::current_path(ec).string();
    return p;
}

namespace detail {

// One view over one ExportModel; the body is rebuilt when what it shows changes kind, and the
// form's controls are refreshed in place otherwise (so typing never loses the field).
class ExportDialog : public Gtk::Box {
public:
    // Sets up the fixed frame: an optional header, the scrolling body and the footer with the
    // buttons, which stays in view while the body scrolls. `embedded` adds the panel border and
    // the title, which the modal frame supplies otherwise. `context` is kept by reference, also in
    // the preset callbacks, and must outlive the view.
    ExportDialog(support::EditorContext& context, bool embedded)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12), context_(context),
          model_(exportSourceFrom(context.holders, embedded), context.holders.renderQueue(), exportPorts(context),
                 settingsFor(context)),
          presets_(model_.settings(), storedPresets([&context] { return promptPresetName(context.modals); },
                                                    [&context](const std::string& text) { context.messages.show(text); })) {
        installStyle();
        set_name("export-view");
        if (embedded) {
            get_style_context()->add_class("talvo-export-panel");
            set_margin_top(0);
            auto* header = label(tr("export_title"));
            header->set_margin_start(12);
            header->set_margin_top(12);
            pack_start(*header, false, false);
        }
        scrollBesideBody(scroller_);
        scroller_.set_propagate_natural_height(true);
        scroller_.set_min_content_width(380);
        if (embedded) body_.set_margin_start(12), body_.set_margin_end(12);
        scroller_.add(body_);
        pack_start(scroller_, true, true);
        footer_.set_halign(Gtk::ALIGN_END);
        pack_start(footer_, false, false);
        // The callbacks are in place before open() and load(), so a change reported by either
        // reaches the view. The refresh() at the end draws the first state even when neither
        // reports one.
        model_.onChanged = [this] { refresh(); };
        model_.onOutputText = [this](const std::string& text) {
            if (output_ && output_->get_text() != text) {
                // set_text() fires the entry's changed signal, whose handler would otherwise hand
                // the model's own text back to typeOutput() as if the user had typed it.
                guard_ = true;
                output_->set_text(text);
                guard_ = false;
            }
        };
        presets_.onChanged = [this] { refresh(); };
        presets_.onApplied = [this] { model_.presetApplied(); };
        model_.open();
        presets_.load();
        refresh();
    }

    ExportModel& model() { return model_; }
    std::function<void()> close;

private:
    // Without preferences hardware encoding starts on and publishing off. With them, a stored
    // publish choice wins, even a stored false; when nothing is stored, publishing starts on
    // exactly where outputIsPrivate() is true.
    static ExportSettings settingsFor(support::EditorContext& context) {
        bool hardware = context.preferences ? context.preferences->hardwareEncoding() : true;
        bool publish = false;
        if (context.preferences) {
            publish = context.preferences->publishRender().value_or(platform::MediaLibrary::outputIsPrivate());
        }
        return ExportSettings::forProject(context.holders.project().state(), hardware, publish);
    }

    // Brings the whole view in line with the model and may be called at any time. A new body is
    // built when its kind, the number of formats or the saved path differs from what was last
    // shown; otherwise the widgets stay and only their contents change, which keeps the keyboard
    // focus in the output field.
    void refresh() {
        auto body = model_.body();
        auto buttons = model_.buttons();
        if (!shown_ || *shown_ != body || formatsShown_ != model_.settings().formats.size() ||
            savedAtShown_ != model_.savedAt()) {
            // The shown state is recorded before buildBody(), so a refresh() that arrives during
            // the build does not start a second one.
            shown_ = body;
            savedAtShown_ = model_.savedAt();
            formatsShown_ = model_.settings().formats.size();
            buildBody(body);
        }
        if (body == ExportBody::config) syncForm();
        // Set only while the rendering body is up, and `percent_` is built along with it. A
        // progress of 0.426 gives 42.6, rounded to "43%".
        if (progress_) {
            progress_->set_fraction(model_.progress());
            percent_->set_text(std::to_string(static_cast<int>(std::lround(model_.progress() * 100))) + "%");
        }
        // On the form the buttons are rebuilt even when the list is the same, because their
        // sensitivity follows actionsEnabled(), which the list does not carry.
        if (buttons != buttonsShown_ || body == ExportBody::config) buildButtons(buttons);
        show_all_children();
    }

    void clearBody() {
        // Managed children go with their removal.
        for (auto* child : body_.get_children()) body_.remove(*child);
        // These pointers belong to the body just emptied, and the next one creates only some of
        // them. refresh() and the output callback test for null to learn what is there, so a new
        // control pointer must be reset here too.
        progress_ = nullptr;
        percent_ = nullptr;
        output_ = nullptr;
        formatCombo_ = resolutionCombo_ = qualityCombo_ = presetCombo_ = rangeCombo_ = nullptr;
        deletePreset_ = nullptr;
        hardware_ = nullptr;
        hardwareNote_ = nullptr;
        error_ = nullptr;
    }

    // Replaces the body with the widgets for one state. For the form and the rendering state it
    // lays out the controls only; refresh() fills in the current values right after.
    void buildBody(ExportBody body) {
        clearBody();
        body_.set_orientation(Gtk::ORIENTATION_VERTICAL);
        body_.set_spacing(10);
        switch (body) {
            case ExportBody::noEngine: body_.pack_start(*label(tr("export_no_engine")), false, false); break;
            case ExportBody::empty: body_.pack_start(*label(tr("export_empty")), false, false); break;
            case ExportBody::failed:
                // The message names the file without its folders: "/media/a/clip.mp4" is passed on
                // as "clip.mp4". When no missing file is known the general failure text is used.
                if (const auto& missing = model_.missingMedia())
                    body_.pack_start(*label(tr("export_failed_missing", {support::displayName(fs::path(*missing).filename().string())}),
                                            "talvo-export-error"),
                                     false, false);
                else
                    body_.pack_start(*label(tr("export_failed"), "talvo-export-error"), false, false);
                break;
            case ExportBody::done: {
                body_.pack_start(*label(tr("export_done")), false, false);
                if (model_.savedAt()) {
                    auto* at = label(tr("export_saved_at", {*model_.savedAt()}), "talvo-export-note");
                    at->set_selectable(true);
                    body_.pack_start(*at, false, false);
                }
                break;
            }
            case ExportBody::rendering: {
                body_.pack_start(*label(tr("export_rendering")), false, false);
                progress_ = Gtk::manage(new Gtk::ProgressBar());
                progress_->set_name("export-progress");
                body_.pack_start(*progress_, false, false);
                percent_ = label("0%", "talvo-export-note");
                percent_->set_name("export-percent");
                body_.pack_start(*percent_, false, false);
                break;
            }
            case ExportBody::config: buildForm(); break;
        }
    }

    // Adds a caption and an empty combo below it to the body. `caption` is a translation key, and
    // syncForm() supplies the rows.
    Gtk::ComboBoxText* field(const std::string& caption, const char* name) {
        body_.pack_start(*label(tr(caption), "talvo-export-caption"), false, false);
        auto* combo = Gtk::manage(new Gtk::ComboBoxText());
        combo->set_name(name);
        body_.pack_start(*combo, false, false);
        return combo;
    }

    // Creates the form's controls and connects them, leaving the combos empty for syncForm(). What
    // depends on hasZone() or sections() is decided here, so a change in either shows only after
    // the body is built again.
    void buildForm() {
        auto& s = model_.settings();
        // Presets: none, the built-ins, then the user's own.
        auto* presetRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
        presetCombo_ = field("export_preset", "export-preset");
        // field() packs the combo straight into the body; it moves to a row of its own here so
        // that the save and delete buttons can stand beside it.
        body_.remove(*presetCombo_);
        presetRow->pack_start(*presetCombo_, true, true);
        body_.pack_start(*presetRow, false, false);
        presetCombo_->signal_changed().connect([this] {
            if (!guard_) presets_.choose(presetCombo_->get_active_row_number());
        });
        auto iconButton = [&](char32_t glyph, const char* tip, const char* name) {
            auto* b = Gtk::manage(new Gtk::Button());
            b->add(*support::makeIcon(glyph, 18, theme::lightGrey));
            b->set_tooltip_text(tr(tip));
            b->set_name(name);
            b->set_relief(Gtk::RELIEF_NONE);
            presetRow->pack_start(*b, false, false);
            // Shows the icon inside the button now. The delete button is excluded from show_all()
            // below, and a later pass would skip its icon as well.
            b->show_all();
            return b;
        };
        iconButton(kBookmarkPlus, "export_preset_save", "export-preset-save")->signal_clicked().connect([this] {
            (void)presets_.saveCurrent();
        });
        deletePreset_ = iconButton(kBookmarkRemove, "export_preset_delete", "export-preset-delete");
        // syncForm() decides whether this button is visible. Without the exclusion,
        // show_all_children() at the end of each refresh() would bring it back when there is
        // nothing to delete.
        deletePreset_->set_no_show_all(true);
        deletePreset_->signal_clicked().connect([this] { (void)presets_.deleteSelected(); });
        if (model_.hasZone()) {
            rangeCombo_ = field("export_range", "export-range");
            rangeCombo_->signal_changed().connect([this] {
                // Row 1 is the zone and row 0 the full length, the order in which syncForm()
                // appends them.
                if (!guard_) model_.settings().useZone = rangeCombo_->get_active_row_number() == 1;
            });
        }
        formatCombo_ = field("export_format", "export-format");
        formatCombo_->signal_changed().connect([this] {
            if (guard_) return;
            int i = formatCombo_->get_active_row_number();
            auto& formats = model_.settings().formats;
            // The row is an index into `formats`, since syncForm() adds one row per format in the
            // same order. With no row active the index is -1, which the check rejects.
            if (i >= 0 && static_cast<std::size_t>(i) < formats.size()) model_.changeFormat(formats[i]);
        });
        hardware_ = Gtk::manage(new Gtk::CheckButton(tr("export_hardware")));
        hardware_->set_name("export-hardware");
        // Keeps the user's choice in the settings and in the preferences, then refreshes, as the
        // note and the box depend on it. The guard matters here: syncForm() shows
        // hardwareEffective(), which may differ from the choice, and without the guard that shown
        // value would be stored over it.
        hardware_->signal_toggled().connect([this] {
            if (guard_) return;
            model_.settings().hardware = hardware_->get_active();
            if (context_.preferences) context_.preferences->setHardwareEncoding(hardware_->get_active());
            refresh();
        });
        body_.pack_start(*hardware_, false, false);
        hardwareNote_ = label("", "talvo-export-note");
        body_.pack_start(*hardwareNote_, false, false);
        resolutionCombo_ = field("export_resolution", "export-resolution");
        // A choice of size or quality is no preset's any more.
        auto choice = [this](Gtk::ComboBoxText* combo, auto member, auto list) {
            combo->signal_changed().connect([this, combo, member, list] {
                int i = combo->get_active_row_number();
                auto& s = model_.settings();
                if (guard_ || i < 0) return;
                s.*member = (s.*list)[static_cast<std::size_t>(i)];
                s.preset = nullptr;
                refresh();
            });
        };
        choice(resolutionCombo_, &ExportSettings::resolution, &ExportSettings::resolutions);
        qualityCombo_ = field("export_quality", "export-quality");
        choice(qualityCombo_, &ExportSettings::quality, &ExportSettings::qualities);
        // Further options, folded away at first.
        auto* more = Gtk::manage(new Gtk::Expander(tr("export_more_options")));
        more->set_name("export-more");
        auto* options = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
        // Ties a check box to one flag of the settings. The handler refers to the flag itself, not
        // to the parameter, so it still works after this lambda has returned. The box reads the
        // flag only here; syncForm() does not update it, so code that changes such a flag
        // elsewhere must also update the box.
        auto check = [&](const std::string& text, bool& field, const char* name) {
            auto* c = Gtk::manage(new Gtk::CheckButton(text));
            c->set_name(name);
            c->set_active(field);
            c->signal_toggled().connect([c, &field] { field = c->get_active(); });
            options->pack_start(*c, false, false);
        };
        if (model_.sections() > 0) {
            check(tr("export_multi", {std::to_string(model_.sections())}), s.splitSections, "export-multi");
        }
        check(tr("export_include_audio"), s.includeAudio, "export-include-audio");
        check(tr("export_open_after"), s.revealAfter, "export-open-after");
        check(tr("export_play_after"), s.playAfter, "export-play-after");
        check(tr("export_add_to_bin"), s.addToBin, "export-add-to-bin");
        more->add(*options);
        body_.pack_start(*more, false, false);

        body_.pack_start(*label(tr("export_output"), "talvo-export-caption"), false, false);
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
        output_ = Gtk::manage(new Gtk::Entry());
        output_->set_name("export-output");
        output_->set_placeholder_text(tr("export_no_file"));
        if (model_.output()) output_->set_text(*model_.output());
        output_->signal_changed().connect([this] {
            if (!guard_) model_.typeOutput(output_->get_text());
        });
        row->pack_start(*output_, true, true);
        auto* choose = Gtk::manage(new Gtk::Button(tr("export_choose")));
        choose->set_name("export-choose");
        choose->signal_clicked().connect([this] { (void)chooseOutput(this, alive_.watch()); });
        row->pack_start(*choose, false, false);
        body_.pack_start(*row, false, false);
        error_ = label("", "talvo-export-error");
        error_->set_name("export-error");
        body_.pack_start(*error_, false, false);
    }

    // Asks where to save and passes the answer to the model. It is static and takes a watch
    // because the view may be destroyed while the chooser is open: `self` must not be touched
    // after the await until `alive` has been tested.
    static Task<> chooseOutput(ExportDialog* self, support::LifeToken::Watch alive) {
        // Copied before the await, so the chosen path is handed over with the container the
        // chooser was filtered for, even if the format has changed meanwhile.
        std::string container = self->model_.settings().format.container;
        support::SaveFileRequest request;
        request.title = tr("export_title");
        request.proposedName = self->model_.proposedName();
        request.filter.extensions = {container};
        auto picking = self->context_.files.saveFile(request);
        auto picked = co_await picking;
        if (!alive || !picked) co_return;
        self->model_.chosen(*picked, container);
    }

    // Fills the form's controls from the settings. It needs the form to be built, as it uses most
    // of the pointers without a test. Combos are emptied and filled again, because the entries on
    // offer can change as well as the chosen one.
    void syncForm() {
        auto& s = model_.settings();
        // Emptying a combo and choosing a row both fire its changed signal. Unguarded,
        // remove_all() alone would already call presets_.choose() with row -1.
        guard_ = true;
        presetCombo_->remove_all();
        // An entry with a preset carries its name as it is to be shown; the others carry a
        // translation key.
        for (const auto& entry : presets_.entries()) presetCombo_->append(entry.preset ? entry.label : tr(entry.label));
        presetCombo_->set_active(presets_.activeIndex());
        deletePreset_->set_visible(presets_.deletable());
        // This combo exists only if hasZone() was true when the form was built. Both zone ends are
        // dereferenced below and must be set.
        if (rangeCombo_) {
            rangeCombo_->remove_all();
            rangeCombo_->append(tr("export_range_full"));
            rangeCombo_->append(tr("export_range_zone", {formatTimecode(*model_.source().zoneIn),
                                                         formatTimecode(*model_.source().zoneOut)}));
            rangeCombo_->set_active(s.useZone ? 1 : 0);
        }
        formatCombo_->remove_all();
        // If no entry equals the current format, none is made active and the combo stays blank.
        // The same goes for resolution and quality below.
        for (std::size_t i = 0; i < s.formats.size(); ++i) {
            formatCombo_->append(s.formats[i].label);
            if (s.formats[i] == s.format) formatCombo_->set_active(static_cast<int>(i));
        }
        hardware_->set_active(s.hardwareEffective());
        hardware_->set_sensitive(s.hardwareChoosable());
        hardwareNote_->set_text(tr(s.hardwareChoosable() ? "export_hardware_note"
                                   : s.hardwareOnly()    ? "export_hardware_only"
                                                         : "export_hardware_unavailable"));
        resolutionCombo_->remove_all();
        for (std::size_t i = 0; i < s.resolutions.size(); ++i) {
            const auto& r = *s.resolutions[i];
            resolutionCombo_->append(r.label == "export_res_source" ? tr(r.label) : r.label);
            if (s.resolutions[i] == s.resolution) resolutionCombo_->set_active(static_cast<int>(i));
        }
        qualityCombo_->remove_all();
        for (std::size_t i = 0; i < s.qualities.size(); ++i) {
            const auto& q = *s.qualities[i];
            // Labels beginning with "export_q" are translation keys; others are shown unchanged.
            // rfind() from position 0 can match only at the start, so it serves as a prefix test.
            qualityCombo_->append(q.label.rfind("export_q", 0) == 0 ? tr(q.label) : q.label);
            if (s.qualities[i] == s.quality) qualityCombo_->set_active(static_cast<int>(i));
        }
        // A field that has the focus is left alone, so the user's half-typed path is not replaced
        // during a refresh.
        if (model_.output() && output_->get_text() != *model_.output() && !output_->has_focus()) {
            output_->set_text(*model_.output());
        }
        // An error in the form comes first and is a translation key. The queue's error is shown as
        // it comes, and an empty text clears the line.
        error_->set_text(model_.fieldError() ? tr(*model_.fieldError()) : model_.queueError().value_or(""));
        guard_ = false;
    }

    // Replaces the footer's buttons, in the order of `buttons`. The list is remembered so that
    // refresh() can leave the footer alone while nothing has changed.
    void buildButtons(const std::vector<ExportButton>& buttons) {
        buttonsShown_ = buttons;
        for (auto* child : footer_.get_children()) footer_.remove(*child);
        footer_.set_spacing(8);
        for (auto kind : buttons) {
            auto* b = Gtk::manage(new Gtk::Button());
            switch (kind) {
                case ExportButton::close:
                    b->set_label(tr("dialog_close"));
                    b->signal_clicked().connect([this] { doClose(); });
                    break;
                case ExportButton::exportNew:
                    b->set_label(tr("export_new"));
                    b->signal_clicked().connect([this] { model_.resetToConfig(); });
                    break;
                case ExportButton::cancel:
                    b->set_label(tr("export_cancel"));
                    // The same button means two things: during a render it cancels the job and
                    // leaves the view open, otherwise it closes the view.
                    if (model_.body() == ExportBody::rendering) {
                        b->get_style_context()->add_class("talvo-export-danger");
                        b->signal_clicked().connect([this] { model_.cancel(); });
                    } else {
                        b->signal_clicked().connect([this] { doClose(); });
                    }
                    break;
                case ExportButton::addToQueue:
                    b->set_label(tr("export_add_queue"));
                    b->set_sensitive(model_.actionsEnabled());
                    b->signal_clicked().connect([this] { model_.addToQueue(); });
                    break;
                case ExportButton::start:
                    b->set_label(tr("export_start"));
                    b->get_style_context()->add_class("suggested-action");
                    b->set_sensitive(model_.actionsEnabled());
                    b->signal_clicked().connect([this] { model_.start(); });
                    break;
                case ExportButton::reveal:
                    b->set_label(tr("export_reveal"));
                    b->signal_clicked().connect([this] { model_.revealFolder(); });
                    break;
                case ExportButton::play:
                    b->set_label(tr("export_play"));
                    b->signal_clicked().connect([this] { model_.playFile(); });
                    break;
            }
            b->set_name(buttonName(kind));
            footer_.pack_start(*b, false, false);
        }
        footer_.set_visible(!buttons.empty());
    }

    static const char* buttonName(ExportButton kind) {
        switch (kind) {
            case ExportButton::close: return "export-close";
            case ExportButton::exportNew: return "export-new";
            case ExportButton::cancel: return "export-cancel";
            case ExportButton::addToQueue: return "export-add-queue";
            case ExportButton::start: return "export-start";
            case ExportButton::reveal: return "export-reveal";
            case ExportButton::play: return "export-play";
        }
        // Reached only for a value outside the enumeration, as each case above returns.
        return "";
    }

    void doClose() {
        // ExportPanel() sets no `close`, so in the embedded panel this does nothing; calling an
        // empty std::function would throw.
        if (close) close();
    }

    support::EditorContext& context_;
    // `presets_` is built from this model's settings, so the model has to be declared before it.
    // Members go in reverse order, so the model also outlives the body, whose check boxes refer to
    // its flags.
    ExportModel model_;
    ExportPresetRow presets_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box body_{Gtk::ORIENTATION_VERTICAL, 10};
    Gtk::Box footer_{Gtk::ORIENTATION_HORIZONTAL, 8};
    // What refresh() last built, compared with the model to decide on a rebuild. Empty at first,
    // so the first refresh() builds a body whatever the model reports.
    std::optional<ExportBody> shown_;
    std::size_t formatsShown_ = 0;
    std::optional<std::string> savedAtShown_;
    std::vector<ExportButton> buttonsShown_;
    // Pointers into the current body, null while it has no such control.
    Gtk::ProgressBar* progress_ = nullptr;
    Gtk::Label* percent_ = nullptr;
    Gtk::Entry* output_ = nullptr;
    Gtk::ComboBoxText *presetCombo_ = nullptr, *rangeCombo_ = nullptr, *formatCombo_ = nullptr,
                      *resolutionCombo_ = nullptr, *qualityCombo_ = nullptr;
    Gtk::CheckButton* hardware_ = nullptr;
    Gtk::Button* deletePreset_ = nullptr;
    Gtk::Label* hardwareNote_ = nullptr;
    Gtk::Label* error_ = nullptr;
    // True while code, not the user, changes a control; handlers that would write the value back
    // to the model or the presets return at once.
    bool guard_ = false;
    // Its watch tells chooseOutput(), after the wait, whether this view still exists.
    support::LifeToken alive_;
};

}  // namespace detail

// Finishes when the dialog has closed. The bool is never answered: the view's own close and the
// model's onClose both end in cancel(), so the result carries nothing and is dropped.
Task<> showExportDialog(support::EditorContext& context) {
    support::ModalOptions options;
    options.dismissible = false;  // a press beside it never loses the form
    auto showing = context.modals.show<bool>(
        [&](support::Modal<bool> modal) {
            auto* view = Gtk::manage(new detail::ExportDialog(context, false));
            view->close = [modal] { modal.cancel(); };
            view->model().onClose = [modal] { modal.cancel(); };
            EditorDialog frame;
            frame.title = tr("export_title");
            frame.content = dialogWidth(DialogWidth{380}, view);
            return frame.build();
        },
        options);
    co_await showing;
}

// The same view inside the editor, with its own header and border and no close callback. It is
// managed, so the container it is added to owns it.
Gtk::Widget* ExportPanel(support::EditorContext& context) {
    return Gtk::manage(new detail::ExportDialog(context, true));
}

// Lets the editor open the export views through `hooks` without including their headers. Each hook
// takes the context at the call and keeps nothing from here, so `hooks` may be filled before any
// editor exists.
void installExportHooks(support::EditorHooks& hooks) {
    hooks.showExportDialog = [](support::EditorContext& context) { return showExportDialog(context); };
    hooks.exportPanel = [](support::EditorContext& context) { return ExportPanel(context); };
    hooks.showRenderQueueDialog = [](support::EditorContext& context) { return showRenderQueueDialog(context); };
}

}  // namespace talvo::ui::editor
