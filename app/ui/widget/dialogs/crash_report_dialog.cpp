/*
 * Shows pending crash reports in a modal and acts on the answer. The coroutine builds the content
 * and two buttons, waits for the modal to end, then hands the answer and the reports to the model,
 * which sends or discards them. It finishes after that step, so a caller awaiting it resumes with
 * the reports settled. The editor reaches the dialog through a hook.
 */
#include "ui/widget/dialogs/crash_report_dialog.hpp"

#include <gtkmm.h>

#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/dialogs/crash_report_dialog_model.hpp"
#include "ui/widget/dialogs/dialog_text.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"

namespace talvo::ui::dialogs {

namespace theme = support::theme;
using pyrane::platform::tr;
using service::diagnostics::CrashReport;

namespace {

constexpr int kWidth = 560;
constexpr int kMaxPreviewHeight = 220;
constexpr double kSmallPx = 11;

// Builds the column of explanation, report previews and privacy note. The widgets are managed, so
// the returned box must be placed in a container, which then owns it.
Gtk::Widget* crashContent(const std::vector<CrashReport>& reports) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
    box->set_name("crash-content");
    auto* body = plainLabel(tr("crash_body"), {.px = 13, .argb = theme::lightGrey});
    body->set_line_wrap(true);
    box->pack_start(*body, false, false);
    auto* heading = plainLabel(tr("crash_contents"), {.px = kSmallPx, .argb = theme::grey, .bold = true});
    heading->set_margin_top(12);
    box->pack_start(*heading, false, false);

    auto* previews = plainLabel(crashReportPreviews(reports),
                                {.px = kSmallPx, .argb = theme::lightGrey, .monospace = true, .lineHeight = 1.35, .hyphens = false});
    previews->set_name("crash-previews");
    previews->set_selectable(true);
    // Selected with the pointer; taking the first focus would select all of it when it opens.
    previews->set_can_focus(false);
    previews->set_line_wrap(true);
    // Breaks inside a word when needed, since long paths or symbols in a report could otherwise
    // not fit the fixed width.
    previews->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    previews->set_valign(Gtk::ALIGN_START);
    previews->set_margin_start(8);
    previews->set_margin_end(8);
    previews->set_margin_top(6);
    previews->set_margin_bottom(6);
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
    scroller->set_name("crash-previews-scroll");
    // No sideways scrolling, so the text has to wrap to the dialog's width.
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // The scroller grows with its text up to kMaxPreviewHeight and scrolls beyond it: 100 pixels
    // of text take about 100, while 900 stay at 220.
    scroller->set_propagate_natural_height(true);
    scroller->set_max_content_height(kMaxPreviewHeight);
    scroller->add(*previews);
    auto* frame = Gtk::manage(new Gtk::Frame());
    frame->set_shadow_type(Gtk::SHADOW_IN);
    frame->set_margin_top(6);
    frame->add(*scroller);
    box->pack_start(*frame, false, false);

    auto* privacy = plainLabel(tr("crash_privacy"), {.px = kSmallPx, .argb = theme::grey});
    privacy->set_line_wrap(true);
    privacy->set_margin_top(10);
    box->pack_start(*privacy, false, false);
    return box;
}

}  // namespace

pyrane::core::Task<> showCrashReportDialog(support::EditorContext& context, std::vector<CrashReport> reports) {
    // Returning before the modal is opened also means nothing is sent or discarded.
    if (reports.empty()) co_return;
    support::ModalOptions options;
    options.dismissible = false;  // only a choice (or Escape, which counts as Don't send) closes it
    // Capturing reports by reference works because it is a by-value parameter held in the
    // coroutine's frame, which outlives the wait for the modal.
    auto asking = context.modals.show<bool>([&reports](support::Modal<bool> modal) {
        auto* dontSend = Gtk::manage(new Gtk::Button(tr("crash_dont_send")));
        dontSend->set_name("crash-dont-send");
        dontSend->get_style_context()->add_class("flat");
        // The handler keeps its own copy of modal, as it runs long after this builder has
        // returned.
        dontSend->signal_clicked().connect([modal] { modal.answer(false); });
        auto* send = Gtk::manage(new Gtk::Button(tr("crash_send")));
        send->set_name("crash-send");
        send->get_style_context()->add_class("suggested-action");
        send->signal_clicked().connect([modal] { modal.answer(true); });
        editor::EditorDialog dialog;
        // The title depends on the number of reports, so it is made here and not fixed in advance.
        dialog.title = crashReportTitle(reports.size());
        dialog.content = editor::dialogWidth(editor::DialogWidth{kWidth}, crashContent(reports));
        dialog.actions = {dontSend, send};
        return dialog.build();
    }, options);
    const auto answer = co_await asking;
    // The reports are moved only now, after the modal has ended, because the builder reads them by
    // reference. The answer is passed on unchanged; the model decides what a missing one means.
    auto settling = settleCrashReports(answer, std::move(reports), service::diagnostics::CrashReportService::instance());
    co_await settling;
}

// Replaces whatever the hook held before.
void installCrashReportHook(support::EditorHooks& hooks) { hooks.crashReports = showCrashReportDialog; }

}  // namespace talvo::ui::dialogs
