/*
 * Holds a title's working values and carries out the changes the editor's controls ask for. The
 * constructor copies the title in and spec() copies it out, so the caller's own title is not
 * altered by edits. Object edits pick their target by list index, and an index past the end
 * changes nothing. Loading a font can finish later, and its callback does nothing once close() has
 * been called.
 */
#include "ui/widget/editor/dialogs/titles/title_editor_dialog_model.hpp"

#include <cmath>

#include "pyrane/platform/localization.hpp"
#include "ui/widget/editor/dialogs/titles/font_catalog_model.hpp"

namespace talvo::ui::editor {

using bloc::editor::timeline::TitleItem;
using bloc::editor::timeline::TitleItemChanges;
using bloc::editor::timeline::TitleItemType;
using bloc::editor::timeline::TitleSpec;

// The bound is strict: 11.9 and -11.9 become 0, while 12 and -12 stay as they are.
double snapTitleOffset(double v) { return std::fabs(v) < 12 ? 0.0 : v; }

std::string titleItemLabel(const TitleItem& item) {
    switch (item.type) {
        case TitleItemType::ellipse: return pyrane::platform::tr("title_add_ellipse");
        case TitleItemType::rect: return pyrane::platform::tr("title_add_rect");
        case TitleItemType::image: break;
    }
    // "/home/a/logo.png" gives "logo.png", a path without a slash is shown whole, and one that
    // ends in a slash gives an empty label.
    if (!item.imagePath) return "image";
    const auto slash = item.imagePath->rfind('/');
    return slash == std::string::npos ? *item.imagePath : item.imagePath->substr(slash + 1);
}

TitleEditorModel::TitleEditorModel(const TitleSpec& spec) : v_(spec) {}

TitleSpec TitleEditorModel::spec() const { return v_; }

std::string TitleEditorModel::previewText(const std::string& placeholder) const {
    return v_.text.empty() ? placeholder : v_.text;
}

namespace {
// A band across the lower part of the frame, behind the text.
TitleItem band(TitleItemType type, std::uint32_t color) {
    TitleItem item;
    item.type = type;
    item.x = 200;
    item.y = 760;
    item.w = 1520;
    item.h = 200;
    item.color = color;
    item.borderColor = 0;
    item.borderWidth = 0;
    item.z = -1;
    item.gradient = false;
    item.gradientColor = 0xFF000000;
    return item;
}
}  // namespace

// Every change stores a new list: the caller's list is never touched.
void TitleEditorModel::append(TitleItem item) {
    auto items = v_.items;
    items.push_back(std::move(item));
    v_.items = std::move(items);
}

void TitleEditorModel::addRect() { append(band(TitleItemType::rect, 0xC8000000)); }
void TitleEditorModel::addEllipse() { append(band(TitleItemType::ellipse, 0xC8000000)); }

void TitleEditorModel::addImage(std::string path) {
    auto item = band(TitleItemType::image, 0);
    item.imagePath = std::move(path);
    append(std::move(item));
}

void TitleEditorModel::removeItem(std::size_t index) {
    // Besides ignoring a stale index, this keeps size() - 1 below from wrapping round on an empty
    // list.
    if (index >= v_.items.size()) return;
    std::vector<TitleItem> items;
    items.reserve(v_.items.size() - 1);
    for (std::size_t i = 0; i < v_.items.size(); ++i)
        if (i != index) items.push_back(v_.items[i]);
    v_.items = std::move(items);
}

void TitleEditorModel::updateItem(std::size_t index, const TitleItemChanges& changes) {
    if (index >= v_.items.size()) return;
    auto items = v_.items;
    items[index] = items[index].copyWith(changes);
    v_.items = std::move(items);
}

void TitleEditorModel::flipLayer(std::size_t index) {
    if (index >= v_.items.size()) return;
    // Only the sign counts: -5 becomes 1, while 0 and 3 both become -1.
    updateItem(index, {.z = v_.items[index].z < 0 ? 1 : -1});
}

void TitleEditorModel::loadFont(FontCatalog& fonts, const std::string& name, std::function<void()> redraw) {
    if (name.empty() || fonts.isWarm(name)) return;
    auto loading = fonts.ensureLoaded(name);
    // The watch is tested first because the model may be gone by then. Comparing the name drops
    // late results: after picking font A and then B, A's completion no longer redraws.
    loading.onComplete([loading, watch = life_.watch(), this, name, redraw = std::move(redraw)] {
        if (!watch || loading.failed() || !loading.result()) return;
        if (v_.fontFamily == name && redraw) redraw();
    });
}

}  // namespace talvo::ui::editor
