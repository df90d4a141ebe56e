// The chapters tool's dialog over the analysis frame.
#include <gtkmm.h>

#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_tools.hpp"
#include "ui/widget/editor/dialogs/analysis/chapters_dialog_model.hpp"
#include "ui/widget/editor/dialogs/analysis/chapters_list.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/dialog_texts_model.hpp"

namespace talvo::ui::editor {

using pyrane::platform::tr;
using detail::ChSource;

namespace {

// Builds the choice of chapter source from the model's current one. It is made afresh on every
// rebuild, so the buttons keep no state of their own.
Gtk::Widget* sourceChoices(const std::shared_ptr<ChaptersModel>& m) {
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    // Shared by the buttons through their constructors, which is what makes them exclude one
    // another.
    Gtk::RadioButton::Group group;
    const std::pair<ChSource, const char*> choices[] = {{ChSource::transcript, "chapters_src_transcript"},
                                                        {ChSource::scenes, "chapters_src_scenes"},
                                                        {ChSource::intervals, "chapters_src_intervals"}};
    for (const auto& [value, key] : choices) {
        auto* radio = Gtk::manage(new Gtk::RadioButton(group, tr(key)));
        radio->set_name(std::string("chapters-") + (value == ChSource::transcript ? "transcript"
                                                    : value == ChSource::scenes ? "scenes"
                                                                                : "intervals"));
        // Set before this button's handler is connected, so showing the current choice does not
        // count as a new one. An earlier button that loses its mark here does fire, but is
        // inactive by then and its handler ignores it.
        radio->set_active(m->source == value);
        // Without transcript segments there is nothing to build from; the model's choose refuses
        // this source as well.
        if (value == ChSource::transcript && !m->hasTranscript()) {
            radio->set_sensitive(false);
            // Drawn dimmed (0xFF3A3A3A); choosing it does nothing.
            Gdk::RGBA dim;
            dim.set_rgba_u(0x3A3A, 0x3A3A, 0x3A3A);
            if (auto* label = dynamic_cast<Gtk::Label*>(radio->get_child())) label->override_color(dim);
        }
        // The choice rebuilds the body, radio included: not from inside the radio's own signal.
        radio->signal_toggled().connect([radio, m, value = value] {
            // The signal fires for the button that loses the mark and for the one that gains it,
            // and only the second may pass. The idle call captures the model and the value but not
            // the radio, which the rebuild replaces.
            if (radio->get_active()) Glib::signal_idle().connect_once([m, value] { m->choose(value); });
        });
        column->pack_start(*radio, false, false);
    }
    return column;
}

}  // namespace

namespace detail {

// Shows one row per chapter, with a fixed time and an editable title. Rows are tied to the model
// by index, which relies on the chapters and titles lists having equal length, as the model's show
// leaves them.
Gtk::Widget* chapterList(const std::shared_ptr<ChaptersModel>& m) {
    auto* frame = Gtk::manage(new Gtk::EventBox());
    frame->set_name("chapters-list");
    auto css = Gtk::CssProvider::create();
    css->load_from_data("* { background-color: #333333; border-radius: 4px; }");
    // A provider added to one widget's style context does not reach its children, so the "*" rule
    // colours this box and not the entries inside it.
    frame->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    auto* scroll = Gtk::manage(new Gtk::ScrolledWindow());
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // Makes the list as tall as its rows until it reaches 224 px, after which it scrolls. Without
    // this the scrolled window would ask for little more than its minimum height.
    scroll->set_propagate_natural_height(true);
    scroll->set_max_content_height(240 - 16);
    auto* rows = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    rows->set_margin_top(8);
    rows->set_margin_bottom(8);
    rows->set_margin_start(8);
    rows->set_margin_end(8);
    for (std::size_t i = 0; i < m->chapters.size(); ++i) {
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
        auto* time = Gtk::manage(new Gtk::Label());
        time->set_text(formatTimecode(m->chapters[i].start));
        // A common minimum width lets the title entries start at the same place in every row whose
        // time fits into it.
        time->set_size_request(56, -1);
        time->set_xalign(0);
        for (const char* cls : {"talvo-ai-secondary", "talvo-ai-px-11", "talvo-ai-mono"})
            time->get_style_context()->add_class(cls);
        row->pack_start(*time, false, false);
        auto* title = Gtk::manage(new Gtk::Entry());
        title->get_style_context()->add_class("talvo-ai-px-12");
        title->set_name("chapter-title-" + std::to_string(i));
        title->set_text(m->titles[i]);
        title->set_hexpand(true);
        // Connected after the first set_text, so filling the entry writes nothing back. Typing
        // changes only the model's titles and asks for no rebuild, which would replace the entry
        // and lose the cursor. The index is checked because the model's list can be replaced by a
        // shorter one.
        title->signal_changed().connect([title, m, i] {
            if (i < m->titles.size()) m->titles[i] = title->get_text();
        });
        row->pack_start(*title, true, true);
        rows->pack_start(*row, false, false);
    }
    scroll->add(*rows);
    frame->add(*scroll);
    return frame;
}

}  // namespace detail

// The model is shared by the description and its callbacks. The description runs again on every
// rebuild, so phase, busy state and counts are read at that moment, and a model method makes its
// result visible by calling changed().
pyrane::core::Task<> showChaptersDialog(support::EditorContext& context) {
    auto& h = context.holders;
    // The constructor takes the transcript by value, so the dialog works on the segments as they
    // were when it opened. The timeline is passed by reference and read when needed.
    auto m = std::make_shared<ChaptersModel>(h.timeline(), *h.transcript().state(), context.services.analysis,
                                             ChaptersPorts{context.files, context.messages});
    auto showing = showAnalysisTool(context, m, [m](std::function<void()>) {
        AnalysisDialog d;
        d.title = tr("chapters_title");
        d.phase = m->phase;
        d.width = 460;
        d.runLabel = tr("chapters_generate");
        d.onRun = [m] { auto generating = m->generate(); };
        d.canRun = true;
        // Scene detection stays in the config phase, so this flag alone replaces the run button
        // with a spinner during the wait.
        d.runBusy = m->busy;
        d.waitLabel = tr("silence_detecting");
        d.configView = [m] {
            auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
            box->set_name("chapters-config");
            box->pack_start(*sourceChoices(m), false, false);
            // The interval is in minutes, from 0.5 to 10, and generate turns it into seconds; the
            // minimum length and the gap are in seconds already. The sliders work on the model's
            // own fields, so their values outlive a rebuild and a step back from the result.
            if (m->source == ChSource::intervals)
                box->pack_start(*aiSlider(tr("chapters_interval"), m->interval, 0.5, 10, &ChaptersModel::intervalText),
                                false, false);
            else
                box->pack_start(*aiSlider(tr("chapters_min_len"), m->minLength, 15, 300, &ChaptersModel::minLengthText),
                                false, false);
            // Only the transcript source uses the gap, so the other two do not offer it.
            if (m->source == ChSource::transcript) {
                auto* gap = aiSlider(tr("chapters_gap"), m->gap, 0.5, 5, &ChaptersModel::gapText);
                gap->set_name("chapters-gap");
                box->pack_start(*gap, false, false);
            }
            auto* note = aiNote(tr("chapters_note"));
            note->set_margin_top(8);
            box->pack_start(*note, false, false);
            return box;
        };
        d.resultView = [m] {
            auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
            box->set_name("chapters-result");
            box->pack_start(*aiMessage(countText("chapters_result", m->chapters.size())), false, false);
            box->pack_start(*detail::chapterList(m), false, false);
            return box;
        };
        d.onBack = [m] { m->back(); };
        d.resultActions = [m] {
            // Marking and embedding need at least one chapter, as the model's methods check too.
            // An empty action gives a disabled button, so with no chapters only the export can be
            // pressed. The test runs when the row is built, which is enough because new chapters
            // always come with a rebuild.
            const bool any = !m->chapters.empty();
            auto* exporting = aiAction(tr("chapters_export"), [m] { auto writing = m->exportList(); });
            exporting->set_name("chapters-export");
            auto* embed = aiAction(tr("chapters_embed"),
                                   any ? std::function<void()>([m] { auto embedding = m->embed(); })
                                       : std::function<void()>{},
                                   ai_colour::warning);
            embed->set_name("chapters-embed");
            auto* mark = aiFilled(tr("chapters_mark"), any ? std::function<void()>([m] { m->mark(); })
                                                           : std::function<void()>{});
            mark->set_name("chapters-mark");
            return std::vector<Gtk::Widget*>{exporting, embed, mark};
        };
        // Marking, embedding and exporting all end in this phase, so one message with the chapter
        // count serves the three.
        d.doneView = [m] { return aiMessage(countText("chapters_done", m->chapters.size())); };
        return d;
    });
    co_await showing;
}

}  // namespace talvo::ui::editor
