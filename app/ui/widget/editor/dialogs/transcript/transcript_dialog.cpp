/*
 * Builds two modal dialogs over transcripts and registers both with the editor hooks. The timeline
 * dialog's view listens to the transcript cubit and hands each new list to a drawn list, whose
 * clicks seek the playback and whose deletes go through deleteShownSegment. The clip dialog is
 * driven by a shared model: a change in the model or in the stored transcripts asks a frame handle
 * to rebuild, and the dialog is described again from the model's current state. Each coroutine
 * lasts as long as its modal, while the hooks start them without awaiting the end.
 */
#include "ui/widget/editor/dialogs/transcript/transcript_dialog.hpp"

#include <gtkmm.h>

#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_cubits.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/editor_hooks.hpp"
#include "ui/support/modal_host.hpp"
#include "ui/widget/editor/dialogs/analysis/analysis_dialog.hpp"
#include "ui/widget/editor/dialogs/transcript/clip_transcript_dialog_model.hpp"
#include "ui/widget/editor/dialogs/editor_dialog.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_dialog_model.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_list.hpp"

namespace talvo::ui::editor {

namespace be = bloc::editor;
using pyrane::core::Task;
using pyrane::platform::tr;

namespace {

constexpr int kTranscriptWidth = 480;
constexpr int kTranscriptHeight = 440;
// At 48 a row this is seven and a half rows, so a list that has to scroll shows a cut row at its
// lower edge.
constexpr int kClipListMaxHeight = 360;

// A click on a segment moves the monitor to its start; a start that is not finite seeks nowhere.
void seekTo(be::PlaybackCubit& playback, const be::TranscriptSegment& segment) {
    // The rate goes in unchecked because segmentSeekFrame replaces an unusable one. A start of 2.5
    // at a rate of 30 seeks to frame 75.
    if (const auto frame = segmentSeekFrame(segment.start, playback.state().rate)) {
        auto seeking = playback.seek(*frame);
    }
}

// The timeline transcript: an empty note, or the hint over the list; follows the holder.
class TranscriptView : public Gtk::Box {
public:
    // The three cubits are held by reference and used by later clicks and deletes, so they must
    // outlive the view.
    TranscriptView(be::TranscriptCubit& transcript, be::TimelineCubit& timeline, be::PlaybackCubit& playback)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), transcript_(transcript),
          list_(TranscriptListOptions{.deletable = true, .dividers = true},
                [&playback](std::size_t, const be::TranscriptSegment& s) { seekTo(playback, s); },
                [this, &timeline](std::size_t index, const be::TranscriptSegment& s) {
                    // The answer is dropped on purpose of the flow: when the row turns out to be
                    // stale nothing is removed, and the list follows the transcript through the
                    // listener anyway.
                    deleteShownSegment(timeline, transcript_, index, s);
                }) {
        set_name("transcript-dialog");
        auto* empty = aiNote(tr("transcript_empty"), 13);
        empty->set_name("transcript-empty");
        // Centring the text needs a Gtk::Label, so it is done only when the note is one; the
        // placement in the page below applies to whatever widget came back.
        if (auto* label = dynamic_cast<Gtk::Label*>(empty)) {
            label->set_xalign(0.5);
            label->set_justify(Gtk::JUSTIFY_CENTER);
        }
        empty->set_valign(Gtk::ALIGN_CENTER);
        empty->set_vexpand(true);
        stack_.add(*empty, "empty");
        auto* hint = aiNote(tr("transcript_hint"), 11);
        hint->set_name("transcript-hint");
        hint->set_margin_bottom(8);
        listPage_.pack_start(*hint, false, false);
        listPage_.pack_start(list_, true, true);
        stack_.add(listPage_, "list");
        stack_.set_vexpand(true);
        pack_start(stack_, true, true);
        // A stack ignores a hidden child as its visible one: show them before choosing.
        show_all();
        // The listener covers later changes and the direct call below covers the list that exists
        // already, so the right page is chosen before the dialog first appears.
        subscription_ = transcript_.listen([this](const be::SegmentList& segments) { show(segments); });
        show(transcript_.state());
    }

private:
    void show(const be::SegmentList& segments) {
        // A null list and a list without segments count as the same. The drawn list receives the
        // value in both cases, so rows from before do not linger behind the empty note.
        const bool empty = !segments || segments->empty();
        stack_.set_visible_child(empty ? "empty" : "list");
        list_.setSegments(segments);
    }

