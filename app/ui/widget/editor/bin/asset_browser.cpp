/*
 * Shows the editor's bin: a header, a scrolled grid of media tiles, hosted panels for the other
 * tabs, and a drop target for files. Assets states reach AssetBrowser::onAssets, which chooses the
 * tab, switches dropping on or off and hands the visible items to BinGrid. The grid paints the
 * tiles in view, starts background thumbnail decodes as painting meets them, and turns presses
 * into taps, menus or drags. A drag carries only a token; its payload stays registered in
 * bin_drags. Delayed and background callbacks check a life watch before they touch the grid.
 */
#include "ui/widget/editor/bin/asset_browser.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bloc/editor/timeline_cubit.hpp"
#include "pyrane/platform/localization.hpp"
#include "ui/support/editor_context.hpp"
#include "ui/support/editor_holders_model.hpp"
#include "ui/support/format_model.hpp"
#include "ui/support/message_bar.hpp"
#include "ui/support/theme.hpp"
#include "ui/widget/editor/bin/asset_browser_paint.hpp"
#include "ui/widget/editor/bin/asset_browser_parts.hpp"
#include "ui/widget/editor/bin/bin_file_drop_model.hpp"
#include "ui/widget/editor/pages/edit_page_model.hpp"

namespace talvo::ui::editor {

using bloc::editor::AssetTab;
using bloc::editor::AssetsState;
using bloc::editor::MediaItem;
using pyrane::platform::tr;

namespace {

constexpr auto kBinLongPress = std::chrono::milliseconds(500);

// Names the panel showTab hosts for a tab. With no default case, a compiler that checks enum
// switches can point out a tab that was forgotten here.
const char* tabPanel(AssetTab tab) {
    switch (tab) {
        case AssetTab::effects: return "bin.effects";
        case AssetTab::audio: return "bin.audio";
        case AssetTab::transitions: return "bin.transitions";
        case AssetTab::notes: return "bin.notes";
        case AssetTab::media: break;
    }
    return "bin.media";
}

// Expects premultiplied ARGB32 rows, as decodeThumbnail makes them. Cairo requires the flush
// before and the mark_dirty after direct writes to its pixels.
Cairo::RefPtr<Cairo::ImageSurface> surfaceOf(const ThumbPixels& pixels) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, pixels.width, pixels.height);
    surface->flush();
    unsigned char* to = surface->get_data();
    const int stride = surface->get_stride();
    // The two strides may differ, so each row copies the shorter one and neither buffer is
    // overrun.
    const auto row = static_cast<std::size_t>(std::min(stride, pixels.stride));
    for (int y = 0; y < pixels.height; ++y)
        std::memcpy(to + static_cast<std::size_t>(y) * stride, pixels.data.data() + static_cast<std::size_t>(y) * pixels.stride,
                    row);
    surface->mark_dirty();
    return surface;
}

}  // namespace

// Runs as a background job, so it touches no widget and returns plain memory. Whatever it cannot
// or will not read gives nullopt.
std::optional<ThumbPixels> decodeThumbnail(const std::string& path, int width) {
    if (width <= 0) return std::nullopt;
    GStatBuf st;
    // Only a non-empty regular file within the size cap goes further; opening a pipe, for
    // instance, could block the job.
    if (g_stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kThumbFileCap)
        return std::nullopt;
    // The header's size first: a small file can still claim a huge picture.
    int w = 0, h = 0;
    if (!gdk_pixbuf_get_file_info(path.c_str(), &w, &h) || w <= 0 || h <= 0 || w > kThumbPixelCap || h > kThumbPixelCap)
        return std::nullopt;
    GError* error = nullptr;
    // Height -1 with the aspect ratio kept lets the height follow: a 1920 x 1080 picture at width
    // 320 comes out 180 high.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(path.c_str(), width, -1, TRUE, &error);
    if (!pixbuf) {
        g_clear_error(&error);
        return std::nullopt;
    }
    ThumbPixels out;
    out.width = gdk_pixbuf_get_width(pixbuf);
    out.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int from = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    // The loop below reads 8-bit samples, three or four to a pixel, so other layouts are turned
    // away. From here on each exit has to release the pixbuf.
    if (out.width <= 0 || out.height <= 0 || channels < 3 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        g_object_unref(pixbuf);
        return std::nullopt;
    }
    // Cairo dictates the row length; the surface made later from these rows uses the same rule.
    out.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, out.width);
    out.data.assign(static_cast<std::size_t>(out.stride) * out.height, 0);
    for (int y = 0; y < out.height; ++y) {
        const guchar* p = pixels + static_cast<std::size_t>(y) * from;
        auto* q = reinterpret_cast<std::uint32_t*>(out.data.data() + static_cast<std::size_t>(y) * out.stride);
        for (int x = 0; x < out.width; ++x, p += channels) {
            const std::uint32_t a = alpha ? p[3] : 255;
            // GdkPixbuf holds straight colours and Cairo wants them multiplied by alpha. Adding
            // 127 rounds to the nearest: 201 at alpha 128 gives 25855 / 255 = 101, where plain
            // division would give 100.
            const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            // ARGB32 is defined as a native 32-bit word with alpha in the top byte, so writing
            // whole words suits either byte order.
            q[x] = a << 24 | pre(p[0]) << 16 | pre(p[1]) << 8 | pre(p[2]);
        }
    }
    g_object_unref(pixbuf);
    return out;
}

