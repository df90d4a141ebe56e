#pragma once
// The media bin without the toolkit: where the tiles of the grid lie, the tag palette, the names
// shown, the bin's actions over the editor's holders, and the bound on thumbnail jobs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/assets_cubit.hpp"
#include "bloc/editor/timeline/title_spec.hpp"
#include "pyrane/core/task.hpp"
#include "ui/support/life_token.hpp"

namespace talvo::ui::support {
struct EditorContext;
}

namespace talvo::ui::editor {

inline constexpr double kBinHeaderHeight = 28;
inline constexpr double kBinMargin = 6;
inline constexpr double kBinGap = 6;
inline constexpr double kTileWidth = 96;
inline constexpr double kTilePictureHeight = 54;
inline constexpr double kTileNameGap = 2;
inline constexpr double kTileNameHeight = 13;
inline constexpr double kTileHeight = kTilePictureHeight + kTileNameGap + kTileNameHeight;
inline constexpr double kAddTileWidth = 80;
inline constexpr double kAddTileHeight = 54;
inline constexpr double kHintHeight = 16;
inline constexpr double kTagDot = 7;
// Thumbnails larger than this, in bytes or pixels a side, are not decoded: they show the icon.
inline constexpr std::int64_t kThumbFileCap = 16 * 1024 * 1024;
inline constexpr int kThumbPixelCap = 8192;

// Tag n is drawn in colour n mod 8 of the palette.
std::uint32_t tagColour(std::int32_t tag);
// The width thumbnails are decoded at: 96 px at the display's scale, to the nearest pixel.
int thumbDecodeWidth(double scale);

enum class BinTileKind { item, addMedia, addTitle };

struct BinRect {
    double x = 0, y = 0, w = 0, h = 0;
    bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
    double bottom() const { return y + h; }
};

struct BinTile {
    BinTileKind kind = BinTileKind::item;
    std::size_t index = 0;  // into the visible items, for item tiles
    BinRect rect;
};

// The wrapping grid: one tile per visible item, the add-media tile, in tabbed mode the add-title
// tile, and the hint under them when no item shows.
class BinGridLayout {
public:
    BinGridLayout() = default;
    BinGridLayout(double width, std::size_t items, bool addTitle);

    const std::vector<BinTile>& tiles() const { return tiles_; }
    std::optional<BinRect> hint() const { return hint_; }
    double height() const { return height_; }
    // The tiles that meet the band [top, bottom), in order.
    std::pair<std::size_t, std::size_t> visible(double top, double bottom) const;
    const BinTile* at(double x, double y) const;

private:
    std::vector<BinTile> tiles_;
    std::optional<BinRect> hint_;
    double height_ = 0;
};

// Selects the item and, when it has a path, probes it, opens it in the source monitor and, unless
// `preview`, appends it to the timeline. Without a probe answer: 5 s and no sound. Stops when
// `view` has ended by the time the probe answers.
pyrane::core::Task<> openItem(support::EditorContext& context, bloc::editor::MediaItem item, bool preview,
                              support::LifeToken::Watch view);
// Picks one media file, adds it to the bin (one already there is selected) and, unless
// `preview`, opens it as a tap does.
pyrane::core::Task<> addMedia(support::EditorContext& context, bool preview, support::LifeToken::Watch view);
// The title editor on the default title; the edited title becomes a title clip.
pyrane::core::Task<> addTitle(support::EditorContext& context, support::LifeToken::Watch view);
bloc::editor::timeline::TitleSpec defaultTitle();

// Runs at most `limit` thumbnail jobs at a time; the others wait in request order and every
// request gets its answer (a failed job answers none).
bloc::editor::Thumbnailer boundedThumbnailer(bloc::editor::Thumbnailer inner, std::size_t limit = 3);

}  // namespace talvo::ui::editor
