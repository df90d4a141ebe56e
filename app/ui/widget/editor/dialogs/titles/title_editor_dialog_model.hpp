#pragma once
// The title editor's working values and every edit its controls make, free of the toolkit. The
// values start as a copy of the given title; `spec()` is the result handed back on Apply.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bloc/editor/timeline/title_spec.hpp"
#include "ui/support/life_token.hpp"

namespace talvo::ui::editor {

class FontCatalog;

inline constexpr std::array<std::uint32_t, 8> kTitlePalette{0xFFFFFFFF, 0xFF000000, 0xFFE53935, 0xFFFB8C00,
                                                            0xFFFDD835, 0xFF43A047, 0xFF1E88E5, 0xFF8E24AA};
// The extensions the picture chooser offers (both cases are added by the chooser).
inline const std::vector<std::string>& titleImageExtensions() {
    static const std::vector<std::string> e{"png", "jpg", "jpeg", "webp", "gif", "bmp", "tif", "tiff"};
    return e;
}

// Offsets within 12 units of the centre become 0, so the centre is easy to hit.
double snapTitleOffset(double v);

// The header label of an object panel: the translated kind, or for a picture the file's name
// after its last "/" ("image" without a path).
std::string titleItemLabel(const bloc::editor::timeline::TitleItem& item);

class TitleEditorModel {
public:
    using TitleSpec = bloc::editor::timeline::TitleSpec;
    using TitleItem = bloc::editor::timeline::TitleItem;

    explicit TitleEditorModel(const TitleSpec& spec);
    ~TitleEditorModel() { close(); }

    // The working values (text, font, sizes, colours, flags, offsets and objects).
    const TitleSpec& values() const { return v_; }
    TitleSpec& edit() { return v_; }
    TitleSpec spec() const;
    // What the preview shows: the text, or `placeholder` while it is empty.
    std::string previewText(const std::string& placeholder) const;

    void setPositionX(double v) { v_.offsetX = snapTitleOffset(v); }
    void setPositionY(double v) { v_.offsetY = snapTitleOffset(v); }

    void addRect();
    void addEllipse();
    void addImage(std::string path);
    void removeItem(std::size_t index);
    void updateItem(std::size_t index, const bloc::editor::timeline::TitleItemChanges& changes);
    // Behind the text (z −1) to in front of it (z 1) and back.
    void flipLayer(std::size_t index);

    // Checks `name` when it is not checked yet; `redraw` runs when it turned out to render while
    // the editor is still open and the font is still the chosen one.
    void loadFont(FontCatalog& fonts, const std::string& name, std::function<void()> redraw);

    // Ends every pending step (font loading, the picture chooser).
    void close() { life_.end(); }
    bool open() const { return life_.alive(); }
    support::LifeToken::Watch watch() const { return life_.watch(); }

private:
    void append(TitleItem item);

    TitleSpec v_;
    support::LifeToken life_;
};

}  // namespace talvo::ui::editor