// --- BinGrid ---

BinGrid::BinGrid(AssetBrowser& bin, Glib::RefPtr<Gtk::Adjustment> scroll) : bin_(bin), scroll_(std::move(scroll)) {
    set_name("bin-grid");
    // A drawing area receives pointer and scroll events only after asking for them.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::SCROLL_MASK |
               Gdk::SMOOTH_SCROLL_MASK);
    set_hexpand(true);
    set_vexpand(true);
    // Scrolling moves no widget: on_draw shifts the tiles by the adjustment's value, so a repaint
    // is enough.
    scroll_->signal_value_changed().connect([this] { queue_draw(); });
}

BinGrid::~BinGrid() {
    longPress_.cancel();
    // A grid destroyed before its drag has ended withdraws the token itself, or the registry would
    // keep the entry.
    if (dragToken_) bin_drags::remove(*dragToken_);
}

void BinGrid::setItems(std::vector<MediaItem> items, std::optional<std::string> selected) {
    items_ = std::move(items);
    selected_ = std::move(selected);
    // Each new state draws the tiles anew, each with a fresh payload.
    payloads_.clear();
    // No allocation is -1 wide, so relayout must rebuild the tiles even at an unchanged width.
    // Their indices point into items_ and would otherwise belong to the old list.
    laidWidth_ = -1;
    relayout();
    queue_draw();
}

void BinGrid::relayout() {
    const double width = get_allocated_width(), height = get_allocated_height();
    // The tiles depend on the width and the items, so a change of height only refits the scroll
    // range.
    if (width != laidWidth_) {
        layout_ = BinGridLayout(width, items_.size(), !bin_.options().mediaOnly);
        laidWidth_ = width;
    }
    // The range is never shorter than the view: 300 px of tiles in a 500 px view give upper 500
    // and a scroll position of 0, while 900 px allow scrolling up to 400.
    const double upper = std::max(layout_.height(), height);
    scroll_->configure(std::clamp(scroll_->get_value(), 0.0, std::max(upper - height, 0.0)), 0, upper, 40,
                       std::max(height * 0.9, 1.0), std::max(height, 1.0));
    // Half a pixel of slack keeps rounding from bringing up the scrollbar.
    bin_.showScrollbar(upper > height + 0.5);
}

void BinGrid::on_size_allocate(Gtk::Allocation& allocation) {
    Gtk::DrawingArea::on_size_allocate(allocation);
    relayout();
}

Cairo::RefPtr<Cairo::ImageSurface> BinGrid::shownThumbnail(const std::string& itemId) const {
    auto it = shown_.find(itemId);
    return it == shown_.end() ? Cairo::RefPtr<Cairo::ImageSurface>() : it->second.picture;
}

