/*
 * Builds the transcript view and keeps it fitted to its space. The constructor creates the
 * document, monitor, timeline and divider once; arrange() then moves them between boxes and
 * creates just the review panel anew. on_size_allocate() notices a changed layout or preview
 * height and queues arrange() for the idle loop, while cubit subscriptions refresh the buttons,
 * the timeline height and the word under the playhead. size_, middleHeight_ and reviewFlag_ carry
 * the current arrangement between these paths.
 */
#include "ui/widget/editor/pages/transcript_page.hpp"

#include <glibmm/main.h>
#include <gtkmm/viewport.h>

#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/playback_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "bloc/editor/transcript_edit_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/icon_paint.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/shell/editor_panel_sheet.hpp"
#include "ui/widget/editor/shell/editor_tool_button.hpp"
#include "ui/widget/editor/shell/editor_tool_divider.hpp"
#include "ui/widget/editor/shell/editor_toolbar_bar.hpp"
#include "ui/widget/editor/shell/pane_splitter.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/shell/top_bar.hpp"
#include "ui/widget/editor/transcript/transcript_document.hpp"
#include "ui/widget/editor/transcript/transcript_document_model.hpp"
#include "ui/widget/editor/transcript/transcript_review_panel.hpp"
#include "ui/widget/editor/monitor/video_preview.hpp"

namespace talvo::ui::editor {

namespace we = widget::editor;
namespace th = support::theme;
namespace icons = support::icons;
using pyrane::platform::tr;

namespace {

constexpr char32_t kRestartIcon = 0xF450;  // a restart arrow

// The button is managed, so the container it is packed into owns it and the page keeps a plain
// pointer.
we::EditorToolButton* toolButton(char32_t icon, std::string label, const char* anchor, const char* name,
                                 std::function<void()> tap) {
    we::ToolButtonSpec spec;
    spec.icon = icon;
    spec.label = std::move(label);
    spec.accent = kTranscriptAccent;
    spec.anchorId = anchor;
    spec.onTap = std::move(tap);
    auto* button = Gtk::manage(new we::EditorToolButton(std::move(spec)));
    button->set_name(name);
    return button;
}

// get_children() returns a separate list, so removing inside the loop does not upset it. A managed
// child is destroyed once removed, while widgets that are members of the page survive and can be
// packed again.
void removeAll(Gtk::Box& box) {
    for (auto* child : box.get_children()) box.remove(*child);
}

}  // namespace

TranscriptPage::TranscriptPage(support::EditorContext& context) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
    set_name("transcript-page");
    auto& h = context.holders;
    cut_ = toolButton(icons::contentCut, transcriptCutLabel(0), "transcript.cut", "transcript-cut", [&h] {
        if (h.transcriptEdit().state()->selectedCuttableCount() > 0) h.transcriptEdit().deleteSelection();
    });
    restore_ = toolButton(kRestartIcon, tr("transcript_restore_all"), "transcript.restore", "transcript-restore", [&h] {
        if (h.transcriptEdit().hasEdits()) h.transcriptEdit().restoreAll();
    });
    reviewButton_ = toolButton(icons::wand, tr("review_title"), "transcript.review", "transcript-review",
                               [this] { reviewAction(); });
    auto* hint = Gtk::manage(new Gtk::Label(tr("transcript_doc_hint")));
    hint->set_name("transcript-hint");
    hint->set_ellipsize(Pango::ELLIPSIZE_END);
    hint->set_single_line_mode(true);
    hint->set_xalign(0);
    // Lowers the label's minimum width to one character, so a narrow page shortens the hint
    // instead of being held wide by it.
    hint->set_width_chars(1);
    we::detail::setTextLook(*hint, 10, th::grey);
    pack_start(*Gtk::manage(new we::EditorToolbarBar(
                   {cut_, Gtk::manage(new we::EditorToolDivider()), restore_, Gtk::manage(new we::EditorToolDivider()),
                    reviewButton_},
                   {hint})),
               false, false);
    // The external policy shows no scrollbars and does not make the window follow its content, so
    // the workspace's minimum size cannot keep the page from shrinking.
    clip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_EXTERNAL);
    clip_.set_shadow_type(Gtk::SHADOW_NONE);
    clip_.add(workspace_);
    pack_start(clip_, true, true);
    workspace_.set_name("transcript-workspace");
    row_.set_name("transcript-panes");

    auto& layout = h.layout();
    document_ = std::make_unique<TranscriptDocument>(context);
    monitor_ = std::make_unique<VideoPreview>(context);
    monitorBox_.set_name("transcript-monitor");
    monitorBox_.pack_start(*monitor_, true, true);
    timeline_ = std::make_unique<timeline::Timeline>(context, layout.state().transcriptTimelineHeight);
    timelineClip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_AUTOMATIC);
    timelineClip_.set_shadow_type(Gtk::SHADOW_NONE);
    timelineClip_.set_name("transcript-timeline");
    timelineClip_.set_vexpand(false);
    timelineClip_.add(timeline_->widget());
    // The timeline lies below the divider, so the sign of the drag is turned: a dy of 20 is passed
    // on as -20. The widget is not resized here; that is left to the layout listener.
    divider_ = std::make_unique<we::PaneSplitter>(we::SplitterOrientation::horizontal,
                                                  [&layout](double dy) { layout.resizeTranscriptTimeline(-dy); });
    divider_->set_name("transcript-timeline-divider");
    // Needs the document, monitor, timeline and divider created above, since it packs them. No
    // size is known yet, so it starts as regular with -1 for the middle height, and the first
    // allocation corrects that if needed.
    arrange(EditorSize::regular, -1);
    refreshToolbar();
    layoutSub_ = layout.listen([this](const bloc::editor::EditorLayoutState& s) {
        // The compact timeline has a fixed height, so changes are ignored there; arrange() reads
        // the stored height again on the way back to regular.
        if (size_ == EditorSize::regular) setTimelineHeight(s.transcriptTimelineHeight);
    });
    editSub_ = h.transcriptEdit().listen([this](const auto&) { refreshToolbar(); });
    timelineSub_ = h.timeline().listen([this](const auto&) { refreshToolbar(); });
    // The word under the playhead follows every new position or rate.
    playbackSub_ = h.playback().listen([&h, last = std::pair<long long, double>(-1, -1)](
                                           const bloc::editor::PlaybackState& s) mutable {
        const std::pair<long long, double> now(s.position, s.rate);
        if (now == last) return;
        last = now;
        h.transcriptEdit().karaokeAt(transcriptPlayheadSeconds(s.position, s.rate));
    });
    // Sets the word once for the present playhead, which may not move after the page is built.
    const auto& p = h.playback().state();
    h.transcriptEdit().karaokeAt(transcriptPlayheadSeconds(p.position, p.rate));
    show_all();
}

