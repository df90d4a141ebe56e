#pragma once
// Draws the word mark letter by letter in the brand face.
#include <cairomm/context.h>

#include <string>

namespace talvo::ui::widget::branding {

struct WordmarkSize {
    double width;
    double height;  // the font size: a line height of 1.0 with no leading
};

// `name` as given (the caller capitalises it).
WordmarkSize measureWordmark(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& name, double size);
// Paints the mark with its top left corner at the current origin.
void paintWordmark(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& name, double size);
// The mark scaled down (never up) to fit a box, centred vertically and drawn from its left edge.
void paintWordmarkFitted(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& name, double size,
                         double boxWidth, double boxHeight);

}  // namespace talvo::ui::widget::branding
