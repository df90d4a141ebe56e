/*
 * Builds the Edit page from a toolbar, a bin, a monitor column, an optional assistant column and a
 * timeline, and repacks them when the size class changes. Long-lived parts belong to the page and
 * move between arrangements, while the bin and assistant are made anew when needed. Taps and
 * divider drags change the shared layout or assets state, and listeners bring the result back to
 * the widgets and the toolbar's lit buttons. Allocation only detects a new size; an idle callback
 * applies it. Compact size shows no bin or assistant columns, so their tools open sheets instead.
 */
#include "ui/widget/editor/pages/edit_page.hpp"

#include <glibmm/main.h>
#include <gtkmm/viewport.h>

#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/editor_layout_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/widget/editor/bin/asset_browser_model.hpp"
#include "ui/widget/editor/shell/editor_panel_sheet.hpp"
#include "ui/widget/editor/shell/editor_tool_button.hpp"
#include "ui/widget/editor/shell/editor_tool_divider.hpp"
#include "ui/widget/editor/shell/editor_toolbar_bar.hpp"
#include "ui/widget/editor/shell/pane_splitter.hpp"
#include "ui/widget/editor/monitor/multicam_bar.hpp"
#include "ui/widget/editor/monitor/source_bar.hpp"
#include "ui/widget/editor/timeline/timeline.hpp"
#include "ui/widget/editor/monitor/video_preview.hpp"

namespace talvo::ui::editor {

namespace we = widget::editor;
using bloc::editor::EditorLayoutState;
using pyrane::platform::tr;

namespace {

char32_t iconOf(EditTool tool) {
    switch (tool) {
        case EditTool::media: return 0xF254;        // a folder of pictures
        case EditTool::effects: return 0xF068;      // a magic wand
        case EditTool::audio: return 0xF66A;        // sliders of an equaliser
        case EditTool::transitions: return 0xF4E1;  // opposed arrows
        case EditTool::notes: return 0xF39B;        // a note
        case EditTool::titles: return 0xF5F4;       // a title letter
        case EditTool::addMedia: return 0xF415;     // plus
        case EditTool::scopes: return 0xF12A;       // a chart line
        case EditTool::assistant: return 0xF4CF;    // a star
    }
    // A value outside the cases gets the same plus as addMedia.
    return 0xF415;
}

void removeAll(Gtk::Box& box) {
    // get_children returns a separate list, so removing while looping is sound. Managed children
    // are destroyed by this unless something else holds them; the page's own widgets survive.
    for (auto* child : box.get_children()) box.remove(*child);
}

}  // namespace

namespace detail {

void FixedHeight::setHeight(int height) {
    // An unchanged height asks for no new layout, which keeps repeated calls from allocation from
    // going round in circles.
    if (height == height_) return;
    height_ = height;
    queue_resize();
}

// Minimum and natural are equal, so a box that does not expand this child gives it exactly this
// height, whatever its content wants.
void FixedHeight::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = height_; }

// GTK may ask for the height with or without a width, so both questions need the same answer.
void FixedHeight::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
    minimum = natural = height_;
}

void FixedWidthClip::setWidth(int width) {
    if (width == width_) return;
    width_ = width;
    queue_resize();
}

void FixedWidthClip::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = width_; }

// The counterpart for a known height; it must agree with the plain width request.
void FixedWidthClip::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
    minimum = natural = width_;
}

}  // namespace detail