// The queued rearrangement and the listeners capture this, so they are cut off before any widget
// is taken apart.
TranscriptPage::~TranscriptPage() {
    life_.end();
    rearrange_.disconnect();
    layoutSub_.cancel();
    editSub_.cancel();
    timelineSub_.cancel();
    playbackSub_.cancel();
    // The widgets the page owns leave it here, while its members still live:
    // the base's destruction that follows would find them already gone.
    detachOwned();
}

void TranscriptPage::detachOwned() {
    removeAll(row_);
    removeAll(monitorColumn_);
    removeAll(reviewColumn_);
    removeAll(workspace_);
    removeAll(monitorBox_);
    review_ = nullptr;
    // A scrolled window wraps a child that cannot scroll by itself in a viewport, so the
    // timeline's widget has to be taken out of that viewport, not out of the clip.
    if (auto* viewport = dynamic_cast<Gtk::Viewport*>(timelineClip_.get_child())) viewport->remove();
}

int TranscriptPage::monitorHeight() const { return monitorShown_ ? monitorBox_.get_allocated_height() : 0; }

void TranscriptPage::refreshToolbar() {
    auto& h = context_.holders;
    const auto cuttable = h.transcriptEdit().state()->selectedCuttableCount();
    cut_->setLabel(transcriptCutLabel(cuttable));
    cut_->setActive(cuttable > 0);
    restore_->setActive(h.transcriptEdit().hasEdits());
    // reviewFlag_ outlives a switch to compact, where no side panel exists, so the button lights
    // up in the regular layout alone.
    reviewButton_->setActive(reviewFlag_ && size_ == EditorSize::regular);
}

