#pragma once
// The media bin: the bin's items as tiles in one custom-drawn, scrolled grid, the add tiles, the
// desktop file drop and the tile drag onto the timeline; on the Edit page's other tabs, the view of
// that tab. Free of toolkit headers; the widget is made by `makeAssetBrowser`.
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
}
namespace talvo::ui::support {
struct EditorContext;
struct EditorHooks;
}  // namespace talvo::ui::support

namespace talvo::ui::editor {

struct AssetBrowserOptions {
    // The Media page's bin: the media grid alone, taps only select, the drop always on.
    bool mediaOnly = false;
    std::optional<int> width, height;
};

// A new bin (managed).
Gtk::Widget* makeAssetBrowser(support::EditorContext& context, AssetBrowserOptions options = {});

// The Edit page's bin in tabbed mode.
void installMediaBinHook(support::EditorHooks& hooks);

// A thumbnail decoded `width` px wide as premultiplied ARGB32 rows; none when the file is
// missing, empty, past the size caps or does not decode. Safe off the UI thread.
struct ThumbPixels {
    int width = 0, height = 0, stride = 0;
    std::vector<unsigned char> data;
};
std::optional<ThumbPixels> decodeThumbnail(const std::string& path, int width);

}  // namespace talvo::ui::editor
