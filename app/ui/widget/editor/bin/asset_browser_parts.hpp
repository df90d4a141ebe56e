#pragma once
// The media bin's widgets. Included only by the bin's own sources and tests.
#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bloc/editor/assets_cubit.hpp"
#include "pyrane/core/cubit.hpp"
#include "pyrane/core/event_loop.hpp"
#include "ui/support/life_token.hpp"
#include "ui/widget/editor/bin/asset_browser.hpp"
#include "ui/widget/editor/bin/asset_browser_model.hpp"
#include "ui/widget/editor/bin/bin_drag_model.hpp"

namespace talvo::ui::editor {

class AssetBrowser;

// The grid of tiles: only the tiles in view are drawn, their thumbnails decoded off the UI thread.
class BinGrid : public Gtk::DrawingArea {
public:
    BinGrid(AssetBrowser& bin, Glib::RefPtr<Gtk::Adjustment> scroll);
    ~BinGrid() override;
    void setItems(std::vector<bloc::editor::MediaItem> items, std::optional<std::string> selected);
    const BinGridLayout& layout() const { return layout_; }
    const std::vector<bloc::editor::MediaItem>& items() const { return items_; }
    double offset() const { return scroll_->get_value(); }
    // Tiles painted by the last draw, decodes started so far and decodes running.
    std::size_t paintedTiles() const { return painted_; }
    std::size_t decodesStarted() const { return decodesStarted_; }
    std::size_t decodesRunning() const { return decoding_.size(); }
    // The picture a tile shows now: null for the fallback icon.
    Cairo::RefPtr<Cairo::ImageSurface> shownThumbnail(const std::string& itemId) const;
    std::optional<std::string> draggedId() const { return dragged_; }
    // The payload a drag of that item carries now.
    std::shared_ptr<BinDrag> payloadFor(const bloc::editor::MediaItem& item);

    static constexpr std::size_t kDecodeLimit = 4;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_size_allocate(Gtk::Allocation& allocation) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;
    bool on_motion_notify_event(GdkEventMotion* event) override;
    bool on_scroll_event(GdkEventScroll* event) override;
    void on_drag_begin(const Glib::RefPtr<Gdk::DragContext>& context) override;
    void on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>& context, Gtk::SelectionData& data, guint info,
                          guint time) override;
    void on_drag_end(const Glib::RefPtr<Gdk::DragContext>& context) override;

private:
    struct Shown {
        std::string path;
        Cairo::RefPtr<Cairo::ImageSurface> picture;  // null: the fallback icon
    };
    void relayout();
    void wantThumbnail(const bloc::editor::MediaItem& item);
    const BinTile* tileAt(double x, double y) const;
    void tap(const BinTile& tile);

    AssetBrowser& bin_;
    Glib::RefPtr<Gtk::Adjustment> scroll_;
    std::vector<bloc::editor::MediaItem> items_;
    std::optional<std::string> selected_;
    BinGridLayout layout_;
    double laidWidth_ = -1;
    std::map<std::string, Shown> shown_;
    std::set<std::string> decoding_;  // thumbnail paths
    std::size_t painted_ = 0, decodesStarted_ = 0;
    std::map<std::string, std::shared_ptr<BinDrag>> payloads_;
    std::optional<std::string> pressed_;  // the item pressed, while the button is down
    double pressX_ = 0, pressY_ = 0;
    bool pressOnTile_ = false;
    std::optional<BinTile> pressTile_;
    pyrane::core::TimerHandle longPress_;  // a held press on an item opens its menu
    std::optional<std::string> dragged_, dragToken_;
    support::LifeToken life_;
};

// Drawn over the frame while files from the desktop hover; lets every pointer event through.
class BinDropOverlay : public Gtk::DrawingArea {
public:
    BinDropOverlay();

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void on_realize() override;
};

class AssetBrowser : public Gtk::Overlay {
public:
    AssetBrowser(support::EditorContext& context, AssetBrowserOptions options);
    ~AssetBrowser() override;

    support::EditorContext& context() { return context_; }
    const AssetBrowserOptions& options() const { return options_; }
    support::LifeToken::Watch watch() const { return life_.watch(); }
    BinGrid& grid() { return grid_; }
    Gtk::Label& title() { return title_; }
    Gtk::Widget* hosted() const { return hosted_; }
    bool dropEnabled() const { return dropEnabled_; }
    bool hovering() const { return hovering_; }
    BinDropOverlay& overlay() { return overlay_; }
    // A desktop drop of these URIs, as the drop target hands them over.
    void dropUris(const std::vector<std::string>& uris);
    void showScrollbar(bool shown);

private:
    void onAssets(const bloc::editor::AssetsState& state);
    void showTab(bloc::editor::AssetTab tab);
    void setDropEnabled(bool enabled);
    void setHovering(bool hovering);

    support::EditorContext& context_;
    AssetBrowserOptions options_;
    Gtk::Box frame_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label title_;
    Gtk::Separator separator_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Box body_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box gridRow_{Gtk::ORIENTATION_HORIZONTAL};
    Glib::RefPtr<Gtk::Adjustment> scroll_;
    BinGrid grid_;
    Gtk::Scrollbar scrollbar_;
    BinDropOverlay overlay_;
    Gtk::Widget* hosted_ = nullptr;
    // The folder selector and the filter button; they belong to the media tab.
    std::vector<Gtk::Widget*> mediaTools_;
    std::optional<bloc::editor::AssetTab> shownTab_;
    bool dropEnabled_ = false, hovering_ = false;
    pyrane::core::Subscription assets_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
