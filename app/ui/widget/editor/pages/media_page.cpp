/*
 * Builds the Media page, rebuilds it when the window crosses between the regular and compact
 * layouts, and keeps the monitor in step with the bin. Changes in the assets state pass through
 * the sync object, which decides whether to open an item or clear the source; the source holder's
 * own change then swaps the preview and the empty picture. The monitor's widgets are members that
 * survive a rebuild, while the toolbar, bin and storage panel are made anew. Layout changes are
 * noticed during allocation but carried out from an idle callback.
 */
#include "ui/widget/editor/pages/media_page.hpp"

#include <glibmm/main.h>
#include <gtkmm/viewport.h>

#include "bloc/editor/source_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/bin/asset_browser.hpp"
#include "ui/widget/editor/bin/asset_browser_model.hpp"
#include "ui/widget/editor/shell/editor_panel_sheet.hpp"
#include "ui/widget/editor/shell/editor_tool_button.hpp"
#include "ui/widget/editor/shell/editor_toolbar_bar.hpp"
#include "ui/widget/editor/bin/media_storage_panel.hpp"
#include "ui/widget/editor/pages/media_page_paint.hpp"
#include "ui/widget/editor/monitor/source_bar.hpp"
#include "ui/widget/editor/monitor/video_preview.hpp"

namespace talvo::ui::editor {

namespace we = widget::editor;
using bloc::editor::AssetsState;
using pyrane::platform::tr;

namespace {

constexpr char32_t kAddPhoto = 0xF334;    // a stack of pictures with a plus
constexpr char32_t kOpenFolder = 0xF256;  // a folder, outlined

// get_children returns a separate list, so removing while looping does not disturb the iteration.
void removeAll(Gtk::Container& box) {
    for (auto* child : box.get_children()) box.remove(*child);
}

}  // namespace

MediaPage::MediaPage(support::EditorContext& context) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
    set_name("media-page");
    pack_start(toolbarSlot_, false, false);
    workspace_.set_name("media-workspace");
    pack_start(workspace_, true, true);
    row_.set_name("media-panes");
    // Equal columns are what turn the column spans given in arrange into fixed shares of the
    // width.
    row_.set_column_homogeneous(true);
    row_.set_row_homogeneous(true);
    monitorClip_.set_name("media-monitor-clip");
    // The external policy shows no scrollbar and, unlike the never policy, does not make the clip
    // follow its content's size.
    monitorClip_.set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_EXTERNAL);
    monitorClip_.set_shadow_type(Gtk::SHADOW_NONE);
    monitorClip_.set_vexpand(false);  // the column's wish to grow stops here

    monitor_ = std::make_unique<VideoPreview>(context);
    monitorColumn_.set_name("media-monitor-column");
    monitorSlot_.set_name("media-monitor");
    empty_.set_name("media-monitor-empty");
    empty_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
        paintEmptyMonitor(cr, empty_.get_allocated_width(), empty_.get_allocated_height(),
                          tr("media_monitor_empty_title"), tr("media_monitor_empty_hint"));
        return true;
    });
    monitorSlot_.pack_start(empty_, true, true);
    monitorColumn_.pack_start(monitorSlot_, true, true);
    // The source bar's place under the monitor; empty until that bar exists.
    sourceBarSlot_.set_name("media-source-bar-slot");
    monitorColumn_.pack_start(sourceBarSlot_, false, false);
    sourceBarSlot_.pack_start(*Gtk::manage(new SourceBar(context)), false, false);
    // The monitor is owned here: out before the toolkit destroys what the page holds.
    destroyHandler_ = g_signal_connect(gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* page = static_cast<MediaPage*>(self);
                         // clearArrangement leaves the monitor slot's child in place, so the slot
                         // is emptied separately, here as in the destructor.
                         page->clearArrangement();
                         removeAll(page->monitorSlot_);
                     }),
                     this);

    arrange(EditorSize::regular);
    auto& source = context.holders.source();
    // Read before listening, so a source already open when the page is built counts as open and
    // its closing is reported.
    hadSource_ = source.state().has_value();
    showSource(source.state() && source.state()->preview);
    sourceSub_ = source.listen([this](const std::optional<bloc::editor::SourceClip>& now) {
        // Only the step from a clip to none is a closing; one clip replacing another is not.
        if (hadSource_ && !now) sync_.sourceClosed();
        hadSource_ = now.has_value();
        showSource(now && now->preview);
    });
    assetsSub_ = context.holders.assets().listen([this](const AssetsState& state) {
        // While the first synchronisation is pending, changes are skipped without telling sync_;
        // the idle callback hands it the state as it stands by then.
        if (!firstFrame_.connected() && sync_.followsChange(state)) syncMonitor();
    });
    // The first synchronisation waits for the page's first frame.
    firstFrame_ = Glib::signal_idle().connect([this] {
        sync_.followsChange(context_.holders.assets().state());
        // Disconnected before synchronising, so assets changes caused by syncMonitor itself
        // already pass the listener's check.
        firstFrame_.disconnect();
        syncMonitor();
        return false;
    });
    show_all();
}