// Runs for each item tile on each paint, so it returns at once when the picture is already held or
// on its way.
void BinGrid::wantThumbnail(const MediaItem& item) {
    if (!item.thumbnailPath || item.thumbnailPath->empty()) {
        shown_.erase(item.id);
        return;
    }
    const std::string& path = *item.thumbnailPath;
    // An entry with a null picture counts as well: a failed decode is remembered by its path and
    // not retried on every paint.
    if (auto it = shown_.find(item.id); it != shown_.end() && it->second.path == path) return;
    // Requests over the limit are dropped, not queued. The repaint after a finished decode asks
    // again for the tiles then in view.
    if (decoding_.contains(path) || decoding_.size() >= kDecodeLimit) return;
    decoding_.insert(path);
    ++decodesStarted_;
    const int width = thumbDecodeWidth(get_scale_factor());
    auto job = pyrane::core::runInBackground([path, width] { return decodeThumbnail(path, width); },
                                             bin_.context().timers);
    job.onComplete([this, watch = life_.watch(), job, path] {
        std::optional<ThumbPixels> pixels;
        if (job.failed())
            (void)job.error();
        else
            pixels = job.result();
        // The grid may be gone by now, so nothing above this line touches its members.
        if (!watch) return;
        decoding_.erase(path);
        // The picture replaces the shown one only now, so a tile never flashes its icon.
        Cairo::RefPtr<Cairo::ImageSurface> picture = pixels ? surfaceOf(*pixels) : Cairo::RefPtr<Cairo::ImageSurface>();
        // Items can share a file and the list may have changed during the decode, so the picture
        // goes to the items that carry this path now.
        for (const auto& item : items_)
            if (item.thumbnailPath == path) shown_[item.id] = Shown{path, picture};
        queue_draw();
    });
}

bool BinGrid::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    const double width = get_allocated_width(), height = get_allocated_height();
    const auto bg = support::theme::rgba(support::theme::panel);
    cr->set_source_rgba(bg.red, bg.green, bg.blue, bg.alpha);
    cr->paint();
    const double top = offset();
    // The range is half open: from is painted, to is not.
    const auto [from, to] = layout_.visible(top, top + height);
    cr->save();
    // From here on y is in layout coordinates: with the view scrolled by 300, a tile at y 500
    // lands at 200.
    cr->translate(0, -top);
    painted_ = 0;
    for (std::size_t i = from; i < to; ++i) {
        const BinTile& tile = layout_.tiles()[i];
        ++painted_;
        switch (tile.kind) {
            case BinTileKind::item: {
                const MediaItem& item = items_[tile.index];
                // This only starts a decode. The tile is painted with the picture held now,
                // possibly none, and a finished decode repaints the grid.
                wantThumbnail(item);
                TileLook look;
                look.name = support::displayName(item.name);
                look.duration = item.duration;
                look.isVideo = item.isVideo;
                look.selected = selected_ == item.id;
                look.tags = item.tags;
                look.rating = item.rating;
                look.thumbnail = shownThumbnail(item.id);
                look.opacity = dragged_ == item.id ? 0.4 : 1.0;
                paintItemTile(cr, tile.rect, look);
                break;
            }
            case BinTileKind::addMedia: paintAddTile(cr, tile.rect, bin_glyphs::plus, tr("add_media")); break;
            case BinTileKind::addTitle: paintAddTile(cr, tile.rect, bin_glyphs::title, tr("title_add")); break;
        }
    }
    if (auto hint = layout_.hint(); hint && hint->y < top + height && hint->bottom() > top)
        paintBinHint(cr, *hint, tr("library_empty"));
    cr->restore();
    // Pictures of tiles long out of view are decoded again when they come back.
    if (shown_.size() > 512) {
        // The limit is a trigger, not a target: once it is passed, only the entries of items in
        // this paint's range survive.
        std::set<std::string> inView;
        for (std::size_t i = from; i < to; ++i)
            if (layout_.tiles()[i].kind == BinTileKind::item) inView.insert(items_[layout_.tiles()[i].index].id);
        std::erase_if(shown_, [&](const auto& entry) { return !inView.contains(entry.first); });
    }
    (void)width;
    return true;
}

// Events come in view coordinates, so the scroll offset is added to reach the layout's.
const BinTile* BinGrid::tileAt(double x, double y) const { return layout_.at(x, y + offset()); }

