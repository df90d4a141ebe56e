/*
 * Draws the contents of a round avatar with Cairo: a picture or a letter on a blue disc, or a
 * white person glyph. Everything lies in a square from 0 to `size` at the context's current
 * origin. Both functions save and restore the context, so their clip and scale do not reach the
 * caller.
 */
#include "ui/widget/editor/shell/account_button_paint.hpp"

#include <cairomm/surface.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "ui/support/theme.hpp"

namespace talvo::ui::widget::editor {

namespace theme = support::theme;

void paintAvatar(const Cairo::RefPtr<Cairo::Context>& cr, double size, const std::string& letter,
                 const AvatarPixels* picture) {
    cr->save();
    cr->arc(size / 2, size / 2, size / 2, 0, 2 * M_PI);
    cr->clip();
    const auto blue = theme::rgba(kAvatarBlue);
    cr->set_source_rgba(blue.red, blue.green, blue.blue, blue.alpha);
    // Painted first in either case, so it also shows through transparent parts of a picture.
    cr->paint();
    if (picture && picture->width > 0 && picture->height > 0) {
        // The pixels are the caller's and outlive this call.
        auto surface = Cairo::ImageSurface::create(const_cast<unsigned char*>(picture->data.data()), Cairo::FORMAT_ARGB32,
                                                   picture->width, picture->height, picture->stride);
        // The shorter side fills the disc and the longer one is cropped equally at both ends. A
        // 300 × 200 picture at size 18 gets scale 0.09 and a shift of 50 pixels across.
        const double side = std::min(picture->width, picture->height);
        const double scale = size / side;
        cr->scale(scale, scale);
        auto pattern = Cairo::SurfacePattern::create(surface);
        pattern->set_filter(Cairo::FILTER_GOOD);
        // A pattern's matrix maps from the drawing to the picture, so a positive shift moves the
        // picture left and up.
        Cairo::Matrix shift = Cairo::translation_matrix((picture->width - side) / 2, (picture->height - side) / 2);
        pattern->set_matrix(shift);
        cr->set_source(pattern);
        cr->paint();
        // Ends the surface's use of the caller's pixels before this call returns.
        surface->finish();
    } else if (!letter.empty()) {
        PangoLayout* layout = pango_cairo_create_layout(cr->cobj());
        PangoFontDescription* font = pango_font_description_from_string("Sans Bold");
        // 10 px on the top bar's 18-px disc, in proportion on larger ones.
        pango_font_description_set_absolute_size(font, std::round(size * 10 / 18) * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        // Plain text: a name is never read as markup.
        pango_layout_set_text(layout, letter.c_str(), int(letter.size()));
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        cr->set_source_rgba(1, 1, 1, 1);
        // Centres the logical box, not the ink, so the height does not vary with the letter's
        // shape.
        cr->move_to((size - logical.width) / 2.0 - logical.x, (size - logical.height) / 2.0 - logical.y);
        pango_cairo_show_layout(cr->cobj(), layout);
        g_object_unref(layout);
    }
    cr->restore();
}

// Paints no disc of its own; the caller provides the ground for the white shape.
void paintPersonGlyph(const Cairo::RefPtr<Cairo::Context>& cr, double size) {
    cr->save();
    cr->set_source_rgba(1, 1, 1, 1);
    cr->arc(size / 2, size * 0.38, size * 0.16, 0, 2 * M_PI);
    cr->fill();
    // The shoulders: the top of a wide circle, cut by the disc.
    cr->arc(size / 2, size / 2, size / 2, 0, 2 * M_PI);
    // Set only after the head is filled. It also clears the path, so the shoulders start a new
    // one: at size 100 their circle tops out at y = 66 and its lower part is cut off by the disc.
    cr->clip();
    cr->arc(size / 2, size * 0.98, size * 0.32, 0, 2 * M_PI);
    cr->fill();
    cr->restore();
}

}  // namespace talvo::ui::widget::editor
