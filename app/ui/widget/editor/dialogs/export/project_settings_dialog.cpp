/*
 * Builds the project settings dialog and applies what the user picks. The view copies the
 * project's state and the stored preview quality into a form, fills its widgets from that form,
 * and lets the combo boxes write their row numbers back into it. Size, rate and name reach the
 * project holder together in save(), while a new preview quality goes straight to the preferences
 * and the playback holder. The awaited task ends once the modal is answered or cancelled.
 */
#include "ui/widget/editor/dialogs/export/project_settings_dialog.hpp"

#include <gtkmm.h>

#include <thread>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/project_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/export/project_settings_dialog_model.hpp"

namespace talvo::ui::editor {

using pyrane::core::Task;
using pyrane::platform::tr;

namespace {

// The order here is the row order of the quality combo box, and the row number is used as an index
// into this array in both directions. Reordering it moves the rows and the mapping together.
constexpr platform::PreviewQuality kQualities[] = {platform::PreviewQuality::automatic, platform::PreviewQuality::full,
                                                   platform::PreviewQuality::balanced,
                                                   platform::PreviewQuality::performance};

// The label is managed, so the container it is packed into owns it; the caller must pack it.
Gtk::Label* caption(const std::string& text) {
    auto* l = Gtk::manage(new Gtk::Label(text));
    l->set_xalign(0);
    l->get_style_context()->add_class("talvo-slider-label");
    return l;
}

// Keeps a reference to the context, which must therefore outlive the view.
class ProjectSettingsView : public Gtk::Box {
public:
    ProjectSettingsView(support::EditorContext& context, support::Modal<bool> modal)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), context_(context), modal_(modal),
          form_(context.holders.project().state(),
                context.preferences ? context.preferences->previewQuality() : std::nullopt) {
        set_name("project-settings");
        pack_start(*caption(tr("project_name")), false, false);
        name_.set_name("project-name");
        name_.set_text(form_.name);
        pack_start(name_, false, false);
        pack_start(*caption(tr("project_resolution")), false, false);
        for (const auto& r : resolutionPresets()) size_.append(r.label);
        // The presets were appended in list order, so the form's index is also the row number.
        size_.set_active(static_cast<int>(form_.resolution));
        size_.set_name("project-resolution");
        // A combo box reports -1 when no row is active; the check keeps that from becoming a huge
        // unsigned index.
        size_.signal_changed().connect([this] {
            if (size_.get_active_row_number() >= 0) form_.resolution = static_cast<std::size_t>(size_.get_active_row_number());
        });
        pack_start(size_, false, false);
        pack_start(*caption(tr("project_fps")), false, false);
        for (const auto& f : fpsPresets()) rate_.append(f.label);
        rate_.set_active(static_cast<int>(form_.fps));
        rate_.set_name("project-fps");
        rate_.signal_changed().connect([this] {
            if (rate_.get_active_row_number() >= 0) form_.fps = static_cast<std::size_t>(rate_.get_active_row_number());
        });
        pack_start(rate_, false, false);
        pack_start(*caption(tr("preview_quality")), false, false);
        for (auto q : kQualities) quality_.append(tr("preview_quality_" + std::string(platform::previewQualityName(q))));
        // Finds the row of the stored quality by value, since the form holds the enum and not an
        // index.
        for (std::size_t i = 0; i < std::size(kQualities); ++i) {
            if (kQualities[i] == form_.previewQuality) quality_.set_active(static_cast<int>(i));
        }
        quality_.set_name("preview-quality");
        // Connected after set_active above, so filling the dialog does not run applyQuality.
        // Connected earlier, merely opening the dialog would write the preference and touch the
        // playback.
        quality_.signal_changed().connect([this] {
            int i = quality_.get_active_row_number();
            if (i >= 0) applyQuality(kQualities[i]);
        });
        pack_start(quality_, false, false);
        auto* hint = caption(tr("preview_quality_hint"));
        hint->set_line_wrap(true);
        pack_start(*hint, false, false);
    }

    // The name has no change handler, so it is read from the entry here; size and rate are already
    // in the form. The settings are published before the modal is answered, so whoever awaits the
    // dialog finds them in place.
    void save() {
        form_.name = name_.get_text();
        context_.holders.project().publish(form_.saved());
        modal_.answer(true);
    }

private:
    // Applied at once: Cancel does not take it back.
    void applyQuality(platform::PreviewQuality quality) {
        form_.previewQuality = quality;
        // Without preferences the choice still reaches the playback below, but is not stored.
        if (context_.preferences) context_.preferences->setPreviewQuality(quality);
        (void)context_.holders.playback().setPreviewMaxSide(
            ProjectSettingsForm::previewMaxSide(quality, std::thread::hardware_concurrency()));
    }

    support::EditorContext& context_;
    support::Modal<bool> modal_;
    // Starts from the project's state at the moment the dialog opened; saved() builds on that
    // copy.
    ProjectSettingsForm form_;
    Gtk::Entry name_;
    Gtk::ComboBoxText size_, rate_, quality_;
};

}  // namespace

Task<> showProjectSettingsDialog(support::EditorContext& context) {
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        auto* view = Gtk::manage(new ProjectSettingsView(context, modal));
        auto* cancel = Gtk::manage(new Gtk::Button(tr("export_cancel")));
        cancel->set_name("project-cancel");
        // Closes without calling save(), so the edited name, size and rate are dropped with the
        // form.
        cancel->signal_clicked().connect([modal] { modal.cancel(); });
        auto* save = Gtk::manage(new Gtk::Button(tr("dialog_save")));
        save->set_name("project-save");
        save->get_style_context()->add_class("suggested-action");
        // The raw pointer is good for as long as the button can be clicked, because view and
        // button are placed in the same dialog frame.
        save->signal_clicked().connect([view] { view->save(); });
        EditorDialog frame;
        frame.title = tr("project_settings");
        frame.content = dialogWidth(DialogWidth{360}, view);
        frame.actions = {cancel, save};
        frame.scrollable = true;
        return frame.build();
    });
    // The answer is not used: save() has already published by then, and after a cancel there is
    // nothing left to do.
    co_await showing;
}

void installProjectSettingsHook(support::EditorHooks& hooks) {
    hooks.showProjectSettingsDialog = [](support::EditorContext& context) { return showProjectSettingsDialog(context); };
}

}  // namespace talvo::ui::editor
