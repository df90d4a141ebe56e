/*
 * Paints a single row from back to front: hover tint, time, speaker chip, text, delete glyph and
 * divider. The chip's measured width moves the text's left edge, and the delete glyph moves its
 * right limit. Nothing is kept between calls; the caller supplies finished strings and flags.
 */
#include "ui/widget/editor/dialogs/transcript/transcript_list_paint.hpp"

#include <pango/pangocairo.h>

#include <algorithm>

#include "ui/support/icon_paint.hpp"
#include "ui/support/shapes_paint.hpp"
#include "ui/widget/editor/dialogs/transcript/transcript_dialog_model.hpp"
#include "ui/widget/editor/shell/panel_text_paint.hpp"

namespace talvo::ui::editor {

namespace {

constexpr std::uint32_t kPrimary = 0xFFC8C8C8;
constexpr std::uint32_t kSecondary = 0xFF9A9A9A;
constexpr std::uint32_t kWarning = 0xFFE0726E;
constexpr std::uint32_t kDivider = 0xFF333333;
constexpr std::uint32_t kChip = 0xFF2E2E2E;
constexpr std::uint32_t kHover = 0xFFFFFFFF;
constexpr char32_t kBackspace = 0xF06E;

}  // namespace

void paintTranscriptRow(const Cairo::RefPtr<Cairo::Context>& cr, const TranscriptRowLook& row, double y, double width) {
    const double h = kTranscriptRowHeight;
    const double pad = kTranscriptRowPad;
    if (row.hovered) {
        cr->rectangle(0, y, width, h);
        support::setSource(cr, kHover, 0.04);
        cr->fill();
    }
    // The first text line's top; the time and the chip sit on it.
    const double top = y + pad;
    paintPanelText(cr, row.time, pad, top + 2, {.px = 11, .colour = kSecondary}, kTranscriptTimeColumn - 4);
    double x = pad + kTranscriptTimeColumn;
    // At a width of 400 the text ends at 366 in a deletable row, 4 short of the button's box, and
    // at 392 otherwise.
    const double right = row.deletable ? width - pad - kTranscriptDeleteSize - 8 : width - pad;
    // The chip may take a third of the free width, about 103 of the 310 between 56 and 366, so a
    // long speaker name leaves room for the text.
    if (row.speaker) {
        PangoLayout* chip = plainTextLayout(cr, *row.speaker, 10, 400, false, PANGO_ALIGN_LEFT,
                                            std::max(1.0, (right - x) / 3));
        int cw = 0, ch = 0;
        pango_layout_get_pixel_size(chip, &cw, &ch);
        support::roundedRect(cr, x, top, cw + 12, ch + 4, 8);
        support::setSource(cr, kChip);
        cr->fill();
        support::setSource(cr, kSecondary);
        cr->move_to(x + 6, top + 2);
        pango_cairo_show_layout(cr->cobj(), chip);
        g_object_unref(chip);
        // The chip has 6 of padding on each side and a gap of 6 after it: a name 40 wide moves the
        // text from 56 to 114.
        x += cw + 12 + 6;
    }
    // Segment texts come from speech recognition: plain text, two lines at most.
    PangoLayout* text = plainTextLayout(cr, row.text, 13, 400, false, PANGO_ALIGN_LEFT, std::max(1.0, right - x));
    pango_layout_set_wrap(text, PANGO_WRAP_WORD_CHAR);
    // Pango reads a negative height as a number of lines rather than a size.
    pango_layout_set_height(text, -2);
    support::setSource(cr, kPrimary);
    cr->move_to(x, top);
    pango_cairo_show_layout(cr->cobj(), text);
    g_object_unref(text);
    if (row.deletable) {
        const double size = kTranscriptDeleteSize;
        const double bx = width - pad - size;
        const double by = y + (h - size) / 2;
        // The highlight must match TranscriptListGeometry::deleteBox, which decides where a click
        // deletes; change both together.
        if (row.deleteHovered) {
            support::roundedRect(cr, bx - 4, by - 4, size + 8, size + 8, 4);
            support::setSource(cr, kWarning, 0.16);
            cr->fill();
        }
        support::paintIcon(cr, kBackspace, size, kWarning, bx, by);
    }
    if (row.divider) {
        // Lies inside the row's own last unit, so the next row, which begins at y + h, does not
        // paint over it.
        cr->rectangle(0, y + h - 1, width, 1);
        support::setSource(cr, kDivider);
        cr->fill();
    }
}

}  // namespace talvo::ui::editor
