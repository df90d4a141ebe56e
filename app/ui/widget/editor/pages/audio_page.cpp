/*
 * Stacks the mixer over the timeline below a toolbar and rebuilds that stack when the page moves
 * between the regular and compact sizes. In the regular size the timeline height comes from the
 * shared layout state: a divider drag goes to that state and the listener applies what comes back.
 * In the compact size the height follows the window instead. Allocation notices a change of size,
 * but an idle callback carries it out, and the destructor has to cancel that callback along with
 * the listener.
 */
#include "ui/widget/editor/pages/audio_page.hpp"

#include <glibmm/main.h>
#include <gtkmm/viewport.h>

#include "bloc/editor/editor_layout_cubit.hpp"
#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/audio/audio_mixer.hpp"
#include "ui/widget/editor/shell/editor_tool_button.hpp"
#include "ui/widget/editor/shell/editor_toolbar_bar.hpp"
#include "ui/widget/editor/shell/pane_splitter.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"

namespace talvo::ui::editor {

namespace we = widget::editor;
using pyrane::platform::tr;

AudioPage::AudioPage(support::EditorContext& context) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
    set_name("audio-page");
    we::ToolButtonSpec spec;
    spec.icon = 0xF387;  // a music note
    spec.label = tr("track_add_audio");
    spec.emphasised = true;
    spec.accent = kAudioPageAccent;
    spec.anchorId = "audio.addTrack";
    spec.onTap = [&context] { context.holders.timeline().addTrack(bloc::editor::timeline::TrackKind::audio); };
    addTrack_ = Gtk::manage(new we::EditorToolButton(std::move(spec)));
    addTrack_->set_name("audio-add-track");
    pack_start(*Gtk::manage(new we::EditorToolbarBar({addTrack_}, {})), false, false);
    clip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_EXTERNAL);
    clip_.set_shadow_type(Gtk::SHADOW_NONE);
    clip_.add(workspace_);
    pack_start(clip_, true, true);
    workspace_.set_name("audio-workspace");

    auto& layout = context.holders.layout();
    mixer_ = std::make_unique<AudioMixer>(context);
    timeline_ = std::make_unique<timeline::Timeline>(context, layout.state().timelineHeight);
    timelineClip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_AUTOMATIC);
    timelineClip_.set_shadow_type(Gtk::SHADOW_NONE);
    timelineClip_.set_name("audio-timeline");
    timelineClip_.set_vexpand(false);
    timelineClip_.add(timeline_->widget());
    divider_ = std::make_unique<we::PaneSplitter>(we::SplitterOrientation::horizontal,
                                                  [&layout](double dy) { dragTimelineDivider(layout, dy); });
    divider_->set_name("audio-timeline-divider");
    // The page starts out regular, and a later allocation corrects this if it turns out compact.
    // The mixer, timeline and divider must exist by now, because they are packed here.
    arrange(EditorSize::regular);
    layoutSub_ = layout.listen([this](const bloc::editor::EditorLayoutState& s) {
        if (size_ == EditorSize::regular) setTimelineHeight(s.timelineHeight);
    });
    show_all();
}

AudioPage::~AudioPage() {
    // A pending callback holds a bare pointer to the page, so it must be gone before the members
    // are.
    rearrange_.disconnect();
    layoutSub_.cancel();
    // The widgets the page owns leave it here, while its members still live:
    // the base's destruction that follows would find them already gone.
    detachOwned();
}

void AudioPage::detachOwned() {
    for (auto* child : workspace_.get_children()) workspace_.remove(*child);
    // Empties the viewport rather than the clip. Without a viewport the cast gives null and
    // nothing is removed.
    if (auto* viewport = dynamic_cast<Gtk::Viewport*>(timelineClip_.get_child())) viewport->remove();
}

void AudioPage::arrange(EditorSize size) {
    // Removal only unparents the mixer, divider and clip, which the page owns, so the same widgets
    // can be packed again for the new size.
    for (auto* child : workspace_.get_children()) workspace_.remove(*child);
    size_ = size;
    workspace_.pack_start(*mixer_, true, true);
    if (size == EditorSize::regular) workspace_.pack_start(*divider_, false, true);
    workspace_.pack_start(timelineClip_, false, true);
    if (size == EditorSize::regular) setTimelineHeight(context_.holders.layout().state().timelineHeight);
    workspace_.show_all();
}

void AudioPage::setTimelineHeight(double height) {
    // The clip takes whole pixels and nothing negative: 240.9 becomes 240 and -5 becomes 0.
    timelineClip_.setHeight(static_cast<int>(std::max(height, 0.0)));
    timeline_->setHeight(height);
}

void AudioPage::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::Box::on_size_allocate(allocation);
    const EditorSize want = Breakpoints::of(*this);
    double compact = -1;
    if (want == EditorSize::compact) {
        const auto* top = get_toplevel();
        const double windowHeight = top ? top->get_allocated_height() : allocation.get_height();
        // A 700 px window gives 224. The page's own height stands in only when there is no
        // toplevel.
        compact = compactAudioTimelineHeight(windowHeight);
        if (size_ == EditorSize::compact && std::abs(compact - timelineClip_.height()) < 0.5) compact = -1;
    }
    if (want == size_ && compact < 0) return;
    // Not while being laid out: the change asks for another layout.
    rearrange_.disconnect();
    // Carries the newest size and height, rearranges before setting the height, and returns false
    // so that it runs once.
    rearrange_ = Glib::signal_idle().connect([this, want, compact] {
        if (want != size_) arrange(want);
        if (compact >= 0) setTimelineHeight(compact);
        return false;
    });
}

}  // namespace talvo::ui::editor