// Repeated drags of an item share one payload until setItems clears the map.
std::shared_ptr<BinDrag> BinGrid::payloadFor(const MediaItem& item) {
    auto& slot = payloads_[item.id];
    if (!slot) slot = BinDrag::make(item.path.value_or(""), item.name, mediaProbeOf(bin_.context().holders.timeline()));
    return slot;
}

void BinGrid::tap(const BinTile& tile) {
    auto& context = bin_.context();
    const bool mediaOnly = bin_.options().mediaOnly;
    pyrane::core::Task<> action;
    switch (tile.kind) {
        case BinTileKind::item: {
            if (tile.index >= items_.size()) return;
            const MediaItem& item = items_[tile.index];
            // In a media-only bin a tap just selects the item; there is no task to wait for, hence
            // the early return.
            if (mediaOnly) {
                context.holders.assets().select(item.id);
                return;
            }
            action = openItem(context, item, false, bin_.watch());
            break;
        }
        case BinTileKind::addMedia: action = addMedia(context, mediaOnly, bin_.watch()); break;
        case BinTileKind::addTitle: action = addTitle(context, bin_.watch()); break;
    }
    // Failures of the holders are theirs to report; the tap only starts the action.
    action.onComplete([action] { (void)action.error(); });
}

bool BinGrid::on_button_press_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_press_event(event);
    auto& context = bin_.context();
    // Shared by the right click and the long press. The index is checked again because the long
    // press comes later, when the list may be shorter.
    const auto openMenu = [this, c = &context](const BinTile& tile, double x, double y) {
        if (tile.kind == BinTileKind::item && tile.index < items_.size() && c->hooks.binItemMenu)
            c->hooks.binItemMenu(*c, items_[tile.index].id, *this, x, y);
    };
    if (event->type == GDK_BUTTON_PRESS && event->button == 3) {
        if (const BinTile* tile = tileAt(event->x, event->y)) openMenu(*tile, event->x, event->y);
        return true;
    }
    // Double and triple click events end here. GTK sends the plain presses too, so each click
    // still counts as one.
    if (event->type != GDK_BUTTON_PRESS || event->button != 1) return true;
    pressTile_.reset();
    longPress_.cancel();
    // The tile is copied, because a new layout would leave the pointer dangling.
    if (const BinTile* tile = tileAt(event->x, event->y)) pressTile_ = *tile;
    pressX_ = event->x, pressY_ = event->y;
    if (pressTile_ && pressTile_->kind == BinTileKind::item) {
        // Held without moving, the press opens the item's menu, and its release is no tap.
        longPress_ = context.timers.postDelayed(kBinLongPress, [this, openMenu, watch = life_.watch(), tile = *pressTile_,
                                                                x = event->x, y = event->y] {
            // A release or the start of a drag empties pressTile_, so the menu opens only while
            // the same tile is still held.
            if (!watch || !pressTile_ || pressTile_->index != tile.index || pressTile_->kind != tile.kind) return;
            pressTile_.reset();
            openMenu(tile, x, y);
        });
    }
    return true;
}

bool BinGrid::on_button_release_event(GdkEventButton* event) {
    Gtk::DrawingArea::on_button_release_event(event);
    if (event->button == 1) longPress_.cancel();
    if (event->button != 1 || !pressTile_) return true;
    const BinTile pressed = *pressTile_;
    pressTile_.reset();
    const BinTile* tile = tileAt(event->x, event->y);
    // The release must land on the tile that was pressed; sliding off it cancels the tap.
    if (tile && tile->kind == pressed.kind && tile->index == pressed.index) tap(pressed);
    return true;
}

