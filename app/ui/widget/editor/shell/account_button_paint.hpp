#pragma once
// The account button's round avatar: the picture over a blue disc with the name's letter.
#include <cairomm/context.h>

#include <string>

#include "ui/widget/editor/shell/account_button_model.hpp"

namespace talvo::ui::widget::editor {

// A disc `size` across at (0, 0): the picture, cropped to a centred square and clipped round,
// when there is one; otherwise the letter in white type (10 px at 18 across) on the blue disc.
void paintAvatar(const Cairo::RefPtr<Cairo::Context>& cr, double size, const std::string& letter,
                 const AvatarPixels* picture);
// A white head and shoulders over a disc `size` across at (0, 0), for a user without any name.
void paintPersonGlyph(const Cairo::RefPtr<Cairo::Context>& cr, double size);

}  // namespace talvo::ui::widget::editor
