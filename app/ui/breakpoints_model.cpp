/*
 * Picks the size class from width and height.
 */
#include "ui/breakpoints.hpp"

namespace talvo::ui {

EditorSize Breakpoints::sizeFor(double width, double height) {
    // Both limits are exclusive: 720 by 480 is regular, 1000 by 479 is compact.
    return width < kCompactBelowWidth || height < kCompactBelowHeight ? EditorSize::compact : EditorSize::regular;
}

}  // namespace talvo::ui