// The compact branch leaves reviewFlag_ as it was, so the side panel comes back, or stays away,
// when the page turns regular again. The other branch flips the flag and rebuilds with the current
// size.
void TranscriptPage::reviewAction() {
    if (size_ == EditorSize::compact) {
        (void)we::showEditorPanelSheet(context_, tr("review_title"), [this](double) {
            return Gtk::manage(new TranscriptReviewPanel(context_));
        });
        return;
    }
    reviewFlag_ = !reviewFlag_;
    arrange(size_, middleHeight_);
    refreshToolbar();
}

void TranscriptPage::arrange(EditorSize size, double middleHeight) {
    // A widget can have just one parent, so the boxes are emptied before anything is packed again.
    // This also destroys the managed review panel, which is why review_ is cleared below.
    removeAll(row_);
    removeAll(monitorColumn_);
    removeAll(reviewColumn_);
    removeAll(workspace_);
    review_ = nullptr;
    size_ = size;
    middleHeight_ = middleHeight;
    if (size == EditorSize::regular) {
        monitorShown_ = true;
        // Drops the fixed height a compact arrangement may have left, so the monitor can fill its
        // column.
        monitorBox_.set_size_request(-1, -1);
        row_.pack_start(*document_, true, true);
        monitorColumn_.pack_start(monitorBox_, true, true);
        row_.pack_start(monitorColumn_, false, true);
        if (reviewFlag_) {
            review_ = Gtk::manage(new TranscriptReviewPanel(context_));
            reviewColumn_.pack_start(*review_, true, true);
            row_.pack_start(reviewColumn_, false, true);
        }
        workspace_.pack_start(row_, true, true);
        workspace_.pack_start(*divider_, false, true);
        workspace_.pack_start(timelineClip_, false, true);
        setTimelineHeight(context_.holders.layout().state().transcriptTimelineHeight);
    } else {
        // A middle height of 600 gives a preview of 180; 400 would give 120, below the minimum, so
        // the monitor is left out and the document takes its room.
        const auto preview = middleHeight > 0 ? compactTranscriptPreviewHeight(middleHeight) : std::nullopt;
        monitorShown_ = preview.has_value();
        if (preview) {
            monitorBox_.set_size_request(-1, int(*preview));
            workspace_.pack_start(monitorBox_, false, true);
        }
        workspace_.pack_start(*document_, true, true);
        workspace_.pack_start(timelineClip_, false, true);
        setTimelineHeight(kTranscriptCompactTimeline);
    }
    // A newly made review panel starts hidden and would stay so without this.
    workspace_.show_all();
}

void TranscriptPage::setTimelineHeight(double height) {
    timelineClip_.setHeight(static_cast<int>(std::max(height, 0.0)));
    timeline_->setHeight(height);
}

void TranscriptPage::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::Box::on_size_allocate(allocation);
    const EditorSize want = Breakpoints::of(*this);
    // The base call above has already allocated clip_, so its height belongs to this pass. A clip
    // of 704 leaves 600 for the preview and document after the 104 of the timeline.
    const double middle = want == EditorSize::compact
                              ? std::max(0.0, double(clip_.get_allocated_height()) - kTranscriptCompactTimeline)
                              : -1;
    // Preview heights are compared, not middle heights: going from 900 to 1000 gives 240 both
    // times and rebuilds nothing, while crossing the point where the preview disappears does.
    const bool previewChanged =
        want == EditorSize::compact && compactTranscriptPreviewHeight(middle) != compactTranscriptPreviewHeight(middleHeight_);
    if (want == size_ && !previewChanged) return;
    // Not while being laid out: the change asks for another layout.
    rearrange_.disconnect();
    // Disconnecting first leaves at most one rearrangement waiting, the latest. It works with the
    // values measured in this pass, and returning false makes it run once.
    rearrange_ = Glib::signal_idle().connect([this, want, middle] {
        arrange(want, middle);
        refreshToolbar();
        return false;
    });
}

}  // namespace talvo::ui::editor
