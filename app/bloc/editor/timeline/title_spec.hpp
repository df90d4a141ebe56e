/*
 * Describes a title clip as plain values: one block of styled text with an offset, and a list of
 * rectangle, ellipse and image items that carry their own position, size and layer. TitleSpec owns
 * its items by value, so copying a spec copies the items too. Both records declare a toJson and
 * fromJson pair and compare field by field, with the order of the items counting.
 */
#pragma once
// The content of a title clip, in pixels of a 1920 × 1080 reference frame.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bloc/editor/timeline/record_json.hpp"

namespace talvo::bloc::editor::timeline {

enum class TitleAlign { left, center, right };
enum class TitleItemType { rect, ellipse, image };
inline constexpr EnumNames<TitleAlign, 3> kTitleAlignNames{"left", "center", "right"};
inline constexpr EnumNames<TitleItemType, 3> kTitleItemTypeNames{"rect", "ellipse", "image"};

// Has no slot for type, border or image path, so copyWith cannot be told to change those.
struct TitleItemChanges {
    std::optional<double> x, y, w, h;
    std::optional<std::uint32_t> color;
    std::optional<std::int32_t> z;
    std::optional<bool> gradient;
    std::optional<std::uint32_t> gradientColor;
};

struct TitleItem {
    TitleItemType type = TitleItemType::rect;
    double x = 0;
    double y = 0;
    double w = 400;
    double h = 200;
    std::uint32_t color = 0xC8000000;
    std::uint32_t borderColor = 0;
    double borderWidth = 0;
    std::optional<std::string> imagePath;
    std::int32_t z = -1;  // below 0 behind the text
    bool gradient = false;
    std::uint32_t gradientColor = 0xFF000000;

    Json toJson() const;
    static TitleItem fromJson(const Json& object, const Path& at = json::kRoot);
    TitleItem copyWith(const TitleItemChanges& c) const;
    // Doubles are compared exactly, so an item holding a NaN is not even equal to itself.
    bool operator==(const TitleItem&) const = default;
};

struct TitleSpec {
    std::string text;
    std::string fontFamily;
    double fontSize = 80;
    std::uint32_t color = 0xFFFFFFFF;
    std::uint32_t outlineColor = 0xFF000000;
    double outline = 2;
    TitleAlign align = TitleAlign::center;
    bool bold = false;
    bool shadow = false;
    std::uint32_t shadowColor = 0x96000000;
    bool gradient = false;
    std::uint32_t gradientColor = 0xFF000000;
    double offsetX = 0;
    double offsetY = 0;
    std::vector<TitleItem> items;

    Json toJson() const;
    static TitleSpec fromJson(const Json& object, const Path& at = json::kRoot);
    bool operator==(const TitleSpec&) const = default;
};

}  // namespace talvo::bloc::editor::timeline