bool BinGrid::on_motion_notify_event(GdkEventMotion* event) {
    Gtk::DrawingArea::on_motion_notify_event(event);
    if (!pressTile_ || !(event->state & GDK_BUTTON1_MASK) || pressTile_->kind != BinTileKind::item) return true;
    if (pressTile_->index >= items_.size() || !items_[pressTile_->index].path) return true;  // only files travel
    // Below GTK's drag threshold the movement may still belong to a click, so the press stays
    // armed.
    if (!drag_check_threshold(static_cast<int>(pressX_), static_cast<int>(pressY_), static_cast<int>(event->x),
                              static_cast<int>(event->y)))
        return true;
    // Set before drag_begin, because on_drag_begin finds the item by this id.
    dragged_ = items_[pressTile_->index].id;
    // With the press forgotten and the timer stopped, this gesture can no longer end in a tap or a
    // menu.
    pressTile_.reset();
    longPress_.cancel();
    // TARGET_SAME_APP keeps the drag inside the application, where the token can be looked up.
    auto targets = Gtk::TargetList::create({Gtk::TargetEntry(std::string(bin_drags::kTarget), Gtk::TARGET_SAME_APP, 0)});
    if (!drag_begin(targets, Gdk::ACTION_COPY, 1, reinterpret_cast<GdkEvent*>(event), static_cast<int>(pressX_),
                    static_cast<int>(pressY_)))
        dragged_.reset();  // no drag (the pointer could not be grabbed): the tile stays as it was
    return true;
}

bool BinGrid::on_scroll_event(GdkEventScroll* event) {
    double dy = 0;
    if (event->direction == GDK_SCROLL_SMOOTH)
        dy = event->delta_y;
    else if (event->direction == GDK_SCROLL_UP)
        dy = -1;
    else if (event->direction == GDK_SCROLL_DOWN)
        dy = 1;
    const double max = std::max(scroll_->get_upper() - scroll_->get_page_size(), 0.0);
    // One wheel notch moves 48 px and a smooth delta of 0.5 moves 24. Sideways scrolling leaves dy
    // at 0.
    scroll_->set_value(std::clamp(scroll_->get_value() + dy * 48, 0.0, max));
    return true;
}

void BinGrid::on_drag_begin(const Glib::RefPtr<Gdk::DragContext>& context) {
    Gtk::DrawingArea::on_drag_begin(context);
    auto it = std::find_if(items_.begin(), items_.end(), [&](const MediaItem& i) { return i.id == dragged_; });
    if (it == items_.end()) return;
    auto payload = payloadFor(*it);
    // A leftover token is withdrawn before its place is taken, since nothing could remove it
    // afterwards.
    if (dragToken_) bin_drags::remove(*dragToken_);
    dragToken_ = bin_drags::add(payload);
    // The probe runs while the pointer travels, so the drop usually finds the length known.
    auto probing = payload->ensureProbe();
    // The callback holds the task itself in order to read its error; a failed probe does not stop
    // the drag.
    probing.onComplete([probing] { (void)probing.error(); });
    // The picture hangs from the pointer by its top-left corner.
    const std::string name = support::displayName(it->name);
    const ChipSize size = dragChipSize(name);
    auto chip = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, size.width, size.height);
    paintDragChip(Cairo::Context::create(chip), it->isVideo, name);
    // GTK takes its own reference to the surface, so chip may go out of scope.
    gtk_drag_set_icon_surface(context->gobj(), chip->cobj());
    // The repaint shows the dragged tile faded.
    queue_draw();
}

void BinGrid::on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>& context, Gtk::SelectionData& data, guint info,
                               guint time) {
    Gtk::DrawingArea::on_drag_data_get(context, data, info, time);
    // Without a token no data is set, and the receiver gets an empty selection.
    if (!dragToken_) return;
    data.set(std::string(bin_drags::kTarget), 8, reinterpret_cast<const guint8*>(dragToken_->data()),
             static_cast<int>(dragToken_->size()));
}

void BinGrid::on_drag_end(const Glib::RefPtr<Gdk::DragContext>& context) {
    Gtk::DrawingArea::on_drag_end(context);
    // GTK ends dropped and cancelled drags alike through here, so the token and the faded tile are
    // always cleared.
    if (dragToken_) bin_drags::remove(*dragToken_);
    dragToken_.reset();
    dragged_.reset();
    queue_draw();
}

// --- BinDropOverlay ---

BinDropOverlay::BinDropOverlay() {
    set_name("bin-drop-overlay");
    // Keeps the browser's show_all from revealing the overlay; setHovering alone shows it.
    set_no_show_all(true);
}

void BinDropOverlay::on_realize() {
    // The window exists only after the base call.
    Gtk::DrawingArea::on_realize();
    // Pass-through of the overlay is not enough for a child with its own window.
    auto* region = cairo_region_create();
    // An empty input region lets the pointer reach what lies beneath; otherwise the overlay could
    // take over the very hover that shows it. GDK copies the region, so it can be destroyed right
    // after.
    gdk_window_input_shape_combine_region(get_window()->gobj(), region, 0, 0);
    cairo_region_destroy(region);
    gdk_window_set_pass_through(get_window()->gobj(), TRUE);
}