MediaPage::~MediaPage() {
    // The members go before the toolkit's destroy runs: it must not reach them then.
    g_signal_handler_disconnect(gobj(), destroyHandler_);
    // Ended first, so syncMonitor does nothing from here on. The subscriptions are cancelled
    // before the source is cleared, or that clear could call back into a page being taken down.
    life_.end();
    rearrange_.disconnect();
    firstFrame_.disconnect();
    assetsSub_.cancel();
    sourceSub_.cancel();
    // Leaving the page hands the monitor back to the programme.
    auto& source = context_.holders.source();
    if (!source.isClosed() && source.state()) source.clear();
    clearArrangement();
    removeAll(monitorSlot_);
}

// Empties the containers of both layouts without asking which one is in use. Members such as the
// monitor column are only unparented and can be packed again.
void MediaPage::clearArrangement() {
    // The toolbar, the bin and the storage panel are managed: taking them out destroys them.
    removeAll(toolbarSlot_);
    removeAll(row_);
    removeAll(workspace_);
    // Out of the viewport the clip wrapped it in: taking the viewport out would destroy it.
    if (auto* viewport = dynamic_cast<Gtk::Viewport*>(monitorClip_.get_child())) {
        // The column leaves the viewport first, then the empty viewport leaves the clip. In the
        // regular layout the clip has no child and this is skipped.
        viewport->remove();
        monitorClip_.remove();
    }
    bin_ = storage_ = nullptr;
    storageButton_ = nullptr;
}