EditPage::EditPage(support::EditorContext& context) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
    set_name("edit-page");
    std::vector<Gtk::Widget*> leading, trailing;
    for (const EditToolRow& row : editToolRows()) {
        we::ToolButtonSpec spec;
        spec.icon = iconOf(row.tool);
        spec.label = tr(row.labelKey);
        spec.anchorId = std::string(row.anchor);
        // The tool is copied into the callback because the row reference ends with the loop step.
        spec.onTap = [this, tool = row.tool] { tap(tool); };
        auto* button = Gtk::manage(new we::EditorToolButton(std::move(spec)));
        button->set_name("edit-tool-" + std::string(row.labelKey));
        // The enum value is the index, and refreshToolbar finds the button again by the same
        // index.
        buttons_[static_cast<std::size_t>(row.tool)] = button;
        if (row.dividerBefore) leading.push_back(Gtk::manage(new we::EditorToolDivider()));
        (row.trailing ? trailing : leading).push_back(button);
    }
    toolbar_ = Gtk::manage(new we::EditorToolbarBar(std::move(leading), std::move(trailing)));
    pack_start(*toolbar_, false, false);
    clip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_EXTERNAL);
    clip_.set_shadow_type(Gtk::SHADOW_NONE);
    clip_.add(workspace_);
    pack_start(clip_, true, true);
    workspace_.set_name("edit-workspace");
    row_.set_name("edit-panes");

    // The divider callbacks below keep this reference, so the layout must outlive them. They pass
    // on only the drag distance; the new size comes back through the listener and applyLayout.
    auto& layout = context.holders.layout();
    monitor_ = std::make_unique<VideoPreview>(context);
    monitorColumn_.set_name("edit-monitor-column");
    monitorColumn_.pack_start(*monitor_, true, true);
    monitorColumn_.pack_start(*Gtk::manage(new SourceBar(context)), false, false);
    monitorColumn_.pack_start(*Gtk::manage(new MulticamBar(context)), false, false);
    timeline_ = std::make_unique<timeline::Timeline>(context, layout.state().timelineHeight);
    timelineClip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_AUTOMATIC);
    timelineClip_.set_shadow_type(Gtk::SHADOW_NONE);
    timelineClip_.set_name("edit-timeline");
    timelineClip_.set_vexpand(false);  // the timeline's own wish to grow stops here
    // The bin is as wide as the layout says on every tab; the content's own width does not widen it.
    binClip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
    binClip_.set_shadow_type(Gtk::SHADOW_NONE);
    binClip_.set_name("edit-bin-column");
    binClip_.set_hexpand(false);
    timelineClip_.add(timeline_->widget());
    binDivider_ = std::make_unique<we::PaneSplitter>(we::SplitterOrientation::vertical,
                                                     [&layout](double dx) { dragBinDivider(layout, dx); });
    binDivider_->set_name("edit-bin-divider");
    assistantDivider_ = std::make_unique<we::PaneSplitter>(we::SplitterOrientation::vertical,
                                                           [&layout](double dx) { dragAssistantDivider(layout, dx); });
    assistantDivider_->set_name("edit-assistant-divider");
    timelineDivider_ = std::make_unique<we::PaneSplitter>(we::SplitterOrientation::horizontal,
                                                          [&layout](double dy) { dragTimelineDivider(layout, dy); });
    timelineDivider_->set_name("edit-timeline-divider");

    // Regular is assumed until an allocation says otherwise. All panes and dividers have to exist
    // before this call, since it packs them.
    arrange(EditorSize::regular);
    refreshToolbar();
    layoutSub_ = layout.listen([this](const EditorLayoutState& s) {
        applyLayout(s);
        refreshToolbar();
    });
    // The lit bin button depends on the assets' current tab, so a tab changed elsewhere must
    // relight the toolbar too.
    assetsSub_ = context.holders.assets().listen([this](const auto&) { refreshToolbar(); });
    show_all();
}

EditPage::~EditPage() {
    *alive_ = false;
    // The callback and both listeners capture the page itself, so they are cut off before anything
    // is taken apart.
    rearrange_.disconnect();
    layoutSub_.cancel();
    assetsSub_.cancel();
    // The widgets the page owns leave it here, while its members still live:
    // the base's destruction that follows would find them already gone.
    detachOwned();
}

void EditPage::detachOwned() {
    clearArrangement();
    // The monitor belongs to the page and is only unparented, while the managed source and
    // multicam bars are destroyed here.
    for (auto* child : monitorColumn_.get_children()) monitorColumn_.remove(*child);
    // Out of the viewport the clip wrapped it in: taking the viewport out would destroy it with
    // the timeline still inside.
    if (auto* viewport = dynamic_cast<Gtk::Viewport*>(timelineClip_.get_child())) viewport->remove();
}