    be::TranscriptCubit& transcript_;
    Gtk::Stack stack_;
    Gtk::Box listPage_{Gtk::ORIENTATION_VERTICAL, 0};
    TranscriptList list_;
    // Declared last and therefore destroyed first, before the stack and the list that its callback
    // reaches through this.
    pyrane::core::Subscription subscription_;
};

// Rebuilds the frame whenever the stored transcripts change, so a transcript made elsewhere shows.
class FollowTranscripts : public Gtk::Box {
public:
    FollowTranscripts(std::unique_ptr<Gtk::Widget> frame, be::MediaTranscriptsCubit& transcripts,
                      std::shared_ptr<AnalysisFrameHandle> handle)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), frame_(std::move(frame)) {
        pack_start(*frame_, true, true);
        // The map is ignored: a change to any medium's transcript triggers the rebuild, and the
        // description then looks up its own transcript again. The handle is captured by value, so
        // the listener shares its ownership.
        subscription_ = transcripts.listen([handle](const be::TranscriptMap&) { handle->rebuild(); });
        show_all();
    }

private:
    // The box only displays the frame; this pointer owns it. Members go before the Gtk::Box base,
    // and subscription_ goes before the frame.
    std::unique_ptr<Gtk::Widget> frame_;
    pyrane::core::Subscription subscription_;
};

// Shows the options at the values the model holds and writes each change straight back to it.
// Choices therefore survive a rebuild, which discards these widgets and calls this again. Every
// callback shares ownership of the model.
Gtk::Widget* generateForm(const std::shared_ptr<ClipTranscriptModel>& m) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
    box->set_name("clip-transcript-form");
    auto* note = aiWaiting(tr("clip_transcript_empty"));
    box->pack_start(*note, false, false);
    // The note's 12 points below come from the first caption's space above it.
    aiTranscribeOptions(*box, "clip-transcript",
                        {m->language, m->best, m->diarize, [m](std::string l) { m->language = std::move(l); },
                         [m](bool on) { m->best = on; }, [m](bool on) { m->diarize = on; }});
    return box;
}

// The stored transcript supplies only the language line; the segments come from the model's slice
// for the clip. The playback is captured by reference in the click handler, so it must outlive the
// returned widget.
Gtk::Widget* transcriptView(const std::shared_ptr<ClipTranscriptModel>& m, const be::MediaTranscript& stored,
                            be::PlaybackCubit& playback) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
    box->set_name("clip-transcript-view");
    auto* language = aiNote(tr("clip_transcript_language", {stored.language}), 11);
    language->set_name("clip-transcript-language-line");
    language->set_margin_bottom(8);
    box->pack_start(*language, false, false);
    auto slice = m->slice();
    // A transcript can exist while the slice for this clip is empty. That gets its own note, and
    // no list is built.
    if (slice.empty()) {
        auto* none = aiWaiting(tr("clip_transcript_no_speech"));
        none->set_name("clip-transcript-no-speech");
        box->pack_start(*none, false, false);
        return box;
    }
    // No delete callback is passed and deletable stays false, so rows here can only be clicked to
    // seek.
    auto* list = Gtk::manage(new TranscriptList(
        TranscriptListOptions{.speakers = true, .maxHeight = kClipListMaxHeight},
        [&playback](std::size_t, const be::TranscriptSegment& s) { seekTo(playback, s); }));
    list->setSegments(std::make_shared<const std::vector<be::TranscriptSegment>>(std::move(slice)));
    box->pack_start(*list, false, false);
    return box;
}

}  // namespace

Task<> showTranscriptDialog(support::EditorContext& context) {
    auto& h = context.holders;
    auto& transcript = h.transcript();
    auto& timeline = h.timeline();
    auto& playback = h.playback();
    // The builder captures locals by reference. They live in the coroutine's frame, which stays
    // alive while the co_await below is pending.
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        auto* view = Gtk::manage(new TranscriptView(transcript, timeline, playback));
        EditorDialog frame;
        frame.title = tr("transcript_title");
        frame.content = dialogWidth(DialogWidth{kTranscriptWidth, kTranscriptHeight}, view);
        frame.actions = {aiClose([modal] { modal.cancel(); })};
        return frame.build();
    });
    co_await showing;
}