// Rebuilds the page for the given size, also when it is the current one. Pointers from bin(),
// storage() and storageButton() taken earlier are invalid afterwards.
void MediaPage::arrange(EditorSize size) {
    clearArrangement();
    size_ = size;
    const bool compact = size == EditorSize::compact;

    std::vector<Gtk::Widget*> leading;
    we::ToolButtonSpec add;
    add.icon = kAddPhoto;
    add.label = tr("add_media");
    add.emphasised = true;
    add.accent = support::theme::audio;
    add.anchorId = "media.addMedia";
    add.onTap = [this] { (void)addMedia(context_, true, life_.watch()); };
    auto* addButton = Gtk::manage(new we::EditorToolButton(std::move(add)));
    addButton->set_name("media-tool-add_media");
    leading.push_back(addButton);
    if (compact) {
        we::ToolButtonSpec storage;
        storage.icon = kOpenFolder;
        storage.label = tr("media_storage_title");
        storage.anchorId = "media.storage";
        storage.onTap = [this] {
            (void)we::showEditorPanelSheet(context_, tr("media_storage_title"), [this](double height) {
                // A fresh panel is made for the sheet; the height becomes its minimum and -1
                // leaves the width to the panel.
                Gtk::Widget* panel = makeMediaStoragePanel(context_);
                panel->set_size_request(-1, static_cast<int>(height));
                return panel;
            });
        };
        storageButton_ = Gtk::manage(new we::EditorToolButton(std::move(storage)));
        storageButton_->set_name("media-tool-media_storage_title");
        leading.push_back(storageButton_);
    }
    toolbarSlot_.pack_start(*Gtk::manage(new we::EditorToolbarBar(std::move(leading), {})), false, false);

    AssetBrowserOptions options;
    options.mediaOnly = true;
    bin_ = makeAssetBrowser(context_, options);
    bin_->set_name("media-bin");
    if (!compact) {
        storage_ = makeMediaStoragePanel(context_);
        // Each pane starts where the previous span ended: weights of 1, 2 and 3, for example,
        // would start at columns 0, 1 and 3 and take 1/6, 2/6 and 3/6 of the width.
        int column = 0;
        Gtk::Widget* panes[3] = {storage_, bin_, &monitorColumn_};
        for (int i = 0; i < 3; ++i) {
            panes[i]->set_hexpand(true);
            panes[i]->set_vexpand(true);
            // Each pane asks for no width of its own, so the columns keep their shares.
            panes[i]->set_size_request(1, -1);
            row_.attach(*panes[i], column, 0, kMediaPaneWeights[i], 1);
            column += kMediaPaneWeights[i];
        }
        workspace_.pack_start(row_, true, true);
        monitorColumn_.set_size_request(1, -1);
        // Forgets the clip's height, so the next compact allocation sees a change: any height from
        // 0 up is more than 0.5 away from -1.
        compactHeight_ = -1;
    } else {
        // The column keeps its settings between layouts, so the width request of 1 from the
        // regular one is undone.
        monitorColumn_.set_size_request(-1, -1);
        monitorClip_.add(monitorColumn_);
        // Packed without expanding, so the clip keeps its set height and the bin takes the rest.
        workspace_.pack_start(monitorClip_, false, true);
        workspace_.pack_start(*bin_, true, true);
    }
    toolbarSlot_.show_all();
    workspace_.show_all();
    showSource(showingPreview_);
}

void MediaPage::showSource(bool previewing) {
    showingPreview_ = previewing;
    Gtk::Widget& want = previewing ? static_cast<Gtk::Widget&>(*monitor_) : empty_;
    auto children = monitorSlot_.get_children();
    // The slot holds one child at a time; when it is already the wanted one, it is not taken out
    // and put back.
    if (children.size() == 1 && children.front() == &want) return;
    removeAll(monitorSlot_);
    monitorSlot_.pack_start(want, true, true);
    want.show_all();
}

void MediaPage::syncMonitor() {
    if (!life_.alive()) return;
    // An open step must carry an item, as it is dereferenced below; any kind other than open and
    // clear leaves the source alone.
    const MonitorStep step = sync_.sync(context_.holders.assets().state());
    if (step.kind == MonitorStep::open) {
        auto opening = openItem(context_, *step.item, true, life_.watch());
        opening.onComplete([opening] { (void)opening.error(); });
    } else if (step.kind == MonitorStep::clear) {
        context_.holders.source().clear();
    }
}

void MediaPage::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::Box::on_size_allocate(allocation);
    const EditorSize want = Breakpoints::of(*this);
    double monitorHeight = -1;
    if (want == EditorSize::compact && size_ == EditorSize::compact) {
        monitorHeight = compactMonitorHeight(workspace_.get_allocated_height());
        // A height of -1 means nothing to set. Setting the clip's height causes another
        // allocation, and this check ends that cycle: with 300 stored, 300.3 is ignored and 301 is
        // taken.
        if (std::abs(monitorHeight - compactHeight_) < 0.5) monitorHeight = -1;
    }
    if (want == size_ && monitorHeight < 0) return;
    // Not while being laid out: the change asks for another layout.
    rearrange_.disconnect();
    // Replaces a request still waiting. A switch to compact takes two rounds: this callback first
    // rearranges, then the allocation that follows finds size_ compact and asks for the monitor's
    // height.
    rearrange_ = Glib::signal_idle().connect([this, want, monitorHeight] {
        if (want != size_) {
            arrange(want);
            return false;
        }
        compactHeight_ = monitorHeight;
        monitorClip_.setHeight(static_cast<int>(monitorHeight));
        return false;
    });
}

}  // namespace talvo::ui::editor