// Makes a new bin at each call, for the column and for the sheet alike. The hook is tried first,
// and the placeholder route covers a missing hook or a null result.
Gtk::Widget* EditPage::makeBin() {
    Gtk::Widget* bin = context_.hooks.mediaBin ? context_.hooks.mediaBin(context_) : nullptr;
    if (!bin) bin = support::panelOrPlaceholder(context_, "media_bin");
    bin->set_name(bin->get_name().empty() ? "edit-bin" : bin->get_name());
    return bin;
}

Gtk::Widget* EditPage::makeAssistant() { return support::panelOrPlaceholder(context_, "assistant"); }

void EditPage::clearArrangement() {
    // The bin and the assistant are managed: taking them out destroys them (the bin with the
    // viewport its clip wrapped it in).
    removeAll(row_);
    if (binClip_.get_child()) binClip_.remove();
    removeAll(workspace_);
    // Both pointers refer to widgets that are gone by now. A null assistant also makes applyLayout
    // build a new one if the layout shows it.
    bin_ = nullptr;
    assistant_ = nullptr;
    // Until arrange sets this again, applyLayout does nothing, so a layout change that arrives
    // while the bin is being made cannot touch half-packed panes.
    arranged_ = false;
}

// Empties everything first because a widget can have only one parent, and the monitor column sits
// in the pane row when regular but directly in the workspace when compact.
void EditPage::arrange(EditorSize size) {
    clearArrangement();
    size_ = size;
    const EditorLayoutState& layout = context_.holders.layout().state();
    if (size == EditorSize::regular) {
        bin_ = makeBin();
        binClip_.add(*bin_);
        row_.pack_start(binClip_, false, true);
        row_.pack_start(*binDivider_, false, true);
        row_.pack_start(monitorColumn_, true, true);
        workspace_.pack_start(row_, true, true);
        workspace_.pack_start(*timelineDivider_, false, true);
        workspace_.pack_start(timelineClip_, false, true);
        // Forgets the last compact height, so the next switch to compact applies its height even
        // if it equals the earlier one.
        compactHeight_ = -1;
    } else {
        workspace_.pack_start(monitorColumn_, true, true);
        workspace_.pack_start(timelineClip_, false, true);
    }
    arranged_ = true;
    // Sizes the panes and adds the assistant if it is visible, which is why arranged_ must already
    // be true.
    applyLayout(layout);
    workspace_.show_all();
    // The size class is part of the toolbar state, so the lit buttons may change with it.
    refreshToolbar();
}

void EditPage::applyLayout(const EditorLayoutState& s) {
    if (!arranged_) return;
    // Compact has no side columns, and its timeline height comes from the workspace, so the stored
    // sizes wait until arrange returns to regular.
    if (size_ == EditorSize::compact) return;
    binClip_.setWidth(static_cast<int>(s.binWidth));
    // Acts only when the wish and the column differ, so repeated changes, such as a divider drag,
    // keep the same assistant widget.
    if (s.aiVisible && !assistant_) {
        assistant_ = makeAssistant();
        row_.pack_start(*assistantDivider_, false, true);
        row_.pack_start(*assistant_, false, true);
        // A change from the listener is not followed by show_all, so the newly packed widgets are
        // shown here.
        assistantDivider_->show();
        assistant_->show();
    } else if (!s.aiVisible && assistant_) {
        // This destroys the managed assistant, so the pointer is cleared below; the divider is
        // owned by the page and is reused the next time.
        row_.remove(*assistant_);
        row_.remove(*assistantDivider_);
        assistant_ = nullptr;
    }
    if (assistant_) assistant_->set_size_request(static_cast<int>(s.aiWidth), -1);
    setTimelineHeight(s.timelineHeight);
}

void EditPage::setTimelineHeight(double height) {
    // The clip gets whole pixels, at least 0: 310.8 becomes 310. The timeline is given the height
    // as it came.
    timelineClip_.setHeight(static_cast<int>(std::max(height, 0.0)));
    timeline_->setHeight(height);
}

