#pragma once
// The Media page: its toolbar over the storage panel, the bin in its media-only mode and a
// monitor that shows the bin's current item; in the compact layout the monitor over the bin and
// the storage panel in a sheet.
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/grid.h>

#include <memory>

#include "pyrane/core/cubit.hpp"
#include "ui/breakpoints.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/pages/edit_page.hpp"
#include "ui/widget/editor/pages/media_page_model.hpp"

namespace talvo::ui::support {
struct EditorContext;
}
namespace talvo::ui::widget::editor {
class EditorToolButton;
}

namespace talvo::ui::editor {

class VideoPreview;

class MediaPage : public Gtk::Box {
public:
    explicit MediaPage(support::EditorContext& context);
    ~MediaPage() override;

    EditorSize layout() const { return size_; }
    VideoPreview& monitor() { return *monitor_; }
    bool monitorShown() const { return showingPreview_; }
    Gtk::Widget* bin() const { return bin_; }
    Gtk::Widget* storage() const { return storage_; }
    // The monitor column, or in the compact layout the clip that holds it at its height.
    Gtk::Widget& monitorArea() { return size_ == EditorSize::compact ? static_cast<Gtk::Widget&>(monitorClip_) : monitorColumn_; }
    widget::editor::EditorToolButton* storageButton() const { return storageButton_; }

protected:
    void on_size_allocate(Gtk::Allocation& allocation) override;

private:
    void arrange(EditorSize size);
    void clearArrangement();
    void showSource(bool previewing);
    void syncMonitor();
    void refreshToolbar();

    support::EditorContext& context_;
    EditorSize size_ = EditorSize::regular;
    widget::editor::EditorToolButton* storageButton_ = nullptr;
    Gtk::Box toolbarSlot_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box workspace_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Grid row_;
    Gtk::Box monitorColumn_{Gtk::ORIENTATION_VERTICAL};
    detail::FixedHeight monitorClip_;
    Gtk::Box monitorSlot_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box sourceBarSlot_{Gtk::ORIENTATION_VERTICAL};
    Gtk::DrawingArea empty_;
    std::unique_ptr<VideoPreview> monitor_;
    Gtk::Widget* bin_ = nullptr;
    Gtk::Widget* storage_ = nullptr;
    bool showingPreview_ = false;
    bool hadSource_ = false;
    double compactHeight_ = -1;
    MediaMonitorSync sync_;
    sigc::connection rearrange_, firstFrame_;
    gulong destroyHandler_ = 0;
    support::LifeToken life_;
    pyrane::core::Subscription assetsSub_, sourceSub_;
};

}  // namespace talvo::ui::editor