bool BinDropOverlay::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
    paintDropOverlay(cr, get_allocated_width(), get_allocated_height(), tr("bin_drop_hint"));
    return true;
}

// --- AssetBrowser ---

AssetBrowser::AssetBrowser(support::EditorContext& context, AssetBrowserOptions options)
    : context_(context),
      options_(options),
      scroll_(Gtk::Adjustment::create(0, 0, 1, 40, 100, 1)),
      grid_(*this, scroll_),
      scrollbar_(scroll_, Gtk::ORIENTATION_VERTICAL) {
    set_name("asset-browser");
    // A side without a given size passes -1, which leaves it to the natural size.
    if (options_.width || options_.height) set_size_request(options_.width.value_or(-1), options_.height.value_or(-1));
    header_.set_size_request(-1, static_cast<int>(kBinHeaderHeight) - 1);
    title_.set_name("bin-title");
    title_.set_margin_start(8);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    header_.pack_start(title_, Gtk::PACK_SHRINK);
    // Connected ahead of the default handler, so the background lies under the title; returning
    // false lets the children be drawn after it.
    header_.signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>& cr) {
            paintBinHeaderBackground(cr, header_.get_allocated_width(), header_.get_allocated_height());
            return false;
        },
        false);
    // Built on first use and shared by the browsers that follow.
    static const Glib::RefPtr<Gtk::CssProvider> titleStyle = [] {
        auto css = Gtk::CssProvider::create();
        css->load_from_data("label { color: " + support::theme::css(support::theme::lightGrey) +
                            "; font-weight: 600; font-size: 12px; }");
        return css;
    }();
    title_.get_style_context()->add_provider(titleStyle, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The folder selector and the filter button are their own views; without them the header
    // holds the title alone.
    if (context_.hooks.panelView) {
        // The hook may answer null for either tool, and the header then goes without it.
        if (auto* folders = context_.hooks.panelView(context_, "bin.folders")) {
            folders->set_margin_start(8);
            header_.pack_start(*folders, Gtk::PACK_SHRINK);
            mediaTools_.push_back(folders);
        }
        if (auto* filter = context_.hooks.panelView(context_, "bin.filter")) {
            header_.pack_end(*filter, Gtk::PACK_SHRINK);
            mediaTools_.push_back(filter);
        }
        // Shown by the tab, whatever a parent's show_all does.
        for (auto* tool : mediaTools_) {
            tool->show_all();
            tool->set_no_show_all(true);
        }
    }
    frame_.pack_start(header_, Gtk::PACK_SHRINK);
    frame_.pack_start(separator_, Gtk::PACK_SHRINK);
    // The faded scrollbar's strip shows the panel, as the grid does.
    gridRow_.signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>& cr) {
            paintBinHeaderBackground(cr, gridRow_.get_allocated_width(), gridRow_.get_allocated_height());
            return false;
        },
        false);
    gridRow_.pack_start(grid_, Gtk::PACK_EXPAND_WIDGET);
    gridRow_.pack_start(scrollbar_, Gtk::PACK_SHRINK);
    body_.pack_start(gridRow_, Gtk::PACK_EXPAND_WIDGET);
    // The grid shows only on the media tab, whatever a parent's show_all does.
    grid_.show();
    scrollbar_.show();
    gridRow_.set_no_show_all(true);
    frame_.pack_start(body_, Gtk::PACK_EXPAND_WIDGET);
    add(frame_);
    add_overlay(overlay_);
    set_overlay_pass_through(overlay_, true);

    // Returning false leaves accepting the drag to GTK's default motion handling; this handler
    // only raises the overlay.
    signal_drag_motion().connect(
        [this](const Glib::RefPtr<Gdk::DragContext>&, int, int, guint) {
            setHovering(true);
            return false;
        },
        false);
    signal_drag_leave().connect([this](const Glib::RefPtr<Gdk::DragContext>&, guint) { setHovering(false); }, false);
    signal_drag_data_received().connect(
        [this](const Glib::RefPtr<Gdk::DragContext>&, int, int, const Gtk::SelectionData& data, guint, guint) {
            setHovering(false);
            // GTK marks data that could not be delivered with a negative length.
            if (data.get_length() < 0) return;
            dropUris(urisOfList(data.get_data_as_string()));
        },
        false);

    // The media tools and the grid row are exempt from show_all, so their visibility is left to
    // showTab.
    show_all();
    assets_ = context_.holders.assets().listen([this](const AssetsState& state) { onAssets(state); });
    // The present state is applied by hand, so the browser is filled without waiting for a change.
    onAssets(context_.holders.assets().state());
}