void EditPage::on_size_allocate(Gtk::Allocation& allocation) {
    // The base class goes first, so that the toolbar and clip have their new heights when the
    // workspace is measured below.
    Gtk::Box::on_size_allocate(allocation);
    const EditorSize want = Breakpoints::of(*this);
    double compactTimeline = -1;
    // Measured only once the compact arrangement stands. On the switch itself this stays -1, and
    // the allocation that follows the rearrangement sets the height.
    if (want == EditorSize::compact && size_ == EditorSize::compact) {
        // The workspace is what the toolbar leaves.
        const double workspace = clip_.get_allocated_height();
        compactTimeline = compactTimelineHeight(workspace);
        // Changes under half a pixel are dropped, so layout settles: after 300 is applied, 300.3
        // does nothing, while against the reset value of -1 a height of 300 counts as new.
        if (std::abs(compactTimeline - compactHeight_) < 0.5) compactTimeline = -1;
    }
    if (want == size_ && compactTimeline < 0) return;
    // Not while being laid out: the change asks for another layout.
    rearrange_.disconnect();
    // Returning false makes this run once; keeping the connection lets a newer allocation or the
    // destructor cancel it.
    rearrange_ = Glib::signal_idle().connect([this, want, compactTimeline] {
        if (want != size_) {
            arrange(want);
            return false;
        }
        if (compactTimeline >= 0) {
            // Remembered before it is applied, so the layout this causes compares against the new
            // height and stops.
            compactHeight_ = compactTimeline;
            setTimelineHeight(compactTimeline);
        }
        return false;
    });
}

// Recomputes the whole state from the layout and assets each time, so callers need not say what
// changed. Slots without a button are skipped.
void EditPage::refreshToolbar() {
    EditToolbarState state;
    state.compact = size_ == EditorSize::compact;
    state.tab = context_.holders.assets().state().tab;
    state.assistantVisible = context_.holders.layout().state().aiVisible;
    state.scopesVisible = context_.holders.layout().state().scopesVisible;
    for (const EditToolRow& row : editToolRows())
        if (auto* b = buttons_[static_cast<std::size_t>(row.tool)]) b->setActive(editToolLit(row.tool, state));
}

void EditPage::tap(EditTool tool) {
    auto& layout = context_.holders.layout();
    auto& assets = context_.holders.assets();
    // The same tool can lead to different outcomes by size: a column in regular, a sheet in
    // compact.
    switch (editToolTap(tool, size_ == EditorSize::compact)) {
        // Only tools with a bin tab may be routed to this case and the next, because the optional
        // is read without a check.
        case EditToolTap::setBinTab: assets.setTab(*binTabOf(tool)); break;
        case EditToolTap::showBinSheet: {
            const auto tab = *binTabOf(tool);
            // The tab is chosen before the sheet opens, so the bin made for it finds the right tab
            // already set.
            assets.setTab(tab);
            (void)we::showEditorPanelSheet(
                context_, binSheetTitle(tab),
                [this](double height) {
                    // This bin goes to the sheet and is not stored in bin_, which stands for the
                    // column's bin alone.
                    Gtk::Widget* bin = makeBin();
                    bin->set_size_request(-1, static_cast<int>(height));
                    return bin;
                },
                kBinSheetFraction);
            break;
        }
        case EditToolTap::addTitle:
            (void)addTitle(context_, life_.watch());
            break;
        case EditToolTap::addMedia:
            (void)addMedia(context_, false, life_.watch());
            break;
        case EditToolTap::toggleScopes: layout.toggleScopes(); break;
        // Only the state changes here; the layout listener then adds or removes the column and
        // relights the button.
        case EditToolTap::toggleAssistant: layout.toggleAi(); break;
        case EditToolTap::showAssistantSheet:
            (void)we::showEditorPanelSheet(
                context_, tr("ai_assistant"), [this](double) { return makeAssistant(); }, kAssistantSheetFraction);
            break;
    }
}

}  // namespace talvo::ui::editor