Task<> showClipTranscriptDialog(support::EditorContext& context, std::string clipId) {
    auto& h = context.holders;
    // Looked up before anything is built, so a clip that cannot be used ends the coroutine with no
    // modal opened.
    auto clip = clipForTranscript(*h.timeline().current().clips, clipId);
    if (!clip) co_return;
    auto& transcripts = h.mediaTranscripts();
    auto& playback = h.playback();
    // The clip is moved into the model, which from here on is shared by the callbacks of the frame
    // and its widgets.
    auto m = std::make_shared<ClipTranscriptModel>(transcripts, context.services.analysis, std::move(*clip));
    // Created before the frame because the model's callbacks, the listener and buildAnalysisFrame
    // all need the same handle.
    auto handle = std::make_shared<AnalysisFrameHandle>();
    // Passed on as a function so the dialog can be described afresh. Phase, progress and the
    // stored transcript are read when it runs, whereas the button callbacks reach the model when
    // they are pressed.
    const auto describe = [m, &playback](std::function<void()> close) {
        AnalysisDialog d;
        d.title = tr("clip_transcript_title") + " \u2014 " + m->clip().label;
        d.phase = m->phase;
        d.width = kTranscriptWidth;
        d.runLabel = tr("clip_transcript_generate");
        d.onRun = [m] { auto running = m->generate(); };
        d.canRun = true;
        d.waitLabel = tr("transcribe_wait");
        d.progressLabel = tr("transcribe_running");
        d.progress = m->progress;
        // One lookup decides both the content and the buttons: with a stored transcript the list
        // and Close, without one the form, Close and Generate. Looking it up separately for each
        // could let the two disagree.
        const auto stored = m->stored();
        if (stored)
            d.configView = [m, stored, &playback] { return transcriptView(m, *stored, playback); };
        else
            d.configView = [m] { return generateForm(m); };
        d.configActions = [m, close, hasStored = stored != nullptr] {
            std::vector<Gtk::Widget*> row{aiClose(close)};
            if (!hasStored) {
                auto* generate = aiFilled(tr("clip_transcript_generate"), [m] { auto running = m->generate(); });
                generate->set_name("clip-transcript-generate");
                row.push_back(generate);
            }
            return row;
        };
        // The message is built when the view is asked for, from the failure key the model holds
        // then, and names the file without its folders.
        d.failedView = [m] {
            auto* error = aiError(tr(m->failureKey(), {fileNameOf(m->path())}));
            error->set_name("clip-transcript-error");
            return error;
        };
        d.failedActions = [m, close] {
            auto* retry = aiFilled(tr("dialog_retry"), [m] { m->retry(); });
            retry->set_name("clip-transcript-retry");
            return std::vector<Gtk::Widget*>{aiClose(close), retry};
        };
        return d;
    };
    auto showing = context.modals.show<bool>([&](support::Modal<bool> modal) {
        std::function<void()> close = [modal] { modal.cancel(); };
        // Both callbacks are set before the frame is built. A change rebuilds the frame, while
        // progress goes to setProgress and so does not recreate the widgets at every step.
        m->onChange = [handle] { handle->rebuild(); };
        m->onProgress = [handle](std::optional<double> p) { handle->setProgress(p); };
        auto frame = buildAnalysisFrame([describe, close] { return describe(close); }, close, context.timers, handle);
        return std::make_unique<FollowTranscripts>(std::move(frame), transcripts, handle);
    });
    co_await showing;
    // Reached after the modal has ended. Callbacks share the model, so the end of this coroutine
    // need not destroy it, and it is told explicitly that the dialog is gone.
    m->close();
}

void installTranscriptDialogHooks(support::EditorHooks& hooks) {
    support::addDialogs(hooks, {"transcript"}, [](support::EditorContext& context, std::string_view) {
        auto showing = showTranscriptDialog(context);
    });
    // The hook set so far is copied before it is replaced. Each name other than clip_transcript
    // goes on to it, so hooks installed earlier keep working; with no earlier hook such a name
    // does nothing.
    auto previous = hooks.openDialogFor;
    hooks.openDialogFor = [previous](support::EditorContext& context, std::string_view dialog, const std::string& id) {
        if (dialog == "clip_transcript") {
            auto showing = showClipTranscriptDialog(context, id);
            return;
        }
        if (previous) previous(context, dialog, id);
    };
}

}  // namespace talvo::ui::editor