// Runs before the members are destroyed, so whatever watches the token already finds it ended.
AssetBrowser::~AssetBrowser() { life_.end(); }

void AssetBrowser::onAssets(const AssetsState& state) {
    // A media-only browser stays on media whichever tab the shared state names.
    const AssetTab tab = options_.mediaOnly ? AssetTab::media : state.tab;
    showTab(tab);
    setDropEnabled(tab == AssetTab::media);
    // On other tabs the grid keeps its old items; the state that brings media back refills it.
    if (tab == AssetTab::media) grid_.setItems(state.visibleItems(), state.selectedId);
}

void AssetBrowser::showTab(AssetTab tab) {
    // Most states leave the tab alone, and without this return each would destroy and rebuild the
    // hosted panel.
    if (shownTab_ == tab) return;
    shownTab_ = tab;
    title_.set_text(binSheetTitle(tab));
    // Destroyed, not only removed: a panel holding the keyboard focus is kept alive by the window
    // after its removal, with its listeners still running.
    delete std::exchange(hosted_, nullptr);
    for (auto* tool : mediaTools_) tool->set_visible(tab == AssetTab::media);
    if (tab == AssetTab::media) {
        gridRow_.show();
        return;
    }
    gridRow_.hide();
    hosted_ = support::panelOrPlaceholder(context_, tabPanel(tab));
    body_.pack_start(*hosted_, Gtk::PACK_EXPAND_WIDGET);
    hosted_->show();
}

void AssetBrowser::showScrollbar(bool shown) {
    // Faded rather than hidden: hiding it would lay the row out again from inside its allocation.
    scrollbar_.set_opacity(shown ? 1.0 : 0.0);
    // Made insensitive too, because a transparent widget would still take clicks.
    scrollbar_.set_sensitive(shown);
}

void AssetBrowser::setDropEnabled(bool enabled) {
    if (enabled == dropEnabled_) return;
    dropEnabled_ = enabled;
    if (enabled) {
        // With these defaults GTK checks the target, requests the data on a drop and finishes the
        // drag, so the received handler only has to read it.
        drag_dest_set({Gtk::TargetEntry("text/uri-list")}, Gtk::DEST_DEFAULT_MOTION | Gtk::DEST_DEFAULT_DROP,
                      Gdk::ACTION_COPY);
    } else {
        drag_dest_unset();
        // Dropping can be switched off in mid-hover, so the overlay is taken down here as well.
        setHovering(false);
    }
}

void AssetBrowser::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    // A hover counts only while dropping is enabled, so the overlay never invites a drop that
    // dropUris would refuse.
    hovering_ = hovering && dropEnabled_;
    if (hovering_)
        overlay_.show();
    else
        overlay_.hide();
}

void AssetBrowser::dropUris(const std::vector<std::string>& uris) {
    setHovering(false);
    if (!dropEnabled_) return;
    // An empty answer means there is nothing to tell the user.
    if (auto message = dropOnBin(context_.holders.assets(), planFileDrop(uris))) context_.messages.show(*message);
}

Gtk::Widget* makeAssetBrowser(support::EditorContext& context, AssetBrowserOptions options) {
    // Managed by GTK: the container it is added to owns it, so the caller must add it and not
    // delete it.
    return Gtk::manage(new AssetBrowser(context, options));
}

void installMediaBinHook(support::EditorHooks& hooks) {
    hooks.mediaBin = [](support::EditorContext& context) { return makeAssetBrowser(context); };
}

}  // namespace talvo::ui::editor
